#!/usr/bin/env python3
"""Reference of examples/slopes, written without kez: the log-likelihood
of the Poisson model with a random intercept and a random slope of
visits.kez,

    lnL = sum over patients of log integral prod_j Pois(visits_j; mu_j(u))
                                               phi2(u; 0, Sigma) du,
    mu_j(u) = months_j exp(b0 + bold old + byear year_j + u0 + u1 year_j),
    Sigma = [[sd0^2, rho sd0 sd1], [rho sd0 sd1, sd1^2]],

with Pois(y; mu) = mu^y exp(-mu) / y! (every constant included), by two
rules:

- the adaptive Gauss-Hermite rule: for each patient the integrand's mode
  and curvature (Newton's method), and an n x n product rule centred at
  the mode and scaled by the inverse curvature's Cholesky factor;
- the fixed Gauss-Hermite rule that kez documents: u = L z with L the
  lower Cholesky factor of Sigma and z on the n x n product rule of the
  standard normal, the same nodes for every patient.

Maximises the adaptive value (Newton's method on sd0, sd1 and rho
transformed to the real line) and prints the maximum with 8 x 8, 10 x 10
and 16 x 16 nodes, then the fixed rule's value at the estimates of a kez
fit when they are given. Needs python3 with numpy (Debian's
python3-numpy). Run from the repository root:

    /usr/bin/python3 tests/tools/examples/slopes_aq.py
    /usr/bin/python3 tests/tools/examples/slopes_aq.py --fixed N b0 bold byear sd0 sd1 rho

With --centred the covariate is the column yearc instead (visitsc.kez).
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
import refkit  # noqa: E402

centred = "--centred" in sys.argv
argv = [a for a in sys.argv[1:] if a != "--centred"]
rows = refkit.readrows("examples/slopes/visits.txt")
# id old visits months year yearc; every patient has 10 records.
data = np.array([r[1:] for r in rows], dtype=float)
npat = len(rows) // 10
old = data[:, 0].reshape(npat, 10)
y = data[:, 1].reshape(npat, 10)
t = data[:, 2].reshape(npat, 10)
x = data[:, 4 if centred else 3].reshape(npat, 10)
lgy = np.array([[math.lgamma(v + 1) for v in row] for row in y])
const = (y * np.log(t) - lgy).sum(axis=1)  # log t^y / y! per patient


def ghrule(n):
    """Nodes and weights of the n-point rule for the weight exp(-z^2)."""
    z, w = np.polynomial.hermite.hermgauss(n)
    return z, w


def unpack(p):
    b0, bold, byear, lsd0, lsd1, arho = p
    sd0, sd1, rho = math.exp(lsd0), math.exp(lsd1), math.tanh(arho)
    sigma = np.array([[sd0 * sd0, rho * sd0 * sd1], [rho * sd0 * sd1, sd1 * sd1]])
    return b0, bold, byear, sigma


def fixedpart(b0, bold, byear):
    return b0 + bold * old + byear * x  # npat x 10


def logcond(a, u0, u1):
    """log prod_j Pois(y_j; mu_j) for patients' nodes u0, u1 (npat x K)."""
    eta = a[:, None, :] + u0[:, :, None] + u1[:, :, None] * x[:, None, :]
    return (y[:, None, :] * eta - t[:, None, :] * np.exp(eta)).sum(axis=2) + const[:, None]


def modes(a, sinv):
    """Each patient's mode of log p(y | u) - u' Sigma^-1 u / 2 and minus its
    Hessian there, by Newton's method with the step held to length 1."""
    u = np.zeros((npat, 2))
    for _ in range(100):
        eta = a + u[:, :1] + u[:, 1:] * x
        mu = t * np.exp(eta)
        g = np.stack([(y - mu).sum(1), ((y - mu) * x).sum(1)], 1) - u @ sinv
        h = np.empty((npat, 2, 2))
        h[:, 0, 0] = mu.sum(1)
        h[:, 0, 1] = h[:, 1, 0] = (mu * x).sum(1)
        h[:, 1, 1] = (mu * x * x).sum(1)
        h += sinv
        step = np.linalg.solve(h, g[:, :, None])[:, :, 0]
        size = np.maximum(1.0, np.linalg.norm(step, axis=1))
        u += step / size[:, None]
        if np.abs(step).max() < 1e-12:
            break
    return u, h


def adaptive(p, n):
    b0, bold, byear, sigma = unpack(p)
    sinv = np.linalg.inv(sigma)
    a = fixedpart(b0, bold, byear)
    mode, h = modes(a, sinv)
    lfac = np.linalg.cholesky(np.linalg.inv(h))  # npat x 2 x 2
    z, w = ghrule(n)
    z1, z2 = [v.ravel() for v in np.meshgrid(z, z, indexing="ij")]
    lw = np.log(np.outer(w, w).ravel()) + z1 * z1 + z2 * z2
    zz = np.sqrt(2.0) * np.stack([z1, z2])  # 2 x K
    u = mode[:, :, None] + lfac @ zz  # npat x 2 x K
    uq = np.einsum("pik,ij,pjk->pk", u, sinv, u)
    lp = logcond(a, u[:, 0], u[:, 1]) - 0.5 * uq
    lp += lw - math.log(2 * math.pi) - 0.5 * math.log(np.linalg.det(sigma))
    lp += np.log(np.linalg.det(lfac))[:, None] + math.log(2.0)
    top = lp.max(1)
    return float((top + np.log(np.exp(lp - top[:, None]).sum(1))).sum())


def fixed(est, n):
    """kez's fixed rule at natural parameters (b0, bold, byear, sd0, sd1, rho)."""
    b0, bold, byear, sd0, sd1, rho = est
    lfac = np.array([[sd0, 0.0], [rho * sd1, sd1 * math.sqrt(1 - rho * rho)]])
    z, w = ghrule(n)
    z1, z2 = [v.ravel() for v in np.meshgrid(z, z, indexing="ij")]
    u = lfac @ (np.sqrt(2.0) * np.stack([z1, z2]))
    lw = np.log(np.outer(w, w).ravel() / math.pi)
    a = fixedpart(b0, bold, byear)
    k = u.shape[1]
    lp = logcond(a, np.broadcast_to(u[0], (npat, k)), np.broadcast_to(u[1], (npat, k))) + lw
    top = lp.max(1)
    return float((top + np.log(np.exp(lp - top[:, None]).sum(1))).sum())


def natural(p):
    return [p[0], p[1], p[2], math.exp(p[3]), math.exp(p[4]), math.tanh(p[5])]


if argv and argv[0] == "--fixed":
    n = int(argv[1])
    est = [float(v) for v in argv[2:8]]
    print(f"fixed {n} x {n} rule at the given estimates: lnL {fixed(est, n):.4f}")
    sys.exit(0)

start = [-2.4, 0.1, 0.07, math.log(0.5), math.log(0.3 * (2.87 if centred else 1)), 0.0]
if centred:
    start[3] = math.log(1.4)
est, lnl = refkit.maximise(lambda p: adaptive(p, 10), start, tol=1e-10, log=open(os.devnull, "w"))
names = ["b0", "bold", "byear", "sd0", "sd1", "rho"]
print("adaptive 10 x 10 maximum: " + ", ".join(f"{n} {v:.5f}" for n, v in zip(names, natural(est))))
for n in (8, 10, 16):
    print(f"adaptive {n} x {n} rule at that maximum: lnL {adaptive(est, n):.4f}")
for n in (12, 24, 48):
    print(f"fixed {n} x {n} rule at that maximum: lnL {fixed(natural(est), n):.4f}")
