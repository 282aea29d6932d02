// Gamma-family functions: log-gamma and digamma (W. J. Cody's SPECFUN
// routines with the IEEE double-precision machine constants) and the
// logarithm of a binomial coefficient.
#pragma once

#include <cstdint>

namespace kez {

// log(gamma(x)) for 0 < x <= 2.55e305; 1.79e308 otherwise.
double lngamma(double x);

// psi(x), the derivative of log(gamma(x)); 1.79e308 at zero and the negative
// integers and below -4.5e15, -1.79e308 for 0 < x < 2.23e-308; NaN for NaN.
double digamma(double x);

// log(n! / (k! (n-k)!)); dnan() when n < k.
double logbinom(std::int32_t n, std::int32_t k);

}  // namespace kez
