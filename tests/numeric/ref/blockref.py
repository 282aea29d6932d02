#!/usr/bin/env python3
"""Reference probabilities and derivatives of bivariate and trivariate probit
blocks, for the probit-block tests, by mpmath at 40 digits.

A block is a list of intervals (lower, upper), None for an infinite limit,
and its correlations (r12 for a pair; r12, r13, r23 for a triple); the
deviations are 1 and the locations 0. Every number is taken as the double
its text stands for in C++, so the references are exact for the inputs the
tests pass. The probability is the sum over the
corners of the rectangle; a corner with a lower limit of -Infinity is empty,
and an upper limit of +Infinity drops its variate from the corner (so no
reflection is used here). Corner values:
  F2(a, b; r) = Phi(a) Phi(b) + int_0^r phi2(a, b; s) ds          (Plackett)
  F3(h; R)    = Phi(h1) Phi(h2) Phi(h3)
              + int_0^1 sum_{i<j} r_ij phi2(h_i, h_j; t r_ij) Phi(c_k(t)) dt
with c_k(t) the standardised h_k given X_i = h_i, X_j = h_j under t R.
Derivatives: dF/dh_i = phi(h_i) times the probability of the others given
X_i = h_i; dF2/dr = phi2(a, b; r); dF3/dr_ij = phi2(h_i, h_j; r_ij) Phi(c_k).
At |r| = 1 the limits as |r| -> 1 are used (the conditional probability is
1/2 on the line the variates lie on; the density in r there is +Infinity).
A trivariate matrix with determinant at most 1e-15 is marked as failing.
With --check every probability is also differentiated numerically (mp.diff)
and compared with the closed-form derivatives.

The module is also the reference of the other block and interval tables:
box2 and box3_over_x3 give boxes with a correlation within 1e-4 of +-1
(tests/oracles/steepblocks_oracle.py), interval wide normal intervals
(widescale.py), and tailref.py builds on F2 and F3.

Usage: python3 blockref.py [--check] > blockref.inc
Test-time tool only; nothing in the build runs it.
"""
import itertools
import sys

import mpmath as mp

mp.mp.dps = 40
INF = mp.inf


def Phi(x):
    return mp.ncdf(x)


def phi2(a, b, r):
    q = 1 - r * r
    return mp.exp(-(a * a - 2 * r * a * b + b * b) / (2 * q)) / (2 * mp.pi * mp.sqrt(q))


def num(s):
    """The double a C++ literal s stands for, exactly, as an mpf (numbers
    that are already mpf, as in the numerical differentiation, pass as they are)."""
    if isinstance(s, mp.mpf):
        return s
    return mp.mpf(float(s))


def near1(r):
    """Split points of [0, r] that crowd towards r when |r| is near 1."""
    pts = [mp.mpf(0)]
    for k in range(1, 12):
        x = 1 - mp.mpf(10) ** (-k)
        if x < abs(r):
            pts.append(mp.sign(r) * x)
    pts.append(r)
    return pts


def F2(a, b, r):
    if a == -INF or b == -INF:
        return mp.mpf(0)
    if a == INF:
        return Phi(b)
    if b == INF:
        return Phi(a)
    if r == 1:
        return Phi(min(a, b))
    if r == -1:
        return max(Phi(a) + Phi(b) - 1, mp.mpf(0))
    return Phi(a) * Phi(b) + mp.quad(lambda s: phi2(a, b, s), near1(r))


def cond3(h, R, i, j):
    """Standardised limit of the third variate given X_i = h_i, X_j = h_j."""
    k = 3 - i - j
    rij, rik, rjk = R[(min(i, j), max(i, j))], R[(min(i, k), max(i, k))], R[(min(j, k), max(j, k))]
    q = 1 - rij * rij
    bi = (rik - rij * rjk) / q
    bj = (rjk - rij * rik) / q
    var = 1 - bi * rik - bj * rjk
    num = h[k] - bi * h[i] - bj * h[j]
    if var <= 0:
        return INF if num > 0 else (-INF if num < 0 else mp.mpf(0))
    return num / mp.sqrt(var)


