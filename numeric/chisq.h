// Upper-tail probability of the chi-square distribution: the p-value of a
// likelihood-ratio statistic.
#pragma once

#include <cstdint>

namespace kez {

// P(X > x) for X chi-square with df degrees of freedom; 1.0 when x <= 0 or
// df < 1, 0 for x = +Infinity, NaN for a NaN x. Within [0, 1] and right to
// 1e-9 of itself (or 1e-300) for every x and df, in at most some 300,000
// terms (at x near df = 2^31 - 1).
double chisqp(double x, std::int32_t df);

}  // namespace kez
