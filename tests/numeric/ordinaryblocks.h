// What the probit block tests share besides the blocks they pass (the sweeps
// of testkit/probitblocks.h, which the timing driver passes too): the row of
// their reference tables and the matrix of a block.
#pragma once

#include "testkit/probitblocks.h"

namespace kez::testblocks {

// A row of the reference tables of blocks with deviations 1 and locations
// 0 (the mpmath scripts under ref/ and oracles/ write them): n variates,
// their limits, the correlations (r12; or r12, r13, r23), log P and its
// derivatives.
struct BlockRef {
  int n;
  double lim[6];
  double r[3];
  double lnp;
  double dl[6];  // d log P / d each limit
  double dr[3];  // d log P / d each correlation
};

// The n x n matrix S (column-major) of a block whose equations all have the
// deviation sd and whose correlations are r: r12, or r12, r13 and r23.
inline void blockmatrix(int n, double sd, const double* r, double* S) {
  for (int i = 0; i < n * n; ++i) S[i] = 0.0;
  for (int o = 0; o < n; ++o) S[o + o * n] = sd;
  if (n == 2) {
    S[1] = S[2] = r[0];
  } else {
    S[1] = S[3] = r[0];
    S[2] = S[6] = r[1];
    S[5] = S[7] = r[2];
  }
}

}  // namespace kez::testblocks
