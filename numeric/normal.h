// The standard normal distribution: density, distribution function and its
// inverse. These sit under every probit-type probability of the estimation
// program, so they keep no state and allocate nothing.
#pragma once

#include <cmath>

namespace kez {

// The standard normal density at x (in line: it sits in the innermost loop
// of every probit contribution). 0.3989422804014327 is 1/sqrt(2 pi).
inline double normpdf(double x) { return std::exp((x * -0.5) * x) * 0.3989422804014327; }

// The standard normal distribution function at x, through the library error
// function. Exactly 0 below about -8.37 and exactly 1 above about 8.24.
double normcdf(double x);

// The x with normcdf(x) = p, found by bracketing and bisection to about 1e-8
// in x. The quiet NaN dnan() when p is not inside (0, 1) or is NaN.
double invphi(double p);

}  // namespace kez
