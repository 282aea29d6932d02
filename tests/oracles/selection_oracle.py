#!/usr/bin/env python3
"""The conditional log-likelihood of the selection fixture
(tests/fixtures/lik/selection), for test_seldenom.cpp.

Every record was selected (s = 1): its likelihood is the joint one of the
selection and its outcome y, over the probability of being selected,
  f(y; mu, sd) P(s = 1 | y) / P(s = 1),
with the selection index a = a0 + aw w and the outcome mean mu = b0 + bx x,
the two residuals jointly normal with deviations 1 and sd and correlation
rho:
  P(s = 1 | y) = Phi((a + rho (y - mu) / sd) / sqrt(1 - rho^2)),
  P(s = 1) = Phi(a).
The data values are taken in single precision, as the data set stores them.
Run: python3 tests/oracles/selection_oracle.py
"""
import os
import struct
from mpmath import mp, mpf, sqrt, log, ncdf, npdf

mp.dps = 30

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "fixtures", "lik", "selection", "data.txt")


def single(text):
    """The data set holds single-precision values."""
    return mpf(struct.unpack("f", struct.pack("f", float(text)))[0])


def records():
    out = []
    with open(DATA) as f:
        for line in f:
            _, w, x, y, s = line.split()
            out.append((single(w), single(x), single(y)))
    return out


def loglik(recs, a0, aw, b0, bx, sd, rho):
    a0, aw, b0, bx, sd, rho = map(mpf, (a0, aw, b0, bx, sd, rho))
    tot = mpf(0)
    for w, x, y in recs:
        a = a0 + aw * w
        mu = b0 + bx * x
        e = y - mu
        tot += log(npdf(e, 0, sd)) + log(ncdf((a + rho * e / sd) / sqrt(1 - rho * rho))) \
            - log(ncdf(a))
    return tot


def main():
    recs = records()
    for p in [(-0.1, 1.2, 1, 0.3, 0.5, 0.7), (0.2, 0.5, 1, 0.4, 0.8, 0.3),
              (-30, 0.5, 1, 0.4, 0.8, 0.3)]:
        print(p, mp.nstr(loglik(recs, *p), 20))


if __name__ == "__main__":
    main()
