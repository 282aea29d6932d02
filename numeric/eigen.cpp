// Eigenvalues of a real symmetric matrix by the cyclic threshold Jacobi method
// in the form of the EIGEN routine of IBM's Scientific Subroutine Package:
// plane rotations on the packed upper triangle, a threshold that falls by the
// factor n between series of sweeps, and an exchange sort into descending order.
#include "numeric/eigen.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/specials.h"
#include "numeric/lu.h"

namespace kez {

namespace {

inline std::int64_t at(int i, int j, int n) {
  return (i - 1) + static_cast<std::int64_t>(j - 1) * n;
}

// 0-based offset of element (i, j), i <= j, of a packed upper triangle.
inline std::int64_t pk(int i, int j) {
  return (i - 1) + static_cast<std::int64_t>(j) * (j - 1) / 2;
}

// The exponent e of the largest absolute element, 2^(e-1) <= max < 2^e (0
// for a matrix that is exactly zero).
int scaleexponent(const double* A, std::int64_t npacked) {
  double amax = 0.0;
  for (std::int64_t p = 0; p < npacked; ++p) amax = std::fmax(amax, std::fabs(A[p]));
  int e = 0;
  if (amax > 0.0) std::frexp(amax, &e);
  return e;
}

// sqrt(a^2 + x^2); where the sum of squares falls below the normal range
// (an element tiny against the largest), its rounding could make |a| / the
// root exceed 1 or the root 0, so it is formed without squaring there.
inline double rothyp(double a, double x) {
  const double h2 = a * a + x * x;
  return h2 >= std::numeric_limits<double>::min() ? std::sqrt(h2) : std::hypot(a, x);
}

constexpr double normfactor = 1.414;
constexpr double finalrel = 1e-12;

}  // namespace

void packsym(const double* S, double* P, int n) {
  // Every target lies at or before its source, and the sources of later
  // elements lie beyond it, so packing in place reads each element first.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) P[pk(i, j)] = S[at(i, j, n)];
}

int eigen(int mode, double* A, double* R, int n) {
  packsym(A, A, n);
  auto a = [A](int i, int j) -> double& { return i <= j ? A[pk(i, j)] : A[pk(j, i)]; };
  const bool vectors = mode != 1;
  auto failed = [&] {
    for (int k = 1; k <= n; ++k) A[k - 1] = dnan();
    if (vectors) {
      const std::int64_t nn = static_cast<std::int64_t>(n) * n;
      for (std::int64_t q = 0; q < nn; ++q) R[q] = dnan();
    }
    return 1;
  };

  // A NaN or infinite element would keep the sweeps going for ever (the
  // threshold test can never settle), so such a matrix fails at once.
  const std::int64_t npacked = n > 0 ? static_cast<std::int64_t>(n) * (n + 1) / 2 : 0;
  for (std::int64_t p = 0; p < npacked; ++p)
    if (!std::isfinite(A[p])) return failed();

  if (mode == 0) identmat(n, R);

  // The sweeps run on the matrix scaled by the power of two that brings its
  // largest element into [1/2, 1): the sum of squares of the off-diagonal
  // elements below can then not overflow for a matrix of any magnitude,
  // and the scaling is exact, so every rotation is the one the unscaled
  // matrix would take. The eigenvalues are scaled back at the end; the
  // vectors need nothing.
  const int expo = scaleexponent(A, npacked);
  if (expo != 0)
    for (std::int64_t p = 0; p < npacked; ++p) A[p] = std::ldexp(A[p], -expo);

  // That sum still underflows where every off-diagonal element is tiny
  // against the largest element (below about 1e-154 of it the squares are
  // subnormal, below about 1e-162 they vanish), and the matrix would pass
  // for diagonal. Their norm is then formed from the elements scaled by
  // the largest of them.
  double s = 0.0;
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i <= j - 1; ++i) s += a(i, j) * a(i, j);
  double anorm = normfactor * std::sqrt(s);
  if (s < std::numeric_limits<double>::min()) {
    double omax = 0.0;
    for (int j = 2; j <= n; ++j)
      for (int i = 1; i <= j - 1; ++i) omax = std::fmax(omax, std::fabs(a(i, j)));
    int oexp = 0;
    std::frexp(omax, &oexp);
    double so = 0.0;
    for (int j = 2; j <= n; ++j) {
      for (int i = 1; i <= j - 1; ++i) {
        const double v = std::ldexp(a(i, j), -oexp);
        so += v * v;
      }
    }
    anorm = normfactor * std::ldexp(std::sqrt(so), oexp);
  }

