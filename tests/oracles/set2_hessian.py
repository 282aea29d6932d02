#!/usr/bin/env python3
"""Exact Hessian, in the optimiser's unrestricted coordinates, of the smooth
test function used by the evaluation-entry tests (test_evalfcn.cpp).

f(x) = a'x + x'Bx/2 + exp(c'x) over 14 parameters whose domain codes are
0, 1, 2, 3, 0 (fixed), 41, 4, 4 and a 3 x 3 normal block searched through its
Cholesky factor (three standard deviations, correlations 12, 13, 23). The
unrestricted coordinates: x; ln x; tan(pi x/2); tan(pi x - pi/2); x for the
first member of an increasing vector and ln of the gap for the others; ln L(r,r)
and L(r,w) for the factor. F(u) = f(x(u)) is differentiated with mpmath at
50 digits; the lower triangle of the 13 x 13 Hessian over the free
parameters is printed as C++ initialisers, after the gradient of F.
"""
import mpmath as mp

mp.mp.dps = 50
NP = 14
x0 = [0.3, 1.7, 0.4, 0.25, 0.5, -0.5, 0.2, 1.1, 1.2, 0.8, 1.5, 0.3, -0.2, 0.4]
codes = [0, 1, 2, 3, 0, 41, 4, 4, 5, 5, 5, 0, 0, 0]
free = [1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1]


def coef():
    # The same double arithmetic as the test's coefficients.
    a = [0.1 * i - 0.5 for i in range(1, NP + 1)]
    c = [0.05 * ((i % 3) - 1) for i in range(1, NP + 1)]
    B = [[0.0] * NP for _ in range(NP)]
    for i in range(1, NP + 1):
        for j in range(1, NP + 1):
            if i == j:
                B[i - 1][j - 1] = -1.0 - 0.1 * i
            else:
                B[i - 1][j - 1] = 0.05 * (i + j) / (1 + abs(i - j))
    return a, B, c


a, B, c = coef()


def f(x):
    s = mp.mpf(0)
    for i in range(NP):
        s += mp.mpf(a[i]) * x[i]
    for i in range(NP):
        for j in range(NP):
            s += mp.mpf(0.5) * mp.mpf(B[i][j]) * x[i] * x[j]
    e = mp.mpf(0)
    for i in range(NP):
        e += mp.mpf(c[i]) * x[i]
    return s + mp.exp(e)


# Cholesky factor of the block at x0 (lower, L L' = covariance).
s0 = [mp.mpf(v) for v in x0[8:11]]
r0 = {(1, 2): mp.mpf(x0[11]), (1, 3): mp.mpf(x0[12]), (2, 3): mp.mpf(x0[13])}


def cov(s, r):
    S = mp.matrix(3, 3)
    for i in range(1, 4):
        for j in range(1, 4):
            if i == j:
                S[i - 1, j - 1] = s[i - 1] ** 2
            else:
                S[i - 1, j - 1] = s[i - 1] * s[j - 1] * r[(min(i, j), max(i, j))]
    return S


L0 = mp.cholesky(cov(s0, r0))
pairs = [(1, 2), (1, 3), (2, 3)]


def u_of_x():
    x = [mp.mpf(v) for v in x0]
    u = []
    u.append(x[0])
    u.append(mp.log(x[1]))
    u.append(mp.tan(x[2] * mp.pi / 2))
    u.append(mp.tan(x[3] * mp.pi - mp.pi / 2))
    u.append(x[5])
    u.append(mp.log(x[6] - x[5]))
    u.append(mp.log(x[7] - x[6]))
    for r in range(3):
        u.append(mp.log(L0[r, r]))
    for (w, r) in pairs:
        u.append(L0[r - 1, w - 1])
    return u


def x_of_u(u):
    x = [None] * NP
    x[0] = u[0]
    x[1] = mp.exp(u[1])
    x[2] = 2 / mp.pi * mp.atan(u[2])
    x[3] = mp.atan(u[3]) / mp.pi + mp.mpf(1) / 2
    x[4] = mp.mpf(x0[4])
    x[5] = u[4]
    x[6] = x[5] + mp.exp(u[5])
    x[7] = x[6] + mp.exp(u[6])
    L = mp.matrix(3, 3)
    for r in range(3):
        L[r, r] = mp.exp(u[7 + r])
    for k, (w, r) in enumerate(pairs):
        L[r - 1, w - 1] = u[10 + k]
    s = [mp.sqrt(sum(L[r, o] ** 2 for o in range(3))) for r in range(3)]
    for r in range(3):
        x[8 + r] = s[r]
    for k, (w, r) in enumerate(pairs):
        x[11 + k] = sum(L[w - 1, o] * L[r - 1, o] for o in range(3)) / (s[w - 1] * s[r - 1])
    return x


u0 = u_of_x()
# The map reproduces the point.
xb = x_of_u(u0)
assert max(abs(xb[i] - x0[i]) for i in range(NP)) < mp.mpf(10) ** -40

F = lambda *u: f(x_of_u(list(u)))
nf = len(u0)
print("// gradient in the optimiser's coordinates")
for i in range(nf):
    orders = [0] * nf
    orders[i] = 1
    print("    %s," % mp.nstr(mp.diff(F, u0, tuple(orders)), 17))
print("// lower triangle, row by row, of the Hessian in the optimiser's coordinates")
vals = []
for i in range(nf):
    for j in range(i + 1):
        orders = [0] * nf
        orders[i] += 1
        orders[j] += 1
        vals.append(mp.diff(F, u0, tuple(orders)))
for v in vals:
    print("    %s," % mp.nstr(v, 17))
