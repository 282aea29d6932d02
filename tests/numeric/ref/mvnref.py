#!/usr/bin/env python3
"""Reference values of the bivariate and trivariate normal distribution
functions for the numerical-library tests, computed with mpmath at 40 digits.

Bivariate: Plackett's identity
    F2(a, b; r) = Phi(a) Phi(b) + int_0^r phi2(a, b; s) ds,
checked against  int_{-inf}^a phi(x) Phi((b - r x) / sqrt(1 - r^2)) dx.
Trivariate: the same identity along R(t) = t R, t in [0, 1],
    F3(h; R) = Phi(h1) Phi(h2) Phi(h3)
             + int_0^1 sum_{i<j} r_ij phi2(h_i, h_j; t r_ij) Phi(c_k(t)) dt,
c_k(t) the standardised h_k given X_i = h_i, X_j = h_j under t R; checked
against int_{-inf}^{h1} phi(x) F2(conditional limits and correlation) dx.

Usage: python3 mvnref.py bvn|tvn [--check]|blocks|special   (prints the C++ table rows)
Test-time tool only; nothing in the build runs it.
"""
import itertools
import sys

import mpmath as mp

mp.mp.dps = 40


def Phi(x):
    return mp.ncdf(x)


def phi2(a, b, r):
    q = 1 - r * r
    return mp.exp(-(a * a - 2 * r * a * b + b * b) / (2 * q)) / (2 * mp.pi * mp.sqrt(q))


def bvn(a, b, r):
    a, b, r = mp.mpf(a), mp.mpf(b), mp.mpf(r)
    if r == 1:
        return Phi(min(a, b))
    if r == -1:
        return max(Phi(a) + Phi(b) - 1, mp.mpf(0))
    return Phi(a) * Phi(b) + mp.quad(lambda s: phi2(a, b, s), [0, r])


def bvn_check(a, b, r):
    a, b, r = mp.mpf(a), mp.mpf(b), mp.mpf(r)
    sq = mp.sqrt(1 - r * r)
    return mp.quad(lambda x: mp.npdf(x) * Phi((b - r * x) / sq), [-mp.inf, min(a, 0), a] if a > 0 else [-mp.inf, a])


def tvn(h, R):
    h = [mp.mpf(x) for x in h]
    r = {(0, 1): mp.mpf(R[0]), (0, 2): mp.mpf(R[1]), (1, 2): mp.mpf(R[2])}

    def integrand(t):
        tot = mp.mpf(0)
        for (i, j) in ((0, 1), (0, 2), (1, 2)):
            k = 3 - i - j
            rij = t * r[(i, j)]
            rik = t * r[tuple(sorted((i, k)))]
            rjk = t * r[tuple(sorted((j, k)))]
            det = 1 - rij * rij
            # conditional mean and variance of X_k given X_i, X_j
            bi = (rik - rij * rjk) / det
            bj = (rjk - rij * rik) / det
            mu = bi * h[i] + bj * h[j]
            var = 1 - (bi * rik + bj * rjk)
            tot += r[(i, j)] * phi2(h[i], h[j], rij) * Phi((h[k] - mu) / mp.sqrt(var))
        return tot

    return Phi(h[0]) * Phi(h[1]) * Phi(h[2]) + mp.quad(integrand, [0, 0.5, 0.9, 1])


def tvn_check(h, R):
    r12, r13, r23 = [mp.mpf(x) for x in R]
    h1, h2, h3 = [mp.mpf(x) for x in h]
    s12, s13 = mp.sqrt(1 - r12 ** 2), mp.sqrt(1 - r13 ** 2)
    rc = (r23 - r12 * r13) / (s12 * s13)
    return mp.quad(lambda x: mp.npdf(x) * bvn((h2 - r12 * x) / s12, (h3 - r13 * x) / s13, rc),
                   [-mp.inf, h1])


def det3(R):
    r12, r13, r23 = R
    return 1 - r12 ** 2 - r13 ** 2 - r23 ** 2 + 2 * r12 * r13 * r23


BVN_LIM = ["-3", "-1.5", "-0.3", "0", "0.7", "2", "3"]
BVN_R = ["-0.99", "-0.7", "-0.3", "0.2", "0.5", "0.9", "0.99"]

TVN_LIM = ["-2.5", "-1", "0", "0.6", "2.5"]
TVN_R = [("0.5", "0.5", "0.5"), ("-0.6", "0.3", "0.2"), ("0.9", "0.8", "0.75"),
         ("-0.4", "-0.5", "0.7"), ("0.95", "-0.9", "-0.88"), ("0", "0.3", "-0.2")]


