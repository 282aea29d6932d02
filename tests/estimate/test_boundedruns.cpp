// Runs whose step search reaches the far tails of correlated probit blocks,
// where a limit of the bivariate normal function lies beyond 37: the built
// kez must end on its own, with its estimates (status 0) or a message
// saying why it stopped (status 1). A run that has not ended after two
// minutes is killed and fails the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/familydata.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;
using testutil::waitlimited;
using testutil::slurp;

struct BoundedRun {
  const char* name;
  const char* kzp;    // the data set's control text, after its ASCII DATA FILES line
  const char* raw;    // its raw data
  std::string model;  // the control file
};

std::ostream& operator<<(std::ostream& os, const BoundedRun& c) { return os << c.name; }


// A probit whose two outcomes in one observation share a residual of tiny
// deviation beside their own, started far out: at its starting values the
// block of the two outcomes has limits of 40 in magnitude and a correlation
// of 1e-10.
const char* const sharedtinymodel =
    "DSN = data;\n"
    "DEFINE PARAMETER a0;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = v;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = p;\n"
    "PROBIT MODEL; OUTCOME = y;\n"
    "  MODEL = PAR a0 + RES(DRAW=_id, REF=v) + RES(DRAW=_IID, REF=p);\n"
    "STARTING VALUES;\n"
    "  a0 T 40 sv T 1e-5 sp F 1;\n";

class KezEnds : public ::testing::TestWithParam<BoundedRun> {};

TEST_P(KezEnds, WithEstimatesOrAMessage) {
  const BoundedRun& c = GetParam();
  testutil::TempDir t(std::string("kez_ends_") + c.name);
  ASSERT_EQ(testutil::makedataset(t, "data", c.kzp, c.raw), 0);
  put(t.file("model.kez"), c.model);
  put(t.file("keys"), "");
  const int status = waitlimited(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"),
      std::chrono::seconds(120));
  const std::string screen = slurp(t.file("screen"));
  ASSERT_NE(status, -1) << "kez did not end within two minutes";
  if (status == 0) {
    EXPECT_NE(screen.find("Log Likelihood:"), std::string::npos) << screen;
  } else {
    EXPECT_EQ(status, 1) << screen;
    EXPECT_NE(screen.find("ERROR"), std::string::npos) << screen;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KezEnds,
    ::testing::Values(
        // One observation of two records, one outcome of each value.
        BoundedRun{"SharedTinyResidual", "LEVEL 1 VAR = c;\nLEVEL 2 VAR = y;\n", "1 1 1\n1 1 0\n",
                   sharedtinymodel},
        // The crossed fixture at its own starting values, whose step search
        // sends its probit blocks far into the tails.
        BoundedRun{"CrossedFamilies", testutil::familylevels, testutil::familyraw,
                   slurp((fs::path(KEZ_FIXTURES) / "kez" / "ok_crossed" / "model.kez").string())}),
    [](const ::testing::TestParamInfo<BoundedRun>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kez

#endif
