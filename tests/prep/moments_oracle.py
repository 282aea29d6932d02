#!/usr/bin/env python3
"""Exact means and standard deviations of generated single-precision data.

Each set is n values x = float32(base + (r mod span) * step), r drawn from
the 64-bit linear congruential generator state = state * 6364136223846793005
+ 1442695040888963407 (mod 2^64), r = state >> 33, seeded per set. The
values are taken exactly (fractions), the mean is exact, the standard
deviation (divisor n - 1) is the square root of the exact variance to 40
digits (mpmath). Prints the C++ table rows that test_prepstats.cpp embeds.
"""
import struct
from fractions import Fraction

import mpmath

mpmath.mp.dps = 40

SETS = [
    # name, seed, n, base, step, span
    ("dates", 11, 200, 19500101.0, 1.0, 700000),
    ("near2to24", 12, 200, 16777216.0, 1.0, 8),
    ("billions", 13, 200, 1.0e9, 64.0, 100),
    ("wide", 14, 200, -1.0e30, 1.0e25, 200000),
    ("small", 15, 200, 1.0e-6, 1.0e-9, 1000),
    ("huge", 16, 200, 3.0e38, 1.0e36, 40),
    ("negative", 17, 200, -123456.789, 0.001, 10),
]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def values(seed, n, base, step, span):
    state = seed
    out = []
    for _ in range(n):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        r = state >> 33
        out.append(f32(base + float(r % span) * step))
    return out


def main():
    for name, seed, n, base, step, span in SETS:
        xs = [Fraction(x) for x in values(seed, n, base, step, span)]
        mean = sum(xs) / n
        var = sum((x - mean) ** 2 for x in xs) / (n - 1)
        sd = mpmath.sqrt(mpmath.mpf(var.numerator) / var.denominator)
        m = mpmath.mpf(mean.numerator) / mean.denominator
        print('      {"%s", %d, %d, %r, %r, %d, %s, %s},' % (
            name, seed, n, base, step, span,
            mpmath.nstr(m, 17, min_fixed=-1, max_fixed=-1),
            mpmath.nstr(sd, 17, min_fixed=-1, max_fixed=-1)))


if __name__ == "__main__":
    main()
