// Agreement of models with a random intercept of the group, integrated out
// by Gauss-Hermite quadrature, with independent references, on seeded data
// sets of a few thousand outcomes in groups of 10 to 50, one folder per
// model under fixtures/peers2/ (tests/tools/peers2/ holds the generator,
// the mpmath sum and the R script whose numbers peerquadref.h holds):
//  - with 12 points at fixed parameters, kez's log-likelihood is the
//    brute-force sum over the same rule (nodes x_i sqrt 2, weights
//    w_i / sqrt pi of the physicists' Hermite rule, the intercept sd z);
//  - fitted by the built kez with 100 points, the maximum and the
//    estimates are those of lme4's glmer (logit, probit) and ordinal's
//    clmm (ordered probit) with 20 adaptive points. The output file prints
//    the maximum with 4 decimals; the last iteration's line has 6.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"
#include "tests/estimate/peerrun.h"
#include "tests/estimate/peerquadref.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using peer2ref::Peer2Ref;
using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

fs::path peer2folder(const Peer2Ref& ref) { return fs::path(KEZ_FIXTURES) / "peers2" / ref.folder; }

std::string peer2name(const ::testing::TestParamInfo<const Peer2Ref*>& i) {
  return i.param->folder;
}

class PeersIntegFixed : public ::testing::TestWithParam<const Peer2Ref*> {};

// With 12 points, kez's log-likelihood at fixed parameters is the
// brute-force sum under the same rule.
TEST_P(PeersIntegFixed, LogLikelihood12) {
  const Peer2Ref& ref = *GetParam();
  TempDir t;
  LikWorld w(t, peer2folder(ref));
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_EQ(w.nparm(), ref.npar);
  const LikEval e = w.eval(100, std::vector<double>(ref.at, ref.at + ref.npar));
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_LE(std::fabs(e.lnl - ref.lnl12), 1e-8 * std::fabs(ref.lnl12))
      << ref.folder << ": " << e.lnl << " against " << ref.lnl12;
}

// With 100 points at the peer's estimates, kez's log-likelihood is the
// peer's maximum and its gradient vanishes as far as the peer's own
// convergence goes (its gradients are up to about 2e-5).
TEST_P(PeersIntegFixed, AtPeerEstimates100) {
  const Peer2Ref& ref = *GetParam();
  TempDir t;
  for (const char* f : {"data.kzp", "data.txt"})
    fs::copy_file(peer2folder(ref) / f, t.dir / f);
  ASSERT_EQ(testutil::prepdataset(t, "data"), 0);
  LikWorld w(t, "data", testutil::slurp((peer2folder(ref) / "fit.kez").string()));
  ASSERT_TRUE(w.ready()) << w.messages();
  testutil::expectpeermax(w, ref, ref.lnl, 1e-6, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(PeersInteg, PeersIntegFixed, ::testing::ValuesIn(peer2ref::all),
                         peer2name);

#ifdef KEZ_EXE

class PeersIntegFitted : public ::testing::TestWithParam<const Peer2Ref*> {};

// kez's maximum with 100 points and its estimates are the peer's; the
// standard deviation of the intercept is identified up to its sign.
TEST_P(PeersIntegFitted, EstimatesAndLogLikelihood) {
  const Peer2Ref& ref = *GetParam();
  TempDir t;
  const testutil::FitResults r = testutil::runfit(t, peer2folder(ref), "fit");
  testutil::expectpeerlnl(r, ref, ref.lnl);
  testutil::expectpeerests(r, ref, ref.npar);
}

INSTANTIATE_TEST_SUITE_P(PeersInteg, PeersIntegFitted, ::testing::ValuesIn(peer2ref::all),
                         peer2name);

#endif

}  // namespace
}  // namespace kez
