#!/usr/bin/env python3
"""Reference log-likelihoods and gradients of the integrated-likelihood tests.

For every fixture folder under tests/fixtures/integ/ this script reads the
raw data (data.txt, the text that kezprep turns into the data set) and
computes, with its own description of the model below and never with the
program's code, the total integrated log-likelihood (all weights 1): the sum
over the observations of the log of the quadrature rule that the program
applies to the observation's random effects.  Its gradient is taken by every
parameter, in the order of the STARTING VALUES entries of the fixture's
model.kez, at three parameter vectors: (a) near the values that generated
the data, (b) another ordinary point, (c) a point with large residual
standard deviations (3) or widely spread mixture points.

The rule, for a normal distribution with N points per dimension: the
Gauss-Hermite nodes x_i and weights w_i of the physicists' rule (weight
function exp(-x^2)) give the standard normal abscissae z_i = sqrt(2) x_i and
weights w_i / sqrt(pi), which sum to 1.  The nodes and weights are computed
here from the symmetric tridiagonal Jacobi matrix of the Hermite polynomials
(Golub and Welsch, 1969: the nodes are its eigenvalues, the weights sqrt(pi)
times the squared first components of its normalised eigenvectors), in
mpmath at 100 digits, then polished by Newton steps on H_N and checked
against the closed form w_i = 2^(N-1) N! sqrt(pi) / (N^2 H_(N-1)(x_i)^2).
A distribution of dimension d takes the full product rule over its active
dimensions, with residual vector R'z, R the upper Cholesky factor of the
covariance of the active dimensions (standard deviations s_i, correlations
r_ij: cov = s_i r_ij s_j); a dimension an observation does not use is not
integrated (its residual is 0 and the rule runs over the others only).  A
finite mixture with K points p_1 < ... < p_K and thresholds q_1 < ... <
q_(K-1) takes the residual p_k with weight Phi(q_1), Phi(q_k) -
Phi(q_(k-1)), 1 - Phi(q_(K-1)).  Nested distributions are integrated level
by level: an inner draw's rule is applied to the outcomes that use that
draw, inside every node of the outer rule; outcomes that use only the outer
draw enter that node directly.  Every sum over nodes is formed on the log
scale (log-sum-exp), so groups whose integral lies far below the smallest
double are exact too.

The per-outcome contributions are the textbook probabilities and densities
of each class, as in lik_oracle.py (whose formulas are reused), at the
linear predictor plus the node's residual.  Everything is evaluated in
mpmath at 60 digits (data values are dyadic numbers exact in single
precision and each parameter is the double nearest its decimal text).  The
gradient is a central difference with step 1e-25 at that precision, so its
truncation and rounding errors lie far below the 17 digits printed.

Run from the repository root:
    python3 tests/oracles/integ_oracle.py            # 30-digit table
    python3 tests/oracles/integ_oracle.py --header > tests/estimate/integref.h
Needs mpmath (Debian: python3-mpmath).  The fixtures are computed in
parallel processes; the whole run takes a few minutes.
"""
import multiprocessing
import os
import sys

from mpmath import mp, mpf, matrix, eigsy, exp, expm1, log, log1p, loggamma, ncdf, sqrt, pi, factorial

import refout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import lik_oracle as L  # noqa: E402  (class formulas shared with the one-node oracle)

DPS = 60
mp.dps = DPS
FIXDIR = os.path.join(HERE, "..", "fixtures", "integ")
STEP = mpf("1e-25")
NPOINTS = 12


# ---------------------------------------------------------------- nodes
def hermite(n, x):
    """H_n(x) and H_(n-1)(x) of the physicists' Hermite polynomials."""
    h0, h1 = mpf(1), 2 * x
    if n == 0:
        return h0, mpf(0)
    for k in range(1, n):
        h0, h1 = h1, 2 * x * h1 - 2 * k * h0
    return h1, h0


