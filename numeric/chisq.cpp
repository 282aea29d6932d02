// Chi-square upper tail by Hill and Pike's Algorithm 299 (CHISQ, Comm. ACM
// 10, 1967), with its switch to logarithms at a half-statistic above 20 and
// normcdf as the normal integral for odd degrees of freedom, where that
// algorithm keeps 1e-9 of the value; elsewhere the regularised upper
// incomplete gamma function Q(df/2, x/2) by its series or continued fraction.
#include "numeric/chisq.h"

#include <cmath>
#include <limits>

#include "numeric/gammafn.h"
#include "numeric/incbeta.h"
#include "numeric/normal.h"

namespace kez {

namespace {

// Algorithm 299 is kept where its accuracy was measured to 1e-9 of the value
// against high-precision references: up to a statistic of x299 and df299
// degrees of freedom, for odd degrees of freedom only while the error-
// function form of the normal integral keeps that accuracy (its absolute
// error, about 1e-16, is then below 1e-10 of 2 Phi(-sqrt(x)) >= 7.7e-6).
// Beyond, the logarithms of its far branch lose digits in proportion to
// their size (4.6e-6 of the value at df = 10000001), its terms run up to
// (df - 1)/2 times, and the normal integral of the odd start drops to 0.
constexpr double x299 = 2000.0;
constexpr std::int32_t df299 = 1000;
constexpr double xodd299 = 20.0;

double alg299(double x, std::int32_t df) {
  constexpr double bigx = 20.0;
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
      // far below the last bit of the sum, none after it changes the sum.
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

// log(1 + t) - t for |t| <= 1/2, without the cancellation of the two: with
// u = t / (2 + t), log(1 + t) = 2 (u + u^3/3 + u^5/5 + ...) and 2u - t =
// -t^2 / (2 + t). |u| <= 1/3, so 40 terms of u^2 reach far below rounding.
double log1pmx(double t) {
  const double u = t / (2.0 + t), u2 = u * u;
  double sum = 0.0, p = u2;
  for (int k = 3; k < 83; k += 2) {
    const double term = p / k;
    sum += term;
    if (term <= sum * 1e-17) break;
    p *= u2;
  }
  return -t * t / (2.0 + t) + 2.0 * u * sum;
}

// log(z^a e^-z / Gamma(a)), the factor before the series and the fraction.
// For a of 10 and more, log Gamma(a) and a log z - z are each of the size
// of a log a and cancel where z is near a: they are taken together through
// Stirling's series, as a (log(z/a) + 1 - z/a) + log(a / (2 pi))/2 - its
// remainder, with the first term from log1pmx near z = a.
double lngammafactor(double a, double z) {
  if (a < 10.0) return a * std::log(z) - z - lngamma(a);
  constexpr double log2pi = 1.8378770664093454836;
  const double t = (z - a) / a;
  const double core = std::fabs(t) <= 0.5 ? a * log1pmx(t) : a * std::log(z / a) + (a - z);
  return core + 0.5 * (std::log(a) - log2pi) - stirlingrest(a);
}

// Q(a, z) = Gamma(a, z) / Gamma(a), z > 0: below a + 1 as 1 - P(a, z) by the
// series of P, above by the continued fraction of Q (Legendre's, in the
// modified Lentz form): the forms of Numerical Recipes (Press, Teukolsky,
// Vetterling and Flannery, 2nd ed., section 6.2, gser and gcf). Near z = a
// each needs some 9 sqrt(a) terms (a product (1 - k/a) falling below the
// rounding): at most about 300,000 for the largest a, df = 2^31 - 1.
double gammaq(double a, double z) {
  constexpr double eps = 1e-17;
  const double maxterms = 1000.0 + 20.0 * std::sqrt(a);
  const double lnf = lngammafactor(a, z);
  if (z < a + 1.0) {
    double ap = a, del = 1.0 / a, sum = del;
    for (double n = 1; n <= maxterms; ++n) {
      ap += 1.0;
      del *= z / ap;
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * eps) break;
    }
    return 1.0 - sum * std::exp(lnf);
  }
  constexpr double fpmin = 1e-300;
  double b = z + 1.0 - a, c = 1.0 / fpmin, d = 1.0 / b, h = d;
  for (double i = 1; i <= maxterms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < fpmin) d = fpmin;
    c = b + an / c;
    if (std::fabs(c) < fpmin) c = fpmin;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < eps) break;
  }
  return std::exp(lnf) * h;
}

}  // namespace

double chisqp(double x, std::int32_t df) {
  if (x <= 0.0 || df < 1) return 1.0;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return 0.0;
  const double q = x <= x299 && df <= df299 && (df % 2 == 0 || x <= xodd299)
                       ? alg299(x, df)
                       : gammaq(0.5 * df, 0.5 * x);
  // Rounding may carry a sum near 1 (t y + s, 1 - P) a unit beyond it.
  return q < 0.0 ? 0.0 : (q > 1.0 ? 1.0 : q);
}

}  // namespace kez
