// Means and standard deviations from accumulated sums (the two-sum formula,
// as the records are built one value at a time by the data pass), and
// strided reductions, copies and the element-wise exponential.
#include "numeric/sumstats.h"

#include <cmath>
#include <cstring>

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

namespace {

// One 32-bit word at a time, ascending, copied by its bits (a NaN pattern
// among single-precision values passes unchanged).
void copywords(const void* src, void* dst, std::int32_t n) {
  const unsigned char* s = static_cast<const unsigned char*>(src);
  unsigned char* d = static_cast<unsigned char*>(dst);
  for (std::int64_t i = 0; i < n; ++i) {
    std::uint32_t word;
    std::memcpy(&word, s + 4 * i, 4);
    std::memcpy(d + 4 * i, &word, 4);
  }
}

}  // namespace

void copyword(const float* src, float* dst, std::int32_t n) { copywords(src, dst, n); }

void copyword(const std::int32_t* src, std::int32_t* dst, std::int32_t n) {
  copywords(src, dst, n);
}

void copydbl(const double* src, double* dst, std::int32_t n) {
  for (std::int64_t i = n; i >= 1; --i) dst[i - 1] = src[i - 1];
}

void copyint(const std::int32_t* src, std::int32_t* dst, std::int32_t n) {
  for (std::int64_t i = n; i >= 1; --i) dst[i - 1] = src[i - 1];
}

double minstride(const double* v, std::int32_t k, std::int32_t n) {
  if (n <= 0) return 0.0;
  double r = v[0];
  for (std::int64_t i = 1; i < n; ++i) {
    const double c = v[i * k];
    if (r >= c) r = c;
  }
  return r;
}

double prodstride(const double* v, std::int32_t k, std::int32_t n) {
  double r = 1.0;
  for (std::int64_t i = 0; i < n; ++i) r = r * v[i * k];
  return r;
}

double sumstride(const double* v, std::int32_t k, std::int32_t n) {
  double r = 0.0;
  for (std::int64_t i = 0; i < n; ++i) r = r + v[i * k];
  return r;
}

double minabs(const double* v, std::int32_t n) {
  if (n <= 0) return 0.0;
  double r = std::fabs(v[0]);
  for (std::int64_t i = 1; i < n; ++i) {
    const double c = std::fabs(v[i]);
    if (r >= c) r = c;
  }
  return r;
}

double sumvec(const double* v, std::int32_t n) {
  double r = 0.0;
  for (std::int64_t i = 0; i < n; ++i) r = r + v[i];
  return r;
}

void expvec(const double* x, double* y, std::int32_t n) {
  for (std::int64_t i = 0; i < n; ++i) y[i] = std::exp(x[i]);
}

}  // namespace kez
