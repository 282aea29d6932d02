// Standard normal density, distribution function and inverse: the exact
// values at 0 and in the far tails, agreement with an independent oracle over
// [-8.5, 8.5], and the bisection inverse within its tolerance.
#include <gtest/gtest.h>

#include <cmath>

#include "common/specials.h"
#include "numeric/normal.h"

using namespace kez;

namespace {

struct NormPair {
  double x;
  double ref;
};

// Phi(x) = erfc(-x/sqrt 2)/2 at 50 digits with mpmath
// (tests/numeric/oracles/scalar_ref.py, section normcdf).
const NormPair kNormcdf[] = {
    {-8.5, 9.4795348222033183542e-18},
    {-8.25, 7.919726314642477341e-17},
    {-8.0, 6.2209605742717841235e-16},
    {-7.75, 4.5946274357785954602e-15},
    {-7.5, 3.1908916729108962278e-14},
    {-7.25, 2.0838581586720694312e-13},
    {-7.0, 1.2798125438858350044e-12},
    {-6.75, 7.3922577780178224195e-12},
    {-6.5, 4.0160005838591178083e-11},
    {-6.25, 2.0522634252189388816e-10},
    {-6.0, 9.865876450376981407e-10},
    {-5.75, 4.4621724539016118731e-9},
    {-5.5, 1.8989562465887719384e-8},
    {-5.25, 7.6049605164887142511e-8},
    {-5.0, 2.8665157187919391167e-7},
    {-4.75, 1.0170832425687031713e-6},
    {-4.5, 3.3976731247300604017e-6},
    {-4.25, 0.000010688525774934420469},
    {-4.0, 0.000031671241833119921254},
    {-3.75, 0.000088417285200803867818},
    {-3.5, 0.00023262907903552503635},
    {-3.25, 0.00057702504239076704292},
    {-3.0, 0.0013498980316300945267},
    {-2.75, 0.0029797632350545567543},
    {-2.5, 0.006209665325776135167},
    {-2.25, 0.012224472655044703153},
    {-2.0, 0.0227501319481792072},
    {-1.75, 0.040059156863817090419},
    {-1.5, 0.066807201268858066004},
    {-1.25, 0.10564977366685525769},
    {-1.0, 0.15865525393145705141},
    {-0.75, 0.22662735237686819933},
    {-0.5, 0.30853753872598689636},
    {-0.25, 0.40129367431707627576},
    {0.0, 0.5},
    {0.25, 0.59870632568292372424},
    {0.5, 0.69146246127401310364},
    {0.75, 0.77337264762313180067},
    {1.0, 0.84134474606854294859},
    {1.25, 0.89435022633314474231},
    {1.5, 0.933192798731141934},
    {1.75, 0.95994084313618290958},
    {2.0, 0.9772498680518207928},
    {2.25, 0.98777552734495529685},
    {2.5, 0.99379033467422386483},
    {2.75, 0.99702023676494544325},
    {3.0, 0.99865010196836990547},
    {3.25, 0.99942297495760923296},
    {3.5, 0.99976737092096447496},
    {3.75, 0.99991158271479919613},
    {4.0, 0.99996832875816688008},
    {4.25, 0.99998931147422506558},
    {4.5, 0.99999660232687526994},
    {4.75, 0.9999989829167574313},
    {5.0, 0.99999971334842812081},
    {5.25, 0.99999992395039483511},
    {5.5, 0.99999998101043753411},
    {5.75, 0.9999999955378275461},
    {6.0, 0.99999999901341235496},
    {6.25, 0.99999999979477365748},
    {6.5, 0.99999999995983999416},
    {6.75, 0.99999999999260774222},
    {7.0, 0.99999999999872018746},
    {7.25, 0.99999999999979161418},
    {7.5, 0.99999999999996809108},
    {7.75, 0.99999999999999540537},
    {8.0, 0.9999999999999993779},
    {8.25, 0.9999999999999999208},
    {8.5, 0.99999999999999999052},
};

// Phi(x) and the density at points exact in binary, on both sides of the
// ends of the approximations' ranges and far into the lower tail, at 50
// digits with mpmath (tests/numeric/oracles/scalar_ref.py, section
// normcdfpdf).
struct Triple {
  double x;
  double cdf;
  double pdf;
};
const Triple kNormcdfpdf[] = {
    {-38.5, 0.0, 5.4251551813365901833e-323},  // Phi 1.408e-324 rounds to 0
    {-37.5, 4.6053530095819548438e-308, 1.7282337322841052208e-306},
    {-30.25, 2.6086402857412604963e-201, 7.8997417226608228773e-200},
    {-20.125, 2.2288606383103429402e-90, 4.4966030919559794034e-89},
    {-10.0625, 4.0458493544704729476e-24, 4.1105855200407690927e-23},
    {-7.75, 4.5946274357785954602e-15, 3.618294451112517199e-14},
    {-5.6640625, 7.3915260674770987639e-9, 4.3100099331775541369e-8},
    {-5.65625, 7.7358031694902638006e-9, 4.5048751611401966065e-8},
    {-3.3125, 0.00046233063018860429559, 0.0016528294224062579682},
    {-1.5, 0.066807201268858066004, 0.12951759566589172761},
    {-0.6640625, 0.25332515500303141436, 0.3200019993760275401},
    {-0.65625, 0.25583164134793392879, 0.32165666358607525442},
    {-0.25, 0.40129367431707627576, 0.38666811680284920694},
    {0, 0.5, 0.39894228040143267794},
    {0.125, 0.54973822483011289298, 0.39583768694474948413},
    {0.65625, 0.74416835865206607121, 0.32165666358607525442},
    {0.6640625, 0.74667484499696858564, 0.3200019993760275401},
    {1.25, 0.89435022633314474231, 0.18264908538902190499},
    {2.75, 0.99702023676494544325, 0.0090935625015910527701},
    {4.5, 0.99999660232687526994, 0.000015983741106905474434},
    {5.65625, 0.99999999226419683051, 4.5048751611401966065e-8},
    {5.6640625, 0.99999999260847393252, 4.3100099331775541369e-8},
    {6.5, 0.99999999995983999416, 2.6695566147628519167e-10},
    {8.25, 0.9999999999999999208, 6.6271374559687515356e-16},
};

// The quantile of p at 50 digits with mpmath: findroot on Phi(x) - p
// (tests/numeric/oracles/scalar_ref.py, section invphi).
const NormPair kInvphi[] = {
    {1e-7, -5.1993375821928169316},
    {1e-4, -3.7190164854556805644},
    {0.001, -3.0902323061678135415},
    {0.01, -2.3263478740408411009},
    {0.025, -1.9599639845400542355},
    {0.1, -1.281551565544600467},
    {0.25, -0.6744897501960817432},
    {0.4, -0.2533471031357997988},
    {0.49999, -0.000025066282748934940016},
    {0.50001, 0.000025066282748934940016},
    {0.6, 0.2533471031357997988},
    {0.75, 0.6744897501960817432},
    {0.9, 1.281551565544600467},
    {0.975, 1.9599639845400542355},
    {0.99, 2.3263478740408411009},
    {0.999, 3.0902323061678135415},
    {0.9999, 3.7190164854556805644},
    {0.9999999, 5.1993375821928169316},
};

}  // namespace

