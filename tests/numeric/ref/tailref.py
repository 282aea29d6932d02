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

Three tables: the blocks far in the tails (tail); blocks around the change
from the corner sums to the tail-accurate method, narrow boxes and random
boxes (switch); and boxes narrow in one or more variates with the
derivatives in each mean and deviation as well (narrow).

Usage: python3 tailref.py [tail] > tailref.inc
       python3 tailref.py switch > switchref.inc
       python3 tailref.py narrow > narrowref.inc
Test-time tool only; nothing in the build runs it.
"""
import os
import random
import struct
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blockref  # noqa: E402

INF = mp.inf
OFFS = [m * mp.mpf(10) ** (-k) for k in range(7, -1, -1) for m in (1, 3)] + [mp.mpf(v) for v in (2, 4, 8, 16)]


def single(s):
    """The double a limit text stands for; with a trailing f, the
    single-precision number (the data set stores limits so)."""
    if s.endswith("f"):
        return struct.unpack("f", struct.pack("f", float(s[:-1])))[0]
    return float(s)


def num(s):
    return mp.mpf(single(s))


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


def quarters(a, b, anchors):
    """The panels of the switch table: split at the anchors (an infinite end
    cut 40 beyond), every panel again in four, so that the rule sees the
    integrand's scale."""
    inner = sorted(set(x for x in anchors if x not in (INF, -INF) and a < x < b))
    if a == -INF:
        a = (inner[0] if inner else b) - 40
    if b == INF:
        b = (inner[-1] if inner else a) + 40
    out = [a] + inner + [b]
    res = [out[0]]
    for p, q in zip(out, out[1:]):
        res += [p + (q - p) * k / 4 for k in (1, 2, 3)] + [q]
    return res


# How the integrals are split and summed: "offsets" (split at the anchors
# and at offsets about them, tanh-sinh) or "quarters" (Gauss-Legendre on
# quartered panels, the faster, for the blocks near the change of method).
RULE = "offsets"


def integrate(f, a, b, anchors, maxdegree):
    if RULE == "quarters":
        return mp.quad(f, quarters(a, b, anchors), method="gauss-legendre")
    return mp.quad(f, split(a, b, anchors), maxdegree=maxdegree)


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
    return integrate(f, l1, u1, anchors, 12)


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
    return integrate(f, lo[0], hi[0], anchors, 8)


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
    if RULE == "offsets" and all(l == -INF for l in lo) and all(v > 0 for v in R.values()):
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
    dr = [plackett(lo, hi, R, i, j) for (i, j) in ((0, 1), (0, 2), (1, 2))]
    return P, dl, dr


def plackett(lo, hi, R, i, j):
    """dP/dr_ij of the box by Plackett's identity: the bivariate density of
    the pair at each corner of its rectangle times the conditional
    probability of the third variate's interval there."""
    k = 3 - i - j
    rij, rik, rjk = R[(i, j)], corr(R, i, k), corr(R, j, k)
    det = 1 - R[(0, 1)] ** 2 - R[(0, 2)] ** 2 - R[(1, 2)] ** 2 + 2 * R[(0, 1)] * R[(0, 2)] * R[(1, 2)]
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
    return acc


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


def switch_cases():
    """Blocks around the change from the corner sums to the tail-accurate
    method, narrow boxes and random boxes with correlations of both signs."""
    out = []
    # The trivariate ordered-probit block far in the tail, limits as the
    # data set holds them.
    out.append((["-6", "-5.9f", "5.9f", "6", "-6", "6"], ["-0.99", "0.5", "-0.5"]))
    # Narrow boxes.
    out.append((["-8", "-7.999999f", "-8", "-7.999999f"], ["0.5"]))
    out.append((["0", "1e-6", "0", "1e-6", "0", "1e-6"], ["0.9", "0.9", "0.9"]))
    out.append((["-8", "-7.999999", "-8", "-7.999999"], ["-0.5"]))
    out.append((["0.3", "0.3001", None, "1.2"], ["0.7"]))
    out.append((["-2", "-1.99999", "0.5", "0.50001", None, "1"], ["0.6", "-0.3", "0.4"]))
    out.append((["1", "1.0001", "-3", "2", "-1", "-0.9999"], ["-0.8", "0.5", "-0.2"]))
    # Across the old change of method at 1e-10 (between the two lower
    # limits), where the corners' log was off by 2e-7.
    for a in ("3.8140", "3.8141"):
        out.append(([a, "4.6", a, "4.6", None, "-1"], ["0.35", "0.35", "0.35"]))
    # A bivariate orthant across the old change (its log jumped by 4.6e-8).
    for h in ("-5.29286", "-5.29287"):
        out.append(([None, h, None, h], ["0.5"]))
    # Across the new ones: a bivariate orthant near 1e-6 and a trivariate
    # one near 1e-4 (the limits bracket the change).
    for h in ("-3.87309", "-3.8731017445", "-3.8731018", "-3.87311"):
        out.append(([None, h, None, h], ["0.5"]))
    for h in ("-2.26047", "-2.2604876", "-2.26048761", "-2.26049"):
        out.append(([None, h, None, h, None, h], ["0.3", "0.3", "0.3"]))
    # Random boxes near the changes, correlations of both signs.
    rng = random.Random(20261216)
    for n, count in ((2, 16), (3, 10)):
        for _ in range(count):
            lims = []
            for o in range(n):
                c = rng.uniform(-4.5, 3.5)
                kind = rng.random()
                if kind < 0.25:
                    lims += [None, "%.6g" % c]
                elif kind < 0.4:
                    lims += ["%.6g" % c, None]
                else:
                    w = 10 ** rng.uniform(-4, 0.5)
                    lims += ["%.6g" % c, "%.6g" % (c + w)]
            out.append((lims, randcorr(rng, n)))
    return out


