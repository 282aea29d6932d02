// The regularised incomplete beta function against mpmath over its body and
// its tails, its guards, and Student's two-sided t tail against R and, from
// 1 to 1e300 degrees of freedom, against mpmath.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "numeric/incbeta.h"

using namespace kez;

namespace {

struct BetaCase {
  double a, b, x, ref;
};

// mpmath.betainc(a, b, 0, x, regularized=True) at 40 digits
// (tests/numeric/oracles/incbeta_ref.py).
const BetaCase kBeta[] = {
    {0.5, 0.5, 0.5, 5.0e-1},
    {0.5, 0.5, 1e-10, 6.3661977237819168421e-6},
    {0.5, 0.5, 0.999999, 9.993633801215199223e-1},
    {1, 1, 0.3, 2.999999999999999889e-1},
    {2, 3, 0.4, 5.2480000000000003837e-1},
    {2, 3, 0.45, 6.0901875000000001814e-1},
    {3, 2, 0.6, 4.7519999999999996163e-1},
    {5, 0.5, 0.1, 2.5705896992293734871e-6},
    {5, 0.5, 0.9, 3.166429150200123125e-1},
    {5, 0.5, 0.99, 7.5715810910156239502e-1},
    {10, 10, 0.5, 5.0e-1},
    {10, 10, 0.05, 5.939339059664382276e-9},
    {10, 10, 0.95, 9.9999999406066094034e-1},
    {0.1, 20, 0.01, 8.781283685059498348e-1},
    {20, 0.1, 0.999, 2.9200299157658456127e-1},
    {1.5, 0.5, 1e-06, 4.2441330890241021606e-10},
    {25, 0.5, 0.2, 4.1920277337934909152e-19},
    {25, 0.5, 0.001, 1.1232919012339917926e-76},
    {50, 0.5, 0.5, 9.9016889845941391754e-17},
    {50, 0.5, 0.999, 7.5236901996537668139e-1},
    {40, 35, 0.3, 1.3816659199517417055e-5},
    {40, 35, 0.7, 9.9870949711476773916e-1},
    {0.5, 2.5, 0.75, 9.8827518899604536221e-1},
    {7.5, 0.5, 0.96, 4.4151599451131968329e-1},
    {0.001, 0.001, 0.5, 5.0e-1},
    {3, 4, 1e-50, 2.0000000000000000457e-149},
    {100, 0.5, 0.01, 5.6629520756400378823e-202},
};

struct TTail {
  double t, df, ref;
};

// 2 * the integral of the t density beyond t, by mpmath (ref/tailtref.py).
const TTail kTTail[] = {
#include "ref/tailtref.inc"
};

}  // namespace

TEST(IncBeta, AgainstMpmath) {
  for (const BetaCase& c : kBeta) {
    const double v = incbeta(c.a, c.b, c.x);
    EXPECT_LE(std::fabs(v - c.ref), 1e-13 * c.ref) << c.a << " " << c.b << " " << c.x;
  }
}

TEST(IncBeta, Symmetry) {
  // I_x(a, b) + I_(1-x)(b, a) = 1 on both sides of the switch point.
  for (double x : {0.05, 0.3, 0.5, 0.62, 0.9}) {
    EXPECT_NEAR(incbeta(2.5, 7.0, x) + incbeta(7.0, 2.5, 1.0 - x), 1.0, 1e-14) << x;
  }
}

TEST(IncBeta, EndsAndBadArguments) {
  EXPECT_EQ(incbeta(2, 3, 0.0), 0.0);
  EXPECT_EQ(incbeta(2, 3, 1.0), 1.0);
  const double nan = std::nan(""), inf = HUGE_VAL;
  for (auto [a, b, x] : {std::tuple{0.0, 1.0, 0.5}, std::tuple{1.0, -1.0, 0.5},
                         std::tuple{1.0, 1.0, -0.1}, std::tuple{1.0, 1.0, 1.1},
                         std::tuple{nan, 1.0, 0.5}, std::tuple{1.0, inf, 0.5},
                         std::tuple{1.0, 1.0, nan}})
    EXPECT_TRUE(std::isnan(incbeta(a, b, x))) << a << " " << b << " " << x;
  EXPECT_TRUE(std::isnan(ttwosided(nan, 5)));
  EXPECT_TRUE(std::isnan(ttwosided(1, 0)));
  EXPECT_TRUE(std::isnan(ttwosided(1, inf)));
  EXPECT_EQ(ttwosided(0, 5), 1.0);
  EXPECT_EQ(ttwosided(inf, 5), 0.0);
  EXPECT_EQ(ttwosided(-1e300, 5), 0.0);
}

namespace {

struct TCase {
  double t, df, ref;
};

// 2*pt(-abs(t), df) from R (tests/numeric/oracles/tdist_ref.R).
const TCase kStudent[] = {
    {2, 495, 0.046046146702934887},
    {1.8, 495, 0.072469383119757466},
    {-2.5, 10, 0.031446844236608776},
    {0.5, 1, 0.70483276469913358},
    {1, 1, 0.49999999999999956},
    {3, 2, 0.095465966266709126},
    {10, 5, 0.00017094757574296357},
    {40, 30, 1.3726045194406362e-27},
    {0.001, 1000, 0.9992023150184528},
    {5, 100000, 5.7427016786416476e-07},
    {1e-08, 7, 0.999999992300171},
    {2, 0.5, 0.44551489018313128},
    {-6, 3, 0.0092727148922846607},
    {25, 120, 2.0912229292337055e-49},
    {1.96, 1000000, 0.049996067585269796},
    {0.69999999999999996, 4, 0.52250016559345036},
};

}  // namespace

TEST(IncBeta, StudentTwoSidedAgainstR) {
  for (const TCase& c : kStudent) {
    // With a million degrees of freedom the continued fraction runs about a
    // thousand terms near its switch point, whose rounding leaves a few
    // 1e-11; far more digits than a table shows.
    const double tol = c.df >= 1e6 ? 1e-10 : 1e-12;
    EXPECT_LE(std::fabs(ttwosided(c.t, c.df) - c.ref), tol * c.ref) << c.t << " " << c.df;
    EXPECT_EQ(ttwosided(c.t, c.df), ttwosided(-c.t, c.df));
  }
}

// Right to 1e-9 of the value (or 1e-300) at every df: the continued fraction
// stopped at its bound for huge df (6.4e-5 of the value wrong at (2, 1e12)).
TEST(IncBeta, StudentTwoSidedAtEveryDegreeOfFreedom) {
  for (const TTail& c : kTTail) {
    const double p = ttwosided(c.t, c.df);
    EXPECT_TRUE(p >= 0.0 && p <= 1.0) << c.t << " " << c.df << " gives " << p;
    EXPECT_NEAR(p, c.ref, 1e-9 * c.ref + 1e-300) << "t=" << c.t << " df=" << c.df;
  }
  EXPECT_NEAR(ttwosided(2.0, 1e12), 0.045500263896628369233, 1e-9 * 0.0455);
}
