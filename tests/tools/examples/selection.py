#!/usr/bin/env python3
"""Reference of examples/selection: the probit selection equation and the
linear wage equation of wages.kez with correlated residuals (the sample
selection model), whose likelihood has a closed form; maximised by
Newton's method; prints its block of exampleref.h.

With eta = a0 + aeduc educ + akids kids, xb = b0 + beduc educ + bexper
exper, the probit residual's standard deviation 1, the wage residual's
sdwage and their correlation rho:
    works = 0:  log Phi(-eta),
    works = 1:  log phi(r) - log sdwage + log Phi((eta + rho r) / sqrt(1 - rho^2)),
                r = (lwage - xb) / sdwage.
Run from the repository root:
    python3 tests/tools/examples/selection.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import refkit  # noqa: E402
from refmath import FLOAT, MP  # noqa: E402

rows = refkit.readrows("examples/selection/wages.txt")


def loglik(p, m):
    a0, aeduc, akids, b0, beduc, bexper, sd, rho = (m.num(x) for x in p)
    total = 0
    for _, works, lwage, educ, exper, kids in rows:
        eta = a0 + aeduc * educ + akids * kids
        if not works:
            total += m.logphi(-eta)
            continue
        r = (lwage - (b0 + beduc * educ + bexper * exper)) / sd
        total += (-r * r / 2 - m.log(2 * m.pi) / 2 - m.log(sd)
                  + m.logphi((eta + rho * r) / m.sqrt(1 - rho * rho)))
    return total


start = [0.26, 0.11, -0.48, 1.48, 0.078, 0.023, 0.40, 0.48]
est, _ = refkit.maximise(lambda p: loglik(p, FLOAT), start)
lnl = loglik(est, MP)
grad = refkit.gradient(lambda p: loglik(p, MP), est, 1e-6)
refkit.emit("selection", "selection", "wages",
            ["a0", "aeduc", "akids", "b0", "beduc", "bexper", "sdwage", "rho"],
            "selection: the closed-form log-likelihood of the sample selection model of wages.kez "
            "(sdwork fixed at 1 and left out), written from the model's mathematics and maximised "
            "by Newton's method (selection.py); the value at the maximum in 40-digit arithmetic.",
            est, lnl, max(abs(g) for g in grad))
