#!/usr/bin/env python3
"""Reference autocovariances of ARMA(p, q) processes and their derivatives.

For each process below this script computes, with its own description of the
process and never with the program's code, the autocovariances gamma_0 ..
gamma_7 of

    x_t = phi_1 x_(t-1) + ... + phi_p x_(t-p) + e_t + theta_1 e_(t-1) + ...
          + theta_q e_(t-q),      e_t independent N(0, sigma2),

from the moving-average form x_t = sum_j psi_j e_(t-j): psi_0 = 1,
psi_j = theta_j (j <= q) + sum_(i=1..min(j,p)) phi_i psi_(j-i), and

    gamma_h = sigma2 sum_(j>=0) psi_j psi_(j+h),

the sum truncated after N terms, where the weights of these stationary
processes have fallen far below the working precision.  The derivatives of
every gamma_h by sigma2, by each phi_i and by each theta_j are taken by
mpmath's numerical differentiation of the same truncated sums at the same
precision.

Everything is evaluated in mpmath at 40 digits; each coefficient is the
double nearest its decimal text.  The numbers are printed as the nearest
doubles (shortest round-trip form) in the layout of the table that
tests/estimate/test_autocov.cpp embeds.

Run from the repository root:
    python3 tests/oracles/arma_oracle.py
Needs mpmath (Debian: python3-mpmath).
"""
from mpmath import mp, mpf, diff

mp.dps = 40
N = 1500   # terms of the psi-weight sums
LAGS = 8   # gamma_0 .. gamma_7

# name, phi, theta, sigma2 (decimal texts)
PROCESSES = [
    ("AR(2)", ["0.5", "-0.3"], [], "1.44"),
    ("MA(2)", [], ["0.4", "-0.25"], "0.81"),
    ("ARMA(2,1)", ["0.6", "0.2"], ["-0.35"], "1.21"),
    ("ARMA(3,4)", ["0.4", "-0.2", "0.15"], ["0.3", "-0.2", "0.1", "0.25"], "0.64"),
]


def num(text):
    return mpf(float(text))


def gammas(phi, theta, sigma2):
    p, q = len(phi), len(theta)
    psi = [mpf(1)]
    for j in range(1, N):
        v = theta[j - 1] if j <= q else mpf(0)
        for i in range(1, min(j, p) + 1):
            v += phi[i - 1] * psi[j - i]
        psi.append(v)
    out = []
    for h in range(LAGS):
        s = mpf(0)
        for j in range(N - h):
            s += psi[j] * psi[j + h]
        out.append(sigma2 * s)
    return out


def main():
    for name, phitext, thetatext, s2text in PROCESSES:
        phi = [num(t) for t in phitext]
        theta = [num(t) for t in thetatext]
        sigma2 = num(s2text)
        base = gammas(phi, theta, sigma2)
        # Derivatives in the order sigma2, phi_1 .. phi_p, theta_1 .. theta_q.
        derivs = []
        derivs.append([diff(lambda x, h=h: gammas(phi, theta, x)[h], sigma2) for h in range(LAGS)])
        for i in range(len(phi)):
            def f(x, h, i=i):
                ph = list(phi)
                ph[i] = x
                return gammas(ph, theta, sigma2)[h]
            derivs.append([diff(lambda x, h=h: f(x, h), phi[i]) for h in range(LAGS)])
        for j in range(len(theta)):
            def g(x, h, j=j):
                th = list(theta)
                th[j] = x
                return gammas(phi, th, sigma2)[h]
            derivs.append([diff(lambda x, h=h: g(x, h), theta[j]) for h in range(LAGS)])

        def row(v):
            return "{" + ", ".join(repr(float(x)) for x in v) + "}"

        print("    // %s: phi %s, theta %s, sigma2 %s" %
              (name, " ".join(phitext) or "-", " ".join(thetatext) or "-", s2text))
        print("    {%d, %d, {%s}, {%s}, %s," % (len(phi), len(theta), ", ".join(phitext),
                                                  ", ".join(thetatext), s2text))
        print("     " + row(base) + ",")
        print("     {" + ",\n      ".join(row(d) for d in derivs) + "}},")


if __name__ == "__main__":
    main()
