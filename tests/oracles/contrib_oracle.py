#!/usr/bin/env python3
"""Reference values for the per-class contribution tests (tests/estimate/test_contrib.cpp).

Every log-probability is formed here from its definition at 600 digits (1 - Phi(32) needs more than 220)
(logistic and normal distribution functions by mpmath, the normal one through
mpmath's own erfc), and every derivative by mpmath's numerical
differentiation of that log-probability, so that nothing shares a formula
with the program. The inputs are binary doubles, printed back exactly.
Run: python3 contrib_oracle.py
"""
from mpmath import mp, mpf, exp, log, erfc, sqrt, diff, inf, loggamma

mp.dps = 600


def F(z):
    return 1 / (1 + exp(-z))


def Phi(z):
    return erfc(-z / sqrt(2)) / 2


def num(x):
    """A double as C++ source (exactly the double, or its rounding)."""
    if x == inf:
        return "inf"
    if x == -inf:
        return "-inf"
    return repr(float(x))


def row(*vals):
    return "{" + ", ".join(num(v) for v in vals) + "},"


def D(f, args, i):
    """d f / d args[i] at args, args mpf."""
    def g(t):
        a = list(args)
        a[i] = t
        return f(*a)
    return diff(g, args[i])


INF = float("inf")

# ---- logit family: log P for (r, lower, upper), P = F(u - r) - F(l - r)
def logit_lnp(r, l, u):
    pu = mpf(1) if u == INF else F(u - r)
    pl = mpf(0) if l == -INF else F(l - r)
    if l != -INF and l - r >= 0:   # the same number, taken from the upper tails
        pu_ = mpf(0) if u == INF else F(r - u)
        return log(F(r - l) - pu_)
    return log(pu - pl)


def logit_cases():
    out = []
    r = 0.25
    for xb in (0.7, 40.0, -40.0):
        out.append((r, -xb, INF))   # y = 1
        out.append((r, -INF, -xb))  # y = 0
    c = (-1.0, 0.5, 2.0)
    for xb in (0.4, 40.0, -40.0):
        edges = [-INF] + [ci - xb for ci in c] + [INF]
        for k in range(4):
            out.append((r, edges[k], edges[k + 1]))
    return out


print("// logit: r, lower, upper, log P, d/dlower, d/dupper, d/dr")
for r, l, u in logit_cases():
    rr = mpf(r)
    lp = logit_lnp(rr, l, u)
    f = lambda a, b, c: logit_lnp(a, b, c)
    dr = D(lambda t: logit_lnp(t, l, u), [rr], 0)
    dl = 0 if l == -INF else D(lambda t: logit_lnp(rr, t, u), [mpf(l)], 0)
    du = 0 if u == INF else D(lambda t: logit_lnp(rr, l, t), [mpf(u)], 0)
    print(row(r, l, u, lp, dl, du, dr))


# ---- probit family: log P for (mean, sd, lower, upper)
def probit_lnp(m, s, l, u):
    pu = mpf(1) if u == INF else Phi((u - m) / s)
    pl = mpf(0) if l == -INF else Phi((l - m) / s)
    return log(pu - pl)


print("// probit: mean, sd, lower, upper, log P, d/dlower, d/dupper, d/dmean, d/dsd")
shift, rp, sd = 0.1, 0.2, 1.3
mean = shift + rp  # the double the program forms
pcases = []
for xb in (0.7, 40.0, -40.0):
    pcases.append((-xb, INF))
    pcases.append((-INF, -xb))
for xb in (0.4, 40.0, -40.0):
    c = (-1.0, 0.5, 2.0)
    edges = [-INF] + [ci - xb for ci in c] + [INF]
    for k in range(4):
        pcases.append((edges[k], edges[k + 1]))
for l, u in pcases:
    m, s = mpf(mean), mpf(sd)
    lp = probit_lnp(m, s, l, u)
    dl = 0 if l == -INF else D(lambda t: probit_lnp(m, s, t, u), [mpf(l)], 0)
    du = 0 if u == INF else D(lambda t: probit_lnp(m, s, l, t), [mpf(u)], 0)
    dm = D(lambda t: probit_lnp(t, s, l, u), [m], 0)
    ds = D(lambda t: probit_lnp(m, t, l, u), [s], 0)
    print(row(l, u, lp, dl, du, dm, ds))


