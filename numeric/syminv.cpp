// Generalised inverse of a symmetric non-negative definite matrix: a Cholesky
// factor with a relative pivot test, the inverse of the triangular factor and
// the product that forms the inverse from it.
#include "numeric/syminv.h"

#include <cmath>

#include "common/vecutil.h"
#include "numeric/symprod.h"

namespace kez {

namespace {

inline std::int64_t at(int i, int j, int n) {
  return (i - 1) + static_cast<std::int64_t>(j - 1) * n;
}

// Pivots whose remaining part is below this fraction of their diagonal are
// taken as zero.
constexpr double pivottol = 1e-15;
// Guards the relative pivot against a zero diagonal; also the size at or
// below which a diagonal element of the factor counts as zero.
constexpr double diagguard = 1e-25;

}  // namespace

void yfactg(int n, const double* A, double* R, std::int32_t& flag) {
  for (int i = 1; i <= n; ++i) {
    const double* ri = R + at(1, i, n);
    double s = ddot(ri, ri, i - 1);
    double d = A[at(i, i, n)];  // read before R(i, i) may overwrite it
    R[at(i, i, n)] = 0.0;
    double q = 0.0;

    double o = d - s;
    double t = o / (d + diagguard);
    if (t >= pivottol) {
      if (o < 0.0) {
        flag = 1;
        return;
      }
      R[at(i, i, n)] = std::sqrt(o);
      q = 1.0 / R[at(i, i, n)];
    }
    // Otherwise (also for a negative or NaN t) q stays 0 and row i of R is
    // zero.

    for (int j = i + 1; j <= n; ++j) {
      double c = A[at(j, i, n)] - ddot(ri, R + at(1, j, n), i - 1);
      R[at(i, j, n)] = c * q;
    }
  }
}

void triinv(int n, double* R) {
  for (int j = 1; j <= n; ++j) {
    double d = R[at(j, j, n)];
    double f = d > diagguard ? -1.0 / d : 0.0;
    // Row i of the inverse so far (columns i .. j-1) against the not yet
    // inverted part of column j (rows i .. j-1).
    for (int i = 1; i <= j - 1; ++i) {
      double s = 0.0;
      ddotsub(j - i, n, 1, R + at(i, i, n), R + at(i, j, n), s);
      R[at(i, j, n)] = f * s;
    }
    R[at(j, j, n)] = -f;
  }
}

void trimult(int n, const double* Rinv, double* A) {
  // A(r, v) is stored in the lower triangle (or on the diagonal as the last
  // element of row r), where Rinv is not read again.
  for (int r = 1; r <= n; ++r) {
    for (int v = 1; v <= r; ++v) {
      double s = 0.0;
      ddotsub(n - r + 1, n, n, Rinv + at(r, r, n), Rinv + at(v, r, n), s);
      A[at(r, v, n)] = s;
    }
  }
}

void cholinv(int n, double* A, double* W, std::int32_t& flag) {
  yfactg(n, A, W, flag);
  if (flag != 0) return;
  triinv(n, W);
  trimult(n, W, A);
}

void syminv(int mode, double* A, int n, std::int32_t& flag) {
  flag = 0;
  if (n == 1) {
    if (A[0] != 0.0) A[0] = 1.0 / A[0];
    return;
  }
  if (mode == -1) dnegate(A, A, n * n);
  cholinv(n, A, A, flag);
  if (flag != 0) return;
  symfill(A, n);
  if (mode == -1) dnegate(A, A, n * n);
}

}  // namespace kez
