#!/usr/bin/env python3
"""Reference log-likelihoods and gradients of the closed-form residual tests.

For every fixture folder under tests/fixtures/closed/ this script reads the
raw data (data.txt, the text that kezprep turns into the data set) and
computes, with its own description of the model below and never with the
program's code, the total log-likelihood (all weights 1) when every residual
is a normal residual that is not integrated out: the outcomes of an
observation whose residuals are correlated are jointly normal, so that the
continuous outcomes have their multivariate normal density and the probit
outcomes (binary, the censored Tobit observations, the utility differences
of a multinomial probit) the multivariate normal probability of their
intervals given the continuous residuals.  The gradient is taken by every
parameter, in the order of the STARTING VALUES entries of the fixture's
model.kez, at three parameter vectors: (a) near the values that generated
the data, (b) another ordinary point, (c) a point with strong correlations
(0.9 or -0.9) or large standard deviations.

Normal probabilities: Phi from the complementary error function; the
bivariate P(X1 < h1, X2 < h2) of standard normals of correlation r by
Plackett's identity (the derivative by r is the bivariate density), i.e.
Phi(h1) Phi(h2) plus the integral over t from 0 to r of phi2(h1, h2; t);
the trivariate one the same way along the straight path t R, t from 0 to
1, from Phi(h1) Phi(h2) Phi(h3): the derivative by t is the sum over the
pairs (i, j) of r_ij phi2(h_i, h_j; t r_ij) times the conditional Phi of
the third given the pair.  Both integrals are smooth and formed by
mpmath's tanh-sinh quadrature.

Everything is evaluated in mpmath at 40 digits (data values are dyadic
numbers exact in single precision and each parameter is the double nearest
its decimal text).  The gradient is a central difference with step 1e-15
at that precision, so its truncation and rounding errors lie far below the
17 digits printed.

Run from the repository root:
    python3 tests/oracles/closed_oracle.py            # 30-digit table
    python3 tests/oracles/closed_oracle.py --header > tests/estimate/closedref.h
Needs mpmath (Debian: python3-mpmath).  The fixtures are computed in
parallel processes.
"""
import multiprocessing
import os
import sys

from mpmath import mp, mpf, matrix, lu_solve, det, exp, log, sqrt, pi, erfc, quad

import refout

DPS = 40
mp.dps = DPS
HERE = os.path.dirname(os.path.abspath(__file__))
FIXDIR = os.path.join(HERE, "..", "fixtures", "closed")
STEP = mpf("1e-15")


# ---------------------------------------------------------------- normal
def Phi(z):
    return erfc(-z / sqrt(2)) / 2


def phi(z):
    return exp(-z * z / 2) / sqrt(2 * pi)


def phi2(h, k, r):
    q = 1 - r * r
    return exp(-(h * h - 2 * r * h * k + k * k) / (2 * q)) / (2 * pi * sqrt(q))


def Phi2(h, k, r):
    """P(X1 < h, X2 < k), standard normals of correlation r."""
    if r == 0:
        return Phi(h) * Phi(k)
    return Phi(h) * Phi(k) + quad(lambda t: phi2(h, k, t), [0, r])


def Phi3(h, R):
    """P(X < h) for three standard normals of correlation matrix R."""
    pairs = [(0, 1, 2), (0, 2, 1), (1, 2, 0)]

    def deriv(t):
        tot = mpf(0)
        for i, j, k in pairs:
            r = R[i][j]
            if r == 0:
                continue
            a, b, c = t * r, t * R[k][i], t * R[k][j]
            q = 1 - a * a
            # X_k given X_i = h_i, X_j = h_j
            wi, wj = (b - a * c) / q, (c - a * b) / q
            mu = wi * h[i] + wj * h[j]
            var = 1 - wi * b - wj * c
            tot += r * phi2(h[i], h[j], a) * Phi((h[k] - mu) / sqrt(var))
        return tot
    return Phi(h[0]) * Phi(h[1]) * Phi(h[2]) + quad(deriv, [0, 1])


def orthant(mu, cov, upper):
    """log P(W_m < 0 for upper[m], else W_m > 0), W ~ N(mu, cov)."""
    n = len(mu)
    sg = [1 if u else -1 for u in upper]
    sd = [sqrt(cov[m][m]) for m in range(n)]
    h = [-sg[m] * mu[m] / sd[m] for m in range(n)]
    R = [[sg[a] * sg[b] * cov[a][b] / (sd[a] * sd[b]) for b in range(n)] for a in range(n)]
    if n == 1:
        return log(Phi(h[0]))
    if n == 2:
        return log(Phi2(h[0], h[1], R[0][1]))
    return log(Phi3(h, R))


