#!/usr/bin/env python3
"""Writes classes.txt, pupils in classes in schools.

30 schools of 2 to 4 classes of 5 to 12 pupils. Every record is one pupil:
the school's ID, 1 for a school in a town (town), then the class's number
within its school (class) and the pupil's values: 1 when the pupil passed
the test (pass) and the pupil's prior attainment, centred (prior).

The outcome follows a logit with random intercepts of the school and of
the class:
    logit P(pass) = 0.2 + 0.9 prior + 0.4 town + u + v,
with a school effect u ~ N(0, 0.6^2) and a class effect v ~ N(0, 0.5^2).
The seed is fixed, so the file is the same on every run: python3 gen.py
"""
import math
import random

SEED = 20261219
rng = random.Random(SEED)

lines = []
for school in range(1, 31):
    sid = 400 + school
    town = 1 if rng.random() < 0.5 else 0
    u = rng.gauss(0.0, 0.6)
    for cls in range(1, rng.randint(2, 4) + 1):
        v = rng.gauss(0.0, 0.5)
        for _ in range(rng.randint(5, 12)):
            prior = round(8 * rng.gauss(0.0, 1.0)) / 8
            eta = 0.2 + 0.9 * prior + 0.4 * town + u + v
            passed = 1 if rng.random() < 1.0 / (1.0 + math.exp(-eta)) else 0
            lines.append(f"{sid} {town} {cls} {passed} {prior:g}")

with open("classes.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