def gauss_hermite(n):
    """Standard normal abscissae and weights of the n-point rule."""
    with mp.workdps(100):
        jac = matrix(n, n)
        for k in range(1, n):
            jac[k - 1, k] = jac[k, k - 1] = sqrt(mpf(k) / 2)
        vals, vecs = eigsy(jac)
        pairs = []
        for i in range(n):
            x = vals[i]
            for _ in range(5):  # Newton on H_n: H_n' = 2n H_(n-1)
                hn, hm = hermite(n, x)
                x -= hn / (2 * n * hm)
            w = sqrt(pi) * vecs[0, i] ** 2
            _, hm = hermite(n, x)
            wc = 2 ** (n - 1) * factorial(n) * sqrt(pi) / (n * n * hm * hm)
            assert abs(w - wc) < mpf(10) ** -80 * wc, (w, wc)
            pairs.append((x, wc))
        pairs.sort()
        z = [+(sqrt(2) * x) for x, _ in pairs]
        w = [+(wc / sqrt(pi)) for _, wc in pairs]
        assert abs(sum(w) - 1) < mpf(10) ** -90
    return [+v for v in z], [+v for v in w]


Z, W = gauss_hermite(NPOINTS)
LOGW = [log(w) for w in W]


def lse(terms):
    """log of the sum of exp(terms)."""
    m = max(terms)
    return m + log(sum(exp(t - m) for t in terms))


def normal1(sd, f):
    """Log of the rule for one N(0, sd^2) residual: log sum_i W_i exp(f(sd Z_i))."""
    return lse([lw + f(sd * z) for lw, z in zip(LOGW, Z)])


def normal2(s1, s2, r, f):
    """Log of the 2-dimensional product rule, residual vector R'z."""
    r11, r12, r22 = s1, r * s2, s2 * sqrt(1 - r * r)
    return lse([LOGW[i] + LOGW[j] + f(r11 * Z[i], r12 * Z[i] + r22 * Z[j])
                for i in range(NPOINTS) for j in range(NPOINTS)])


def mixture(points, cuts, f):
    """Log of the finite-mixture sum with Phi-difference weights."""
    cdf = [mpf(0)] + [ncdf(q) for q in cuts] + [mpf(1)]
    return lse([log(cdf[k + 1] - cdf[k]) + f(p) for k, p in enumerate(points)])


# ---------------------------------------------------------------- outcomes
# Each routine takes the parameter vector th (mpf, STARTING VALUES order)
# and one observation: the list of its records as read from data.txt (mpf;
# ID, z, then the level-2 values).

def logprob_binary(link, eta, y):
    if link == "logit":
        return L.logistic_logcdf(eta if y == 1 else -eta)
    return log(ncdf(eta if y == 1 else -eta))


def binary(link):
    # z | y x; parameters b0 g1 g2 su; P(y=1 | u) = F(b0 + g1 x + g2 z + u)
    def f(th, recs):
        def node(u):
            return sum(logprob_binary(link, th[0] + th[1] * r[3] + th[2] * r[1] + u, r[2])
                       for r in recs)
        return normal1(th[3], node)
    return f


def ologit(th, recs):
    # z | ylo yhi x; parameters c1 c2 c3 g1 g2 su; the latent g1 x + g2 z + u
    # + e lies between threshold ylo and threshold yhi (0 = -inf, 4 = +inf)
    return normal1(th[5], lambda u: sum(ologit_rec(th, r, u) for r in recs))


def ologit_rec(th, r, u):
    _, z, lo, hi, x = r
    eta = th[3] * x + th[4] * z + u
    cut = [-L.inf, th[0], th[1], th[2], L.inf]
    lw, up = cut[int(lo)] - eta, cut[int(hi)] - eta
    F = L.logistic_cdf
    if lw > 0:
        return log(F(-lw) - F(-up))
    return log(F(up) - F(lw))


