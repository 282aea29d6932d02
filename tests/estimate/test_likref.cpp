// The log-likelihood and its gradient for every outcome class without
// integration, over seeded data sets of a few hundred observations, at
// three parameter vectors each (one driving the linear predictors to about
// +-40), against an independent high-precision computation
// (tests/oracles/lik_oracle.py, whose numbers likref.h holds).
#include <gtest/gtest.h>

#include <string>

#include "tests/estimate/likharness.h"
#include "tests/estimate/likref.h"

namespace kez {
namespace {

class LikRefRun : public ::testing::TestWithParam<const likref::LikRef*> {};

TEST_P(LikRefRun, LogLikelihoodAndGradient) { testutil::checkref(*GetParam(), "lik", 1e-12); }

INSTANTIATE_TEST_SUITE_P(Fixtures, LikRefRun, ::testing::ValuesIn(likref::all),
                         [](const ::testing::TestParamInfo<const likref::LikRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
