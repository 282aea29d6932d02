// The standard trivariate normal distribution function by G. P. Steck's
// reduction ("A table for computing trivariate normal probabilities", Annals
// of Mathematical Statistics 29, 1958): normal probabilities, Owen's T
// function (D. B. Owen, 1956) by a refined Simpson rule and Steck's function
// by the 16-point Gauss-Legendre rule.
#include "numeric/trivnor.h"

#include <cmath>

#include "numeric/normal.h"

namespace kez {

namespace {

// 1/(2 pi) and 1/(4 pi), to ten decimals.
constexpr double rtwopi = 0.1591549431;
constexpr double rfourpi = 0.07957747155;

// Positive nodes and weights of the 16-point Gauss-Legendre rule on [-1, 1]
// (Abramowitz and Stegun, Table 25.4).
constexpr double glx[8] = {0.095012509837637440185, 0.281603550779258913230,
                           0.458016777657227386342, 0.617876244402643748447,
                           0.755404408355003033895, 0.865631202387831743880,
                           0.944575023073232576078, 0.989400934991649932596};
constexpr double glw[8] = {0.189450610455068496285, 0.182603415044923588867,
                           0.169156519395002538189, 0.149595988816576732081,
                           0.124628971255533872052, 0.095158511682492784810,
                           0.062253523938647892863, 0.027152459411754094852};

}  // namespace

double sgnprod(double a, double b) {
  double p = a * b;
  if (p < 0.0) return 1.0;
  if (p == 0.0 && a + b < 0.0) return 1.0;
  return 0.0;
}

void dswap(double& x, double& y) {
  double t = x;
  x = y;
  y = t;
}

double owentfun(double x, double h) {
  double w = x * x + 1.0;
  return std::exp((h * h) * -0.5 * w) * rtwopi / w;
}

double simpson(double lo, double hi, double h) {
  int m = 8;
  double step = (hi - lo) / 8.0;
  double flo = owentfun(lo, h);
  double fhi = owentfun(hi, h);
  double even =
      owentfun(lo + 2.0 * step, h) + owentfun(lo + 4.0 * step, h) + owentfun(lo + 6.0 * step, h);
  double odd = owentfun(lo + step, h) + owentfun(lo + 3.0 * step, h) +
               owentfun(lo + 5.0 * step, h) + owentfun(lo + 7.0 * step, h);
  double old = (flo + fhi + 2.0 * even + 4.0 * odd) * step / 3.0;
  double cur;
  for (;;) {
    m = 2 * m;
    step = step * 0.5;
    even = even + odd;
    odd = 0.0;
    for (int j = 1; j <= m - 1; j += 2) odd = odd + owentfun(lo + j * step, h);
    cur = (flo + fhi + 2.0 * even + 4.0 * odd) * step / 3.0;
    if (std::fabs(old - cur) < 1e-6 || m > 256) break;
    old = cur;
  }
  // One Richardson step on the last two estimates.
  return cur + (cur - old) / 15.0;
}

double owent(double h, double a) {
  double hh = h;
  double aa = a;
  double add = 0.0;
  double sign = 1.0;
  if (a < 0.0) {
    aa = -aa;
    sign = -1.0;
  }
  if (aa > 1.0) {
    // T(h, a) = (Phi(h) + Phi(a h)) / 2 - Phi(h) Phi(a h) - T(a h, 1/a) for
    // h >= 0, so that the integral runs over at most [0, 1].
    hh = std::fabs(hh);
    double p1 = normcdf(hh);
    hh = hh * aa;
    aa = 1.0 / aa;
    double p2 = normcdf(hh);
    add = ((p1 + p2) * 0.5 - p1 * p2) * sign;
    sign = -sign;
  }
  return simpson(0.0, aa, hh) * sign + add;
}

double steckint(double h, double a, double b, double x) {
  double t = x * 0.5 + 0.5;
  double u = b * b * t * t + 1.0;
  double v = std::sqrt(a * a * u + 1.0);
  return normcdf(h * v) * (b * rfourpi) / (u * v);
}

double gaussleg16(double h, double a, double b) {
  double s = 0.0;
  for (int i = 0; i < 8; ++i)
    s = s + (steckint(h, a, b, glx[i]) + steckint(h, a, b, -glx[i])) * glw[i];
  return s;
}

double steckfun(double h, double a, double b, double p, double t) {
  double bb = std::fabs(b);
  double hh = std::fabs(h);
  double s;
  if (bb <= 1.0) {
    s = gaussleg16(hh, a, bb);
  } else {
    // Transformation identities bring the integration range into [0, 1].
    double aa = std::fabs(a);
    double tt = std::fabs(t);
    double d = std::fabs(p - 0.5);
    double x = hh * aa * bb;
    double e = normcdf(x) - 0.5;
    if (aa > 1.0) {
      s = gaussleg16(x, 1.0 / bb, 1.0 / aa) + (e * tt - owent(x, 1.0 / bb) * d) + (d - e) * 0.25;
    } else {
      s = ((d + 0.5) * 0.25 + e * tt) - gaussleg16(x, 1.0 / (aa * bb), aa) -
          gaussleg16(hh, aa * bb, 1.0 / bb);
    }
  }
  if (h < 0.0) s = std::atan(bb / std::sqrt(a * a * (b * b + 1.0) + 1.0)) * rtwopi - s;
  if (b < 0.0) s = -s;
  return s;
}

double trivnor(double h1, double h2, double h3, double r12, double r13, double r23) {
  // Limits and correlations 1-based in cyclic order: R(1) pairs 1 and 2,
  // R(2) pairs 2 and 3, R(3) pairs 3 and 1.
  double h[4] = {0.0, h1, h2, h3};
  double r[4] = {0.0, r12, r23, r13};
  for (int i = 1; i <= 3; ++i)
    if (std::fabs(h[i]) < 1e-15) h[i] = 1e-15;

  // Arrange the limits to share one sign, reflecting variable 3 if needed.
  bool reflect = false;
  if (h[1] * h[2] < 0.0) {
    if (h[1] * h[3] < 0.0) {
      dswap(h[1], h[3]);
      dswap(r[1], r[2]);
    } else {
      dswap(h[2], h[3]);
      dswap(r[1], r[3]);
    }
    reflect = true;
  } else if (h[1] * h[3] < 0.0) {
    reflect = true;
  }
  if (reflect) {
    h[3] = -h[3];
    r[2] = -r[2];
    r[3] = -r[3];
  }

  double q[4];
  for (int i = 1; i <= 3; ++i) q[i] = 1.0 - r[i] * r[i];
  double det = q[1] + q[2] + q[3] - 2.0 + 2.0 * r[1] * r[2] * r[3];
  if (det <= 1e-15) return -1.0;
  double rsdet = 1.0 / std::sqrt(det);

  double alpha[4], beta[4], gam[4], del[4];
  double p = 0.0;
  for (int i = 1; i <= 3; ++i) {
    int i1 = i % 3 + 1;        // i+1, cyclic
    int i2 = (i + 1) % 3 + 1;  // i+2, cyclic
    double rh = 1.0 / h[i];
    double k = r[i] * r[i2] - r[i1];
    double u = h[i1] - h[i] * r[i];
    if (!(std::fabs(u) > 1e-25)) u = 1e-25;
    double v = h[i2] - r[i2] * h[i];
    if (std::fabs(v) < 1e-25) v = 1e-25;
    alpha[i] = u * rh * (1.0 / std::sqrt(q[i]));
    beta[i] = v * rh * (1.0 / std::sqrt(q[i2]));
    gam[i] = (q[i] * v / u + k) * rsdet;
    del[i] = (q[i2] * u / v + k) * rsdet;
    p = p + (1.0 - sgnprod(alpha[i], beta[i])) * normcdf(h[i]);
  }
  p = p * 0.5;

  // Owen's T and Steck's function for the six triples (h, alpha, gamma) and
  // (h, beta, delta).
  double t[7];
  for (int j = 1; j <= 6; ++j) {
    int i = j <= 3 ? j : j - 3;
    double a = j <= 3 ? alpha[i] : beta[i];
    double b = j <= 3 ? gam[i] : del[i];
    t[j] = owent(h[i], a);
    double s = steckfun(h[i], a, b, normcdf(h[i]), t[j]);
    p = p - t[j] * 0.5 - s;
  }

  // With variable 3 reflected, p is P(X1 <= h1, X2 <= h2, X3 > h3); take it
  // from the bivariate probability of the first two by Owen's formula.
  if (reflect) p = (normcdf(h[1]) + normcdf(h[2]) - sgnprod(h[1], h[2])) * 0.5 - t[1] - t[5] - p;

  if (p < 0.0) p = 0.0;
  return p;
}

}  // namespace kez
