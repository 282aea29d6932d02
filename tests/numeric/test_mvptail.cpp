// Correlated probit blocks far in the tails: the log of the probability and
// the derivatives of the log, which the likelihood uses, against references
// computed with mpmath (ref/tailref.py), for probabilities from 1e-10 down
// to the smallest doubles; and the tail-accurate normal functions beneath.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <limits>
#include <vector>

#include "numeric/mvntail.h"
#include "numeric/mvprobit.h"
#include "ordinaryblocks.h"

namespace kez {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double inf = kInf;

using TailRef = testblocks::BlockRef;

const TailRef tailrefs[] = {
#include "ref/tailref.inc"
};

// The block with deviations 1 and locations 0.
void tailblock(const TailRef& c, double& p, double* dlim, double* dS, std::int32_t& status) {
  const int n = c.n;
  double S[9];
  testblocks::blockmatrix(n, 1.0, c.r, S);
  const double zero[3] = {0, 0, 0};
  double dloc[3] = {0, 0, 0};
  mvprobit(n, zero, zero, c.lim, S, p, 1, dlim, dloc, dS, status);
}

void tailexpect(double got, double want, double rel, const char* what, int row) {
  if (std::isinf(want)) {
    EXPECT_EQ(got, want) << what << " row " << row;
  } else {
    EXPECT_NEAR(got, want, rel * std::fabs(want) + 1e-12) << what << " row " << row;
  }
}

TEST(MvprobitTail, LogProbabilityAndDerivativesAgainstReference) {
  int row = 0;
  for (const TailRef& c : tailrefs) {
    ++row;
    double p = 0.0, dlim[6] = {0, 0, 0, 0, 0, 0}, dS[9];
    std::int32_t status = -9;
    tailblock(c, p, dlim, dS, status);
    ASSERT_EQ(status, 0) << "row " << row;
    // Above 1e-10 the corner algorithms stand, accurate in absolute terms
    // (about 1e-16); below, the log is right to 1e-10 of itself. A
    // probability below the smallest normal double keeps fewer digits.
    const bool corners = c.lnp > std::log(mvptailcut(c.n));
    const bool subnormal = c.lnp < std::log(std::numeric_limits<double>::min());
    tailexpect(std::log(p), c.lnp, corners ? 1e-8 : 1e-10, "log P", row);
    const double drel = corners ? 1e-6 : (subnormal ? 1e-6 : 1e-8);
    for (int e = 0; e < 2 * c.n; ++e)
      if (std::isfinite(c.lim[e])) tailexpect(dlim[e] / p, c.dl[e], drel, "d/d limit", row);
    const int at[3] = {1, 2, 5};
    for (int k = 0; k < (c.n == 2 ? 1 : 3); ++k)
      tailexpect(2.0 * dS[c.n == 2 ? 1 : at[k]] / p, c.dr[k], drel, "d/d r", row);
  }
}

// Blocks around the change from the corner sums to the tail-accurate method,
// narrow boxes and random boxes with correlations of both signs, against
// mpmath (ref/tailref.py switch). The log of the probability is right to
// 1e-9 of itself, its derivatives to 1e-7 of themselves or 1e-12 where they
// are near zero, on either side of the change.
const TailRef switchrefs[] = {
#include "ref/switchref.inc"
};

void expectlogp(double lnp, double want, const char* what, int row) {
  EXPECT_NEAR(lnp, want, 1e-9 * std::max(1.0, std::fabs(want))) << what << " row " << row;
}

void expectdlog(double got, double want, const char* what, int row) {
  EXPECT_NEAR(got, want, std::max(1e-7 * std::fabs(want), 1e-12)) << what << " row " << row;
}

TEST(MvprobitTail, BlocksAroundTheChangeOfMethodAgainstReference) {
  int row = 0;
  for (const TailRef& c : switchrefs) {
    ++row;
    double p = 0.0, dlim[6] = {0, 0, 0, 0, 0, 0}, dS[9];
    std::int32_t status = -9;
    tailblock(c, p, dlim, dS, status);
    ASSERT_EQ(status, 0) << "row " << row;
    expectlogp(std::log(p), c.lnp, "log P", row);
    for (int e = 0; e < 2 * c.n; ++e)
      if (std::isfinite(c.lim[e])) expectdlog(dlim[e] / p, c.dl[e], "d/d limit", row);
    const int at[3] = {1, 2, 5};
    for (int k = 0; k < (c.n == 2 ? 1 : 3); ++k)
      expectdlog(2.0 * dS[c.n == 2 ? 1 : at[k]] / p, c.dr[k], "d/d r", row);
  }
}

TEST(MvprobitTail, OrderedBlockFarInTheTailAndNarrowBoxes) {
  // A trivariate ordered-probit block of probability 2.05e-10 (limits in
  // single precision, as the data set holds them), and boxes 1e-6 wide: the
  // log and the correlation derivatives, which a difference of corner
  // densities lost (29.116423 for 29.1111077203, 3.2132309 for 3.21428571428).
  const double f59 = static_cast<double>(5.9f), f8 = static_cast<double>(-7.999999f);
  const struct {
    int n;
    double lim[6], r[3], lnp, dr;
  } cases[] = {
      {3, {-6, -f59, f59, 6, -6, 6}, {-0.99, 0.5, -0.5}, -22.308055958232, -54.767006788},
      {2, {-8, f8, -8, f8}, {0.5, 0, 0}, -72.08658483, 29.1111077203},
      {3, {0, 1e-6, 0, 1e-6, 0, 1e-6}, {0.9, 0.9, 0.9}, -42.41557189, 3.21428571428},
  };
  for (const auto& c : cases) {
    TailRef t{c.n, {}, {c.r[0], c.r[1], c.r[2]}, 0, {}, {}};
    for (int e = 0; e < 6; ++e) t.lim[e] = c.lim[e];
    double p = 0.0, dlim[6], dS[9];
    std::int32_t status = -9;
    tailblock(t, p, dlim, dS, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(std::log(p), c.lnp, 1e-8) << c.lnp;
    EXPECT_NEAR(2.0 * dS[1] / p, c.dr, 1e-7 * std::fabs(c.dr)) << c.lnp;
  }
}

// Boxes narrow in one or more variates (widths 1e-10 to 1e-5 beside limits
// up to 8 in magnitude), against mpmath at 40 digits (ref/tailref.py
// narrow): the log of the probability and every derivative of it, in each
// limit, correlation, location and deviation. Each block is also passed
// with its limits and deviations doubled, which leaves the standardised box
// as it is and halves the derivatives in the limits, locations and
// deviations.
struct NarrowRef {
  int n;
  double lim[6];
  double r[3];
  double lnp;
  double dl[6];  // d log P / d each limit
  double dr[3];  // each correlation
  double dm[3];  // each location
  double ds[3];  // each deviation
};

const NarrowRef narrowrefs[] = {
#include "ref/narrowref.inc"
};

// A row of a NarrowRef table through mvprobit, with deviations sd (the
// limits scaled alike): status 0, the log to 1e-9 of itself and every
// derivative of it to 1e-7 of itself or 1e-12.
void expectnarrow(const NarrowRef& c, double sd, int row) {
  const int n = c.n;
  double S[9], lim[6];
  testblocks::blockmatrix(n, sd, c.r, S);
  for (int e = 0; e < 2 * n; ++e) lim[e] = sd * c.lim[e];
  const double zero[3] = {0, 0, 0};
  double p = 0.0, dlim[6] = {0, 0, 0, 0, 0, 0}, dloc[3] = {0, 0, 0}, dS[9];
  std::int32_t status = -9;
  mvprobit(n, zero, zero, lim, S, p, 1, dlim, dloc, dS, status);
  ASSERT_EQ(status, 0) << "row " << row;
  expectlogp(std::log(p), c.lnp, "log P", row);
  for (int e = 0; e < 2 * n; ++e)
    if (std::isfinite(c.lim[e])) expectdlog(sd * dlim[e] / p, c.dl[e], "d/d limit", row);
  const int at[3] = {1, 2, 5};
  for (int k = 0; k < (n == 2 ? 1 : 3); ++k)
    expectdlog(2.0 * dS[n == 2 ? 1 : at[k]] / p, c.dr[k], "d/d r", row);
  for (int o = 0; o < n; ++o) {
    expectdlog(sd * dloc[o] / p, c.dm[o], "d/d location", row);
    expectdlog(sd * dS[o + o * n] / p, c.ds[o], "d/d deviation", row);
  }
}

TEST(MvprobitTail, NarrowBoxesEveryDerivativeAgainstReference) {
  int row = 0;
  for (const NarrowRef& c : narrowrefs) {
    ++row;
    for (const double sd : {1.0, 2.0}) expectnarrow(c, sd, row);
  }
}

// Blocks whose correlation derivative is zero or nearly so: independent
// variates, an interval symmetric about 0 beside one narrow in another
// variate, correlations from 0 to 1e-3 (ref/zeroref.py, mpmath at 40
// digits). Halving panels toward a tolerance relative to a value that is 0
// reached the panel limit and failed the block (the first six rows, the
// sixth after 437,163 evaluations); taking the difference of two values at
// the limits of the narrow interval, each known to 1e-11 of far larger
// terms, left d/dr 1.3e-3 off (2.8128e-14 for 2.8091e-14), d log P / dr
// 9e-7 for 0, and d/dr13 7.688e-16 for 8.6157e-16. Every one finishes in
// a few thousand evaluations of each integral. The last row lies far in
// the tail (5.7e-37), where the rounding of its terms' exponents left
// d log P / dr23 -1.63e-12 for 0.
const NarrowRef zerorefs[] = {
#include "ref/zeroref.inc"
};

// Trivariate blocks of the same families of 1e-290 to 1e-139, a limit 24
// to 36 deviations out: dP/dr by Plackett's corner form at 40 and 50
// digits (ref/zeroref.py tail). The rounding of the exponents of the
// integrated form's terms, sums of parts of hundreds, left d log P / dr
// 1.02 to 8.4 times the tolerance off (5.52508e-08 for 5.52424e-08 in the
// first row).
struct TailZeroRef {
  double lim[6];
  double r[3];
  double dr[3];
};

const TailZeroRef zerotailrefs[] = {
#include "ref/zerotail.inc"
};

TEST(MvprobitTail, NearZeroCorrelationDerivativesAgainstReference) {
  int row = 0;
  for (const NarrowRef& c : zerorefs) {
    ++row;
    for (const double sd : {1.0, 2.0}) {
      expectnarrow(c, sd, row);
      EXPECT_LE(mvntailpeak(), 20000) << "row " << row;
    }
  }
  EXPECT_EQ(row, 14);
  for (const TailZeroRef& c : zerotailrefs) {
    ++row;
    double S[9];
    testblocks::blockmatrix(3, 1.0, c.r, S);
    const double zero[3] = {0, 0, 0};
    double p = 0.0, dlim[6], dloc[3] = {0, 0, 0}, dS[9];
    std::int32_t status = -9;
    mvprobit(3, zero, zero, c.lim, S, p, 1, dlim, dloc, dS, status);
    ASSERT_EQ(status, 0) << "row " << row;
    const int at[3] = {1, 2, 5};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(2.0 * dS[at[k]], c.dr[k], std::max(1e-7 * std::fabs(c.dr[k]), 1e-12 * p))
          << "row " << row << " r" << k;
  }
  EXPECT_EQ(row, 19);
}

TEST(MvprobitTail, NarrowBoxBesideASteepConditionalCorrelation) {
  // X1 in [-5e-9, 5e-9], X2 below 1, X3 in [-2, 2]; r12 0.9, r13 1e-6,
  // r23 -0.4358 (the conditional correlation of X2 and X3 given X1 near
  // -1). dP/dr by Plackett's corner form, mpmath at 40 and 50 digits
  // (ref/zeroref.py steep); d/dr13 came out 7.688e-16.
  const double lim[6] = {-5e-9, 5e-9, -kInf, 1, -2, 2};
  const double S[9] = {1, 0.9, 1e-6, 0.9, 1, -0.4358, 1e-6, -0.4358, 1};
  const double want[3] = {1.4388947182134568094e-54, 8.6157117207351437412e-16,
                          -6.9482432469944677827e-55};
  const double zero[3] = {0, 0, 0};
  double p = 0.0, dlim[6], dloc[3] = {0, 0, 0}, dS[9];
  std::int32_t status = -9;
  mvprobit(3, zero, zero, lim, S, p, 1, dlim, dloc, dS, status);
  ASSERT_EQ(status, 0);
  const int at[3] = {1, 2, 5};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(2.0 * dS[at[k]], want[k], std::max(1e-7 * std::fabs(want[k]), 1e-12 * p)) << k;
}

TEST(MvprobitTail, LocationAndDeviationOfNarrowBoxes) {
  // The derivatives in a location and a deviation, which a sum of the two
  // per-limit terms lost (-5.33410218577 and 41.6728148193 for the first
  // block, 1.77627617827e-07 for the second), and one in a limit beside a
  // box 1e-10 wide in the other variate.
  const double zero[3] = {0, 0, 0};
  double p, dlim[6], dloc[3] = {0, 0, 0}, dS[9];
  std::int32_t status = -9;
  const double lim2[4] = {-8, -7.999999, -8, -7.999999};
  const double S2[4] = {1, 0.5, 0.5, 1};
  mvprobit(2, zero, zero, lim2, S2, p, 1, dlim, dloc, dS, status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(dloc[0] / p, -5.333333, 1e-6);
  EXPECT_NEAR(dS[0] / p, 41.6666613333, 1e-9);

  const double lim3[6] = {0, 1e-6, 0, 1e-6, 0, 1e-6};
  const double S3[9] = {1, 0.9, 0.9, 0.9, 1, 0.9, 0.9, 0.9, 1};
  double dloc3[3] = {0, 0, 0};
  mvprobit(3, zero, zero, lim3, S3, p, 1, dlim, dloc3, dS, status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(dloc3[0] / p, 1.78571428571e-07, 1e-17);

  const double limw[4] = {-1, 4, 3, 3.0000000001};
  double dlocw[2] = {0, 0};
  mvprobit(2, zero, zero, limw, S2, p, 1, dlim, dlocw, dS, status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(dlim[0] / p, -0.0071698958417047293, 1e-7 * 0.0071698958417047293);
}

TEST(MvprobitTail, ContinuousAcrossTheChangeOfMethod) {
  // Neighbouring limits of one block family on either side of a change
  // (the old one at 1e-10 for three variates, the new ones at 1e-6 for two
  // and 1e-4 for three): the step in log P is the exact one to the accuracy
  // of the log, so no jump comes from the change itself.
  int row = 0;
  const TailRef* prev = nullptr;
  double prevlnp = 0.0;
  for (const TailRef& c : switchrefs) {
    ++row;
    double p = 0.0, dlim[6], dS[9];
    std::int32_t status = -9;
    tailblock(c, p, dlim, dS, status);
    ASSERT_EQ(status, 0);
    // A family: the same correlations and limits within 1e-3 of the row
    // before.
    bool family = prev != nullptr && prev->n == c.n && prev->r[0] == c.r[0];
    for (int e = 0; family && e < 2 * c.n; ++e)
      family = c.lim[e] == prev->lim[e] || std::fabs(c.lim[e] - prev->lim[e]) < 1e-3;
    if (family) {
      EXPECT_NEAR(std::log(p) - prevlnp, c.lnp - prev->lnp, 1e-9 * std::fabs(c.lnp))
          << "rows " << row - 1 << ", " << row;
    }
    prev = &c;
    prevlnp = std::log(p);
  }
}

// The blocks of the timing driver (bench/probit_blocks), with one-sided
// intervals mixed in: above the change of method every output keeps the
// bits the corner sums gave it (ref/ordinarybits.inc).
using testblocks::ordinaryblocks;
using OrdBlock = testblocks::Blk;

std::uint64_t fnv1a(const double* v, int count) {
  std::uint64_t h = 1469598103934665603ULL;
  for (int e = 0; e < count; ++e) {
    std::uint64_t u;
    std::memcpy(&u, &v[e], 8);
    for (int by = 0; by < 8; ++by) {
      h ^= (u >> (8 * by)) & 0xff;
      h *= 1099511628211ULL;
    }
  }
  return h;
}

TEST(MvprobitTail, OrdinaryBlocksKeepTheirBits) {
  const struct {
    int n, k;
    std::uint64_t hash;
  } refs[] = {
#include "ref/ordinarybits.inc"
  };
  const std::vector<OrdBlock> sets[2] = {ordinaryblocks(2, true), ordinaryblocks(3, true)};
  for (const auto& r : refs) {
    const OrdBlock& b = sets[r.n - 2][r.k];
    const int n = r.n;
    const double zero[3] = {0, 0, 0};
    double p = 0.0, dlim[6] = {0, 0, 0, 0, 0, 0}, dloc[3] = {0, 0, 0}, dS[9];
    std::int32_t status = -9;
    mvprobit(n, b.loc, zero, b.lim, b.S, p, 1, dlim, dloc, dS, status);
    ASSERT_EQ(status, 0);
    // Probability, limits, locations, deviations and correlations.
    double out[19];
    int k = 0;
    out[k++] = p;
    for (int e = 0; e < 2 * n; ++e) out[k++] = dlim[e];
    for (int e = 0; e < n; ++e) out[k++] = dloc[e];
    for (int e = 0; e < n * n; ++e) out[k++] = dS[e];
    EXPECT_EQ(fnv1a(out, k), r.hash) << "n=" << n << " block " << r.k;
  }
}

TEST(MvprobitTail, UnderflowBeyondTheDoublesIsAZeroProbability) {
  // P(X1 < -38, X2 < -38) at r = 0.5 is about e^-963: no double holds it.
  const double lim[4] = {-kInf, -38, -kInf, -38};
  const double S[4] = {1, 0.5, 0.5, 1};
  const double zero[2] = {0, 0};
  double p = 1.0, dlim[4], dloc[2] = {0, 0}, dS[4];
  std::int32_t status = 0;
  mvprobit(2, zero, zero, lim, S, p, 1, dlim, dloc, dS, status);
  EXPECT_EQ(status, mvpnotpositive);
}

// The work of the tail method is bounded. Blocks of the kind a multinomial
// probit meets with one deviation tiny and a strong correlation (each took
// seconds, up to 14, in nested integrals whose panels were bounded only level
// by level): below the log-zero floor they stop as soon as a bound shows it
// and take the floor (status mvpnotpositive), never +Infinity; above it they
// keep their value within a bounded number of integrand evaluations.
namespace work {
struct Blk {
  double lim[6], S[9];
};
// Below the floor: a margin alone far below it (the first two), the joint
// probability of margins each above it (about e^-750, like the case whose
// observation took the floor after 2.5 s), and a block the integral gave
// as +Infinity.
const Blk belowfloor[] = {
    {{-5.434140197337972e-05, -5.4341401970228066e-05, 37.505308927336714, 54.002545545234419,
      -40.582694045183644, inf},
     {1.6676285177297984e-06, 0.38702533997841648, -0.4707690232384939, 0.38702533997841648,
      0.0010204596281924226, -0.48886017992959974, -0.4707690232384939, -0.48886017992959974, 1}},
    {{-inf, -35.892210879757954, 0.00012908046035182763, inf, -inf, -52.501351955710199},
     {7.386395806805384e-05, 0.077029195467712697, 0.25227572727609093, 0.077029195467712697,
      1.2119005835311923e-05, 0.98018334786735883, 0.25227572727609093, 0.98018334786735883,
      0.10310725295934217}},
    {{-inf, -9.0, -inf, -9.0 * 8e-5, -1, inf}, {1, -0.89, 0.1, -0.89, 8e-5, 0.1, 0.1, 0.1, 1}},
    {{-1.983675548894503, inf, 28.593996252892637, inf, -inf, 39.200549673785559},
     {1, -0.89, 0.52756766988522719, -0.89, 1, -0.51498256792572383, 0.52756766988522719,
      -0.51498256792572383, 1}},
};
// Above it, among the most costly blocks a search found.
const Blk heavy[] = {
    {{-1.6829038263141751, 9.2992524153760527, -inf, -19.759567961002901, -inf, 33.930648835271228},
     {1, 0.85683875415279176, 0.34230967626655451, 0.85683875415279176, 1, 0.20899581674321333,
      0.34230967626655451, 0.20899581674321333, 1}},
    {{9.6333974597638132, 33.621236258286459, -7.6762728454005256, 27.494234266070777,
      -41.665239509640607, inf},
     {1, 0.1251590455030589, -0.23465504747941346, 0.1251590455030589, 1, 0.086666014933449942,
      -0.23465504747941346, 0.086666014933449942, 1}},
};
// No call does more than this many integrand evaluations (over every level).
constexpr std::int64_t workbound = 250000;

std::int32_t run(const Blk& b, double& p) {
  const double zero[3] = {0, 0, 0};
  double dlim[6], dloc[3] = {0, 0, 0}, dS[9];
  std::int32_t status = 0;
  mvprobit(3, zero, zero, b.lim, b.S, p, 1, dlim, dloc, dS, status);
  return status;
}
}  // namespace work

TEST(MvprobitTail, BlocksBelowTheFloorStopAtABound) {
  for (std::size_t i = 0; i < std::size(work::belowfloor); ++i) {
    double p = -1.0;
    EXPECT_EQ(work::run(work::belowfloor[i], p), mvpnotpositive) << "block " << i << ": " << p;
    // A margin below the floor ends before any integral; the joint bound
    // after the search of one integrand's largest value.
    EXPECT_LE(mvntailwork(), 20000) << "block " << i;
  }
}

TEST(MvprobitTail, WorkOfCostlyBlocksIsBounded) {
  double p = 0.0;
  EXPECT_EQ(work::run(work::heavy[0], p), mvpsuccess);
  EXPECT_LE(mvntailwork(), work::workbound);
  // Its value as the unbounded integral gave it, to the last bit.
  EXPECT_EQ(p, 1.540321180076302e-279);
  EXPECT_EQ(work::run(work::heavy[1], p), mvpsuccess);
  EXPECT_LE(mvntailwork(), work::workbound);
  EXPECT_NEAR(p / 2.8893298426831713e-22, 1.0, 1e-12);
}

// Random blocks with deviations down to 1e-6, correlations within 1e-8 of
// +-1 and limits far out: every one ends in bounded work with a probability
// in [0, 1] or the floor (or a matrix that is not positive definite).
TEST(MvprobitTail, WorkOfRandomExtremeBlocksIsBounded) {
  std::mt19937_64 g(20261217);
  auto u = [&g] { return static_cast<double>(g() >> 11) * 0x1.0p-53; };
  auto corr = [&] {
    const double sign = u() < 0.5 ? -1.0 : 1.0;
    return u() < 0.5 ? 2.0 * u() - 1.0 : sign * (1.0 - std::pow(10.0, -1.0 - 7.0 * u()));
  };
  int integrated = 0;
  for (int i = 0; i < 300; ++i) {
    work::Blk b{};
    double sd[3];
    for (double& s : sd) s = u() < 0.3 ? 1.0 : std::pow(10.0, -6.0 + 6.0 * u());
    const double r12 = corr(), r13 = corr(), r23 = corr();
    const double S[9] = {sd[0], r12, r13, r12, sd[1], r23, r13, r23, sd[2]};
    std::copy(S, S + 9, b.S);
    for (int o = 0; o < 3; ++o) {
      const double scale = u() < 0.9 ? sd[o] : 1e-3, a = (80.0 * u() - 40.0) * scale, k = u();
      b.lim[2 * o] = k < 0.35 ? -inf : a;
      b.lim[2 * o + 1] = k < 0.35 ? a : (k < 0.7 ? inf : a + 30.0 * u() * scale);
    }
    double p = -1.0;
    const std::int32_t status = work::run(b, p);
    if (status == mvpnotpd) continue;
    if (mvntailwork() > 1000) ++integrated;
    EXPECT_LE(mvntailwork(), work::workbound) << "block " << i;
    if (status == mvpsuccess) {
      EXPECT_TRUE(p > 0.0 && p <= 1.0) << "block " << i << ": " << p;
    } else {
      EXPECT_EQ(status, mvpnotpositive) << "block " << i;
    }
  }
  EXPECT_GE(integrated, 5);
}

// Blocks a random search of bench/tail_worst found (seeds 4 and 2), whose
// correlation derivatives came out 2,700 times, 120 times and 1.2% off
// with status 0 once a bound on work shared by every integral of the block
// had been spent by the probability and the per-limit terms; against
// mpmath (ref/boundref.py, checked there against central differences of
// the probability). The log is right to 1e-9 of itself, every derivative
// of it to 1e-7 of itself or 1e-12.
namespace starved {
struct Ref {
  double lim[6], sd[3], r[3];
  double lnp, dl[6], dr[3];
};
const Ref refs[] = {
#include "ref/boundref.inc"
};

std::int32_t run(const Ref& c, double& p, double* dlim, double* dS) {
  const double S[9] = {c.sd[0], c.r[0], c.r[1], c.r[0], c.sd[1], c.r[2], c.r[1], c.r[2], c.sd[2]};
  const double zero[3] = {0, 0, 0};
  double dloc[3] = {0, 0, 0};
  std::int32_t status = -9;
  mvprobit(3, zero, zero, c.lim, S, p, 1, dlim, dloc, dS, status);
  return status;
}
}  // namespace starved

TEST(MvprobitTail, BlocksOnceStarvedOfWorkAgainstReference) {
  int row = 0;
  for (const starved::Ref& c : starved::refs) {
    ++row;
    double p = 0.0, dlim[6] = {0, 0, 0, 0, 0, 0}, dS[9];
    ASSERT_EQ(starved::run(c, p, dlim, dS), mvpsuccess) << "row " << row;
    tailexpect(std::log(p), c.lnp, 1e-9, "log P", row);
    for (int e = 0; e < 6; ++e)
      if (std::isfinite(c.lim[e])) tailexpect(dlim[e] / p, c.dl[e], 1e-7, "d/d limit", row);
    const int at[3] = {1, 2, 5};
    for (int k = 0; k < 3; ++k) tailexpect(2.0 * dS[at[k]] / p, c.dr[k], 1e-7, "d/d r", row);
  }
}

// Sets the bound on the work of one integral for the life of a scope.
struct BoundGuard {
  explicit BoundGuard(std::int64_t b) : old(mvntailbound(b)) {}
  ~BoundGuard() { mvntailbound(old); }
  std::int64_t old;
};

// Each integral of a block has its own bound: with the bound just above
// the work of the largest integral, below that of them all, every block
// keeps every bit of its results. A bound stops refinement: the third
// block, whose probability is refined, fails below half of it (the other
// two meet their tolerances at once, whatever the bound).
TEST(MvprobitTail, EachIntegralOfABlockHasItsOwnBound) {
  int row = 0;
  for (const starved::Ref& c : starved::refs) {
    ++row;
    double p0 = 0.0, dl0[6] = {0, 0, 0, 0, 0, 0}, dS0[9];
    ASSERT_EQ(starved::run(c, p0, dl0, dS0), mvpsuccess) << "row " << row;
    const std::int64_t peak = mvntailpeak();
    EXPECT_GT(mvntailwork(), peak + 1) << "row " << row;
    {
      const BoundGuard g(peak + 1);
      double p = 0.0, dl[6] = {0, 0, 0, 0, 0, 0}, dS[9];
      EXPECT_EQ(starved::run(c, p, dl, dS), mvpsuccess) << "row " << row;
      EXPECT_EQ(std::memcmp(&p, &p0, sizeof p), 0) << "row " << row;
      EXPECT_EQ(std::memcmp(dl, dl0, sizeof dl), 0) << "row " << row;
      EXPECT_EQ(std::memcmp(dS, dS0, sizeof dS), 0) << "row " << row;
    }
    if (row == 3) {
      const BoundGuard g(peak / 2);
      double p = 0.0, dl[6], dS[9];
      EXPECT_EQ(starved::run(c, p, dl, dS), mvpbound);
    }
  }
  EXPECT_EQ(row, 3);
}

// A bound reached is a failure, never a value with status 0: the block's
// status is mvpbound, with or without derivatives, and the logs of boxes
// are NaN. With the bound back, the same blocks succeed.
TEST(MvprobitTail, ABoundReachedIsAFailureStatus) {
  struct Case {
    const char* what;
    int n;
    double lim[6], S[9];
  };
  const Case cases[] = {
      {"bivariate", 2, {-inf, -8, -inf, -8}, {1, 0.5, 0.5, 1}},
      {"trivariate", 3, {-inf, -6, -inf, -6, -inf, -6}, {1, 0.3, 0.3, 0.3, 1, 0.3, 0.3, 0.3, 1}},
  };
  const double zero[3] = {0, 0, 0};
  for (const Case& c : cases) {
    for (const std::int32_t deriv : {0, 1}) {
      double p = 0.0, dlim[6], dloc[3] = {0, 0, 0}, dS[9];
      std::int32_t status = -9;
      {
        const BoundGuard g(50);
        mvprobit(c.n, zero, zero, c.lim, c.S, p, deriv, dlim, dloc, dS, status);
        EXPECT_EQ(status, mvpbound) << c.what << " deriv " << deriv;
      }
      mvprobit(c.n, zero, zero, c.lim, c.S, p, deriv, dlim, dloc, dS, status);
      EXPECT_EQ(status, mvpsuccess) << c.what << " deriv " << deriv;
    }
  }
  const double lo[3] = {-inf, -inf, -inf}, hi[3] = {-6, -6, -6};
  {
    const BoundGuard g(50);
    EXPECT_TRUE(std::isnan(lnbvnrect(-inf, -8, -inf, -8, 0.5)));
    EXPECT_TRUE(std::isnan(lntvnrect(lo, hi, 0.3, 0.3, 0.3)));
  }
  EXPECT_NEAR(lnbvnrect(-inf, -8, -inf, -8, 0.5), -47.77, 0.01);
  EXPECT_TRUE(std::isfinite(lntvnrect(lo, hi, 0.3, 0.3, 0.3)));
}

// Orthants against mpmath at 40 digits (ref/mvnref.py): bivariate ones of
// 1e-5 to 1e-3, whose log comes from their corner sums, and trivariate
// ones of 1e-12 to 1e-4, integrated over conditional boxes that come from
// their corner sums down to 1e-5 and from integrals below it (without an
// estimate of the probability, and with one that lets the corners stand
// for every box). The log is right to 1e-9 of itself.
namespace orthants {
struct Bvn {
  double a, b, r, p;
};
struct Tvn {
  double h1, h2, h3, r12, r13, r23, p;
};
const Bvn bvn[] = {
#include "ref/bvngrid.inc"
};
const Tvn tvn[] = {
#include "ref/tvngrid.inc"
};
}  // namespace orthants

TEST(MvprobitTail, SmallOrthantsFromCornerSumsAgainstReference) {
  int nbvn = 0, ntvn = 0;
  for (const auto& c : orthants::bvn) {
    if (!(c.p >= 1e-5 && c.p < 1e-3)) continue;
    ++nbvn;
    const double want = std::log(c.p);
    EXPECT_NEAR(lnbvnrect(-kInf, c.a, -kInf, c.b, c.r), want, 1e-9 * std::fabs(want))
        << c.a << " " << c.b << "; r " << c.r;
  }
  for (const auto& c : orthants::tvn) {
    if (!(c.p >= 1e-12 && c.p < 1e-4)) continue;
    ++ntvn;
    const double want = std::log(c.p);
    const double lo[3] = {-kInf, -kInf, -kInf}, hi[3] = {c.h1, c.h2, c.h3};
    for (const double guess : {0.0, c.p})
      EXPECT_NEAR(lntvnrect(lo, hi, c.r12, c.r13, c.r23, guess), want, 1e-9 * std::fabs(want))
          << c.h1 << " " << c.h2 << " " << c.h3 << "; r " << c.r12 << " " << c.r13 << " " << c.r23
          << "; estimate " << guess;
  }
  EXPECT_GE(nbvn, 20);
  EXPECT_GE(ntvn, 40);
}

// log Phi(x), mpmath at 40 digits.
TEST(MvprobitTail, LogNormalDistributionFunction) {
  const struct {
    double x, want;
  } cases[] = {
      {3, -0.0013508099647481937988},    {0.5, -0.36894641528865639307},
      {0, -0.69314718055994530942},      {-0.5, -1.1759117615936186089},
      {-0.66, -1.3679558848901993932},   {-1, -1.8410216450092635058},
      {-5, -15.064998393988725736},      {-5.6568, -18.680609545162790256},
      {-5.66, -18.699251153702777064},   {-6, -20.736768949974705655},
      {-20, -203.91715537109726394},     {-37.5, -707.66898931750719107},
      {-38, -726.5572160188201301},      {-40, -804.60844201375378817},
      {-200, -20006.217280898190402},
  };
  for (const auto& c : cases) EXPECT_NEAR(lnnormcdf(c.x), c.want, 1e-14 * std::fabs(c.want)) << c.x;
}

// log (Phi(hi) - Phi(lo)), mpmath at 40 digits.
TEST(MvprobitTail, LogNormalIntervalProbability) {
  const struct {
    double lo, hi, want;
  } cases[] = {
      {-0.1, 0.1, -2.5300420015472384557},   {1e-8, 2e-8, -19.33961927715703831},
      {-40, -39.99, -805.31746926983561218}, {-38, -30, -454.32124395634319711},
      {6, 7, -20.738067003282469018},        {-1, 2, -0.20016629432446257995},
      {-3, -2.5, -5.3267647240790622482},    {5, kInf, -15.064998393988725736},
      {-kInf, -9, -43.628149113332115497},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(lnnormdiff(c.lo, c.hi), c.want, 1e-13 * std::fabs(c.want)) << c.lo << " " << c.hi;
  EXPECT_EQ(lnnormdiff(2.0, 2.0), -kInf);
}

}  // namespace
}  // namespace kez
