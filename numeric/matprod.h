// Structured matrix products: the 24 kernels that add k times a product of
// two or three matrices into a result, with dense, block-diagonal I (x) B and
// one-entry-per-line (selmat) operands, full, diagonal-block-sum and
// selected-entry results.
#pragma once

#include <cstdint>

namespace kez {

// Conventions shared by every kernel.
//
// Matrices are column-major doubles with the row count as leading dimension;
// arrays are passed as pointers to element 1. Dimensions are those of the
// factors as they take part in the product.
//
// trcode: one decimal digit per operand in argument order, then one for the
// result (units). Only zero against non-zero matters. A dense operand with a
// non-zero digit is stored transposed; a non-zero result digit makes the
// kernel write the transpose of the product; a selmat operand with a non-zero
// digit is used transposed (one entry per column). The block of an I (x) B
// factor is always used as stored.
//
// accmult k: 0 clears the result region and adds the product, 1 adds the
// product, any other value adds k times the product.
//
// selmat of n lines: 2n doubles; element i is the column of row i's only
// entry (read by truncation toward zero; 0 or below = no entry), element n+i
// its value. Used transposed, line j gives the row of column j's entry.
//
// Selected-entry result Y of a product with p rows: Y(i) is the column of the
// entry wanted in row i (0 or below = none); the kernel adds that entry into
// Y(p+i).
//
// dbs_s(M): the s x s sum of the diagonal s x s blocks of a square product M;
// only the entries of the diagonal blocks are formed.
//
// The result must not share storage with any operand. Nothing is allocated.
// The kernels with a digit rule or a block count return false when the call
// breaks it, before anything is read or written, and true otherwise; such a
// call is a fault of the caller, which makes the internal-error stop.

// The position held by a selmat line or a selected-entry slot: the double
// truncated toward zero; 0 (no entry) for anything below 1, for NaN and for
// values beyond the 32-bit range.
inline std::int64_t selpos(double v) {
  return v >= 1.0 && v < 2147483648.0 ? static_cast<std::int64_t>(static_cast<std::int32_t>(v)) : 0;
}

// R[p x r] (+)= k op(A)[p x q] op(B)[q x r]; digits hundreds A, tens B, units R.
void dmatmul(int trcode, int p, int q, int r, const double* a, const double* b, double* res, int k);

// R[s x s] (+)= k dbs_s(op(A)[p x q] op(B)[q x p]), r blocks (r * s = p).
bool mprod2a(int trcode, int p, int q, int r, int s, const double* a, const double* b, double* res,
             int k);

// R[p x qr] (+)= k op(A)[p x qr] (I_q (x) B[r x r]); digits hundreds A, units R.
void mprod2b(int trcode, int p, int q, int r, const double* a, const double* b, double* res, int k);

// Selected entries of op(A)[p x qr] (I_q (x) B[r x r]) into Y; units must be 0.
bool mprod2c(int trcode, int p, int q, int r, const double* a, const double* b, double* y, int k);

// R[s x s] (+)= k dbs_s(op(A)[p x q] op(X)[q x p]), X a selmat, r * s = p.
bool mprod2d(int trcode, int p, int q, int r, int s, const double* a, const double* x, double* res,
             int k);

// R[pq x r] (+)= k (I_p (x) S[q x q]) P, the array P holding the r x pq
// transpose of the second factor.
void mprod2e(int p, int q, int r, const double* s, const double* pt, double* res, int k);

// R[pq x r] (+)= k (I_p (x) S[q x q]) X, X a selmat used transposed (r lines).
void mprod2f(int p, int q, int r, const double* s, const double* x, double* res, int k);

// R[p x qr] (+)= k X[p x qr] (I_q (x) B[r x r]), X a selmat as stored (p
// lines); hundreds must be 0, units R.
bool mprod2g(int trcode, int p, int q, int r, const double* x, const double* b, double* res, int k);

// R[s x s] (+)= k dbs_s(op(X)[p x q] op(B)[q x p]), X a selmat, r * s = p.
bool mprod2h(int trcode, int p, int q, int r, int s, const double* x, const double* b, double* res,
             int k);

// R[p x s] (+)= k op(A)[p x q] op(B)[q x r] op(E)[r x s]; digits thousands A,
// hundreds B, tens E, units R.
void dmatmul3(int trcode, int p, int q, int r, int s, const double* a, const double* b,
              const double* e, double* res, int k);

// Selected entries of op(A)[p x q] op(B)[q x rs] (I_r (x) E[s x s]) into Y;
// units must be 0.
bool mprod3a(int trcode, int p, int q, int r, int s, const double* a, const double* b,
             const double* e, double* y, int k);

// R[p x s] (+)= k op(A)[p x qr] (I_q (x) B[r x r]) op(E)[qr x s].
void mprod3b(int trcode, int p, int q, int r, int s, const double* a, const double* b,
             const double* e, double* res, int k);

// R[p x s] (+)= k A[p x qr] (I_q (x) B[r x r]) X, X a selmat used transposed
// (s lines).
void mprod3c(int p, int q, int r, int s, const double* a, const double* b, const double* x,
             double* res, int k);

// R[p x s] (+)= k op(X)[p x q] op(B)[q x r] op(Z)[r x s], X and Z selmats.
void mprod3d(int trcode, int p, int q, int r, int s, const double* x, const double* b,
             const double* z, double* res, int k);

// R[p x s] (+)= k X[p x qr] (I_q (x) B[r x r]) op(E)[qr x s], X a selmat as
// stored (p lines); thousands must be 0.
bool mprod3e(int trcode, int p, int q, int r, int s, const double* x, const double* b,
             const double* e, double* res, int k);

// R[p x s] (+)= k X (I (x) B[r x r]) Z, X a selmat as stored (p lines), Z a
// selmat used transposed (s lines); q is not read.
void mprod3f(int p, int q, int r, int s, const double* x, const double* b, const double* z,
             double* res, int k);

// Selected entries of op(A)[p x q] X[q x r] op(E)[r x s] into Y, X a selmat
// as stored (q lines); hundreds must be 0, units must not be 1.
bool mprod3g(int trcode, int p, int q, int r, int s, const double* a, const double* x,
             const double* e, double* y, int k);

// Selected entries of op(A)[p x q] X[q x nr] (I_n (x) B[r x r]) into Y, X a
// selmat as stored (q lines); n is not read; hundreds must be 0, units must
// not be 1.
bool mprod3h(int trcode, int p, int q, int n, int r, const double* a, const double* x,
             const double* b, double* y, int k);

// R[s x s] (+)= k dbs_s(op(A)[p x q] op(B)[q x r] op(E)[r x p]), t * s = p.
bool mprod3i(int trcode, int p, int q, int r, int t, int s, const double* a, const double* b,
             const double* e, double* res, int k);

// As mprod3i with the third factor a selmat Z (r lines as stored, p used
// transposed).
bool mprod3j(int trcode, int p, int q, int r, int t, int s, const double* a, const double* b,
             const double* z, double* res, int k);

// As mprod3i with the first factor a selmat X (p lines as stored, q used
// transposed).
bool mprod3k(int trcode, int p, int q, int r, int t, int s, const double* x, const double* b,
             const double* e, double* res, int k);

// As mprod3i with the first and the third factor selmats.
bool mprod3l(int trcode, int p, int q, int r, int t, int s, const double* x, const double* b,
             const double* z, double* res, int k);

// R[p x rs] (+)= k op(A)[p x q] X[q x rs] (I_r (x) B[s x s]), X a selmat as
// stored (q lines), R always stored as is; hundreds must be 0, units must not
// be 1.
bool mprod3m(int trcode, int p, int q, int r, int s, const double* a, const double* x,
             const double* b, double* res, int k);

// R[p x rs] (+)= k op(A)[p x q] op(B)[q x rs] (I_r (x) E[s x s]); digits
// thousands A, hundreds B, units R.
void mprod3n(int trcode, int p, int q, int r, int s, const double* a, const double* b,
             const double* e, double* res, int k);

}  // namespace kez
