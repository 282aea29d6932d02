#!/usr/bin/env python3
"""Reference log-probabilities and derivatives of probit blocks whose
correlation derivative is zero or nearly so: independent variates, an
interval symmetric about 0 beside one narrow in another variate, and
correlations of 0 to 1e-3, among them blocks whose derivatives the
tail-accurate method failed to finish (halving panels toward a tolerance
relative to a value that is 0) or gave with too few digits.

With mpmath, by tailref.narrowblock: the probability as the integral over
the narrowest interval of the density times the conditional box of the
others, every derivative from the per-limit terms and Plackett's corner
form, whose cancellation on a narrow box (ten digits at a width of
1e-10) leaves thirty at 40 digits. A block whose conditional correlation
is near +-1 (the last of the first ten) takes the integrals of
boundref.py instead, its narrowest interval outermost, which resolve its
steep conditional probabilities. Computed again at 50 digits, every
number must agree to 1e-12 of itself, or 1e-15 where it is near 0.

Usage: python3 zeroref.py > zeroref.inc   (a few minutes; JOBS=3)
Test-time tool only; nothing in the build runs it.
"""
import multiprocessing
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boundref  # noqa: E402
import tailref  # noqa: E402

# Limits (lower, upper per equation; None infinite) and correlations (r12;
# or r12, r13, r23).
CASES = [
    (["-0.5", "0.5", "-5e-5", "5e-5", None, "2"], ["0", "0", "0"]),
    (["-0.5", "0.5", "-5e-5", "5e-5", "-3", "-2"], ["0", "0", "0"]),
    (["-1", "1", "-5e-7", "5e-7", None, "-2"], ["0", "0", "0"]),
    (["0", "1e-6", "-0.5", "0.5"], ["0"]),
    (["-0.5", "0.5", "-5e-8", "5e-8"], ["0"]),
    (["-4.09234156897591", "-4.09234155897591", None, "-2.193357886834839",
      "-2.582236930485479", "8.041529956657705"], ["-0.7624", "0", "-0.2141"]),
    (["-1e-8", "1e-8", "-0.5", "0.5"], ["1e-5"]),
    (["-1e-8", "1e-8", "-0.5", "0.5"], ["1e-9"]),
    (["2", "2.0000000001", "-3", "3"], ["0"]),
    (["-5e-9", "5e-9", None, "1", "-2", "2"], ["0.9", "1e-6", "-0.4358"]),
    # Neighbours in the same families: correlations up to 1e-3, widths
    # from 1e-10 to 1e-4.
    (["1.5", "1.5000000001", "-2", "2"], ["1e-3"]),
    (["-3e-5", "7e-5", "-1", "1"], ["-1e-3"]),
    (["-0.5", "0.5", "3", "3.0001", "-1", "1"], ["1e-3", "0", "-1e-3"]),
    (["-2", "2", "-1e-10", "0", "-6", "-5"], ["0", "1e-4", "0"]),
]


STEEP = 9  # the case taken by the integrals of boundref.py


def steepblock(lims, rs):
    """narrowblock's numbers for a trivariate block, by boundref.py's
    integrals and Plackett's corner form."""
    INF = mp.inf
    lo = [(-INF if lims[2 * o] is None else tailref.num(lims[2 * o])) for o in range(3)]
    hi = [(INF if lims[2 * o + 1] is None else tailref.num(lims[2 * o + 1])) for o in range(3)]
    R = {p: tailref.num(r) for p, r in zip(boundref.PAIRS, rs)}
    P = boundref.P3(lo, hi, R)
    dl = []
    for o in range(3):
        for e, c in enumerate((lo[o], hi[o])):
            if c in (INF, -INF):
                dl.append(mp.mpf(0))
                continue
            d = mp.npdf(c) * boundref.P2(*tailref.condbox(lo, hi, R, o, c))
            dl.append(d if e == 1 else -d)
    dr = [tailref.plackett(lo, hi, R, i, j) for i, j in boundref.PAIRS]
    dm, ds = [], []
    for o in range(3):
        sc = (0 if lo[o] == -INF else lo[o] * dl[2 * o]) + (0 if hi[o] == INF else hi[o] * dl[2 * o + 1])
        dm.append(-(dl[2 * o] + dl[2 * o + 1]) / P)
        ds.append(-sc / P)
    return mp.log(P), [x / P for x in dl], [x / P for x in dr], dm, ds


def one(k):
    lims, rs = CASES[k]
    rule = steepblock if k == STEEP else tailref.narrowblock
    res = []
    for dps in (40, 50):
        mp.mp.dps = dps
        lnp, dl, dr, dm, ds = rule(lims, rs)
        res.append([lnp] + dl + dr + dm + ds)
    for u, v in zip(*res):
        assert abs(u - v) <= max(mp.mpf("1e-12") * abs(v), mp.mpf("1e-15")), (lims, rs, u, v)
    mp.mp.dps = 40
    lnp, dl, dr, dm, ds = rule(lims, rs)
    fmt = tailref.fmt
    return "    {%d, {%s}, {%s}, %s, {%s}, {%s}, {%s}, {%s}}," % (
        len(lims) // 2, tailref.limtext(lims), ", ".join(rs), fmt(lnp),
        ", ".join(fmt(x) for x in dl), ", ".join(fmt(x) for x in dr),
        ", ".join(fmt(x) for x in dm), ", ".join(fmt(x) for x in ds))


def main():
    with multiprocessing.Pool(int(os.environ.get("JOBS", "3"))) as pool:
        rows = pool.map(one, range(len(CASES)), chunksize=1)
    print("// n, limits (lower, upper per equation), correlations, log P, d log P / d")
    print("// each limit (0 where infinite), each correlation, each mean and each")
    print("// deviation (locations 0, deviations 1); made by: python3 zeroref.py")
    for r in rows:
        print(r)


if __name__ == "__main__":
    main()
