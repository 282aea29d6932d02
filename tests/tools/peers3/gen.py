#!/usr/bin/env python3
"""Seeded data sets for the comparisons of kez with AER's tobit and lme4's
lmer.

Each model has its own folder under tests/fixtures/peers3/ with data.txt
(the observation number, then the variables that the folder's data.kzp
names).  Every value is exact in single precision: x1 and x lie on a 1/16
grid in [-2.5, 2.5], x2 and z are 0 or 1 and outcomes lie on a 1/64 grid.

Run from the repository root:
    python3 tests/tools/peers3/gen.py
which rewrites every folder's data.txt; python3 tests/tools/peers3/gen.py
NAME rewrites one folder's only.
"""
import os
import random
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                    "fixtures", "peers3")


def grid16():
    return random.randint(-40, 40) / 16


def tobit():
    # Latent y* = b0 + b1 x1 + b2 x2 + e, e normal with sd 1.2, rounded to
    # 1/64; the outcome is y* where positive and 0 where not (about a third
    # of the outcomes).
    random.seed(32001)
    b0, b1, b2, sd = 0.4, 0.9, -0.8, 1.2
    for i in range(1, 3001):
        x1, x2 = grid16(), random.randint(0, 1)
        ys = round((b0 + b1 * x1 + b2 * x2 + random.gauss(0, sd)) * 64) / 64
        yield (i, max(0.0, ys), x1, x2)


def ranint():
    # y = b0 + b1 x + u + e: one u ~ N(0, 0.7^2) per group (the observation)
    # shared by its 2 to 8 records, one e ~ N(0, 1.1^2) per record.  z, a
    # group-level 0/1, is carried along unused.
    random.seed(32002)
    b0, b1, su, se = 1.5, 0.8, 0.7, 1.1
    for g in range(1, 601):
        z = random.randint(0, 1)
        u = random.gauss(0, su)
        for _ in range(random.randint(2, 8)):
            x = grid16()
            y = round((b0 + b1 * x + u + random.gauss(0, se)) * 64) / 64
            yield (g, z, x, y)


MODELS = {"tobit": tobit, "ranint": ranint}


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
