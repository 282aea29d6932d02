#!/usr/bin/env python3
"""Reference values of the bivariate and trivariate normal distribution
functions at limits out to the edge of the doubles (+-1e308), with
correlations from -(1 - 1e-15) to 1 - 1e-15, computed with mpmath.

A limit h far out (|h| >= 38.7) changes the probability by at most the
normal tail beyond it:
    0 <= F(..., h, ...) <= Phi(h)                                (h < 0)
    0 <= F(rest) - F(..., h, ...) <= Phi(-h)                     (h > 0)
where F(rest) is the distribution function of the other variates. Each
row with such a limit takes the bound as its value (0, or F(rest)) and
asserts that the bound's slack, Phi(-|h|) <= phi(h)/|h|, is below 1e-320,
so that the value is exact in double precision. F(rest) of two ordinary
limits is the bivariate function as the integral of the conditional
probability in either variate, centred on the integrand's largest value
(the two must agree to 1e-15 of the value, and with Plackett's identity
where the value is above 1e-6); of one, Phi.

Also: bivariate rows whose limits lie within +-38.7 but whose Owen T
terms have exp(-h^2/2) below the doubles (true values far below 1e-300,
computed by the conditional integral on the log scale).

Usage: python3 edgeref.py bvn|tvn|small   (prints the C++ table rows)
Test-time tool only; nothing in the build runs it.
"""
import multiprocessing
import sys

import mpmath as mp

mp.mp.dps = 30

HUGE = [-1e308, -1.35e154, -1e10, -38.71, 38.71, 1e10, 1.35e154, 1e308]
ORD = [-37.5, -8.0, -1.5, 0.3, 8.0]
RS = [-(1 - 1e-15), -0.6, 0.5, 1 - 1e-15]
TRIPLES = [(0.5, 0.3, 0.2), (-0.7, 0.6, -0.4), (1 - 1e-15, 0.0, 0.0), (0.0, -(1 - 1e-15), 0.0)]
TORD = [-8.0, -1.5, 0.3]
EDGE = mp.mpf(38.7)


def Phi(x):
    return mp.ncdf(x)


def phi2(a, b, s):
    q = 1 - s * s
    return mp.exp(-(a * a - 2 * s * a * b + b * b) / (2 * q)) / (2 * mp.pi * mp.sqrt(q))


def lnbvn(a, b, r):
    """log F2 by the conditional integral int_{-inf}^a phi(x) Phi((b - r x)/s) dx,
    the integrand (log-concave) taken relative to its largest value on a
    grid and the integral split around that point."""
    a, b, r = mp.mpf(a), mp.mpf(b), mp.mpf(r)
    s = mp.sqrt(1 - r * r)
    f = lambda x: mp.log(mp.npdf(x)) + mp.log(Phi((b - r * x) / s))
    xs = [a - k * mp.mpf(0.25) for k in range(0, 400)]
    vals = [f(x) for x in xs]
    top = max(vals)
    xm = xs[vals.index(top)]
    pts = sorted({x for x in (xm - 20, xm - 5, xm - 1, xm, xm + 1, xm + 5, b / r if r else xm)
                  if x < a}) + [a]
    v = mp.quad(lambda x: mp.exp(f(x) - top), [-mp.inf] + pts)
    return top + mp.log(v)


def bvn(a, b, r):
    """F2 of two ordinary limits: the conditional integral in each variate,
    which must agree to 1e-15 of the value (and to Plackett's identity where
    the value is not small)."""
    a, b, r = mp.mpf(a), mp.mpf(b), mp.mpf(r)
    if r == 0:
        return Phi(a) * Phi(b)
    mp.mp.dps = 40
    v = mp.exp(lnbvn(a, b, r))
    c = mp.exp(lnbvn(b, a, r))
    assert abs(v - c) <= mp.mpf("1e-15") * v, (a, b, r, v, c)
    if v > mp.mpf("1e-6"):
        pts = [mp.mpf(0)]
        for j in range(1, 17):
            p = r * (1 - mp.mpf(10) ** -j)
            if abs(pts[-1]) < abs(p) < abs(r):
                pts.append(p)
        pts.append(r)
        w = Phi(a) * Phi(b) + mp.quad(lambda t: phi2(a, b, t), pts)
        assert abs(v - w) <= mp.mpf("1e-12") * v, (a, b, r, v, w)
    mp.mp.dps = 30
    return v


