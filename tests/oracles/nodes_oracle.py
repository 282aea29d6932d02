#!/usr/bin/env python3
"""Reference numbers for the integration-node tests.

1. The 12-point Gauss-Hermite rule for the standard normal density: the roots
   of the physicists' Hermite polynomial H_12 found by mpmath's polynomial
   root finder at 50 digits, times sqrt 2, and their weights
   2^(n-1) n! sqrt(pi) / (n^2 H_(n-1)(x)^2), divided by sqrt pi.
2. The weights of a three-point finite mixture with thresholds -0.5 and 0.5:
   Phi(-0.5), Phi(0.5) - Phi(-0.5) and 1 - Phi(0.5), by mpmath's ncdf.

Run: python3 tests/oracles/nodes_oracle.py
"""
import mpmath as mp

mp.mp.dps = 50
n = 12

# H_n coefficients, highest power first, from the three-term recurrence.
def hermite_coeffs(k):
    h0, h1 = [mp.mpf(1)], [mp.mpf(2), mp.mpf(0)]
    if k == 0:
        return h0
    for j in range(1, k):
        # H_(j+1) = 2x H_j - 2j H_(j-1)
        a = [2 * c for c in h1] + [mp.mpf(0)]
        b = [mp.mpf(0), mp.mpf(0)] + [2 * j * c for c in h0]
        h0, h1 = h1, [x - y for x, y in zip(a, b)]
    return h1

roots = sorted(mp.re(r) for r in mp.polyroots(hermite_coeffs(n), maxsteps=200, extraprec=200))
print("12-point rule (abscissa, weight), scaled for N(0,1):")
tot = mp.mpf(0)
for x in roots:
    hm1 = mp.polyval(hermite_coeffs(n - 1), x)
    w = 2 ** (n - 1) * mp.factorial(n) * mp.sqrt(mp.pi) / (n * n * hm1 ** 2)
    tot += w / mp.sqrt(mp.pi)
    print("    {%s, %s}," % (mp.nstr(x * mp.sqrt(2), 17), mp.nstr(w / mp.sqrt(mp.pi), 17)))
print("sum of weights:", mp.nstr(tot, 20))

print("mixture weights:")
for v in (mp.ncdf(-0.5), mp.ncdf(0.5) - mp.ncdf(-0.5), 1 - mp.ncdf(0.5)):
    print("   ", mp.nstr(v, 17))
