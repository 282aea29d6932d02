// The integrated log-likelihood and its gradient for outcomes of every
// class with residuals integrated out (random intercepts, two nested
// levels, a correlated two-dimensional distribution with dimensions some
// observations do not use, a finite mixture, a frailty, groups of 2,000
// outcomes), over seeded data sets at three parameter vectors each, against
// an independent computation by nested loops over the full product rule
// (tests/oracles/integ_oracle.py, whose numbers integref.h holds).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/estimate/integref.h"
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

class IntegRefRun : public ::testing::TestWithParam<const integref::IntegRef*> {};

TEST_P(IntegRefRun, LogLikelihoodAndGradient) {
  const integref::IntegRef& ref = *GetParam();
  TempDir t;
  LikWorld w(t, std::filesystem::path(KEZ_FIXTURES) / "integ" / ref.folder);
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

INSTANTIATE_TEST_SUITE_P(Fixtures, IntegRefRun, ::testing::ValuesIn(integref::all),
                         [](const ::testing::TestParamInfo<const integref::IntegRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
