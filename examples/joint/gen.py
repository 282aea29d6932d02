#!/usr/bin/env python3
"""Writes stays.txt, patients' stays in hospitals.

60 hospitals of 5 to 15 patients. Every record is one patient: the
hospital's ID, whether the hospital is a teaching hospital (teach), then
the patient's length of stay in log days (lstay), 1 when the patient was
readmitted within a month (readm), age in decades from 60 (age) and 1 for
an emergency admission (emerg).

Two outcomes with correlated hospital effects:
    lstay = 1.2 + 0.1 age + 0.3 emerg - 0.2 teach + u1 + e,
    logit P(readm) = -1.2 + 0.2 age + 0.5 emerg + u2,
with e ~ N(0, 0.5^2), hospital effects u1 ~ N(0, 0.3^2) and u2 ~ N(0, 0.6^2)
correlated 0.5, drawn once per hospital. lstay is rounded to sixteenths
and age to quarters. The seed is fixed, so the file is the same on every
run: python3 gen.py
"""
import math
import random

SEED = 20261231
SD1, SD2, RHO, SDE = 0.3, 0.6, 0.5, 0.5
rng = random.Random(SEED)

lines = []
for h in range(1, 61):
    hid = 500 + h
    teach = 1 if rng.random() < 0.3 else 0
    z1, z2 = rng.gauss(0.0, 1.0), rng.gauss(0.0, 1.0)
    u1 = SD1 * z1
    u2 = SD2 * (RHO * z1 + math.sqrt(1 - RHO * RHO) * z2)
    for _ in range(rng.randint(5, 15)):
        age = round(4 * rng.gauss(0.0, 1.2)) / 4
        emerg = 1 if rng.random() < 0.4 else 0
        lstay = 1.2 + 0.1 * age + 0.3 * emerg - 0.2 * teach + u1 + rng.gauss(0.0, SDE)
        lstay = round(16 * lstay) / 16
        eta = -1.2 + 0.2 * age + 0.5 * emerg + u2
        readm = 1 if rng.random() < 1.0 / (1.0 + math.exp(-eta)) else 0
        lines.append(f"{hid} {teach} {lstay:g} {readm} {age:g} {emerg}")

with open("stays.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
