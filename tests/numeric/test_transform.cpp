// Derivatives of the domain transformations, the chain rule over the packed
// gradient of the free parameters (in place, with increasing vectors), and
// mixed-radix positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/transform.h"

using namespace kez;

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

TEST(Transform, FactorPerDomainCode) {
  struct Case {
    std::int32_t code;
    double v;
    double want;
  };
  const Case cases[] = {
      {0, 3.7, 1.0},         {41, -2.0, 1.0},        {1, 2.0, 2.0},
      {5, 0.8, 0.8},         {3, 0.5, 1.0 / kPi},    {2, 0.0, 2.0 / kPi},
      {7, 1.0, 0.0},         {-1, 1.0, 0.0},
      // v = atan(u)/(pi/2) at u = 1 is 0.5; dv/du = 1/((1 + u^2) pi/2).
      {2, 0.5, 1.0 / (2.0 * kPi / 2.0)},
      // v = atan(u)/pi + 0.5 at u = 1 is 0.75; dv/du = 1/((1 + u^2) pi).
      {3, 0.75, 1.0 / (2.0 * kPi)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " v " << c.v);
    const double v[] = {c.v};
    const std::int32_t code[] = {c.code};
    EXPECT_NEAR(transfac(1, 1, v, code), c.want, 1e-15);
  }
  // Code 4 reads the previous parameter.
  const double v[] = {1.25, 4.0};
  const std::int32_t code[] = {41, 4};
  EXPECT_EQ(transfac(2, 2, v, code), 2.75);
}

TEST(Transform, FactorsAreDerivativesOfTheMaps) {
  // Central differences of v(u) for codes 1, 2 and 3.
  const double h = 1e-6;
  for (double u : {-2.0, -0.3, 0.0, 0.9, 3.0}) {
    SCOPED_TRACE(u);
    struct Map {
      std::int32_t code;
      double (*f)(double);
    };
    const Map maps[] = {
        {1, [](double t) { return std::exp(t); }},
        {2, [](double t) { return std::atan(t) / 1.5707963267948966; }},
        {3, [](double t) { return std::atan(t) / kPi + 0.5; }},
    };
    for (const Map& m : maps) {
      const double v[] = {m.f(u)};
      const std::int32_t code[] = {m.code};
      const double fd = (m.f(u + h) - m.f(u - h)) / (2.0 * h);
      EXPECT_NEAR(transfac(1, 1, v, code), fd, 1e-8 * std::fabs(fd) + 1e-10);
    }
  }
}

TEST(Transform, ChainRuleOverFreeParametersInPlace) {
  // Parameters: free (0), positive (1, v = 2), an increasing vector of three
  // (41, 4, 4: values 1 < 3 < 7), a fixed (0, not free), (0, 1) (3, v = 0.5),
  // a one-element increasing vector (41), (-1, 1) (2, v = 0).
  const std::int32_t n = 9;
  const double v[] = {5.0, 2.0, 1.0, 3.0, 7.0, 9.0, 0.5, -4.0, 0.0};
  const std::int32_t code[] = {0, 1, 41, 4, 4, 0, 3, 41, 2};
  const std::int32_t free[] = {1, 1, 1, 1, 1, 0, 1, 1, 1};
  const double g1 = 0.3, g2 = -1.5, g3 = 2.0;
  std::vector<double> g = {0.7, 0.25, g1, g2, g3, 0.6, 0.4, 0.9};
  const std::vector<double> want = {
      0.7,
      0.5,
      g1 + g2 + g3,
      (g2 + g3) * (3.0 - 1.0),
      g3 * (7.0 - 3.0),
      0.6 / kPi,
      0.4,
      0.9 * 2.0 / kPi,
  };
  // Separate arrays and in place give the same result.
  std::vector<double> out(8, -99.0);
  dtransf(n, 0, g.data(), out.data(), v, code, free);
  dtransf(n, 0, g.data(), g.data(), v, code, free);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_NEAR(out[k], want[k], 1e-15);
    EXPECT_EQ(g[k], out[k]);
  }
}

TEST(Transform, PartlyFreeIncreasingVectorSumsOnlyItsOwnEntries) {
  // An increasing vector of three whose last element is fixed this round,
  // followed by a free parameter: the first element collects its own and the
  // second element's gradient, never the next parameter's entry.
  const double v[] = {1.0, 3.0, 7.0, 2.0};
  const std::int32_t code[] = {41, 4, 4, 0};
  const std::int32_t free[] = {1, 1, 0, 1};
  double g[] = {0.5, 0.25, 100.0};
  dtransf(4, 0, g, g, v, code, free);
  EXPECT_EQ(g[0], 0.75);
  EXPECT_EQ(g[1], 0.25 * 2.0);
  EXPECT_EQ(g[2], 100.0);

  // Only the first element free: its own gradient alone, and nothing read
  // past the one packed entry.
  const std::int32_t free1[] = {1, 0, 0, 0};
  double g1[] = {0.5};
  dtransf(4, 0, g1, g1, v, code, free1);
  EXPECT_EQ(g1[0], 0.5);
}

TEST(Transform, MixedRadixPosition) {
  const std::int32_t flag[] = {1, 0, 1, 1};
  const std::int32_t digit[] = {2, 5, 1, 3};
  const std::int32_t stride[] = {1, 3, 6, 12};
  // Dimension 4 never counts; dimension 2 is not flagged.
  EXPECT_EQ(mixidx(4, flag, digit, stride), 1 + 2 * 1 + 1 * 6);
  EXPECT_EQ(mixidx(1, flag, digit, stride), 1);
  EXPECT_EQ(mixidx(0, flag, digit, stride), 1);
}
