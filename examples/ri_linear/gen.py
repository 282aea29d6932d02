#!/usr/bin/env python3
"""Writes scores.txt, pupils' reading scores in classes.

200 classes, of which 4 to 10 pupils each sat the test. Every record is
one pupil: the class's ID, 1 when the class is a small one (small), then
the pupil's values: the reading score (score), hours of reading at home a
week (hours) and 1 for a girl (girl).

The score follows a linear model with a random intercept of the class:
    score = 50 + 1.5 hours + 2 girl + 3 small + u + e,
with a class effect u ~ N(0, 4^2) and a pupil residual e ~ N(0, 6^2). Scores
are rounded to quarters and hours to halves. The seed is fixed, so the file
is the same on every run: python3 gen.py
"""
import random

SEED = 20261216
rng = random.Random(SEED)

lines = []
for cls in range(1, 201):
    cid = 200 + cls
    small = 1 if rng.random() < 0.4 else 0
    u = rng.gauss(0.0, 4.0)
    for _ in range(rng.randint(4, 10)):
        hours = min(12, max(0, round(2 * rng.gauss(4.0, 2.5)) / 2))
        girl = 1 if rng.random() < 0.5 else 0
        score = 50 + 1.5 * hours + 2 * girl + 3 * small + u + rng.gauss(0.0, 6.0)
        score = round(4 * score) / 4
        lines.append(f"{cid} {small} {score:g} {hours:g} {girl}")

with open("scores.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
