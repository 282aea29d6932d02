// Covariance matrices of normal residuals: conversion to standard deviations
// and correlations with its chain rule, the diagonal test, the multivariate
// normal log-density and the gradient through a matrix inverse.
#pragma once

#include <cstdint>

namespace kez {

// mode 2: H = the gradient by S from the gradient G by K, with K from an
// earlier call. Any other mode: K = the standard deviations (diagonal) and
// correlations (off the diagonal) of S, reading S's diagonal and lower
// triangle (a row whose variance is taken as zero is checked in full);
// status 0 clean, -1 adjusted (a variance at or just below zero taken as
// zero, or a correlation of size 1 set to exactly -1 or +1), 1 failed (K is
// then partly written). S and K may be the same array.
void cov2corr(int mode, int n, const double* S, double* K, const double* G, double* H,
              std::int32_t& status);

// 1 when every element off the diagonal is exactly 0 (a NaN is not), else 0.
std::int32_t isdiag(const double* A, int n);

// lnf = the log-density of y under the normal distribution with mean mu and
// covariance S, given Sinv = S^-1 and logdet = log det S. e and w return
// y - mu and Sinv' (y - mu). When gflag is not 0: copyflag not 0 copies w
// (the gradient by mu) into g, and hflag not 0 fills H with the gradient by S.
void mvnlogd(double& lnf, int n, const float* y, const double* Sinv, const double* mu,
             int gflag, int hflag, double* H, int copyflag, double* g, double* e, double* w,
             double logdet);

// D = D - B' A B' elementwise as D(i, j) -= sum_k sum_l A(k, l) B(k, i) B(j, l);
// flag 0 first sets D to zero. With B the inverse of M and A the gradient by
// that inverse, D receives the gradient by M.
void sandwichsub(const double* A, double* D, int n, const double* B, int flag);

}  // namespace kez