def main():
    what = sys.argv[1]
    if what == "bvn":
        for a in BVN_LIM:
            for b in BVN_LIM:
                for r in BVN_R:
                    v = bvn(a, b, r)
                    c = bvn_check(a, b, r)
                    assert abs(v - c) < mp.mpf("1e-25"), (a, b, r, v, c)
                    print("    {%s, %s, %s, %s}," % (a, b, r, mp.nstr(v, 20, strip_zeros=False)))
    elif what == "tvn":
        check = "--check" in sys.argv
        for R in TVN_R:
            for h1 in TVN_LIM:
                for h2 in TVN_LIM:
                    for h3 in TVN_LIM:
                        h = (h1, h2, h3)
                        v = tvn(h, R)
                        if check:
                            c = tvn_check(h, R)
                            assert abs(v - c) < mp.mpf("1e-18"), (h, R, v, c)
                        print("    {%s, %s, %s, %s, %s, %s, %s}," %
                              (h1, h2, h3, R[0], R[1], R[2], mp.nstr(v, 20, strip_zeros=False)))



# Probit blocks: (limits, locations loc1 + loc2, deviations, correlations).
# Infinite limits are written as None. The rectangle probability is the sum
# over corners; an equation with only a lower limit is reflected first.
BLOCKS = [
    ([("-0.4", "1.1"), ("-1.2", "0.6")], ["0.15", "0.1"], ["1.3", "0.8"], ["0.45"]),
    ([("0.2", None), ("-0.5", None)], ["0", "0"], ["1", "1"], ["-0.3"]),
    ([("-1", "0.5"), ("-0.3", "1.4"), ("-2", "0.2")], ["0.1", "-0.2", "0.3"],
     ["1.1", "0.9", "1.5"], ["0.3", "-0.2", "0.4"]),
    ([(None, "0.7"), ("0.1", None), ("-0.4", "1")], ["0", "0", "0"], ["1", "1", "1"],
     ["0.5", "0.2", "-0.3"]),
]


def block(lims, loc, sd, R):
    n = len(lims)
    R = [mp.mpf(x) for x in R]
    iv = []
    flip = [False] * n
    for o, (lo, up) in enumerate(lims):
        m, s = mp.mpf(loc[o]), mp.mpf(sd[o])
        z = [None if lo is None else (mp.mpf(lo) - m) / s, None if up is None else (mp.mpf(up) - m) / s]
        if up is None:
            z = [None, -z[0]]
            flip[o] = True
        iv.append(z)
    pairs = [(0, 1)] if n == 2 else [(0, 1), (0, 2), (1, 2)]
    for p, (i, j) in enumerate(pairs):
        if flip[i] != flip[j]:
            R[p] = -R[p]
    tot = mp.mpf(0)
    for corner in itertools.product((0, 1), repeat=n):
        lim = [iv[o][1 - c] for o, c in enumerate(corner)]
        if any(x is None for x in lim):
            continue
        sgn = (-1) ** sum(corner)
        tot += sgn * (bvn(*lim, R[0]) if n == 2 else tvn(lim, R))
    return tot


def blocks():
    for b in BLOCKS:
        print(mp.nstr(block(*b), 20, strip_zeros=False))



def owent(h, a):
    h, a = mp.mpf(h), mp.mpf(a)
    return mp.quad(lambda x: mp.exp(-h * h * (1 + x * x) / 2) / (1 + x * x), [0, a]) / (2 * mp.pi)


def steck(h, a, b):
    h, a, b = mp.mpf(h), mp.mpf(a), mp.mpf(b)

    def f(y):
        w = mp.sqrt(1 + a * a * (1 + y * y))
        return Phi(h * w) / ((1 + y * y) * w)

    return mp.quad(f, [0, b]) / (2 * mp.pi)


OWENT = [("0", "1"), ("0.5", "0.3"), ("1.2", "0.9"), ("-0.7", "2.5"), ("2", "-4"), ("0.1", "12")]
STECK = [("0.5", "0.4", "0.8"), ("-1.1", "0.7", "0.6"), ("0.8", "2.5", "3"), ("1.3", "0.6", "2.2"),
         ("-0.6", "1.8", "-1.7"), ("2.1", "-0.3", "4")]


def special():
    for h, a in OWENT:
        print("    {%s, %s, %s}," % (h, a, mp.nstr(owent(h, a), 20, strip_zeros=False)))
    for h, a, b in STECK:
        print("    {%s, %s, %s, %s}," % (h, a, b, mp.nstr(steck(h, a, b), 20, strip_zeros=False)))


if __name__ == "__main__":
    {"blocks": blocks, "special": special}.get(sys.argv[1], main)()
