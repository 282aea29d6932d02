#!/usr/bin/env python3
"""Reference log-likelihoods and gradients of the one-node likelihood tests.

For every fixture folder under tests/fixtures/lik/ this script reads the raw
data (data.txt, the text that kezprep turns into the data set) and computes,
with its own description of the model below and never with the program's
code, the total log-likelihood sum over the observations of log P(outcome)
(all weights 1) and its gradient by every parameter, in the order of the
STARTING VALUES entries of the fixture's model.kez, at three parameter
vectors: (a) near the values that generated the data, (b) another ordinary
point, (c) a point that drives the linear predictors far into the tails.

The log-likelihood is the exact mathematical value: every formula below is
the textbook density or probability of the class, evaluated in mpmath at 80
digits (data values and parameters are the exact doubles the program sees:
the data are dyadic numbers exact in single precision and each parameter is
the double nearest its decimal text).  The gradient is a central difference
with step 1e-30 at that precision, so its truncation and rounding errors lie
far below the 30 digits printed.

Run from the repository root:
    python3 tests/oracles/lik_oracle.py            # 30-digit table
    python3 tests/oracles/lik_oracle.py --header > tests/estimate/likref.h
Needs mpmath (Debian: python3-mpmath).
"""
import os
import sys

from mpmath import mp, mpf, exp, log, log1p, expm1, loggamma, ncdf, inf

import refout

mp.dps = 80
HERE = os.path.dirname(os.path.abspath(__file__))
FIXDIR = os.path.join(HERE, "..", "fixtures", "lik")
STEP = mpf("1e-30")


def logistic_logcdf(z):
    """log F(z), F(z) = 1 / (1 + exp(-z))."""
    return -log1p(exp(-z)) if z >= 0 else z - log1p(exp(z))


def logistic_cdf(z):
    if z == inf:
        return mpf(1)
    if z == -inf:
        return mpf(0)
    return 1 / (1 + exp(-z))


def normal_cdf(z):
    if z == inf:
        return mpf(1)
    if z == -inf:
        return mpf(0)
    return ncdf(z)


# ---------------------------------------------------------------- classes
# Each routine takes the parameter vector th (mpf, STARTING VALUES order)
# and one observation's numbers as read from data.txt (mpf, ID first), and
# returns that observation's log-likelihood.

def binary(cdf):
    # y x1 x2; parameters b0 g1 g2; P(y=1) = cdf(b0 + g1 x1 + g2 x2)
    def f(th, r):
        _, y, x1, x2 = r
        eta = th[0] + th[1] * x1 + th[2] * x2
        if cdf == "logit":
            return logistic_logcdf(eta if y == 1 else -eta)
        return log(ncdf(eta if y == 1 else -eta))
    return f


def ordered(cdf):
    # ylo yhi x1 x2; parameters c1 c2 c3 g1 g2.  The latent eta + e lies
    # between threshold ylo and threshold yhi, with threshold 0 = -inf and
    # threshold 4 = +inf: P = cdf(c_yhi - eta) - cdf(c_ylo - eta).
    F = logistic_cdf if cdf == "logit" else normal_cdf

    def f(th, r):
        _, lo, hi, x1, x2 = r
        eta = th[3] * x1 + th[4] * x2
        cut = [-inf, th[0], th[1], th[2], inf]
        l, u = cut[int(lo)] - eta, cut[int(hi)] - eta
        # both distributions are symmetric: in the upper tail take the
        # difference of the complements, which keeps its digits
        if l > 0:
            return log(F(-l) - F(-u))
        return log(F(u) - F(l))
    return f


def binomial(link):
    # k n x1 x2; parameters b0 g1 g2; p = link(b0 + g1 x1 + g2 x2);
    # log C(n, k) + k log p + (n - k) log(1 - p)
    def f(th, r):
        _, k, n, x1, x2 = r
        eta = th[0] + th[1] * x1 + th[2] * x2
        if link == "logistic":
            lp, lq = logistic_logcdf(eta), logistic_logcdf(-eta)
        elif link == "normprob":
            lp, lq = log(ncdf(eta)), log(ncdf(-eta))
        else:
            lp, lq = log(eta), log(1 - eta)
        lc = loggamma(n + 1) - loggamma(k + 1) - loggamma(n - k + 1)
        return lc + k * lp + (n - k) * lq
    return f