def far(h):
    return abs(mp.mpf(h)) >= EDGE


def bound_value(lims, rest):
    """The value of F at limits of which some lie beyond the edge: 0 when
    one lies below, else rest(the others), with the slack asserted."""
    # Phi(-x) <= phi(x) / x for x > 0 (Mills' inequality), on the log scale.
    lnslack = [-x * x / 2 - mp.log(x * mp.sqrt(2 * mp.pi))
               for x in (abs(mp.mpf(h)) for h in lims if far(h))]
    assert all(t < mp.log(mp.mpf("1e-320")) - 1 for t in lnslack), lims
    if any(far(h) and h < 0 for h in lims):
        return mp.mpf(0)
    return rest([h for h in lims if not far(h)])


def lit(x):
    t = repr(float(x))
    return t if ("." in t or "e" in t or "inf" in t) else t + ".0"


def num(v):
    if v < mp.mpf("1e-320"):
        return "0.0"
    return mp.nstr(v, 20, strip_zeros=False)


def bvnrow(abr):
    a, b, r = abr

    def rest(inside):
        if len(inside) == 0:
            return mp.mpf(1)
        return Phi(inside[0])

    v = bound_value([a, b], rest)
    return "    {%s, %s, %s, %s}," % (lit(a), lit(b), lit(r), num(v))


def tvnrow(args):
    h, R = args
    pair = {(0, 1): R[0], (0, 2): R[1], (1, 2): R[2]}

    def rest(inside):
        idx = [i for i in range(3) if not far(h[i])]
        if len(idx) == 0:
            return mp.mpf(1)
        if len(idx) == 1:
            return Phi(h[idx[0]])
        i, j = idx
        return bvn(h[i], h[j], pair[(i, j)])

    v = bound_value(list(h), rest)
    return "    {%s, %s, %s, %s, %s, %s, %s}," % (
        lit(h[0]), lit(h[1]), lit(h[2]), lit(R[0]), lit(R[1]), lit(R[2]), num(v))


SMALL = [(-38.0, -48.62, 0.5), (-40.0, -40.0, -0.3), (-38.0, -38.0, -0.3), (-38.0, -38.0, 0.5),
         (-5.0, -38.0, 0.5), (-38.0, -5.0, 0.5), (-37.8, -37.8, 0.9), (-38.5, 0.0, 0.3),
         (-38.5, 38.5, 0.2), (-30.0, -30.0, -0.5), (-28.0, -30.0, -0.9)]


def smallrow(abr):
    a, b, r = abr
    mp.mp.dps = 40
    ln = lnbvn(a, b, r)
    mp.mp.dps = 30
    return "    {%s, %s, %s, %s}," % (lit(a), lit(b), lit(r), mp.nstr(ln, 12))


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "bvn"
    if what == "bvn":
        rows = [(a, b, r) for a in HUGE for b in ORD + HUGE for r in RS]
        fn = bvnrow
        print("// a, b, r, P(X <= a, Y <= b); made by: python3 edgeref.py bvn")
    elif what == "tvn":
        rows = []
        for R in TRIPLES:
            for h in HUGE:
                for pos in range(3):
                    for u in TORD:
                        for w in TORD:
                            lims = [u, w]
                            lims.insert(pos, h)
                            rows.append((tuple(lims), R))
        fn = tvnrow
        print("// h1, h2, h3, r12, r13, r23, P(X1 <= h1, X2 <= h2, X3 <= h3);")
        print("// made by: python3 edgeref.py tvn")
    else:
        rows = SMALL
        fn = smallrow
        print("// a, b, r, log P(X <= a, Y <= b); made by: python3 edgeref.py small")
    with multiprocessing.Pool(3) as pool:
        for line in pool.map(fn, rows):
            print(line)


if __name__ == "__main__":
    main()
