// Special values and small numeric helpers. Missing, unused, failed and open
// values are marked by fixed bit patterns rather than by flags beside the
// numbers; these functions build and test them.
#pragma once

#include <bit>
#include <cstdint>

namespace kez {

// The double whose low and high 32-bit halves are the two words.
constexpr double words2dbl(std::uint32_t low, std::uint32_t high) {
  return std::bit_cast<double>((static_cast<std::uint64_t>(high) << 32) | low);
}

// The real whose stored bits are the word.
constexpr float realval(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// +Infinity: unused slots in double arrays.
constexpr double dinf() { return words2dbl(0x00000000u, 0x7FF00000u); }
// The quiet NaN with the sign bit set: the value of a failed evaluation.
constexpr double dnan() { return words2dbl(0x00000000u, 0xFFF80000u); }
// Not available: an ordinary finite double (3.026687417964748e+267) that
// compares equal only to itself; printed as "N/A".
constexpr double navalue() { return words2dbl(0x77777776u, 0x77777777u); }
constexpr float realinf() { return realval(0x7F800000u); }
constexpr float realnan() { return realval(0xFFC00000u); }
// The largest real: an open end of an interval.
constexpr float realhuge() { return realval(0x7F7FFFFFu); }
constexpr double dblmax() { return words2dbl(0xFFFFFFFFu, 0x7FEFFFFFu); }
constexpr std::int32_t maxint() { return 0x7FFFFFFF; }

// The value of a failed evaluation of the likelihood.
constexpr double lnlfail() { return dnan(); }
// The log-likelihood of a node, level or case whose likelihood is zero: the
// lowest argument whose exp is still the smallest positive subnormal double
// (-745.1332191019411).
constexpr double lnlzero() { return words2dbl(0xD52D3051u, 0xC0874910u); }

inline int isnand(double x) { return x != x ? 1 : 0; }
inline int isnanr(float x) { return x != x ? 1 : 0; }
inline int isposinf(double x) { return x == dinf() ? 1 : 0; }
inline int isnavalue(double x) { return x == navalue() ? 1 : 0; }

// The forward-difference step for x: h = |x| 1e-6, at least 1e-8, returned as
// the difference (x + h) - x actually taken, so that x + step is exact.
double fdstep(double x);

// Index of element (i, j) in a packed vector of n standard deviations
// followed by the correlations (1,2), (1,3), ..., (1,n), (2,3), ..., (n-1,n).
std::int32_t sdcorridx(std::int32_t i, std::int32_t j, std::int32_t n);

// 1.0 when code is 0, else table(|code|) of a 1-based table of reals.
void selfactor(std::int32_t code, const float* table, float& result);

}  // namespace kez
