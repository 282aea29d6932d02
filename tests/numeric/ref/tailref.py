#!/usr/bin/env python3
"""Reference log-probabilities of bivariate and trivariate probit blocks far
in the tails, and the derivatives of the log, for the tail tests of the
probit blocks; mpmath, whose numbers have no exponent range to underflow.

A block is a rectangle of standard normal variates: intervals (lower,
upper; None for an infinite limit) and correlations (r12 | r12, r13, r23).
From the definition of the distribution:
  P2 = int_{l1}^{u1} phi(x) [Phi((u2 - r x)/s) - Phi((l2 - r x)/s)] dx,
       s = sqrt(1 - r^2)  (the conditional distribution of X2 given X1 = x);
  P3 = int_{l1}^{u1} phi(x) P2(box of X2, X3 given X1 = x) dx.
Derivatives: in a limit c of Xi, +-phi(c) times the probability of the
other variates' box given Xi = c; in r_ij, the sum over the finite corners
(ci, cj) of the pair, signed as the corners, of phi2(ci, cj; r_ij) times the
probability of the third variate's interval given Xi = ci, Xj = cj
(Plackett's identity; for two variates the density alone). The integrals
are split at the limits, at the points where a conditional limit crosses
0 and at offsets of 1e-7 .. 16 about them (an infinite end cut 60
beyond), where the integrands change. Orthants of three positively
correlated variates are written with one common normal factor Z,
  X_i = l_i Z + sqrt(1 - l_i^2) E_i,  l_i l_j = r_ij,
and integrated over Z, as are their derivatives in the limits (those in
the correlations are the closed forms of blockref.py).
Each case is computed at two precisions that must agree to 1e-9
(the tests ask 1e-10 of the log).

Usage: python3 tailref.py > tailref.inc
Test-time tool only; nothing in the build runs it.
"""
import sys

import os

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blockref  # noqa: E402

INF = mp.inf
OFFS = [m * mp.mpf(10) ** (-k) for k in range(7, -1, -1) for m in (1, 3)] + [mp.mpf(v) for v in (2, 4, 8, 16)]


def num(s):
    return mp.mpf(float(s))


def pdiff(lo, hi):
    """Phi(hi) - Phi(lo), from the tail nearer each."""
    if not lo < hi:
        return mp.mpf(0)
    if lo > 0:
        return mp.ncdf(-lo) - mp.ncdf(-hi)
    return mp.ncdf(hi) - mp.ncdf(lo)


def split(a, b, anchors):
    pts = set()
    for c in anchors:
        if c in (INF, -INF):
            continue
        for d in [mp.mpf(0)] + OFFS + [-o for o in OFFS]:
            x = c + d
            if a < x < b:
                pts.add(x)
    pts = sorted(pts)
    # Beyond 60 of the last point the integrand is below e^-1800 of its mass.
    if a == -INF:
        a = (pts[0] if pts else b) - 60
    if b == INF:
        b = (pts[-1] if pts else a) + 60
    return [a] + pts + [b]


def cond(c, r, x, s):
    return c if c in (INF, -INF) else (c - r * x) / s


def P2(l1, u1, l2, u2, r):
    if not (l1 < u1 and l2 < u2):
        return mp.mpf(0)
    if r == 1:
        return pdiff(max(l1, l2), min(u1, u2))
    if r == -1:
        return pdiff(max(l1, -u2), min(u1, -l2))
    if r == 0:
        return pdiff(l1, u1) * pdiff(l2, u2)
    s = mp.sqrt(1 - r * r)
    f = lambda x: mp.npdf(x) * pdiff(cond(l2, r, x, s), cond(u2, r, x, s))
    anchors = [l1, u1, mp.mpf(0)] + [c / r for c in (l2, u2) if c not in (INF, -INF)]
    return mp.quad(f, split(l1, u1, anchors), maxdegree=12)


def corr(R, i, j):
    return R[(min(i, j), max(i, j))]


def condbox(lo, hi, R, i, x):
    """The box of the two other variates given Xi = x, standardised, and
    their conditional correlation."""
    j, k = [o for o in range(3) if o != i]
    rij, rik, rjk = corr(R, i, j), corr(R, i, k), corr(R, j, k)
    sj, sk = mp.sqrt(1 - rij ** 2), mp.sqrt(1 - rik ** 2)
    return (cond(lo[j], rij, x, sj), cond(hi[j], rij, x, sj), cond(lo[k], rik, x, sk),
            cond(hi[k], rik, x, sk), (rjk - rij * rik) / (sj * sk))


