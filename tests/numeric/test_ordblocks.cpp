// Trivariate ordered-probit blocks between 1e-12 and 1e-4, where the
// corner sums give way to the method accurate in relative terms: the log of
// the probability and its derivatives against mpmath
// (tests/oracles/ordblocks_oracle.py), with and without derivatives; over
// generated blocks, the integral with the conditional boxes from their
// corner sums against the one that integrates every box, whatever the
// estimate of the probability it is handed; and blocks with a correlation
// within 1e-4 of +-1, whose conditional probabilities step from 0 to 1
// (tests/oracles/steepblocks_oracle.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/mvntail.h"
#include "numeric/mvprobit.h"
#include "ordinaryblocks.h"

namespace kez {
namespace {

constexpr double obInf = std::numeric_limits<double>::infinity();

using OrdRef = testblocks::BlockRef;

// The table writes an open limit as -inf.
namespace ordtable {
constexpr double inf = obInf;
const OrdRef rows[] = {
#include "ref/ordblockref.inc"
};
}  // namespace ordtable

void unitblock(const OrdRef& c, std::int32_t derivflag, double& p, double* dlim, double* dS,
               std::int32_t& status) {
  double S[9] = {1, c.r[0], c.r[1], c.r[0], 1, c.r[2], c.r[1], c.r[2], 1};
  const double zero[3] = {0, 0, 0};
  double dloc[3] = {0, 0, 0};
  mvprobit(3, zero, zero, c.lim, S, p, derivflag, dlim, dloc, dS, status);
}

TEST(OrderedProbitBlocks, LogProbabilityAndDerivativesAgainstReference) {
  int row = 0;
  for (const OrdRef& c : ordtable::rows) {
    ++row;
    SCOPED_TRACE(::testing::Message() << "row " << row << ", log P " << c.lnp);
    double p = 0.0, dlim[6] = {0, 0, 0, 0, 0, 0}, dS[9];
    std::int32_t status = -9;
    unitblock(c, 1, p, dlim, dS, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(std::log(p), c.lnp, 1e-9 * std::fabs(c.lnp));
    for (int e = 0; e < 6; ++e) {
      if (std::isfinite(c.lim[e])) {
        EXPECT_NEAR(dlim[e] / p, c.dl[e], std::max(1e-7 * std::fabs(c.dl[e]), 1e-12)) << "limit " << e;
      }
    }
    const int at[3] = {1, 2, 5};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(2.0 * dS[at[k]] / p, c.dr[k], std::max(1e-7 * std::fabs(c.dr[k]), 1e-12))
          << "correlation " << k;
    // A pass without derivatives (a trial step) gets the same probability.
    double p0 = 0.0, dl0[6], dS0[9];
    std::int32_t status0 = -9;
    unitblock(c, 0, p0, dl0, dS0, status0);
    ASSERT_EQ(status0, 0);
    EXPECT_EQ(p0, p);
  }
}

// A small generator of its own, the same numbers on every platform.
struct Lcg {
  std::uint64_t s;
  double unif() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
  }
};

TEST(OrderedProbitBlocks, CornerBoxesAgreeWithIntegratedBoxes) {
  // Ordered-probit boxes (thresholds less a location, the lowest open
  // below) under random correlation matrices, strong and near-singular
  // ones among them, kept where the probability lies between 1e-13 and
  // 1e-3. Handed the probability (as the dispatch hands it the corners'),
  // a tenth of it or a thousand times it, the method gives the log that
  // integrating every conditional box gives, to the accuracy asked of the
  // log (1e-9 of itself); so the choice between the two forms never shows.
  const double cuts[] = {-2.2, -1.3, -0.6, 0.0, 0.5, 1.1, 1.9, 2.6};
  Lcg g{20261216};
  int kept = 0, tries = 0;
  while (kept < 60 && tries < 5000) {
    ++tries;
    double lo[3], hi[3];
    for (int o = 0; o < 3; ++o) {
      const double shift = std::round((g.unif() * 7.0 - 3.5) * 64.0) / 64.0;
      const int c = static_cast<int>(g.unif() * 8.0);  // the category: 0 to 7
      lo[o] = c == 0 ? -obInf : cuts[c - 1] - shift;
      hi[o] = cuts[c] - shift;
    }
    double r12, r13, r23;
    do {
      const double strong = g.unif() < 0.3 ? 0.999 : 0.9;
      r12 = (2.0 * g.unif() - 1.0) * strong;
      r13 = (2.0 * g.unif() - 1.0) * strong;
      r23 = (2.0 * g.unif() - 1.0) * strong;
    } while (1.0 - r12 * r12 - r13 * r13 - r23 * r23 + 2.0 * r12 * r13 * r23 < 1e-4);
    const double lnp = lntvnrect(lo, hi, r12, r13, r23);
    if (!(lnp < std::log(1e-3) && lnp > std::log(1e-13))) continue;
    ++kept;
    SCOPED_TRACE(::testing::Message()
                 << "box " << lo[0] << " " << hi[0] << ", " << lo[1] << " " << hi[1] << ", " << lo[2]
                 << " " << hi[2] << "; r " << r12 << " " << r13 << " " << r23);
    for (const double f : {1.0, 0.1, 1000.0}) {
      const double got = lntvnrect(lo, hi, r12, r13, r23, f * std::exp(lnp));
      EXPECT_NEAR(got, lnp, 1e-9 * std::fabs(lnp)) << "estimate " << f << " P";
    }
  }
  EXPECT_EQ(kept, 60);
}

struct SteepRef {
  int n;
  double lim[6];
  double r[3];
  double lnp;
};

namespace steeptable {
const SteepRef rows[] = {
#include "ref/steepref.inc"
};
}  // namespace steeptable

TEST(OrderedProbitBlocks, SteepConditionalStepsAgainstReference) {
  // Given one variate, the other steps from 0 to 1 over a width of
  // sqrt(1 - r^2), 1e-4 or less: the integral over the first variate has
  // to see that step wherever it falls in the box (it was missed by panels
  // far wider than it: 1.3e-5 of the log of a bivariate block, 1.9e-4 of a
  // trivariate probability).
  int row = 0;
  for (const SteepRef& c : steeptable::rows) {
    ++row;
    SCOPED_TRACE(::testing::Message() << "row " << row << ", log P " << c.lnp);
    const int n = c.n;
    double S[9];
    testblocks::blockmatrix(n, 1.0, c.r, S);
    const double zero[3] = {0, 0, 0};
    for (const std::int32_t derivflag : {0, 1}) {
      double p = 0.0, dlim[6], dloc[3] = {0, 0, 0}, dS[9];
      std::int32_t status = -9;
      mvprobit(n, zero, zero, c.lim, S, p, derivflag, dlim, dloc, dS, status);
      ASSERT_EQ(status, 0);
      EXPECT_NEAR(std::log(p), c.lnp, 1e-9 * std::fabs(c.lnp)) << "derivflag " << derivflag;
    }
    if (n == 3) {
      const double lo[3] = {c.lim[0], c.lim[2], c.lim[4]}, hi[3] = {c.lim[1], c.lim[3], c.lim[5]};
      EXPECT_NEAR(lntvnrect(lo, hi, c.r[0], c.r[1], c.r[2]), c.lnp, 1e-9 * std::fabs(c.lnp));
    } else {
      EXPECT_NEAR(lnbvnrect(c.lim[0], c.lim[1], c.lim[2], c.lim[3], c.r[0]), c.lnp,
                  1e-9 * std::fabs(c.lnp));
    }
  }
}

}  // namespace
}  // namespace kez
