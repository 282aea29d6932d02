#!/usr/bin/env python3
"""Reference values for the count-model constants (tests/estimate/test_eqeval.cpp):
log binomial coefficients and the negative binomial term
lgamma(y + P) - lgamma(P) - lgamma(y + 1), at 30 digits. Run: python3 count_constants.py
"""
from mpmath import mp, mpf, loggamma, log, binomial

mp.dps = 30
for n, k in [(10, 3), (40, 17), (7, 2)]:
    print(f"log C({n},{k}) = {mp.nstr(log(binomial(n, k)), 20)}")
for y, p in [(5, mpf(2.5)), (11, 1 / mpf(2.5)), (3, mpf(1) / mpf(0.7))]:
    v = loggamma(y + p) - loggamma(p) - loggamma(y + 1)
    print(f"y={y} P={mp.nstr(p, 17)}: {mp.nstr(v, 20)}")
