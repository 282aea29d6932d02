// Small numeric helpers shared by the programs: the finite-difference step,
// the packed standard-deviation/correlation index and the factor lookup.
#include "common/specials.h"

#include <cmath>

namespace kez {

double fdstep(double x) {
  double h = std::fabs(x) * 1e-6;
  if (!(h >= 1e-8)) h = 1e-8;  // also when h is a NaN
  // volatile keeps the sum rounded to a double before the difference.
  volatile double xh = x + h;
  return xh - x;
}

std::int32_t sdcorridx(std::int32_t i, std::int32_t j, std::int32_t n) {
  if (i == j) return i;
  std::int64_t a = i < j ? i : j;
  std::int64_t b = i < j ? j : i;
  return static_cast<std::int32_t>(a * n - a * (a + 1) / 2 + b);
}

void selfactor(std::int32_t code, const float* table, float& result) {
  if (code == 0) {
    result = 1.0f;
    return;
  }
  std::int64_t k = code < 0 ? -static_cast<std::int64_t>(code) : code;
  result = table[k - 1];
}

}  // namespace kez
