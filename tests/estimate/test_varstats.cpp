// The means and standard deviations of the table of variables: finite for
// every single-precision value, equal to exact references (varstats_ref.py:
// fractions, then a 40-digit square root) to the digits printed, and in
// agreement with kezprep's summary file for the same data.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/channels.h"
#include "estimate/data/valstats.h"
#include "estimate/run/echostats.h"
#include "tests/childrun.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// A reference from varstats_ref.py.
struct Ref {
  double mean, sd;
};

// The value a printed number stands for, and half a unit of its last digit.
struct Printed {
  double value = NAN, halfulp = NAN;
};

Printed parse(const std::string& t) {
  Printed p;
  std::size_t used = 0;
  p.value = std::stod(t, &used);
  // "1.71E+36", ".9464847", "2.5": the digits after the point, and the
  // exponent when there is one.
  const std::size_t e = t.find_first_of("Ee");
  const std::string mant = t.substr(0, e);
  const std::size_t dot = mant.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mant.size() - dot - 1);
  const int exponent = e == std::string::npos ? 0 : std::stoi(t.substr(e + 1));
  p.halfulp = 0.5 * std::pow(10.0, exponent - decimals);
  return p;
}

// True when the printed text is the reference rounded to the digits shown.
::testing::AssertionResult shows(const std::string& text, double ref) {
  const Printed p = parse(text);
  if (std::fabs(p.value - ref) <= p.halfulp * (1 + 1e-9))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "'" << text << "' does not show " << ref;
}

// The blank-separated fields of a line.
std::vector<std::string> fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  return f;
}

// The values fed one by one into a record of n slots, then its moments row.
std::string rowof(const std::vector<double>& xs, int n) {
  std::vector<float> val(static_cast<std::size_t>(n), freeslot);
  std::vector<std::int32_t> cnt(static_cast<std::size_t>(n), 0);
  for (double x : xs) valsumm(static_cast<float>(x), val.data(), cnt.data(), n);
  EXPECT_EQ(cnt[0], -2);
  return testutil::runctl("", [&] {
           prtstats(chout, {"x", 8}, val.data(), cnt.data(), n, 0, {1, 1});
         }).file;
}

std::vector<double> ramp() {
  std::vector<double> r;
  for (int i = 1; i <= 24; ++i) r.push_back(i * 0.37 - 4);
  return r;
}

// Huge values, while the record still counts distinct values or once it
// holds moments; the largest values of both signs; a large mean with a
// small spread, where a single-precision sum of squares loses every digit.
TEST(VariableStats, FiniteAndExact) {
  struct Case {
    const char* name;
    std::vector<double> xs;
    int slots;
    Ref ref;
    const char* row;
  };
  std::vector<double> early = ramp(), late = ramp(), offset;
  early[2] = 1e38;
  late[23] = 1e38;
  for (int i = 1; i <= 30; ++i) offset.push_back(1000000 + i / 4.0);
  const Case cases[] = {
      {"early", early, 20, {4.16666653345237206e+36, 2.04124138705790534e+37},
       "   x        |     24    4.17E+36    2.04E+37       -3.63    1.00E+38\n"},
      {"late", late, 20, {4.16666653345237206e+36, 2.04124138705790534e+37},
       "   x        |     24    4.17E+36    2.04E+37       -3.63    1.00E+38\n"},
      {"extremes", {3.4028235e38, -3.4028235e38, 1, 2, 3, 4, 5}, 5,
       {2.14285714285714279e+00, 1.96462104432232193e+38},
       "   x        |      7    2.142857    1.96E+38    -3.4E+38    3.40E+38\n"},
      {"offset", offset, 20, {1.00000387500000000e+06, 2.20085210770737616e+00},
       "   x        |     30    1000004.    2.200852    1000000.    1000008.\n"},
  };
  for (const Case& c : cases) {
    const std::string row = rowof(c.xs, c.slots);
    EXPECT_EQ(row, c.row) << c.name;
    const std::vector<std::string> f = fields(row);
    ASSERT_EQ(f.size(), 7u) << c.name;
    EXPECT_TRUE(shows(f[3], c.ref.mean)) << c.name;
    EXPECT_TRUE(shows(f[4], c.ref.sd)) << c.name;
  }
}

#ifdef KEZ_EXE

// The line of a summary file or of the report whose first field is name.
std::vector<std::string> lineof(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = fields(line);
    if (!f.empty() && f[0] == name) return f;
  }
  return {};
}

// The schools example with one socio-economic status of 1e38: kezprep's
// summary and the report's table show the same mean and standard deviation,
// both the exact ones to their digits.
TEST(VariableStats, AgreesWithTheSummaryFile) {
  TempDir t("kez_varstats");
  const fs::path src = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools";
  for (const char* f : {"pupils.txt", "schools.kzp", "schools.kez"})
    fs::copy_file(src / f, t.dir / f);
  // The fifth pupil's status (fourth field) becomes 1e38.
  std::istringstream raw(testutil::slurp(t.file("pupils.txt")));
  std::string out;
  int k = 0;
  for (std::string line; std::getline(raw, line);) {
    if (++k == 5) {
      std::vector<std::string> f = fields(line);
      f[3] = "1e38";
      line = f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4];
    }
    out += line + "\n";
  }
  testutil::put(t.file("pupils.txt"), out);
  std::string ctl = testutil::slurp(t.file("schools.kez"));
  ctl.replace(ctl.find("STARTING VALUES;"), 0,
              "OPTION FILE INFO LEVEL = 5;\nOPTION ITERATIONS = 1;\n");
  testutil::put(t.file("schools.kez"), ctl);
  ASSERT_EQ(testutil::prepdataset(t, "schools"), 0);
  testutil::put(t.file("keys"), "");
  testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"schools"}, t.dir / "keys", t.dir / "screen"));
  const std::vector<std::string> sum = lineof(testutil::slurp(t.file("schools.sum")), "ses");
  const std::vector<std::string> rep = lineof(testutil::slurp(t.file("schools.out")), "ses");
  ASSERT_EQ(sum.size(), 6u);
  ASSERT_EQ(rep.size(), 7u) << testutil::slurp(t.file("screen"));
  const Ref ref{2.93341146385617251e+34, 1.71272045882298349e+36};
  EXPECT_EQ(sum[1], "3409");
  EXPECT_EQ(rep[2], "3409");
  EXPECT_TRUE(shows(sum[2], ref.mean));
  EXPECT_TRUE(shows(sum[3], ref.sd));
  EXPECT_TRUE(shows(rep[3], ref.mean));
  EXPECT_TRUE(shows(rep[4], ref.sd));
  // The same figures where both print them alike.
  EXPECT_EQ(rep[3], sum[2]);
  EXPECT_EQ(rep[4], sum[3]);
}

#endif  // KEZ_EXE

}  // namespace
}  // namespace kez