# ---- binomial: probcode, xb, r, k, N -> contribution, d/dxb
def binom_l(code, xb, r, k, n):
    eta = xb + r
    p = F(eta) if code == 1 else Phi(eta) if code == 2 else xb
    t = mpf(0)
    if k:
        t += k * log(p)
    if n - k:
        t += (n - k) * log(1 - p)
    return t


print("// binomial: probcode, xb, r, k, N, contribution, d/dxb")
for code, xb, r, k, n in [(1, 0.3, 0.2, 3, 7), (1, 40.0, 0.2, 3, 7), (1, -40.0, 0.2, 3, 7),
                          (2, 0.3, 0.2, 3, 7), (2, 40.0, 0.0, 7, 7), (2, -40.0, 0.0, 0, 5),
                          (2, -30.0, 0.5, 2, 5), (2, 30.0, 0.5, 3, 5),
                          (3, 0.3, 0.0, 3, 7), (3, 0.999, 0.0, 6, 7), (3, 1e-06, 0.0, 1, 7)]:
    x = mpf(xb)
    if code == 2 and abs(xb) == 40.0:
        # p or 1 - p is below the smallest double: the term is exp(-800)-small
        t, d = binom_l(code, x, mpf(r), k, n), mpf(0)
    else:
        t = binom_l(code, x, mpf(r), k, n)
        d = D(lambda z: binom_l(code, z, mpf(r), k, n), [x], 0)
    print("{%d, %s, %s, %d, %d, %s, %s}," % (code, num(xb), num(r), k, n, num(t), num(d)))


# ---- negative binomial, form 4: xb, r, exposure, a, y
def nb4(xb, r, ex, a, y):
    mu = exp(xb + r) * ex
    p = 1 / (1 + a * mu)
    return log(p) / a + y * log(a * mu / (1 + a * mu))


print("// negbin form 4: xb, r, exposure, a, y, contribution, d/dxb, d/da")
for xb, r, ex, a, y in [(0.5, 0.1, 2.5, 0.7, 3), (40.0, 0.0, 2.5, 0.7, 3), (-40.0, 0.0, 2.5, 0.7, 3),
                        (-40.0, 0.0, 2.5, 0.7, 0)]:
    X, R, E, A = mpf(xb), mpf(r), mpf(ex), mpf(a)
    t = nb4(X, R, E, A, y)
    dx = D(lambda z: nb4(z, R, E, A, y), [X], 0)
    da = D(lambda z: nb4(X, R, E, z, y), [A], 0)
    print(row(xb, r, ex, a, y, t, dx, da))


# ---- negative binomial, probability forms: code, xb, r, w, y
def nbp(code, xb, r, w, y):
    eta = xb + r
    if code == 1:
        lp, lq = -log(1 + exp(-eta)), -log(1 + exp(eta))
    else:
        p = Phi(eta) if code == 2 else xb
        lp, lq = log(p), log(1 - p)
    return w * lp + y * lq


print("// negbin probability forms: probcode, xb, r, w, y, contribution, d/dxb, d/dw")
for code, xb, r, w, y in [(1, 0.2, 0.1, 2.3, 4), (1, 40.0, 0.0, 2.3, 4), (1, -40.0, 0.0, 2.3, 4),
                          (2, 0.3, 0.1, 2.3, 4), (3, 0.35, 0.0, 2.3, 4)]:
    X, R, W = mpf(xb), mpf(r), mpf(w)
    t = nbp(code, X, R, W, y)
    dx = D(lambda z: nbp(code, z, R, W, y), [X], 0)
    dw = D(lambda z: nbp(code, X, R, z, y), [W], 0)
    print("{%d, %s}," % (code, row(xb, r, w, y, t, dx, dw)[1:-2]))


# ---- Poisson: xb, r, exposure, y
def pois(xb, r, ex, y):
    mu = exp(xb + r) * ex
    return y * log(mu) - mu - loggamma(y + 1)


print("// Poisson: xb, r, exposure, y, contribution, d/dxb")
for xb, r, ex, y in [(0.5, 0.1, 1.75, 3), (40.0, 0.0, 1.75, 3), (-40.0, 0.0, 1.75, 0),
                     (-40.0, 0.0, 1.75, 2)]:
    X = mpf(xb)
    t = pois(X, mpf(r), mpf(ex), y)
    d = D(lambda z: pois(z, mpf(r), mpf(ex), y), [X], 0)
    print(row(xb, r, ex, y, t, d))


