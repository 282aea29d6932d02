#!/usr/bin/env python3
"""Reference log-probabilities of bivariate and trivariate probit blocks and
the derivatives of the log, around the change from the corner sums to the
tail-accurate method, on narrow boxes and on random boxes with correlations
of both signs; mpmath at 30 digits, from the definition of the distribution:
  P2 = int_{l1}^{u1} phi(x) [Phi((u2 - r x)/s) - Phi((l2 - r x)/s)] dx,
  P3 = int_{l1}^{u1} phi(x) P2(box of X2, X3 given X1 = x) dx,
split where a conditional limit crosses 0. Derivatives: in a limit c of Xi,
+-phi(c) times the probability of the other variates' box given Xi = c; in
r_ij, the sum over the finite corners of the pair, signed as the corners, of
phi2(ci, cj; r_ij) times the probability of the third interval given the
pair (Plackett's identity), at 30 digits, so that the cancellation of the
corner terms on a narrow box costs nothing. Each probability is computed
twice, at 30 and at 22 digits, and the two must agree to 1e-12.

A limit written with a trailing f is the single-precision number (the data
set stores limits in single precision), taken as the double it is.

Usage: python3 blocks_oracle.py > tests/numeric/ref/switchref.inc
Test-time tool only; nothing in the build runs it.
"""
import random
import struct
import sys

import mpmath as mp

INF = mp.inf


def num(s):
    if s is None:
        return None
    if s.endswith("f"):
        return struct.unpack("f", struct.pack("f", float(s[:-1])))[0]
    return float(s)


def pdiff(lo, hi):
    if not lo < hi:
        return mp.mpf(0)
    if lo > 0:
        return mp.ncdf(-lo) - mp.ncdf(-hi)
    return mp.ncdf(hi) - mp.ncdf(lo)


def cond(c, r, x, s):
    return c if c in (INF, -INF) else (c - r * x) / s


def pts(a, b, anchors):
    inner = sorted(set(x for x in anchors if x not in (INF, -INF) and a < x < b))
    if a == -INF:
        a = (inner[0] if inner else b) - 40
    if b == INF:
        b = (inner[-1] if inner else a) + 40
    out = [a] + inner + [b]
    # Split every panel in four, so the rule sees the integrand's scale.
    res = [out[0]]
    for p, q in zip(out, out[1:]):
        res += [p + (q - p) * k / 4 for k in (1, 2, 3)] + [q]
    return res


def P2(l1, u1, l2, u2, r):
    if not (l1 < u1 and l2 < u2):
        return mp.mpf(0)
    if r == 0:
        return pdiff(l1, u1) * pdiff(l2, u2)
    s = mp.sqrt(1 - r * r)
    f = lambda x: mp.npdf(x) * pdiff(cond(l2, r, x, s), cond(u2, r, x, s))
    anchors = [mp.mpf(0)] + [c / r for c in (l2, u2) if c not in (INF, -INF)]
    return mp.quad(f, pts(l1, u1, anchors), method="gauss-legendre")


def corr(R, i, j):
    return R[(min(i, j), max(i, j))]


def condbox(lo, hi, R, i, x):
    j, k = [o for o in range(3) if o != i]
    rij, rik, rjk = corr(R, i, j), corr(R, i, k), corr(R, j, k)
    sj, sk = mp.sqrt(1 - rij ** 2), mp.sqrt(1 - rik ** 2)
    return (cond(lo[j], rij, x, sj), cond(hi[j], rij, x, sj), cond(lo[k], rik, x, sk),
            cond(hi[k], rik, x, sk), (rjk - rij * rik) / (sj * sk))


def P3(lo, hi, R):
    f = lambda x: mp.npdf(x) * P2(*condbox(lo, hi, R, 0, x))
    anchors = [mp.mpf(0)]
    for o in (1, 2):
        r = corr(R, 0, o)
        if r != 0:
            anchors += [c / r for c in (lo[o], hi[o]) if c not in (INF, -INF)]
    return mp.quad(f, pts(lo[0], hi[0], anchors), method="gauss-legendre")


