// Eigenvalues and eigenvectors of a real symmetric matrix by the cyclic
// threshold Jacobi method, and the packing of a matrix's upper triangle.
#pragma once

namespace kez {

// Eigenvalues of the symmetric n x n matrix A (diagonal and upper triangle
// read; A is destroyed) returned in A(1 .. n) in descending order. mode 0:
// R (n x n) receives the eigenvectors, column k for the k-th eigenvalue;
// mode 1: eigenvalues only, R is never touched; any other mode: as 0, but
// R's incoming contents are rotated instead of an identity. Returns 0, or 1
// when the eigenvalues could not be found: a matrix with a NaN or infinite
// element (found before any rotation), or sweeps that have not settled
// after eigenmaxsweeps; A(1 .. n) (and R, modes other than 1) are then NaN.
inline constexpr int eigenmaxsweeps = 100;
int eigen(int mode, double* A, double* R, int n);

// P(i + j (j - 1) / 2) = S(i, j) for j = 1 .. n, i = 1 .. j. S and P may be
// the same array.
void packsym(const double* S, double* P, int n);

}  // namespace kez
