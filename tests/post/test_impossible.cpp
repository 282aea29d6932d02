// Reports holding values that no run writes: a log-likelihood, estimate or
// standard error that is Infinity or NaN, and a count of parameters
// estimated outside 1 to the number of parameters in the model. chicmp and
// resgrid refuse each such report, naming the file, the line and the value,
// with exit status 1; the report as the estimation program wrote it (with
// its "------" standard errors) is read as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/tempdir.h"

#if defined(RESGRID_EXE) && defined(CHICMP_EXE)

namespace {

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;

// A report of the estimation program: six parameters, five estimated, three
// of them without standard errors ("------").
std::string realreport() {
  return slurp((fs::path(KEZ_FIXTURES) / "kez" / "ok_defparm" / "expect.out").string());
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The 1-based number of the line on which `key` stands in the text.
int lineof(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  int n = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) n += text[i] == '\n';
  return n;
}

struct Ran {
  int status;
  std::string screen;
};

// Runs a built program in a folder holding the files given.
Ran runin(const std::string& exe, const std::vector<std::pair<std::string, std::string>>& files,
          const std::vector<std::string>& args) {
  const fs::path root =
      fs::temp_directory_path() / ("kez_impossible_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "run");
  for (const auto& [name, text] : files) put((root / "run" / name).string(), text);
  put((root / "keys").string(), "");
  Ran r;
  r.status = kez::testutil::waitchild(
      kez::testutil::startchild(exe, root / "run", args, root / "keys", root / "screen"));
  r.screen = slurp((root / "screen").string());
  fs::remove_all(root);
  return r;
}

const std::string lnlkey = "Log Likelihood:  -1.9095";
const std::string countkey = "Number of parameters estimated:       5";
const std::string rowkey = ".69093995152     2.1228776313";

// The nested run chicmp compares with: one parameter fewer, a lower
// log-likelihood.
std::string smaller() {
  return replaced(replaced(realreport(), countkey, "Number of parameters estimated:       4"),
                  lnlkey, "Log Likelihood:  -2.9095");
}

TEST(ImpossibleValues, TheUntouchedReportIsRead) {
  const Ran chi = runin(CHICMP_EXE, {{"a.out", realreport()}, {"b.out", smaller()}}, {"a", "b"});
  EXPECT_EQ(chi.status, 0) << chi.screen;
  // P(chi2 > 2) with 1 degree of freedom is 0.1573.
  EXPECT_EQ(chi.screen,
            "Number of parameters 5; log-likelihood -1.91\n"
            "Number of parameters 4; log-likelihood -2.91\n"
            "With 1 degrees of freedom, P(chi2 > 2* 1.0) = .1573 \n");
  const Ran grid = runin(RESGRID_EXE, {{"a.out", realreport()}}, {"a"});
  EXPECT_EQ(grid.status, 0) << grid.screen;
  EXPECT_NE(grid.screen.find("(------)"), std::string::npos) << grid.screen;
}

TEST(ImpossibleValues, EachIsRefusedWithItsFileAndLine) {
  const std::string base = realreport();
  struct Edit {
    std::string from, to;
    const char* what;
    std::string text;  // as the message quotes it
  };
  const Edit edits[] = {
      {lnlkey, "Log Likelihood:  Infinity", "log-likelihood", "Infinity"},
      {lnlkey, "Log Likelihood:  NaN", "log-likelihood", "NaN"},
      {lnlkey, "Log Likelihood:  -Infinity", "log-likelihood", "-Infinity"},
      {rowkey, "Infinity     2.1228776313", "estimate", "Infinity"},
      {rowkey, "NaN     2.1228776313", "estimate", "NaN"},
      {rowkey, ".69093995152     -Infinity", "standard error", "-Infinity"},
      {rowkey, ".69093995152     NaN", "standard error", "NaN"},
      {rowkey, ".69093995152     Infinity", "standard error", "Infinity"},
      {countkey, "Number of parameters estimated:       0", "number of parameters estimated",
       "0"},
      {countkey, "Number of parameters estimated:       -2147483648",
       "number of parameters estimated", "-2147483648"},
      {countkey, "Number of parameters estimated:       2000000000",
       "number of parameters estimated", "2000000000"},
      {countkey, "Number of parameters estimated:       7", "number of parameters estimated",
       "7"},
  };
  for (const Edit& e : edits) {
    const std::string text = replaced(base, e.from, e.to);
    const std::string msg = "ERROR: line " + std::to_string(lineof(base, e.from)) +
                            " of 'edited.out' holds an impossible " + e.what + ": " + e.text +
                            "\n";
    const Ran chi =
        runin(CHICMP_EXE, {{"edited.out", text}, {"b.out", smaller()}}, {"edited", "b"});
    EXPECT_EQ(chi.status, 1) << e.to;
    EXPECT_EQ(chi.screen, msg) << e.to;
    const Ran grid = runin(RESGRID_EXE, {{"edited.out", text}}, {"edited"});
    EXPECT_EQ(grid.status, 1) << e.to;
    EXPECT_EQ(grid.screen, msg) << e.to;
  }
  // The lines as they stand in this report.
  EXPECT_EQ(lineof(base, lnlkey), 148);
  EXPECT_EQ(lineof(base, countkey), 51);
}

// Finite numbers whose t-statistic is not: resgrid shows dashes for the
// t-statistic and its p-value, as for a standard error the report could not
// give, and no asterisks.
TEST(ImpossibleValues, TStatisticsThatAreNotFiniteAreDashes) {
  const std::string text = replaced(realreport(), rowkey, "1.0E+300     1.0E-300");
  for (const char* mode : {"-t", "-p"}) {
    const Ran grid = runin(RESGRID_EXE, {{"a.out", text}}, {mode, "a"});
    EXPECT_EQ(grid.status, 0) << grid.screen;
    EXPECT_EQ(grid.screen.find("Inf"), std::string::npos) << grid.screen;
    EXPECT_EQ(grid.screen.find("NaN"), std::string::npos) << grid.screen;
    const std::size_t a = grid.screen.find("\na  ");
    ASSERT_NE(a, std::string::npos) << grid.screen;
    const std::size_t under = grid.screen.find('\n', a + 1);
    EXPECT_EQ(grid.screen.substr(a + 1, under - a - 1).find('*'), std::string::npos)
        << grid.screen;
    // The dashes in parentheses end under the estimate's last decimal.
    const std::string est = grid.screen.substr(a + 1, under - a - 1);
    const std::string dashes =
        grid.screen.substr(under + 1, grid.screen.find('\n', under + 1) - under - 1);
    EXPECT_EQ(dashes, std::string(est.find_last_not_of(' ') - 6, ' ') + "(------)")
        << grid.screen;
  }
}

}  // namespace

#endif
