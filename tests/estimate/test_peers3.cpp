// Agreement with AER's tobit (censored below at 0) and lme4's lmer (a linear
// model with a random intercept, by maximum likelihood) on seeded data sets
// of about three thousand outcomes, one folder per model under
// fixtures/peers3/ (tests/tools/peers3/ holds the generator and the R script
// whose numbers peer3ref.h holds): the log-likelihood at the peer's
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
#include "tests/estimate/peerrun.h"
#include "tests/estimate/peer3ref.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using peer3ref::Peer3Ref;
using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

fs::path folder(const Peer3Ref& ref) { return fs::path(KEZ_FIXTURES) / "peers3" / ref.folder; }

std::string name(const ::testing::TestParamInfo<const Peer3Ref*>& i) { return i.param->folder; }

class Peers3AtEstimates : public ::testing::TestWithParam<const Peer3Ref*> {};

// kez's log-likelihood at the peer's estimates is the peer's maximum, and
// its gradient there vanishes.
TEST_P(Peers3AtEstimates, LogLikelihood) {
  const Peer3Ref& ref = *GetParam();
  TempDir t;
  LikWorld w(t, folder(ref));
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_EQ(w.nparm(), ref.npar);
  const LikEval e = w.eval(100, std::vector<double>(ref.est, ref.est + ref.npar));
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_LE(std::fabs(e.lnl - ref.lnl), 1e-8 * std::fabs(ref.lnl))
      << ref.folder << ": " << e.lnl << " against " << ref.lnl;
  // The peer's estimates are its maximum: kez's gradient there is about 1e-6
  // or less.
  const LikEval g = w.eval(120, std::vector<double>(ref.est, ref.est + ref.npar));
  ASSERT_EQ(g.run.status, 0) << g.run.screen;
  for (int i = 0; i < ref.npar; ++i)
    EXPECT_LE(std::fabs(g.grad1[static_cast<std::size_t>(i)]), 1e-5)
        << ref.folder << " gradient " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Peers3, Peers3AtEstimates, ::testing::ValuesIn(peer3ref::all), name);

#ifdef KEZ_EXE

class Peers3Fitted : public ::testing::TestWithParam<const Peer3Ref*> {};

// kez's maximum and its estimates are the peer's.
TEST_P(Peers3Fitted, EstimatesAndLogLikelihood) {
  const Peer3Ref& ref = *GetParam();
  TempDir t;
  const testutil::FitResults r = testutil::runfit(t, folder(ref), "model");
  ASSERT_TRUE(r.found) << "no results table";
  ASSERT_TRUE(r.iterfound) << "no iteration line";
  EXPECT_TRUE(r.converged);
  // The last iteration's value is the table's, with more decimals.
  EXPECT_NEAR(r.lnliter, r.lnl, 5.1e-5);
  EXPECT_NEAR(r.lnliter, ref.lnl, 1e-5) << ref.folder;
  ASSERT_EQ(r.rows.size(), static_cast<std::size_t>(ref.npar));
  for (int i = 0; i < ref.npar; ++i) {
    const testutil::FitRow& x = r.rows[static_cast<std::size_t>(i)];
    EXPECT_LE(std::fabs(x.est - ref.est[i]), 1e-3 * std::fabs(ref.est[i]))
        << ref.folder << " " << x.name << ": " << x.est << " against " << ref.est[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Peers3, Peers3Fitted, ::testing::ValuesIn(peer3ref::all), name);

#endif

}  // namespace
}  // namespace kez
