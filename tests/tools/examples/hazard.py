#!/usr/bin/env python3
"""Reference of examples/hazard: the frailty hazard model of spells.kez
with its duration spline, under the program's fixed 12-point Gauss-Hermite
rule, maximised by Newton's method; prints its block of exampleref.h.

The log-hazard at t months into a spell is k + f(t) + bdegree degree
+ bage age + sdperson x_q, f piecewise linear with f(0) = 0 and slopes
slope1 up to month 2, slope2 from 2 to 6 and slope3 after 6. With
Lambda(t) the integral of the hazard over [0, t], a censored spell adds
-Lambda(t1) and a spell that ended in (t1, t2] adds
log(exp(-Lambda(t1)) - exp(-Lambda(t2))); a person's spells share the
frailty node:
    lnL = sum over persons of log sum_q w_q exp(sum over spells of the above).
Run from the repository root:
    python3 tests/tools/examples/hazard.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import refkit  # noqa: E402
from refmath import FLOAT, MP, logsumexp  # noqa: E402

NODES = (2.0, 6.0)
rows = refkit.readrows("examples/hazard/spells.txt")
persons = refkit.groupby(rows)
nodes, weights = refkit.ghrule(12)


def cumbase(m, k, slopes, t):
    """The integral of exp(k + f(s)) over [0, t]."""
    edges = (0.0,) + NODES + (None,)
    total, v = 0, k
    for j, s in enumerate(slopes):
        a = edges[j]
        b = t if edges[j + 1] is None else min(edges[j + 1], t)
        if b <= a:
            break
        total += m.exp(v) * ((m.exp(s * (b - a)) - 1) / s if s != 0 else b - a)
        v += s * (b - a)
    return total


def loglik(p, m):
    k, s1, s2, s3, bdeg, bage, sd = (m.num(x) for x in p)
    slopes = (s1, s2, s3)
    xs = [m.num(x) for x in nodes]
    lw = [m.log(m.num(w)) for w in weights]
    total = 0
    for person in persons:
        spells = [(cens, cumbase(m, k, slopes, t1), cumbase(m, k, slopes, t2),
                   bdeg * degree + bage * age)
                  for _, degree, cens, t1, t2, age in person]
        terms = []
        for x, l in zip(xs, lw):
            s = l
            for cens, c1, c2, xb in spells:
                scale = m.exp(xb + sd * x)
                if cens:
                    s += -scale * c1
                else:
                    # log(exp(-L1) - exp(-L2)) = -L1 + log(1 - exp(-(L2 - L1)))
                    s += -scale * c1 + m.log(-(m.exp(-scale * (c2 - c1)) - 1))
            terms.append(s)
        total += logsumexp(m, terms)
    return total


start = [-2.07, 0.35, -0.12, -0.05, 0.33, -0.29, 0.58]
est, _ = refkit.maximise(lambda p: loglik(p, FLOAT), start)
lnl = loglik(est, MP)
grad = refkit.gradient(lambda p: loglik(p, MP), est, 1e-6)
refkit.emit("hazard", "hazard", "spells",
            ["k", "slope1", "slope2", "slope3", "bdegree", "bage", "sdperson"],
            "hazard: the log-likelihood of spells.kez with 12 Gauss-Hermite points for the "
            "frailty, written from the model's mathematics and maximised by Newton's method "
            "(hazard.py); the value at the maximum in 40-digit arithmetic.",
            est, lnl, max(abs(g) for g in grad))
