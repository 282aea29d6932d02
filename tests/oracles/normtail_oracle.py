#!/usr/bin/env python3
"""Reference values for the log probability of a normal interval and its
derivatives by both limits (tests/numeric/test_normtail.cpp): far tails on
either side, narrow intervals down to a subnormal width, open limits, and a
generated table, each from P = Phi(hi) - Phi(lo) in 800-digit arithmetic
with mpmath (the limits are the doubles the test passes, taken exactly).
Writes the table rows the test includes; run from the repository root:
    python3 tests/oracles/normtail_oracle.py > tests/numeric/ref/normtail.inc
With the argument "contrib" it prints instead the rows of the probit
contribution's narrow and far intervals (tests/estimate/test_contrib.cpp):
mean, deviation and bounds chosen so that the standardised bounds are
exact in double, then log P and its derivatives by the bounds, the mean
and the deviation.
"""
import random
import sys

from mpmath import mp, mpf, ncdf, npdf, log, inf

mp.dps = 800


def row(lo, hi):
    """lo, hi: Python floats (or +-inf); returns the C++ row."""
    a = -inf if lo == float("-inf") else mpf(lo)
    b = inf if hi == float("inf") else mpf(hi)
    if b == inf and a == -inf:
        p = mpf(1)
    elif b == inf:
        p = ncdf(-a)
    else:
        p = ncdf(b) - ncdf(a)
    fa = 0 if a == -inf else npdf(a)
    fb = 0 if b == inf else npdf(b)
    dlo = -fa / p
    dhi = fb / p
    dshift = dlo + dhi
    dscale = (0 if a == -inf else a * dlo) + (0 if b == inf else b * dhi)

    def f(x):
        if x == inf:
            return "ntInf"
        if x == -inf:
            return "-ntInf"
        if abs(x) > mpf("1.7976931348623157e308"):  # beyond double: its overflow
            return "ntInf" if x > 0 else "-ntInf"
        if abs(x) < mpf("2.4703282292062328e-324"):  # below double: 0
            return "0.0"
        return mp.nstr(x, 20, min_fixed=-5, max_fixed=5) if x != 0 else "0.0"

    def lim(x):
        if x == float("inf"):
            return "ntInf"
        if x == float("-inf"):
            return "-ntInf"
        return repr(x)

    return "    {%s, %s, %s, %s, %s, %s, %s}," % (lim(lo), lim(hi), f(log(p)), f(dlo), f(dhi),
                                              f(dshift), f(dscale))


cases = [
    # Far tails on both sides, one limit open.
    (float("-inf"), -38.5), (float("-inf"), -37.0), (float("-inf"), -20.0), (float("-inf"), -8.0),
    (float("-inf"), 0.5), (float("-inf"), 5.0), (float("-inf"), 30.0),
    (38.5, float("inf")), (20.0, float("inf")), (-6.0, float("inf")), (-0.25, float("inf")),
    (float("-inf"), -1e4),
    # Finite intervals far out, wide against their distance from 0.
    (38.0, 39.0), (-40.0, -39.9), (30.0, 30.5), (-10.0, -9.0), (6.0, 60.0),
    # Straddling 0, wide and narrow.
    (-1.0, 2.0), (-10.0, 10.0), (-40.0, 40.0), (-1e-8, 1e-8), (-3.0, 0.1),
    # Narrow intervals.
    (40.0, 40.0 + 1e-12), (-8.0, -7.999999), (0.0, 1e-6), (1.0, 1.0 + 1e-9), (5.0, 5.0 + 1e-15),
    (-3.0, -3.0 + 1e-10), (-37.5, -37.5 + 1e-13), (0.999999, 1.0), (1.0, 1.0 + 2.0 ** -52),
    # Subnormal widths.
    (0.0, 1e-310), (1e-310, 2e-310), (-1e-310, 0.0), (0.0, 5e-324), (-4e-320, 3e-320),
]
rnd = random.Random(18)
for _ in range(60):
    c = rnd.choice([rnd.uniform(-42, 42), rnd.uniform(-6, 6), rnd.uniform(-1, 1)])
    w = 10.0 ** rnd.uniform(-15, 1.5)
    lo, hi = c, c + w
    if lo == hi:
        continue
    cases.append((lo, hi))
for _ in range(10):
    c = rnd.uniform(-40, 40)
    cases.append((c, float("inf")) if rnd.random() < 0.5 else (float("-inf"), c))

# Beyond 1e6 from 0 the density and the tail are below 10^(-2e11), nil
# beside every other term of these rows (mpmath's erfc cannot take 1e308).
def pdf(z):
    return mpf(0) if abs(z) > 10**6 else npdf(z)


def cdf(z):
    return (mpf(0) if z < 0 else mpf(1)) if abs(z) > 10**6 else ncdf(z)


def contrib():
    two = mpf(2)
    for m, sd, l, u in ((0.0, 1.0, 1.0, 1.0 + 2.0 ** -30), (0.0, 1.0, 30.0, 30.0 + 2.0 ** -33),
                        (0.0, 1.0, -2.0 ** -30, 2.0 ** -30), (0.25, 1.0, 1.25, 1.25 + 2.0 ** -43),
                        (-0.5, 2.0, -70.5, -70.5 + 2.0 ** -40), (0.0, 1.0, -38.0, -37.5),
                        (0.0, 0.5, -1.0, -1.0 + 2.0 ** -50),
                        # Wide, with the far limit beyond every scale of the near one.
                        (0.0, 2.0, 76.0, 2e17), (0.0, 1.0, 38.0, 1e308),
                        (1.0, 0.5, 20.0, 1e10), (0.0, 4.0, -1e300, -150.0)):
        M, S, L, U = mpf(m), mpf(sd), mpf(l), mpf(u)
        zl, zu = (L - M) / S, (U - M) / S
        p = cdf(zu) - cdf(zl)
        fl, fu = pdf(zl) / p, pdf(zu) / p
        vals = [log(p), -fl / S, fu / S, (fl - fu) / S, (fl * zl - fu * zu) / S]
        print("    {%r, %r, %r, %r, %s}," % (m, sd, l, u, ", ".join(mp.nstr(v, 20) for v in vals)))


if len(sys.argv) > 1 and sys.argv[1] == "contrib":
    contrib()
    sys.exit(0)


def mills(y):
    y = mpf(y)
    if y > 1e6:  # the asymptotic series, exact to far below double here
        return (1 - 1 / y**2 + 3 / y**4) / y
    return ncdf(-y) / npdf(y)


print("// Written by tests/oracles/normtail_oracle.py.")
print("// lo, hi, log P, dlo, dhi, dshift, dscale")
print("const IntervalRef kIntervals[] = {")
for lo, hi in cases:
    print(row(lo, hi))
print("};")
print("// y, Phi(-y) / phi(y)")
print("const PointRef kMills[] = {")
for y in (-40.0, -38.7, -10.0, -1.0, 0.0, 0.5, 0.66291, 5.656854248, 5.7, 20.0, 38.0, 1e3, 1e8,
          1e200):
    m = mills(y)
    print("    {%r, %s}," % (y, "ntInf" if m > mpf("1.7976931348623157e308") else mp.nstr(m, 20)))
print("};")
print("// x, log phi(x)")
print("const PointRef kLnPdf[] = {")
for x in (0.0, 1.0, -38.5, 40.0, 1e5, 3.3e7):
    print("    {%r, %s}," % (x, mp.nstr(log(npdf(mpf(x))), 20)))
print("};")
