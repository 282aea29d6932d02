#!/usr/bin/env python3
"""Reference log-probabilities of bivariate and trivariate normal boxes with
a correlation within 1e-4 of +-1, below the change to the method accurate in
relative terms, for the probit-block tests; mpmath at 40 digits.

With such a correlation the probability of one variate given the other
steps from 0 to 1 over a width of sqrt(1 - r^2), so these references avoid
integrating across that step: a bivariate box is the signed sum of its
corners, each by Plackett's identity with the integral split at 1 - 10^-k
towards r (40 digits leave the cancellation of the corners harmless); a
trivariate box whose correlation near +-1 is r12 is integrated over X3,
whose correlations with X1 and X2 are moderate, as a bivariate box given
X3 (box2 and box3_over_x3 of tests/numeric/ref/blockref.py). Each value
is computed at 40 and at 30 digits, which must agree to 1e-12.

Usage: python3 steepblocks_oracle.py > tests/numeric/ref/steepref.inc
Test-time tool only; nothing in the build runs it.
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "numeric", "ref"))
from blockref import box2, box3_over_x3  # noqa: E402


# n, limits (lower, upper per equation), correlations; every number the double it is.
CASES = [
    (2, [4.6853327319276392, 5.6319674573789058, -4.9868138245136713, 4.8805785701301332], [0.99999998948591051]),
    (2, [5.0657873222712908, 6.5953985122250849, -5.2944078745376446, 3.7507421125207649], [-0.99999998249055533]),
    (2, [5.8893588233644039, 6.5363853319176464, 2.2589111432868343, 6.0505652832978907], [0.99999998957846525]),
    (2, [4.4820347119005071, 5.8035158829080036, 1.5297941010554794, 5.0932994542396326], [0.99999]),
    (3, [-3.3091509964100063, -2.353401815894153, -2.6284106417677173, 0.36578562165835571,
         -4.7308070454231812, -2.4802387231291174], [0.9999999849775606, -0.40541051044682946, -0.40543443898975051]),
    (3, [0.89840083127726533, 2.4681452025958084, -4.2445843081261607, -2.0516468178611951,
         2.462142528505316, 2.5866147643382806], [-0.99999996031943628, -0.3535831891691012, 0.35366190904617784]),
    (3, [3.4181243306967275, 4.1281786263331703, 1.8181626474385251, 3.8522675234420891,
         -4.0419628982498734, -3.1935318301872049], [0.99999998164814019, -0.42608648440575458, -0.42612389827863539]),
]


def value(n, lims, rs):
    v = [mp.mpf(x) for x in lims]
    r = [mp.mpf(x) for x in rs]
    if n == 2:
        return box2(v[0], v[1], v[2], v[3], r[0])
    return box3_over_x3([v[0], v[2], v[4]], [v[1], v[3], v[5]], r[0], r[1], r[2])


def main():
    print("// n, limits (lower, upper per equation), correlations, log P; made by:")
    print("// python3 steepblocks_oracle.py")
    for n, lims, rs in CASES:
        mp.mp.dps = 30
        check = value(n, lims, rs)
        mp.mp.dps = 40
        P = value(n, lims, rs)
        assert abs(P - check) < mp.mpf("1e-12") * P, (lims, rs, P, check)
        print("    {%d, {%s}, {%s}, %s}," % (n, ", ".join(repr(x) for x in lims),
                                            ", ".join(repr(x) for x in rs), mp.nstr(mp.log(P), 20)))


if __name__ == "__main__":
    main()