def P3(lo, hi, R):
    f = lambda x: mp.npdf(x) * P2(*condbox(lo, hi, R, 0, x))
    anchors = [lo[0], hi[0], mp.mpf(0)]
    for o in (1, 2):
        r = corr(R, 0, o)
        if r != 0:
            anchors += [c / r for c in (lo[o], hi[o]) if c not in (INF, -INF)]
    return mp.quad(f, split(lo[0], hi[0], anchors), maxdegree=8)


def onefactor(h, R, d=None):
    """An orthant of three positively correlated variates as one common
    factor: X_i = l_i Z + sqrt(1 - l_i^2) E_i with l_i l_j = r_ij, so
    P = int phi(z) prod_i Phi((h_i - l_i z) / sqrt(1 - l_i^2)) dz, split
    every 0.05 over the range that holds the mass; with d, the derivative
    in h_d (the factor of d differentiated)."""
    r12, r13, r23 = R[(0, 1)], R[(0, 2)], R[(1, 2)]
    l = [mp.sqrt(r12 * r13 / r23), mp.sqrt(r12 * r23 / r13), mp.sqrt(r13 * r23 / r12)]
    assert all(0 < v < 1 for v in l)
    s = [mp.sqrt(1 - v * v) for v in l]
    def g(i, z):
        u = (h[i] - l[i] * z) / s[i]
        return mp.npdf(u) / s[i] if i == d else mp.ncdf(u)
    f = lambda z: mp.npdf(z) * mp.fprod(g(i, z) for i in range(3))
    c = min(h[i] / l[i] for i in range(3))
    pts = [-INF] + [c - 30 + k * mp.mpf("0.05") for k in range(0, 1201)] + [INF]
    return mp.quad(f, pts)


def phi2(a, b, r):
    q = 1 - r * r
    return mp.exp(-(a * a - 2 * r * a * b + b * b) / (2 * q)) / (2 * mp.pi * mp.sqrt(q))


def block(iv, rs):
    n = len(iv)
    lo = [(-INF if l is None else num(l)) for l, u in iv]
    hi = [(INF if u is None else num(u)) for l, u in iv]
    if n == 2:
        r = num(rs[0])
        P = P2(lo[0], hi[0], lo[1], hi[1], r)
        dl = []
        for o in range(2):
            w = 1 - o
            for e, c in enumerate((lo[o], hi[o])):
                if c in (INF, -INF):
                    dl.append(mp.mpf(0))
                    continue
                if abs(r) == 1:
                    y = r * c
                    t = 1 if lo[w] < y < hi[w] else (mp.mpf("0.5") if y in (lo[w], hi[w]) else 0)
                    d = mp.npdf(c) * t
                else:
                    s = mp.sqrt(1 - r * r)
                    d = mp.npdf(c) * pdiff(cond(lo[w], r, c, s), cond(hi[w], r, c, s))
                dl.append(d if e == 1 else -d)
        dr = mp.mpf(0)
        for e1, a in enumerate((lo[0], hi[0])):
            for e2, b in enumerate((lo[1], hi[1])):
                if a in (INF, -INF) or b in (INF, -INF):
                    continue
                if abs(r) == 1:
                    t = INF if b - r * a == 0 else mp.mpf(0)
                else:
                    t = phi2(a, b, r)
                dr += t if e1 == e2 else -t
        return P, dl, [dr]
    R = {(0, 1): num(rs[0]), (0, 2): num(rs[1]), (1, 2): num(rs[2])}
    if all(l == -INF for l in lo) and all(v > 0 for v in R.values()):
        # An orthant of positively correlated variates: Plackett's integral
        # adds a positive term to Phi(h1) Phi(h2) Phi(h3), without
        # cancellation, and is much the faster.
        P0, dl, dr = blockref.block(iv, rs)
        P = onefactor(hi, R)
        assert abs(P - P0) < mp.mpf("1e-5") * P, (iv, rs, P, P0)
        dl = [mp.mpf(0) if e == 0 else onefactor(hi, R, o) for o in range(3) for e in range(2)]
        return P, dl, dr
    P = P3(lo, hi, R)
    dl = []
    for o in range(3):
        for e, c in enumerate((lo[o], hi[o])):
            if c in (INF, -INF):
                dl.append(mp.mpf(0))
                continue
            d = mp.npdf(c) * P2(*condbox(lo, hi, R, o, c))
            dl.append(d if e == 1 else -d)
    det = 1 - R[(0, 1)] ** 2 - R[(0, 2)] ** 2 - R[(1, 2)] ** 2 + 2 * R[(0, 1)] * R[(0, 2)] * R[(1, 2)]
    dr = []
    for (i, j) in ((0, 1), (0, 2), (1, 2)):
        k = 3 - i - j
        rij, rik, rjk = R[(i, j)], corr(R, i, k), corr(R, j, k)
        q = 1 - rij ** 2
        bi, bj = (rik - rij * rjk) / q, (rjk - rij * rik) / q
        sv = mp.sqrt(det / q)
        acc = mp.mpf(0)
        for ei, a in enumerate((lo[i], hi[i])):
            for ej, b in enumerate((lo[j], hi[j])):
                if a in (INF, -INF) or b in (INF, -INF):
                    continue
                m = bi * a + bj * b
                t = phi2(a, b, rij) * pdiff(cond(lo[k], 1, m, sv), cond(hi[k], 1, m, sv))
                acc += t if ei == ej else -t
        dr.append(acc)
    return P, dl, dr


