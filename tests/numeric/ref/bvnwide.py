#!/usr/bin/env python3
"""Reference values of the bivariate normal distribution function far out:
limits up to +-40 and correlations from +-1e-15 to +-(1 - 1e-15), computed
with mpmath at 30 digits for the exact doubles the test passes.

Two forms, which must agree to 1e-20:
    F2(a, b; r) = Phi(a) Phi(b) + int_0^r phi2(a, b; s) ds          (Plackett)
    F2(a, b; r) = int_{-inf}^a phi(x) Phi((b - r x) / sqrt(1 - r^2)) dx
the first split towards s = r (where phi2 grows as |r| nears 1), the second
at the point b / r where the conditional probability steps and on the scale
sqrt(1 - r^2) / |r| around it.

Besides the grid of limits and correlations, rows whose Owen T argument
(k/h - r) / sqrt(1 - r^2) lies within rounding of +-1 for a limit beyond
37.6, where exp(-h^2/2) underflows.

Usage: python3 bvnwide.py > ../../../testkit/bvnwide.inc   (prints the C++ table rows,
which the tests and the bench share)
Test-time tool only; nothing in the build runs it.
"""
import math
import multiprocessing

import mpmath as mp

mp.mp.dps = 30

LIMS = [-40.0, -37.7, -8.0, -1.5, 0.0, 1.5, 8.0, 37.7, 40.0]
RS = [-(1 - 1e-15), -0.999, -0.6, -1e-15, 1e-15, 0.6, 0.999, 1 - 1e-15]


def Phi(x):
    return mp.ncdf(x)


def phi2(a, b, s):
    q = 1 - s * s
    return mp.exp(-(a * a - 2 * s * a * b + b * b) / (2 * q)) / (2 * mp.pi * mp.sqrt(q))


def plackett(a, b, r):
    pts = [mp.mpf(0)]
    for j in range(1, 17):
        p = r * (1 - mp.mpf(10) ** -j)
        if abs(p) > abs(pts[-1]) and abs(p) < abs(r):
            pts.append(p)
    pts.append(r)
    return Phi(a) * Phi(b) + mp.quad(lambda s: phi2(a, b, s), pts)


def conditional(a, b, r):
    s = mp.sqrt(1 - r * r)
    pts = {mp.mpf(0), mp.mpf(-10), mp.mpf(10)}
    x0 = b / r
    for k in (0, 1, 10, 100):
        for sg in (-1, 1):
            pts.add(x0 + sg * k * s / abs(r))
    inner = sorted(p for p in pts if p < a)
    return mp.quad(lambda x: mp.npdf(x) * Phi((b - r * x) / s), [-mp.inf] + inner + [a])


def f2(a, b, r):
    a, b, r = mp.mpf(a), mp.mpf(b), mp.mpf(r)
    v = plackett(a, b, r)
    c = conditional(a, b, r)
    assert abs(v - c) < mp.mpf("1e-20"), (a, b, r, v, c)
    # The conditional form: an integral of a positive function, where the
    # other is a difference that leaves noise of either sign below 1e-600.
    return c


def rows():
    out = []
    # F2 is symmetric in a and b: each pair once.
    for i, a in enumerate(LIMS):
        for b in LIMS[i:]:
            for r in RS:
                out.append((a, b, r))
    # k = h (r +- sqrt(1 - r^2)): the T function's a within rounding of +-1,
    # for each pass's own limit h = -lim beyond 37.6.
    for r in RS:
        s = math.sqrt((1 - r) * (1 + r))
        for lim in (-40.0, -37.7, 37.7, 40.0):
            for sg in (-1, 1):
                other = lim * (r + sg * s)
                if abs(other) <= 40.0:
                    out.append((lim, other, r))
    return out


def lit(x):
    t = repr(x)
    return t if ("." in t or "e" in t) else t + ".0"


def row(abr):
    a, b, r = abr
    v = f2(a, b, r)
    if v < mp.mpf("1e-320"):
        v = mp.mpf(0)  # below the doubles
    return "    {%s, %s, %s, %s}," % (lit(a), lit(b), lit(r), mp.nstr(v, 20, strip_zeros=False))


def main():
    print("// a, b, r, P(X <= a, Y <= b); made by: python3 bvnwide.py")
    with multiprocessing.Pool(3) as pool:
        for line in pool.map(row, rows()):
            print(line)


if __name__ == "__main__":
    main()