  if (anorm > 0.0) {
    // The thresholds stop at 2^-1064 (a thousand times the smallest
    // subnormal): an element below it is smaller than the rounding of the
    // subnormal arithmetic a rotation would do with it, and the rotation
    // could leave it at a few subnormals for ever. An ordinary matrix never
    // comes near it; the final threshold of one whose off-diagonal elements
    // are all below about 1e-296 of the largest stops there.
    constexpr double thrmin = 0x1p-1064;
    const double thrfinal = std::fmax(anorm * finalrel / n, thrmin);
    double thr = anorm;
    // Elements near the overflow threshold can produce values that never
    // fall below the threshold (or turn into NaN); the sweeps are counted.
    int sweeps = 0;
    do {
      thr = std::fmax(thr / n, thrmin);
      bool rotated;
      do {
        if (++sweeps > eigenmaxsweeps) return failed();
        rotated = false;
        for (int l = 1; l <= n - 1; ++l) {
          for (int m = l + 1; m <= n; ++m) {
            const double alm = a(l, m);
            if (!(std::fabs(alm) >= thr)) continue;
            rotated = true;
            const double all = a(l, l);
            const double amm = a(m, m);

            const double x = 0.5 * (all - amm);
            double y = -alm / rothyp(alm, x);
            if (x < 0.0) y = -y;
            const double sn = y / std::sqrt(2.0 * (1.0 + std::sqrt(1.0 - y * y)));
            const double sn2 = sn * sn;
            const double cs = std::sqrt(1.0 - sn2);
            const double cs2 = cs * cs;
            const double sc = sn * cs;

            for (int i = 1; i <= n; ++i) {
              if (i == l || i == m) continue;
              const double ai = a(i, l);
              const double bi = a(i, m);
              a(i, l) = ai * cs - bi * sn;
              a(i, m) = ai * sn + bi * cs;
            }
            if (vectors) {
              for (int i = 1; i <= n; ++i) {
                const double ri = R[at(i, l, n)];
                const double qi = R[at(i, m, n)];
                R[at(i, l, n)] = ri * cs - qi * sn;
                R[at(i, m, n)] = ri * sn + qi * cs;
              }
            }

            const double t = 2.0 * alm * sc;
            a(l, m) = (all - amm) * sc + alm * (cs2 - sn2);
            a(l, l) = all * cs2 + amm * sn2 - t;
            a(m, m) = all * sn2 + amm * cs2 + t;
          }
        }
      } while (rotated);
    } while (thr > thrfinal);
  }

  // Exchange sort into descending order; equal values stay where they are.
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      if (a(i, i) < a(j, j)) {
        const double t = a(i, i);
        a(i, i) = a(j, j);
        a(j, j) = t;
        if (vectors) {
          for (int k = 1; k <= n; ++k) {
            const double r = R[at(k, i, n)];
            R[at(k, i, n)] = R[at(k, j, n)];
            R[at(k, j, n)] = r;
          }
        }
      }
    }
  }

  // The diagonal to the front: every source lies beyond the places written.
  for (int k = 2; k <= n; ++k) A[k - 1] = A[pk(k, k)];
  for (int k = 1; k <= n; ++k) {
    if (expo != 0) A[k - 1] = std::ldexp(A[k - 1], expo);
    if (!std::isfinite(A[k - 1])) return failed();
  }
  return 0;
}

}  // namespace kez
