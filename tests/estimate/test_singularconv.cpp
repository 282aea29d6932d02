// Convergence where matrix 1 is singular: the weighted gradient norm comes
// from the generalised inverse over the directions with curvature, and a
// gradient along a direction without curvature (beyond rounding) is no
// maximum: the round does not converge there, and the report says that the
// matrix is singular.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimate/run/estreport.h"
#include "estimate/run/estround.h"
#include "estimate/run/optimize.h"
#include "tests/estimate/opttest.h"

namespace kez {
namespace {

using testutil::OptRun;

// An evaluator that returns the same sums everywhere: the log-likelihood
// -5, the gradient g and the matrix M (column-major) in both sets.
struct FixedSurface {
  std::vector<double> g, M;
  void operator()(int code, double& lnl, EvalSums& s) const {
    if (code / 100 == 1 || code == 100) lnl = -5.0;
    const int tens = (code / 10) % 10, units = code % 10;
    const int n = static_cast<int>(g.size());
    if (tens == 1 || tens == 2)
      for (int k = 1; k <= n; ++k) s.grad1(k) = s.grad2(k) = g[static_cast<std::size_t>(k - 1)];
    for (Table<double> T : {s.mat1, s.mat2}) {
      if (units == 0 || T.size() == 0) continue;
      for (int k = 1; k <= n * n; ++k) T(k) = M[static_cast<std::size_t>(k - 1)];
    }
  }
};

struct SurfaceRun : OptRun {
  std::vector<RoundView> views;
  explicit SurfaceRun(FixedSurface f, int iterations = 40)
      : OptRun(std::vector<double>(f.g.size(), 0.5), std::vector<std::int32_t>(f.g.size(), 0),
               std::string("b1      b2      b3      ").substr(0, 8 * f.g.size())) {
    set.maxiter = iterations;
    set.scrinfolvl = 0;
    ev.fn = [f](int code, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
                EvalSums& s) { f(code, lnl, s); };
  }
  // The rounds with the report of the estimation program.
  void rounds() {
    auto report = roundreporter();
    run([&] {
      EstRounds e{*c, masks(), GridTabs{}, [&](const RoundView& v) {
                    views.push_back(v);
                    report(v);
                  },
                  {}};
      estrounds(e);
    });
  }
  double wgn() const { return crit(c->criteria, Crit::wgn); }
};

// The box on the outer products of the scores, the matrix of these runs.
const std::string smallbox =
    "*  The smallest eigenvalue of the BHHH matrix (the outer products of  *\n"
    "*  the scores) is worrisomely small:";

// Matrix 1 has no curvature along b2, and the whole gradient points there:
// the generalised inverse drops b2 and the weighted norm is 0 beside a
// gradient of 5. The point is no maximum: the step search finds nothing
// better along a direction that cannot see b2, the round fails, and the
// report carries the small-eigenvalue warning.
TEST(SingularConvergence, GradientAlongTheDroppedDirectionIsNoMaximum) {
  SurfaceRun r({{0.0, 5.0}, {-1.0, 0.0, 0.0, 0.0}});
  r.rounds();
  ASSERT_EQ(r.status, 0) << r.file;
  ASSERT_EQ(r.views.size(), 1u);
  EXPECT_FALSE(r.views[0].converged);
  EXPECT_EQ(r.wgn(), 0.0);
  EXPECT_TRUE(r.c->singulargrad);
  EXPECT_NE(r.file.find("\nERROR:  failure to improve likelihood function;\n"), std::string::npos)
      << r.file;
  EXPECT_NE(r.file.find("ESTIMATION FAILED TO CONVERGE"), std::string::npos);
  EXPECT_EQ(r.file.find("CONVERGED SUCCESSFULLY"), std::string::npos);
  EXPECT_NE(r.file.find(smallbox + "   0.0000E+00" + std::string(21, ' ') + "*\n"),
            std::string::npos)
      << r.file;
}

// A matrix singular within rounding whose inverse for the standard errors
// still keeps both pivots (correlation 1 - 3e-15): the variances give no
// warning of their own, and the report carries the box because the round
// ended where matrix 1 is singular, here with the gradient along the flat
// direction.
TEST(SingularConvergence, ARoundEndingThereCarriesTheWarning) {
  const double r = 1 - 3e-15;
  SurfaceRun s({{1.0, -1.0}, {-1.0, -r, -r, -1.0}});
  s.rounds();
  ASSERT_EQ(s.status, 0) << s.file;
  EXPECT_FALSE(s.views.at(0).converged);
  EXPECT_TRUE(s.c->singulargrad);
  EXPECT_NE(s.file.find(smallbox), std::string::npos) << s.file;
  EXPECT_EQ(s.file.find("------"), std::string::npos) << s.file;
  // With the gradient across the flat direction the round converges, and
  // the report warns of the singular matrix all the same.
  SurfaceRun c({{0.05, 0.05}, {-1.0, -r, -r, -1.0}});
  c.rounds();
  ASSERT_EQ(c.status, 0) << c.file;
  EXPECT_TRUE(c.views.at(0).converged);
  EXPECT_NE(c.file.find(smallbox), std::string::npos) << c.file;
}

// Beyond rounding. Two parameters that enter only as their sum: matrix 1 is
// minus [[1, 1], [1, 1]], of eigenvalues 2 (along (1, 1)) and 0 (along
// (1, -1)). With the gradient a (1, 1) / sqrt 2 + c (1, -1) / sqrt 2 the
// weighted norm is a / sqrt 2 whatever c, and c is beyond rounding when its
// square passes 0.1^2 x (2 x 1e-15 x 2), i.e. from about 6.32e-9 on.
TEST(SingularConvergence, TheRoundingLimitOfTheDroppedComponent) {
  const double limit = 0.1 * std::sqrt(4e-15), a = 0.1;
  struct Case {
    double c;
    bool converged;
  } const cases[] = {{0.0, true}, {0.9 * limit, true}, {1.1 * limit, false}, {1.0, false}};
  for (const Case& k : cases) {
    const double r2 = std::sqrt(0.5);
    SurfaceRun r({{(a + k.c) * r2, (a - k.c) * r2}, {-1.0, -1.0, -1.0, -1.0}}, 3);
    r.rounds();
    ASSERT_EQ(r.status, 0) << r.file;
    ASSERT_EQ(r.views.size(), 1u);
    EXPECT_EQ(r.views[0].converged, k.converged) << k.c;
    EXPECT_NEAR(r.wgn(), a * r2, 1e-15) << k.c;
    // The matrix is singular: the report warns of it either way.
    EXPECT_NE(r.file.find(smallbox), std::string::npos) << k.c;
  }
}

// The units of the parameters do not make a matrix singular: curvatures of
// 1e10 and 1e-6 have full rank, and the usual criterion decides, counting
// the gradient along the flat parameter (sqrt(0.05^2 + 2e-4^2 / 1e-6) =
// 0.206 > 0.1).
TEST(SingularConvergence, BadlyScaledFullRankKeepsTheUsualRule) {
  SurfaceRun full({{0.05 * std::sqrt(1e10), 2e-4}, {-1e10, 0.0, 0.0, -1e-6}}, 3);
  full.rounds();
  ASSERT_EQ(full.status, 0) << full.file;
  EXPECT_FALSE(full.views.at(0).converged);
  EXPECT_FALSE(full.c->singulargrad);
  EXPECT_NEAR(full.wgn(), std::sqrt(0.05 * 0.05 + 0.04), 1e-12);
  EXPECT_EQ(full.file.find(smallbox), std::string::npos);
}

// The outer products of a weighted random-effects probit on two
// observations (weights 2.5 and 0.75) with three parameters, at its
// starting values: rank 2, and rounding made the largest eigenvalue of
// matrix 1 +1.8e-18. Its inverse through LU factors gave a weighted norm of
// 0 beside a gradient of 8.09; over the two directions with curvature the
// gradient's weighted norm is the square root of the sum of the weights.
TEST(SingularConvergence, OuterProductsOfTwoObservationsWithThreeParameters) {
  FixedSurface f;
  f.M = {-0.019163317356753095, -0.63579732446571957, 0.15759710915973912,
         -0.63579732446571957,  -21.406751405053615,  5.5772373010855691,
         0.15759710915973912,   5.5772373010855691,   -1.6848806946663952};
  f.g = {0.21887963219971551, 7.7459774209107337, -2.340056037291796};
  SurfaceRun r(f, 1);
  r.rounds();
  ASSERT_EQ(r.status, 0) << r.file;
  EXPECT_FALSE(r.views.at(0).converged);
  EXPECT_NEAR(r.wgn(), std::sqrt(3.25), 1e-6);
  EXPECT_FALSE(r.c->singulargrad);
  EXPECT_NE(r.file.find("WGTD GRAD NORM:  1.802776\n"), std::string::npos) << r.file;
}

}  // namespace
}  // namespace kez
