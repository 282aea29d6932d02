// Cholesky factors of positive definite covariance matrices: the upper factor
// of a full matrix with the derivatives of the factor by the matrix and the
// chain rule back through them, and the factor of a packed sd/correlation form.
#include "numeric/cholesky.h"

#include <algorithm>
#include <cmath>

#include "common/specials.h"
#include "common/vecutil.h"

namespace kez {

namespace {

inline std::int64_t at(int i, int j, int n) {
  return (i - 1) + static_cast<std::int64_t>(j - 1) * n;
}

}  // namespace

void cholderiv(int mode, const double* S, double* R, int n, int dflag, double* D,
               const double* G, double* H, std::int32_t& flag) {
  const std::int64_t nn = static_cast<std::int64_t>(n) * n;
  auto dd = [&](int k, int j, int u, int t) -> double& {
    return D[cholderividx(k, j, u, t, n)];
  };

  if (mode == 2) {
    // Each sum runs over the n^2 elements of G against the slice of D for
    // one (u, t), both in storage order.
    const int n2 = static_cast<int>(nn);
    for (int t = 1; t <= n; ++t) {
      H[at(t, t, n)] = ddot(G, &dd(1, 1, t, t), n2);
      for (int u = 1; u <= t - 1; ++u) {
        double h = 0.5 * ddot(G, &dd(1, 1, u, t), n2);
        H[at(u, t, n)] = h;
        H[at(t, u, n)] = h;
      }
    }
    return;
  }

  flag = 0;
  if (dflag != 0 && n > 0) std::fill_n(D, nn * nn, 0.0);

  for (int j = 1; j <= n; ++j) {
    double d = S[at(j, j, n)];
    const double* rj = R + at(1, j, n);

    for (int i = 1; i <= j - 1; ++i) {
      const double* ri = R + at(1, i, n);
      double rii = R[at(i, i, n)];
      double rij = (S[at(i, j, n)] - ddot(ri, rj, i - 1)) / rii;
      R[at(i, j, n)] = rij;
      R[at(j, i, n)] = 0.0;
      d = d - rij * rij;

      if (dflag != 0) {
        // Differentiating R(i, i) R(i, j) = S(i, j) - sum_k<i R(k, i) R(k, j).
        for (int t = 1; t <= j; ++t) {
          for (int u = 1; u <= std::min(t, i); ++u) {
            double e = (u == i && t == j) ? 1.0 : 0.0;
            double s1 = ddot(&dd(1, i, u, t), rj, i - 1);
            double s2 = ddot(ri, &dd(1, j, u, t), i - 1);
            dd(i, j, u, t) = (e - s1 - s2 - rij * dd(i, i, u, t)) / rii;
          }
        }
      }
    }

    // A NaN pivot passes this test and propagates.
    if (d <= 0.0) {
      flag = 1;
      return;
    }
    double rjj = std::sqrt(d);
    R[at(j, j, n)] = rjj;

    if (dflag != 0) {
      // Differentiating R(j, j)^2 = S(j, j) - sum_k<j R(k, j)^2.
      for (int t = 1; t <= j; ++t) {
        for (int u = 1; u <= t; ++u) {
          double e = (u == j && t == j) ? 0.5 : 0.0;
          dd(j, j, u, t) = (e - ddot(rj, &dd(1, j, u, t), j - 1)) / rjj;
        }
      }
    }
  }
}

void cholpack(int n, const double* P, double* L, std::int32_t& flag) {
  flag = 0;
  auto p = [&](int i, int j) { return P[sdcorridx(i, j, n) - 1]; };
  auto l = [&](int i, int j) -> double& { return L[sdcorridx(i, j, n) - 1]; };

  for (int j = 1; j <= n; ++j) {
    double d = p(j, j) * p(j, j);
    for (int i = 1; i <= j - 1; ++i) {
      double s = 0.0;
      for (int k = 1; k <= i - 1; ++k) s += l(k, i) * l(k, j);
      double g = p(i, i) * p(j, j) * p(i, j) - s;
      double r = g / l(i, i);
      l(i, j) = r;
      d = d - r * r;
    }
    if (d <= 0.0) {
      flag = 1;
      return;
    }
    l(j, j) = std::sqrt(d);
  }
}

}  // namespace kez