CASES = [
    ([(None, "-8"), (None, "-8")], ["0.999"]),
    ([(None, "-20"), (None, "-20")], ["0.999"]),
    ([(None, "-8"), (None, "-8")], ["0.5"]),
    ([(None, "-0.5"), ("0.5", None)], ["0.999"]),
    ([(None, "-5"), (None, "-5")], ["0.5"]),
    ([(None, "-8"), (None, "-8")], ["0.999999"]),
    ([(None, "-5"), (None, "4.99")], ["-0.999999"]),
    ([(None, "-30"), (None, "-30")], ["0.999999"]),
    ([(None, "-37"), (None, "-36")], ["0.999"]),
    ([(None, "-38"), (None, "-38")], ["0.999999"]),
    ([(None, "-10"), (None, "-3")], ["-0.5"]),
    ([(None, "3"), (None, "-12")], ["-0.9"]),
    ([(None, "-12"), (None, "-25")], ["0.3"]),
    ([("-9", "-8"), ("-9", "-8")], ["0.9"]),
    ([("8", "9"), (None, "-8")], ["-0.5"]),
    ([("-12", "-11"), ("4", "5")], ["0.3"]),
    ([(None, "-8"), ("-1", "1")], ["0.9"]),
    ([("0", "1e-6"), (None, "-6")], ["0.2"]),
    ([("-7", None), ("7", None)], ["-0.9"]),
    ([(None, "-9"), (None, "-10")], ["1"]),
    ([(None, "-9"), (None, "10")], ["-1"]),
    ([(None, "-6"), (None, "-6"), (None, "-6")], ["0.3", "0.3", "0.3"]),
    ([(None, "-8"), (None, "-8"), (None, "-8")], ["0.5", "0.5", "0.5"]),
    ([(None, "-8"), (None, "-8"), (None, "-8")], ["0.999999", "0.999999", "0.999999"]),
    ([(None, "-20"), (None, "-20"), (None, "-20")], ["0.9", "0.9", "0.9"]),
    ([(None, "-37"), (None, "2"), (None, "2")], ["0.5", "0.5", "0.5"]),
    ([(None, "-8"), (None, "-6"), (None, "-4")], ["0.999999", "0.5", "0.5"]),
]


def fmt(x):
    if x != 0 and abs(x) < mp.mpf("1e-300"):
        return "0.0"  # below the doubles the tests compare
    if x == INF:
        return "inf"
    if x == -INF:
        return "-inf"
    return mp.nstr(x, 17, strip_zeros=False) if x != 0 else "0.0"


def main():
    print("// n, limits (lower, upper per equation), correlations, log P,")
    print("// d log P / d each limit (lower, upper; 0 where infinite), d log P / d each")
    print("// correlation; made by: python3 tailref.py")
    for iv, rs in CASES:
        mp.mp.dps = 30
        P, dl, dr = block(iv, rs)
        if True:
            mp.mp.dps = 45
            P2v = block(iv, rs)[0]
            assert abs(P2v - P) < mp.mpf("1e-9") * P, (iv, rs, P, P2v)
        flat = []
        for lo, up in iv:
            flat += [("-inf" if lo is None else lo), ("inf" if up is None else up)]
        print("    {%d, {%s}, {%s}, %s, {%s}, {%s}}," % (
            len(iv), ", ".join(flat), ", ".join(rs), fmt(mp.log(P)),
            ", ".join(fmt(x / P) for x in dl), ", ".join(fmt(x / P) for x in dr)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
