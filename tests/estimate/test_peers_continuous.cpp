// Agreement with AER's tobit (censored below at 0) and lme4's lmer (a linear
// model with a random intercept, by maximum likelihood) on seeded data sets
// of about three thousand outcomes, one folder per model under
// fixtures/peers3/ (tests/tools/peers3/ holds the generator and the R script
// whose numbers peercontref.h holds): the log-likelihood at the peer's
// estimates, and the estimates and log-likelihood (the last iteration
// line's, to six decimals) of a run of the built kez with a weighted
// gradient norm below 1E-5.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"
#include "tests/estimate/peercontref.h"
#include "tests/estimate/peerrun.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using peer3ref::Peer3Ref;
using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

fs::path peer3folder(const Peer3Ref& ref) { return fs::path(KEZ_FIXTURES) / "peers3" / ref.folder; }

std::string peer3name(const ::testing::TestParamInfo<const Peer3Ref*>& i) {
  return i.param->folder;
}

class Peers3AtEstimates : public ::testing::TestWithParam<const Peer3Ref*> {};

// kez's log-likelihood at the peer's estimates is the peer's maximum, and
// its gradient there vanishes.
TEST_P(Peers3AtEstimates, LogLikelihood) {
  const Peer3Ref& ref = *GetParam();
  TempDir t;
  LikWorld w(t, peer3folder(ref));
  ASSERT_TRUE(w.ready()) << w.messages();
  testutil::expectpeermax(w, ref, ref.lnl, 1e-8 * std::fabs(ref.lnl), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Peers3, Peers3AtEstimates, ::testing::ValuesIn(peer3ref::all), peer3name);

#ifdef KEZ_EXE

class Peers3Fitted : public ::testing::TestWithParam<const Peer3Ref*> {};

// kez's maximum and its estimates are the peer's.
TEST_P(Peers3Fitted, EstimatesAndLogLikelihood) {
  const Peer3Ref& ref = *GetParam();
  TempDir t;
  const testutil::FitResults r = testutil::runfit(t, peer3folder(ref), "model");
  testutil::expectpeerlnl(r, ref, ref.lnl);
  testutil::expectpeerests(r, ref);
}

INSTANTIATE_TEST_SUITE_P(Peers3, Peers3Fitted, ::testing::ValuesIn(peer3ref::all), peer3name);

#endif

}  // namespace
}  // namespace kez
