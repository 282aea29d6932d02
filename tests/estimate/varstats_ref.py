#!/usr/bin/env python3
"""Reference means and standard deviations for the tests of the table of
variables (test_varstats.cpp), computed exactly with fractions from the data
values as single-precision numbers, the square root taken with 40 digits.

Run from the top folder: python3 tests/estimate/varstats_ref.py
"""
import os
import struct
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 40


def f32(x):
    """x rounded to single precision, as the data values are kept."""
    return struct.unpack("f", struct.pack("f", float(x)))[0]


def meansd(xs):
    v = [Fraction(f32(x)) for x in xs]
    n = len(v)
    mean = sum(v) / n
    var = sum((x - mean) ** 2 for x in v) / (n - 1)
    sd = (Decimal(var.numerator) / Decimal(var.denominator)).sqrt()
    return n, Decimal(mean.numerator) / Decimal(mean.denominator), sd


def show(name, xs):
    n, mean, sd = meansd(xs)
    print("%-10s n=%d mean=%.17e sd=%.17e" % (name, n, mean, sd))


# Records fed value by value: 24 values i * 0.37 - 4 with 1e38 in place of
# the third (while the record still counts distinct values) or of the last
# (once it holds moments); the largest single-precision values of both signs
# among five small ones.
ramp = [i * 0.37 - 4 for i in range(1, 25)]
show("early", ramp[:2] + [1e38] + ramp[3:])
show("late", ramp[:23] + [1e38])
show("extremes", [3.4028235e38, -3.4028235e38, 1, 2, 3, 4, 5])
# A large mean with a small spread: 1000000 + i / 4 for i = 1 to 30.
show("offset", [1000000 + i / 4 for i in range(1, 31)])

# The bundled schools example with the socio-economic status of its fifth
# pupil set to 1e38.
top = os.path.join(os.path.dirname(__file__), "..", "..")
with open(os.path.join(top, "examples", "schools", "pupils.txt")) as f:
    ses = [float(line.split()[3]) for line in f if line.strip()]
ses[4] = 1e38
show("schools", ses)
