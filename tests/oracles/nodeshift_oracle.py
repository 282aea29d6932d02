#!/usr/bin/env python3
"""Reference log-likelihoods and gradients of the node-shift tests.

For every fixture folder under tests/fixtures/nodeshift/ this script reads
the raw data (data.txt) and computes, with its own description of the model
below and never with the program's code, the total log-likelihood (all
weights 1) under the program's quadrature rule, and its gradient by every
parameter in the order of the STARTING VALUES entries of the fixture's
model.kez, at three parameter vectors.

Each fixture has one integrated normal intercept u ~ N(0, su^2) per
observation (12-point Gauss-Hermite rule, nodes and weights from
integ_oracle.py, which computes them itself) and one two-dimensional normal
residual (e1, e2) that is not integrated (standard deviations s1, s2,
correlation r12), one draw per record (crossed, contfirst) or per
observation (biprobit).  The observation's likelihood is the full product
rule over u: sum_i W_i L(su Z_i).  At each node L is computed from the
joint normal distribution of the non-integrated residuals of all the
observation's outcomes, written out as one full covariance matrix
(outcomes that take the same element of the same draw covary by that
element's variance, other elements of one draw by s1 s2 r12, different
draws not at all), conditioned by full-matrix algebra on the continuous
outcomes' residuals at that node (y - mean - u): the continuous outcomes
contribute their joint normal log-density (log det and inverse of their
covariance block), the probit outcomes the probability of their observed
signs under the conditional normal distribution N(m, V) of their
residuals, m = S_pc S_cc^-1 e_c, V = S_pp - S_pc S_cc^-1 S_cp.  V is split
into its connected blocks; a block of one takes Phi, a block of two the
bivariate normal probability, Phi(h) Phi(k) plus the numerical quadrature
of the bivariate normal density at (h, k) over its correlation from 0 to
rho (Plackett's identity), with the digits that the cancellation of the two
terms loses for negative rho added to the working precision.  The route never
forms the program's cross blocks or its conditional shift.

Everything is evaluated in mpmath at 40 digits (data values are dyadic
numbers exact in single precision and each parameter is the double nearest
its decimal text).  The gradient is a central difference with step 1e-15
at that precision; its truncation and rounding errors lie far below the 17
digits printed.  The weights of the program's rule are its own double
values, whose sum differs from 1 by a few units in 1e-12; the tests allow
for that (1e-10 relative).

Run from the repository root:
    python3 tests/oracles/nodeshift_oracle.py            # 30-digit table
    python3 tests/oracles/nodeshift_oracle.py --header > tests/estimate/nodeshiftref.h
Needs mpmath (Debian: python3-mpmath).  The fixtures are computed in
parallel processes; the whole run takes a few minutes.
"""
import multiprocessing
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
from integ_oracle import gauss_hermite  # noqa: E402  (its own nodes and weights)

from mpmath import mp, mpf, matrix, exp, log, ncdf, sqrt, pi, quad, det, lu_solve  # noqa: E402

import refout

DPS = 40
mp.dps = DPS
FIXDIR = os.path.join(HERE, "..", "fixtures", "nodeshift")
STEP = mpf("1e-15")
Z, W = gauss_hermite(12)
mp.dps = DPS
LOGW = [log(w) for w in W]


def lse(terms):
    m = max(terms)
    return m + log(sum(exp(t - m) for t in terms))


def phi2(h, k, rho):
    """P(X < h, Y < k) for standard normals with correlation rho, by
    Plackett's identity: Phi(h) Phi(k) plus the integral over r from 0 to
    rho of the bivariate normal density at (h, k) with correlation r."""
    def dens(r):
        q = 1 - r * r
        return exp(-(h * h - 2 * r * h * k + k * k) / (2 * q)) / (2 * pi * sqrt(q))
    # With rho < 0 the two terms cancel; far in the tails the result lies
    # many digits below them, and the sum is taken again with as many more
    # digits as it lost.
    extra = 0
    while True:
        with mp.workdps(DPS + extra):
            base = ncdf(h) * ncdf(k)
            p = base + quad(dens, [0, rho])
            if p > 0 and base < p * mpf(10) ** (extra + 3):
                return p
        extra = 2 * extra + 20