def poisson(th, recs):
    # z | y t x; parameters b0 g1 g2 su; mu = t exp(b0 + g1 x + g2 z + u)
    def node(u):
        tot = mpf(0)
        for _, z, y, t, x in recs:
            lmu = log(t) + th[0] + th[1] * x + th[2] * z + u
            tot += y * lmu - exp(lmu) - loggamma(y + 1)
        return tot
    return normal1(th[3], node)


def negbin(th, recs):
    # z | y t x; parameters a0 b0 g1 g2 su; a = exp(a0), mu = t exp(b0 +
    # g1 x + g2 z + u), size 1/a: lgamma(y + 1/a) - lgamma(1/a) -
    # lgamma(y + 1) - (1/a) log(1 + a mu) + y log(a mu / (1 + a mu))
    a = exp(th[0])
    s = 1 / a

    def node(u):
        tot = mpf(0)
        for _, z, y, t, x in recs:
            mu = t * exp(th[1] + th[2] * x + th[3] * z + u)
            tot += (loggamma(y + s) - loggamma(s) - loggamma(y + 1)
                    - s * log1p(a * mu) + y * (log(a * mu) - log1p(a * mu)))
        return tot
    return normal1(th[4], node)


def binom(th, recs):
    # z | k n x; parameters b0 g1 g2 su; p = F(b0 + g1 x + g2 z + u):
    # log C(n, k) + k log p + (n - k) log(1 - p)
    def node(u):
        tot = mpf(0)
        for _, z, k, n, x in recs:
            eta = th[0] + th[1] * x + th[2] * z + u
            lc = loggamma(n + 1) - loggamma(k + 1) - loggamma(n - k + 1)
            tot += lc + k * L.logistic_logcdf(eta) + (n - k) * L.logistic_logcdf(-eta)
        return tot
    return normal1(th[3], node)


def mnlogit(th, recs):
    # z | y x; parameters a0 ga1 ga2 c0 gc1 gc2 su; v0 = 0, v1 = a0 + ga1 x
    # + ga2 z + u, v2 = c0 + gc1 x + gc2 z + u
    def node(u):
        tot = mpf(0)
        for _, z, y, x in recs:
            v = [mpf(0), th[0] + th[1] * x + th[2] * z + u, th[3] + th[4] * x + th[5] * z + u]
            tot += v[int(y)] - lse(v)
        return tot
    return normal1(th[6], node)


def hazard(th, recs):
    # z | c d1 d2 x; parameters k b0 b1 b2 g1 g2 su; hazard exp(k + f(t) +
    # g1 x + g2 z + u), f slopes b0 | 1 | b1 | 3 | b2
    spells = []
    for _, z, c, d1, d2, x in recs:
        # the baseline integrals do not depend on u: each spell's
        # log-likelihood is a function of the factor exp(g1 x + g2 z + u)
        lam1 = L.baseline(th[0], th[1:4], [1, 3], mpf(0), d1)
        lam2 = L.baseline(th[0], th[1:4], [1, 3], mpf(0), d2)
        spells.append((c, d1, d2, lam1, lam2, th[4] * x + th[5] * z))

    def node(u):
        tot = mpf(0)
        for c, d1, d2, lam1, lam2, xb in spells:
            e = exp(xb + u)
            if c == 1:
                tot -= e * lam2
            else:
                l1, l2 = -e * lam1, -e * lam2
                tot += l1 + log(-expm1(l2 - l1))
        return tot
    return normal1(th[6], node)


def nested(th, recs):
    # z | k cls y x; parameters b0 b1 a0 a1 su sv.  Pupil records (k = 1):
    # logit in b0 + b1 x + u + v_cls; school records (k = 2): probit in
    # a0 + a1 x + u.  u once per observation, v once per class within it.
    school = [r for r in recs if r[2] == 2]
    classes = {}
    for r in recs:
        if r[2] == 1:
            classes.setdefault(int(r[3]), []).append(r)

    def node(u):
        tot = sum(logprob_binary("probit", th[2] + th[3] * r[5] + u, r[4]) for r in school)
        for rows in classes.values():
            tot += normal1(th[5], lambda v: sum(
                logprob_binary("logit", th[0] + th[1] * r[5] + u + v, r[4]) for r in rows))
        return tot
    return normal1(th[4], node)


