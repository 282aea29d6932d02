#!/usr/bin/env python3
"""Reference log-likelihoods and gradients of the fixtures under
tests/fixtures/condint/: group intercepts u ~ N(0, su^2) that probit (and
Poisson) outcomes integrate out while the groups' continuous outcomes keep
them as residuals that are not integrated.

For every observation this script forms, with its own description of the
model below and never with the program's code, the joint normal
distribution of the observation's intercepts U (one per group) and the
residuals r = w - c0 of its continuous outcomes (r = lc U_g + e, e ~ N(0,
se^2) per outcome, independent).  The observation's likelihood is the
marginal normal density of r times the integral, over the conditional
normal distribution of U given r, of the probit probabilities Phi(+-(a0 +
a1 x + U_g)) and Poisson probabilities (log mean p0 + lam U_g) of its
other outcomes.  The conditional distribution comes from the full joint
covariance matrix: mean C_ur C_rr^-1 r and covariance C_uu - C_ur C_rr^-1
C_ru, whatever the number of groups.  The integral is the product
Gauss-Hermite rule with 8 points per intercept, through the Cholesky
factor of the conditional covariance, with nodes and weights computed in
integ_oracle.py (Golub and Welsch), whose weights sum to 1; the program's
own 8-point weights sum to 1 - 3.1e-12, so the two totals differ by about
that much per group, far inside the tests' 1e-10 relative tolerance.

Everything is evaluated in mpmath at 50 digits; the gradient is a central
difference with step 1e-20, by every parameter in the order of the STARTING
VALUES entries of the fixture's model.kez, at three parameter vectors: (a)
the values that generated the data, (b) another ordinary point, (c) a large
intercept standard deviation with a small record residual (strong
conditioning).

Run from the repository root:
    python3 tests/oracles/condint_oracle.py            # 30-digit table
    python3 tests/oracles/condint_oracle.py --header > tests/estimate/condintref.h
Needs mpmath (Debian: python3-mpmath).
"""
import itertools
import multiprocessing
import os
import sys

from mpmath import mp, mpf, matrix, exp, log, sqrt, pi, ncdf, loggamma, lu_solve, det, cholesky

import refout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import integ_oracle as IO  # noqa: E402  (Gauss-Hermite nodes and weights)

DPS = 50
mp.dps = DPS
FIXDIR = os.path.join(HERE, "..", "fixtures", "condint")
STEP = mpf("1e-20")
NPOINTS = 8
ZS, WS = IO.gauss_hermite(NPOINTS)


def lse(terms):
    m = max(terms)
    return m + log(sum(exp(t - m) for t in terms))


def obs_lnl(p, recs):
    """recs: (group, k, y, x, w) of one observation; p: parameters by name."""
    groups = sorted({r[0] for r in recs})
    gi = {g: i for i, g in enumerate(groups)}
    G = len(groups)
    cont = [r for r in recs if r[1] == 2]
    other = [r for r in recs if r[1] != 2]
    n = len(cont)
    su2 = p["su"] ** 2
    lc = p.get("lc", mpf(1))
    # Joint covariance blocks.
    Cuu = matrix(G, G)
    for i in range(G):
        Cuu[i, i] = su2
    Crr = matrix(n, n)
    Cur = matrix(G, n)
    for a, ra in enumerate(cont):
        Cur[gi[ra[0]], a] = lc * su2
        for b, rb in enumerate(cont):
            Crr[a, b] = (lc * lc * su2 if ra[0] == rb[0] else 0) + (p["se"] ** 2 if a == b else 0)
    r = matrix([c[4] - p["c0"] for c in cont])
    # Marginal density of r.
    sol = lu_solve(Crr, r)
    quad = sum(r[i] * sol[i] for i in range(n))
    lnl = -(n * log(2 * pi) + log(det(Crr)) + quad) / 2
    # Conditional distribution of U given r.
    mean = Cur * sol
    K = matrix(n, G)
    for j in range(G):
        col = lu_solve(Crr, matrix([Cur[j, a] for a in range(n)]))
        for a in range(n):
            K[a, j] = col[a]
    cov = Cuu - Cur * K
    L = cholesky(cov)

    def node(U):
        s = mpf(0)
        for g, k, y, x, _ in other:
            v = U[gi[g]]
            if k == 1:
                eta = p["a0"] + p["a1"] * x + v
                s += log(ncdf(eta if y == 1 else -eta))
            else:
                lmu = p["p0"] + p["lam"] * v
                s += y * lmu - exp(lmu) - loggamma(y + 1)
        return s

    terms = []
    for idx in itertools.product(range(NPOINTS), repeat=G):
        z = [ZS[i] for i in idx]
        U = [mean[a] + sum(L[a, b] * z[b] for b in range(G)) for a in range(G)]
        lw = sum(log(WS[i]) for i in idx)
        terms.append(lw + node(U))
    return lnl + lse(terms)


