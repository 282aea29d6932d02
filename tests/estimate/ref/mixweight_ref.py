#!/usr/bin/env python3
"""References for tests/estimate/test_mixweight.cpp, in 40-digit arithmetic.

1. Class probabilities of a finite mixture, Phi(hi) - Phi(lo), for the first
   class (lo = -inf), the last (hi = +inf) and middle classes, over
   thresholds from -38 to 8 (narrow and wide middle classes among them).
2. A logit with a two-point mixture intercept: points p1 < p2, first weight
   Phi(q1), intercept b0; observation 1 has y = 0, observation 2 y = 1, one
   record each.  The log-likelihood and its gradient by (b0, p1, p2, q1).

Run from the repository root: python3 tests/estimate/ref/mixweight_ref.py
"""
import mpmath as mp

mp.mp.dps = 40
INF = mp.inf


def interval(lo, hi):
    if lo == -INF:
        return mp.ncdf(hi)
    if hi == INF:
        return mp.ncdf(-lo)
    if hi <= 0:
        return mp.ncdf(hi) - mp.ncdf(lo)
    if lo >= 0:
        return mp.ncdf(-lo) - mp.ncdf(-hi)
    return 1 - mp.ncdf(lo) - mp.ncdf(-hi)


def fmt(x):
    if x in (INF, -INF):
        return "inf" if x > 0 else "-inf"
    return repr(float(x))


print("// class probabilities: lo, hi, Phi(hi) - Phi(lo)")
qs = [-38, -37.5, -37, -30, -25.5, -20, -12, -9, -8.5, -8.25, -8, -7, -6, -5, -4, -3, -2.5,
      -1, -0.25, 0, 0.5, 1.5, 3, 5, 6.5, 7, 8]
rows = []
for q in qs:
    rows.append((-INF, q))
    rows.append((q, INF))
for lo, hi in [(-38, -37.5), (-30, -29.9), (-12, -11.5), (-8.5, -8.0), (-8, -7.999999),
               (-5, -4.9), (-3, -2.999), (-1e-5, 1e-5), (-0.5, 0.5), (-2, 1), (0.25, 0.2500001),
               (2, 3), (7, 8), (7.5, 7.5000001), (20, 21), (37, 37.5)]:
    rows.append((lo, hi))
for lo, hi in rows:
    lo = mp.mpf(lo) if lo != -INF else lo
    hi = mp.mpf(hi) if hi != INF else hi
    print("{%s, %s, %s}," % (fmt(lo), fmt(hi), mp.nstr(interval(lo, hi), 17)))

F = lambda x: 1 / (1 + mp.exp(-x))


def lnl(b0, p1, p2, q1):
    w1 = mp.ncdf(q1)
    w2 = 1 - w1
    l1 = w1 * (1 - F(b0 + p1)) + w2 * (1 - F(b0 + p2))
    l2 = w1 * F(b0 + p1) + w2 * F(b0 + p2)
    return mp.log(l1) + mp.log(l2)


print("// mixture logit: q1, lnl, gradient by b0, p1, p2, q1")
for q1 in (-8.5, -8.0, -12.0, -30.0, -1.0):
    x = [mp.mpf(0.3), mp.mpf(-40), mp.mpf(40), mp.mpf(q1)]
    g = []
    for i in range(4):
        def f(t, i=i):
            y = list(x)
            y[i] = t
            return lnl(*y)
        g.append(mp.diff(f, x[i]))
    print("{%s, %s, {%s}}," % (fmt(q1), mp.nstr(lnl(*x), 17), ", ".join(mp.nstr(v, 17) for v in g)))