def F3(h, R):
    h = list(h)
    if any(x == -INF for x in h):
        return mp.mpf(0)
    fin = [o for o in range(3) if h[o] != INF]
    if len(fin) < 3:
        if len(fin) == 0:
            return mp.mpf(1)
        if len(fin) == 1:
            return Phi(h[fin[0]])
        return F2(h[fin[0]], h[fin[1]], R[(fin[0], fin[1])])

    def integrand(t):
        tot = mp.mpf(0)
        Rt = {p: t * v for p, v in R.items()}
        for (i, j) in ((0, 1), (0, 2), (1, 2)):
            if R[(i, j)] == 0:
                continue
            tot += R[(i, j)] * phi2(h[i], h[j], Rt[(i, j)]) * Phi(cond3(h, Rt, i, j))
        return tot

    pts = [mp.mpf(0), mp.mpf("0.5"), mp.mpf("0.9")] + [1 - mp.mpf(10) ** (-k) for k in range(2, 12)] + [mp.mpf(1)]
    return Phi(h[0]) * Phi(h[1]) * Phi(h[2]) + mp.quad(integrand, pts)


def dF2_da(a, b, r):
    """d F2 / d a (b may be +Infinity)."""
    if b == INF:
        return mp.npdf(a)
    if abs(r) == 1:
        t = b - r * a
        return mp.npdf(a) * (1 if t > 0 else (0 if t < 0 else mp.mpf("0.5")))
    return mp.npdf(a) * Phi((b - r * a) / mp.sqrt(1 - r * r))


def dF2_dr(a, b, r):
    if a == INF or b == INF:
        return mp.mpf(0)
    if abs(r) == 1:
        return INF if b - r * a == 0 else mp.mpf(0)
    return phi2(a, b, r)


def dF3_dh(h, R, i):
    """d F3 / d h_i for finite h_i (others may be +Infinity)."""
    j, k = [o for o in range(3) if o != i]
    rij, rik, rjk = R[(min(i, j), max(i, j))], R[(min(i, k), max(i, k))], R[(j, k)]
    sj, sk = mp.sqrt(1 - rij ** 2), mp.sqrt(1 - rik ** 2)
    a = INF if h[j] == INF else (h[j] - rij * h[i]) / sj
    b = INF if h[k] == INF else (h[k] - rik * h[i]) / sk
    rc = (rjk - rij * rik) / (sj * sk)
    return mp.npdf(h[i]) * F2(a, b, rc)


def dF3_dr(h, R, i, j):
    k = 3 - i - j
    if h[i] == INF or h[j] == INF:
        return mp.mpf(0)
    d = phi2(h[i], h[j], R[(i, j)])
    if h[k] == INF:
        return d
    return d * Phi(cond3(h, R, i, j))


def det3(R):
    r12, r13, r23 = R[(0, 1)], R[(0, 2)], R[(1, 2)]
    return 1 - r12 ** 2 - r13 ** 2 - r23 ** 2 + 2 * r12 * r13 * r23


def corners(lims, R, n):
    """Probability and derivatives by inclusion and exclusion over corners
    of intervals whose upper limits are finite or +Infinity."""
    P = mp.mpf(0)
    dl = [[mp.mpf(0), mp.mpf(0)] for _ in range(n)]
    dr = [mp.mpf(0)] * (1 if n == 2 else 3)
    for corner in itertools.product((0, 1), repeat=n):
        h = [lims[o][c] for o, c in enumerate(corner)]
        if any(x == -INF for x in h):
            continue
        sg = (-1) ** (n - sum(corner))
        if n == 2:
            P += sg * F2(h[0], h[1], R)
            for o in range(2):
                if h[o] != INF:
                    dl[o][corner[o]] += sg * dF2_da(h[o], h[1 - o], R)
            dr[0] += sg * dF2_dr(h[0], h[1], R)
        else:
            P += sg * F3(h, R)
            for o in range(3):
                if h[o] != INF:
                    dl[o][corner[o]] += sg * dF3_dh(h, R, o)
            for p, (i, j) in enumerate(((0, 1), (0, 2), (1, 2))):
                dr[p] += sg * dF3_dr(h, R, i, j)
    return P, dl, dr


