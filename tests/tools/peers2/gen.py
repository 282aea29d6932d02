#!/usr/bin/env python3
"""Seeded two-level data sets for the comparisons of kez's integrated models
with R's mixed-model fitters.

Each model has its own folder under tests/fixtures/peers2/ with data.txt:
one outcome per line, the group ID first, then the group number (the
level-1 variable g) and the level-2 variables that the folder's data.kzp
names.  Groups hold 10 to 50 outcomes; every group has one random intercept
u ~ N(0, sd^2).  Every value is exact in single precision: x1 lies on a
1/16 grid in [-2.5, 2.5], x2 is 0 or 1, outcomes are integers.

Run from the repository root:
    python3 tests/tools/peers2/gen.py
which rewrites every folder's data.txt; python3 tests/tools/peers2/gen.py
NAME rewrites one folder's only.
"""
import math
import os
import random
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                    "fixtures", "peers2")


def x1x2():
    return random.randint(-40, 40) / 16, random.randint(0, 1)


def groups(ngroups, sd):
    # (group number, random intercept, size) for each group.
    for g in range(1, ngroups + 1):
        yield g, random.gauss(0, sd), random.randint(10, 50)


def normcdf(z):
    return 0.5 * math.erfc(-z / math.sqrt(2))


def rilogit():
    random.seed(32001)
    b0, g1, g2 = -0.3, 0.8, 0.5
    for g, u, n in groups(100, 0.9):
        for _ in range(n):
            x1, x2 = x1x2()
            p = 1 / (1 + math.exp(-(b0 + g1 * x1 + g2 * x2 + u)))
            yield (g, g, int(random.random() < p), x1, x2)


def riprobit():
    random.seed(32002)
    b0, g1, g2 = 0.2, -0.7, 0.6
    for g, u, n in groups(100, 0.7):
        for _ in range(n):
            x1, x2 = x1x2()
            p = normcdf(b0 + g1 * x1 + g2 * x2 + u)
            yield (g, g, int(random.random() < p), x1, x2)


def rioprobit():
    # Latent g1 x1 + g2 x2 + u + e, e standard normal; four categories 0-3
    # cut at c1 < c2 < c3.  Category k is written as the pair (k, k+1).
    # The intercept's sd is 0.5: with an sd of 0.8 the group integrands of
    # up to 50 four-category outcomes are too narrow for 100 non-adaptive
    # points (their maximum lay 7e-5 above that of 150 or more points).
    random.seed(32003)
    g1, g2 = 0.9, -0.6
    cuts = (-0.8, 0.1, 1.0)
    for g, u, n in groups(90, 0.5):
        for _ in range(n):
            x1, x2 = x1x2()
            z = g1 * x1 + g2 * x2 + u + random.gauss(0, 1)
            k = sum(z > c for c in cuts)
            yield (g, g, k, k + 1, x1, x2)


MODELS = {"rilogit": rilogit, "riprobit": riprobit, "rioprobit": rioprobit}


def main():
    names = sys.argv[1:] or list(MODELS)
    for name in names:
        folder = os.path.join(ROOT, name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "data.txt"), "w") as f:
            for row in MODELS[name]():
                f.write(" ".join(repr(v) for v in row) + "\n")


if __name__ == "__main__":
    main()
