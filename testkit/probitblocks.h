// Correlated probit blocks for the block tests and the timing driver
// (bench/probit_blocks): bivariate and trivariate rectangles swept over a
// grid of limits and correlation matrices, the same blocks on every run.
// The ordinary blocks lie in the body of the distribution; the tail blocks
// lie far enough in the upper tail that their probability is about 1e-16 to
// 1e-4.
#pragma once

#include <array>
#include <limits>
#include <vector>

namespace kez::testblocks {

struct Blk {
  int n;
  double loc[3];
  double lim[6];
  double S[9];
};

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

// A sweep of blocks: for each correlation matrix, 12 steps s; equation o of
// step s has the lower limit lows[(s + o) mod 4] (less lower3 in a trivariate
// block), the width widths[(s + 2 o) mod 3] (infinite: open above) and the
// location locstep o - locbase.
struct BlockSweep {
  double lows[4];
  double widths[3];
  std::vector<std::array<double, 3>> corr;
  double locstep, locbase;
  double lower3;
  const double* sd;
};

// The blocks of a sweep with n equations; with onesided, some intervals lose
// their upper or their lower limit.
inline std::vector<Blk> sweepblocks(const BlockSweep& g, int n, bool onesided) {
  std::vector<Blk> out;
  for (const auto& r : g.corr)
    for (int s = 0; s < 12; ++s) {
      Blk b{};
      b.n = n;
      for (int o = 0; o < n; ++o) {
        const double lo = g.lows[(s + o) % 4] - (n == 3 ? g.lower3 : 0.0);
        b.lim[2 * o] = lo;
        b.lim[2 * o + 1] = lo + g.widths[(s + 2 * o) % 3];
        b.loc[o] = g.locstep * o - g.locbase;
        if (!onesided) continue;
        if ((s + o) % 4 == 3) {
          b.lim[2 * o + 1] = std::numeric_limits<double>::infinity();
        } else if ((s + 3 * o) % 5 == 4) {
          b.lim[2 * o] = -std::numeric_limits<double>::infinity();
        }
      }
      setmatrix(b, r.data(), s, g.sd);
      out.push_back(b);
    }
  return out;
}

// 96 blocks of n equations in the body of the distribution, under
// correlation matrices from independence to strong positive and negative
// dependence.
inline std::vector<Blk> ordinaryblocks(int n, bool onesided) {
  const BlockSweep g{{-2.1, -1.0, -0.4, 0.3},
                     {0.6, 1.5, 3.0},
                     {{0.0, 0.0, 0.0},
                      {0.3, -0.2, 0.4},
                      {0.5, 0.5, 0.5},
                      {0.8, 0.6, 0.7},
                      {-0.6, 0.3, 0.2},
                      {0.9, -0.7, -0.6},
                      {0.95, 0.9, 0.88},
                      {-0.4, -0.5, 0.7}},
                     0.1,
                     0.05,
                     0.0,
                     ordinarysd};
  return sweepblocks(g, n, onesided);
}

// 48 blocks of n equations in the upper tail: rectangles and intervals open
// above, unit deviations, locations 0.
inline std::vector<Blk> tailblocks(int n) {
  static constexpr double unitsd[3] = {1.0, 1.0, 1.0};
  const BlockSweep g{{3.0, 3.4, 3.8, 4.2},
                     {0.3, 1.0, std::numeric_limits<double>::infinity()},
                     {{0.3, -0.2, 0.4}, {0.5, 0.5, 0.5}, {0.8, 0.6, 0.7}, {-0.4, -0.5, 0.7}},
                     0.0,
                     0.0,
                     0.8,
                     unitsd};
  return sweepblocks(g, n, false);
}

}  // namespace kez::testblocks
