#!/usr/bin/env python3
"""Two-sided p-values of Student's t for the cells of the fixture reports
few.out (2 degrees of freedom) and se0.out (197), computed with mpmath from
the t distribution's density, independently of the programs. The expected
tables of the -p cases in test_poste2e.cpp hold these values rounded.

Run: python3 tests/post/tpvalues.py
"""
from mpmath import mp, mpf, quad, gamma, sqrt, pi, inf

mp.dps = 30


def twosided(t, df):
    t, df = abs(mpf(t)), mpf(df)
    c = gamma((df + 1) / 2) / (sqrt(df * pi) * gamma(df / 2))
    return 2 * quad(lambda x: c * (1 + x * x / df) ** (-(df + 1) / 2), [t, inf])


for name, est, se in [("bwarm", 3.0619, 0.6), ("bcold", 10.0, 1.0), ("bx", 1.75, 0.5),
                      ("c1", -1.6235, 0.68), ("s", 40.0, 1.0), ("t2", 1.0, 1.0)]:
    print("few", name, mp.nstr(twosided(mpf(est) / mpf(se), 2), 10))
for name, est, se in [("b0", ".29527189172", ".06106427315"),
                      ("bx", ".48653192357", ".09992520239")]:
    print("se0", name, mp.nstr(twosided(mpf(est) / mpf(se), 197), 10))