def poisson(th, r):
    # y t x1 x2; parameters b0 g1 g2; mu = t exp(b0 + g1 x1 + g2 x2)
    _, y, t, x1, x2 = r
    lmu = log(t) + th[0] + th[1] * x1 + th[2] * x2
    return y * lmu - exp(lmu) - loggamma(y + 1)


def negbin(disp):
    # y t x1 x2; parameters a0 a1 b0 g1 g2; dispersion a = exp(a0 + a1 x2)
    # ("exp") or a0 + a1 x2 ("linear"), mu = t exp(b0 + g1 x1 + g2 x2),
    # size 1/a, p = 1/(1 + a mu): lgamma(y + 1/a) - lgamma(1/a)
    # - lgamma(y + 1) + (1/a) log p + y log(1 - p)
    return lambda th, r: negbin_obs(disp, th, r)


def negbin_obs(disp, th, r):
    _, y, t, x1, x2 = r
    a = th[0] + th[1] * x2
    if disp == "exp":
        a = exp(a)
    mu = t * exp(th[2] + th[3] * x1 + th[4] * x2)
    s = 1 / a
    return (loggamma(y + s) - loggamma(s) - loggamma(y + 1)
            - s * log1p(a * mu) + y * (log(a * mu) - log1p(a * mu)))


def negbin_v1(th, r):
    # y x1 x2; parameters s0 s1 b0 g1 g2; size w = exp(s0 + s1 x2),
    # p = F(b0 + g1 x1 + g2 x2) logistic:
    # lgamma(y + w) - lgamma(w) - lgamma(y + 1) + w log p + y log(1 - p)
    _, y, x1, x2 = r
    w = exp(th[0] + th[1] * x2)
    eta = th[2] + th[3] * x1 + th[4] * x2
    return (loggamma(y + w) - loggamma(w) - loggamma(y + 1)
            + w * logistic_logcdf(eta) + y * logistic_logcdf(-eta))


def mnlogit(th, r):
    # y x1 x2; parameters a0 ga1 ga2 c0 gc1 gc2; v1 = a0 + ga1 x1 + ga2 x2
    # for y = 1, v2 = c0 + gc1 x1 + gc2 x2 for y = 2, and v0 = 0 for the base:
    # every other value of y (0 and 3 in the data)
    _, y, x1, x2 = r
    v = [mpf(0), th[0] + th[1] * x1 + th[2] * x2, th[3] + th[4] * x1 + th[5] * x2]
    m = max(v)
    chosen = v[int(y)] if y in (1, 2) else v[0]
    return chosen - m - log(sum(exp(vj - m) for vj in v))


def baseline(k, slopes, nodes, a, b):
    """Integral over [a, b] of exp(k + f(t)), f(0) = 0 and slope slopes[j]
    between nodes j-1 and j (node 0 = 0, the last slope to infinity)."""
    edges = [mpf(0)] + [mpf(n) for n in nodes] + [inf]
    total, v = mpf(0), k
    for j, s in enumerate(slopes):
        lo, hi = max(a, edges[j]), min(b, edges[j + 1])
        if hi > lo:
            vlo = v + s * (lo - edges[j])
            total += exp(vlo) * (expm1(s * (hi - lo)) / s if s != 0 else hi - lo)
        if edges[j + 1] == inf:
            break
        v += s * (edges[j + 1] - edges[j])
    return total


def spell(cens, d1, d2, lam):
    """Log-likelihood of a spell from its cumulative hazard function lam:
    censored at d2 (= d1): -lam(d2); an event in (d1, d2]:
    log(S(d1) - S(d2)), S = exp(-lam)."""
    if cens == 1:
        return -lam(d2)
    l1, l2 = -lam(d1), -lam(d2)
    return l1 + log(-expm1(l2 - l1))


def hazard(th, r):
    # c d1 d2 x1 x2; parameters k b0 b1 b2 g1 g2; hazard
    # exp(k + f(t) + g1 x1 + g2 x2), f slopes b0 | 1 | b1 | 3 | b2
    _, c, d1, d2, x1, x2 = r
    e = exp(th[4] * x1 + th[5] * x2)
    return spell(c, d1, d2,
                 lambda t: e * baseline(th[0], th[1:4], [1, 3], mpf(0), t))