# ---------------------------------------------------------------- outcomes
# An outcome: (kind 'p' or 'c', fixed linear predictor, u loading, observed
# value (probit: 0/1), element of (e1, e2) it takes (0 or 1), draw key).

def crossed(th, recs):
    # g z rec k d y x; probit d: b0 + b1 x + u + e1; continuous y (k = 1):
    # c0 + c1 x + u + e2; one draw of (e1, e2) per record.
    out = []
    for _, _, rec, k, d, y, x in recs:
        out.append(("p", th[0] + th[1] * x, 1, d, 0, rec))
        if k == 1:
            out.append(("c", th[2] + th[3] * x, 1, y, 1, rec))
    return out


def crossed3(th, recs):
    # g z rec d y1 y2 x; probit d: b0 + b1 x + u + e1; continuous y1:
    # c0 + c1 x + u + e2; continuous y2: a0 + u + e3; one draw of
    # (e1, e2, e3) per record.
    out = []
    for _, _, rec, d, y1, y2, x in recs:
        out.append(("p", th[0] + th[1] * x, 1, d, 0, rec))
        out.append(("c", th[2] + th[3] * x, 1, y1, 1, rec))
        out.append(("c", th[4], 1, y2, 2, rec))
    return out


def three(th):
    """(e1, e2, e3) of parameters 7-9 (standard deviations) and 10-12
    (correlations r12, r13, r23)."""
    return covof([th[6], th[7], th[8]], {(0, 1): th[9], (0, 2): th[10], (1, 2): th[11]})


def contfirst(th, recs):
    # g z rec w y x; continuous w: a0 + a1 x + e1; continuous y:
    # c0 + c1 x + u + e2; one draw of (e1, e2) per record.
    out = []
    for _, _, rec, w, y, x in recs:
        out.append(("c", th[0] + th[1] * x, 0, w, 0, rec))
        out.append(("c", th[2] + th[3] * x, 1, y, 1, rec))
    return out


def biprobit(th, recs):
    # i x y1 y2; probit y1: b0 + b1 x + e1; probit y2: c0 + c1 x + u + e2;
    # one draw of (e1, e2) per observation.
    out = []
    for i, x, y1, y2 in recs:
        out.append(("p", th[0] + th[1] * x, 0, y1, 0, i))
        out.append(("p", th[2] + th[3] * x, 1, y2, 1, i))
    return out


def covof(s, r):
    """Covariance matrix (list of rows) from standard deviations s and the
    correlations r[(i, j)], i < j."""
    n = len(s)
    return [[s[i] * s[j] * (1 if i == j else r[(min(i, j), max(i, j))]) for j in range(n)]
            for i in range(n)]


def two(th):
    """(e1, e2) of parameters 6, 7 (standard deviations) and 8 (correlation)."""
    return covof([th[5], th[6]], {(0, 1): th[7]})


