// Symmetric products: quadratic forms op(A) B op(A)' with dense,
// block-diagonal or one-entry-per-line factors, formed on the lower triangle
// and mirrored; the mirror itself and forced symmetry by averaging.
#pragma once

namespace kez {

// Shared rules: matrices are column-major with the row count as leading
// dimension; flag 0 means the array holds A itself (n x m), non-zero that it
// holds A' (m x n). k is the accmult: 0 clears the result first, 1 adds, any
// other value adds k times the product. Only the lower triangle receives the
// product; the routine ends by mirroring it into the upper triangle, so the
// previous upper triangle is lost. B is used as stored: the result is the
// full quadratic form only when B is symmetric. A result order of 0 or below
// does nothing. The result must not share storage with an operand.

// R[n x n] (+)= k op(A)[n x m] B[m x m] op(A)'.
void symprod1(int flag, int n, int m, const double* a, const double* b, double* res, int k);

// R[s x s] (+)= k dbs_s(op(A)[n x m] B[m x m] op(A)'), n a multiple of s.
void symprod2(int flag, int n, int m, int s, const double* a, const double* b, double* res,
              int k);

// R[n x n] (+)= k op(A)[n x rs] (I_r (x) B[s x s]) op(A)'.
void symprod3(int flag, int n, int r, int s, const double* a, const double* b, double* res,
              int k);

// R[r x r] (+)= k dbs_r(X' B[p x p] X), X a selmat of p lines used as stored
// (p x qr).
void symprod4(int p, int q, int r, const double* x, const double* b, double* res, int k);

// Copies the lower triangle of the n x n matrix A into the upper triangle.
void symfill(double* a, int n);

// Makes the n x n matrix A symmetric: A(i, j) and A(j, i) both become their mean.
void symavg(int n, double* a);

}  // namespace kez