# ---- multinomial logit, three alternatives (J = 2): xb1, xb2, r1, r2, chosen
def mnl(v1, v2, ch):
    vch = [mpf(0), v1, v2][ch]
    return vch - log(1 + exp(v1) + exp(v2))


print("// mnlogit: xb1, xb2, r1, r2, chosen, contribution, d/dxb1, d/dxb2")
for xb1, xb2, r1, r2, ch in [(0.3, -0.5, 0.1, 0.2, 1), (40.0, -40.0, 0.0, 0.0, 0),
                             (-40.0, 40.0, 0.0, 0.0, 2), (-40.0, 40.0, 0.0, 0.0, 1),
                             (709.782712893384, 1.0, 0.0, 0.0, 1),
                             (709.782712893384, 1.0, 0.0, 0.0, 0)]:
    v1, v2 = mpf(xb1) + mpf(r1), mpf(xb2) + mpf(r2)
    t = mnl(v1, v2, ch)
    d1 = D(lambda z: mnl(z, v2, ch), [v1], 0)
    d2 = D(lambda z: mnl(v1, z, ch), [v2], 0)
    print("{%s, %d, %s, %s, %s}," % (row(xb1, xb2, r1, r2)[1:-2], ch, num(t), num(d1), num(d2)))


# ---- hazard: censor, I1, I2, r -> contribution, d/dI1 (c1), d/dI2 (c2), d/dr
# An event's I2 is the log-survival to the end of the spell, or, when
# positive, minus the log-survival over the window (d1, d2] alone: S2 =
# S1 exp(-I2 E). The contribution is log(S1 - S2) at 600 digits, however
# far below the double range; an event spell whose contribution lies below
# the log-zero floor (the log of half the smallest subnormal) is marked
# with code -1. Where I2 is infinite (no survival to the end, or a window
# hazard without bound) the contribution is log S1 and its derivative by
# I2 is 0.
LNLZERO = log(mpf(2) ** -1075)


def haz(cens, i1, i2, r):
    e = exp(r)
    if cens:
        return i1 * e
    s1 = exp(i1 * e)
    s2 = s1 * exp(-i2 * e) if i2 > 0 else exp(i2 * e)
    return log(s1 - s2)


print("// hazard: censor, I1, I2, r, contribution, c1, c2, d/dr[, code]")
for cens, i1, i2, r in [(1, -0.4, 0.0, 0.2), (0, -0.4, -1.1, 0.2), (0, -0.4, -0.9, -40.0),
                        (0, -1e-20, -3e-20, 40.0), (1, -1e-20, 0.0, 40.0), (1, -800.0, 0.0, 0.0),
                        (0, -2.5, -900.0, 0.0),
                        # near and below the floor: windows integrated over
                        # themselves, then the difference of two survivals
                        (0, -745.0, 0.5, 0.0), (0, -745.0, 0.2, 0.0), (0, -745.1, 0.01, 0.0),
                        (0, -700.0, 0.3, 0.05), (0, -2.5, 1e-3, 0.2), (0, -745.0, -745.8, 0.0),
                        (0, -800.0, -801.0, 0.0), (0, -745.0, -746.0, -0.5),
                        # either side of the floor
                        (0, -745.0, 2.1, 0.0), (0, -745.0, 2.0, 0.0),
                        (0, -745.0, -747.1, 0.0), (0, -745.0, -747.0, 0.0),
                        (0, -800.0, -900.0, 0.0), (0, -744.0, -745.0, 0.0),
                        # no survival to the window's end, or a window hazard
                        # without bound: I2 E is infinite
                        (0, -3.0, -INF, 1.0), (0, -3.0, INF, 1.0),
                        (0, -3e-304, -1e6, 700.0), (0, -3e-304, 1e6, 700.0),
                        (0, -0.25, -INF, -0.5), (0, -800.0, INF, 0.0)]:
    I1, I2, R = mpf(i1), mpf(i2), mpf(r)
    t = haz(cens, I1, I2, R)
    c1 = D(lambda z: haz(cens, z, I2, R), [I1], 0)
    c2 = 0 if cens or abs(i2) == INF else D(lambda z: haz(cens, I1, z, R), [I2], 0)
    dr = D(lambda z: haz(cens, I1, I2, z), [R], 0)
    code = ", -1" if not cens and t < LNLZERO else ""
    print("{%d, %s%s}," % (cens, row(i1, i2, r, t, c1, c2, dr)[1:-2], code))
