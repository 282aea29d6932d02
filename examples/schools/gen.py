#!/usr/bin/env python3
"""Writes pupils.txt, the bundled example of pupils in schools.

100 schools of 20 to 50 pupils. Every record is one pupil: the school's ID,
the school's mean socio-economic status (meanses), then the pupil's values:
1 when the pupil passed the final examination (pass), the pupil's own
socio-economic status (ses) and 1 for a girl (girl).

The outcome follows a random-intercept logit:
    logit P(pass) = -0.4 + 0.8 ses + 0.3 girl + 0.6 meanses + u,
with a school effect u ~ N(0, 0.7^2). The seed is fixed, so the file is the
same on every run: python3 gen.py
"""
import math
import random

SEED = 20261215
rng = random.Random(SEED)

lines = []
for school in range(1, 101):
    sid = 100 + school
    meanses = rng.gauss(0.0, 0.5)
    u = rng.gauss(0.0, 0.7)
    for _ in range(rng.randint(20, 50)):
        ses = meanses + rng.gauss(0.0, 1.0)
        girl = 1 if rng.random() < 0.5 else 0
        eta = -0.4 + 0.8 * ses + 0.3 * girl + 0.6 * meanses + u
        passed = 1 if rng.random() < 1.0 / (1.0 + math.exp(-eta)) else 0
        lines.append(f"{sid} {meanses:.3f} {passed} {ses:.3f} {girl}")

with open("pupils.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
