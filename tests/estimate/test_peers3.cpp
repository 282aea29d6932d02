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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"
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

struct Row {
  std::string name;
  double est = 0.0;
};

// The output file's log-likelihood (the results table's, and that of the
// last iteration's line) and the rows of the first results table.
struct Results {
  bool converged = false;
  bool found = false;
  double lnl = 0.0;  // 4 decimals
  bool iterfound = false;
  double lnliter = 0.0;  // 6 decimals
  std::vector<Row> rows;
};

Results results(const std::string& out) {
  static const std::regex row(R"(^\s*[0-9]+\s+(\S+)\s+[TF]\s+(\S+)\s+\S+\s+\S+\s*$)");
  static const std::regex iter(R"(^ITERATION\s+[0-9]+\s+LOG-LIKELIHOOD:\s+(\S+)\s*$)");
  Results r;
  r.converged = out.find("ESTIMATION CONVERGED SUCCESSFULLY") != std::string::npos;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!r.found) {
      if (std::regex_match(line, m, iter)) {
        r.iterfound = true;
        r.lnliter = std::stod(m[1].str());
      } else if (line.rfind("Log Likelihood:", 0) == 0) {
        r.found = true;
        r.lnl = std::stod(line.substr(15));
      }
      continue;
    }
    if (line.rfind("=====", 0) == 0 || line.rfind("-----", 0) == 0) break;
    if (std::regex_match(line, m, row)) r.rows.push_back({m[1].str(), std::stod(m[2].str())});
  }
  return r;
}

// Runs kez on the control file `ctl`.kez of the model's folder, in a fresh
// folder over the data set that kezprep makes there; the output file's
// first results table.
Results runkez(const TempDir& t, const Peer3Ref& ref, const std::string& ctl) {
  for (const auto& e : fs::directory_iterator(folder(ref)))
    fs::copy_file(e.path(), t.dir / e.path().filename());
  EXPECT_EQ(testutil::prepdataset(t, "data"), 0);
  testutil::put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {ctl}, t.dir / "keys", t.dir / "screen"));
  EXPECT_EQ(status, 0) << testutil::slurp(t.file("screen"));
  return results(testutil::slurp(t.file(ctl + ".out")));
}

class Peers3Fitted : public ::testing::TestWithParam<const Peer3Ref*> {};

// kez's maximum and its estimates are the peer's.
TEST_P(Peers3Fitted, EstimatesAndLogLikelihood) {
  const Peer3Ref& ref = *GetParam();
  TempDir t;
  const Results r = runkez(t, ref, "model");
  ASSERT_TRUE(r.found) << "no results table";
  ASSERT_TRUE(r.iterfound) << "no iteration line";
  EXPECT_TRUE(r.converged);
  // The last iteration's value is the table's, with more decimals.
  EXPECT_NEAR(r.lnliter, r.lnl, 5.1e-5);
  EXPECT_NEAR(r.lnliter, ref.lnl, 1e-5) << ref.folder;
  ASSERT_EQ(r.rows.size(), static_cast<std::size_t>(ref.npar));
  for (int i = 0; i < ref.npar; ++i) {
    const Row& x = r.rows[static_cast<std::size_t>(i)];
    EXPECT_LE(std::fabs(x.est - ref.est[i]), 1e-3 * std::fabs(ref.est[i]))
        << ref.folder << " " << x.name << ": " << x.est << " against " << ref.est[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Peers3, Peers3Fitted, ::testing::ValuesIn(peer3ref::all), name);

#endif

}  // namespace
}  // namespace kez
