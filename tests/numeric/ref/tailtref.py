#!/usr/bin/env python3
"""Reference values of Student's two-sided tail P(|T| > t), df degrees of
freedom, from df = 1 to 1e300, computed with mpmath.

P = 2 int_t^inf f(u) du with the density
    f(u) = Gamma((df+1)/2) / (Gamma(df/2) sqrt(df pi)) (1 + u^2/df)^(-(df+1)/2),
integrated relative to its value at t (the integrand on the log scale, with
log1p for the tiny u^2/df of a huge df) and split on the integrand's own
scale (1/t beyond t >= 1, else 1, growing eightfold outwards); the working precision
grows with log10(df), since the two log-gamma values cancel to the size of
log(df). Checked against mpmath's betainc(df/2, 1/2, 0, df/(df+t^2)) where
df <= 1e6 (where its sum converges), to 1e-15 of the value.

Usage: python3 tailtref.py > tailtref.inc   (prints the C++ table rows)
Test-time tool only; nothing in the build runs it.
"""
import multiprocessing

import mpmath as mp

DFS = [1.0, 2.0, 3.0, 5.0, 10.0, 30.0, 100.0, 1e3, 1e4, 1e5, 1e6, 9999999.0, 1e7, 2e7, 1e8, 1e9,
       1e10, 1e12, 1e15, 1e20, 1e50, 1e100, 1e300]
TS = [1e-8, 0.01, 0.5, 1.0, 1.7, 2.0, 3.0, 5.0, 10.0, 20.0, 38.0, 100.0, 1e4, 1e10]


def tail(t, df):
    mp.mp.dps = 40 + int(mp.log10(df)) if df > 1 else 40
    t, df = mp.mpf(t), mp.mpf(df)
    lnf = lambda u: -(df + 1) / 2 * mp.log1p(u * u / df)
    l0 = lnf(t)
    g = lambda u: mp.exp(lnf(u) - l0)
    scale = 1 / t if t >= 1 else mp.mpf(1)
    pts = [t] + [t + scale * mp.mpf(2) ** k for k in range(-3, 40, 3)]
    v = mp.quad(g, pts + [mp.inf])
    c = mp.loggamma((df + 1) / 2) - mp.loggamma(df / 2) - mp.log(df * mp.pi) / 2
    p = 2 * v * mp.exp(c + l0)
    if df <= 1e6:
        try:
            b = mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + t * t), regularized=True)
        except ValueError:  # its hypergeometric sum does not converge there
            b = None
        if b is not None:
            assert abs(b - p) <= mp.mpf("1e-15") * p + mp.mpf("1e-320"), (t, df, p, b)
    return p


def row(tdf):
    t, df = tdf
    v = tail(t, df)
    vs = "0.0" if v < mp.mpf("1e-320") else mp.nstr(v, 20, strip_zeros=False)
    return "    {%r, %r, %s}," % (t, df, vs)


def main():
    print("// t, df, P(|T| > t); made by: python3 tailtref.py")
    rows = [(t, df) for df in DFS for t in TS]
    with multiprocessing.Pool(3) as pool:
        for line in pool.map(row, rows):
            print(line)


if __name__ == "__main__":
    main()
