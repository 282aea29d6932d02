// Covariance matrices of normal residuals: standard deviations and
// correlations with their chain rule, the diagonal test, the multivariate
// normal log-density and the gradient through a matrix inverse.
#include "numeric/corr.h"

#include <cmath>

#include "common/vecutil.h"
#include "numeric/matprod.h"

namespace kez {

namespace {

inline std::int64_t at(int i, int j, int n) {
  return (i - 1) + static_cast<std::int64_t>(j - 1) * n;
}

// Variances down to this are rounding noise around zero.
constexpr double varfloor = -1e-13;
// Covariances up to this size are allowed in a row whose variance is zero.
constexpr double zerorowtol = 1e-13;
// Correlations up to this size are rounding noise around +-1.
constexpr double corrbound = 1.0000000000001;

}  // namespace

void cov2corr(int mode, int n, const double* S, double* K, const double* G, double* H,
              std::int32_t& status) {
  if (mode == 2) {
    for (int i = 1; i <= n; ++i) {
      const double kii = K[at(i, i, n)];
      const double k2 = kii * kii;
      const double q = k2 == 0.0 ? 0.0 : 1.0 / k2;
      double t = -kii * G[at(i, i, n)];
      for (int j = 1; j <= n; ++j) {
        if (j == i) continue;
        t += (G[at(i, j, n)] + G[at(j, i, n)]) * K[at(i, j, n)];
      }
      H[at(i, i, n)] = q * (-0.5) * t;
    }
    for (int k = 1; k <= n; ++k) {
      for (int j = 1; j <= n; ++j) {
        if (j == k) continue;
        const double p = K[at(j, j, n)] * K[at(k, k, n)];
        H[at(j, k, n)] = p == 0.0 ? 0.0 : G[at(j, k, n)] / p;
      }
    }
    return;
  }

  status = 0;
  for (int i = 1; i <= n; ++i) {
    const double v = S[at(i, i, n)];
    if (v < varfloor) {
      status = 1;
      return;
    }
    if (v <= 0.0) {
      // Taken as a zero variance: the whole row must be (nearly) zero.
      status = -1;
      K[at(i, i, n)] = 0.0;
      for (int j = 1; j <= n; ++j) {
        if (std::fabs(S[at(i, j, n)]) > zerorowtol) {
          status = 1;
          return;
        }
        K[at(i, j, n)] = 0.0;
        K[at(j, i, n)] = 0.0;
      }
      continue;
    }
    const double sdi = std::sqrt(v);
    K[at(i, i, n)] = sdi;
    for (int j = 1; j <= i - 1; ++j) {
      const double sdj = K[at(j, j, n)];
      if (sdj == 0.0) continue;  // a zero-variance component keeps correlation 0
      double r = S[at(i, j, n)] / (sdi * sdj);
      if (std::fabs(r) >= 1.0) {
        if (std::fabs(r) >= corrbound) {
          status = 1;
          return;
        }
        if (std::fabs(r) != 1.0) r = r < 0.0 ? -1.0 : 1.0;
        status = -1;
      }
      K[at(i, j, n)] = r;
      K[at(j, i, n)] = r;
    }
  }
}

std::int32_t isdiag(const double* A, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i - 1; ++j)
      if (A[at(i, j, n)] != 0.0 || A[at(j, i, n)] != 0.0) return 0;
  return 1;
}

void mvnlogd(double& lnf, int n, const float* y, const double* Sinv, const double* mu,
             int gflag, int hflag, double* H, int copyflag, double* g, double* e, double* w,
             double logdet) {
  for (int i = 1; i <= n; ++i) e[i - 1] = static_cast<double>(y[i - 1]) - mu[i - 1];

  // w as the row vector e' Sinv, then the quadratic form w' e.
  dmatmul(100, 1, n, n, e, Sinv, w, 0);
  double q = 0.0;
  dmatmul(0, 1, n, 1, w, e, &q, 0);

  lnf = (std::log(6.283185307179586) * n + logdet + q) * -0.5;

  if (gflag != 0) {
    if (copyflag != 0) dcopy(w, g, n);
    if (hflag != 0) {
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= i; ++j) {
          const double h = (w[i - 1] * w[j - 1] - Sinv[at(i, j, n)]) * 0.5;
          H[at(i, j, n)] = h;
          H[at(j, i, n)] = h;
        }
      }
    }
  }
}

void sandwichsub(const double* A, double* D, int n, const double* B, int flag) {
  if (flag == 0 && n > 0) dzero(n * n, D);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      double t = 0.0;
      for (int k = 1; k <= n; ++k)
        for (int l = 1; l <= n; ++l) t += A[at(k, l, n)] * B[at(k, i, n)] * B[at(j, l, n)];
      D[at(i, j, n)] = D[at(i, j, n)] - t;
    }
  }
}

}  // namespace kez
