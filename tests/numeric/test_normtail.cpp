// The normal distribution over an interval on the log scale: log P and its
// derivatives by both limits against 800-digit references (mpmath,
// tests/oracles/normtail_oracle.py) over far tails on both sides, intervals
// straddling 0, narrow intervals down to subnormal widths, open limits and
// a generated table; wide intervals with one limit or both far out
// (tests/numeric/ref/widescale.py); the Mills ratio and the log density
// beneath them; and the intervals whose probability is nil or not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

#include "numeric/normtail.h"

namespace kez {
namespace {

constexpr double ntInf = std::numeric_limits<double>::infinity();

struct IntervalRef {
  double lo, hi, lnp, dlo, dhi, dshift, dscale;
};
struct PointRef {
  double x, want;
};

#include "ref/normtail.inc"
#include "ref/widescale.inc"

// want to rel relative, or where want is beyond the doubles its overflow.
::testing::AssertionResult near(double got, double want, double rel, double abs = 0.0) {
  if (std::isinf(want) ? got == want : std::fabs(got - want) <= rel * std::fabs(want) + abs)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

TEST(NormTail, IntervalLogProbabilityAndDerivativesMatchTheReference) {
  for (const IntervalRef& c : kIntervals) {
    SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << "]");
    const NormLogInterval v = lnnorminterval(c.lo, c.hi);
    EXPECT_TRUE(near(v.lnp, c.lnp, 1e-13));
    EXPECT_TRUE(near(v.dlo, c.dlo, 1e-11));
    EXPECT_TRUE(near(v.dhi, c.dhi, 1e-11));
    // The sums cancel where the two derivatives are large and nearly
    // opposite; they are right to 1e-10 of their value or to a few units
    // in the last place of the terms they sum.
    const double terms = std::fabs(c.dlo) + std::fabs(c.dhi);
    const double scaled = (c.dlo == 0.0 ? 0.0 : std::fabs(c.lo * c.dlo)) +
                          (c.dhi == 0.0 ? 0.0 : std::fabs(c.hi * c.dhi));
    if (std::isfinite(terms)) {
      EXPECT_TRUE(near(v.dshift, c.dshift, 1e-10, 1e-15 * terms + 1e-320));
      EXPECT_TRUE(near(v.dscale, c.dscale, 1e-10, 1e-15 * scaled + 1e-320));
    } else {
      EXPECT_TRUE(near(v.dshift, c.dshift, 1e-10, 1e-320));
      EXPECT_TRUE(near(v.dscale, c.dscale, 1e-10));
    }
  }
}

// The cases named where the difference of two distribution functions
// fails: a narrow interval far out, and one whose width is subnormal (at a
// deviation of 0.5, as a contribution would scale it).
TEST(NormTail, NarrowAndSubnormalIntervalsKeepTheirLogs) {
  const NormLogInterval far = lnnorminterval(40.0, 40.0 + 1e-12);
  EXPECT_NEAR(far.lnp, -828.548096129, 1e-9);
  EXPECT_NEAR(-far.dshift, 40.0, 1e-9);
  const NormLogInterval sub = lnnorminterval(0.0, 2e-310);
  EXPECT_NEAR(sub.lnp, -714.027170181, 1e-9);
  EXPECT_EQ(sub.dlo, -ntInf);
  EXPECT_EQ(sub.dhi, ntInf);
  EXPECT_TRUE(std::isfinite(sub.dshift));
  EXPECT_EQ(sub.dscale, 1.0);
}

// Wide intervals with one limit far out, and with both on one side of 0:
// the derivative by a scaling of both limits is the sum of a moderate term
// and one that vanishes, which the width of the interval must not swallow.
// Right to 1e-10 of its value, or to a few units in the last place of its
// terms where they cancel (or of the smallest doubles, for a subnormal
// value).
TEST(NormTail, WideIntervalsKeepTheDerivativesByAShiftAndAScaling) {
  EXPECT_NEAR(lnnorminterval(38.0, 1e17).dscale, -1444.99862, 1e-5);
  EXPECT_NEAR(lnnorminterval(-1e5, 1e-9).dscale, 7.97884560166e-10, 1e-21);
  for (const std::span<const IntervalRef> table :
       {std::span<const IntervalRef>(kWideNamed), std::span<const IntervalRef>(kWideFar),
        std::span<const IntervalRef>(kWideOneSide), std::span<const IntervalRef>(kWideAbout)})
    for (const IntervalRef& c : table) {
      SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << "]");
      const NormLogInterval v = lnnorminterval(c.lo, c.hi);
      EXPECT_TRUE(near(v.lnp, c.lnp, 1e-13, 1e-300));
      EXPECT_TRUE(near(v.dlo, c.dlo, 1e-11, 1e-300));
      EXPECT_TRUE(near(v.dhi, c.dhi, 1e-11, 1e-300));
      const double terms = std::fabs(c.dlo) + std::fabs(c.dhi);
      const double scaled = std::fabs(c.lo * c.dlo) + std::fabs(c.hi * c.dhi);
      EXPECT_TRUE(near(v.dshift, c.dshift, 1e-10, 1e-15 * terms + 1e-320));
      EXPECT_TRUE(near(v.dscale, c.dscale, 1e-10, 1e-15 * scaled + 1e-320));
    }
}

TEST(NormTail, EmptyWholeAndNaNIntervals) {
  for (const double z : {-50.0, 0.0, 3.0, 1e-310}) {
    const NormLogInterval v = lnnorminterval(z, z);
    EXPECT_EQ(v.lnp, -ntInf) << z;
    EXPECT_EQ(v.dlo, 0.0);
    EXPECT_EQ(v.dhi, 0.0);
    EXPECT_EQ(v.dshift, 0.0);
    EXPECT_EQ(v.dscale, 0.0);
  }
  // Beyond where the exponent itself overflows.
  EXPECT_EQ(lnnorminterval(1e200, 2e200).lnp, -ntInf);
  const NormLogInterval all = lnnorminterval(-ntInf, ntInf);
  EXPECT_EQ(all.lnp, 0.0);
  EXPECT_EQ(all.dshift, 0.0);
  for (const NormLogInterval& v : {lnnorminterval(std::nan(""), 1.0),
                                   lnnorminterval(-ntInf, std::nan("")),
                                   lnnorminterval(std::nan(""), ntInf)}) {
    EXPECT_TRUE(std::isnan(v.lnp));
    EXPECT_TRUE(std::isnan(v.dlo) && std::isnan(v.dhi) && std::isnan(v.dshift) &&
                std::isnan(v.dscale));
  }
  EXPECT_TRUE(std::isnan(millsratio(std::nan(""))));
  EXPECT_TRUE(std::isnan(lnnormpdf(std::nan(""))));
}

TEST(NormTail, MillsRatioAndLogDensity) {
  // Below 0 through exp(-log phi), whose argument carries its rounding.
  for (const PointRef& c : kMills)
    EXPECT_TRUE(near(millsratio(c.x), c.want, c.x < 0.0 ? 1e-14 : 4e-16)) << c.x;
  EXPECT_EQ(millsratio(ntInf), 0.0);
  for (const PointRef& c : kLnPdf) EXPECT_TRUE(near(lnnormpdf(c.x), c.want, 2e-16)) << c.x;
  EXPECT_EQ(lnnormpdf(1e160), -ntInf);
}

}  // namespace
}  // namespace kez
