// Means and standard deviations from accumulated sums (the two-sum formula,
// as the records are built one value at a time by the data pass), and the
// running and pooled moments that keep their digits where that formula
// cancels.
#include "numeric/sumstats.h"

#include <cmath>

namespace kez {

void sumstats(std::int32_t n, double* records) {
  for (std::int32_t i = 1; i <= n; ++i) {
    double* r = records + 5 * (static_cast<std::int64_t>(i) - 1);
    const double m = r[0];
    if (m == 0.0) continue;
    const double mean = r[1] / m;
    double var = 0.0;
    if (m != 1.0) var = ((r[2] / m - mean * mean) * m) / (m - 1.0);
    r[1] = mean;
    // A constant variable gets 0 even when rounding leaves a small positive
    // variance.
    if (m == 1.0 || var <= 0.0 || r[3] == r[4]) {
      r[2] = 0.0;
    } else {
      r[2] = std::sqrt(var);
    }
  }
}

void momadd(double& mean, double& m2, double n, double x, double w) {
  const double delta = x - mean;
  mean += delta * (w / n);
  m2 += w * delta * (x - mean);
}

void mompool(double& na, double& mean, double& m2, double nb, double meanb, double m2b) {
  if (nb == 0.0) return;
  if (na == 0.0) {
    na = nb;
    mean = meanb;
    m2 = m2b;
    return;
  }
  const double n = na + nb;
  const double delta = meanb - mean;
  m2 += m2b + delta * delta * (na * (nb / n));
  mean += delta * (nb / n);
  na = n;
}

}  // namespace kez