def lognormal(e, cov):
    """log density of N(0, cov) at the vector e."""
    n = len(e)
    S = matrix(cov)
    v = lu_solve(S, matrix(e))
    q = sum(e[i] * v[i] for i in range(n))
    return -(n * log(2 * pi) + log(det(S)) + q) / 2


def covof(sd, corr):
    n = len(sd)
    return [[sd[i] * sd[j] * (1 if i == j else corr[min(i, j)][max(i, j)]) for j in range(n)]
            for i in range(n)]


# ---------------------------------------------------------------- models
# Each routine takes the parameter vector th (STARTING VALUES order) and one
# observation: the list of its records as read from data.txt (ID first).

def linreg(th, recs):
    b0, b1, s = th
    return sum(lognormal([y - b0 - b1 * x], [[s * s]]) for _, x, y in recs)


def sur3(th, recs):
    a1, g1, a2, g2, a3, g3, s1, s2, s3, r12, r23 = th
    cov = covof([s1, s2, s3], {0: {1: r12, 2: r12}, 1: {2: r23}})
    tot = mpf(0)
    for _, x, y1, y2, y3 in recs:
        tot += lognormal([y1 - a1 - g1 * x, y2 - a2 - g2 * x, y3 - a3 - g3 * x], cov)
    return tot


def ranint(th, recs):
    b0, b1, su, se = th
    n = len(recs)
    e = [y - b0 - b1 * x for _, _, x, y in recs]
    cov = [[su * su + (se * se if i == j else 0) for j in range(n)] for i in range(n)]
    return lognormal(e, cov)


def tobit(th, recs):
    b0, b1, s = th
    tot = mpf(0)
    for _, x, y in recs:
        m = b0 + b1 * x
        if y <= 0:
            tot += log(Phi((0 - m) / s))
        elif y >= 3:
            tot += log(Phi((m - 3) / s))
        else:
            tot += lognormal([y - m], [[s * s]])
    return tot


def probits(means, cov, ys):
    """log P of binary outcomes ys (1 when mean + e > 0), e ~ N(0, cov)."""
    return orthant([-m for m in means], cov, [y == 1 for y in ys])


def biprobit(th, recs):
    b0, b1, c0, c1, s1, s2, r = th
    cov = covof([s1, s2], {0: {1: r}})
    return sum(probits([b0 + b1 * x, c0 + c1 * x], cov, [y1, y2]) for _, x, y1, y2 in recs)


def gap3(th, recs):
    a1, g1, a2, g2, a3, g3, s1, s3, r13, s2 = th
    cov = [[s1 * s1, 0, r13 * s1 * s3], [0, s2 * s2, 0], [r13 * s1 * s3, 0, s3 * s3]]
    tot = mpf(0)
    for _, x, y1, y2, y3 in recs:
        tot += probits([a1 + g1 * x, a2 + g2 * x, a3 + g3 * x], cov, [y1, y2, y3])
    return tot


def triprobit(th, recs):
    a1, g1, a2, g2, a3, g3, s1, s2, s3, r12, r13, r23 = th
    cov = covof([s1, s2, s3], {0: {1: r12, 2: r13}, 1: {2: r23}})
    tot = mpf(0)
    for _, x, y1, y2, y3 in recs:
        tot += probits([a1 + g1 * x, a2 + g2 * x, a3 + g3 * x], cov, [y1, y2, y3])
    return tot


def mnp(th, recs):
    # utilities 0, U1 = v1 + e1, U2 = v2 + e2; alternative k chosen when
    # its utility is the largest: the two differences U_k - U_j > 0.
    a0, a1, c0, c1, s1, s2, r = th
    S = covof([s1, s2], {0: {1: r}})
    tot = mpf(0)
    for _, x, y in recs:
        v = [a0 + a1 * x, c0 + c1 * x]
        k = int(y)
        if k == 0:  # U1 < 0, U2 < 0
            tot += orthant(v, S, [True, True])
        else:
            i, j = k - 1, 2 - k  # chosen equation i, other j
            # W1 = U_i > 0, W2 = U_j - U_i < 0
            mu = [v[i], v[j] - v[i]]
            c11 = S[i][i]
            c12 = S[i][j] - S[i][i]
            c22 = S[j][j] - 2 * S[i][j] + S[i][i]
            tot += orthant(mu, [[c11, c12], [c12, c22]], [False, True])
    return tot


