// Group intercepts that probit and Poisson outcomes integrate out while the
// groups' continuous outcomes keep them as residuals: each draw is
// integrated over its distribution given the continuous residuals. The
// log-likelihood and gradient of three fixtures (one draw per observation;
// a Poisson process and loadings on the draw; two draws per observation)
// against an independent computation by full-matrix conditioning of the
// joint normal (tests/oracles/condint_oracle.py, whose numbers condintref.h
// holds), and the gradient against central differences.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/estimate/condintref.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

class CondIntRefRun : public ::testing::TestWithParam<const condintref::CondIntRef*> {};

TEST_P(CondIntRefRun, LogLikelihoodAndGradient) {
  testutil::checkref(*GetParam(), "condint", 1e-10);
}

TEST_P(CondIntRefRun, GradientAgainstDifferences) {
  const condintref::CondIntRef& ref = *GetParam();
  testutil::TempDir t;
  testutil::LikWorld w(t, std::filesystem::path(KEZ_FIXTURES) / "condint" / ref.folder);
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_EQ(w.pass().out.contintflag, -1);
  for (int k = 0; k < 3; ++k)
    testutil::gradcheck(w, std::vector<double>(ref.theta[k], ref.theta[k] + ref.npar));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CondIntRefRun, ::testing::ValuesIn(condintref::all),
                         [](const ::testing::TestParamInfo<const condintref::CondIntRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