def block(iv, rs):
    """Probability, d/d each finite limit (lower, upper order) and d/dr.

    The probability is taken over the corners with +Infinity upper limits as
    they stand. The derivatives are taken after each interval (l, +Infinity)
    has been turned into (-Infinity, -l) with its variate's correlations
    negated: the derivative terms are then products of densities and
    conditional probabilities without the differences 1 - Phi(c) that would
    lose every digit in the tails; the probability is computed that way too
    and must agree."""
    n = len(iv)
    lims = [[(-INF if lo is None else num(lo)), (INF if up is None else num(up))] for lo, up in iv]
    if n == 2:
        R = num(rs[0])
    else:
        R = {(0, 1): num(rs[0]), (0, 2): num(rs[1]), (1, 2): num(rs[2])}
        if det3(R) <= mp.mpf("1e-15"):
            return None
    P = corners(lims, R, n)[0]
    flip = [up == INF for lo, up in lims]
    rl = [[-INF, -lo] if f else [lo, up] for (lo, up), f in zip(lims, flip)]
    if n == 2:
        RR = -R if flip[0] != flip[1] else R
    else:
        RR = {(i, j): (-v if flip[i] != flip[j] else v) for (i, j), v in R.items()}
    P2, dl2, dr2 = corners(rl, RR, n)
    assert abs(P - P2) < mp.mpf("1e-25"), (iv, rs, P, P2)
    dl = [[mp.mpf(0), mp.mpf(0)] for _ in range(n)]
    for o in range(n):
        if flip[o]:
            dl[o][0] = -dl2[o][1]
        else:
            dl[o] = dl2[o]
    pairs = [(0, 1)] if n == 2 else [(0, 1), (0, 2), (1, 2)]
    dr = [(-d if flip[i] != flip[j] else d) for d, (i, j) in zip(dr2, pairs)]
    return P, dl, dr


def box2(l1, u1, l2, u2, r):
    """A bivariate box as the signed sum of its corners (F2, by Plackett's
    identity, its integral split towards r)."""
    return F2(u1, u2, r) - F2(l1, u2, r) - F2(u1, l2, r) + F2(l1, l2, r)


def box3_over_x3(lo, hi, r12, r13, r23):
    """A trivariate box whose correlation near +-1 is r12, integrated over X3
    (whose correlations with X1 and X2 are moderate):
        P3 = int_{l3}^{u3} phi(x) B(x) dx,
    B the box of X1, X2 given X3 = x: means r13 x, r23 x, deviations
    sqrt(1 - r13^2), sqrt(1 - r23^2), correlation (r12 - r13 r23) / (s13 s23).
    Nothing integrates across the step of X1 given X2, which is only
    sqrt(1 - r12^2) wide."""
    s13, s23 = mp.sqrt(1 - r13 ** 2), mp.sqrt(1 - r23 ** 2)
    rho = (r12 - r13 * r23) / (s13 * s23)

    def f(x):
        return mp.npdf(x) * box2((lo[0] - r13 * x) / s13, (hi[0] - r13 * x) / s13,
                                 (lo[1] - r23 * x) / s23, (hi[1] - r23 * x) / s23, rho)

    return mp.quad(f, [lo[2], (lo[2] + hi[2]) / 2, hi[2]])


# Wide normal intervals. Beyond 1e6 from 0 the density and the tail are below
# 10^(-2e11): exactly 0 beside every other term of an interval whose
# probability is a double (the smallest is about 1e-308), and mpmath's erfc
# cannot take such an argument.
FAR = mp.mpf(10) ** 6


def farpdf(x):
    return mp.mpf(0) if abs(x) > FAR else mp.npdf(x)


def tail(x):
    """Phi(-x) for x >= 0."""
    return mp.mpf(0) if x > FAR else mp.ncdf(-x)


def interval(lo, hi, dps):
    """log P and the derivatives of log P by lo, by hi, by a shift of both
    and by a scaling of both, of P = Phi(hi) - Phi(lo), at dps digits:
        d/dlo = -phi(lo)/P,  d/dhi = phi(hi)/P,
        shift = d/dlo + d/dhi,  scale = lo d/dlo + hi d/dhi,
    with Phi taken from the tail nearer each limit (mpmath's numbers have no
    exponent range to underflow)."""
    with mp.workdps(dps):
        a, b = mp.mpf(lo), mp.mpf(hi)
        if a >= 0:
            p = tail(a) - tail(b)
        elif b <= 0:
            p = tail(-b) - tail(-a)
        else:  # about 0: log P from the two tails (P may be 1 - 1e-133)
            out = tail(-a) + tail(b)
            p = 1 - out
        lnp = mp.log1p(-out) if a < 0 < b else mp.log(p)
        dlo = -farpdf(a) / p
        dhi = farpdf(b) / p
        return [lnp, dlo, dhi, dlo + dhi, a * dlo + b * dhi]


def fmt(x):
    if abs(x) < mp.mpf("1e-300") and x != 0:
        return "0.0"  # below the doubles the tests compare
    if x == INF:
        return "inf"
    if x == -INF:
        return "-inf"
    return mp.nstr(x, 20, strip_zeros=False) if x != 0 else "0.0"


