// Chi-square upper tail: the guards, the closed forms for one and two degrees
// of freedom, both series, an independent oracle, the bits of Algorithm 299
// where it is kept, and a differential test over x from 1e-10 to 1e8 and
// degrees of freedom up to 2^31 - 1.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "numeric/chisq.h"

using namespace kez;

namespace {

struct Case {
  double x;
  int df;
  double ref;
};

// gammainc(df/2, x/2, inf, regularized=True) at 50 digits with mpmath
// (tests/numeric/oracles/scalar_ref.py, section chisqp).
const Case kChisq[] = {
    {0.5, 1, 0.47950012218695346232},
    {3.841458820694124, 1, 0.050000000000000058397},
    {10, 1, 0.0015654022580025496775},
    {0.5, 2, 0.77880078307140486825},
    {7, 2, 0.03019738342231850074},
    {2, 3, 0.572406704470879834},
    {7.814727903251178, 3, 0.050000000000000043815},
    {50, 3, 7.9891792449514711391e-11},
    {9.487729036781154, 4, 0.050000000000000056816},
    {30, 4, 4.8944371280292126139e-6},
    {45, 4, 3.9759601181455563491e-9},
    {11.070497693516351, 5, 0.050000000000000061417},
    {3, 6, 0.80884683053805812988},
    {41, 6, 2.8956665767682926143e-7},
    {100, 6, 2.5093035522010570357e-19},
    {15, 10, 0.13206185628772060782},
    {60, 25, 0.00010455486131526472677},
    {120, 100, 0.084406681093691829623},
    {35, 11, 0.00024780127121104027751},
};

// Algorithm 299's own values, bit for bit, where it is kept.
struct Bits {
  double x;
  int df;
  double p;
};
const Bits kBits[] = {
#include "ref/chisqbits.inc"
};

// Q(df/2, x/2) by mpmath (ref/chisqref.py): a log-spaced grid, x around df
// where the terms are most, and the points an audit quoted.
const Case kGamma[] = {
#include "ref/chisqref.inc"
};

}  // namespace

TEST(Chisq, NotPositiveOrNoDegreesOfFreedomGiveOne) {
  EXPECT_EQ(chisqp(0.0, 3), 1.0);
  EXPECT_EQ(chisqp(-1.0, 3), 1.0);
  EXPECT_EQ(chisqp(5.0, 0), 1.0);
  EXPECT_EQ(chisqp(5.0, -2), 1.0);
}

TEST(Chisq, WorkedValues) {
  EXPECT_EQ(chisqp(2.0, 2), 0.36787944117144233);
  EXPECT_EQ(chisqp(7.0, 2), std::exp(-3.5));
  EXPECT_NEAR(chisqp(3.841458820694124, 1), 0.05, 1e-12);
  EXPECT_NEAR(chisqp(9.487729036781154, 4), 0.05, 1e-12);
  EXPECT_NEAR(chisqp(50.0, 3), 7.99e-11, 0.01e-11);
  // Beyond the error-function form of the normal integral, which is exactly
  // 0 at -10: 2 Phi(-10), 1.524e-23 (mpmath).
  EXPECT_NEAR(chisqp(100.0, 1), 1.5239706048321995e-23, 1e-9 * 1.5239706048321995e-23);
}

TEST(Chisq, MatchesOracle) {
  // Odd degrees of freedom inherit the absolute accuracy of normcdf in the
  // tail, so the bound is relative plus a small absolute part.
  for (const Case& c : kChisq) {
    SCOPED_TRACE(::testing::Message() << "x=" << c.x << " df=" << c.df);
    EXPECT_NEAR(chisqp(c.x, c.df), c.ref, 1e-12 * c.ref + 1e-15);
  }
}

// The series ends once its falling terms no longer change the sum, so a
// statistic far below huge degrees of freedom (a report that claims some
// two thousand million parameters) takes the same few terms as a small one;
// the values stand against mpmath's regularised upper incomplete gamma.
TEST(Chisq, HugeDegreesOfFreedomEndSoon) {
  EXPECT_EQ(chisqp(1.0, INT32_MAX), 1.0);
  EXPECT_NEAR(chisqp(1e6, INT32_MAX), 1.0, 1e-7);
  EXPECT_NEAR(chisqp(3000.0, 2000), 2.2046986113889961e-43, 1e-52);
}

TEST(Chisq, AlgorithmKeptBitForBitOnOrdinaryArguments) {
  for (const Bits& c : kBits) EXPECT_EQ(chisqp(c.x, c.df), c.p) << "x=" << c.x << " df=" << c.df;
  EXPECT_EQ(std::size(kBits), 301u);
}

// Every value lies in [0, 1] and is right to 1e-9 of itself or 1e-300, at
// any df (1.0000046 at (1e7, 2^31 - 1), 0.500032041 for 0.5000297354 at
// (1e7, 10000001), 1% low at (100, 3) before), and each ends in bounded
// work (some 1e9 terms at (2.1e9, 2^31 - 1) before).
TEST(Chisq, DifferentialAgainstIncompleteGamma) {
  for (const Case& c : kGamma) {
    const double p = chisqp(c.x, c.df);
    EXPECT_TRUE(p >= 0.0 && p <= 1.0) << "x=" << c.x << " df=" << c.df << " gives " << p;
    EXPECT_NEAR(p, c.ref, 1e-9 * c.ref + 1e-300) << "x=" << c.x << " df=" << c.df;
  }
  EXPECT_GT(std::size(kGamma), 1000u);
}
