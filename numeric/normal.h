// The standard normal distribution: density, distribution function and its
// inverse. These sit under every probit-type probability of the estimation
// program, so they keep no state and allocate nothing.
#pragma once

namespace kez {

// The standard normal density at x.
double normpdf(double x);

// The standard normal distribution function at x, through the library error
// function. Exactly 0 below about -8.37 and exactly 1 above about 8.24.
double normcdf(double x);

// The x with normcdf(x) = p, found by bracketing and bisection to about 1e-8
// in x. The quiet NaN dnan() when p is not inside (0, 1) or is NaN.
double invphi(double p);

}  // namespace kez
