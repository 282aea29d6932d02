// The normal distribution over an interval on the log scale. The log
// probability is lnnormdiff's (Cody's far-tail form, or for a narrow
// interval the integral of the density relative to its value at the end
// nearer 0); the derivatives are the densities at the limits over P, taken
// as exponentials of differences of logs. For a narrow interval those two
// are large and nearly equal, so their sum and their limit-weighted sum come
// from the ratio q = phi(other)/phi(ref) of the densities at the two limits
// (ref the limit nearer 0, so q <= 1) through expm1, with the width w
// factored out: phi(ref) w / P is about 1 however narrow the interval.
#include "numeric/normtail.h"

#include <cmath>
#include <limits>

#include "numeric/mvntail.h"
#include "numeric/normal.h"

namespace kez {

namespace {

constexpr double ntinf = std::numeric_limits<double>::infinity();
constexpr double ntlnrt2pi = 0.91893853320467274178;  // log sqrt(2 pi)
constexpr double ntrt2pi = 0.3989422804014327;         // 1/sqrt(2 pi)

// The derivatives of an interval with one open end: P = Phi(y), and
// d log P / dy = phi(y)/Phi(y) = 1/millsratio(-y).
void ntonetail(double lo, double hi, NormLogInterval& r) {
  const bool upper = hi == ntinf;  // P = Phi(-lo)
  const double y = upper ? -lo : hi;
  r.lnp = lnnormcdf(y);
  if (r.lnp == -ntinf) return;
  const double ratio = 1.0 / millsratio(-y);
  if (upper) {
    r.dlo = -ratio;
    r.dshift = -ratio;
    r.dscale = -ratio * lo;
  } else {
    r.dhi = ratio;
    r.dshift = ratio;
    r.dscale = ratio * hi;
  }
}

}  // namespace

double lnnormpdf(double x) {
  const double t = x * x;
  if (!std::isfinite(t)) return std::isnan(t) ? t : -ntinf;
  // x = hi + lo in halves of 26 bits: err is the rounding error of x * x.
  const double c = 134217729.0 * x;  // 2^27 + 1
  const double hi = c - (c - x);
  const double lo = x - hi;
  const double err = ((hi * hi - t) + 2.0 * hi * lo) + lo * lo;
  return (-0.5 * t - 0.5 * err) - ntlnrt2pi;
}

double millsratio(double y) {
  if (std::isnan(y)) return y;
  if (y > 5.656854248) {
    // Cody's far-tail form Phi(-y) = exp(-y^2/2) (1/sqrt(2 pi) - R(1/y^2)) / y:
    // the exponentials cancel.
    const double w = 1.0 / (y * y);
    return (ntrt2pi - codyfartail(w)) / (ntrt2pi * y);
  }
  if (y >= 0.0) {
    double f = 0.0;
    const double t = normcdfpdf(-y, &f);
    return t / f;
  }
  // Phi(-y) is above one half; phi(y) may be far below any double.
  return normcdfpdf(-y, nullptr) * std::exp(-lnnormpdf(y));
}

NormLogInterval lnnorminterval(double lo, double hi) {
  NormLogInterval r;
  if (std::isnan(lo) || std::isnan(hi)) {
    const double n = lo + hi;
    return NormLogInterval{n, n, n, n, n};
  }
  const bool loopen = lo == -ntinf, hiopen = hi == ntinf;
  if (loopen && hiopen) return r;
  if (loopen || hiopen) {
    ntonetail(lo, hi, r);
    return r;
  }
  if (!(lo < hi)) {
    r.lnp = -ntinf;
    return r;
  }
  const bool reflo = std::fabs(lo) <= std::fabs(hi);
  const double ref = reflo ? lo : hi, other = reflo ? hi : lo;
  const double s = hi + lo;  // >= 0 when ref is lo, <= 0 when it is hi
  const double w = hi - lo;
  // Limits closer than 1e-290 lie within about 1e-274 of 0, where the
  // density is constant to far below the last place: P = phi(ref) w, whose
  // log keeps every digit also where the product would be subnormal.
  r.lnp = w < 1e-290 ? lnnormpdf(ref) + std::log(w) : lnnormdiff(lo, hi);
  // Limits beyond where the exponent overflows (about 1e154) leave
  // lnnormdiff a difference of two infinite logs.
  if (std::isnan(r.lnp)) r.lnp = -ntinf;
  if (r.lnp == -ntinf) return r;
  // log q = log(phi(other)/phi(ref)) = -w |s| / 2 <= 0, and
  // g = expm1(log q) / log q, in (0, 1].
  const double lq = s == 0.0 ? 0.0 : -0.5 * w * std::fabs(s);
  const double g = lq == 0.0 ? 1.0 : std::expm1(lq) / lq;
  double rref = 0.0;  // phi(ref) / P
  if (w <= 1.0) {
    // R = phi(ref) w / P, about 1 for a narrow interval; then
    // dshift = rref (q - 1) (signed by which limit ref is) = -s g R / 2 and
    // dscale = R (1 - s g other / 2).
    const double R = std::exp(lnnormpdf(ref) + std::log(w) - r.lnp);
    const double sg = 0.5 * s * g;
    rref = R / w;
    r.dshift = -sg * R;
    r.dscale = R * (1.0 - sg * other);
  } else {
    rref = std::exp(lnnormpdf(ref) - r.lnp);
    if (rref == 0.0) return r;  // both densities nil beside P
    const double e = std::expm1(lq);
    r.dshift = rref * (reflo ? e : -e);
  }
  const double rother = rref * std::exp(lq);
  r.dlo = reflo ? -rref : -rother;
  r.dhi = reflo ? rother : rref;
  // On a wide interval dscale is the plain sum of its two terms. They have
  // opposite signs only with both limits on one side of 0, and x phi(x)
  // falls beyond 1, so they are alike in size only where the nearer limit
  // is below 1 and both terms are moderate. (As rref (w + (q - 1) other) it
  // would lose the nearer limit in the width where the other is far out,
  // [38, 1e17], and be Infinity - Infinity for [38, 1e308].)
  if (w > 1.0) r.dscale = lo * r.dlo + hi * r.dhi;
  return r;
}

}  // namespace kez
