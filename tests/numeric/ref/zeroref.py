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

With the argument tail: dP/dr of each block of TAIL_CASES by Plackett's
corner form alone, at 40 and 50 digits, agreeing to 1e-25 of the
largest term.

Usage: python3 zeroref.py > zeroref.inc   (a few minutes; JOBS=3)
       python3 zeroref.py tail > zerotail.inc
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
    # Far in the tail: a probability of 5.7e-37 whose terms' exponents sum
    # parts of about 80; d log P / dr23 came out -1.63e-12 for 0.
    (["-1.5975734499468445e-09", "1.5975734499468445e-09", "-2.1418427201312356",
      "2.1418427201312356", "10.564271809644183", "10.566275425887097"],
     ["0.2036465559026398", "0", "0"]),
]

# Blocks of 1e-290 to 1e-139 in the same families, a limit 24 to 36
# deviations out, whose correlation derivatives came out 1.02 to 8.4 times
# the tolerance off: the rounding of their terms' exponents, sums of parts
# of hundreds. The integrals of their probabilities are beyond the rules
# here; dP/dr by Plackett's corner form alone.
TAIL_CASES = [
    (["-3.3760690074841984", "3.3760690074841984", "-24.251598894860926",
      "-24.249931395729259", "0.077821072771502742", "0.077821107614031576"],
     ["-1.0424218378461126e-08", "-1.0695132292183001e-09", "0"]),
    (["-1.9000625461642495", "1.9000625461642495", "-4.5927049786188183",
      "-4.5927048991919737", "28.373387886036852", "28.376388454400981"],
     ["0", "-1.6591849062942941e-08", "-0.60979565597521157"]),
    (["1.2960217237673586", "1.2960474695367752", "-3.3154996129796928",
      "3.3154996129796928", "-32.167881454898541", "-32.166885199425394"],
     ["-6.226524309736435e-08", "-1.5876245208687644e-08", "0"]),
    (["-3.3456732813048529", "-3.3456732635287985", "-1.8483364471905659",
      "1.8483364471905659", "35.697938147842763", None],
     ["0", "0", "1.6787093501246239e-08"]),
    (["-3.1910984481998947", "3.1910984481998947", "-3.8730579255287507",
      "-3.8730579058848154", "-32.806155396234786", "-32.798806018527223"],
     ["7.4864452779024288e-09", "0", "1.2222297614682373e-07"]),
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


def tail():
    print("// limits (lower, upper per equation), correlations r12, r13, r23, dP/dr12,")
    print("// dP/dr13, dP/dr23 (locations 0, deviations 1); made by: python3 zeroref.py tail")
    for lims, rs in TAIL_CASES:
        res = []
        for dps in (40, 50):
            mp.mp.dps = dps
            lo = [-mp.inf if lims[2 * o] is None else tailref.num(lims[2 * o]) for o in range(3)]
            hi = [mp.inf if lims[2 * o + 1] is None else tailref.num(lims[2 * o + 1]) for o in range(3)]
            R = {(0, 1): tailref.num(rs[0]), (0, 2): tailref.num(rs[1]), (1, 2): tailref.num(rs[2])}
            res.append([tailref.plackett(lo, hi, R, i, j) for i, j in sorted(R)])
        big = max(abs(x) for x in res[1])
        for u, v in zip(*res):
            assert abs(u - v) <= mp.mpf("1e-25") * big, (lims, rs, u, v)
        print("    {{%s}, {%s}, {%s}}," % (tailref.limtext(lims), ", ".join(rs),
                                          ", ".join(tailref.fmt(x) for x in res[0])))


if __name__ == "__main__":
    if sys.argv[1:] == ["steep"]:
        steep()
    elif sys.argv[1:] == ["tail"]:
        tail()
    else:
        main()
