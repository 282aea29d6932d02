#!/usr/bin/env python3
"""Writes spells.txt, spells of unemployment of persons.

300 persons with 1 to 4 spells of unemployment each. Every record is one
spell: the person's ID, 1 for a person with a degree (degree), then the
spell's values: 1 when the spell was still running when it was last seen
(censored), the window (t1, t2] in months in which the spell ended, or
t1 = t2 = the month it was last seen when censored, and the person's age
in decades from 40 at its start (age).

The hazard of leaving unemployment, in months since the spell began, is
    exp(-2.0 + f(t) + 0.5 degree - 0.3 age + u),
f piecewise linear with f(0) = 0 and slopes 0.3 a month up to month 2,
-0.1 from month 2 to month 6 and -0.05 after that; one frailty
u ~ N(0, 0.6^2) per person, shared by the person's spells. Spells are
followed up to a month between 3 and 24 and the end of a spell is known to
the month. The seed is fixed, so the file is the same on every run:
python3 gen.py
"""
import math
import random

SEED = 20261221
K, SLOPES, NODES = -2.0, (0.3, -0.1, -0.05), (2.0, 6.0)
rng = random.Random(SEED)


def cumbase(t):
    """The integral of exp(K + f(s)) over [0, t]."""
    edges = (0.0,) + NODES + (math.inf,)
    total, v = 0.0, K
    for j, s in enumerate(SLOPES):
        a, b = edges[j], min(edges[j + 1], t)
        if b <= a:
            break
        total += math.exp(v) * math.expm1(s * (b - a)) / s
        v += s * (b - a)
    return total


def endtime(target):
    """The month the spell ends, or infinity when the hazard never gets there."""
    lo, hi = 0.0, 200.0
    if cumbase(hi) < target:
        return math.inf
    for _ in range(80):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if cumbase(mid) < target else (lo, mid)
    return hi


lines = []
for person in range(1, 301):
    pid = 500 + person
    degree = 1 if rng.random() < 0.35 else 0
    u = rng.gauss(0.0, 0.6)
    age = round(4 * rng.uniform(-2.0, 2.0)) / 4
    for _ in range(rng.randint(1, 4)):
        seen = rng.randint(3, 24)
        t = endtime(rng.expovariate(1.0) / math.exp(0.5 * degree - 0.3 * age + u))
        if t < seen:
            month = math.floor(t)
            lines.append(f"{pid} {degree} 0 {month} {month + 1} {age:g}")
        else:
            lines.append(f"{pid} {degree} 1 {seen} {seen} {age:g}")
        age += 0.25

with open("spells.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
