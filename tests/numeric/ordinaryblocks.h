// The ordinary correlated probit blocks that both the test of their bits
// and the timing driver (bench/probit_blocks) pass: bivariate and
// trivariate rectangles whose limits sweep the body of the distribution,
// under correlation matrices from independence to strong positive and
// negative dependence, the same blocks on every run; and what the block
// tests share besides: the row of their reference tables and the matrix of
// a block.
#pragma once

#include <limits>
#include <vector>

namespace kez::testblocks {

struct Blk {
  int n;
  double loc[3];
  double lim[6];
  double S[9];
};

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

// The deviations of the equations of an ordinary block.
inline constexpr double ordinarysd[3] = {1.0, 1.2, 0.8};

// The matrix of block b: deviations sd, and the correlations r (a pair
// takes the (s mod 3)-th of them).
inline void setmatrix(Blk& b, const double* r, int s, const double* sd) {
  const int n = b.n;
  for (int o = 0; o < n; ++o) b.S[o * (n + 1)] = sd[o];
  if (n == 2) {
    b.S[1] = b.S[2] = r[s % 3];
  } else {
    b.S[1] = b.S[3] = r[0];
    b.S[2] = b.S[6] = r[1];
    b.S[5] = b.S[7] = r[2];
  }
}

// 96 blocks of n equations; with onesided, some intervals lose their upper
// or their lower limit.
inline std::vector<Blk> ordinaryblocks(int n, bool onesided) {
  const double lows[] = {-2.1, -1.0, -0.4, 0.3};
  const double widths[] = {0.6, 1.5, 3.0};
  const double r3[][3] = {{0.0, 0.0, 0.0},   {0.3, -0.2, 0.4},  {0.5, 0.5, 0.5},
                          {0.8, 0.6, 0.7},   {-0.6, 0.3, 0.2},  {0.9, -0.7, -0.6},
                          {0.95, 0.9, 0.88}, {-0.4, -0.5, 0.7}};
  std::vector<Blk> out;
  for (const auto& r : r3)
    for (int s = 0; s < 12; ++s) {
      Blk b{};
      b.n = n;
      for (int o = 0; o < n; ++o) {
        const double lo = lows[(s + o) % 4];
        b.lim[2 * o] = lo;
        b.lim[2 * o + 1] = lo + widths[(s + 2 * o) % 3];
        b.loc[o] = 0.1 * o - 0.05;
        if (!onesided) continue;
        if ((s + o) % 4 == 3) {
          b.lim[2 * o + 1] = std::numeric_limits<double>::infinity();
        } else if ((s + 3 * o) % 5 == 4) {
          b.lim[2 * o] = -std::numeric_limits<double>::infinity();
        }
      }
      setmatrix(b, r, s, ordinarysd);
      out.push_back(b);
    }
  return out;
}

}  // namespace kez::testblocks
