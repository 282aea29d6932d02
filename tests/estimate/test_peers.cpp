// Agreement with R's model fitters (glm, MASS glm.nb, nnet multinom,
// ordinal clm, lm) on seeded data sets of a few thousand outcomes, one folder
// per model under fixtures/peers/ (tests/tools/peers/ holds the generator
// and the R script whose numbers peerref.h holds): the log-likelihood at
// the peer's estimates, and the estimates, log-likelihood and (for the
// logit, with numerical standard errors) the standard errors of a run of
// the built kez with a tight convergence criterion. The control files ask
// for a weighted gradient norm below 1E-5: kez's is the square root of
// g' H^-1 g, so the quadratic form is below 1E-10, and a much tighter
// criterion asks for gains in the log-likelihood that double precision
// cannot show (the step search then stops with a failure to improve).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"
#include "tests/estimate/peerrun.h"
#include "tests/estimate/peerref.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using peerref::PeerRef;
using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

fs::path peerfolder(const PeerRef& ref) { return fs::path(KEZ_FIXTURES) / "peers" / ref.folder; }

std::string peername(const ::testing::TestParamInfo<const PeerRef*>& i) { return i.param->folder; }

class PeersAtEstimates : public ::testing::TestWithParam<const PeerRef*> {};

// kez's log-likelihood at the peer's estimates is the peer's maximum, and
// its gradient there vanishes.
TEST_P(PeersAtEstimates, LogLikelihood) {
  const PeerRef& ref = *GetParam();
  TempDir t;
  LikWorld w(t, peerfolder(ref));
  ASSERT_TRUE(w.ready()) << w.messages();
  testutil::expectpeermax(w, ref, ref.lnl, 1e-8 * std::fabs(ref.lnl), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeersAtEstimates, ::testing::ValuesIn(peerref::all), peername);

#ifdef KEZ_EXE

// One row of a results table.
class PeersFitted : public ::testing::TestWithParam<const PeerRef*> {};

// kez's maximum and its estimates are the peer's.
TEST_P(PeersFitted, EstimatesAndLogLikelihood) {
  const PeerRef& ref = *GetParam();
  TempDir t;
  const testutil::FitResults r = testutil::runfit(t, peerfolder(ref), "model");
  ASSERT_TRUE(r.found) << "no results table";
  EXPECT_TRUE(r.converged);
  EXPECT_NEAR(r.lnl, ref.lnl, 1e-4);
  testutil::expectpeerests(r, ref);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeersFitted, ::testing::ValuesIn(peerref::all), peername);

// With numerical standard errors, the logit's are glm's (the inverse of the
// information matrix, expected = observed for the logit link).
TEST(PeersLogit, NumericalStandardErrors) {
  const PeerRef& ref = peerref::logit;
  TempDir t;
  const testutil::FitResults r = testutil::runfit(t, peerfolder(ref), "numse");
  ASSERT_TRUE(r.found) << "no results table";
  EXPECT_TRUE(r.converged);
  EXPECT_NE(r.heading.find("numerical"), std::string::npos) << r.heading;
  ASSERT_EQ(r.rows.size(), static_cast<std::size_t>(ref.npar));
  for (int i = 0; i < ref.npar; ++i) {
    const testutil::FitRow& x = r.rows[static_cast<std::size_t>(i)];
    EXPECT_LE(std::fabs(x.est - ref.est[i]), 1e-3 * std::fabs(ref.est[i])) << x.name;
    EXPECT_LE(std::fabs(x.se - ref.se[i]), 1e-4 * ref.se[i])
        << x.name << ": " << x.se << " against " << ref.se[i];
  }
}

#endif

}  // namespace
}  // namespace kez
