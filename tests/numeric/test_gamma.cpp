// Log-gamma, digamma and the log binomial coefficient: every branch of the
// rational approximations against an independent oracle, the invalid and
// singular arguments, and the worked values.
#include <gtest/gtest.h>

#include <cmath>

#include "common/specials.h"
#include "numeric/gammafn.h"

using namespace kez;

namespace {

struct Pair {
  double x;
  double ref;
};

// mpmath.loggamma and mpmath.digamma at 50 digits
// (tests/numeric/oracles/scalar_ref.py, sections lngamma and digamma). The
// arguments cover every interval of both routines.
const Pair kLngamma[] = {
    {1e-300, 690.77552789821370521},
    {1e-17, 39.143946580898776623},
    {1e-10, 23.025850929882735274},
    {1e-5, 11.512919692895825707},
    {0.1, 2.2527126517342059599},
    {0.3, 1.0957979948180755217},
    {0.5, 0.57236494292470008707},
    {0.6, 0.39823385806923489962},
    {0.6796875, 0.28624281231900129998},
    {0.75, 0.20328095143129537148},
    {0.9, 0.066376239734742971189},
    {1.2, -0.08537409000331584972},
    {1.5, -0.12078223763524522235},
    {1.7, -0.095807697407065864527},
    {2.5, 0.28468287047291915963},
    {3.3, 0.98709857789473458788},
    {4, 1.7917594692280550008},
    {4.5, 2.4537365708424422205},
    {7.25, 7.0521854507385394449},
    {11.9, 17.258477450595521147},
    {12, 17.502307845873885839},
    {12.5, 18.734347511936445702},
    {30, 71.25703896716800901},
    {171, 706.57306224578734711},
    {1000, 5905.2204232091812118},
    {123456.5, 1323898.6306627370404},
    {1e10, 220258509288.81058147},
    {1e20, 4.505170185988091368e+21},
    {1e80, 1.8320680743952365472e+82},
    {1e300, 6.8977552789821370521e+302},
};

const Pair kDigamma[] = {
    {-100.3, 6.8956431248603922049},
    {-3.7, -0.84507685887041671807},
    {-2.5, 1.1031566406452431872},
    {-1.25, 3.7141391202135278304},
    {-0.5, 0.036489973978576520559},
    {-0.1, 9.2450730500529486081},
    {-1e-10, 9999999999.4227843349},
    {1e-10, -10000000000.577215665},
    {1e-5, -100000.57719921568107},
    {0.1, -10.423754940411076795},
    {0.4, -2.5613845445851161457},
    {0.5, -1.9635100260214234794},
    {0.75, -1.0858608797864721696},
    {1, -0.57721566490153286061},
    {2, 0.42278433509846713939},
    {2.9, 0.88249995063774392975},
    {3, 0.92278433509846713939},
    {3.5, 1.1031566406452431872},
    {10, 2.2517525890667211076},
    {100, 4.6001618527380874002},
    {1e6, 13.815510057964190771},
    {1e10, 23.02585092989045684},
    {1e15, 34.53877639491068476},
};

}  // namespace

TEST(Gamma, LogGammaMatchesOracle) {
  for (const Pair& c : kLngamma) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(lngamma(c.x), c.ref, 1e-14 * std::fabs(c.ref) + 1e-16);
  }
}

TEST(Gamma, LogGammaWorkedValues) {
  EXPECT_EQ(lngamma(1.0), 0.0);
  EXPECT_EQ(lngamma(2.0), 0.0);
  // log(sqrt(pi)); the approximation lands one unit in the last place below.
  EXPECT_NEAR(lngamma(0.5), 0.5723649429247001, 1.2e-16);
  EXPECT_EQ(lngamma(1e-20), -std::log(1e-20));
  // log((n-1)!) for small n.
  EXPECT_NEAR(lngamma(5.0), std::log(24.0), 1e-15);
  EXPECT_NEAR(lngamma(11.0), std::log(3628800.0), 1e-14);
}

TEST(Gamma, LogGammaInvalidArguments) {
  for (double x : {0.0, -0.0, -3.5, -1.0, 2.6e305, dinf(), -dinf(), dnan()}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(lngamma(x), 1.79e308);
  }
  EXPECT_TRUE(std::isfinite(lngamma(2.55e305)));
  // mpmath.loggamma(2.55e305) = 1.79067259414200338e308
  EXPECT_NEAR(lngamma(2.55e305), 1.79067259414200338e308, 1e-14 * 1.79e308);
}

TEST(Gamma, DigammaMatchesOracle) {
  for (const Pair& c : kDigamma) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(digamma(c.x), c.ref, 1e-14 * std::fabs(c.ref));
  }
  // The positive zero of psi.
  EXPECT_NEAR(digamma(1.4616321449683623), 0.0, 1e-16);
}

TEST(Gamma, DigammaWorkedValues) {
  EXPECT_NEAR(digamma(1.0), -0.5772156649015329, 1e-15);
  EXPECT_NEAR(digamma(3.7 + 1.0) - digamma(3.7), 1.0 / 3.7, 1e-15);
  // Recurrence across the branch boundaries at 0.5 and 3 as well.
  for (double x : {0.3, 2.4, 2.9, 10.5}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(digamma(x + 1.0) - digamma(x), 1.0 / x, 2e-14 / x);
  }
  EXPECT_TRUE(std::isfinite(digamma(-2.5)));
}

TEST(Gamma, DigammaSingularAndOutOfRange) {
  struct Case {
    double x;
    double want;
  };
  const Case cases[] = {
      {0.0, 1.79e308},     {-0.0, 1.79e308},  {-1.0, 1.79e308},   {-2.0, 1.79e308},
      {-37.0, 1.79e308},   {-4.5e15, 1.79e308}, {-dinf(), 1.79e308}, {1e-308, -1.79e308},
      {-1e-308, 1.79e308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(digamma(c.x), c.want);
  }
  EXPECT_TRUE(std::isnan(digamma(dnan())));
  EXPECT_EQ(digamma(dinf()), dinf());
}

TEST(Gamma, LogBinomial) {
  EXPECT_NEAR(logbinom(5, 2), std::log(10.0), 4e-15);
  EXPECT_EQ(logbinom(3, 3), 0.0);
  EXPECT_EQ(logbinom(7, 0), 0.0);
  EXPECT_NEAR(logbinom(50, 25), std::log(126410606437752.0), 1e-13);
  EXPECT_TRUE(std::isnan(logbinom(2, 3)));
  // A negative k is not checked: its own term is 1.79e308.
  EXPECT_EQ(logbinom(3, -2), lngamma(4.0) - lngamma(6.0) - 1.79e308);
  // The largest count: n + 1 must not wrap in 32 bits. The two large
  // log-gamma values cancel to about 1e-5.
  EXPECT_NEAR(logbinom(2147483647, 2147483646), std::log(2147483647.0), 1e-4);
}
