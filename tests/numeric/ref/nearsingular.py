#!/usr/bin/env python3
"""References for the trivariate blocks of nearly singular correlation
matrices in tests/numeric/test_nearsingular.cpp, in 30-digit arithmetic.

For standard normal X1..X3 with correlations r12, r13, r23 and the box
lo_i < X_i <= hi_i: log P, the derivative of log P in each finite limit and
in each correlation.  P is integrated over X1 and, given X1 = x, over the
standardised X2 (w); X3 given both is normal with a deviation far below 1,
so its probability is a steep step in w, and the inner integral is split at
the steps.  The limit derivatives are the density at the limit times the
bivariate box of the other two given it (integrated the same way), the
correlation derivatives the corner sums of Plackett's identity: the
bivariate density of the pair times the conditional probability of the
third variate's interval.

Run from the repository root: python3 tests/numeric/ref/nearsingular.py [block ...]
(the blocks take minutes each)
"""
import mpmath as mp

mp.mp.dps = 30
INF = mp.inf


def phi(x):
    return mp.npdf(x)


def cdf(x):
    return mp.ncdf(x)


def interval(lo, hi):
    return cdf(hi) - cdf(lo) if hi <= 0 else cdf(-lo) - cdf(-hi)


def steps_quad(f, a, b, steps, width):
    """Integral of f over [a, b], split around the steps."""
    pts = {a, b}
    for s in steps:
        for m in (-30, -8, -2, 0, 2, 8, 30):
            x = s + m * width
            if a < x < b:
                pts.add(x)
    pts = sorted(pts)
    return mp.quad(f, pts)


def box2(lo, hi, rho):
    """P(lo1 < Y1 <= hi1, lo2 < Y2 <= hi2), standard normal, correlation rho."""
    s = mp.sqrt((1 - rho) * (1 + rho))
    def f(y):
        return phi(y) * interval((lo[1] - rho * y) / s, (hi[1] - rho * y) / s)
    steps = [e / rho for e in (lo[1], hi[1]) if e not in (-INF, INF) and rho != 0]
    return steps_quad(f, lo[0], hi[0], steps, s / abs(rho) if rho != 0 else 1)


def corr(r12, r13, r23):
    return [[1, r12, r13], [r12, 1, r23], [r13, r23, 1]]


def cond(R, i, x):
    """The pair (j, k) given X_i = x: limits shift, deviations, correlation."""
    j, k = [o for o in range(3) if o != i]
    sj = mp.sqrt(1 - R[i][j] ** 2)
    sk = mp.sqrt(1 - R[i][k] ** 2)
    rho = (R[j][k] - R[i][j] * R[i][k]) / (sj * sk)
    return j, k, sj, sk, rho


def condbox(lo, hi, R, i, x):
    j, k, sj, sk, rho = cond(R, i, x)
    def std(v, o, s):
        return v if v in (-INF, INF) else (v - R[i][o] * x) / s
    return box2([std(lo[j], j, sj), std(lo[k], k, sk)],
                [std(hi[j], j, sj), std(hi[k], k, sk)], rho)


def prob(lo, hi, R):
    # Given X1 = x the inner integrand steps where X3's limits meet X2's
    # standardised interval; the outer one bends where those steps cross its
    # ends: split there too.
    j, k, sj, sk, rho = cond(R, 0, 0)
    s = mp.sqrt((1 - rho) * (1 + rho))
    kinks = []
    for v3 in (lo[2], hi[2]):
        for v2 in (lo[1], hi[1]):
            if v3 in (-INF, INF) or v2 in (-INF, INF):
                continue
            den = R[0][2] / (sk * rho) - R[0][1] / sj
            if den != 0:
                kinks.append((v3 / (sk * rho) - v2 / sj) / den)
    return steps_quad(lambda x: phi(x) * condbox(lo, hi, R, 0, x), lo[0], hi[0], kinks, s)


def pdf2(a, b, r):
    q = (1 - r) * (1 + r)
    return mp.exp(-(a * a - 2 * r * a * b + b * b) / (2 * q)) / (2 * mp.pi * mp.sqrt(q))


