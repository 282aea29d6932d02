#!/usr/bin/env python3
"""Multinomial-probit log-likelihoods computed from the mathematics, for
test_mnpdraws.cpp.

The base alternative (no equation) has utility 0; alternative e has utility
V_e + eps_e, V_e = a_e + b_e x.  The errors eps are jointly normal with
covariance Sigma.  The record's choice k is the alternative of largest
utility, so its probability is the orthant probability P(A eps <= c) of the
comparisons' joint normal A eps ~ N(0, A Sigma A'):
  k = base: rows eps_e with limits -V_e;
  k an equation: the row -eps_k with limit V_k, and for every other
  equation e the row eps_e - eps_k with limit V_k - V_e.
The orthant probability is integrated directly with mpmath's quadrature:
the first standardised comparison is integrated over, the others taken
given it (a normal CDF for two comparisons, a further quadrature for
three).  Nothing here follows the estimation program's bivariate and
trivariate algorithms.

Sigma follows the draw rule of the residuals: DRAW=_IID residuals of
different equations are different draws, so independent even when they are
dimensions of one correlated distribution; residuals with DRAW=_id are one
draw of the record and keep the distribution's correlations.

Run: python3 tests/oracles/mnprobit_oracle.py
"""
from mpmath import mp, mpf, sqrt, quad, ncdf, npdf, inf, log, matrix, findroot

mp.dps = 30


def orthant(S, c):
    """P(Z <= c) for Z ~ N(0, S), dimension 1 to 3."""
    n = len(c)
    if n == 1:
        return ncdf(c[0] / sqrt(S[0][0]))
    s1 = sqrt(S[0][0])
    # Z_rest | Z_1 = z: mean beta z, covariance S_rr - S_r1 S_1r / S_11.
    beta = [S[i][0] / S[0][0] for i in range(1, n)]
    cond = [[S[i][j] - S[i][0] * S[0][j] / S[0][0] for j in range(1, n)]
            for i in range(1, n)]

    def inner(z):
        cc = [c[i] - beta[i - 1] * z for i in range(1, n)]
        return orthant(cond, cc)

    if n == 2:
        return quad(lambda z: npdf(z, 0, s1) * inner(z), [-inf, c[0]])
    # Three comparisons: the bivariate inner probability at lower working
    # precision keeps the double quadrature to seconds; the result is still
    # right to far beyond the tests' tolerance.
    with mp.workdps(18):
        return quad(lambda z: npdf(z, 0, s1) * inner(z), [-inf, c[0]])


def indepprob(V, sd, k):
    """The same probability for independent errors, by the one-dimensional
    integral over the chosen alternative's error: a check of orthant()."""
    J = len(V)
    if k == 0:
        p = mpf(1)
        for e in range(J):
            p *= ncdf(-V[e] / sd[e])
        return p

    def f(eps):
        u = V[k - 1] + eps
        p = npdf(eps, 0, sd[k - 1])
        for e in range(J):
            if e != k - 1:
                p *= ncdf((u - V[e]) / sd[e])
        return p

    return quad(f, [-V[k - 1], inf])


def choiceprob(V, Sigma, k):
    """k = 0 base, else 1..J."""
    J = len(V)
    rows, lim = [], []
    if k == 0:
        for e in range(J):
            r = [0] * J
            r[e] = 1
            rows.append(r)
            lim.append(-V[e])
    else:
        r = [0] * J
        r[k - 1] = -1
        rows.append(r)
        lim.append(V[k - 1])
        for e in range(J):
            if e == k - 1:
                continue
            r = [0] * J
            r[e] = 1
            r[k - 1] = -1
            rows.append(r)
            lim.append(V[k - 1] - V[e])
    A = matrix(rows)
    S = A * matrix(Sigma) * A.T
    Sl = [[S[i, j] for j in range(S.cols)] for i in range(S.rows)]
    return orthant(Sl, lim)


def loglik(recs, a, b, Sigma, alts):
    """recs: (x, y); alts: the alternative value of each equation."""
    tot = mpf(0)
    for x, y in recs:
        V = [mpf(a[e]) + mpf(b[e]) * mpf(x) for e in range(len(a))]
        k = alts.index(y) + 1 if y in alts else 0
        tot += log(choiceprob(V, Sigma, k))
    return tot


