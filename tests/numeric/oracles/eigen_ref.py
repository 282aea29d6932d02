#!/usr/bin/env python3
"""Reference eigenvalues for tests/numeric/test_eigen.cpp (EigenScale).

Each base matrix is multiplied by s in double precision, element by
element (as the test forms it), and the eigenvalues of that double matrix
are found by mpmath's symmetric eigensolver at 60 digits, then rounded
once to double. The scales run from 1e-200 to 1e200, where the sums of
squares of the elements underflow or overflow in double.
Run: python3 eigen_ref.py
"""
from mpmath import mp, mpf, matrix, eigsy

mp.dps = 60

BASES = {
    "two": [[2, 1], [1, 2]],
    "three": [[4, 1, 2], [1, 3, 0], [2, 0, 5]],
    "four": [[1.5, -0.75, 0.25, 2.0], [-0.75, -3.0, 1.25, 0.5],
             [0.25, 1.25, 0.125, -1.0], [2.0, 0.5, -1.0, 2.5]],
}
SCALES = ["1e-200", "1e-170", "1e-160", "1e-155", "1e-150", "1e-100", "1e-10", "1",
          "1e10", "1e100", "1e150", "1e155", "1e160", "1e170", "1e200"]


def scaled(base, s):
    n = len(base)
    m = matrix(n, n)
    for i in range(n):
        for j in range(n):
            m[i, j] = mpf(float(base[i][j]) * float(s))  # the double product
    return m


for name, base in BASES.items():
    print("// %s" % name)
    for s in SCALES:
        ev, _ = eigsy(scaled(base, s))
        vals = sorted((ev[k] for k in range(len(base))), reverse=True)
        print("    {\"%s\", %s, {%s}}," % (name, s, ", ".join(repr(float(v)) for v in vals)))


# ---- off-diagonal elements tiny against the largest element ----------------
# Every off-diagonal element is so small against the largest element that
# its square underflows once the matrix is scaled to a largest element near
# 1: the eigenvalues of the tiny part depend on them all the same. mpmath's
# eigensolver works to an absolute accuracy relative to the largest
# element, so it runs at 700 digits, far below the smallest subnormal.
# Each row: n, the upper triangle column by column (as the test packs it),
# the scale t of the tiny elements, then the eigenvalues in descending order.
import random

TINY = [
    # the largest element 1 beside a tiny 2 x 2 block, one eigenvalue negative
    (3, [[1, 0, 0], [0, 1e-200, 1e-170], [0, 1e-170, 1e-200]], 1e-170),
    (3, [[1, 0, 0], [0, 1e-200, 1e-163], [0, 1e-163, 1e-200]], 1e-163),
    (3, [[1, 0, 0], [0, 0, 1e-250], [0, 1e-250, 0]], 1e-250),
    (3, [[1, 0, 0], [0, 3e-300, 1e-300], [0, 1e-300, -2e-300]], 1e-300),
    (3, [[1, 0, 0], [0, 0, 1e-310], [0, 1e-310, 0]], 1e-310),
    (2, [[-1, 1e-170], [1e-170, 1e-171]], 1e-170),
    # the same at the top of the range
    (3, [[1e200, 0, 0], [0, 1.0, 1e30], [0, 1e30, 1.0]], 1e30),
    # a tiny block coupled to a diagonal one by elements of its own size
    (4, [[2, 0, 1e-180, 0], [0, -0.5, 0, 2e-180], [1e-180, 0, 1e-181, 3e-180],
         [0, 2e-180, 3e-180, -1e-181]], 3e-180),
]


def tiny_random(rng, n, k, t):
    """k diagonal elements of order 1, the rest of the matrix of order t."""
    m = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i, n):
            if i == j and i < k:
                v = rng.uniform(-2.0, 2.0)
            elif i < k and j < k:
                v = 0.0
            else:
                v = rng.uniform(-1.0, 1.0) * t
            m[i][j] = m[j][i] = v
    return m


rng = random.Random(20261216)
for t in (1e-160, 1e-170, 1e-200, 1e-250, 1e-290, 1e-305):
    for n, k in ((3, 1), (4, 2), (5, 2), (5, 3)):
        TINY.append((n, tiny_random(rng, n, k, t), t))

mp.dps = 700
print("// tiny off-diagonal elements")
for n, base, t in TINY:
    m = matrix(n, n)
    for i in range(n):
        for j in range(n):
            m[i, j] = mpf(float(base[i][j]))
    ev, _ = eigsy(m)
    vals = sorted((ev[k] for k in range(n)), reverse=True)
    upper = [float(base[i][j]) for j in range(n) for i in range(j + 1)]
    print("    {%d, {%s}, %r, {%s}}," % (n, ", ".join(repr(v) for v in upper), t,
                                        ", ".join(repr(float(v)) for v in vals)))
