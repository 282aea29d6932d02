// The log-likelihood and its gradient when residuals are normal and none is
// integrated out: a linear regression, three correlated continuous
// equations under restrictions, a random intercept left in the joint
// normal density of a group's records, a Tobit model with both limits,
// bivariate and trivariate probits, a block of three probits with an
// independent middle outcome, a multinomial probit, a selection model and
// two distributions loading the same probit and continuous outcomes; over
// seeded data sets at three parameter vectors each, against an independent
// multivariate-normal computation (tests/oracles/closed_oracle.py, whose
// numbers closedref.h holds).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/estimate/closedref.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

void expectclose(double got, double want, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), 1e-10 * std::max(1.0, std::fabs(want)))
      << what << ": " << got << " against " << want;
}

// Log-likelihood and gradient of one fixture at its three vectors.
void checkfixture(const closedref::ClosedRef& ref) {
  TempDir t;
  LikWorld w(t, std::filesystem::path(KEZ_FIXTURES) / "closed" / ref.folder);
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_EQ(w.nparm(), ref.npar);
  for (int k = 0; k < 3; ++k) {
    const std::vector<double> x(ref.theta[k], ref.theta[k] + ref.npar);
    const LikEval e = w.eval(120, x);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    const std::string at = std::string(ref.folder) + " vector " + char('a' + k);
    expectclose(e.lnl, ref.lnl[k], at);
    for (int i = 0; i < ref.npar; ++i)
      expectclose(e.grad1[static_cast<std::size_t>(i)], ref.grad[k][i],
                  at + " gradient " + std::to_string(i + 1));
  }
}

class ClosedRefRun : public ::testing::TestWithParam<const closedref::ClosedRef*> {};

TEST_P(ClosedRefRun, LogLikelihoodAndGradient) { checkfixture(*GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, ClosedRefRun, ::testing::ValuesIn(closedref::all),
                         [](const ::testing::TestParamInfo<const closedref::ClosedRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