def node(outs, sig, u):
    """Log-likelihood of one observation's outcomes at u, sig the
    covariance of one draw of the residual that is not integrated."""

    def cov(a, b):
        return sig[a[4]][b[4]] if a[5] == b[5] else mpf(0)

    pr = [o for o in outs if o[0] == "p"]
    co = [o for o in outs if o[0] == "c"]
    P, Y = len(pr), len(co)
    tot = mpf(0)
    m = [mpf(0)] * P
    V = matrix(P, P)
    for i in range(P):
        for j in range(P):
            V[i, j] = cov(pr[i], pr[j])
    if Y:
        Scc = matrix(Y, Y)
        for i in range(Y):
            for j in range(Y):
                Scc[i, j] = cov(co[i], co[j])
        e = matrix([o[3] - o[1] - o[2] * u for o in co])
        we = lu_solve(Scc, e)
        quadf = sum(e[i] * we[i] for i in range(Y))
        tot += -(Y * log(2 * pi) + log(det(Scc)) + quadf) / 2
        for i in range(P):
            spc = [cov(pr[i], co[l]) for l in range(Y)]
            m[i] = sum(spc[l] * we[l] for l in range(Y))
        for j in range(P):
            scp = matrix([cov(pr[j], co[l]) for l in range(Y)])
            t = lu_solve(Scc, scp)
            for i in range(P):
                V[i, j] -= sum(cov(pr[i], co[l]) * t[l] for l in range(Y))
    # Connected blocks of V.
    seen = [False] * P
    for i in range(P):
        if seen[i]:
            continue
        block, todo = [], [i]
        seen[i] = True
        while todo:
            a = todo.pop()
            block.append(a)
            for b in range(P):
                if not seen[b] and abs(V[a, b]) > mpf(10) ** (-DPS + 5):
                    seen[b] = True
                    todo.append(b)
        block.sort()
        sg = [1 if pr[a][3] == 1 else -1 for a in block]
        z = [sg[n] * (pr[a][1] + pr[a][2] * u + m[a]) / sqrt(V[a, a]) for n, a in enumerate(block)]
        if len(block) == 1:
            tot += log(ncdf(z[0]))
        elif len(block) == 2:
            a, b = block
            rho = sg[0] * sg[1] * V[a, b] / sqrt(V[a, a] * V[b, b])
            tot += log(phi2(z[0], z[1], rho))
        else:
            raise ValueError("probit block larger than two")
    return tot


def group(routine, sigof=two, su=4):
    """The observation's log-likelihood: the rule over u ~ N(0, th[su]^2)."""
    def f(th, recs):
        outs = routine(th, recs)
        sig = sigof(th)
        return lse([lw + node(outs, sig, th[su] * z) for lw, z in zip(LOGW, Z)])
    return f


# ---------------------------------------------------------------- fixtures
# (folder, routine, parameter names, three vectors as decimal text, note)
FIXTURES = [
    ("crossed", group(crossed), ["b0", "b1", "c0", "c1", "su", "s1", "s2", "r12"],
     [["0.3", "0.8", "1.0", "-0.5", "0.6", "1.0", "0.8", "0.5"],
      ["-0.2", "1.1", "0.7", "-0.3", "0.9", "1.3", "0.6", "-0.3"],
      ["0.1", "0.5", "1.2", "-0.6", "3.0", "3.0", "1.5", "0.85"]],
     "A probit outcome d (b0 + b1 x + u + e1) on every record and a continuous\n"
     "outcome y (c0 + c1 x + u + e2) on records with k = 1; u ~ N(0, su^2) per\n"
     "observation integrated out of both (12 points), (e1, e2) per record\n"
     "(s1, s2, r12) not integrated: the probit residual is conditional on the\n"
     "continuous residual at each node of u."),
    ("crossed3", group(crossed3, three, 5),
     ["b0", "b1", "c0", "c1", "a0", "su", "s1", "s2", "s3", "r12", "r13", "r23"],
     [["-0.2", "0.9", "0.5", "0.6", "1.5", "0.5", "1.0", "0.7", "1.2", "0.4", "-0.3", "0.5"],
      ["0.1", "0.6", "0.3", "0.8", "1.2", "0.8", "1.4", "0.9", "0.8", "-0.2", "0.3", "0.1"],
      ["-0.3", "1.1", "0.6", "0.4", "1.7", "3.0", "2.0", "0.5", "3.0", "0.7", "-0.6", "-0.5"]],
     "A probit outcome d (b0 + b1 x + u + e1) and continuous outcomes y1\n"
     "(c0 + c1 x + u + e2) and y2 (a0 + u + e3) on every record; u ~ N(0, su^2)\n"
     "per observation integrated out of all three (12 points), (e1, e2, e3)\n"
     "per record (s1, s2, s3, r12, r13, r23) not integrated: the probit\n"
     "residual is conditional on both continuous residuals at each node of u."),
    ("contfirst", group(contfirst), ["a0", "a1", "c0", "c1", "su", "s1", "s2", "r12"],
     [["0.5", "0.4", "-1.0", "0.75", "0.7", "0.9", "0.6", "-0.4"],
      ["0.2", "0.6", "-0.8", "0.5", "1.1", "1.2", "0.9", "0.3"],
      ["0.6", "0.3", "-1.1", "0.8", "3.0", "0.8", "3.0", "-0.8"]],
     "Continuous outcomes w (a0 + a1 x + e1) and y (c0 + c1 x + u + e2) on\n"
     "every record, w first; u ~ N(0, su^2) per observation integrated out of\n"
     "y (12 points), (e1, e2) per record (s1, s2, r12) not integrated: the\n"
     "joint density of all of an observation's outcomes at each node of u."),
    ("biprobit", group(biprobit), ["b0", "b1", "c0", "c1", "su", "s1", "s2", "r12"],
     [["0.2", "0.7", "-0.3", "0.9", "0.8", "1.0", "1.0", "0.6"],
      ["-0.1", "0.4", "0.2", "1.2", "1.2", "0.8", "1.3", "-0.4"],
      ["0.3", "0.9", "-0.5", "0.7", "3.0", "1.0", "2.0", "0.9"]],
     "Probit outcomes y1 (b0 + b1 x + e1) and y2 (c0 + c1 x + u + e2) per\n"
     "observation; u ~ N(0, su^2) integrated out of y2 alone (12 points),\n"
     "(e1, e2) (s1, s2, r12) not integrated: the pair's bivariate probability\n"
     "at each node of u."),
]