def randcorr(rng, n, lo=-0.95, hi=0.95):
    """Random correlations of a pair, or of a triple whose matrix is safely
    positive definite."""
    while True:
        rs = ["%.4g" % rng.uniform(lo, hi) for _ in range(1 if n == 2 else 3)]
        if n == 2:
            return rs
        r12, r13, r23 = (float(x) for x in rs)
        if 1 - r12 ** 2 - r13 ** 2 - r23 ** 2 + 2 * r12 * r13 * r23 > 0.05:
            return rs


def narrow_cases():
    """Boxes narrow in one or more variates (widths 1e-10 to 1e-5 beside
    limits up to 8 in magnitude): first the blocks the faults were found
    on, then random ones."""
    out = [
        (["-8", "-7.999999", "-8", "-7.999999"], ["0.5"]),
        (["0", "1e-6", "0", "1e-6", "0", "1e-6"], ["0.9", "0.9", "0.9"]),
        (["-1", "4", "3", "3.0000000001"], ["0.5"]),
        # Narrow boxes the corner sums still take (probability above the
        # change of method).
        (["0", "1e-5", None, "1"], ["0.3"]),
        (["-0.2", "-0.19999", "-1", "1", None, "0.5"], ["0.4", "-0.3", "0.2"]),
    ]
    rng = random.Random(20261217)
    for n, count in ((2, 40), (3, 16)):
        for _ in range(count):
            while True:
                kinds = [rng.random() for _ in range(n)]
                if any(k < 0.6 for k in kinds):
                    break
            lims = []
            for o in range(n):
                c = rng.uniform(-8, 8) if n == 2 else rng.uniform(-5, 5)
                if kinds[o] < 0.6:
                    w = 10 ** rng.uniform(-10, -5)
                    lo = float("%.6g" % c)
                    lims += [repr(lo), repr(lo + w)]
                elif kinds[o] < 0.75:
                    lims += [None, "%.6g" % c]
                elif kinds[o] < 0.85:
                    lims += ["%.6g" % c, None]
                else:
                    lims += ["%.6g" % c, "%.6g" % (c + 10 ** rng.uniform(-1, 0.5))]
            out.append((lims, randcorr(rng, n)))
    # Trivariate boxes with limits up to 8 in magnitude and correlations up
    # to 0.99.
    rng = random.Random(20261218)
    for _ in range(40):
        while True:
            kinds = [rng.random() for _ in range(3)]
            if any(k < 0.6 for k in kinds):
                break
        lims = []
        for o in range(3):
            c = rng.uniform(-8, 8)
            if kinds[o] < 0.6:
                lo = float("%.6g" % c)
                lims += [repr(lo), repr(lo + 10 ** rng.uniform(-10, -5))]
            elif kinds[o] < 0.75:
                lims += [None, "%.6g" % c]
            elif kinds[o] < 0.85:
                lims += ["%.6g" % c, None]
            else:
                lims += ["%.6g" % c, "%.6g" % (c + 10 ** rng.uniform(-1, 0.5))]
        out.append((lims, randcorr(rng, 3, -0.99, 0.99)))
    return out


def fmt(x):
    if x != 0 and abs(x) < mp.mpf("1e-300"):
        return "0.0"  # below the doubles the tests compare
    if x == INF:
        return "inf"
    if x == -INF:
        return "-inf"
    return mp.nstr(x, 17, strip_zeros=False) if x != 0 else "0.0"


