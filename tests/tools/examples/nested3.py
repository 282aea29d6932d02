#!/usr/bin/env python3
"""Reference of examples/nested3: the three-level logit of classes.kez
under the program's fixed 12-point Gauss-Hermite rule in each of the two
dimensions, maximised by Newton's method; prints its block of
exampleref.h.

    lnL = sum over schools of log sum_q w_q prod over the school's classes
          of sum_r w_r prod over the class's pupils of P(pass | q, r),
    logit P(pass = 1 | q, r) = b0 + bprior prior + btown town
                               + sdschool x_q + sdclass x_r.
Run from the repository root:
    python3 tests/tools/examples/nested3.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import refkit  # noqa: E402
from refmath import FLOAT, MP, logsumexp  # noqa: E402

rows = refkit.readrows("examples/nested3/classes.txt")
schools = [refkit.groupby(s, key=lambda r: r[2]) for s in refkit.groupby(rows)]
nodes, weights = refkit.ghrule(12)


def loglogistic(m, y, eta):
    """log P(y | eta) of the logit, without overflow."""
    s = eta if y else -eta
    return -m.log1p(m.exp(-s)) if s > 0 else s - m.log1p(m.exp(s))


def loglik(p, m):
    b0, bprior, btown, sds, sdc = (m.num(x) for x in p)
    xs = [m.num(x) for x in nodes]
    lw = [m.log(m.num(w)) for w in weights]
    total = 0
    for school in schools:
        outer = []
        for xq, lq in zip(xs, lw):
            s = lq
            for cls in school:
                inner = []
                for xr, lr in zip(xs, lw):
                    t = lr
                    for _, town, _, y, prior in cls:
                        t += loglogistic(m, y, b0 + bprior * prior + btown * town
                                         + sds * xq + sdc * xr)
                    inner.append(t)
                s += logsumexp(m, inner)
            outer.append(s)
        total += logsumexp(m, outer)
    return total


start = [-0.32, 0.93, 1.08, 0.63, 0.39]
est, _ = refkit.maximise(lambda p: loglik(p, FLOAT), start)
lnl = loglik(est, MP)
grad = refkit.gradient(lambda p: loglik(p, MP), est, 1e-6)
refkit.emit("nested3", "nested3", "classes", ["b0", "bprior", "btown", "sdschool", "sdclass"],
            "nested3: the log-likelihood of classes.kez with 12 Gauss-Hermite points in each of "
            "the school's and the class's dimension, written from the model's mathematics and "
            "maximised by Newton's method (nested3.py); the value at the maximum in 40-digit "
            "arithmetic.",
            est, lnl, max(abs(g) for g in grad))