def phi2(a, b, r):
    q = 1 - r * r
    return mp.exp(-(a * a - 2 * r * a * b + b * b) / (2 * q)) / (2 * mp.pi * mp.sqrt(q))


def prob(lo, hi, R):
    if len(lo) == 2:
        return P2(lo[0], hi[0], lo[1], hi[1], R[(0, 1)])
    return P3(lo, hi, R)


def block(lims, rs):
    n = len(lims) // 2
    lo = [(-INF if lims[2 * o] is None else mp.mpf(lims[2 * o])) for o in range(n)]
    hi = [(INF if lims[2 * o + 1] is None else mp.mpf(lims[2 * o + 1])) for o in range(n)]
    R = {(0, 1): mp.mpf(rs[0])}
    if n == 3:
        R[(0, 2)] = mp.mpf(rs[1])
        R[(1, 2)] = mp.mpf(rs[2])
    P = prob(lo, hi, R)
    dl = []
    for o in range(n):
        for e, c in enumerate((lo[o], hi[o])):
            if c in (INF, -INF):
                dl.append(mp.mpf(0))
                continue
            if n == 2:
                w, r = 1 - o, R[(0, 1)]
                s = mp.sqrt(1 - r * r)
                d = mp.npdf(c) * pdiff(cond(lo[w], r, c, s), cond(hi[w], r, c, s))
            else:
                d = mp.npdf(c) * P2(*condbox(lo, hi, R, o, c))
            dl.append(d if e == 1 else -d)
    dr = []
    pairs = [(0, 1)] if n == 2 else [(0, 1), (0, 2), (1, 2)]
    if n == 3:
        det = 1 - R[(0, 1)] ** 2 - R[(0, 2)] ** 2 - R[(1, 2)] ** 2 + 2 * R[(0, 1)] * R[(0, 2)] * R[(1, 2)]
    for (i, j) in pairs:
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
                    m = (rik - rij * rjk) / q * a + (rjk - rij * rik) / q * b
                    sv = mp.sqrt(det / q)
                    t *= pdiff(cond(lo[k], 1, m, sv), cond(hi[k], 1, m, sv))
                acc += t if ei == ej else -t
        dr.append(acc)
    return P, dl, dr


def cases():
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
            while True:
                rs = ["%.4g" % rng.uniform(-0.95, 0.95) for _ in range(1 if n == 2 else 3)]
                if n == 2:
                    break
                r12, r13, r23 = (float(x) for x in rs)
                if 1 - r12 ** 2 - r13 ** 2 - r23 ** 2 + 2 * r12 * r13 * r23 > 0.05:
                    break
            out.append((lims, rs))
    return out


def fmt(x):
    if x == 0:
        return "0.0"
    return mp.nstr(x, 17, strip_zeros=False)


def main():
    print("// n, limits (lower, upper per equation; a single-precision limit as the")
    print("// double it is), correlations, log P, d log P / d each limit (0 where")
    print("// infinite), d log P / d each correlation; made by: python3 blocks_oracle.py")
    for lims, rs in cases():
        vals = [num(s) for s in lims]
        mp.mp.dps = 30
        P, dl, dr = block(vals, rs)
        mp.mp.dps = 22
        Pc = block(vals, rs)[0] if len(vals) == 4 else prob(
            [(-INF if vals[2 * o] is None else mp.mpf(vals[2 * o])) for o in range(3)],
            [(INF if vals[2 * o + 1] is None else mp.mpf(vals[2 * o + 1])) for o in range(3)],
            {(0, 1): mp.mpf(rs[0]), (0, 2): mp.mpf(rs[1]), (1, 2): mp.mpf(rs[2])})
        mp.mp.dps = 30
        assert abs(Pc - P) < mp.mpf("1e-12") * P, (lims, rs, P, Pc)
        lt = ", ".join("-inf" if v is None and e % 2 == 0 else "inf" if v is None else repr(v)
                       for e, v in enumerate(vals))
        print("    {%d, {%s}, {%s}, %s, {%s}, {%s}}," % (
            len(vals) // 2, lt, ", ".join(rs), fmt(mp.log(P)),
            ", ".join(fmt(x / P) for x in dl), ", ".join(fmt(x / P) for x in dr)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