def nested_sure(th, recs):
    # z | cls k n x; parameters b0 g1 g2 su sv.  Binomial records: log C(n, k)
    # + k log p + (n - k) log(1 - p), p = F(b0 + g1 x + g2 z + u + v_cls); a
    # record with n = 0 has probability 1 (log 0).  u once per observation,
    # v once per class within it.
    classes = {}
    for r in recs:
        classes.setdefault(int(r[2]), []).append(r)

    def rec(r, e):
        _, z, _, k, n, x = r
        eta = th[0] + th[1] * x + th[2] * z + e
        lc = loggamma(n + 1) - loggamma(k + 1) - loggamma(n - k + 1)
        return lc + k * L.logistic_logcdf(eta) + (n - k) * L.logistic_logcdf(-eta)

    def node(u):
        return sum((normal1(th[4], lambda v: sum(rec(r, u + v) for r in rows))
                    for rows in classes.values()), mpf(0))
    return normal1(th[3], node)


def corr2(th, recs):
    # z | k y x; parameters b0 b1 c0 c1 s1 s2 r12.  Probit records (k = 1)
    # in b0 + b1 x + u1, Poisson records (k = 2) with log mean c0 + c1 x + u2.
    pro = [r for r in recs if r[2] == 1]
    poi = [r for r in recs if r[2] == 2]

    def f1(u1):
        return sum(logprob_binary("probit", th[0] + th[1] * r[4] + u1, r[3]) for r in pro)

    def f2(u2):
        tot = mpf(0)
        for r in poi:
            lmu = th[2] + th[3] * r[4] + u2
            tot += r[3] * lmu - exp(lmu) - loggamma(r[3] + 1)
        return tot
    if pro and poi:
        return normal2(th[4], th[5], th[6], lambda u1, u2: f1(u1) + f2(u2))
    if pro:
        return normal1(th[4], f1)
    return normal1(th[5], f2)


def mixlogit(th, recs):
    # z | y x; parameters p1 p2 p3 q1 q2 g1 g2; P(y=1 | u) = F(g1 x + g2 z
    # + u), u = p_k with weight Phi(q_k) - Phi(q_(k-1))
    def node(u):
        return sum(logprob_binary("logit", th[5] * r[3] + th[6] * r[1] + u, r[2]) for r in recs)
    return mixture(th[0:3], th[3:5], node)


