// The estimation program on a control file written with CR LF or lone CR
// line ends behind a UTF-8 byte-order mark: the report is the one of the
// same control file with LF line ends (dates and seconds masked). The
// control file is the bundled random-intercept linear example.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/keylines.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;
using testutil::slurp;
using testutil::TempDir;

const fs::path example = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "ri_linear";

std::string relined(const std::string& text, const std::string& end) {
  std::string r;
  for (char c : text) r += c == '\n' ? end : std::string(1, c);
  return r;
}

// Runs kez in a folder that holds the example's data set and the control
// text given; returns the report, masked.
std::string runwith(const std::string& ctl, const std::string& tag) {
  TempDir t("kez_ctlends_" + tag);
  for (const char* n : {"scores.kzp", "scores.txt"})
    fs::copy_file(example / n, t.dir / n);
  EXPECT_EQ(testutil::prepdataset(t, "scores"), 0);
  put(t.file("scores.kez"), ctl);
  put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"scores"}, t.dir / "keys", t.dir / "screen"));
  EXPECT_EQ(status, 0) << tag << "\n" << slurp(t.file("screen"));
  return testutil::maskedtimes(slurp(t.file("scores.out")));
}

TEST(ControlLineEnds, ReportAsWithLf) {
  const std::string lf = slurp((example / "scores.kez").string());
  const std::string want = runwith(lf, "lf");
  ASSERT_NE(want.find("Log Likelihood"), std::string::npos);
  EXPECT_EQ(runwith("\xEF\xBB\xBF" + relined(lf, "\r\n"), "bomcrlf"), want);
  EXPECT_EQ(runwith("\xEF\xBB\xBF" + relined(lf, "\r"), "bomcr"), want);
}

}  // namespace
}  // namespace kez

#endif  // KEZ_EXE
