// The standard normal distribution: density, distribution function (in the
// error-function form) and the inverse by bisection on that same function,
// so that normcdf(invphi(p)) agrees with p to the bisection tolerance.
#include "numeric/normal.h"

#include <cmath>

#include "common/specials.h"

namespace kez {

double normcdf(double x) {
  // 0.7071067811865476 is 1/sqrt(2). No tail series: far in the lower tail
  // the result keeps only the absolute accuracy of erf.
  return std::erf(x * 0.7071067811865476) * 0.5 + 0.5;
}

double invphi(double p) {
  // Outside the open unit interval there is no quantile. A NaN would pass
  // both comparisons and make the doubling below run without end.
  if (p <= 0.0 || p >= 1.0 || p != p) return dnan();
  if (p == 0.5) return 0.0;

  // Bracket the root by doubling from a start on the correct side of zero.
  // The doubling ends because normcdf reaches exactly 0 (or 1) a little
  // beyond 8 in absolute value, and p lies strictly inside (0, 1).
  double b = (p - 0.5) * 0.39;
  double lower;
  double upper;
  if (p < 0.5) {
    for (;;) {
      if (normcdf(2.0 * b) < p) break;
      b = 2.0 * b;
    }
    lower = 2.0 * b;
    upper = b;
  } else {
    for (;;) {
      if (normcdf(2.0 * b) > p) break;
      b = 2.0 * b;
    }
    lower = b;
    upper = 2.0 * b;
  }

  // Bisection with plain comparisons: the midpoint of the first bracket
  // whose half-width falls below 1e-8, or an exact hit.
  for (;;) {
    const double m = (lower + upper) * 0.5;
    if (m - lower < 1e-8) return m;
    const double f = normcdf(m);
    if (f == p) return m;
    if (f < p) {
      lower = m;
    } else {
      upper = m;
    }
  }
}

}  // namespace kez
