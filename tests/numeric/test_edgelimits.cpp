// Limits at the edge of the doubles: the bivariate and trivariate
// distribution functions, the blocks of mvprobit and the log-scale
// rectangle routines at finite limits out to +-1e308 (where squaring a
// limit overflows), against mpmath; and Owen's T terms that vanish where
// exp(-h^2/2) underflows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "numeric/bivnor.h"
#include "numeric/mvntail.h"
#include "numeric/mvprobit.h"
#include "numeric/trivnor.h"

using namespace kez;

namespace edgelimits {

struct EdgeBvn {
  double a, b, r, p;
};
struct EdgeTvn {
  double h1, h2, h3, r12, r13, r23, p;
};

// Limits beyond +-38.7 (up to +-1e308) against ordinary ones and each other,
// correlations from -(1 - 1e-15) to 1 - 1e-15: the value is that of the
// infinite limit, exact in double (ref/edgeref.py bvn).
const EdgeBvn bvnedge[] = {
#include "ref/edgebvn.inc"
};

// One limit beyond +-38.7 with two ordinary ones (ref/edgeref.py tvn).
const EdgeTvn tvnedge[] = {
#include "ref/edgetvn.inc"
};

// Limits within +-38.7 whose Owen T terms have exp(-h^2/2) below the
// doubles, with the log of the true value (ref/edgeref.py small).
const EdgeBvn bvnsmall[] = {
#include "ref/edgesmall.inc"
};

constexpr double inf = std::numeric_limits<double>::infinity();

// P within 1e-14 of itself, or 1e-300 in absolute terms.
void expectprob(double got, double want, const char* what, int row) {
  EXPECT_TRUE(std::isfinite(got)) << what << " row " << row;
  EXPECT_NEAR(got, want, 1e-14 * want + 1e-300) << what << " row " << row;
}

}  // namespace edgelimits

using namespace edgelimits;

// Far limits are taken as the infinities they stand for: never NaN (h*h
// overflowed above 1.34e154), never the rounding noise of the passes
// (5.6e-17 at -1e10).
TEST(EdgeLimits, BivariateAtLimitsToTheEdgeOfTheDoubles) {
  int row = 0;
  for (const EdgeBvn& c : bvnedge) {
    ++row;
    expectprob(bivnor(c.a, c.b, c.r), c.p, "bivnor", row);
    expectprob(bivnor(c.b, c.a, c.r), c.p, "bivnor exchanged", row);
    expectprob(bvnlower(c.a, c.b, c.r), c.p, "bvnlower", row);
  }
  EXPECT_EQ(row, 416);
  EXPECT_NEAR(bivnor(1e160, 0.5, 0.5), 0.69146246127401310, 2e-16);
}

// Owen's T is 0 where exp(-h^2/2) underflows: the series' truncation
// remainder (1.9e-16 and 1.4e-16 in the first two rows) is never added.
TEST(EdgeLimits, OwensTVanishesWhereTheExponentialUnderflows) {
  int row = 0;
  for (const EdgeBvn& c : bvnsmall) {
    ++row;
    ASSERT_LT(c.p, std::log(1e-300)) << row;
    EXPECT_LE(bivnor(c.a, c.b, c.r), 1e-300) << "row " << row;
    EXPECT_LE(bivnor(c.b, c.a, c.r), 1e-300) << "row " << row;
  }
  EXPECT_EQ(row, 11);
}

TEST(EdgeLimits, TrivariateAtLimitsToTheEdgeOfTheDoubles) {
  int row = 0;
  for (const EdgeTvn& c : tvnedge) {
    ++row;
    const double v = trivnor(c.h1, c.h2, c.h3, c.r12, c.r13, c.r23);
    EXPECT_TRUE(v >= 0.0 && v <= 1.0) << "row " << row << " gives " << v;
    EXPECT_NEAR(v, c.p, 2e-15) << "row " << row;
  }
  EXPECT_EQ(row, 864);
}

// The log-scale rectangles: the log of the reference where it is a double
// with its digits (above 1e-310), at most the log of the smallest subnormal
// where it is 0.
TEST(EdgeLimits, LogRectanglesAtLimitsToTheEdgeOfTheDoubles) {
  auto expectlog = [](double got, double p, const char* what, int row) {
    EXPECT_FALSE(std::isnan(got)) << what << " row " << row;
    if (p >= 1e-310) {
      EXPECT_NEAR(got, std::log(p), 1e-9 * std::fabs(std::log(p)) + 1e-14) << what << " row " << row;
    } else if (p == 0.0) {
      EXPECT_LE(got, -745.0) << what << " row " << row;
    }
  };
  int row = 0;
  for (const EdgeBvn& c : bvnedge) {
    ++row;
    expectlog(lnbvnrect(-inf, c.a, -inf, c.b, c.r), c.p, "lnbvnrect", row);
    // The mirror image: P(X >= -a, Y >= -b).
    expectlog(lnbvnrect(-c.a, inf, -c.b, inf, c.r), c.p, "lnbvnrect upper", row);
  }
  row = 0;
  for (const EdgeTvn& c : tvnedge) {
    ++row;
    if (std::fabs(c.r12) > 0.99 || std::fabs(c.r13) > 0.99) continue;  // costly, as in trivnor
    const double lo[3] = {-inf, -inf, -inf}, hi[3] = {c.h1, c.h2, c.h3};
    expectlog(lntvnrect(lo, hi, c.r12, c.r13, c.r23), c.p, "lntvnrect", row);
  }
}

