#!/usr/bin/env python3
"""Reference of examples/ri_poisson: the random-intercept Poisson model of
sickdays.kez under the program's fixed 24-point Gauss-Hermite rule,
maximised by Newton's method; prints its block of exampleref.h.

    lnL = sum over firms of log sum_q w_q prod_i Pois(spells_i; mu_iq),
    mu_iq = months_i exp(b0 + bage age_i + bmanual manual_i + bshifts shifts
                         + sdfirm x_q),
Pois(y; mu) = mu^y exp(-mu) / y!. Run from the repository root:
    python3 tests/tools/examples/ri_poisson.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import refkit  # noqa: E402
from refmath import FLOAT, MP, logsumexp  # noqa: E402

rows = refkit.readrows("examples/ri_poisson/sickdays.txt")
firms = refkit.groupby(rows)
nodes, weights = refkit.ghrule(24)


def loglik(p, m):
    b0, bage, bmanual, bshifts, sd = (m.num(x) for x in p)
    xs = [m.num(x) for x in nodes]
    lw = [m.log(m.num(w)) for w in weights]
    total = 0
    for firm in firms:
        terms = []
        for x, l in zip(xs, lw):
            s = l
            for _, shifts, y, months, age, manual in firm:
                eta = b0 + bage * age + bmanual * manual + bshifts * shifts + sd * x
                mu = months * m.exp(eta)
                s += y * m.log(mu) - mu - m.lgamma(y + 1)
            terms.append(s)
        total += logsumexp(m, terms)
    return total


start = [-2.3, 0.18, 0.37, 0.47, 0.58]
est, _ = refkit.maximise(lambda p: loglik(p, FLOAT), start)
lnl = loglik(est, MP)
grad = refkit.gradient(lambda p: loglik(p, MP), est, 1e-6)
refkit.emit("ri_poisson", "ri_poisson", "sickdays", ["b0", "bage", "bmanual", "bshifts", "sdfirm"],
            "ri_poisson: the 24-point Gauss-Hermite log-likelihood of sickdays.kez, written from the "
            "model's mathematics and maximised by Newton's method (ri_poisson.py); the value at the "
            "maximum in 40-digit arithmetic.",
            est, lnl, max(abs(g) for g in grad))