def read_obs(folder):
    """The observations of the fixture's data.txt."""
    return refout.read_obs(os.path.join(FIXDIR, folder, "data.txt"))


def evaluate(args):
    """The total at vector k of fixture index with parameter i moved by
    sgn steps (i = -1: unmoved)."""
    index, k, i, sgn = args
    mp.dps = DPS
    folder, routine, names, vectors, note = FIXTURES[index]
    th = [mpf(float(v)) for v in vectors[k]]
    if i >= 0:
        th[i] += sgn * STEP
    return sum((routine(th, o) for o in read_obs(folder)), mpf(0))


def results():
    jobs = []
    for f, fx in enumerate(FIXTURES):
        for k in range(3):
            jobs.append((f, k, -1, 0))
            for i in range(len(fx[2])):
                jobs += [(f, k, i, 1), (f, k, i, -1)]
    procs = max(1, min(4, os.cpu_count() or 1))
    with multiprocessing.Pool(procs) as pool:
        res = dict(zip(jobs, pool.map(evaluate, jobs, chunksize=1)))
    for f, (folder, routine, names, vectors, note) in enumerate(FIXTURES):
        out = []
        for k in range(3):
            lnl = res[(f, k, -1, 0)]
            grad = [(res[(f, k, i, 1)] - res[(f, k, i, -1)]) / (2 * STEP) for i in range(len(names))]
            out.append((lnl, grad))
        yield folder, names, vectors, note, out


cnum = refout.cnum


def header():
    out = []
    w = out.append
    w("// Reference log-likelihoods and gradients of the fixtures under")
    w("// tests/fixtures/nodeshift/: for each folder the total log-likelihood")
    w("// (weights 1) under the program's quadrature rule (12-point Gauss-Hermite)")
    w("// and its gradient by the model parameters in the order of the STARTING")
    w("// VALUES entries, at three parameter vectors: (a) the values that generated")
    w("// the data, (b) another ordinary point, (c) large standard deviations (3)")
    w("// and strong correlations.  The numbers are exact values at 17 significant")
    w("// digits, computed independently in %d-digit arithmetic by full-matrix" % DPS)
    w("// conditioning of the residuals that are not integrated at every node, by")
    w("// tests/oracles/nodeshift_oracle.py.  Regenerate from the repository root with")
    w("//     python3 tests/oracles/nodeshift_oracle.py --header > tests/estimate/nodeshiftref.h")
    return refout.cppheader(out, "nodeshiftref", "NodeShiftRef", "nodeshift",
                            max(len(f[2]) for f in FIXTURES), results(), [f[0] for f in FIXTURES])


if __name__ == "__main__":
    if "--header" in sys.argv[1:]:
        sys.stdout.write(header())
    else:
        refout.table(results())
