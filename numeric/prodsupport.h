// Small pieces shared by the product routines: clearing a result before it
// is accumulated, the accumulation factor, and the debug check that a result
// does not share storage with an operand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "common/vecutil.h"

namespace kez::prodsupport {

// Clears n doubles with dzero, in pieces that fit its 32-bit count.
inline void clearvals(double* x, std::int64_t n) {
  while (n > 0) {
    const int c =
        static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max()));
    dzero(c, x);
    x += c;
    n -= c;
  }
}

// A term times the accumulation factor k; k of 0 or 1 adds the term as it is.
inline double scaled(double t, int k) {
  return k != 0 && k != 1 ? static_cast<double>(k) * t : t;
}

// True when the two arrays of na and nb doubles share no element.
inline bool apart(const double* a, std::int64_t na, const double* b, std::int64_t nb) {
  if (na <= 0 || nb <= 0) return true;
  std::less<const double*> lt;
  return !lt(a, b + nb) || !lt(b, a + na);
}

}  // namespace kez::prodsupport