// A block whose standardised limits lie beyond the doubles' reach: status
// 0 with the probability of the infinite limit, or -1 where it is 0; never
// status 0 with NaN, and every derivative finite.
TEST(EdgeLimits, BlocksWithFarStandardisedLimits) {
  const double zero[3] = {0, 0, 0};
  auto block = [&](int n, const double* lim, const double* S, double& p, std::int32_t& status,
                   double* dlim, double* dloc, double* dS) {
    for (int e = 0; e < n; ++e) dloc[e] = 0.0;
    mvprobit(n, zero, zero, lim, S, p, 1, dlim, dloc, dS, status);
  };
  double p = 0.0, dlim[6], dloc[3], dS[9];
  std::int32_t status = -9;

  // A deviation of 1e-160 beside a limit of 1: a standardised limit of 1e160.
  {
    const double lim[4] = {-inf, 1.0, -inf, 0.5};
    const double S[4] = {1e-160, 0.5, 0.5, 1.0};
    block(2, lim, S, p, status, dlim, dloc, dS);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(p, 0.69146246127401310, 2e-16);
    for (double d : {dlim[1], dlim[3], dloc[0], dloc[1], dS[0], dS[1], dS[3]})
      EXPECT_TRUE(std::isfinite(d)) << d;
    EXPECT_EQ(dlim[1], 0.0);
    EXPECT_NEAR(dlim[3], 0.35206532676429952, 1e-15);
  }

  // Every bivariate row as a block of upper limits, and as the same block
  // with each limit a lower one of the reflected variate.
  int row = 0;
  for (const EdgeBvn& c : bvnedge) {
    ++row;
    const double S[4] = {1.0, c.r, c.r, 1.0};
    const double up[4] = {-inf, c.a, -inf, c.b};
    const double lowr[4] = {-c.a, inf, -c.b, inf};
    for (const double* lim : {up, lowr}) {
      block(2, lim, S, p, status, dlim, dloc, dS);
      if (c.p > 1e-300) {
        EXPECT_EQ(status, 0) << "row " << row;
        EXPECT_NEAR(std::log(p), std::log(c.p), 1e-9 * std::fabs(std::log(c.p)) + 1e-15)
            << "row " << row;
        for (int e = 0; e < 4; ++e) EXPECT_TRUE(std::isfinite(dlim[e])) << "row " << row;
        for (int e = 0; e < 4; ++e) EXPECT_TRUE(std::isfinite(dS[e])) << "row " << row;
      } else {
        EXPECT_TRUE(status == -1 || (status == 0 && p <= 1e-300)) << "row " << row;
      }
    }
  }

  // Two far limits on one equation: its interval is the whole line, or lies
  // beyond the doubles on one side.
  const double S3[9] = {1.0, 0.5, 0.3, 0.5, 1.0, 0.2, 0.3, 0.2, 1.0};
  const double whole[6] = {-1e308, 1e308, -inf, 0.5, -inf, 1.0};
  block(3, whole, S3, p, status, dlim, dloc, dS);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(p, bvnlower(0.5, 1.0, 0.2), 1e-15);
  const double beyond[6] = {1e200, 1e300, -inf, 0.5, -inf, 1.0};
  block(3, beyond, S3, p, status, dlim, dloc, dS);
  EXPECT_EQ(status, -1);
  const double tiny[9] = {1e-300, 0.5, 0.3, 0.5, 1e-300, 0.2, 0.3, 0.2, 1.0};
  const double lims[6] = {-2.0, 3.0, -1.0, 1e10, -inf, 1.0};
  block(3, lims, tiny, p, status, dlim, dloc, dS);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(p, 0.84134474606854293, 1e-15);
  for (int e = 0; e < 9; ++e) EXPECT_TRUE(std::isfinite(dS[e])) << e;
}

// The one-variate log interval and the tail method called directly: no
// difference of two overflowed logs, no limit squared past the doubles.
TEST(EdgeLimits, IntervalsAndTailMethodAtFarLimits) {
  EXPECT_EQ(lnnormdiff(-1e308, -1e160), -inf);
  EXPECT_EQ(lnnormdiff(1e160, 1e308), -inf);
  EXPECT_EQ(lnnormdiff(-1e308, 1e308), 0.0);
  EXPECT_NEAR(lnnormdiff(-1e308, -37.5), -707.66898931750719, 1e-9 * 707.7);  // log Phi(-37.5), mpmath

  const double z[4] = {-1e308, 1e308, -inf, 0.5};
  const double S[4] = {1.0, 0.5, 0.5, 1.0};
  double prob = 0.0, dz[4], dS[4], dsh[2], dsc[2];
  bool whole[2];
  mvnrecttail(2, z, nullptr, S, prob, 1, dz, dS, dsh, dsc, whole);
  EXPECT_NEAR(prob, 0.69146246127401310, 1e-15);
  for (double d : {dz[0], dz[1], dz[2], dz[3], dS[1], dsh[0], dsh[1], dsc[0], dsc[1]})
    EXPECT_TRUE(std::isfinite(d)) << d;
  EXPECT_NEAR(dz[3], 0.35206532676429952, 1e-15);
}
