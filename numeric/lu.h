// General square inverse and log-determinant: Crout LU decomposition with
// implicit row scaling and partial pivoting, the solve with its factor, and
// the driver that returns the inverse, the determinant's sign and log |det|.
#pragma once

#include <cstdint>

namespace kez {

// 2.2250738585072014e-308, the smallest normal double. Its negation is the
// log-determinant reported for a singular matrix.
double tinydbl();

// M = the n x n identity.
void identmat(int n, double* M);

// Factors A (n x n, column-major) in place into L (below the diagonal, unit
// diagonal not stored) and U (diagonal and above) of the row-permuted A.
// pivots(j) is the row exchanged with row j at step j; d is the parity of
// the exchanges (+1 or -1); scale(i) is 1 / the largest |A(i, j)|. flag is
// set to 1 on an all-zero row (factoring stops there) and on a zero pivot
// (which is replaced by 1e-20); otherwise it is left as it was.
void ludecomp(double* A, int n, std::int32_t* pivots, double& d, double* scale,
              std::int32_t& flag);

// Solves A x = b in place (b becomes x) with the factor and pivot list of
// ludecomp.
void lusolve(const double* LU, int n, const std::int32_t* pivots, double* b);

// The largest order luinvdet takes.
inline constexpr int lumaxorder = 4000;

// The values of luinvdet's flag.
inline constexpr std::int32_t lusuccess = 0;
inline constexpr std::int32_t lusingular = 1;  // an all-zero row or a zero pivot
inline constexpr std::int32_t luorder = 2;     // n above lumaxorder: nothing is touched

// mode 1: Ainv = A^-1; mode 2: the inverse, sign and logdet; mode 3: sign
// and logdet only. A is overwritten by its LU factor. flag is lusuccess, or
// lusingular for a singular matrix; then Ainv is left untouched and, in
// mode 3, sign = 0 and logdet = -tinydbl(). Mode 1 never writes sign or
// logdet. n above lumaxorder is a fault of the caller: flag = luorder and
// nothing else is written (the caller turns it into the internal-error
// stop).
void luinvdet(int mode, double* A, double* Ainv, int n, double& sign, double& logdet,
              std::int32_t& flag);

}  // namespace kez
