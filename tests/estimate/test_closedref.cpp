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

#include <string>

#include "tests/estimate/closedref.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

class ClosedRefRun : public ::testing::TestWithParam<const closedref::ClosedRef*> {};

TEST_P(ClosedRefRun, LogLikelihoodAndGradient) {
  testutil::checkref(*GetParam(), "closed", 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ClosedRefRun, ::testing::ValuesIn(closedref::all),
                         [](const ::testing::TestParamInfo<const closedref::ClosedRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
