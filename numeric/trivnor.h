// The standard trivariate normal distribution function by Plackett's
// identity, with the density terms that also give its derivatives in the
// correlations; Owen's T function and Steck's function with their quadrature
// rules.
#pragma once

namespace kez {

// P(X1 <= h1, X2 <= h2, X3 <= h3) for standard normal variates with
// correlations r12, r13 and r23. Exactly -1.0 when the determinant of the
// correlation matrix is at most 1e-15 (singular or not positive definite);
// exactly tvnbadcorr when it passes but a correlation lies outside [-1, 1]
// (a fault of the caller, which reports the strongest correlation, rjk of
// the preparation). Otherwise within [0, the smallest of the three bivariate
// margins]; a finite limit beyond normflat (38.7) in magnitude is taken as
// the infinity on its side. NaN for a non-finite argument.
inline constexpr double tvnbadcorr = -2.0;
double trivnor(double h1, double h2, double h3, double r12, double r13, double r23);

// The determinant of the correlation matrix, formed around its strongest
// correlation so that nearly singular matrices keep their digits.
double tvndet(double r12, double r13, double r23);

// The term of Plackett's identity for the pair (a, b) with correlation r
// (q = 1 - r^2 > 0, given by the caller to full accuracy) and a third
// variate c with correlations rac and rbc:
//   exp(-(ha^2 - 2 r ha hb + hb^2) / (2 q)) * Phi(conditional limit of c),
// so that the derivative of the trivariate distribution function in r is
// this over 2 pi sqrt(q). A degenerate conditional (the three variates
// linearly dependent) gives the limit 0, 1/2 or 1 of Phi.
double plackettterm(double ha, double hb, double hc, double r, double q, double rac, double rbc);

// P(X <= a, Y <= b) for standard normal X, Y with correlation r, |r| <= 1,
// by Drezner and Wesolowsky's method as Genz refined it (|r| < 0.925) or by
// bivnor: a small cost and about 1e-15 absolute accuracy everywhere, for the
// many bivariate terms of trivariate probabilities and their derivatives.
double bvnlower(double a, double b, double r);

// What bvnlower needs of r alone, prepared once for many limits.
struct BvnPrep {
  double r;
  int kind;  // 0: r = 0; 1: 0 < |r| < 0.925 (the Gauss-Legendre sum); 2: else
  int lg;    // node pairs of the sum
  double scale;
  double w[10], u[20], v[20];  // weights, sines at the nodes, 1 / (1 - sine^2)
};
void bvnprep(double r, BvnPrep& b);
double bvnlowerp(double a, double b, const BvnPrep& p);

// One term of the Plackett integrand at one node, prepared from the
// correlations: the pair's quadratic form and the conditional limit of the
// third variate, linear in the limits.
struct PTerm {
  double sg, om, rq, ca, cb, cc, inv;
  bool deg;  // the conditional is degenerate
};
void ptermprep(double r, double q, double rac, double rbc, PTerm& w);

// What trivnor needs of the correlations alone, prepared once for the
// corners of a block: the determinant test, the kept pair with its
// bivariate preparation, the angles and the first panel's nodes of the
// Plackett integral.
struct TvnPrep {
  double r12, r13, r23;
  bool nan, ok, moving;
  int keep;    // 1: pair (2, 3) kept; 2: pair (1, 3); 3: pair (1, 2)
  int nsplit;  // panels towards x = 1 to start from (nearly singular matrices)
  double rjk, tij, tik;
  PTerm wj[15], wk[15];  // the integrand's terms at the first panel's nodes
  BvnPrep bjk;
};
// False when the matrix is singular or not positive definite (trivnorp
// then gives -1.0) or a correlation is not finite (NaN).
bool tvnprep(double r12, double r13, double r23, TvnPrep& p);
// trivnor at the prepared correlations.
double trivnorp(double h1, double h2, double h3, const TvnPrep& p);

// The standard normal distribution function through the complementary
// error function: accurate relative to its value far into the lower tail.
double phierfc(double x);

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
