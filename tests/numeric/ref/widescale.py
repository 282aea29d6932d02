#!/usr/bin/env python3
"""Reference values for wide normal intervals with one limit or both far out
(tests/numeric/test_normtail.cpp): log P and the derivatives of log P by
each limit, by a shift of both and by a scaling of both, from blockref's
interval at 120 digits, checked against 160 digits. The limits are the
doubles the test passes, exactly.
Tables: the named cases; 800 intervals from a limit of size 3 .. 1e7 below
0 to one of 1e-14 .. 1 above it (half of them mirrored); 300 whose limits
are both on one side of 0, the nearer 3 .. 37.5 from it and the width
1 .. 1e308; 200 of width 1 .. 300 about anywhere in [-40, 40].

Usage: python3 tests/numeric/ref/widescale.py > tests/numeric/ref/widescale.inc
Test-time tool only; nothing in the build runs it.
"""
import os
import random
import sys

from mpmath import mp, mpf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blockref import interval  # noqa: E402

DMAX = mpf(sys.float_info.max)


def fmt(x):
    if abs(x) > DMAX:
        return "ntInf" if x > 0 else "-ntInf"
    if abs(x) < mpf("2.4703282292062328e-324"):
        return "0.0"
    return mp.nstr(x, 20, min_fixed=-5, max_fixed=5)


def row(lo, hi):
    v = interval(lo, hi, 120)
    w = interval(lo, hi, 160)
    with mp.workdps(160):
        for x, y in zip(v, w):
            assert abs(x - y) <= mpf(10) ** -40 * abs(y) + mpf(10) ** -330, (lo, hi)
    with mp.workdps(30):
        return "    {%r, %r, %s}," % (lo, hi, ", ".join(fmt(x) for x in v))


named = [(38.0, 1e17), (38.0, 1e10), (38.0, 1e308), (-1e5, 1e-9), (-1e17, -38.0),
         (-1e-9, 1e5), (37.5, 1e200), (3.0, 1e7)]
rnd = random.Random(21)
far = []
for _ in range(800):
    a = -(10.0 ** rnd.uniform(0.47712125472, 7.0))
    b = 10.0 ** rnd.uniform(-14.0, 0.0)
    far.append((a, b) if rnd.random() < 0.5 else (-b, -a))
oneside = []
for _ in range(300):
    a = rnd.uniform(3.0, 37.5)
    b = a + 10.0 ** rnd.uniform(0.0, 308.0)
    oneside.append((a, b) if rnd.random() < 0.5 else (-b, -a))
about = []
for _ in range(200):
    a = rnd.uniform(-40.0, 40.0)
    b = a + 10.0 ** rnd.uniform(0.0, 2.4771212547)
    if b > a + 1.0:
        about.append((a, b))

print("// Written by tests/numeric/ref/widescale.py.")
print("// lo, hi, log P, dlo, dhi, dshift, dscale")
for name, cases in (("kWideNamed", named), ("kWideFar", far), ("kWideOneSide", oneside),
                    ("kWideAbout", about)):
    print("const IntervalRef %s[] = {" % name)
    for lo, hi in cases:
        print(row(lo, hi))
    print("};")
