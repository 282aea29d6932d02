#!/usr/bin/env python3
"""Reference values of the chi-square upper tail P(X > x), df degrees of
freedom, for the differential test of chisqp: the regularised upper
incomplete gamma function Q(df/2, x/2), computed with mpmath.

Two forms:
  - mpmath's gammainc(a, z, inf, regularized=True), where it converges;
  - the integral of t^(a-1) e^(-t) / Gamma(a) over (z, inf) by quadrature,
    the integrand taken relative to its largest value there (at a - 1 or at
    z) and split on its own scale (sqrt(a) around the peak, the inverse of
    its rate of fall at z beyond it); this form serves for the large a where
    the series of gammainc do not converge.
Where both run they must agree to 1e-15 of the value (or 1e-320).

The grid: x from 1e-10 to 1e8 and df from 1 to 2^31 - 1, both log-spaced,
together with x around df (the body of the distribution, where the
methods need most terms) and the points quoted in the issue.

Usage: python3 chisqref.py > chisqref.inc   (prints the C++ table rows)
Test-time tool only; nothing in the build runs it.
"""
import math
import multiprocessing

import mpmath as mp

mp.mp.dps = 50


def q_quad(a, z):
    """The integral relative to the integrand's largest value over (z, inf),
    at t0 = max(z, a - 1), split on the scale of the integrand there."""
    a, z = mp.mpf(a), mp.mpf(z)
    m = a - 1
    t0 = max(z, m)
    phi = lambda t: (a - 1) * mp.log(t) - t
    p0 = phi(t0)
    g = lambda t: mp.exp(phi(t) - p0)
    if z < m + mp.sqrt(a):
        scale = mp.sqrt(a)
    else:
        scale = 1 / (1 - m / z)  # the fall e^-(1 - (a-1)/z) per unit of t at z
    pts = {z, t0}
    for k in range(-3, 61):
        for sg in (-1, 1):
            p = t0 + sg * scale * mp.mpf(2) ** k
            if p > z and p < t0 + 4000 * (scale + 1):
                pts.add(p)
    v = mp.quad(g, sorted(pts) + [mp.inf])
    return v * mp.exp(p0 - mp.loggamma(a))


def q_ref(a, z):
    v = None
    if a < 1e5:
        try:
            v = mp.gammainc(mp.mpf(a), mp.mpf(z), mp.inf, regularized=True)
        except mp.libmp.libhyper.NoConvergence:
            v = None
    w = q_quad(a, z)
    if v is not None:
        assert abs(v - w) <= mp.mpf("1e-15") * abs(v) + mp.mpf("1e-320"), (a, z, v, w)
        return v
    return w


def grid():
    xs = [10.0 ** (k / 2) for k in range(-20, 17)]
    dfs = sorted({1, 2, 3, 4, 5, 7, 10, 15, 20, 31, 50, 99, 100, 201, 500, 1000, 1001, 2000,
                  5001, 10000, 100001, 10 ** 6, 10 ** 7 + 1, 10 ** 8, 10 ** 9 + 1, 2 ** 31 - 1})
    rows = [(x, df) for df in dfs for x in xs]
    for df in dfs:
        s = math.sqrt(2.0 * df)
        for k in (-40, -10, -3, -1, 0, 1, 3, 10, 40):
            x = df + k * s
            if x > 0:
                rows.append((float(x), df))
    rows += [(1e7, 2 ** 31 - 1), (1e7, 10000001), (100.0, 1), (100.0, 3), (50.0, 3),
             (3000.0, 2000), (1e6, 2 ** 31 - 1), (1.0, 2 ** 31 - 1), (20.0, 1), (20.5, 1),
             (40.0, 3), (2000.0, 999), (2000.0, 1000), (1e9, 2 ** 31 - 1), (2.1e9, 2 ** 31 - 1),
             (2147483646.0, 2 ** 31 - 1)]
    seen = set()
    out = []
    for r in rows:
        if r not in seen:
            seen.add(r)
            out.append(r)
    return out


def row(xdf):
    x, df = xdf
    v = q_ref(mp.mpf(df) / 2, mp.mpf(x) / 2)
    vs = "0.0" if v < mp.mpf("1e-320") else mp.nstr(v, 20, strip_zeros=False)
    return "    {%r, %d, %s}," % (x, df, vs)


def main():
    print("// x, df, P(chi2(df) > x); made by: python3 chisqref.py")
    with multiprocessing.Pool(3) as pool:
        for line in pool.map(row, grid()):
            print(line)


if __name__ == "__main__":
    main()