def probit_given(mean, vd, cyd, vy, ey, d):
    """log P(d | the continuous residual ey) with cov [vd cyd; cyd vy]."""
    m = mean + cyd / vy * ey
    s = sqrt(vd - cyd * cyd / vy)
    return log(Phi(m / s if d == 1 else -m / s))


def selection(th, recs):
    b0, b1, c0, c1, s1, s2, r = th
    tot = mpf(0)
    for _, x, d, y in recs:
        if d == 1:
            ey = y - c0 - c1 * x
            tot += lognormal([ey], [[s2 * s2]])
            tot += probit_given(b0 + b1 * x, s1 * s1, r * s1 * s2, s2 * s2, ey, 1)
        else:
            tot += log(Phi(-(b0 + b1 * x) / s1))
    return tot


def twodist(th, recs):
    b0, b1, c0, c1, sa1, sa2, ra, sv1, sv2, rv = th
    vd = sa1 * sa1 + sv1 * sv1
    vy = sa2 * sa2 + sv2 * sv2
    cyd = ra * sa1 * sa2 + rv * sv1 * sv2
    tot = mpf(0)
    for _, x, d, y in recs:
        ey = y - c0 - c1 * x
        tot += lognormal([ey], [[vy]])
        tot += probit_given(b0 + b1 * x, vd, cyd, vy, ey, int(d))
    return tot


