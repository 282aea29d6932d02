// Runs of the built kez that can form no finite result: observations whose
// weights sum to 0 stop before the first evaluation, naming the weight
// variable; a round whose sums are not finite reports "------" for every
// standard error and t-statistic it cannot give, never NaN or Infinity.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/keylines.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;

struct KezOut {
  int status = 0;
  std::string screen, report;
};

// Copies the fixture folder, makes its data set and runs kez on the
// control file `ctl` (without ".kez").
KezOut runfixture(const std::string& folder, const std::string& ctl) {
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "kez" / folder;
  testutil::TempDir t("kez_finite_" + folder + "_" + ctl);
  const fs::path dir = t.dir / "run";
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(fixture))
    fs::copy_file(e.path(), dir / e.path().filename());
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  std::string prep;
  const int st = runprogram([&] {
    attachoutput(chscreen, &prep);
    return prepmain({"-r", "data"});
  });
  resetstdchannels();
  fs::current_path(here);
  EXPECT_EQ(st, 0) << prep;
  testutil::put((t.dir / "keys").string(), "");
  KezOut r;
  r.status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, dir, {ctl}, t.dir / "keys", t.dir / "screen"));
  r.screen = testutil::slurp((t.dir / "screen").string());
  r.report = testutil::slurp((dir / (ctl + ".out")).string());
  return r;
}

TEST(FiniteRuns, WeightsThatSumToZeroStopBeforeTheFirstEvaluation) {
  const std::string msg =
      "\nERROR: the weights of the observations used (variable 'wt') sum to 0; no\n"
      "log-likelihood can be formed from them.\n";
  for (const char* ctl : {"model", "normalized"}) {
    const KezOut r = runfixture("wt_zero", ctl);
    EXPECT_EQ(r.status, 1) << ctl;
    EXPECT_EQ(r.screen, msg) << ctl;
    EXPECT_TRUE(r.report.ends_with(
        "the number of level 2 branches \n48; they generated 48 outcomes.\n" + msg))
        << ctl << "\n" << r.report;
    EXPECT_EQ(r.report.find("RESULTS OF OPTIMIZATION"), std::string::npos) << ctl;
  }
}

// A random-intercept logit started at a standard deviation of 5E299: every
// case underflows, the round fails at its first iteration, and the outer
// products are not finite.
TEST(FiniteRuns, StandardErrorsThatAreNotFiniteAreDashes) {
  const KezOut r = runfixture("nf_hugesd", "model");
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_NE(r.report.find("ESTIMATION FAILED TO CONVERGE"), std::string::npos);
  for (const std::string& s : {r.report, r.screen}) {
    EXPECT_EQ(s.find("NaN"), std::string::npos) << s;
    EXPECT_EQ(s.find("Infinity"), std::string::npos) << s;
  }
  EXPECT_NE(r.report.find("  1  b0          T              0.0            ------        ------\n"
                          "  2  b1          T              0.0            ------        ------\n"
                          "  3  sd          T     5.000000+299            ------        ------\n"),
            std::string::npos)
      << r.report;
  // The table format: the standard errors in parentheses are dashes too.
  EXPECT_NE(r.report.find("\nb0               0.0000    \n                (------)\n"),
            std::string::npos)
      << r.report;
  // The estimate's field grows to fit it.
  EXPECT_NE(r.report.find("\nsd           5000000000"), std::string::npos) << r.report;
  EXPECT_EQ(r.report.find("**********    "), std::string::npos) << r.report;
  const auto k = testutil::readkeys(r.report);
  EXPECT_EQ(k.fault, "");
  EXPECT_EQ(k.rows, 3);
}

}  // namespace
}  // namespace kez

#endif
