// The integrated log-likelihood and its gradient for outcomes of every
// class with residuals integrated out (random intercepts, two nested
// levels, a correlated two-dimensional distribution with dimensions some
// observations do not use, a finite mixture, a frailty, groups of 2,000
// outcomes), over seeded data sets at three parameter vectors each, against
// an independent computation by nested loops over the full product rule
// (tests/oracles/integ_oracle.py, whose numbers integref.h holds).
#include <gtest/gtest.h>

#include <string>

#include "tests/estimate/integref.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

class IntegRefRun : public ::testing::TestWithParam<const integref::IntegRef*> {};

TEST_P(IntegRefRun, LogLikelihoodAndGradient) {
  testutil::checkref(*GetParam(), "integ", 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IntegRefRun, ::testing::ValuesIn(integref::all),
                         [](const ::testing::TestParamInfo<const integref::IntegRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
