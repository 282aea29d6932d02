// The regularised incomplete beta function I_x(a, b), and the two-sided tail
// of Student's t distribution built on it.
#pragma once

namespace kez {

// The remainder of Stirling's series, log(gamma(x)) - ((x - 1/2) log(x) - x +
// log(2 pi)/2), for x >= 10, right to rounding.
double stirlingrest(double x);

// I_x(a, b) = B(x; a, b) / B(a, b) for a > 0, b > 0 and 0 <= x <= 1; NaN
// for any other or non-finite argument.
double incbeta(double a, double b, double x);

// P(|T| > |t|) for T Student's t with df > 0 degrees of freedom, right to
// 1e-9 of itself (or 1e-300) at every df; NaN for a NaN t or a df that is
// not positive and finite.
double ttwosided(double t, double df);

}  // namespace kez
