// The standard trivariate normal distribution function by Steck's reduction
// to normal probabilities, Owen's T function and Steck's function, with the
// quadrature rules behind the last two.
#pragma once

namespace kez {

// P(X1 <= h1, X2 <= h2, X3 <= h3) for standard normal variates with
// correlations r12, r13 and r23. Exactly -1.0 when the determinant of the
// correlation matrix is at most 1e-15 (singular or not positive definite).
double trivnor(double h1, double h2, double h3, double r12, double r13, double r23);

// Owen's T(h, a) = 1/(2 pi) * integral over [0, a] of
// exp(-h^2 (1 + x^2) / 2) / (1 + x^2) dx.
double owent(double h, double a);
// The integrand of Owen's T at x.
double owentfun(double x, double h);
// The integral of owentfun(., h) over [lo, hi] by a refined Simpson rule.
double simpson(double lo, double hi, double h);

// Steck's function S(h, a, b); p is normcdf(h) and t is owent(h, a).
double steckfun(double h, double a, double b, double p, double t);
// The 16-point Gauss-Legendre sum of steckint(h, a, b, .) over [-1, 1].
double gaussleg16(double h, double a, double b);
// The integrand of Steck's function at the node x mapped to [0, 1].
double steckint(double h, double a, double b, double x);

// 1.0 when a*b < 0, or when a*b = 0 and a + b < 0; else 0.0.
double sgnprod(double a, double b);
// Exchanges x and y.
void dswap(double& x, double& y);

}  // namespace kez