# ---------------------------------------------------------------- fixtures
# folder: (routine, parameter names, the three vectors, the mapping note
#          that goes into the header)
RI = "12 points,\none draw per observation (INTRES(DRAW=_id, REF=u))."
FIXTURES = [
    ("probit", binary("probit"), ["b0", "g1", "g2", "su"],
     [["-0.45", "0.85", "0.65", "0.75"], ["0.3", "-0.4", "1.2", "1.3"], ["-0.2", "0.5", "0.3", "3.0"]],
     "PROBIT MODEL with a random intercept: P(y=1 | u) = Phi(b0 + g1 x + g2 z + u),\n"
     "u ~ N(0, su^2), su = parameter 4 (the standard deviation of the\n"
     "one-dimensional NORMAL DISTRIBUTION u), " + RI),
    ("logit", binary("logit"), ["b0", "g1", "g2", "su"],
     [["-0.45", "0.85", "0.65", "0.75"], ["0.3", "-0.4", "1.2", "1.3"], ["-0.2", "0.5", "0.3", "3.0"]],
     "LOGIT MODEL with a random intercept: P(y=1 | u) = F(b0 + g1 x + g2 z + u),\n"
     "F logistic, u ~ N(0, su^2), su = parameter 4, " + RI),
    ("ologit", ologit, ["c1", "c2", "c3", "g1", "g2", "su"],
     [["0.1", "1.05", "1.9", "0.95", "-0.65", "0.85"], ["-0.5", "0.25", "1.25", "0.5", "0.2", "1.4"],
      ["-1.0", "0.0", "1.5", "0.8", "-0.5", "3.0"]],
     "ORDERED LOGIT MODEL, THRESHOLDS = cuts (INCREASING VECTOR, parameters 1-3),\n"
     "no intercept: P = F(c_yhi - eta - u) - F(c_ylo - eta - u), eta = g1 x + g2 z,\n"
     "c_0 = -inf, c_4 = +inf; u ~ N(0, su^2), su = parameter 6, " + RI),
    ("poisson", poisson, ["b0", "g1", "g2", "su"],
     [["0.25", "0.5", "-0.35", "0.65"], ["-0.2", "0.8", "0.5", "0.3"], ["0.1", "0.3", "-0.2", "3.0"]],
     "POISSON MODEL, EXPOSURE = t: y log mu - mu - lgamma(y+1), mu = t exp(b0 +\n"
     "g1 x + g2 z + u), u ~ N(0, su^2), su = parameter 4, " + RI),
    ("negbin", negbin, ["a0", "b0", "g1", "g2", "su"],
     [["-0.65", "0.25", "0.45", "-0.35", "0.55"], ["0.2", "-0.3", "0.7", "0.3", "1.2"],
      ["-1.0", "0.1", "0.3", "-0.2", "3.0"]],
     "NEGATIVE BINOMIAL MODEL, EXPOSURE = t, DISPERSION = EXP(PAR a0), INCIDENCE =\n"
     "EXP(PAR b0 + REGSET x + INTRES(...)): a = exp(a0) (parameter 1), mu = t exp(b0\n"
     "+ g1 x + g2 z + u); lgamma(y+1/a) - lgamma(1/a) - lgamma(y+1) - (1/a) log(1 +\n"
     "a mu) + y log(a mu / (1 + a mu)); u ~ N(0, su^2), su = parameter 5, " + RI),
    ("binom", binom, ["b0", "g1", "g2", "su"],
     [["-0.25", "0.75", "0.45", "0.85"], ["0.4", "-0.3", "-0.2", "0.4"], ["0.2", "0.5", "-0.3", "3.0"]],
     "BINOMIAL MODEL, PROBABILITY = LOGISTIC(...): log C(n,k) + k log p + (n-k)\n"
     "log(1-p), p = F(b0 + g1 x + g2 z + u), u ~ N(0, su^2), su = parameter 4, " + RI),
    ("mnlogit", mnlogit, ["a0", "ga1", "ga2", "c0", "gc1", "gc2", "su"],
     [["0.25", "0.75", "-0.55", "-0.25", "-0.55", "0.65", "0.75"],
      ["-0.5", "0.15", "0.4", "0.6", "0.3", "-0.7", "1.3"],
      ["0.3", "0.6", "-0.4", "-0.2", "-0.5", "0.5", "3.0"]],
     "MULTINOMIAL LOGIT MODEL, OUTCOME = y in {0, 1, 2}, 0 the base (v0 = 0).\n"
     "MODEL 1 = a0 + ga1 x + ga2 z + u (parameters 1-3), MODEL 2 = c0 + gc1 x +\n"
     "gc2 z + u (parameters 4-6): the same intercept u ~ N(0, su^2) in both\n"
     "equations, su = parameter 7, " + RI),
    ("hazard", hazard, ["k", "b0", "b1", "b2", "g1", "g2", "su"],
     [["-0.95", "0.35", "-0.05", "-0.25", "0.38", "-0.45", "0.65"],
      ["-0.3", "-0.2", "0.15", "0.05", "0.1", "0.3", "1.2"],
      ["-1.5", "0.3", "-0.1", "-0.2", "0.3", "-0.4", "3.0"]],
     "HAZARD MODEL with a frailty, DURSPLINE(ORIGIN=0, REF=base) + REGSET x +\n"
     "INTRES(DRAW=_id, REF=u), base: NODES = 1 3; INTERCEPT. Log-hazard k + f(t) +\n"
     "g1 x + g2 z + u, f(0) = 0 with slope b0 on [0,1], b1 on [1,3], b2 after 3\n"
     "(parameters 1-4); u ~ N(0, su^2) shared by the spells of an observation,\n"
     "su = parameter 7, 12 points. Censored spell (c=1): -Lambda(d2); event\n"
     "spell: log(exp(-Lambda(d1)) - exp(-Lambda(d2)))."),
    ("nested", nested, ["b0", "b1", "a0", "a1", "su", "sv"],
     [["-0.25", "0.75", "0.35", "-0.55", "0.65", "0.55"],
      ["0.3", "-0.2", "-0.4", "0.3", "1.1", "0.9"],
      ["-0.2", "0.6", "0.2", "-0.5", "3.0", "3.0"]],
     "Three levels: school intercept u ~ N(0, su^2) (DRAW=_id, su = parameter 5),\n"
     "class intercepts v ~ N(0, sv^2) (DRAW=cls, several per school, nested in\n"
     "u, sv = parameter 6), 12 points each. LOGIT MODEL for pupil records (k=1):\n"
     "b0 + b1 x + u + v (parameters 1-2); PROBIT MODEL for school records (k=2):\n"
     "a0 + a1 x + u (parameters 3-4), which use u only. Some schools have no\n"
     "pupil records, some no school records."),
    ("nested_sure", nested_sure, ["b0", "g1", "g2", "su", "sv"],
     [["-0.75", "0.65", "0.55", "0.65", "0.55"],
      ["0.3", "-0.2", "-0.4", "1.1", "0.9"],
      ["-0.5", "0.4", "0.3", "3.0", "3.0"]],
     "Three levels, BINOMIAL MODEL, PROBABILITY = LOGISTIC(...): log C(n,k) +\n"
     "k log p + (n-k) log(1-p), p = F(b0 + g1 x + g2 z + u + v) (parameters\n"
     "1-3); school intercept u ~ N(0, su^2) (DRAW=_id, su = parameter 4), class\n"
     "intercepts v ~ N(0, sv^2) (DRAW=cls, nested in u, sv = parameter 5), 12\n"
     "points each. Records with n = 0 have probability exactly 1: some classes\n"
     "and whole schools have log-likelihood 0 below a node."),
    ("corr2", corr2, ["b0", "b1", "c0", "c1", "s1", "s2", "r12"],
     [["-0.25", "0.65", "0.45", "0.3", "0.75", "0.65", "0.45"],
      ["0.2", "-0.3", "0.1", "0.6", "1.2", "0.4", "-0.6"],
      ["-0.3", "0.5", "0.2", "0.3", "3.0", "3.0", "0.8"]],
     "Two-dimensional NORMAL DISTRIBUTION (u1, u2), 12 points per dimension, one\n"
     "draw per observation: standard deviations s1, s2 (parameters 5-6) and the\n"
     "correlation r12 (parameter 7); residual R'z with R the upper Cholesky\n"
     "factor of [s1^2, r12 s1 s2; r12 s1 s2, s2^2]. PROBIT MODEL (k=1): b0 + b1 x\n"
     "+ u1 (parameters 1-2); POISSON MODEL (k=2): mu = exp(c0 + c1 x + u2)\n"
     "(parameters 3-4). Observations with one kind of record integrate only\n"
     "that dimension (N(0, s1^2) or N(0, s2^2))."),
    ("mixture", mixlogit, ["p1", "p2", "p3", "q1", "q2", "g1", "g2"],
     [["-1.4", "0.05", "1.25", "-0.55", "0.65", "0.85", "-0.45"],
      ["-0.5", "0.3", "2.0", "-1.0", "0.2", "0.4", "0.3"],
      ["-4.0", "0.5", "4.0", "-0.5", "0.4", "0.8", "-0.4"]],
     "LOGIT MODEL with a FINITE MIXTURE intercept u, one draw per observation:\n"
     "POINTS = pts (INCREASING VECTOR, parameters 1-3 = p1 < p2 < p3), WEIGHTS =\n"
     "wts (INCREASING VECTOR, parameters 4-5 = thresholds q1 < q2), weights\n"
     "Phi(q1), Phi(q2) - Phi(q1), 1 - Phi(q2). No intercept: P(y=1 | u) = F(g1 x\n"
     "+ g2 z + u) (parameters 6-7). (c): points spread over [-4, 4]."),
    ("biggroups", binary("logit"), ["b0", "g1", "g2", "su"],
     [["-0.45", "0.85", "0.65", "0.75"], ["0.3", "-0.4", "1.2", "1.3"], ["-0.2", "0.5", "0.3", "3.0"]],
     "LOGIT MODEL with a random intercept in five groups of 2000 records: as\n"
     "logit (su = parameter 4, 12 points); every group's log integral lies far\n"
     "below -745, so the node sums must be formed on the log scale."),
]


