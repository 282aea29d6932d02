// The standard bivariate normal distribution function by Donnelly's
// Algorithm 462 (T. G. Donnelly, "Bivariate normal distribution",
// Communications of the ACM 16, 1973), which sums Owen's T series.
#include "numeric/bivnor.h"

#include <cmath>
#include <limits>

#include "common/specials.h"
#include "numeric/normal.h"

namespace kez {

namespace {

constexpr double twopi = 6.283185307179586;
constexpr double rsqrt2 = 0.7071067811865476;  // 1/sqrt(2)
constexpr int digits = 15;                     // accuracy asked of the series
// The series' stopping constant: two pi / 2 * 10^-digits.
constexpr double con = twopi * 0.5 * 1e-15;
static_assert(digits == 15, "con holds 10^-digits");

// Reciprocals 1/k of the counts the series divides by. The series never
// runs as far as the table: where exp(-h^2/2) is a normal double its terms
// fall with the Poisson tail of h^2/2 (s2 below), so that even at |a| = 1
// the 15 digits are reached within some 900 terms; where it underflows,
// tpass sums none.
constexpr int nrecip = 1024;
struct Recip {
  double v[2 * nrecip];
  constexpr Recip() : v() {
    for (int k = 1; k < 2 * nrecip; ++k) v[k] = 1.0 / k;
  }
};
constexpr Recip recip;

// Adds one pass of Owen's T series to the upper orthant probability b.
// (wh, wk) are the T function's arguments up to sign, gw twice the half
// distribution function of the pass's own limit.
void tpass(double wh, double wk, double gw, double con, double& b) {
  double sgn = -1.0;
  double t = 0.0;
  if (wk == 0.0) return;
  if (std::fabs(wk) == 1.0) {
    t = wk * gw * 0.5 * (1.0 - gw);
  } else {
    if (std::fabs(wk) > 1.0) {
      // T(h, a) for |a| > 1 through the identity with T(a h, 1/a).
      sgn = 1.0;
      wh = wh * wk;
      double g2 = (std::erf(rsqrt2 * wh) + 1.0) * 0.5;
      wk = 1.0 / wk;
      if (wk < 0.0) b = b + 0.5;
      b = b - (gw + g2) * 0.5 + gw * g2;
    }
    double h2 = wh * wh;
    double a2 = wk * wk;
    double h4 = h2 * 0.5;
    double ex = std::exp(-h4);
    // |h| above about 37.6: T(h, a) <= atan(a) exp(-h^2/2) / (2 pi) is 0 to
    // double precision, whatever a. The series would not give that 0: with
    // ex subnormal or 0 its partial sums leave the remainder of the series
    // of atan(a)/a (up to about 1e-16), and near |a| = 1 it would need
    // terms without bound. (An infinite h is not for this routine and stays
    // NaN below.)
    if (ex < std::numeric_limits<double>::min() && std::isfinite(h4)) return;
    double w2 = h4 * ex;
    double ap = 1.0;
    double s2 = ap - ex;
    double s1 = 0.0;
    double conex = std::fabs(con / wk);
    // The divisions by the odd numbers and by the counts are multiplications
    // by tabled reciprocals: the series is a chain of dependent steps, and a
    // division is its slowest. A series still going at the end of the table
    // has gone wrong: its value is NaN, a failed evaluation.
    t = dnan();
    for (int n = 1; n < nrecip; ++n) {
      double cn = ap * s2 * recip.v[2 * n - 1];
      s1 = s1 + cn;
      // The negated test also ends the series when a term is NaN.
      if (!(std::fabs(cn) > conex)) {
        t = (std::atan(wk) - wk * s1) / twopi;
        break;
      }
      s2 = s2 - w2;
      w2 = w2 * h4 * recip.v[n + 1];
      ap = -ap * a2;
    }
  }
  b = b + sgn * t;
}

}  // namespace

double bivnor(double a, double b, double r) {
  if (!bivnorcorr(r)) return dnan();

  // A finite limit beyond normflat stands for the infinity on its side (the
  // passes would square it, which overflows above about 1.3e154): below it
  // the probability is 0, above it that of the other variate alone.
  if ((std::fabs(a) >= normflat || std::fabs(b) >= normflat) && std::isfinite(a) &&
      std::isfinite(b) && !std::isnan(r))
    return flatbvn(a, b, [](double x) { return normcdfpdf(x, nullptr); });

  // Upper orthant probability P(X >= h, Y >= k) with h = -a, k = -b.
  double h = -a;
  double k = -b;
  double bv = 0.0;
  double gh = (std::erf(-(rsqrt2 * h)) + 1.0) * 0.25;
  double gk = (std::erf(-(rsqrt2 * k)) + 1.0) * 0.25;

  if (r == 0.0) {
    bv = gh * 4.0 * gk;
  } else {
    double rr = 1.0 - r * r;
    if (rr == 0.0) {
      if (r < 0.0) {
        bv = h + k < 0.0 ? 2.0 * (gh + gk) - 1.0 : 0.0;
      } else {
        bv = h - k < 0.0 ? 2.0 * gk : 2.0 * gh;
      }
    } else {
      double sqr = std::sqrt(rr);
      bool hpass = true;
      bool kpass = true;
      if (h * k > 0.0) {
        bv = gh + gk;
      } else if (h * k < 0.0) {
        bv = gh + gk - 0.5;
      } else if (h != 0.0 && k == 0.0) {
        bv = gh;
        kpass = false;
      } else if (h == 0.0 && k == 0.0) {
        bv = std::atan(r / sqr) / twopi + 0.25;
        hpass = false;
        kpass = false;
      } else {
        // h = 0, k != 0 (or a NaN limit, which carries through).
        bv = gk;
        hpass = false;
      }
      if (hpass) tpass(-h, (k / h - r) / sqr, 2.0 * gh, con, bv);
      if (kpass && k != 0.0) tpass(-k, (h / k - r) / sqr, 2.0 * gk, con, bv);
    }
  }

  // Rounding may carry the sum just outside [0, 1]; NaN passes unchanged.
  if (bv > 1.0) bv = 1.0;
  if (bv < 0.0) bv = 0.0;
  return bv;
}

}  // namespace kez
