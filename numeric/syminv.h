// Generalised inverse of a symmetric non-negative definite matrix through an
// upper Cholesky factor that zeroes the rows of numerically zero pivots.
#pragma once

#include <cstdint>

namespace kez {

// Upper factor R of A, row by row, reading only A's diagonal and lower
// triangle; R's strict lower triangle is never written. A pivot that is
// numerically zero relative to its diagonal zeroes its row of R; a negative
// pivot that is not negligible sets flag to 1 and stops. A and R may be the
// same array.
void yfactg(int n, const double* A, double* R, std::int32_t& flag);

// Replaces the upper triangular R in place by its inverse; a diagonal element
// at or below 1e-25 gives a zero row and column.
void triinv(int n, double* R);

// Writes the lower triangle and diagonal of A = Rinv Rinv'. A may be the same
// array as Rinv.
void trimult(int n, const double* Rinv, double* A);

// Factors A into W with yfactg and, on success, writes the lower triangle of
// the inverse into A. A and W may be the same array.
void cholinv(int n, double* A, double* W, std::int32_t& flag);

// Replaces the symmetric A (diagonal and lower triangle read) by its full
// symmetric generalised inverse. mode -1: A is negative definite (negated
// before and after). flag is 0 on success, 1 on failure; after a failure A
// holds a partly factored matrix.
void syminv(int mode, double* A, int n, std::int32_t& flag);

}  // namespace kez
