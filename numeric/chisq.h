// Upper-tail probability of the chi-square distribution: the p-value of a
// likelihood-ratio statistic.
#pragma once

#include <cstdint>

namespace kez {

// P(X > x) for X chi-square with df degrees of freedom; 1.0 when x <= 0 or
// df < 1.
double chisqp(double x, std::int32_t df);

}  // namespace kez
