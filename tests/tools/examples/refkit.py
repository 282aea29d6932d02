"""Shared pieces of the reference scripts of the bundled examples.

Each script writes its model's log-likelihood from the mathematics, in
plain double precision for the search and in mpmath (40 digits) for the
value reported. The raw data are read as kezprep stores them (single
precision). Gauss-Hermite rules come from the eigenvalues of the Jacobi
matrix of the Hermite polynomials (Golub and Welsch), computed in mpmath.
"""
import math
import struct
import sys

import mpmath

mpmath.mp.dps = 40


def single(x):
    """x rounded to IEEE single precision, as the binary data set holds it."""
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def readrows(path):
    """The records of a raw data file, every value in single precision; the
    ID first, as an integer."""
    rows = []
    with open(path) as f:
        for line in f:
            v = line.split()
            if v:
                rows.append([int(v[0])] + [single(x) for x in v[1:]])
    return rows


def groupby(rows, key=lambda r: r[0]):
    """Consecutive records with the same key, as lists."""
    groups, last = [], object()
    for r in rows:
        k = key(r)
        if k != last:
            groups.append([])
            last = k
        groups[-1].append(r)
    return groups


def ghrule(n):
    """The n-point Gauss-Hermite rule for the standard normal density:
    (nodes, weights) in mpmath, the weights summing to 1."""
    j = mpmath.zeros(n, n)
    for i in range(1, n):
        j[i, i - 1] = j[i - 1, i] = mpmath.sqrt(mpmath.mpf(i) / 2)
    e, q = mpmath.eigsy(j)
    pairs = sorted((e[i] * mpmath.sqrt(2), q[0, i] ** 2) for i in range(n))
    return [p[0] for p in pairs], [p[1] for p in pairs]


def logsumexp(terms, exp=math.exp, log=math.log):
    m = max(terms)
    return m + log(sum(exp(t - m) for t in terms))


def mplogsumexp(terms):
    return logsumexp(terms, mpmath.exp, mpmath.log)


def gradient(f, p, h=1e-5):
    """Central differences of f at p."""
    g = []
    for i in range(len(p)):
        a, b = list(p), list(p)
        a[i] += h
        b[i] -= h
        g.append((f(a) - f(b)) / (2 * h))
    return g


def solve(a, b):
    """a x = b by Gaussian elimination with partial pivoting."""
    n = len(b)
    m = [list(a[i]) + [b[i]] for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            for k in range(c, n + 1):
                m[r][k] -= f * m[c][k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (m[r][n] - sum(m[r][k] * x[k] for k in range(r + 1, n))) / m[r][r]
    return x


def maximise(f, p, tol=1e-9, maxit=50, log=sys.stderr):
    """Newton's method on f from p, with the gradient and Hessian by central
    differences and step halving; stops when the Newton decrement g' H^-1 g
    falls below tol."""
    p = list(p)
    fp = f(p)
    for it in range(maxit):
        g = gradient(f, p)
        h = 1e-4
        hess = []
        for i in range(len(p)):
            a, b = list(p), list(p)
            a[i] += h
            b[i] -= h
            ga, gb = gradient(f, a), gradient(f, b)
            hess.append([(ga[k] - gb[k]) / (2 * h) for k in range(len(p))])
        hess = [[(hess[i][k] + hess[k][i]) / 2 for k in range(len(p))] for i in range(len(p))]
        d = solve([[-x for x in row] for row in hess], g)
        dec = sum(gi * di for gi, di in zip(g, d))
        print(f"iteration {it + 1}: lnl {fp:.10f}, decrement {dec:.3g}", file=log)
        if 0 <= dec < tol:
            return p, fp
        t = 1.0
        while True:
            q = [pi + t * di for pi, di in zip(p, d)]
            fq = f(q)
            if fq >= fp or t < 1e-6:
                break
            t /= 2
        p, fp = q, fq
    raise RuntimeError("no convergence")


def g17(v):
    return ", ".join("%.17g" % float(x) for x in v)


def emit(var, folder, stem, names, comment, est, lnl, maxgrad):
    """The C++ block of one example for tests/estimate/exampleref.h."""
    import textwrap
    print()
    for line in textwrap.wrap(comment + " Largest |gradient| of the reference's log-likelihood"
                              " there (central differences): %.2g." % maxgrad, 96):
        print("// " + line)
    print("// Parameters: " + ", ".join(f"{i + 1} {n}" for i, n in enumerate(names)) + ".")
    print(f"inline constexpr ExampleRef {var}{{")
    print(f'    "{folder}", "{stem}", {len(est)},')
    print(f"    {{{g17(est)}}},")
    print(f"    {float(lnl):.17g}}};")