FIXTURES = [
    ("linreg", linreg, ["b0", "b1", "s"],
     [["1.5", "-0.8", "0.7"], ["1.0", "-0.5", "1.1"], ["2.0", "0.3", "3.0"]],
     "CONTINUOUS MODEL: y = b0 + b1 x + e (parameters 1-2), e ~ N(0, s^2) for\n"
     "every record (RES(DRAW=_IID, REF=e)), s = parameter 3."),
    ("sur3", sur3, ["a1", "g1", "a2", "g2", "a3", "g3", "s1", "s2", "s3", "r12", "r23"],
     [["0.5", "1.2", "-1.0", "0.4", "2.0", "-0.6", "0.9", "1.3", "0.6", "0.45", "-0.3"],
      ["0.3", "1.0", "-0.8", "0.6", "1.7", "-0.4", "1.1", "1.0", "0.8", "0.2", "0.1"],
      ["0.5", "1.2", "-1.0", "0.4", "2.0", "-0.6", "0.9", "1.3", "0.6", "0.9", "0.7"]],
     "Three CONTINUOUS MODELs, y_j = a_j + g_j x + e_j (parameters 1-6), one\n"
     "three-dimensional NORMAL DISTRIBUTION (e1, e2, e3) per observation\n"
     "(DRAW=_id), RESTRICTIONS RHO(1,2)=RHO(1,3): standard deviations s1 s2 s3\n"
     "(parameters 7-9), correlations r12 = r13 (parameter 10) and r23 (11);\n"
     "each observation's (y1, y2, y3) trivariate normal."),
    ("ranint", ranint, ["b0", "b1", "su", "se"],
     [["0.8", "0.6", "0.9", "0.5"], ["0.5", "0.9", "0.4", "0.8"], ["0.8", "0.6", "3.0", "0.3"]],
     "CONTINUOUS MODEL in a two-level data set: y = b0 + b1 x + u + e\n"
     "(parameters 1-2), u ~ N(0, su^2) drawn once per observation (DRAW=_id,\n"
     "su = parameter 3) and e ~ N(0, se^2) per record (DRAW=_IID, se =\n"
     "parameter 4), nothing integrated: the records of an observation are\n"
     "jointly normal with covariance se^2 I + su^2 11'."),
    ("tobit", tobit, ["b0", "b1", "s"],
     [["1.4", "1.1", "1.2"], ["1.0", "0.7", "0.8"], ["1.5", "1.2", "3.0"]],
     "TOBIT MODEL, LOWER LIMIT = 0, UPPER LIMIT = 3: latent m + e, m = b0 + b1 x\n"
     "(parameters 1-2), e ~ N(0, s^2) (s = parameter 3); y <= 0: Phi(-m/s);\n"
     "y >= 3: Phi((m - 3)/s); between: the normal density of y - m."),
    ("biprobit", biprobit, ["b0", "b1", "c0", "c1", "s1", "s2", "r12"],
     [["0.3", "0.8", "-0.2", "-0.6", "1.0", "1.0", "0.5"],
      ["0.1", "0.5", "0.2", "-0.3", "1.3", "0.7", "-0.3"],
      ["0.3", "0.8", "-0.2", "-0.6", "1.0", "1.0", "0.9"]],
     "Two PROBIT MODELs, y1: b0 + b1 x + e1 > 0, y2: c0 + c1 x + e2 > 0\n"
     "(parameters 1-4), (e1, e2) one two-dimensional NORMAL DISTRIBUTION per\n"
     "observation (DRAW=_id): s1, s2, r12 (parameters 5-7); the bivariate\n"
     "normal probability of the pair."),
    ("gap3", gap3, ["a1", "g1", "a2", "g2", "a3", "g3", "s1", "s3", "r13", "s2"],
     [["0.2", "0.7", "-0.3", "0.9", "0.5", "-0.5", "1.0", "1.0", "0.6", "1.0"],
      ["0.4", "0.5", "-0.1", "0.6", "0.3", "-0.2", "0.8", "1.2", "-0.4", "1.5"],
      ["0.2", "0.7", "-0.3", "0.9", "0.5", "-0.5", "1.0", "1.0", "-0.9", "1.0"]],
     "Three PROBIT MODELs, y_j: a_j + g_j x + e_j > 0 (parameters 1-6); (e1, e3)\n"
     "one two-dimensional NORMAL DISTRIBUTION per observation (DRAW=_id): s1,\n"
     "s3, r13 (parameters 7-9); e2 its own one-dimensional one (DRAW=_id, s2 =\n"
     "parameter 10): a block of three whose middle outcome is independent."),
    ("triprobit", triprobit,
     ["a1", "g1", "a2", "g2", "a3", "g3", "s1", "s2", "s3", "r12", "r13", "r23"],
     [["0.3", "0.6", "-0.2", "-0.8", "0.4", "0.5", "1.0", "1.0", "1.0", "0.4", "0.3", "-0.35"],
      ["0.1", "0.4", "-0.4", "-0.5", "0.2", "0.7", "1.2", "0.8", "1.1", "-0.2", "0.5", "0.1"],
      ["0.3", "0.6", "-0.2", "-0.8", "0.4", "0.5", "1.0", "1.0", "1.0", "0.9", "0.8", "0.75"]],
     "Three PROBIT MODELs, y_j: a_j + g_j x + e_j > 0 (parameters 1-6), (e1, e2,\n"
     "e3) one three-dimensional NORMAL DISTRIBUTION per observation (DRAW=_id):\n"
     "s1 s2 s3 (parameters 7-9), r12 r13 r23 (10-12); the trivariate normal\n"
     "probability of the three outcomes."),
    ("mnp", mnp, ["a0", "a1", "c0", "c1", "s1", "s2", "r12"],
     [["0.2", "0.7", "-0.1", "-0.5", "1.0", "0.8", "0.4"],
      ["0.4", "0.3", "0.2", "-0.2", "1.3", "1.1", "-0.2"],
      ["0.2", "0.7", "-0.1", "-0.5", "1.0", "0.8", "0.9"]],
     "MULTINOMIAL PROBIT MODEL, OUTCOME = y in {0, 1, 2}, 0 omitted (utility 0):\n"
     "MODEL 1 = a0 + a1 x + e1, MODEL 2 = c0 + c1 x + e2 (parameters 1-4), (e1,\n"
     "e2) one two-dimensional NORMAL DISTRIBUTION per observation (DRAW=_id):\n"
     "s1, s2, r12 (parameters 5-7). y = 0: P(U1 < 0, U2 < 0); y = k: P(U_k > 0,\n"
     "U_j - U_k < 0), a bivariate normal probability."),
    ("selection", selection, ["b0", "b1", "c0", "c1", "s1", "s2", "r12"],
     [["0.4", "0.9", "1.0", "0.5", "1.0", "0.9", "0.5"],
      ["0.2", "0.6", "1.2", "0.3", "1.4", "1.1", "-0.3"],
      ["0.4", "0.9", "1.0", "0.5", "1.0", "0.9", "0.9"]],
     "PROBIT MODEL d: b0 + b1 x + e1 > 0 (parameters 1-2); CONTINUOUS MODEL, KEEP\n"
     "IF d == 1, y = c0 + c1 x + e2 (parameters 3-4); (e1, e2) one\n"
     "two-dimensional NORMAL DISTRIBUTION per observation (DRAW=_id): s1, s2,\n"
     "r12 (parameters 5-7). d = 1: the density of y times P(d = 1 | e2),\n"
     "mean b0 + b1 x + r12 s1/s2 e2, sd s1 sqrt(1 - r12^2); d = 0: P(d = 0)."),
    ("twodist", twodist, ["b0", "b1", "c0", "c1", "sa1", "sa2", "ra", "sv1", "sv2", "rv"],
     [["-0.2", "0.7", "0.5", "-0.4", "0.8", "0.6", "0.5", "0.6", "0.7", "-0.3"],
      ["0.1", "0.4", "0.3", "-0.2", "1.1", "0.4", "-0.2", "0.5", "0.9", "0.4"],
      ["-0.2", "0.7", "0.5", "-0.4", "0.8", "0.6", "0.9", "0.6", "0.7", "0.9"]],
     "PROBIT MODEL d: b0 + b1 x + a1 + v1 > 0 (parameters 1-2); CONTINUOUS MODEL\n"
     "y = c0 + c1 x + a2 + v2 (parameters 3-4); (a1, a2) and (v1, v2) two\n"
     "two-dimensional NORMAL DISTRIBUTIONs drawn once per observation (DRAW=_id):\n"
     "sa1 sa2 ra (parameters 5-7), sv1 sv2 rv (8-10). The pair (d's residual,\n"
     "y's residual) has the sum of the two covariances; the density of y times\n"
     "P(d | y's residual)."),
]


