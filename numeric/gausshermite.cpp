// Gauss-Hermite rule by the method of Stroud and Secrest (Gaussian Quadrature
// Formulas, 1966; HERMIT with HROOT and HRECUR): classical starting guesses
// for the zeros of H_n, Newton refinement on the three-term recurrence and
// their weight formula, stored negative roots first and scaled to the
// standard normal density.
#include "numeric/gausshermite.h"

#include <cmath>

#include "numeric/gammafn.h"

namespace kez {

void hermrec(double& pn, double& dpn, double& pn1, double x, std::int32_t n) {
  // p_j = x p_(j-1) - (j-1)/2 p_(j-2): H_j scaled by 2^(-j), same zeros.
  double p1 = 1.0;  // p_(j-2)
  double p = x;     // p_(j-1)
  double dp1 = 0.0;
  double dp = 1.0;
  for (std::int32_t j = 2; j <= n; ++j) {
    const double a = static_cast<double>(j - 1) * 0.5;
    const double q = x * p - a * p1;
    const double dq = x * dp + p - a * dp1;
    p1 = p;
    p = q;
    dp1 = dp;
    dp = dq;
  }
  pn = p;
  dpn = dp;
  pn1 = p1;
}

void ghnewton(double& x, std::int32_t n, double& dpn, double& pn1, double eps) {
  // The loop goes on while the step exceeds eps; a NaN step ends it too.
  int steps = 0;
  double d;
  do {
    ++steps;
    double pn;
    hermrec(pn, dpn, pn1, x, n);
    d = pn / dpn;
    x = x - d;
  } while (std::fabs(d) > eps && steps < 10);
}

void ghroots(std::int32_t n, double* x, double* w) {
  // 2^(n-1) by repeated squaring, exact in double.
  double pow2 = 1.0;
  {
    double base = 2.0;
    for (std::int32_t e = n - 1; e > 0; e /= 2) {
      if (e % 2 != 0) pow2 *= base;
      base *= base;
    }
  }
  // Weight constant (n-1)! sqrt(pi) / 2^(n-1), with the square root of pi
  // kept to ten decimals (1.7724538509): the weights of every rule sum to
  // about 1 - 3.1e-12, and stored results depend on these exact values.
  const double cc = std::exp(lngamma(static_cast<double>(n))) * 1.7724538509 / pow2;
  const double s = std::pow(static_cast<double>(2 * n + 1), 0.16667);

  // From the largest positive root downward; x(k) holds the negated k-th
  // root, so the published guesses 1.86 z - 0.86 r1, 1.91 z - 0.91 r2 and
  // 2 z - r(i-2) read with plus signs.
  const std::int32_t h = (n + 1) / 2;
  double z = 0.0;
  for (std::int32_t i = 1; i <= h; ++i) {
    if (i == 1) {
      z = s * s * s - 1.85575 / s;
    } else if (i == 2) {
      z = z - 1.14 * std::pow(static_cast<double>(n), 0.426) / z;
    } else if (i == 3) {
      z = 1.86 * z + 0.86 * x[0];
    } else if (i == 4) {
      z = 1.91 * z + 0.91 * x[1];
    } else {
      z = 2.0 * z + x[i - 3];
    }
    double dpn;
    double pn1;
    ghnewton(z, n, dpn, pn1, 0.0);
    x[i - 1] = -z;
    // Divided in this order: cc * ... would overflow for large n.
    w[i - 1] = cc / dpn / pn1;
  }
}

void ghnodes(std::int32_t mode, std::int32_t n, double* nodes, double* weights) {
  ghroots(n, nodes, weights);
  // Scale t to x = sqrt(2) t and the weights by 1/sqrt(pi); mirror for the
  // full rule (which negates the zero node of an odd n in place).
  const std::int32_t h = (n + 1) / 2;
  for (std::int32_t i = 1; i <= h; ++i) {
    nodes[i - 1] = nodes[i - 1] * 1.4142135623730951;
    weights[i - 1] = weights[i - 1] * 0.5641895835477563;
    if (mode == 1) {
      nodes[n - i] = -nodes[i - 1];
      weights[n - i] = weights[i - 1];
    }
  }
}

}  // namespace kez
