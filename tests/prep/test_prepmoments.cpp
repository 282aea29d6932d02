// Means and standard deviations of values whose mean is large against their
// spread, as kezprep writes them to the summary file and to the data set's
// trailer: both exact to the digits, the trailer's doubles to rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dsimage.h"
#include "prep/prepstate.h"
#include "preptest.h"

namespace {

// The doubles of block b (0 means, 1 standard deviations, 2 minima, 3
// maxima) of the trailer's last record, for nvars names.
std::vector<double> pmtrailer(const std::string& img, int nvars, int b) {
  const std::vector<std::string> recs = dsimage::records(img);
  const std::string& t8 = recs.back();
  const std::size_t at = static_cast<std::size_t>(nvars) * (8 + 4 + 8 * b);
  std::vector<double> r(static_cast<std::size_t>(nvars));
  if (t8.size() < at + 8 * r.size()) return {};
  std::memcpy(r.data(), t8.data() + at, 8 * r.size());
  return r;
}

// The summary file's row of a variable: the line that starts with its name.
std::string pmrow(const std::string& sum, const std::string& name) {
  const std::string key = "\n" + name;
  const std::size_t p = sum.find(key);
  if (p == std::string::npos) return "";
  return sum.substr(p + 1, sum.find('\n', p + 1) - p - 1);
}

TEST(PrepMoments, SummaryAndTrailerKeepTheDigits) {
  struct {
    const char* raw;
    double mean, sd;
    const char* row;  // the summary's row of v
  } const cases[] = {
      // Held as 16777216, 16777220, 16777220.
      {"1 16777217\n2 16777219\n3 16777220\n", 50331656.0 / 3, 2.309401076758503,
       "v         3   1.68E+07   2.309401   1.68E+07   1.68E+07"},
      // Dates as yyyymmdd, held as 20240300, 20240302, 20240304.
      {"1 20240301\n2 20240302\n3 20240305\n", 20240302.0, 2.0,
       "v         3   2.02E+07        2.0   2.02E+07   2.02E+07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    preptest::WorkDir wd;
    preptest::put("run.kzp", "ASCII DATA FILES = data.txt;\nLEVEL 1 VAR = v;\n");
    preptest::put("data.txt", c.raw);
    kez::PrepState st;
    std::string screen;
    ASSERT_EQ(preptest::runprep(st, {"-r", "run"}, screen), 0) << screen;
    const std::string img = preptest::slurp("run.dat");
    const std::vector<double> mean = pmtrailer(img, 3, 0), sd = pmtrailer(img, 3, 1);
    ASSERT_EQ(sd.size(), 3u);
    EXPECT_NEAR(mean[2], c.mean, 1e-15 * c.mean);
    EXPECT_NEAR(sd[2], c.sd, 1e-9 * c.sd);
    const std::string row = pmrow(preptest::slurp("run.sum"), "v       ");
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(row, pmrow(screen, "v       "));
  }
}

}  // namespace