def cov(sd, corr):
    n = len(sd)
    return [[mpf(sd[i]) * sd[j] * (1 if i == j else corr[i][j]) for j in range(n)]
            for i in range(n)]


def indep(sd):
    return cov(sd, [[0] * len(sd) for _ in sd])


REC2 = [(0.5, 2), (-1.25, 1), (0.75, 3), (1.5, 2), (-0.25, 3), (2.0, 1)]
REC3 = [(0.5, 2), (-1.25, 4), (0.75, 3), (1.5, 1), (-0.25, 3), (2.0, 5), (0.0, 1)]

CASES = [
    # two equations, alternatives 2 and 3 (base 1), one-dimensional u and v
    ("two 1-D", REC2, [0.3, -0.2], [0.6, -0.4], indep([1.0, 0.8]), [2, 3]),
    # the same with u and v dimensions of one distribution, r12 = .5,
    # each drawn _IID: independent
    ("two 2-D _IID", REC2, [0.3, -0.2], [0.6, -0.4], indep([1.0, 0.8]), [2, 3]),
    # one draw of the record (_id): correlated
    ("two 2-D _id", REC2, [0.3, -0.2], [0.6, -0.4],
     cov([1.0, 0.8], [[1, 0.5], [0.5, 1]]), [2, 3]),
    # chosen equation with two _IID blocks (u + w, sd sqrt(1 + .6^2))
    ("two u+w", REC2, [0.3, -0.2], [0.6, -0.4],
     indep([sqrt(mpf(1) + mpf('0.36')), 0.8]), [2, 3]),
    # three equations, alternatives 1, 2, 3 (base 4 and any other value)
    ("three 1-D", REC3, [0.2, -0.3, 0.1], [0.5, -0.4, 0.3], indep([1.0, 0.7, 1.2]), [1, 2, 3]),
    ("three 3-D _IID", REC3, [0.2, -0.3, 0.1], [0.5, -0.4, 0.3], indep([1.0, 0.7, 1.2]), [1, 2, 3]),
    ("three 3-D _id", REC3, [0.2, -0.3, 0.1], [0.5, -0.4, 0.3],
     cov([1.0, 0.7, 1.2], [[1, 0.4, -0.3], [0.4, 1, 0.2], [-0.3, 0.2, 1]]), [1, 2, 3]),
]


def indeploglik(recs, a, b, sd, alts):
    tot = mpf(0)
    for x, y in recs:
        V = [mpf(a[e]) + mpf(b[e]) * mpf(x) for e in range(len(a))]
        k = alts.index(y) + 1 if y in alts else 0
        tot += log(indepprob(V, [mpf(v) for v in sd], k))
    return tot


def main():
    for name, recs, a, b, S, alts in CASES:
        diag = all(S[i][j] == 0 for i in range(len(S)) for j in range(len(S)) if i != j)
        if diag:
            sd = [sqrt(S[i][i]) for i in range(len(S))]
            v = indeploglik(recs, a, b, sd, alts)
            if len(a) == 2:
                w = loglik(recs, a, b, S, alts)
                assert abs(v - w) < mpf(10) ** -15, (v, w)
        else:
            v = loglik(recs, a, b, S, alts)
        print(f"{name}: {mp.nstr(v, 20)}")
    # The counts at zero coefficients, independent N(0,1) errors.
    n = {1: 104, 2: 174, 3: 122}
    p = {k: choiceprob([0, 0], indep([1, 1]), i) for i, k in ((0, 1), (1, 2), (2, 3))}
    print("zero:", mp.nstr(sum(n[k] * log(p[k]) for k in n), 20), {k: mp.nstr(p[k], 10) for k in p})
    # The maximum with constants only: the shares fitted exactly.
    N = sum(n.values())
    print("max:", mp.nstr(sum(n[k] * log(mpf(n[k]) / N) for k in n), 20))
    c = findroot(lambda c2, c3: [choiceprob([c2, c3], indep([1, 1]), 1) - mpf(174) / N,
                                 choiceprob([c2, c3], indep([1, 1]), 2) - mpf(122) / N],
                 (mpf('0.3'), mpf('0.1')))
    print("constants:", mp.nstr(c[0], 15), mp.nstr(c[1], 15))


if __name__ == "__main__":
    main()
