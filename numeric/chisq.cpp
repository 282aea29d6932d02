// Chi-square upper tail by Hill and Pike's Algorithm 299 (CHISQ, Comm. ACM
// 10, 1967), with its switch to logarithms at a half-statistic above 20 and
// normcdf as the normal integral for odd degrees of freedom.
#include "numeric/chisq.h"

#include <cmath>

#include "numeric/normal.h"

namespace kez {

double chisqp(double x, std::int32_t df) {
  constexpr double bigx = 20.0;
  if (x <= 0.0 || df < 1) return 1.0;

  const double a = x * 0.5;
  const bool even = df % 2 == 0;
  double y = 0.0;
  if (df > 1) y = std::exp(-a);
  double s = even ? y : 2.0 * normcdf(-std::sqrt(x));
  if (df <= 2) return s;

  // The remaining terms of the finite series, from z = 1 (even) or 1/2 (odd)
  // up to (df - 1)/2; both loops run at least once since df >= 3.
  const double xx = static_cast<double>(df - 1) * 0.5;
  double z = even ? 1.0 : 0.5;
  if (a > bigx) {
    // Far out, each term in logarithms so that exp(-a) cannot underflow
    // before the powers of a make up for it.
    double e = even ? 0.0 : 0.5723649429247001;  // log(sqrt(pi))
    const double la = std::log(a);
    do {
      e = std::log(z) + e;
      const double term = std::exp(la * z - a - e);
      // Past the peak (z above a) the terms fall by a/z each; once one is
      // far below the last bit of the sum, none after it changes the sum,
      // which ends the series in bounded work for any degrees of freedom.
      if (z > a && s + 64.0 * term == s) return s;
      s = term + s;
      z = z + 1.0;
    } while (z <= xx);
    return s;
  }
  // 0.5641895835477563 is 1/sqrt(pi).
  double e = even ? 1.0 : 0.5641895835477563 / std::sqrt(a);
  double t = 0.0;
  do {
    e = e * a / z;
    if (z > a && t + 64.0 * e == t) break;  // as above: the rest adds nothing
    t = t + e;
    z = z + 1.0;
  } while (z <= xx);
  return t * y + s;
}

}  // namespace kez
