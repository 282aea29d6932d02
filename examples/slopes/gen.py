#!/usr/bin/env python3
"""Writes visits.txt, yearly counts of visits to a doctor.

200 patients, each seen for 10 years. Every record is one patient-year:
the patient's ID and 1 when the patient was over 65 at the start (old),
then the number of visits in the year (visits), the
months the patient was registered in the year (months), the year of
follow-up counted from 0 (year, 0 to 9) and the same year centred and
scaled, (year - 4.5) / 2.87 (yearc, -1.57 to 1.57).

The count follows a Poisson model with the months as exposure, a random
intercept and a random slope of the year:
    visits ~ Poisson(months exp(-2.5 + 0.3 old + 0.05 year + u0 + u1 year)),
with u0 ~ N(0, 0.5^2) and u1 ~ N(0, 0.29^2) independent, drawn once per
patient. The seed is fixed, so the file is the same on every run:
python3 gen.py
"""
import math
import random

SEED = 20270115
SD0, SD1 = 0.5, 0.29
rng = random.Random(SEED)


def poisson(mu):
    """A Poisson draw by inversion of its distribution function, in parts
    of at most 50 for a large mean."""
    if mu > 50:
        return poisson(50.0) + poisson(mu - 50.0)
    n, p = 0, math.exp(-mu)
    s, u = p, rng.random()
    while u > s:
        n += 1
        p *= mu / n
        s += p
    return n


lines = []
for patient in range(1, 201):
    pid = 1000 + patient
    old = 1 if rng.random() < 0.4 else 0
    u0, u1 = rng.gauss(0.0, SD0), rng.gauss(0.0, SD1)
    for year in range(10):
        months = rng.choice([12] * 4 + list(range(4, 12)))
        mu = months * math.exp(-2.5 + 0.3 * old + 0.05 * year + u0 + u1 * year)
        yearc = (year - 4.5) / 2.87
        lines.append(f"{pid} {old} {poisson(mu)} {months} {year} {yearc:.4f}")

with open("visits.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
