#!/usr/bin/env python3
"""Reference values of the regularised incomplete beta function I_x(a, b)
at 40 digits with mpmath, for tests/numeric/test_incbeta.cpp: the body of
the table, its tails (values down to 1e-200 and up to 1 - 1e-12) and both
sides of the switch point x = (a+1)/(a+b+2).

Run: python3 tests/numeric/oracles/incbeta_ref.py
"""
import mpmath

mpmath.mp.dps = 40

CASES = [
    (0.5, 0.5, 0.5), (0.5, 0.5, 1e-10), (0.5, 0.5, 0.999999),
    (1, 1, 0.3), (2, 3, 0.4), (2, 3, 0.45), (3, 2, 0.6),
    (5, 0.5, 0.1), (5, 0.5, 0.9), (5, 0.5, 0.99),
    (10, 10, 0.5), (10, 10, 0.05), (10, 10, 0.95),
    (0.1, 20, 0.01), (20, 0.1, 0.999),
    (1.5, 0.5, 1e-6), (25, 0.5, 0.2), (25, 0.5, 0.001),
    (50, 0.5, 0.5), (50, 0.5, 0.999), (40, 35, 0.3), (40, 35, 0.7),
    (0.5, 2.5, 0.75), (7.5, 0.5, 0.96), (1e-3, 1e-3, 0.5),
    (3, 4, 1e-50), (100, 0.5, 0.01),
]

for a, b, x in CASES:
    v = mpmath.betainc(a, b, 0, x, regularized=True)
    print("    {%r, %r, %r, %s}," % (a, b, x, mpmath.nstr(v, 20, min_fixed=1, max_fixed=0)))
