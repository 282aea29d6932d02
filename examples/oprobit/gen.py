#!/usr/bin/env python3
"""Writes ratings.txt, patients' ratings of their stay in hospital.

1200 patients, one record each: the patient's ID, the rating in four
categories (0 poor, 1 fair, 2 good, 3 excellent) written as the pair of
its bounds (lo, hi) = (rating, rating + 1), the days in hospital (days),
1 for a planned admission (planned) and the age in decades from 50 (age).

The rating follows an ordered probit: the latent satisfaction
    -0.08 days + 0.5 planned + 0.1 age + e,  e ~ N(0, 1),
falls into category k between the thresholds c_k and c_k+1 of
(c1, c2, c3) = (-1.0, -0.2, 0.8), with c0 and c4 the open ends. The seed is
fixed, so the file is the same on every run: python3 gen.py
"""
import random

SEED = 20261218
CUTS = (-1.0, -0.2, 0.8)
rng = random.Random(SEED)

lines = []
for pid in range(1, 1201):
    days = rng.randint(1, 14)
    planned = 1 if rng.random() < 0.6 else 0
    age = round(4 * rng.uniform(-3.0, 4.0)) / 4
    latent = -0.08 * days + 0.5 * planned + 0.1 * age + rng.gauss(0.0, 1.0)
    rating = sum(1 for c in CUTS if latent > c)
    lines.append(f"{pid} {rating} {rating + 1} {days} {planned} {age:g}")

with open("ratings.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
