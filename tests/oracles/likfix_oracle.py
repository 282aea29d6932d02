#!/usr/bin/env python3
"""Reference log-likelihoods and gradients of the fixtures under
tests/fixtures/likfix/: models whose outcomes are evaluated together in
groups that the order of their statements must not change.

p3split, p3joint, p3jointrev: per observation Poisson records (k = 1) and
one record (k = 2) with three binary outcomes.  y1 and y2 are probits in
their own normal residuals v1, v2, which are not integrated out (p3split:
two independent ones; p3joint and p3jointrev: one two-dimensional residual
of correlation r12); y3 is a probit with the standard normal residual plus
the random intercept u ~ N(0, su^2) that the counts share:
    L = P(y1, y2) * integral of P(y3 | u) prod_k Poisson(c_k | u) dN(u),
u integrated with the 12-point Gauss-Hermite rule (roots times sqrt 2,
weights over sqrt pi).  p3jointrev is p3joint with its MODEL statements in
another order, and has the same numbers.

panelbp: a bivariate probit on panel data, two records per observation,
each with its own draw of the correlated residual (e1, e2): the product
over the records of the bivariate normal probabilities.

The normal probabilities and the rule come from the closed-form and the
integration oracles (closed_oracle.py, integ_oracle.py), each written from
the mathematics.  Gradients are central differences with step 1e-14 at
34 digits.

Run from the repository root:
    python3 tests/oracles/likfix_oracle.py            # table
    python3 tests/oracles/likfix_oracle.py --header > tests/estimate/probitgroupref.h
Needs mpmath (Debian: python3-mpmath).
"""
import multiprocessing
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import closed_oracle as C  # noqa: E402
import integ_oracle as I  # noqa: E402
import refout  # noqa: E402
from mpmath import mp, mpf, exp, loggamma  # noqa: E402

DPS = 34
mp.dps = DPS
FIXDIR = os.path.join(HERE, "..", "fixtures", "likfix")
STEP = mpf("1e-14")


def p3(th, recs, joint):
    a1, g1, a2, g2, a3, g3, c0, c1, s1, s2 = th[:10]
    r12 = th[10] if joint else mpf(0)
    su = th[-1]
    cov = C.covof([s1, s2], {0: {1: r12}})
    tot = mpf(0)
    counts = [r for r in recs if r[2] == 1]
    (one,) = [r for r in recs if r[2] == 2]
    x = one[3]
    tot += C.probits([a1 + g1 * x, a2 + g2 * x], cov, [one[5], one[6]])

    def node(u):
        s = I.logprob_binary("probit", a3 + g3 * x + u, one[7])
        for _, _, _, xk, ck, _, _, _ in counts:
            lmu = c0 + c1 * xk + u
            s += ck * lmu - exp(lmu) - loggamma(ck + 1)
        return s
    return tot + I.normal1(su, node)


def p3split(th, recs):
    return p3(th, recs, False)


def p3joint(th, recs):
    return p3(th, recs, True)


def panelbp(th, recs):
    b0, b1, c0, c1, s1, s2, r = th
    cov = C.covof([s1, s2], {0: {1: r}})
    return sum(C.probits([b0 + b1 * x, c0 + c1 * x], cov, [d1, d2])
               for _, _, _, x, d1, d2 in recs)


P3 = ["a1", "g1", "a2", "g2", "a3", "g3", "c0", "c1", "s1", "s2"]
P3A = ["0.2", "0.6", "-0.3", "0.8", "0.1", "-0.5", "0.3", "0.4", "1", "1"]
P3B = ["0.1", "0.5", "-0.2", "0.9", "0.2", "-0.4", "0.25", "0.45", "0.9", "1.2"]
P3C = ["0.3", "0.7", "-0.4", "0.7", "0", "-0.6", "0.35", "0.3", "1.1", "0.8"]
FIXTURES = [
    ("p3split", p3split, P3 + ["su"],
     [P3A + ["0.7"], P3B + ["0.9"], P3C + ["1.5"]],
     "Two one-dimensional residuals v1, v2; vector (a) is p3joint's (a) without r12."),
    ("p3joint", p3joint, P3 + ["r12", "su"],
     [P3A + ["0", "0.7"], P3B + ["0.55", "0.9"], P3C + ["-0.8", "1.5"]],
     "One two-dimensional residual (v1, v2); (a) r12 = 0, the model of p3split."),
    ("p3jointrev", p3joint, P3 + ["r12", "su"],
     [P3A + ["0", "0.7"], P3B + ["0.55", "0.9"], P3C + ["-0.8", "1.5"]],
     "p3joint with its MODEL statements in another order: the same numbers."),
    ("panelbp", panelbp, ["b0", "b1", "c0", "c1", "s1", "s2", "r12"],
     [["0.3", "0.7", "-0.2", "-0.5", "1", "1", "0.6"],
      ["0", "0.2", "0.1", "-0.1", "1", "1", "-0.3"],
      ["0.3", "0.7", "-0.2", "-0.5", "1", "1", "0.95"]],
     "Two records per observation, each with its own draw of (e1, e2)."),
]


def read_obs(folder):
    return refout.read_obs(os.path.join(FIXDIR, folder, "data.txt"))


def total(routine, th, obs):
    return sum((routine(th, o) for o in obs), mpf(0))


def evaluate(args):
    index, k, i = args
    mp.dps = DPS
    folder, routine, names, vectors, note = FIXTURES[index]
    obs = read_obs(folder)
    th = [mpf(float(v)) for v in vectors[k]]
    if i < 0:
        return total(routine, th, obs)
    up = list(th)
    dn = list(th)
    up[i] += STEP
    dn[i] -= STEP
    return (total(routine, up, obs) - total(routine, dn, obs)) / (2 * STEP)


def results():
    jobs = [(f, k, i) for f in range(len(FIXTURES)) for k in range(3)
            for i in range(-1, len(FIXTURES[f][2]))]
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        res = dict(zip(jobs, pool.map(evaluate, jobs, chunksize=1)))
    for f, (folder, routine, names, vectors, note) in enumerate(FIXTURES):
        yield folder, names, vectors, note, [
            (res[(f, k, -1)], [res[(f, k, i)] for i in range(len(names))]) for k in range(3)]


def header():
    out = []
    w = out.append
    w("// Reference log-likelihoods and gradients of the fixtures under")
    w("// tests/fixtures/likfix/ (probit outcomes evaluated in correlated groups")
    w("// beside integrated ones, in any order of the MODEL statements): the total")
    w("// log-likelihood (weights 1) and its gradient by the parameters in the")
    w("// order of the STARTING VALUES entries, at three parameter vectors.  The")
    w("// numbers are computed independently in %d-digit arithmetic by" % DPS)
    w("// tests/oracles/likfix_oracle.py.")
    w("// Regenerate from the repository root with")
    w("//     python3 tests/oracles/likfix_oracle.py --header > tests/estimate/probitgroupref.h")
    return refout.cppheader(out, "likfixref", "LikfixRef", "likfix",
                            max(len(f[2]) for f in FIXTURES), results(), [f[0] for f in FIXTURES])


if __name__ == "__main__":
    if "--header" in sys.argv[1:]:
        sys.stdout.write(header())
    else:
        refout.table(results())
