#!/usr/bin/env python3
"""Seeded data sets for the comparisons of kez with R's model fitters.

Each model has its own folder under tests/fixtures/peers/ with data.txt (one
observation per line: the observation number, then the level-1 variables
that the folder's data.kzp names).  Every value is exact in single
precision: x1 lies on a 1/16 grid in [-2.5, 2.5], x2 is 0 or 1, exposures
are 1 to 4, counts are integers and continuous outcomes lie on a 1/64 grid.

Run from the repository root:
    python3 tests/tools/peers/gen.py
which rewrites every folder's data.txt; python3 tests/tools/peers/gen.py
NAME rewrites one folder's only.
"""
import math
import os
import random
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                    "fixtures", "peers")


def poisson(lam):
    # Inversion by the product of uniforms split into chunks, so that
    # exp(-lam) never underflows for the means used here.
    k = 0
    while lam > 20:
        k += poisson(20)
        lam -= 20
    p, lim = random.random(), math.exp(-lam)
    while p > lim:
        k += 1
        p *= random.random()
    return k


def x1x2():
    return random.randint(-40, 40) / 16, random.randint(0, 1)


def logit():
    random.seed(31001)
    b0, g1, g2 = -0.3, 0.8, 0.5
    for i in range(1, 3001):
        x1, x2 = x1x2()
        p = 1 / (1 + math.exp(-(b0 + g1 * x1 + g2 * x2)))
        yield (i, int(random.random() < p), x1, x2)


def poisson_model():
    random.seed(31002)
    b0, g1, g2 = 0.2, 0.45, -0.35
    for i in range(1, 2001):
        x1, x2 = x1x2()
        t = random.randint(1, 4)
        yield (i, poisson(t * math.exp(b0 + g1 * x1 + g2 * x2)), t, x1, x2)


def negbin():
    # Gamma-Poisson mixture: the mean mu = t exp(b0 + g1 x1 + g2 x2),
    # variance mu + a mu^2 with a constant dispersion a.
    random.seed(31003)
    a = 0.6
    b0, g1, g2 = 0.3, 0.5, -0.4
    for i in range(1, 2001):
        x1, x2 = x1x2()
        t = random.randint(1, 4)
        mu = t * math.exp(b0 + g1 * x1 + g2 * x2)
        yield (i, poisson(random.gammavariate(1 / a, a * mu)), t, x1, x2)


def mnlogit():
    # Alternatives 0 (base), 1 and 2.
    random.seed(31004)
    a = (0.2, 0.8, -0.5)
    c = (-0.3, -0.6, 0.7)
    for i in range(1, 3001):
        x1, x2 = x1x2()
        e1 = math.exp(a[0] + a[1] * x1 + a[2] * x2)
        e2 = math.exp(c[0] + c[1] * x1 + c[2] * x2)
        u = random.random() * (1 + e1 + e2)
        y = 0 if u < 1 else (1 if u < 1 + e1 else 2)
        yield (i, y, x1, x2)


def oprobit():
    # Latent g1 x1 + g2 x2 + e, e standard normal; four categories 0-3
    # cut at c1 < c2 < c3.  Category k is written as the pair (k, k+1).
    random.seed(31005)
    g1, g2 = 0.9, -0.6
    cuts = (-0.8, 0.1, 1.0)
    for i in range(1, 2501):
        x1, x2 = x1x2()
        z = g1 * x1 + g2 * x2 + random.gauss(0, 1)
        k = sum(z > c for c in cuts)
        yield (i, k, k + 1, x1, x2)


def linear():
    # w = b0 + b1 x1 + b2 x2 + e, e normal with sd 1.3, rounded to 1/64.
    random.seed(31006)
    b0, b1, b2, sd = 2.0, 1.5, -0.7, 1.3
    for i in range(1, 2001):
        x1, x2 = x1x2()
        w = round((b0 + b1 * x1 + b2 * x2 + random.gauss(0, sd)) * 64) / 64
        yield (i, w, x1, x2)


MODELS = {
    "logit": logit,
    "poisson": poisson_model,
    "negbin": negbin,
    "mnlogit": mnlogit,
    "oprobit": oprobit,
    "linear": linear,
}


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
