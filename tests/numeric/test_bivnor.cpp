// Bivariate normal distribution function: reference grid, limits up to +-40
// with correlations up to 1e-15 from 0 and from +-1, closed forms at r = 0,
// +-1 and a = b = 0, clamping and NaN, and a correlation outside [-1, 1]
// refused.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "common/channels.h"
#include "common/specials.h"
#include "numeric/bivnor.h"
#include "numeric/normal.h"

using namespace kez;

namespace {

struct BvnRef {
  double a, b, r, p;
};

// Reference values at 40 digits by mpmath (Plackett's identity, checked
// against a second quadrature); script and method in ref/mvnref.py.
const BvnRef bvngrid[] = {
#include "ref/bvngrid.inc"
};

// Limits up to +-40 (where exp(-h^2/2) is subnormal or 0) and correlations
// from +-1e-15 to +-(1 - 1e-15), each pair of limits once, and rows whose
// Owen T argument lies within rounding of +-1 beside a limit beyond 37.6;
// 30 digits by mpmath, two forms that agree (ref/bvnwide.py).
const BvnRef bvnwide[] = {
#include "testkit/bvnwide.inc"
};

}  // namespace

// Far out the series ends as well: each row comes back right in absolute
// terms, the same with the limits exchanged.
TEST(Bivnor, WideLimitsAndExtremeCorrelations) {
  for (const BvnRef& c : bvnwide) {
    EXPECT_NEAR(bivnor(c.a, c.b, c.r), c.p, 1e-15) << "a=" << c.a << " b=" << c.b << " r=" << c.r;
    EXPECT_NEAR(bivnor(c.b, c.a, c.r), c.p, 1e-15) << "a=" << c.b << " b=" << c.a << " r=" << c.r;
  }
  EXPECT_EQ(std::size(bvnwide), 404u);
}

TEST(Bivnor, AgreesWithReferenceGrid) {
  int n = 0;
  for (const BvnRef& c : bvngrid) {
    EXPECT_NEAR(bivnor(c.a, c.b, c.r), c.p, 1e-13) << "a=" << c.a << " b=" << c.b << " r=" << c.r;
    ++n;
  }
  EXPECT_EQ(n, 343);
}

TEST(Bivnor, ClosedForms) {
  const double lims[] = {-3.2, -1.0, -0.25, 0.0, 0.4, 1.7, 3.5};
  for (double a : lims)
    for (double b : lims) {
      // r = 0: the product of the two distribution functions.
      EXPECT_NEAR(bivnor(a, b, 0.0), normcdf(a) * normcdf(b), 1e-16) << a << " " << b;
      // r = 1: the distribution function at the smaller limit.
      EXPECT_NEAR(bivnor(a, b, 1.0), normcdf(std::fmin(a, b)), 1e-16) << a << " " << b;
      // r = -1: Phi(a) + Phi(b) - 1 when a + b > 0, else 0.
      double lo = a + b > 0.0 ? normcdf(a) + normcdf(b) - 1.0 : 0.0;
      EXPECT_NEAR(bivnor(a, b, -1.0), lo, 1e-16) << a << " " << b;
    }
  // a = b = 0: 1/4 + atan(r / sqrt(1 - r^2)) / (2 pi); 1/3 at r = 0.5.
  EXPECT_NEAR(bivnor(0.0, 0.0, 0.5), 1.0 / 3.0, 1e-15);
  for (double r : {-0.95, -0.4, 0.1, 0.8, 0.999})
    EXPECT_NEAR(bivnor(0.0, 0.0, r),
                0.25 + std::atan(r / std::sqrt(1.0 - r * r)) / 6.283185307179586, 1e-15)
        << r;
}

TEST(Bivnor, StaysInsideUnitIntervalAndKeepsNaN) {
  const double lims[] = {-40.0, -9.0, -8.3, 0.0, 8.3, 9.0, 40.0};
  const double rs[] = {-1.0, -0.999999, -0.5, 0.3, 0.999999, 1.0};
  for (double a : lims)
    for (double b : lims)
      for (double r : rs) {
        double p = bivnor(a, b, r);
        EXPECT_TRUE(p >= 0.0 && p <= 1.0) << a << " " << b << " " << r << " gives " << p;
      }
  EXPECT_NEAR(bivnor(-40.0, 2.0, 0.6), 0.0, 1e-15);
  EXPECT_EQ(bivnor(40.0, 40.0, -0.6), 1.0);

  // A NaN anywhere comes back as NaN, not as a clamped 0 or 1.
  const double nan = dnan();
  EXPECT_TRUE(std::isnan(bivnor(nan, 0.5, 0.3)));
  EXPECT_TRUE(std::isnan(bivnor(0.5, nan, 0.3)));
  EXPECT_TRUE(std::isnan(bivnor(0.5, -0.2, nan)));
  EXPECT_TRUE(std::isnan(bivnor(nan, 0.0, 0.0)));
  EXPECT_TRUE(std::isnan(bivnor(0.0, nan, 0.7)));
  // Infinite limits are not for this routine; the series ends all the same.
  const double inf = dinf();
  EXPECT_TRUE(std::isnan(bivnor(inf, 0.5, 0.7)));
  EXPECT_TRUE(std::isnan(bivnor(-0.5, -inf, -0.3)));
}

TEST(Bivnor, CorrelationOutsideRangeIsRefused) {
  // The caller checks the correlation and reports it; bivnor itself writes
  // nothing and gives NaN.
  std::string screen, file;
  attachoutput(chscreen, &screen);
  attachoutput(chout, &file);
  for (double r : {1.0000001, -1.5, 12.25, dinf()}) {
    EXPECT_FALSE(bivnorcorr(r)) << r;
    EXPECT_TRUE(std::isnan(bivnor(0.1, 0.2, r))) << r;
  }
  for (double r : {1.0, -1.0, 0.0, 0.999, dnan()}) EXPECT_TRUE(bivnorcorr(r)) << r;
  resetstdchannels();
  EXPECT_EQ(screen, "");
  EXPECT_EQ(file, "");
}