def read_obs(folder, twogroups):
    obs = []
    with open(os.path.join(FIXDIR, folder, "data.txt")) as fh:
        for line in fh:
            if not line.strip():
                continue
            v = [mpf(float(t)) for t in line.split()]
            if twogroups:
                rec = (int(v[2]), int(v[3]), v[4], v[5], v[6])
            else:
                rec = (1, int(v[2]), v[3], v[4], v[5])
            if obs and obs[-1][0] == v[0]:
                obs[-1][1].append(rec)
            else:
                obs.append((v[0], [rec]))
    return [o[1] for o in obs]


# folder, parameter names (STARTING VALUES order), two groups, vectors, note
FIXTURES = [
    ("probit", ["c0", "a0", "a1", "su", "se"], False,
     [["1.5", "-0.3", "0.8", "0.8", "0.6"],
      ["1.2", "0.1", "0.5", "1.1", "0.9"],
      ["1.7", "-0.6", "1.2", "2.5", "0.25"]],
     "(a) the generating values, (b) another point, (c) su 2.5, se 0.25."),
    ("poisson", ["c0", "lc", "a0", "a1", "p0", "lam", "su", "se"], False,
     [["1.5", "0.75", "-0.3", "0.8", "0.2", "0.5", "0.8", "0.6"],
      ["1.2", "1.1", "0.1", "0.5", "0.4", "0.3", "1.1", "0.9"],
      ["1.7", "-0.6", "-0.6", "1.2", "0.1", "0.9", "2.5", "0.25"]],
     "(a) the generating values, (b) another point, (c) su 2.5, se 0.25,\n"
     "a negative continuous loading."),
    ("twogroups", ["c0", "a0", "a1", "su", "se"], True,
     [["1.5", "-0.3", "0.8", "0.8", "0.6"],
      ["1.2", "0.1", "0.5", "1.1", "0.9"],
      ["1.7", "-0.6", "1.2", "2.5", "0.25"]],
     "(a) the generating values, (b) another point, (c) su 2.5, se 0.25."),
]


def total(names, th, obs):
    p = dict(zip(names, th))
    return sum((obs_lnl(p, o) for o in obs), mpf(0))


def evaluate(args):
    index, k, i = args
    folder, names, two, vectors, note = FIXTURES[index]
    obs = read_obs(folder, two)
    th = [mpf(float(v)) for v in vectors[k]]
    if i < 0:
        return total(names, th, obs)
    up = list(th)
    dn = list(th)
    up[i] += STEP
    dn[i] -= STEP
    return (total(names, up, obs) - total(names, dn, obs)) / (2 * STEP)


def results():
    jobs = [(f, k, i) for f in range(len(FIXTURES)) for k in range(3)
            for i in range(-1, len(FIXTURES[f][1]))]
    with multiprocessing.Pool(max(1, min(len(jobs), os.cpu_count() or 1))) as pool:
        res = dict(zip(jobs, pool.map(evaluate, jobs, chunksize=1)))
    for f, (folder, names, two, vectors, note) in enumerate(FIXTURES):
        out = []
        for k in range(3):
            out.append((res[(f, k, -1)], [res[(f, k, i)] for i in range(len(names))]))
        yield folder, names, vectors, note, out


cnum = refout.cnum


def header():
    out = []
    w = out.append
    w("// Reference log-likelihoods and gradients of the fixtures under")
    w("// tests/fixtures/condint/: group intercepts that probit and Poisson outcomes")
    w("// integrate out while continuous outcomes keep them as residuals; each")
    w("// observation's continuous outcomes by their marginal normal density, the")
    w("// other outcomes by the 8-point Gauss-Hermite product rule over the")
    w("// intercepts' normal distribution given the continuous residuals (from")
    w("// the full joint covariance).  Total log-likelihood (weights 1) and its")
    w("// gradient by the parameters in the order of the STARTING VALUES entries")
    w("// at three vectors; exact values at 17 significant digits, computed in")
    w("// %d-digit arithmetic by tests/oracles/condint_oracle.py." % DPS)
    w("// Regenerate from the repository root with")
    w("//     python3 tests/oracles/condint_oracle.py --header > tests/estimate/condintref.h")
    return refout.cppheader(out, "condintref", "CondIntRef", "condint",
                            max(len(f[1]) for f in FIXTURES), results(), [f[0] for f in FIXTURES])


if __name__ == "__main__":
    if "--header" in sys.argv[1:]:
        sys.stdout.write(header())
    else:
        refout.table(results())
