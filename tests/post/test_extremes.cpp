// The readers on a report of extreme values (fixtures/post/extreme.out, its
// tables written by the report writer): resgrid in every mode, padded and
// comma-separated, alone and beside itself, keeps each number apart and
// reads each as the report wrote it, with every text in parentheses under
// its estimate; chicmp tests it against the nested run; update writes each
// estimate back so that the control-file reader takes it as the same number.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/tokens.h"
#include "numeric/incbeta.h"
#include "tests/childrun.h"
#include "tests/post/extremerows.h"
#include "tests/tempdir.h"

#if defined(RESGRID_EXE) && defined(UPDATE_EXE) && defined(CHICMP_EXE)

namespace fs = std::filesystem;
using kez::testutil::extremecount;
using kez::testutil::extremerows;
using kez::testutil::put;
using kez::testutil::reportnumber;
using kez::testutil::slurp;
using kez::testutil::startchild;
using kez::testutil::waitchild;

namespace extremetest {
namespace {

using kez::testutil::ProgRun;

ProgRun run(const char* exe, const fs::path& dir, const std::vector<std::string>& args) {
  return kez::testutil::runtoend(exe, dir, args);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The words of a line with the column (1-based) of each one's last
// character.
struct Word {
  std::string text;
  int last;
};
std::vector<Word> words(const std::string& line) {
  std::vector<Word> w;
  std::size_t i = 0;
  while ((i = line.find_first_not_of(' ', i)) != std::string::npos) {
    const std::size_t e = std::min(line.find(' ', i), line.size());
    w.push_back({line.substr(i, e - i), static_cast<int>(e)});
    i = e;
  }
  return w;
}

// A row of the report as the readers see it: the estimate and the standard
// error the report wrote (NaN for "------"; none for a fixed parameter).
struct Written {
  std::string name;
  bool free = false;
  double est = 0, se = 0;
};

// The rows of the report's first table.
std::vector<Written> written(const std::string& report) {
  std::vector<Written> rows;
  const std::vector<std::string> l = lines(report);
  std::size_t i = 0;
  while (!l[i].starts_with("Log Likelihood:")) ++i;
  for (i += 4; i < l.size() && !l[i].empty(); ++i) {
    const std::vector<Word> w = words(l[i]);
    Written r;
    r.name = w.at(1).text;
    r.free = w.at(2).text == "T";
    r.est = reportnumber(w.at(3).text);
    if (r.free) r.se = w.at(4).text == "------" ? std::nan("") : reportnumber(w.at(4).text);
    rows.push_back(r);
  }
  return rows;
}

// A number of resgrid's table with n decimals, read back: the value to half
// a unit of its last decimal (a huge value's digits are exactly those of the
// double).
void expectshown(const std::string& text, double v, int n) {
  char* end = nullptr;
  const double got = std::strtod(text.c_str(), &end);
  ASSERT_EQ(end, text.c_str() + text.size()) << text;
  EXPECT_NEAR(got, v, 0.5 * std::pow(10.0, -n) + std::fabs(v) * 1e-15) << text;
}

class Extremes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"extreme.out", "extreme0.out"})
      fs::copy_file(fs::path(KEZ_FIXTURES) / "post" / f, t.dir / f);
    rows = written(slurp(t.file("extreme.out")));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(extremecount));
  }
  kez::testutil::TempDir t;
  std::vector<Written> rows;
};

