#!/usr/bin/env python3
"""Reference numbers for the distribution-covariance tests.

For each 3 x 3 correlation matrix below that is not positive definite, the
smallest k such that the matrix with every correlation multiplied by 0.999^k
has a smallest eigenvalue above 1e-12, found with mpmath's symmetric
eigenvalue routine at 50 digits; also the margins of k - 1 and k, to show
that rounding cannot move k. Then the inverse of the near-singular 2 x 2
matrix of the DEFINE MATRIX test and its determinant.

Run: python3 tests/oracles/distcov_oracle.py
"""
import mpmath as mp

mp.mp.dps = 50


def smallest(r12, r13, r23, c):
    R = mp.matrix([[1, c * r12, c * r13], [c * r12, 1, c * r23], [c * r13, c * r23, 1]])
    return min(mp.eigsy(R, eigvals_only=True))


def shrinks(r12, r13, r23):
    r12, r13, r23 = mp.mpf(r12), mp.mpf(r13), mp.mpf(r23)
    k = 0
    while smallest(r12, r13, r23, mp.mpf("0.999") ** k) <= mp.mpf("1e-12"):
        k += 1
    return k


for r in [("0.9", "0.9", "0.5"), ("0.8", "-0.7", "0.6"), ("-0.6", "-0.6", "-0.6")]:
    k = shrinks(*r)
    f = mp.mpf("0.999") ** k
    lo = smallest(*[mp.mpf(x) for x in r], mp.mpf("0.999") ** (k - 1)) if k > 0 else None
    hi = smallest(*[mp.mpf(x) for x in r], f)
    print("r =", r, "k =", k, "factor =", mp.nstr(f, 20),
          "eig(k-1) =", mp.nstr(lo, 6) if lo is not None else "-", "eig(k) =", mp.nstr(hi, 6))

# The near-singular matrix of the DEFINE MATRIX test (column-major 2, 1, 1, 0.500005).
A = mp.matrix([[2, 1], [1, mp.mpf("0.500005")]])
print("det =", mp.nstr(mp.det(A), 20))
Ai = A ** -1
print("inverse (column-major) =", [mp.nstr(Ai[i, j], 20) for j in range(2) for i in range(2)])