def lim(x):
    return "inf" if x is None else x


# Limits from -8 to 8 and infinite; correlations 0, +-0.5, +-0.9, +-0.999,
# +-0.999999 and exactly +-1.
RS2 = ["0", "0.5", "-0.5", "0.9", "-0.9", "0.999", "-0.999", "0.999999", "-0.999999", "1", "-1"]
IV2 = [
    [(None, "0"), (None, "0")],
    [(None, "1"), (None, "1")],
    [("-1", "0.5"), ("-0.5", "2")],
    [("-8", "8"), ("0.5", None)],
    [("2", None), ("-1", None)],
    [("-8", "-1"), ("-2", "8")],
    [(None, "-8"), ("0", "1")],
    [("0.5", "2"), ("0.5", "2")],
    [("-2", "2"), ("-2", "2")],
]
E = "0.99999996"  # 1 - 4e-8
RS3 = [("0", "0", "0"), ("0.5", "0.5", "0.5"), ("-0.5", "0.5", "0.5"), ("0.9", "0.9", "0.9"),
       ("-0.9", "0.5", "-0.5"), ("0.999", "0.999", "0.999"), ("0.999", "-0.9", "-0.9"),
       ("0.999999", "0.5", "0.5"), ("-0.999999", "0.5", "-0.5"),
       ("0.999999", "0.999999", "0.999999"), (E, E, E), ("1", "0.5", "0.5"), ("-1", "0", "0"),
       ("1", "1", "1")]
IV3 = [
    [(None, "0"), (None, "0"), (None, "0")],
    [("-1", "0.5"), ("-0.5", "2"), ("0", None)],
    [("-8", "8"), (None, "1"), ("-2", "8")],
    [("2", None), ("-1", "1"), (None, "-1")],
    [("0.5", "2"), ("0.5", "2"), ("0.5", "2")],
]


def emit(n, iv, rs, res):
    flat = []
    for lo, up in iv:
        flat += [("-inf" if lo is None else lo), ("inf" if up is None else up)]
    head = "{%d, {%s}, {%s}, " % (n, ", ".join(flat), ", ".join(rs))
    if res is None:
        print("    " + head + "4, 0.0, {}, {}},")
        return
    P, dl, dr = res
    dls = [fmt(x) for pair in dl for x in pair]
    print("    " + head + "0, %s, {%s}, {%s}}," % (fmt(P), ", ".join(dls), ", ".join(fmt(x) for x in dr)))


def check(iv, rs, res):
    """Numerical derivatives of the block probability against the closed forms."""
    if res is None:
        return
    P, dl, dr = res
    n = len(iv)
    base = [[lo, up] for lo, up in iv]

    def prob_at(o, side, x, rr):
        b = [list(p) for p in base]
        if o is not None:
            b[o][side] = x
        r = block([tuple(p) for p in b], rr)
        return r[0]

    for o in range(n):
        for side in (0, 1):
            v = base[o][side]
            if v is None:
                continue
            nd = mp.diff(lambda x: prob_at(o, side, x, rs), num(v))
            assert abs(nd - dl[o][side]) < mp.mpf("1e-12") * (1 + abs(nd)), (iv, rs, o, side, nd, dl[o][side])
    for p in range(len(rs)):
        r0 = num(rs[p])
        if abs(r0) >= mp.mpf("0.9999"):
            continue
        def f(x, p=p):
            rr = list(rs)
            rr[p] = x
            return prob_at(None, 0, 0, rr)
        nd = mp.diff(f, r0)
        assert abs(nd - dr[p]) < mp.mpf("1e-12") * (1 + abs(nd)), (iv, rs, p, nd, dr[p])


def main():
    chk = "--check" in sys.argv
    print("// n, limits (lower, upper per equation), correlations (r12 | r12, r13, r23), status,")
    print("// P, dP/d each limit (0 where the limit is infinite: no entry is written),")
    print("// dP/d each correlation; made by: python3 blockref.py")
    for iv in IV2:
        for r in RS2:
            res = block(iv, [r])
            if chk:
                check(iv, [r], res)
            emit(2, iv, [r], res)
    for iv in IV3:
        for rs in RS3:
            res = block(iv, list(rs))
            if chk:
                check(iv, list(rs), res)
            emit(3, iv, list(rs), res)


if __name__ == "__main__":
    main()