TEST(Normal, DensityAndDistributionAtZeroAndFarTails) {
  EXPECT_EQ(normpdf(0.0), 0.3989422804014327);
  EXPECT_EQ(normcdf(0.0), 0.5);
  EXPECT_EQ(normcdf(-40.0), 0.0);
  EXPECT_EQ(normcdf(40.0), 1.0);
  // The density is symmetric and falls as exp(-x^2/2).
  EXPECT_EQ(normpdf(1.5), normpdf(-1.5));
  EXPECT_NEAR(normpdf(1.0), 0.24197072451914337, 1e-17);
  EXPECT_TRUE(std::isnan(normcdf(dnan())));
  EXPECT_TRUE(std::isnan(normpdf(dnan())));
}

TEST(Normal, DistributionFunctionMatchesOracle) {
  // The error-function form keeps the absolute accuracy of erf, about 1e-17
  // in the lower tail (so only a few digits of a value near 1e-17), and is
  // accurate to the last bits from the centre up.
  for (const NormPair& c : kNormcdf) {
    SCOPED_TRACE(c.x);
    const double got = normcdf(c.x);
    EXPECT_NEAR(got, c.ref, 1.2e-16);
    if (c.x >= 0.0) {
      EXPECT_NEAR(got, c.ref, 2.3e-16 * c.ref);
    }
  }
}

