#!/usr/bin/env python3
"""Brute-force 12-point Gauss-Hermite log-likelihoods of the models of
tests/fixtures/peers2/ at fixed parameters, in mpmath at 40 digits.

Under kez's rule the random intercept of a group is sd z, and the integral
over z ~ N(0, 1) is the sum over the 12 nodes x_i of the physicists'
Hermite rule (roots of H_12) of w_i / sqrt(pi) times the group's product of
outcome probabilities at z = x_i sqrt(2).  The nodes are the roots of H_12
found by mpmath, the weights 2^(n-1) n! sqrt(pi) / (n^2 H_(n-1)(x_i)^2).

Prints one line per model: the folder, the parameters (in the order of the
STARTING VALUES of its model.kez) and the log-likelihood, at 17
significant digits.  Run from the repository root:
    python3 tests/tools/peers2/ghsum.py
"""
import os
import mpmath as mp

mp.mp.dps = 40
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                    "fixtures", "peers2")
N = 12

# Parameters of each evaluation, exact in binary and near the generating
# values.
POINTS = {
    "rilogit": [-0.375, 0.8125, 0.4375, 0.75],           # b0 g1 g2 sd
    "riprobit": [0.1875, -0.6875, 0.625, 0.6875],        # b0 g1 g2 sd
    "rioprobit": [-0.6875, 0.1875, 1.0625, 0.875, -0.625, 0.5],  # c1 c2 c3 g1 g2 sd
}


def hermite(n, x):
    # Physicists' H_n(x) by the three-term recurrence.
    h0, h1 = mp.mpf(1), 2 * x
    if n == 0:
        return h0
    for k in range(1, n):
        h0, h1 = h1, 2 * x * h1 - 2 * k * h0
    return h1


def rule(n):
    # Coefficients of H_n, highest power first, for polyroots.
    c = [[mp.mpf(1)], [mp.mpf(2), mp.mpf(0)]]
    for k in range(1, n):
        a = c[-1] + [mp.mpf(0)]
        b = [mp.mpf(0), mp.mpf(0)] + c[-2]
        c.append([2 * p - 2 * k * q for p, q in zip(a, b)])
    roots = sorted(mp.re(r) for r in mp.polyroots(c[n], maxsteps=500, extraprec=400))
    nodes, weights = [], []
    for x in roots:
        nodes.append(x * mp.sqrt(2))
        weights.append(mp.mpf(2) ** (n - 1) * mp.factorial(n) / (n * n * hermite(n - 1, x) ** 2))
    assert abs(mp.fsum(weights) - 1) < mp.mpf(10) ** -30
    return nodes, weights


def phi(z):
    return mp.ncdf(z)


def groups(name):
    g = {}
    with open(os.path.join(ROOT, name, "data.txt")) as f:
        for line in f:
            v = line.split()
            g.setdefault(v[0], []).append([mp.mpf(float(s)) for s in v[2:]])
    return g.values()


def prob(name, p, row, z):
    if name == "rioprobit":
        lo, hi, x1, x2 = row
        c = [None, p[0], p[1], p[2], None]
        eta = p[3] * x1 + p[4] * x2 + p[5] * z
        up = 1 if int(hi) == 4 else phi(c[int(hi)] - eta)
        down = 0 if int(lo) == 0 else phi(c[int(lo)] - eta)
        return up - down
    y, x1, x2 = row
    eta = p[0] + p[1] * x1 + p[2] * x2 + p[3] * z
    f = 1 / (1 + mp.exp(-eta)) if name == "rilogit" else phi(eta)
    return f if int(y) == 1 else 1 - f


def lnl(name, p, nodes, weights):
    p = [mp.mpf(v) for v in p]
    total = mp.mpf(0)
    for rows in groups(name):
        s = mp.mpf(0)
        for z, w in zip(nodes, weights):
            prod = mp.mpf(1)
            for row in rows:
                prod *= prob(name, p, row, z)
            s += w * prod
        total += mp.log(s)
    return total


def main():
    nodes, weights = rule(N)
    for name, p in POINTS.items():
        v = lnl(name, p, nodes, weights)
        print(name, " ".join(repr(x) for x in p), mp.nstr(v, 17, min_fixed=-1, max_fixed=-1))


if __name__ == "__main__":
    main()
