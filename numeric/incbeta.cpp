// Regularised incomplete beta function by its continued fraction
//
//   I_x(a, b) = x^a (1-x)^b / (a B(a, b)) * 1/(1+ d1/(1+ d2/(1+ ...)))
//   d(2m+1) = -(a+m)(a+b+m) x / ((a+2m)(a+2m+1)),
//   d(2m)   = m(b-m) x / ((a+2m-1)(a+2m))
//
// (Abramowitz and Stegun 26.5.8), evaluated by the modified Lentz method
// (W. J. Lentz, Applied Optics 15, 1976; I. J. Thompson and A. R. Barnett,
// J. Comput. Phys. 64, 1986), as in Press, Teukolsky, Vetterling and
// Flannery, Numerical Recipes, 2nd ed., section 6.4 (betacf). The fraction
// converges fast for x < (a+1)/(a+b+2); above that point the symmetry
// I_x(a, b) = 1 - I_(1-x)(b, a) is used. Student's t tail follows from
// P(|T| > t) = I_(df/(df+t^2))(df/2, 1/2), with 1 - x formed as
// t^2/(df+t^2) so that no digits are lost near x = 1.
#include "numeric/incbeta.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/gammafn.h"

namespace kez {

// The remainder of Stirling's series for log(gamma(x)), x >= 10:
// log(gamma(x)) - ((x - 1/2) log(x) - x + log(2 pi)/2), by the series in
// 1/x (Abramowitz and Stegun 6.1.41), whose eighth term is below 1e-16.
double stirlingrest(double x) {
  static const double c[] = {1.0 / 12,         -1.0 / 360,      1.0 / 1260,
                             -1.0 / 1680,      1.0 / 1188,      -691.0 / 360360,
                             1.0 / 156,        -3617.0 / 122400};
  const double r = 1.0 / x, r2 = r * r;
  double s = 0.0;
  for (int i = 7; i >= 0; --i) s = s * r2 + c[i];
  return s * r;
}

namespace {

constexpr double tiny = 1e-300;  // keeps Lentz's quotients away from 0
constexpr double eps = 1e-16;
constexpr int maxterms = 100000;

// The continued fraction of I_x(a, b) without its prefactor.
double betacf(double a, double b, double x) {
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= maxterms; ++m) {
    const double m2 = 2.0 * m;
    // The even step.
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    h *= d * c;
    // The odd step.
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < eps) return h;
  }
  return h;
}

// log(B(a, b)). Where an argument is large, log(gamma) of it would cancel
// against log(gamma(a + b)); the Stirling form keeps the difference exact
// to rounding instead.
double lnbeta(double a, double b) {
  constexpr double halflog2pi = 0.91893853320467274178;
  const double p = std::min(a, b), q = std::max(a, b);
  if (q < 10.0) return lngamma(p) + lngamma(q) - lngamma(p + q);
  const double corr = stirlingrest(q) - stirlingrest(p + q);
  if (p < 10.0)
    return lngamma(p) + corr + p - p * std::log(p + q) + (q - 0.5) * std::log1p(-p / (p + q));
  return halflog2pi - 0.5 * std::log(q) + stirlingrest(p) + corr +
         (p - 0.5) * std::log(p / (p + q)) + q * std::log1p(-p / (p + q));
}

// I_x(a, b) given x and y = 1 - x, both in (0, 1), and their logarithms.
double ibeta(double a, double b, double x, double y, double lnx, double lny) {
  const double lnpre = a * lnx + b * lny - lnbeta(a, b);
  const double pre = std::exp(lnpre);
  if (x < (a + 1.0) / (a + b + 2.0)) return pre * betacf(a, b, x) / a;
  return 1.0 - pre * betacf(b, a, y) / b;
}

// Student's two-sided tail at df of tlargedf and more. The fraction above
// needs terms in proportion to sqrt(df) where x is near (a+1)/(a+b+2)
// (6.4e-5 of the value wrong at df = 1e12, where it stopped at its bound);
// here it comes from the expansion of I_x(a, 1/2), a = df/2, for large a:
// with w = -log x = log(1 + t^2/df) and v0 = a w,
//   I_x(a, 1/2) = R(a) / sqrt(pi) * sum_k c_k Gamma(k + 1/2, v0) / a^k,
// the c_k those of (1 - e^-e)^(-1/2) = e^(-1/2) (1 + e/4 + e^2/96 -
// e^3/384 + ...) and R(a) = Gamma(a + 1/2) / (Gamma(a) sqrt(a)) = 1 - 1/(8a)
// + 1/(128 a^2) + 5/(1024 a^3) - 21/(32768 a^4) + .... The terms fall
// like (v0/a)^k; the tail is 0 in double unless v0 < 750, so at a >= 5e6
// the fourth is below 1e-17 of the first.
constexpr double tlargedf = 1e7;

double tlarge(double t2, double df) {
  constexpr double rsqrtpi = 0.56418958354775628695;  // 1/sqrt(pi)
  const double a = 0.5 * df;
  const double v0 = a * std::log1p(t2 / df);
  const double rv = std::sqrt(v0), ev = std::exp(-v0);
  // Gamma(k + 1/2, v0) / sqrt(pi), k = 0..3, by Gamma(s + 1, v) = s Gamma(s, v) + v^s e^-v.
  const double g0 = std::erfc(rv);
  const double g1 = 0.5 * g0 + rsqrtpi * rv * ev;
  const double g2 = 1.5 * g1 + rsqrtpi * v0 * rv * ev;
  const double g3 = 2.5 * g2 + rsqrtpi * v0 * v0 * rv * ev;
  const double ra = 1.0 / a;
  const double r = 1.0 + ra * (-1.0 / 8 + ra * (1.0 / 128 + ra * (5.0 / 1024 - ra * (21.0 / 32768))));
  return r * (g0 + ra * (g1 / 4 + ra * (g2 / 96 - ra * (g3 / 384))));
}

}  // namespace

double incbeta(double a, double b, double x) {
  if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b) || !(x >= 0.0) ||
      !(x <= 1.0))
    return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return 0.0;
  if (x == 1.0) return 1.0;
  return ibeta(a, b, x, 1.0 - x, std::log(x), std::log1p(-x));
}

double ttwosided(double t, double df) {
  if (std::isnan(t) || !(df > 0.0) || !std::isfinite(df))
    return std::numeric_limits<double>::quiet_NaN();
  if (t == 0.0) return 1.0;
  const double t2 = t * t;
  if (std::isinf(t2)) return 0.0;
  if (df >= tlargedf) return tlarge(t2, df);
  // x = df/(df+t^2) and 1 - x, each formed without cancellation.
  double x, y;
  if (t2 < df) {
    x = 1.0 / (1.0 + t2 / df);
    y = t2 / (df + t2);
  } else {
    x = df / (df + t2);
    y = 1.0 / (1.0 + df / t2);
  }
  return ibeta(0.5 * df, 0.5, x, y, -std::log1p(t2 / df), -std::log1p(df / t2));
}

}  // namespace kez