def hazard_tm(th, recs):
    # one spell, its sub-records j = 1..n: c d1 d2 x1 tm z with tm = j;
    # parameters k b0 b1 g1 g2; on (j-1, j] the hazard is
    # exp(k + f(t) + g1 x1 + g2 z_j), f slopes b0 | 2 | b1
    _, c, d1, d2, x1, _, _ = recs[0]
    marks = [mpf(0)] + [rec[5] for rec in recs]

    def lam(t):
        tot = mpf(0)
        for j, rec in enumerate(recs):
            a, b = marks[j], min(t, marks[j + 1])
            if b > a:
                tot += exp(th[3] * x1 + th[4] * rec[6]) * baseline(th[0], th[1:3], [2], a, b)
        return tot
    return spell(c, d1, d2, lam)


# ---------------------------------------------------------------- fixtures
# folder: (routine, grouped by ID, parameter names, the three vectors,
#          the mapping note that goes into the header)
FIXTURES = [
    ("logit", binary("logit"), False, ["b0", "g1", "g2"],
     [["-0.5", "1.05", "0.75"], ["0.3", "-0.4", "1.5"], ["-0.5", "15.8", "-1.0"]],
     "LOGIT MODEL. P(y=1) = F(b0 + g1 x1 + g2 x2), F logistic. (c): predictors in [-41, 39]."),
    ("probit", binary("probit"), False, ["b0", "g1", "g2"],
     [["-0.55", "0.9", "0.85"], ["0.3", "-0.4", "1.5"], ["0.35", "14.2", "-0.5"]],
     "PROBIT MODEL, implicit N(0,1) residual. P(y=1) = Phi(b0 + g1 x1 + g2 x2).\n"
     "(c): predictors in [-35.15, 34.075] (Phi stays a normal double)."),
    ("ologit", ordered("logit"), False, ["c1", "c2", "c3", "g1", "g2"],
     [["0.1", "1.05", "1.9", "0.95", "-0.65"], ["-0.5", "0.25", "1.25", "0.5", "0.2"],
      ["-1.0", "0.0", "1.5", "16.0", "-4.0"]],
     "ORDERED LOGIT MODEL, THRESHOLDS = cuts (INCREASING VECTOR, parameters 1-3 =\n"
     "c1 < c2 < c3), no intercept, eta = g1 x1 + g2 x2. OUTCOMES = ylo yhi:\n"
     "P = F(c_yhi - eta) - F(c_ylo - eta) with c_0 = -inf, c_4 = +inf; category k\n"
     "is (k, k+1), some records carry a range (k, k+2). (c): eta in [-3, 40]; the\n"
     "negative side stays small because F(u - eta) - F(l - eta) of two finite\n"
     "thresholds cancels when both are near 1."),
    ("oprobit", ordered("probit"), False, ["c1", "c2", "c3", "g1", "g2"],
     [["-0.95", "0.05", "1.1", "0.85", "-0.85"], ["-1.5", "-0.25", "0.5", "0.4", "0.3"],
      ["-1.0", "0.0", "1.5", "13.8", "-0.5"]],
     "ORDERED PROBIT MODEL, thresholds as ologit (parameters 1-3), implicit N(0,1)\n"
     "residual, Phi in place of F. (c): eta in [-35, 34.5], every finite bound\n"
     "within 36.5 of eta (Phi stays a normal double)."),
    ("binom_logit", binomial("logistic"), False, ["b0", "g1", "g2"],
     [["-0.25", "0.85", "0.65"], ["0.4", "-0.3", "-0.2"], ["0.5", "15.8", "-1.0"]],
     "BINOMIAL MODEL, PROBABILITY = LOGISTIC(...): log C(n,k) + k log p +\n"
     "(n-k) log(1-p), p = F(b0 + g1 x1 + g2 x2). (c): predictors in [-40, 40]."),
    ("binom_probit", binomial("normprob"), False, ["b0", "g1", "g2"],
     [["-0.45", "0.55", "-0.35"], ["0.2", "-0.3", "0.1"], ["3.0", "-15.6", "-0.5"]],
     "BINOMIAL MODEL, PROBABILITY = NORMPROB(...): p = Phi(b0 + g1 x1 + g2 x2).\n"
     "(c): predictors in [-36.5, 3]; the upper side stays small because log(1-p)\n"
     "is formed from p itself."),
    ("binom_linear", binomial("linear"), False, ["b0", "g1", "g2"],
     [["0.21", "0.48", "0.22"], ["0.3", "0.3", "0.1"], ["0.9999", "-0.999", "0.00005"]],
     "BINOMIAL MODEL, PROBABILITY = LINEAR(...): p = b0 + g1 x1 + g2 x2 with x1, x2\n"
     "in [0, 1]. (c): p in [0.0009, 0.99995]."),
    ("negbin", negbin("exp"), False, ["a0", "a1", "b0", "g1", "g2"],
     [["-0.45", "0.25", "0.38", "0.47", "-0.43"], ["0.3", "-0.6", "-0.2", "0.9", "0.3"],
      ["1.5", "-3.0", "0.5", "15.6", "-1.0"]],
     "NEGATIVE BINOMIAL MODEL, EXPOSURE = t, DISPERSION = EXP(PAR a0 + PAR a1 * x2),\n"
     "INCIDENCE = EXP(PAR b0 + REGSET x). Parameters 1-2 enter the dispersion\n"
     "a = exp(a0 + a1 x2) (variance mu + a mu^2, size 1/a); mu = t exp(b0 + g1 x1\n"
     "+ g2 x2); lgamma(y+1/a) - lgamma(1/a) - lgamma(y+1) - (1/a) log(1 + a mu)\n"
     "+ y log(a mu / (1 + a mu)). (c): incidence predictors in [-39.5, 39.5]."),
    ("negbin_disp", negbin("linear"), False, ["a0", "a1", "b0", "g1", "g2"],
     [["0.5", "0.35", "0.18", "0.47", "-0.43"], ["1.2", "-0.5", "-0.2", "0.9", "0.3"],
      ["0.05", "2.0", "0.5", "15.6", "-1.0"]],
     "NEGATIVE BINOMIAL MODEL, EXPOSURE = t, DISPERSION = PAR a0 + PAR a1 * x2\n"
     "(no EXP: the dispersion is its own linear predictor, which must stay above\n"
     "0), INCIDENCE = EXP(PAR b0 + REGSET x). Parameters 1-2 give a = a0 + a1 x2;\n"
     "otherwise as negbin. (c): a in {0.05, 2.05}, incidence predictors in\n"
     "[-39.5, 39.5]."),
    ("negbin_v1", negbin_v1, False, ["s0", "s1", "b0", "g1", "g2"],
     [["0.65", "-0.25", "0.22", "0.38", "-0.32"], ["0.0", "0.5", "-0.6", "0.2", "0.3"],
      ["2.0", "-3.0", "0.5", "15.6", "-1.0"]],
     "NEGATIVE BINOMIAL MODEL under OPTION VERSION = 1: SCALE = EXP(PAR s0 +\n"
     "PAR s1 * x2), PROBABILITY = LOGISTIC(PAR b0 + REGSET x). Parameters 1-2 give\n"
     "the size w = exp(s0 + s1 x2), p = F(b0 + g1 x1 + g2 x2): lgamma(y+w) -\n"
     "lgamma(w) - lgamma(y+1) + w log p + y log(1-p). (c): predictors in\n"
     "[-39.5, 39.5]."),
    ("poisson", poisson, False, ["b0", "g1", "g2"],
     [["0.55", "0.42", "-0.38"], ["-0.2", "0.8", "0.5"], ["0.5", "15.6", "-1.0"]],
     "POISSON MODEL, EXPOSURE = t: y log mu - mu - lgamma(y+1), mu = t exp(b0 +\n"
     "g1 x1 + g2 x2). (c): predictors in [-39.5, 39.5]."),
    ("mnlogit", mnlogit, False, ["a0", "ga1", "ga2", "c0", "gc1", "gc2"],
     [["0.25", "0.75", "-0.55", "-0.25", "-0.8", "0.65"],
      ["-0.5", "0.15", "0.4", "0.6", "0.3", "-0.7"],
      ["0.5", "15.6", "-1.0", "-0.5", "-15.8", "1.0"]],
     "MULTINOMIAL LOGIT MODEL, OUTCOME = y in {0, 1, 2, 3}; 0 and 3 have no\n"
     "equation and form the base.\n"
     "MODEL 1 = a0 + ga1 x1 + ga2 x2 (parameters 1-3), MODEL 2 = c0 + gc1 x1 +\n"
     "gc2 x2 (parameters 4-6). (c): both equations in [-40, 40]."),
    ("hazard", hazard, False, ["k", "b0", "b1", "b2", "g1", "g2"],
     [["-0.95", "0.35", "0.0", "-0.15", "0.38", "-0.45"],
      ["-0.3", "-0.2", "0.15", "0.05", "0.1", "0.3"],
      ["0.6", "0.5", "-0.5", "0.3", "-16.8", "2.0"]],
     "HAZARD MODEL without time marks, DURSPLINE(ORIGIN=0, REF=base) + REGSET x,\n"
     "base: NODES = 1 3; INTERCEPT (full effect). Baseline log-hazard k + f(t),\n"
     "f(0) = 0 with slope b0 on [0,1], b1 on [1,3], b2 after 3 (parameters 1-4),\n"
     "times exp(g1 x1 + g2 x2). Censored spell (c=1, d1=d2): -Lambda(d2); event\n"
     "spell: log(exp(-Lambda(d1)) - exp(-Lambda(d2))). (c): predictors in\n"
     "[-42, 2]; the log-survivals of event spells stay above -745. Vector (a)\n"
     "has the slope b1 = 0 exactly."),
    ("hazard_tm", hazard_tm, True, ["k", "b0", "b1", "g1", "g2"],
     [["-0.75", "0.25", "-0.15", "0.45", "0.65"], ["-0.2", "-0.3", "0.1", "-0.4", "0.2"],
      ["-19.0", "0.3", "-0.2", "20.0", "1.0"]],
     "HAZARD MODEL with TIMEMARKS = tm (level-2 sub-records j = 1..n at tm = j,\n"
     "covering (j-1, j]), DURSPLINE(ORIGIN=0, REF=base) + REGSET x (VAR = x1 z),\n"
     "base: NODES = 2; INTERCEPT. Log-hazard on (j-1, j]: k + f(t) + g1 x1 +\n"
     "g2 z_j, f slopes b0 on [0,2], b1 after 2 (parameters 1-3). Likelihood of\n"
     "the spells as in hazard. (c): k + g1 x1 + g2 z in [-40, 2], the extreme\n"
     "carried by the spell's fixed x1: within a spell the sub-records' hazards\n"
     "differ by at most e^2, since log(S(d1) - S(d2)) is formed from the two\n"
     "cumulative log-survivals, whose difference loses digits when the window's\n"
     "hazard is far below the hazard before it."),
]


