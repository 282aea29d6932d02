// General square inverse and log-determinant: Crout's LU decomposition with
// implicit row scaling and partial pivoting (Press, Teukolsky, Vetterling
// and Flannery, Numerical Recipes, section 2.3), its solve and the driver
// that gives the inverse, the sign of det A and log |det A|.
#include "numeric/lu.h"

#include <cmath>
#include <vector>

#include "common/vecutil.h"

namespace kez {

namespace {

// Offset of element (i, j) of a column-major matrix with n rows.
inline std::int64_t at(int i, int j, int n) {
  return (i - 1) + static_cast<std::int64_t>(j - 1) * n;
}

}  // namespace

double tinydbl() { return 2.2250738585072014e-308; }

void identmat(int n, double* M) {
  if (n <= 0) return;
  dzero(n * n, M);
  for (int i = 1; i <= n; ++i) M[at(i, i, n)] = 1.0;
}

void ludecomp(double* A, int n, std::int32_t* pivots, double& d, double* scale,
              std::int32_t& flag) {
  d = 1.0;

  // Implicit scaling: each row is judged relative to its own largest element.
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j) {
      double a = std::fabs(A[at(i, j, n)]);
      if (a > big) big = a;  // strict: the first maximum stays
    }
    if (big == 0.0) {
      flag = 1;
      return;
    }
    scale[i - 1] = 1.0 / big;
  }

  for (int j = 1; j <= n; ++j) {
    // U above the diagonal of column j.
    for (int i = 1; i <= j - 1; ++i) {
      double s = A[at(i, j, n)];
      for (int k = 1; k <= i - 1; ++k) s -= A[at(i, k, n)] * A[at(k, j, n)];
      A[at(i, j, n)] = s;
    }

    // The diagonal and the candidates below it; the largest scaled candidate
    // is the pivot, and among equal ones the last row wins. A column whose
    // candidates all compare false (NaN) keeps row j as its pivot row.
    double big = 0.0;
    int imax = j;
    for (int i = j; i <= n; ++i) {
      double s = A[at(i, j, n)];
      for (int k = 1; k <= j - 1; ++k) s -= A[at(i, k, n)] * A[at(k, j, n)];
      A[at(i, j, n)] = s;
      double v = scale[i - 1] * std::fabs(s);
      if (v >= big) {
        big = v;
        imax = i;
      }
    }

    if (imax != j) {
      for (int k = 1; k <= n; ++k) {
        double t = A[at(imax, k, n)];
        A[at(imax, k, n)] = A[at(j, k, n)];
        A[at(j, k, n)] = t;
      }
      d = -d;
      scale[imax - 1] = scale[j - 1];
    }
    pivots[j - 1] = imax;

    // A zero pivot makes the matrix singular: report it, and keep the
    // factor finite so that a caller that goes on is not handed infinities.
    if (A[at(j, j, n)] == 0.0) {
      flag = 1;
      A[at(j, j, n)] = 1e-20;
    }

    if (j < n) {
      double r = 1.0 / A[at(j, j, n)];
      for (int i = j + 1; i <= n; ++i) A[at(i, j, n)] = A[at(i, j, n)] * r;
    }
  }
}

void lusolve(const double* LU, int n, const std::int32_t* pivots, double* b) {
  // Forward substitution, unscrambling the permutation as we go. The sums
  // start at the first non-zero element of the permuted right-hand side.
  int first = 0;
  for (int i = 1; i <= n; ++i) {
    int p = pivots[i - 1];
    double s = b[p - 1];
    b[p - 1] = b[i - 1];
    if (first != 0) {
      for (int j = first; j <= i - 1; ++j) s -= LU[at(i, j, n)] * b[j - 1];
    } else if (s != 0.0) {
      first = i;
    }
    b[i - 1] = s;
  }

  // Back substitution.
  for (int i = n; i >= 1; --i) {
    double s = b[i - 1];
    for (int j = i + 1; j <= n; ++j) s -= LU[at(i, j, n)] * b[j - 1];
    b[i - 1] = s / LU[at(i, i, n)];
  }
}

void luinvdet(int mode, double* A, double* Ainv, int n, double& sign, double& logdet,
              std::int32_t& flag) {
  flag = 0;
  if (n > lumaxorder) {
    flag = luorder;
    return;
  }

  std::vector<std::int32_t> pivots(n > 0 ? n : 0);
  std::vector<double> scale(n > 0 ? n : 0);
  double d = 1.0;
  ludecomp(A, n, pivots.data(), d, scale.data(), flag);
  if (flag == 1) {
    if (mode >= 3) {
      sign = 0.0;
      logdet = -tinydbl();
    }
    return;
  }

  if (mode <= 2) {
    identmat(n, Ainv);
    for (int v = 1; v <= n; ++v) lusolve(A, n, pivots.data(), Ainv + at(1, v, n));
  }

  if (mode >= 2) {
    sign = d;
    logdet = 0.0;
    for (int i = 1; i <= n; ++i) {
      double u = A[at(i, i, n)];
      if (u < 0.0) sign = -sign;
      logdet = logdet + std::log(std::fabs(u));
    }
  }
}

}  // namespace kez