def read_obs(folder):
    """The observations of the fixture's data.txt."""
    return refout.read_obs(os.path.join(FIXDIR, folder, "data.txt"))


def total(routine, th, obs):
    return sum((routine(th, o) for o in obs), mpf(0))


def evaluate(args):
    index, k = args
    folder, routine, names, vectors, note = FIXTURES[index]
    obs = read_obs(folder)
    th = [mpf(float(v)) for v in vectors[k]]
    lnl = total(routine, th, obs)
    grad = []
    for i in range(len(th)):
        up = list(th)
        dn = list(th)
        up[i] += STEP
        dn[i] -= STEP
        grad.append((total(routine, up, obs) - total(routine, dn, obs)) / (2 * STEP))
    return lnl, grad


def results():
    jobs = [(i, k) for i in range(len(FIXTURES)) for k in range(3)]
    with multiprocessing.Pool(max(1, min(len(jobs), os.cpu_count() or 1))) as pool:
        res = pool.map(evaluate, jobs, chunksize=1)
    for i, (folder, routine, names, vectors, note) in enumerate(FIXTURES):
        yield folder, names, vectors, note, res[3 * i:3 * i + 3]


cnum = refout.cnum


def header():
    out = []
    w = out.append
    w("// Reference integrated log-likelihoods and gradients of the fixtures under")
    w("// tests/fixtures/integ/: for each folder the total log-likelihood (weights")
    w("// 1) under the program's quadrature rule (12-point Gauss-Hermite per normal")
    w("// dimension, the K mass points of a finite mixture) and its gradient by the")
    w("// model parameters in the order of the STARTING VALUES entries, at three")
    w("// parameter vectors: (a) near the values that generated the data, (b)")
    w("// another ordinary point, (c) large residual standard deviations (3) or")
    w("// widely spread mixture points.  The numbers are exact values at 17")
    w("// significant digits, computed independently in %d-digit arithmetic, with" % DPS)
    w("// nodes and weights of its own, by tests/oracles/integ_oracle.py.")
    w("// Regenerate from the repository root with")
    w("//     python3 tests/oracles/integ_oracle.py --header > tests/estimate/integref.h")
    return refout.cppheader(out, "integref", "IntegRef", "integ",
                            max(len(f[2]) for f in FIXTURES), results(), [f[0] for f in FIXTURES])


if __name__ == "__main__":
    if "--header" in sys.argv[1:]:
        sys.stdout.write(header())
    else:
        refout.table(results())