def read_rows(folder, grouped):
    rows = []
    with open(os.path.join(FIXDIR, folder, "data.txt")) as fh:
        for line in fh:
            if line.strip():
                rows.append([mpf(float(w)) for w in line.split()])
    if not grouped:
        return rows
    spells = []
    for r in rows:
        if spells and spells[-1][0][0] == r[0]:
            spells[-1].append(r)
        else:
            spells.append([r])
    return spells


def total(routine, th, obs):
    return sum((routine(th, o) for o in obs), mpf(0))


def evaluate(routine, theta, obs):
    th = [mpf(float(v)) for v in theta]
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
    for folder, routine, grouped, names, vectors, note in FIXTURES:
        obs = read_rows(folder, grouped)
        yield folder, names, vectors, note, [evaluate(routine, v, obs) for v in vectors]


cnum = refout.cnum


def header():
    out = []
    w = out.append
    w("// Reference log-likelihoods and gradients of the one-node likelihood")
    w("// fixtures under tests/fixtures/lik/: for each folder the total")
    w("// log-likelihood (weights 1) and its gradient by the model parameters in")
    w("// the order of the STARTING VALUES entries, at three parameter vectors:")
    w("// (a) near the values that generated the data, (b) another ordinary point,")
    w("// (c) a point that drives the linear predictors far into the tails.")
    w("// The numbers are exact values at 17 significant digits, computed")
    w("// independently in 80-digit arithmetic by tests/oracles/lik_oracle.py.")
    w("// Regenerate from the repository root with")
    w("//     python3 tests/oracles/lik_oracle.py --header > tests/estimate/likref.h")
    return refout.cppheader(out, "likref", "LikRef", "lik",
                            6, results(), [f[0] for f in FIXTURES])


if __name__ == "__main__":
    if "--header" in sys.argv[1:]:
        sys.stdout.write(header())
    else:
        refout.table(results())
