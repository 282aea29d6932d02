#!/usr/bin/env python3
"""References for tests/estimate/test_unitroot.cpp, in 50-digit arithmetic.

A continuous outcome y = b0 + a, a an AR(1) or CAR(1) residual within units
of level 1: unit 1 at times 1, 2, 3, 5, 8, unit 2 at times 1, 2.  With
innovation deviation s and coefficient phi the covariance of a unit's
residuals is
    AR(1):  s^2 phi^|ti - tj| / (1 - phi^2)
    CAR(1): s^2 phi^|ti - tj| (1 - phi^(2 min(ti, tj))) / (1 - phi^2)
(the process started from 0 before time 1).  The log-likelihood of the
normal density and its gradient by (b0, phi, s), at b0 = 4, s = 1.2 and phi
on a ladder towards the unit root; then the AR(1) residual with an
independent normal residual of deviation se per outcome added (se^2 on the
diagonal), at se = 0.7, its gradient by (b0, phi, s, se); then with a
random intercept of deviation su per unit besides (su^2 on every pair of a
unit), at su = 0.9, its gradient by (b0, phi, s, su, se).

Run from the repository root: python3 tests/estimate/ref/unitroot_ref.py
"""
import mpmath as mp

mp.mp.dps = 50
Y = [3.5, 4.25, 2.75, 5.5, 3, 5, 4.5]
UNIT = [1, 1, 1, 1, 1, 2, 2]
TIME = [1, 2, 3, 5, 8, 1, 2]


def cov(car, phi, s, se=0, su=0):
    n = len(Y)
    S = mp.zeros(n, n)
    Q = s * s / (1 - phi * phi)
    for i in range(n):
        for j in range(n):
            if UNIT[i] != UNIT[j]:
                continue
            v = phi ** abs(TIME[i] - TIME[j]) * Q
            S[i, j] = (v * (1 - phi ** (2 * min(TIME[i], TIME[j]))) if car else v) + su * su
        S[i, i] += se * se
    return S


def lnl(car, b0, phi, s, se=0, su=0):
    S = cov(car, phi, s, se, su)
    r = mp.matrix([mp.mpf(y) - b0 for y in Y])
    q = (r.T * mp.inverse(S) * r)[0]
    return -(len(Y) * mp.log(2 * mp.pi) + mp.log(mp.det(S)) + q) / 2


def ladder(deltas):
    return [v for d in deltas for v in (1 - d, -(1 - d))]


def table(title, phis, rest, f):
    """One row per phi: f(b0, phi, s, *rest) and its gradient by every argument."""
    print(title)
    for phi in phis:
        x = [mp.mpf(4), mp.mpf(phi), mp.mpf(1.2)] + [mp.mpf(v) for v in rest]
        g = []
        for i in range(len(x)):
            def fi(t, i=i):
                y = list(x)
                y[i] = t
                return f(*y)
            g.append(mp.diff(fi, x[i]))
        print("{%s, %s, {%s}}," % (repr(phi), mp.nstr(f(*x), 17),
                                   ", ".join(mp.nstr(v, 17) for v in g)))


LADDER = ladder([0.1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8])
table("// AR(1): phi, lnl, gradient by b0, phi, s", LADDER, [],
      lambda b0, phi, s: lnl(False, b0, phi, s))
table("// CAR(1): phi, lnl, gradient by b0, phi, s", LADDER, [],
      lambda b0, phi, s: lnl(True, b0, phi, s))
table("// AR(1) and an independent residual: phi, lnl, gradient by b0, phi, s, se",
      ladder([1e-4, 1e-5, 1e-6, 1e-7, 1e-8]), [0.7],
      lambda b0, phi, s, se: lnl(False, b0, phi, s, se=se))
table("// AR(1), a random intercept and an independent residual: phi, lnl, gradient by b0, phi, s, su, se",
      ladder([1e-4, 1e-6, 1e-8]), [0.9, 0.7],
      lambda b0, phi, s, su, se: lnl(False, b0, phi, s, se=se, su=su))
