#!/usr/bin/env python3
"""Reference log-probabilities of trivariate ordered-probit blocks between
1e-12 and 1e-4 and the derivatives of the log, with mpmath (the
definitions, the rule and the check at two precisions of the switch table
of tests/numeric/ref/tailref.py).

The blocks are what a fit of three correlated ordered probits meets: each
interval runs between two thresholds (-2.2, -1.3, -0.6, 0, 0.5, 1.1, 1.9,
2.6) less a location on a grid of 1/64, the lowest open below, under
correlations from independence to strong, of both signs and near-singular.
The limits are written as the doubles the test passes, to 17 digits.

Usage: python3 ordblocks_oracle.py [shard count] > tests/numeric/ref/ordblockref.inc
Test-time tool only; nothing in the build runs it.
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "numeric", "ref"))
import tailref  # noqa: E402

tailref.RULE = "quarters"

RSETS = [["0.5", "0.3", "0.4"], ["0.8", "-0.6", "-0.5"], ["0.95", "0.9", "0.88"],
         ["-0.7", "0.6", "-0.3"], ["0", "0", "0"], ["0.999", "0.5", "0.5"],
         ["-0.45", "-0.45", "-0.1"], ["0.9", "-0.7", "-0.6"]]

# correlation set, then lower and upper limit of each equation (None: -inf)
BLOCKS = """
0 -0.72187500000000004 -0.021874999999999978 -4.3093750000000002 -2.7093750000000001 3.9781249999999999 4.6781249999999996
0 -1.4375 -0.9375 2.1343749999999999 3.234375 -1.4781249999999999 0.021875000000000089
0 -3.8312499999999998 -3.1312500000000001 None -3.5125000000000002 0.88749999999999996 1.5874999999999999
0 1.6375 2.3374999999999999 -0.31875000000000009 1.0812499999999998 -3.8875000000000002 -2.9874999999999998
1 -1.0625 -0.46249999999999991 None -1.3406250000000002 -3.5031249999999998 -2.203125
1 -2.09375 -0.99374999999999991 None -3.9343750000000002 -2.3125 -1.7124999999999999
1 -4.5906250000000002 -3.6906249999999998 None -2.6218750000000002 1.6812499999999999 2.3812500000000001
1 2.640625 3.140625 -1.0906250000000002 -0.19062500000000004 -0.96875 -0.46875
2 -2.59375 -1.4937499999999999 None 0.081249999999999822 -3.8937499999999998 -3.1937500000000001
2 -2.9343750000000002 -1.3343750000000001 0.29062500000000002 1.390625 0.484375 1.0843750000000001
2 None -1.1218750000000002 -0.03125 0.46875 -0.48125000000000018 0.41874999999999996
2 0.65625 1.7562500000000001 -1.3968750000000001 -0.796875 -1.71875 -0.61874999999999991
3 -1.6812499999999999 -0.18124999999999991 -1.046875 -0.546875 None -3.2781250000000002
3 -2.6156250000000001 -2.015625 -3.3093750000000002 -1.7093750000000001 None -1.4968750000000002
3 0.11875000000000002 0.71875 -3.2156250000000002 -1.6156250000000001 2.65625 3.2562500000000001
3 0.625 1.125 3.0249999999999999 4.4249999999999998 3.359375 3.9593750000000001
4 -1.28125 -0.68124999999999991 -4.2687499999999998 -2.96875 -0.61562500000000009 0.084375000000000089
4 None -3.5281250000000002 -1.3031250000000001 -0.703125 None -4.7312500000000002
4 0.75937500000000002 1.359375 None -4.7312500000000002 1.6312500000000001 2.4312499999999999
4 2.4468749999999999 3.8468749999999998 None -0.52812500000000018 None -2.9031250000000002
5 -1.3093750000000002 0.29062500000000002 -2.4718749999999998 -1.171875 1.7281249999999999 2.4281250000000001
5 -1.6000000000000001 -0.5 -1.4750000000000001 -0.875 None -4.6375000000000002
5 None -2.2937500000000002 None -0.98125000000000018 None -5.1843750000000002
5 1.0125 2.3125 2.5093749999999999 3.9093749999999998 2.4125000000000001 3.2124999999999999
6 -3.1906249999999998 -1.890625 -1.125 -0.024999999999999911 -1.95625 -0.65625
6 0.359375 0.95937500000000009 4.3843750000000004 5.0843749999999996 -4.1124999999999998 -2.8125
6 2.6875 3.2875000000000001 -2.4375 -1.8374999999999999 3.46875 4.8687500000000004
6 3.171875 4.5718750000000004 1.28125 2.3812500000000001 -2.359375 -1.859375
7 -0.70937499999999998 0.390625 0.69999999999999996 1.3999999999999999 -4.3718750000000002 -3.4718749999999998
7 -2.296875 -1.1968749999999999 None -2.1687500000000002 -2.6281249999999998 -1.328125
7 None -1.0437500000000002 None -3.3562500000000002 2.8687499999999999 3.5687500000000001
7 None 0.75312499999999982 None 0.11249999999999982 None -4.4968750000000002
"""


def cases():
    out = []
    for line in BLOCKS.split("\n"):
        if not line.strip():
            continue
        w = line.split()
        lims = [None if x == "None" else x for x in w[1:]]
        out.append((lims, RSETS[int(w[0])]))
    return out


def row(lims, rs):
    iv = tailref.interval_list(lims)
    mp.mp.dps = 30
    P, dl, dr = tailref.block(iv, rs)
    mp.mp.dps = 22
    Pc = tailref.block(iv, rs)[0]
    mp.mp.dps = 30
    assert abs(Pc - P) < mp.mpf("1e-12") * P, (lims, rs, P, Pc)
    return "    {3, {%s}, {%s}, %s, {%s}, {%s}}," % (
        tailref.limtext(lims), ", ".join(rs), tailref.fmt(mp.log(P)),
        ", ".join(tailref.fmt(x / P) for x in dl), ", ".join(tailref.fmt(x / P) for x in dr))


def main():
    shards = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    todo = cases()
    rows = [None] * len(todo)
    if shards > 1:
        import multiprocessing
        with multiprocessing.Pool(shards) as pool:
            rows = pool.starmap(row, todo)
    else:
        rows = [row(*c) for c in todo]
    print("// n, limits (lower, upper per equation), correlations, log P, d log P / d each")
    print("// limit, d log P / d each correlation; made by: python3 ordblocks_oracle.py")
    for r in rows:
        print(r)


if __name__ == "__main__":
    main()
