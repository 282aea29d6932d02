#!/usr/bin/env python3
"""Reference of examples/joint: the linear model of the log length of stay
and the logit of readmission of stays.kez, with correlated hospital effects
(u1 of the length of stay, not integrated; u2 of readmission, integrated
with the program's fixed 24-point Gauss-Hermite rule given the lengths of
stay), maximised by Newton's method; prints its block of exampleref.h
with, in its comment, the exact log-likelihood at the maximum (the
readmission effect integrated by adaptive quadrature instead).

For a hospital with n patients, residuals r_i = lstay_i - (b0 + bage age_i
+ bemerg emerg_i + bteach teach), u1 ~ N(0, s1^2), u2 ~ N(0, s2^2) with
correlation rho, and patient residuals N(0, se^2):
    f(lstay) = the normal density with covariance se^2 I + s1^2 11',
    u1 | lstay ~ N(m1, v1),  v1 = s1^2 se^2 / (se^2 + n s1^2),
                             m1 = s1^2 sum r_i / (se^2 + n s1^2),
    u2 | lstay ~ N(mu, tau^2),  mu = rho s2 m1 / s1,
                                tau^2 = s2^2 (1 - rho^2) + (rho s2 / s1)^2 v1,
    L = f(lstay) E[ prod_i p_i^readm_i (1 - p_i)^(1 - readm_i) ],
    p_i = 1 / (1 + exp(-(a0 + aage age_i + aemerg emerg_i + u2))),
the expectation over u2 | lstay. Run from the repository root:
    python3 tests/tools/examples/joint.py
"""
import os
import sys

import mpmath

sys.path.insert(0, os.path.dirname(__file__))
import refkit  # noqa: E402
from refmath import FLOAT, MP, logsumexp  # noqa: E402

rows = refkit.readrows("examples/joint/stays.txt")
hospitals = refkit.groupby(rows)
nodes, weights = refkit.ghrule(24)


def parts(p, m, hosp):
    """The log density of the lengths of stay, the conditional mean and
    standard deviation of u2, and the readmission log-likelihood at u2."""
    b0, bage, bemerg, bteach, a0, aage, aemerg, s1, s2, rho, se = (m.num(x) for x in p)
    n = len(hosp)
    r = [lstay - (b0 + bage * age + bemerg * emerg + bteach * teach)
         for _, teach, lstay, _, age, emerg in hosp]
    sr, srr = sum(r), sum(x * x for x in r)
    big = se * se + n * s1 * s1
    logf = (-n * m.log(2 * m.pi) / 2 - (n - 1) * m.log(se) - m.log(big) / 2
            - (srr / (se * se) - s1 * s1 * sr * sr / (se * se * big)) / 2)
    v1, m1 = s1 * s1 * se * se / big, s1 * s1 * sr / big
    mu = rho * s2 * m1 / s1
    tau = m.sqrt(s2 * s2 * (1 - rho * rho) + (rho * s2 / s1) ** 2 * v1)

    def logbin(u):
        s = 0
        for _, _, _, readm, age, emerg in hosp:
            eta = a0 + aage * age + aemerg * emerg + u
            # log p = -log(1 + exp(-eta)), log(1 - p) = -log(1 + exp(eta))
            s -= m.log1p(m.exp(-eta if readm else eta))
        return s

    return logf, mu, tau, logbin


def loglik(p, m):
    total = 0
    lw = [m.log(m.num(w)) for w in weights]
    xs = [m.num(x) for x in nodes]
    for hosp in hospitals:
        logf, mu, tau, logbin = parts(p, m, hosp)
        total += logf + logsumexp(m, [l + logbin(mu + tau * x) for x, l in zip(xs, lw)])
    return total


def exactloglik(p):
    total = 0
    for hosp in hospitals:
        logf, mu, tau, logbin = parts(p, MP, hosp)
        e = mpmath.quad(lambda z: mpmath.exp(logbin(mu + tau * z)) * mpmath.npdf(z),
                        [-mpmath.inf, -4, 0, 4, mpmath.inf])
        total += logf + mpmath.log(e)
    return total


names = ["b0", "bage", "bemerg", "bteach", "a0", "aage", "aemerg",
         "sdhstay", "sdhreadm", "rho", "sdpat"]
start = [1.21, 0.086, 0.32, -0.19, -1.04, 0.22, 0.50, 0.28, 0.80, 0.37, 0.48]
est, _ = refkit.maximise(lambda p: loglik(p, FLOAT), start)
lnl = loglik(est, MP)
grad = refkit.gradient(lambda p: loglik(p, MP), est, 1e-6)
exact = exactloglik(est)
refkit.emit("joint", "joint", "stays", names,
            "joint: the log-likelihood of stays.kez, the lengths of stay in closed form and the "
            "readmission effect integrated given them with 24 Gauss-Hermite points, written "
            "from the model's mathematics and maximised by Newton's method (joint.py); the value "
            "at the maximum in 40-digit arithmetic. The exact log-likelihood there (the readmission "
            "effect integrated by adaptive quadrature, mpmath.quad): %s." % mpmath.nstr(exact, 14),
            est, lnl, max(abs(g) for g in grad))
print("// The exact log-likelihood at the same estimates, which the example's fit must match as well.")
print("inline constexpr double joint_exactlnl = %s;" % mpmath.nstr(exact, 14))