def dcorr(lo, hi, R, i, j):
    k = 3 - i - j
    q = (1 - R[i][j]) * (1 + R[i][j])
    ci = (R[i][k] - R[i][j] * R[j][k]) / q
    cj = (R[j][k] - R[i][j] * R[i][k]) / q
    det = mp.det(mp.matrix(R))
    sv = mp.sqrt(det / q)
    total = 0
    for ei, a in ((-1, lo[i]), (1, hi[i])):
        for ej, b in ((-1, lo[j]), (1, hi[j])):
            if a in (-INF, INF) or b in (-INF, INF):
                continue
            m = ci * a + cj * b
            u = [v if v in (-INF, INF) else (v - m) / sv for v in (lo[k], hi[k])]
            total += ei * ej * pdf2(a, b, R[i][j]) * interval(u[0], u[1])
    return total


def block(lo, hi, r12, r13, r23):
    lo = [mp.mpf(v) if v != -INF else v for v in lo]
    hi = [mp.mpf(v) for v in hi]
    R = corr(mp.mpf(r12), mp.mpf(r13), mp.mpf(r23))
    P = prob(lo, hi, R)
    dl = []
    for i in range(3):
        for e, x in ((-1, lo[i]), (1, hi[i])):
            dl.append(0 if x == -INF else e * phi(x) * condbox(lo, hi, R, i, x) / P)
    dr = [dcorr(lo, hi, R, 0, 1) / P, dcorr(lo, hi, R, 0, 2) / P, dcorr(lo, hi, R, 1, 2) / P]
    lmin = min(mp.re(v) for v in mp.eig(mp.matrix(R))[0])
    return mp.log(P), dl, dr, lmin


def r23for(r12, r13, lmin):
    """The r23 below the singular one at which the smallest eigenvalue is lmin."""
    c0 = r12 * r13 - mp.sqrt((1 - r12 ** 2) * (1 - r13 ** 2))
    def f(c):
        return min(mp.re(v) for v in mp.eig(mp.matrix(corr(r12, r13, c)))[0]) - lmin
    return mp.findroot(f, c0 + lmin)


def fmt(x):
    return "-kInf" if x == -INF else mp.nstr(mp.mpf(x), 17)


if __name__ == "__main__":
    blocks = [
        ((-INF, 4.6809, -2.3682), (4.7446, 7.2110, 1.0348), 0.7314, 0.4248, 2.6e-9),
        ((-INF, -INF, -INF), (0.5, -0.3, 1.2), 0.8, 0.5, 1e-6),
        ((-1.5, -INF, -0.4), (0.5, 1.1, 2.0), 0.6, -0.7, 1e-7),
        ((-INF, -1.0, -2.0), (0.5, 1.5, 0.5), 0.9, 0.3, 1e-8),
        ((-INF, -INF, -1.0), (-3.0, -2.0, 0.0), -0.5, 0.75, 1e-9),
        ((-0.5, -1.2, -INF), (1.9, 0.8, 0.6), 0.35, 0.55, 1e-10),
    ]
    # Blocks by number (from 1) on the command line, or all of them.
    import sys
    pick = [int(a) - 1 for a in sys.argv[1:]] or range(len(blocks))
    for lo, hi, r12, r13, lmin in (blocks[i] for i in pick):
        r23 = float(r23for(mp.mpf(r12), mp.mpf(r13), mp.mpf(lmin)))
        lnp, dl, dr, lm = block(lo, hi, r12, r13, r23)
        print("{{%s}, {%s}, %s, %s, %s, // smallest eigenvalue %s" % (
            ", ".join(fmt(v) for v in lo), ", ".join(fmt(v) for v in hi),
            fmt(r12), fmt(r13), repr(r23), mp.nstr(lm, 3)))
        print(" %s, {%s}, {%s}}," % (mp.nstr(lnp, 17), ", ".join(mp.nstr(v, 17) for v in dl),
                                     ", ".join(mp.nstr(v, 17) for v in dr)))
