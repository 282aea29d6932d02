#!/usr/bin/env python3
"""Writes wages.txt, women's employment and wages.

1000 women, one record each: the woman's ID, 1 when she works (works), her
hourly wage in logs when she works and 0 otherwise (lwage), years of
education from 12 (educ), years of experience (exper) and the number of
young children (kids).

Two equations with correlated residuals: whether she works is a probit,
    works = 1 when 0.3 + 0.1 educ - 0.5 kids + e1 > 0,
and her log wage, seen only when she works, is linear,
    lwage = 1.5 + 0.08 educ + 0.02 exper + e2,
with e1 ~ N(0, 1), e2 ~ N(0, 0.4^2) and corr(e1, e2) = 0.5. Values are
rounded to sixteenths. The seed is fixed, so the file is the same on every
run: python3 gen.py
"""
import math
import random

SEED = 20261220
RHO, SD2 = 0.5, 0.4
rng = random.Random(SEED)

lines = []
for wid in range(1, 1001):
    educ = rng.randint(-4, 6)
    exper = rng.randint(0, 30)
    kids = rng.choice([0, 0, 0, 1, 1, 2, 3])
    e1 = rng.gauss(0.0, 1.0)
    e2 = SD2 * (RHO * e1 + math.sqrt(1 - RHO * RHO) * rng.gauss(0.0, 1.0))
    works = 1 if 0.3 + 0.1 * educ - 0.5 * kids + e1 > 0 else 0
    lwage = round(16 * (1.5 + 0.08 * educ + 0.02 * exper + e2)) / 16 if works else 0
    lines.append(f"{wid} {works} {lwage:g} {educ} {exper} {kids}")

with open("wages.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
