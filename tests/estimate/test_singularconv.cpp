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

const std::string smallbox =
    "*  The smallest eigenvalue of the (numerically computed) matrix of    *\n"
    "*  second derivatives is worrisomely small:";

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
  EXPECT_NE(r.file.find(smallbox + "   0.0000E+00              *\n"), std::string::npos) << r.file;
}

// Beyond rounding: with eigenvalues 1 and 1e-17 (zero within rounding for
// two parameters: 1e-17 <= 2e-15), the gradient's component along the
// second is beyond rounding when its square passes 0.1^2 x 2e-15, i.e. from
// about 4.47e-9 on; the part along the first is weighted as usual.
TEST(SingularConvergence, TheRoundingLimitOfTheDroppedComponent) {
  const double limit = 0.1 * std::sqrt(2e-15);
  struct Case {
    double g2;
    bool converged;
  } const cases[] = {{0.0, true}, {0.9 * limit, true}, {1.1 * limit, false}, {1.0, false}};
  for (const Case& k : cases) {
    SurfaceRun r({{0.05, k.g2}, {-1.0, 0.0, 0.0, -1e-17}}, 3);
    r.rounds();
    ASSERT_EQ(r.status, 0) << r.file;
    ASSERT_EQ(r.views.size(), 1u);
    EXPECT_EQ(r.views[0].converged, k.converged) << k.g2;
    EXPECT_DOUBLE_EQ(r.wgn(), 0.05) << k.g2;
    // Only a round that ends on such a point gets the warning.
    EXPECT_EQ(r.file.find(smallbox) != std::string::npos, !k.converged) << k.g2;
  }
  // The same gradient with a curvature of 1e-3 along b2: full rank, and the
  // usual criterion decides (sqrt(0.05^2 + 1e-4 / 1e-3) > 0.1).
  SurfaceRun full({{0.05, 1e-2}, {-1.0, 0.0, 0.0, -1e-3}}, 3);
  full.rounds();
  EXPECT_FALSE(full.views.at(0).converged);
  EXPECT_FALSE(full.c->singulargrad);
  EXPECT_DOUBLE_EQ(full.wgn(), std::sqrt(0.05 * 0.05 + 0.1));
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
