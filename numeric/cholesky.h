// Cholesky factors of covariance matrices that must be positive definite:
// the full factor with the derivatives of every element of the factor by
// every element of the matrix, and the factor of a packed sd/correlation form.
#pragma once

#include <cstdint>

namespace kez {

// Position (0-based) of element (k, j, u, t) of the n^4 derivative array of
// cholderiv: the derivative of R(k, j) by S(u, t).
inline std::int64_t cholderividx(int k, int j, int u, int t, int n) {
  const std::int64_t nn = n;
  return (k - 1) + (j - 1) * nn + (u - 1) * nn * nn + (t - 1) * nn * nn * nn;
}

// mode 2: H (n x n, symmetric) = the gradient by the elements of S from the
// gradient G by the elements of R and the D of an earlier factorisation; an
// off-diagonal pair's derivative is split equally between its two places.
// Any other mode: flag = 0; R = the upper factor of S (R'R = S, zeros below
// the diagonal), reading S's diagonal and upper triangle only; when dflag is
// not 0, D (n^4 doubles) is zeroed and filled with the derivatives of R(k, j)
// by S(u, t), u <= t, an off-diagonal S(u, t) moving with S(t, u). flag = 1
// when a pivot is not positive; the later columns are then not factored.
void cholderiv(int mode, const double* S, double* R, int n, int dflag, double* D,
               const double* G, double* H, std::int32_t& flag);

// L = the packed upper factor of the covariance given as n standard
// deviations followed by the correlations in P (positions of sdcorridx).
// flag = 0 on success, 1 when a pivot is not positive.
void cholpack(int n, const double* P, double* L, std::int32_t& flag);

}  // namespace kez