def read_obs(folder):
    """The observations of the fixture's data.txt."""
    return refout.read_obs(os.path.join(FIXDIR, folder, "data.txt"))


def total(routine, th, obs):
    return sum((routine(th, o) for o in obs), mpf(0))


def evaluate(args):
    index, k, i = args
    folder, routine, names, vectors, note = FIXTURES[index]
    obs = read_obs(folder)
    th = [mpf(float(v)) for v in vectors[k]]
    if i < 0:
        return total(routine, th, obs)
    up = list(th)
    dn = list(th)
    up[i] += STEP
    dn[i] -= STEP
    return (total(routine, up, obs) - total(routine, dn, obs)) / (2 * STEP)


def results():
    jobs = [(f, k, i) for f in range(len(FIXTURES)) for k in range(3)
            for i in range(-1, len(FIXTURES[f][2]))]
    with multiprocessing.Pool(os.cpu_count() or 1) as pool:
        res = dict(zip(jobs, pool.map(evaluate, jobs, chunksize=1)))
    for f, (folder, routine, names, vectors, note) in enumerate(FIXTURES):
        yield folder, names, vectors, note, [
            (res[(f, k, -1)], [res[(f, k, i)] for i in range(len(names))]) for k in range(3)]


cnum = refout.cnum


def header():
    out = []
    w = out.append
    w("// Reference log-likelihoods and gradients of the fixtures under")
    w("// tests/fixtures/closed/, whose residuals are all normal and none is")
    w("// integrated out: for each folder the total log-likelihood (weights 1),")
    w("// each observation's outcomes taken jointly (the multivariate normal")
    w("// density of its continuous outcomes times the multivariate normal")
    w("// probability of its probit-family outcomes given their residuals), and")
    w("// its gradient by the model parameters in the order of the STARTING")
    w("// VALUES entries, at three parameter vectors: (a) near the values that")
    w("// generated the data, (b) another ordinary point, (c) strong correlations")
    w("// or a large standard deviation.  The numbers are exact values at 17")
    w("// significant digits, computed independently in %d-digit arithmetic by" % DPS)
    w("// tests/oracles/closed_oracle.py.")
    w("// Regenerate from the repository root with")
    w("//     python3 tests/oracles/closed_oracle.py --header > tests/estimate/closedref.h")
    return refout.cppheader(out, "closedref", "ClosedRef", "closed",
                            max(len(f[2]) for f in FIXTURES), results(), [f[0] for f in FIXTURES])


if __name__ == "__main__":
    if "--only" in sys.argv[1:]:
        keep = sys.argv[sys.argv.index("--only") + 1].split(",")
        FIXTURES[:] = [f for f in FIXTURES if f[0] in keep]
    if "--header" in sys.argv[1:]:
        sys.stdout.write(header())
    else:
        refout.table(results())
