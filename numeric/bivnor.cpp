// The standard bivariate normal distribution function by Donnelly's
// Algorithm 462 (T. G. Donnelly, "Bivariate normal distribution",
// Communications of the ACM 16, 1973), which sums Owen's T series.
#include "numeric/bivnor.h"

#include <cmath>

#include "common/specials.h"

namespace kez {

namespace {

constexpr double twopi = 6.283185307179586;
constexpr double rsqrt2 = 0.7071067811865476;  // 1/sqrt(2)
constexpr int digits = 15;                     // accuracy asked of the series
// The series' stopping constant: two pi / 2 * 10^-digits.
constexpr double con = twopi * 0.5 * 1e-15;
static_assert(digits == 15, "con holds 10^-digits");

// Reciprocals 1/k of the counts the series divides by.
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
    double w2 = h4 * ex;
    double ap = 1.0;
    double s2 = ap - ex;
    double sp = ap;
    double s1 = 0.0;
    double sn = s1;
    double conex = std::fabs(con / wk);
    // The divisions by sn + sp (the odd numbers) and by sp (the counts) are
    // multiplications by tabled reciprocals while the table lasts: the
    // series is a chain of dependent steps, and a division is its slowest.
    int n = 1;  // sp
    for (;;) {
      double cn = n < nrecip ? ap * s2 * recip.v[2 * n - 1] : ap * s2 / (sn + sp);
      s1 = s1 + cn;
      // The negated test also ends the series when a term is NaN.
      if (!(std::fabs(cn) > conex)) break;
      sn = sp;
      sp = sp + 1.0;
      ++n;
      s2 = s2 - w2;
      w2 = n < nrecip ? w2 * h4 * recip.v[n] : w2 * h4 / sp;
      ap = -ap * a2;
    }
    t = (std::atan(wk) - wk * s1) / twopi;
  }
  b = b + sgn * t;
}

}  // namespace

double bivnor(double a, double b, double r) {
  if (!bivnorcorr(r)) return dnan();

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
