// Trivariate blocks whose correlation matrices are nearly singular (smallest
// eigenvalue 1e-6 to 1e-10): the log-probability and every derivative of it
// (in each finite limit, each location and deviation, each correlation)
// against references computed by integration and the closed forms of the
// derivatives in 30-digit arithmetic (tests/numeric/ref/nearsingular.py).
// The third variate given a pair then has a deviation of 1e-4 or less, so
// the conditional intervals of the correlation terms lie far out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/mvprobit.h"

namespace kez {
namespace {

constexpr double kNsInf = std::numeric_limits<double>::infinity();

struct NearSingular {
  double lo[3], hi[3], r12, r13, r23;
  double lnp;
  double dl[6];  // d log P in lo1, hi1, lo2, hi2, lo3, hi3 (0 at an infinite one)
  double dr[3];  // d log P in r12, r13, r23
};

const NearSingular kBlocks[] = {
    {{-kNsInf, 4.6809000000000003, -2.3681999999999999}, {4.7446000000000002, 7.2110000000000003, 1.0347999999999999}, 0.73140000000000005, 0.42480000000000001, -0.306660728712164, // smallest eigenvalue 2.6e-9
     -13.715471181465359, {0, 0.17703991258378076, -5.1064247658274562, 0, -0.35574433442279194, 0}, {-0.56487068705403367, -1.6657789301666625e-5, 1.6345929942107606}},
    {{-kNsInf, -kNsInf, -kNsInf}, {0.5, -0.29999999999999999, 1.2}, 0.80000000000000004, 0.5, -0.11961322568841883, // smallest eigenvalue 1.0e-6
     -1.1114543372349719, {0, 4.8172869548391056e-143, 0, 1.0193079786381945, 0, 0.25809710593010769}, {7.2446454851847364e-139, 5.0186070567014327e-139, 0.23418694277637398}},
    {{-1.5, -kNsInf, -0.40000000000000002}, {0.5, 1.1000000000000001, 2.0}, 0.59999999999999998, -0.69999999999999996, -0.9913141721245927, // smallest eigenvalue 1.0e-7
     -0.72733969164536747, {-0.23779034202212035, 0.38428230562621098, 0, 0, -0.46845390169130922, 0.06165479148829032}, {0, -0.44697334401895035, 0}},
    {{-kNsInf, -1.0, -2.0}, {0.5, 1.5, 0.5}, 0.90000000000000002, 0.29999999999999999, -0.14581243272972602, // smallest eigenvalue 1.0e-8
     -0.91165773172596578, {0, 0.5528589251261457, -0.37620641749434755, 0, -0.10475813465121469, 0.41071500337255063}, {0, 0.31363791980008482, -0.20463345230905666}},
    {{-kNsInf, -kNsInf, -1.0}, {-3.0, -2.0, 0.0}, -0.5, 0.75, -0.947821960744232, // smallest eigenvalue 1.0e-9
     -26.351520990586454, {0, 0, 0, 20.611158336939384, -7.7984658577379601e-10, 19.585592461438929}, {0, 0, 394.76469894037426}},
    {{-0.5, -1.2, -kNsInf}, {1.8999999999999999, 0.80000000000000004, 0.59999999999999998}, 0.34999999999999998, 0.55000000000000004, -0.5898402391397819, // smallest eigenvalue 1.0e-10
     -1.2990434761135241, {-0.90810860062857259, 0, 0, 0.74898049551178521, 0, 0.93243634776442365}, {-0.31976750467544435, -0.35610048272872625, 0.21740518160213072}},
};

// N10's tolerance on a derivative of the log: 1e-7 relative, 1e-12 absolute.
void expectderiv(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, std::max(1e-7 * std::fabs(want), 1e-12)) << what;
}

// The first block is one a numbers audit found: d log P / d r23 came out
// as 27.2 for 1.634 (the corner sum judged by an error estimate that an
// infinite conditional limit made NaN, and the integral form taken
// instead, whose terms cancel on a nearly singular matrix).
TEST(NearSingularBlocks, EveryDerivativeAgainstReference) {
  for (const NearSingular& b : kBlocks) {
    SCOPED_TRACE(::testing::Message() << "r " << b.r12 << " " << b.r13 << " " << b.r23);
    double lim[6], S[9], dlim[6], dS[9], p = 0.0;
    double zero[3] = {0.0, 0.0, 0.0}, dloc[3] = {0.0, 0.0, 0.0};
    for (int o = 0; o < 3; ++o) {
      lim[2 * o] = b.lo[o];
      lim[2 * o + 1] = b.hi[o];
      S[4 * o] = 1.0;
    }
    S[1] = S[3] = b.r12;
    S[2] = S[6] = b.r13;
    S[5] = S[7] = b.r23;
    std::int32_t status = -99;
    mvprobit(3, zero, zero, lim, S, p, 1, dlim, dloc, dS, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(std::log(p), b.lnp, 1e-9 * std::fabs(b.lnp));
    for (int e = 0; e < 6; ++e)
      if (std::isfinite(lim[e])) expectderiv(dlim[e] / p, b.dl[e], "limit");
    for (int o = 0; o < 3; ++o) {
      // Unit deviations and zero locations: a location moves both limits,
      // a deviation scales them.
      const double dlo = b.dl[2 * o], dhi = b.dl[2 * o + 1];
      expectderiv(dloc[o] / p, -(dlo + dhi), "location");
      const double sc = (std::isfinite(b.lo[o]) ? b.lo[o] * dlo : 0.0) + b.hi[o] * dhi;
      expectderiv(dS[4 * o] / p, -sc, "deviation");
    }
    // Half of each correlation's derivative in each triangle.
    expectderiv(2.0 * dS[1] / p, b.dr[0], "r12");
    expectderiv(2.0 * dS[2] / p, b.dr[1], "r13");
    expectderiv(2.0 * dS[5] / p, b.dr[2], "r23");
  }
}

}  // namespace
}  // namespace kez