// The padded table: every estimate and every text in parentheses a word of
// its own, each read back; each text in parentheses ends under its
// estimate's last decimal; no field in asterisks.
TEST_F(Extremes, ResultsTableInEveryMode) {
  const std::int64_t dof = kez::testutil::extremeobs - kez::testutil::extremefree;
  const struct {
    std::vector<std::string> opts;
    int mode, n;
  } modes[] = {{{}, 2, 4},      {{"-t"}, 3, 4}, {{"-p"}, 4, 4},
               {{"-ns"}, 1, 4}, {{"-NS"}, 0, 4}, {{"-1"}, 2, 1},
               {{"-t", "-10"}, 3, 10},           {{"-s", "-p", "-2"}, 4, 2}};
  for (const auto& m : modes) {
    for (int ncols : {1, 2}) {
      std::vector<std::string> args = m.opts;
      for (int c = 0; c < ncols; ++c) args.push_back("extreme");
      SCOPED_TRACE(::testing::PrintToString(args));
      const ProgRun g = run(RESGRID_EXE, t.dir, args);
      ASSERT_EQ(g.status, 0) << g.screen;
      EXPECT_EQ(g.screen.find("****"), std::string::npos) << g.screen;
      const std::vector<std::string> l = lines(g.screen);
      std::size_t at = 2;
      for (const Written& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_LT(at, l.size());
        const std::vector<Word> est = words(l[at++]);
        ASSERT_FALSE(est.empty());
        EXPECT_EQ(est[0].text, r.name);
        // The estimates, each perhaps followed by its mark.
        std::vector<Word> cells;
        for (std::size_t k = 1; k < est.size(); ++k) {
          if (est[k].text.find_first_not_of('*') == std::string::npos) {
            EXPECT_GE(m.mode, 1);
            continue;
          }
          cells.push_back(est[k]);
          expectshown(est[k].text, r.est, m.n);
        }
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(ncols)) << l[at - 1];
        if (m.mode < 2) continue;
        ASSERT_LT(at, l.size());
        const std::vector<Word> under = words(l[at++]);
        if (!r.free) {
          EXPECT_TRUE(under.empty()) << l[at - 1];
          continue;
        }
        ASSERT_EQ(under.size(), static_cast<std::size_t>(ncols)) << l[at - 1];
        for (int c = 0; c < ncols; ++c) {
          const std::string& u = under[static_cast<std::size_t>(c)].text;
          ASSERT_TRUE(u.front() == '(' && u.back() == ')') << u;
          EXPECT_EQ(under[static_cast<std::size_t>(c)].last - 1,
                    cells[static_cast<std::size_t>(c)].last)
              << l[at - 2] << "\n" << l[at - 1];
          const std::string in = u.substr(1, u.size() - 2);
          const double tstat = std::fabs(r.est / r.se);
          const bool none =
              std::isnan(r.se) || (m.mode >= 3 && (r.se == 0 || !std::isfinite(tstat)));
          if (none) {
            EXPECT_EQ(in, std::string(static_cast<std::size_t>(m.n + 2), '-'));
          } else if (m.mode == 2) {
            expectshown(in, r.se, m.n);
          } else if (m.mode == 3) {
            expectshown(in, tstat, m.n);
          } else {
            const double p = kez::ttwosided(r.est / r.se, static_cast<double>(dof));
            if (in.front() == '<')
              EXPECT_LT(p, 0.5 * std::pow(10.0, -m.n));
            else
              expectshown(in, p, m.n);
          }
        }
      }
      ASSERT_LT(at + 1, l.size());
      EXPECT_TRUE(l[at + 1].starts_with("ln-L")) << g.screen;
    }
  }
}

TEST_F(Extremes, CommaSeparatedTable) {
  const ProgRun g = run(RESGRID_EXE, t.dir, {"-c", "-t", "extreme", "extreme"});
  ASSERT_EQ(g.status, 0) << g.screen;
  const std::vector<std::string> l = lines(g.screen);
  std::size_t at = 2;
  for (const Written& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> cells;
    std::stringstream ss(l.at(at++));
    for (std::string c; std::getline(ss, c, ',');) cells.push_back(c);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], r.name);
    for (std::size_t c = 1; c <= 2; ++c)
      expectshown(cells[c].substr(0, cells[c].find(' ')), r.est, 4);
    ++at;  // the t-statistics
  }
}

TEST_F(Extremes, LikelihoodRatioTestReadsBothReports) {
  const ProgRun c = run(CHICMP_EXE, t.dir, {"extreme0", "extreme"});
  EXPECT_EQ(c.status, 0) << c.screen;
  // P(chi2 with 1 degree of freedom > 11.5) = erfc(sqrt(5.75)) =
  // 0.000695961899 (mpmath).
  EXPECT_EQ(c.screen,
            "Number of parameters 17; log-likelihood -1240.25\n"
            "Number of parameters 18; log-likelihood -1234.50\n"
            "With 1 degrees of freedom, P(chi2 > 2*5.75) = 0.000696 \n")
      << c.screen;
}

TEST_F(Extremes, UpdateWritesEachEstimateAsTheReportShowsIt) {
  put(t.file("extreme.kez"), "DSN = extreme;\nSTARTING VALUES;\nordin T 0;\n");
  const ProgRun u = run(UPDATE_EXE, t.dir, {"extreme"});
  ASSERT_EQ(u.status, 0) << u.screen;
  const std::vector<std::string> l = lines(slurp(t.file("extreme.kez")));
  ASSERT_EQ(l.size(), 3u + rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(l[i + 2]);
    const std::vector<Word> w = words(l[i + 2]);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].text, rows[i].name);
    EXPECT_EQ(w[1].text, rows[i].free ? "T" : "F");
    double v = 0;
    int err = 0;
    kez::rdreal8(w[2].text, v, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(v, rows[i].est);
  }
  EXPECT_EQ(l.back(), ";");
}

}  // namespace
}  // namespace extremetest

#endif
