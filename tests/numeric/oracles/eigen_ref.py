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
