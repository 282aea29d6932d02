// Residuals integrated out of continuous models beside a residual that is
// not integrated: probit outcomes conditional on the continuous residuals
// at every node (one continuous outcome per record, or two with a full
// trivariate residual), continuous outcomes without an integrated residual
// listed before those with one, and a correlated probit pair of which only
// one equation has an integrated residual. The log-likelihood and gradient
// against an independent computation by nested loops over the full product
// rule with full-matrix conditioning at every node
// (tests/oracles/nodeshift_oracle.py, whose numbers nodeshiftref.h holds),
// and the gradient against central differences.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/estimate/likharness.h"
#include "tests/estimate/nodeshiftref.h"

namespace kez {
namespace {

using testutil::LikWorld;
using testutil::TempDir;

class NodeShiftRun : public ::testing::TestWithParam<const nodeshiftref::NodeShiftRef*> {};

TEST_P(NodeShiftRun, LogLikelihoodAndGradient) {
  testutil::checkref(*GetParam(), "nodeshift", 1e-10);
}

TEST_P(NodeShiftRun, GradientAgainstCentralDifferences) {
  const nodeshiftref::NodeShiftRef& r = *GetParam();
  TempDir t;
  LikWorld w(t, std::filesystem::path(KEZ_FIXTURES) / "nodeshift" / r.folder);
  ASSERT_TRUE(w.ready()) << w.messages();
  for (int k = 0; k < 3; ++k) testutil::gradcheck(w, std::vector<double>(r.theta[k], r.theta[k] + r.npar));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NodeShiftRun, ::testing::ValuesIn(nodeshiftref::all),
                         [](const ::testing::TestParamInfo<const nodeshiftref::NodeShiftRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
