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
1e-10) leaves thirty at 40 digits. Computed again at 50 digits, every
number must agree to 1e-12 of itself, or 1e-15 where it is near 0.

With the argument steep: the correlation derivatives dP/dr of a trivariate
block narrow in X1 whose other two variates have a conditional
correlation near -1 (the integrals of its probability take far longer),
by Plackett's corner form alone, at 40 and 50 digits.

Usage: python3 zeroref.py > zeroref.inc   (a few minutes; JOBS=3)
       python3 zeroref.py steep
Test-time tool only; nothing in the build runs it.
"""
import multiprocessing
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
    # Neighbours in the same families: correlations up to 1e-3, widths
    # from 1e-10 to 1e-4.
    (["1.5", "1.5000000001", "-2", "2"], ["1e-3"]),
    (["-3e-5", "7e-5", "-1", "1"], ["-1e-3"]),
    (["-0.5", "0.5", "3", "3.0001", "-1", "1"], ["1e-3", "0", "-1e-3"]),
    (["-2", "2", "-1e-10", "0", "-6", "-5"], ["0", "1e-4", "0"]),
]


def one(k):
    lims, rs = CASES[k]
    rule = tailref.narrowblock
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


def steep():
    INF = mp.inf
    for dps in (40, 50):
        mp.mp.dps = dps
        lo = [mp.mpf(-5e-9), -INF, mp.mpf(-2)]
        hi = [mp.mpf(5e-9), mp.mpf(1), mp.mpf(2)]
        R = {(0, 1): mp.mpf(0.9), (0, 2): mp.mpf(1e-6), (1, 2): mp.mpf(-0.4358)}
        print(", ".join(mp.nstr(tailref.plackett(lo, hi, R, i, j), 20) for i, j in sorted(R)))


if __name__ == "__main__":
    steep() if sys.argv[1:] == ["steep"] else main()
