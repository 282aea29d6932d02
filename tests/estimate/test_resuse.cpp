// The residual-use checks of the data pass and the Gauss-Hermite table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "estimate/data/resuse.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

using testutil::runctl;

const std::string m1 =
    "\nERROR:  your model contains a non-integrated probit residual which is\n"
    "correlated with an integrated residual in a continuous model.  No closed\n"
    "form solution of the likelihood exists.  Solution: either\n"
    "do not integrate-out the continuous residual or do integrate-out the probit\n"
    "residual (but be aware that probits need at least one non-integrated\n"
    "residual which Kez will add if it is not explicitly specified).\n";
const std::string m2 =
    "\nERROR:  your model contains a non-integrated probit residual which is\n"
    "correlated with a residual in another model type.  No closed form\n"
    "solution of the likelihood exists.  Consider integrating-out the probit\n"
    "residual (but be aware that probits need at least one non-integrated\n"
    "residual which Kez will add if it is not explicitly specified).\n";
const std::string m3 =
    "\nERROR:  your model contains continuous outcomes with integrated\n"
    "residuals that are correlated with probit outcomes without integrated\n"
    "residuals.  This is probably conceptually fine, but not allowed for\n"
    "internal technical reasons.  (Probit residuals need to be conditioned on\n"
    "continuous outcomes, but probit outcomes are evaluated outside the\n"
    "numerical integral that evaluates continuous outcomes.)  Equivalently,\n"
    "please\n\n"
    "(1) change the integrated residuals in the continuous models into non-\n"
    "integrated residuals; or\n\n"
    "(2) include a dummy integrated residual in the probit models.  For\n"
    "example, a newly defined integrated residual with one integration point\n"
    "and a standard deviation that is not estimated (fixed).  (A residual\n"
    "with one integration point is approximated by zero and has no effect.)\n";

TEST(ResUse, ProbitResidualRules) {
  struct Case {
    std::vector<std::int32_t> prob, cont, level;
    const std::string* msg;  // null: no stop
  } cases[] = {
      {{-1}, {1}, {0, 0}, &m1},
      {{-1}, {0}, {1, 0}, &m2},
      // The first rule that matches decides, and distributions go in order.
      {{-1}, {1}, {1, 0}, &m1},
      {{0, -1}, {1, 0}, {0, 1, 0, 0}, &m2},
      // Rule 3: continuous use without integration while another continuous
      // model integrates and no probit model does.
      {{-1, 0}, {-1, 1}, {0, 0, 0, 0}, &m3},
      {{-1, 1}, {-1, 1}, {0, 0, 0, 0}, nullptr},
      {{-1, 0}, {-1, -1}, {0, 0, 0, 0}, nullptr},
      {{1, 0}, {1, 0}, {2, 1, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    const auto r = runctl("", [&] {
      chkprobres(static_cast<int>(c.prob.size()), c.prob.data(), c.cont.data(), c.level.data(),
                 InfoLevels{1, 1});
    });
    if (c.msg == nullptr) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.screen, "");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.screen, *c.msg);
      EXPECT_EQ(r.file, *c.msg);
    }
  }
}

TEST(ResUse, ContinuousIntegrationAllOrNone) {
  const std::string m4 =
      "\nERROR:  in continuous models, residuals may or may not be integrated\n"
      "out.  However, residuals from \"integratable\" distributions (i.e., which\n"
      "were defined with integration points) must either all or none be\n"
      "integrated out of continuous modules.  Where neither is accepted, this\n"
      "model cannot be estimated in any form.\n";
  struct Case {
    std::vector<std::int32_t> dim, points, cont;
    int flag;  // 9: the message
  } cases[] = {
      {{}, {}, {}, 0},
      {{1, 1}, {8, 8}, {0, 0}, 0},
      {{2, 1}, {0, 4, 8}, {1, 1}, 1},  // distribution 1 has points only on its second dimension
      {{1, 1}, {8, 8}, {0, -1}, -1},
      {{1, 1}, {8, 0}, {1, -1}, 1},     // distribution 2 has no points: not looked at
      {{1, 1}, {8, 8}, {1, -1}, 9},
      {{1, 1, 1}, {8, 8, 8}, {-1, 0, 1}, 9},
  };
  for (const Case& c : cases) {
    int flag = 0;
    const auto r = runctl("", [&] {
      flag = chkcontres(static_cast<int>(c.cont.size()), c.dim.data(), c.points.data(),
                        c.cont.data(), InfoLevels{1, 0});
    });
    if (c.flag == 9) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.file, m4);
      EXPECT_EQ(r.screen, "");
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(flag, c.flag);
    }
  }
}

TEST(ResUse, GaussHermiteTable) {
  // Dimensions with 8, 0, 8 and 3 points: P = 19; the two 8-point
  // dimensions share one rule, the 3-point rule follows it, the last eight
  // slots keep +Infinity.
  const std::int32_t points[4] = {8, 0, 8, 3};
  std::vector<double> x(19), w(19, -1.0);
  std::vector<std::int32_t> off(4, -7);
  const auto r = runctl("", [&] {
    ghqtables(4, points, Table<double>(x.data(), 19), Table<double>(w.data(), 19),
              Table<std::int32_t>(off.data(), 4), InfoLevels{1, 1});
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(off[0], 0);
  EXPECT_EQ(off[1], -7);
  EXPECT_EQ(off[2], 0);
  EXPECT_EQ(off[3], 8);
  // The 3-point rule for the standard normal: -sqrt(3), 0, sqrt(3) with
  // weights 1/6, 2/3, 1/6 (the rules' weight constant keeps the square root
  // of pi to ten decimals, so the weights agree to about 3e-12).
  EXPECT_NEAR(x[8], -std::sqrt(3.0), 1e-14);
  EXPECT_NEAR(x[9], 0.0, 1e-14);
  EXPECT_NEAR(x[10], std::sqrt(3.0), 1e-14);
  EXPECT_NEAR(w[8], 1.0 / 6.0, 1e-11);
  EXPECT_NEAR(w[9], 2.0 / 3.0, 1e-11);
  EXPECT_NEAR(w[10], 1.0 / 6.0, 1e-11);
  double sum = 0.0, var = 0.0;
  for (int i = 0; i < 8; ++i) {
    sum += w[static_cast<std::size_t>(i)];
    var += w[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
  }
  EXPECT_NEAR(sum, 1.0, 1e-11);
  EXPECT_NEAR(var, 1.0, 1e-11);
  for (std::size_t s = 11; s < 19; ++s) EXPECT_EQ(x[s], std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace kez
