#!/usr/bin/env python3
"""Writes sickdays.txt, spells of sick leave of workers in firms.

60 firms of 5 to 20 workers. Every record is one worker: the firm's ID, 1
when the firm works in shifts (shifts), then the worker's values: the
number of spells of sick leave in the year (spells), the months worked in
the year (months), the worker's age in decades from 40 (age) and 1 for a
manual job (manual).

The count follows a Poisson model with a random intercept of the firm and
the months worked as exposure:
    spells ~ Poisson(months exp(-2.2 + 0.15 age + 0.4 manual + 0.3 shifts + u)),
with a firm effect u ~ N(0, 0.5^2). The seed is fixed, so the file is the
same on every run: python3 gen.py
"""
import math
import random

SEED = 20261217
rng = random.Random(SEED)


def poisson(mu):
    """A Poisson draw by counting unit-rate arrivals (mu is small)."""
    n, t = 0, rng.expovariate(1.0)
    while t < mu:
        n += 1
        t += rng.expovariate(1.0)
    return n


lines = []
for firm in range(1, 61):
    fid = 300 + firm
    shifts = 1 if rng.random() < 0.5 else 0
    u = rng.gauss(0.0, 0.5)
    for _ in range(rng.randint(5, 20)):
        months = rng.choice([12] * 6 + list(range(3, 12)))
        age = round(4 * rng.uniform(-2.0, 2.5)) / 4
        manual = 1 if rng.random() < 0.45 else 0
        mu = months * math.exp(-2.2 + 0.15 * age + 0.4 * manual + 0.3 * shifts + u)
        lines.append(f"{fid} {shifts} {poisson(mu)} {months} {age:g} {manual}")

with open("sickdays.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
