// The log-likelihood and its gradient for every outcome class without
// integration, over seeded data sets of a few hundred observations, at
// three parameter vectors each (one driving the linear predictors to about
// +-40), against an independent high-precision computation
// (tests/oracles/lik_oracle.py, whose numbers likref.h holds).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/estimate/likharness.h"
#include "tests/estimate/likref.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// Relative agreement, or absolute near 0.
void expectclose(double got, double want, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), 1e-12 * std::max(1.0, std::fabs(want)))
      << what << ": " << got << " against " << want;
}

class LikRefRun : public ::testing::TestWithParam<const likref::LikRef*> {};

TEST_P(LikRefRun, LogLikelihoodAndGradient) {
  const likref::LikRef& ref = *GetParam();
  TempDir t;
  LikWorld w(t, std::filesystem::path(KEZ_FIXTURES) / "lik" / ref.folder);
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

INSTANTIATE_TEST_SUITE_P(Fixtures, LikRefRun, ::testing::ValuesIn(likref::all),
                         [](const ::testing::TestParamInfo<const likref::LikRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
