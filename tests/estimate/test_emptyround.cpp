// Rounds of estimation end to end: T/F strings that leave a round without a
// free parameter stop the run before the grid search and the first
// iteration, with the message on the screen and in the output file and no
// results; strings whose every round estimates something run all their
// rounds. A Poisson model of a count on six observations, run by the built
// kez with an empty keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;

const char* const roundkzp = "VAR = x n;\n";
const char* const roundraw = "1 0.5 0\n2 -1 3\n3 2 1\n4 0.1 2\n5 1.5 0\n6 -0.3 4\n";

const char* const nonefree = "ERROR:  none of the parameters is estimated.";

struct RoundCase {
  const char* name;
  const char* start;  // the STARTING VALUES entries of b0 and b1
  int status;
  int rounds;  // rounds reported; 0 when the run stops before the first
};

std::ostream& operator<<(std::ostream& os, const RoundCase& c) { return os << c.name; }

const RoundCase roundcases[] = {
    // Round 2 estimates nothing: stopped before round 1 runs.
    {"TFT_FFT", "b0 TFT 0 b1 FFT 0", 1, 0},
    // Round 3 of four.
    {"TFFT_FTFT", "b0 TFFT 0 b1 FTFT 0", 1, 0},
    // Rounds 2 to 4 of five.
    {"TFFFF_FFFFT", "b0 TFFFF 0 b1 FFFFT 0", 1, 0},
    // Not even the grid search runs.
    {"TFT_FFT_grid", "b0 TFT GRID(-1,1,3) b1 FFT 0", 1, 0},
    // Round 1 estimates nothing.
    {"FT_FT", "b0 FT 0 b1 FT 0", 1, 0},
    // Every round estimates something.
    {"TF_FT", "b0 TF 0 b1 FT 0", 0, 2},
    {"TT_FT", "b0 TT 0 b1 FT 0", 0, 2},
    // Letters F after the last T add no round.
    {"TFF_TFF", "b0 TFF 0 b1 TFF 0", 0, 1},
    {"TFT_FTT_grid", "b0 TFT GRID(-1,1,3) b1 FTT 0", 0, 3},
};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class EmptyRounds : public ::testing::TestWithParam<RoundCase> {};

TEST_P(EmptyRounds, StopAtTheStartOrRunEveryRound) {
  const RoundCase& c = GetParam();
  testutil::TempDir t(std::string("kez_rounds_") + c.name);
  ASSERT_EQ(testutil::makedataset(t, "data", roundkzp, roundraw), 0);
  testutil::put(t.file("model.kez"),
                std::string("OPTION CONVERGE = WGN < 1E-6;\nDSN = data;\n"
                            "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
                            "POISSON MODEL; OUTCOME = n; INCIDENCE = EXP(PAR b0 + PAR b1 * x);\n"
                            "STARTING VALUES; ") +
                    c.start + ";\n");
  testutil::put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  const std::string screen = testutil::slurp(t.file("screen"));
  ASSERT_TRUE(fs::exists(t.dir / "model.out")) << screen;
  const std::string out = testutil::slurp(t.file("model.out"));
  EXPECT_EQ(status, c.status) << screen << out;
  if (c.rounds == 0) {
    // The starting values are shown, then the message ends the file.
    const std::string tail = std::string("\n\n") + nonefree + "\n";
    EXPECT_NE(screen.find(std::string("\n") + nonefree + "\n"), std::string::npos) << screen;
    EXPECT_TRUE(out.ends_with(tail)) << out;
    EXPECT_NE(out.find("Starting values:"), std::string::npos) << out;
    for (const char* none : {"ITERATION", "Optimal grid point", "Log Likelihood:", "CONVERGE",
                             "Continuing with the next round"})
      EXPECT_EQ(out.find(none), std::string::npos) << none << "\n" << out;
    return;
  }
  EXPECT_EQ(screen.find(nonefree), std::string::npos) << screen;
  EXPECT_EQ(out.find(nonefree), std::string::npos) << out;
  EXPECT_EQ(count(out, "ESTIMATION CONVERGED SUCCESSFULLY"), 1) << out;
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(count(out, "ROUND " + std::to_string(k) + " CONVERGED SUCCESSFULLY"),
              c.rounds > 1 && k <= c.rounds ? 1 : 0)
        << k << "\n" << out;
  EXPECT_EQ(count(out, "Continuing with the next round"), c.rounds - 1) << out;
  EXPECT_EQ(out.find("FAILED TO CONVERGE"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Masks, EmptyRounds, ::testing::ValuesIn(roundcases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kez

#endif  // KEZ_EXE
