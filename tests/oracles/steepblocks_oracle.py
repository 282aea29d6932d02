#!/usr/bin/env python3
"""Reference log-probabilities of bivariate and trivariate normal boxes with
a correlation within 1e-4 of +-1, below the change to the method accurate in
relative terms, for the probit-block tests; mpmath at 40 digits.

With such a correlation the probability of one variate given the other
steps from 0 to 1 over a width of sqrt(1 - r^2), so these references avoid
integrating across that step: a bivariate box is the signed sum of its
corners, each by Plackett's identity
    F2(a, b; r) = Phi(a) Phi(b) + int_0^r phi2(a, b; s) ds,
the integral split at 1 - 10^-k towards r (40 digits leave the cancellation
of the corners harmless); a trivariate box whose correlation near +-1 is
r12 is integrated over X3, whose correlations with X1 and X2 are moderate:
    P3 = int_{l3}^{u3} phi(x) B(x) dx,
B the box of X1, X2 given X3 = x (means r13 x, r23 x, deviations
sqrt(1 - r13^2), sqrt(1 - r23^2), correlation (r12 - r13 r23) / (s13 s23))
as the sum of its corners. Each value is computed at 40 and at 30 digits,
which must agree to 1e-12.

Usage: python3 steepblocks_oracle.py > tests/numeric/ref/steepref.inc
Test-time tool only; nothing in the build runs it.
"""
import mpmath as mp


def phi2(a, b, r):
    q = 1 - r * r
    return mp.exp(-(a * a - 2 * r * a * b + b * b) / (2 * q)) / (2 * mp.pi * mp.sqrt(q))


def F2(a, b, r):
    if a == -mp.inf or b == -mp.inf:
        return mp.mpf(0)
    if a == mp.inf:
        return mp.ncdf(b)
    if b == mp.inf:
        return mp.ncdf(a)
    pts = [mp.mpf(0)]
    for k in range(1, 16):
        x = 1 - mp.mpf(10) ** (-k)
        if x < abs(r):
            pts.append(mp.sign(r) * x)
    pts.append(r)
    return mp.ncdf(a) * mp.ncdf(b) + mp.quad(lambda s: phi2(a, b, s), pts)


def box2(l1, u1, l2, u2, r):
    return F2(u1, u2, r) - F2(l1, u2, r) - F2(u1, l2, r) + F2(l1, l2, r)


def box3(lo, hi, r12, r13, r23):
    s13, s23 = mp.sqrt(1 - r13 ** 2), mp.sqrt(1 - r23 ** 2)
    rho = (r12 - r13 * r23) / (s13 * s23)

    def f(x):
        return mp.npdf(x) * box2((lo[0] - r13 * x) / s13, (hi[0] - r13 * x) / s13,
                                 (lo[1] - r23 * x) / s23, (hi[1] - r23 * x) / s23, rho)

    return mp.quad(f, [lo[2], (lo[2] + hi[2]) / 2, hi[2]])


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
    return box3([v[0], v[2], v[4]], [v[1], v[3], v[5]], r[0], r[1], r[2])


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