def limtext(lims):
    vals = [None if v is None else single(v) for v in lims]
    return ", ".join("-inf" if v is None and e % 2 == 0 else "inf" if v is None else repr(v)
                     for e, v in enumerate(vals))


def interval_list(lims):
    return [(lims[2 * o], lims[2 * o + 1]) for o in range(len(lims) // 2)]


def main_tail():
    print("// n, limits (lower, upper per equation), correlations, log P,")
    print("// d log P / d each limit (lower, upper; 0 where infinite), d log P / d each")
    print("// correlation; made by: python3 tailref.py")
    for iv, rs in CASES:
        mp.mp.dps = 30
        P, dl, dr = block(iv, rs)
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


def main_switch():
    global RULE
    RULE = "quarters"
    print("// n, limits (lower, upper per equation; a single-precision limit as the")
    print("// double it is), correlations, log P, d log P / d each limit (0 where")
    print("// infinite), d log P / d each correlation; made by: python3 tailref.py switch")
    for lims, rs in switch_cases():
        iv = interval_list(lims)
        mp.mp.dps = 30
        P, dl, dr = block(iv, rs)
        mp.mp.dps = 22
        Pc = block(iv, rs)[0]
        mp.mp.dps = 30
        assert abs(Pc - P) < mp.mpf("1e-12") * P, (lims, rs, P, Pc)
        print("    {%d, {%s}, {%s}, %s, {%s}, {%s}}," % (
            len(iv), limtext(lims), ", ".join(rs), fmt(mp.log(P)),
            ", ".join(fmt(x / P) for x in dl), ", ".join(fmt(x / P) for x in dr)))
        sys.stdout.flush()


def narrowest(lo, hi):
    """The variate to integrate over: of those whose interval is narrow
    (width below 1e-4) if any, the one whose interval holds the least
    probability."""
    m = [pdiff(a, b) for a, b in zip(lo, hi)]
    pool = [o for o in range(len(lo)) if hi[o] - lo[o] < mp.mpf("1e-4")] or list(range(len(lo)))
    return min(pool, key=lambda o: m[o])


def conditional(lo, hi, R, i, x):
    """The box of the other variates given Xi = x, standardised: their
    limits and correlation matrix (a dict over pairs of their new indices)."""
    rest = [o for o in range(len(lo)) if o != i]
    r = lambda a, b: mp.mpf(1) if a == b else R[(min(a, b), max(a, b))]
    sd = [mp.sqrt(1 - r(i, o) ** 2) for o in rest]
    clo = [cond(lo[o], r(i, o), x, sd[u]) for u, o in enumerate(rest)]
    chi = [cond(hi[o], r(i, o), x, sd[u]) for u, o in enumerate(rest)]
    CR = {}
    for u in range(len(rest)):
        for t in range(u + 1, len(rest)):
            a, b = rest[u], rest[t]
            CR[(u, t)] = (r(a, b) - r(i, a) * r(i, b)) / (sd[u] * sd[t])
    return clo, chi, CR


def pbox(lo, hi, R):
    """P(lo < X < hi) for standard normal variates with correlations R, as
    the integral over the narrowest interval of the density times the
    probability of the conditional box of the others: a narrow interval in
    one panel of Gauss-Legendre (the integrand is analytic on a scale far
    beyond its width), a wide one on panels split where the integrand
    changes and quartered."""
    n = len(lo)
    if any(not a < b for a, b in zip(lo, hi)):
        return mp.mpf(0)
    if n == 1:
        return pdiff(lo[0], hi[0])
    i = narrowest(lo, hi)
    if n == 2 and hi[i] - lo[i] >= mp.mpf("1e-4") and hi[1 - i] - lo[1 - i] >= mp.mpf("1e-4"):
        # Two wide intervals: integrated over each in turn, the two must
        # agree, which a rule that has not resolved a far tail does not.
        a, b = pbox1(lo, hi, R, 0), pbox1(lo, hi, R, 1)
        assert abs(a - b) <= mp.mpf("1e-20") * abs(a), (lo, hi, R, a, b)
        return a
    return pbox1(lo, hi, R, i)


def pbox1(lo, hi, R, i):
    """pbox integrated over the interval of variate i."""
    n = len(lo)
    f = lambda x: mp.npdf(x) * pbox(*conditional(lo, hi, R, i, x))
    if hi[i] - lo[i] < mp.mpf("1e-4"):
        # Six and then twelve points; the error of six is below (width /
        # scale)^12.
        return mp.quad(f, [lo[i], hi[i]], method="gauss-legendre", maxdegree=2)
    anchors = [lo[i], hi[i], mp.mpf(0)]
    for o in range(n):
        if o != i:
            r = R[(min(i, o), max(i, o))]
            if r != 0:
                anchors += [c / r for c in (lo[o], hi[o]) if c not in (INF, -INF)]
    return mp.quad(f, quarters(lo[i], hi[i], anchors), method="gauss-legendre")


def narrowblock(lims, rs):
    """log P and the derivatives of log P in each limit, correlation, mean
    and deviation of a block with locations 0 and deviations 1."""
    n = len(lims) // 2
    lo = [(-INF if lims[2 * o] is None else num(lims[2 * o])) for o in range(n)]
    hi = [(INF if lims[2 * o + 1] is None else num(lims[2 * o + 1])) for o in range(n)]
    R = {(0, 1): num(rs[0])}
    if n == 3:
        R[(0, 2)], R[(1, 2)] = num(rs[1]), num(rs[2])
    P = pbox(lo, hi, R)
    dl = []
    for o in range(n):
        for e, c in enumerate((lo[o], hi[o])):
            if c in (INF, -INF):
                dl.append(mp.mpf(0))
                continue
            d = mp.npdf(c) * pbox(*conditional(lo, hi, R, o, c))
            dl.append(d if e == 1 else -d)
    dr = []
    for (i, j) in sorted(R):
        rij = R[(i, j)]
        acc = mp.mpf(0)
        for ei, a in enumerate((lo[i], hi[i])):
            for ej, b in enumerate((lo[j], hi[j])):
                if a in (INF, -INF) or b in (INF, -INF):
                    continue
                t = phi2(a, b, rij)
                if n == 3:
                    k = 3 - i - j
                    rik, rjk = corr(R, i, k), corr(R, j, k)
                    q = 1 - rij ** 2
                    det = 1 - R[(0, 1)] ** 2 - R[(0, 2)] ** 2 - R[(1, 2)] ** 2 + \
                        2 * R[(0, 1)] * R[(0, 2)] * R[(1, 2)]
                    m = (rik - rij * rjk) / q * a + (rjk - rij * rik) / q * b
                    sv = mp.sqrt(det / q)
                    t *= pdiff(cond(lo[k], 1, m, sv), cond(hi[k], 1, m, sv))
                acc += t if ei == ej else -t
        dr.append(acc)
    dm, ds = [], []
    for o in range(n):
        sh = dl[2 * o] + dl[2 * o + 1]
        sc = (0 if lo[o] == -INF else lo[o] * dl[2 * o]) + \
            (0 if hi[o] == INF else hi[o] * dl[2 * o + 1])
        dm.append(-sh / P)
        ds.append(-sc / P)
    return mp.log(P), [x / P for x in dl], [x / P for x in dr], dm, ds


def main_narrow():
    """The derivatives of a narrow box in each mean and deviation are the
    sums phi(hi) C(hi) - phi(lo) C(lo) and hi phi(hi) C(hi) - lo phi(lo)
    C(lo) over the per-limit terms; at 40 digits their cancellation (ten
    digits at a width of 1e-10) leaves thirty. Computed again at 50 digits,
    every number must agree to 1e-12."""
    print("// n, limits (lower, upper per equation), correlations, log P, d log P / d")
    print("// each limit (0 where infinite), each correlation, each mean and each")
    print("// deviation (locations 0, deviations 1); made by: python3 tailref.py narrow")
    for lims, rs in narrow_cases():
        res = []
        try:
            for dps in (40, 50):
                mp.mp.dps = dps
                lnp, dl, dr, dm, ds = narrowblock(lims, rs)
                res.append([lnp] + dl + dr + dm + ds)
            for u, v in zip(*res):
                assert abs(u - v) <= mp.mpf("1e-12") * max(abs(v), mp.mpf("1e-3")), (lims, rs, u, v)
        except AssertionError:
            print("    // left out, the rules here not resolving it: %s %s" % (lims, rs))
            continue
        mp.mp.dps = 40
        lnp, dl, dr, dm, ds = narrowblock(lims, rs)
        if lnp < mp.log(mp.mpf("2.2250738585072014e-308")):
            print("    // left out, below the doubles: %s %s" % (lims, rs))
            continue
        print("    {%d, {%s}, {%s}, %s, {%s}, {%s}, {%s}, {%s}}," % (
            len(lims) // 2, limtext(lims), ", ".join(rs), fmt(lnp), ", ".join(fmt(x) for x in dl),
            ", ".join(fmt(x) for x in dr), ", ".join(fmt(x) for x in dm),
            ", ".join(fmt(x) for x in ds)))
        sys.stdout.flush()


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else "tail"
    {"tail": main_tail, "switch": main_switch, "narrow": main_narrow}[mode]()