TEST(Normal, DistributionFunctionReachesExactlyZeroAndOne) {
  // Exactly 0 from about -8.37 down and exactly 1 from about 8.24 up, and
  // not before.
  EXPECT_GT(normcdf(-8.25), 0.0);
  EXPECT_EQ(normcdf(-8.5), 0.0);
  EXPECT_LT(normcdf(8.0), 1.0);
  EXPECT_EQ(normcdf(8.5), 1.0);
  double lastpos = 0.0;
  for (double x = -9.0; x <= 0.0; x += 0.01) {
    if (normcdf(x) > 0.0) {
      lastpos = x;
      break;
    }
  }
  EXPECT_GT(lastpos, -8.45);
  EXPECT_LT(lastpos, -8.3);
  double firstone = 0.0;
  for (double x = 0.0; x <= 9.0; x += 0.01) {
    if (normcdf(x) == 1.0) {
      firstone = x;
      break;
    }
  }
  EXPECT_GT(firstone, 8.1);
  EXPECT_LT(firstone, 8.35);
}

TEST(Normal, InverseWithinBisectionTolerance) {
  for (const NormPair& c : kInvphi) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(invphi(c.x), c.ref, 1e-8);
  }
  EXPECT_NEAR(invphi(0.975), 1.959963985, 1e-8);
  EXPECT_NEAR(invphi(0.025), -1.959963985, 1e-8);
  EXPECT_NEAR(invphi(0.025), -invphi(0.975), 2e-8);
}

TEST(Normal, InverseSpecialArguments) {
  EXPECT_EQ(invphi(0.5), 0.0);
  for (double p : {0.0, 1.0, -0.2, 1.5, dinf(), -dinf(), dnan()}) {
    SCOPED_TRACE(p);
    const double q = invphi(p);
    EXPECT_TRUE(std::isnan(q));
  }
  // The invalid-argument result is the program's own NaN, bit for bit.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(invphi(1.5)), std::bit_cast<std::uint64_t>(dnan()));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(invphi(dnan())), std::bit_cast<std::uint64_t>(dnan()));
  // Below about 1e-16 the search stops where normcdf leaves 0, not at the
  // true quantile (-8.53 for 1e-17).
  for (double p : {1e-17, 1e-20, 1e-300}) {
    SCOPED_TRACE(p);
    const double q = invphi(p);
    EXPECT_GT(q, -8.38);
    EXPECT_LT(q, -8.2);
  }
}

TEST(Normal, DistributionWithDensityFromOneExponential) {
  // Relative accuracy of a few units in the last place down to the
  // underflow, where 0.5 erfc(-x / sqrt 2) loses hundreds of units to the
  // rounding of x / sqrt 2; above 0 the value 1 - tail is exact to half a
  // unit of 1.
  for (const Triple& c : kNormcdfpdf) {
    SCOPED_TRACE(c.x);
    double pdf = -1.0;
    const double cdf = normcdfpdf(c.x, &pdf);
    EXPECT_EQ(normcdfpdf(c.x, nullptr), cdf);
    if (c.x < -38.0) {
      // Below the smallest subnormal, to within a unit of it.
      EXPECT_LE(cdf, 5e-324);
      EXPECT_NEAR(pdf, c.pdf, 5e-324);
    } else if (c.x <= 0.0) {
      EXPECT_NEAR(cdf, c.cdf, 1e-15 * c.cdf);
      EXPECT_NEAR(pdf, c.pdf, 1e-15 * c.pdf);
    } else {
      EXPECT_NEAR(cdf, c.cdf, 1.2e-16);
      EXPECT_NEAR(pdf, c.pdf, 1e-15 * c.pdf);
    }
  }
  double pdf = -1.0;
  EXPECT_EQ(normcdfpdf(-40.0, &pdf), 0.0);
  EXPECT_EQ(pdf, 0.0);
  EXPECT_EQ(normcdfpdf(40.0, &pdf), 1.0);
  EXPECT_EQ(pdf, 0.0);
  EXPECT_EQ(normcdfpdf(-dinf(), &pdf), 0.0);
  EXPECT_EQ(normcdfpdf(dinf(), &pdf), 1.0);
  EXPECT_TRUE(std::isnan(normcdfpdf(dnan(), &pdf)));
  EXPECT_TRUE(std::isnan(pdf));
  // The density is even, and both sides of a tail add to 1.
  double pl = 0.0, pr = 0.0;
  const double lo = normcdfpdf(-2.375, &pl), hi = normcdfpdf(2.375, &pr);
  EXPECT_EQ(pl, pr);
  EXPECT_NEAR(lo + hi, 1.0, 1.2e-16);
}
