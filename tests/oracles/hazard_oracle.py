#!/usr/bin/env python3
"""Reference values for the hazard-integral tests (tests/estimate/test_haz*.cpp).

The baseline is built here from its definition, independently of the
program: each duration spline with argument x = t + w contributes f(x) to the
log-hazard, f(0) the intercept and slope b_k on node interval k (f = 0 before
the origin for right effect); the integrated baseline H(T) is an adaptive
Gauss-Legendre quadrature of exp(log-hazard) over [0, T] split at every kink
and jump, at 40 digits. Every spell time below is a dyadic number, so that
single precision holds it exactly. Run: python3 hazard_oracle.py
"""
from mpmath import mp, mpf, exp, quad, expm1

mp.dps = 40


def spline_f(x, typ, nodes, coef):
    """f(x) of one spline; coef = [intercept] + [b0 .. bK]."""
    ic = 1 if typ in (2, 4) else 0
    c = coef[0] if ic else mpf(0)
    b = coef[ic:]
    if typ in (3, 4) and x < 0:
        return mpf(0)
    # integral of the slope from 0 to x (negative for x < 0)
    edges = [mpf(-10**9)] + [mpf(n) for n in nodes] + [mpf(10**9)]
    lo, hi = (mpf(0), x) if x >= 0 else (x, mpf(0))
    s = mpf(0)
    for k in range(len(nodes) + 1):
        a, bb = max(lo, edges[k]), min(hi, edges[k + 1])
        if bb > a:
            s += (bb - a) * b[k]
    return c + (s if x >= 0 else -s)


def loghaz(t, refs):
    return sum(spline_f(t + mpf(w), typ, nodes, coef) for typ, nodes, w, coef in refs)


def cumhaz(T, refs):
    T = mpf(T)
    cuts = {mpf(0), T}
    for typ, nodes, w, coef in refs:
        for n in nodes:
            cuts.add(mpf(n) - mpf(w))
        cuts.add(-mpf(w))
    cuts = sorted(c for c in cuts if 0 <= c <= T)
    return quad(lambda t: exp(loghaz(t, refs)), cuts) if T > 0 else mpf(0)


def integrals(refs, censor, s, e, marks, preds):
    """I1 and I2 of a spell."""
    j = abs(s)
    i1 = i2 = mpf(0)
    for l in range(1, e + 1):
        sub = l - 1 if (s < 0 and l > j) else l
        u = -(cumhaz(marks[l], refs) - cumhaz(marks[l - 1], refs)) * exp(mpf(preds[sub - 1]))
        if censor or l <= j:
            i1 += u
        if not censor:
            i2 += u
    return i1, i2


CASES = {
    # name: (refs [(type, nodes, origin, coefs)], censor, S, E, marks, preds)
    "fullint": ([(2, [1, 2.5], 0, [0.3, -0.2, 0.4, -0.1])], 1, 1, 1, [0, 3], [0.25]),
    "before_after": ([(1, [0.5, 2], 1.5, [0.1, -0.3, 0.2]),
                      (4, [1], -1.25, [0.6, 0.35, -0.15])],
                     0, -1, 2, [0, 1.75, 3.5], [-0.4]),
    "fullafter_marks": ([(2, [-0.5, 1], -0.75, [0.2, 0.3, -0.25, 0.15]),
                         (1, [2], 0, [-0.1, 0.05])],
                        1, 3, 3, [0, 1, 2, 3], [0.1, -0.3, 0.2]),
    "inserted": ([(3, [0.75], -0.5, [0.4, -0.2]),
                  (2, [1, 2], 0.25, [-0.3, 0.1, 0.25, -0.35])],
                 0, -2, 4, [0, 1, 1.5, 2, 3], [0.2, -0.1, 0.3, 0.5]),
}

if __name__ == "__main__":
    for name, (refs, censor, s, e, marks, preds) in CASES.items():
        refs = [(t, n, w, [mpf(c) for c in cf]) for t, n, w, cf in refs]
        i1, i2 = integrals(refs, censor, s, e, marks, preds)
        print(f"{name}: I1 = {mp.nstr(i1, 20)}  I2 = {mp.nstr(i2, 20)}")
    # Near-zero slopes: one full-effect spline without nodes, origin 0,
    # slope b: U(L) = expm1(bL)/b and dU/db; and one node at 1 with both
    # slopes b, spell end 2.5 (the segment past the node goes through the
    # evaluation at the mark).
    for b in ("1e-9", "1e-13"):
        b = mpf(b)
        L = mpf("2.5")
        u = expm1(b * L) / b
        du = (L * b * exp(b * L) - expm1(b * L)) / b**2
        print(f"slope {mp.nstr(b, 3)}: U = {mp.nstr(u, 22)}  dU/db = {mp.nstr(du, 22)}")
        # one node at 1, slopes (b0, b1) = (b, 2b): derivatives by b0 and b1
        f = lambda b0, b1: quad(lambda t: exp(b0 * t if t < 1 else b0 + b1 * (t - 1)), [0, 1, L])
        g = lambda b0, b1: quad(lambda t: (t if t < 1 else 1) * exp(b0 * t if t < 1 else b0 + b1 * (t - 1)), [0, 1, L])
        h = lambda b0, b1: quad(lambda t: (0 if t < 1 else t - 1) * exp(b0 * t if t < 1 else b0 + b1 * (t - 1)), [0, 1, L])
        print(f"  node at 1, slopes ({mp.nstr(b, 3)}, 2x): U = {mp.nstr(f(b, 2*b), 22)}"
              f"  dU/db0 = {mp.nstr(g(b, 2*b), 22)}  dU/db1 = {mp.nstr(h(b, 2*b), 22)}")
