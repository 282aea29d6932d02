// The post-estimation programs on output files that kez itself wrote: a
// binary logit estimated over a kezprep data set, its control file updated
// with the estimates and run again; a restricted run beside the full one for
// the likelihood-ratio test; the results table read back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/chisq.h"
#include "tests/childrun.h"
#include "tests/tempdir.h"

#if defined(RESGRID_EXE) && defined(UPDATE_EXE) && defined(CHICMP_EXE) && defined(KEZ_EXE) && \
    defined(KEZPREP_EXE)

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;
using kez::testutil::startchild;
using kez::testutil::TempDir;
using kez::testutil::waitchild;

namespace {

using kez::testutil::ProgRun;

ProgRun run(const char* exe, const fs::path& dir, const std::vector<std::string>& args) {
  return kez::testutil::runtoend(exe, dir, args);
}

// The numbers of the output file's results table: per parameter its
// estimate and standard error, in order; and the final log-likelihood.
struct Results {
  std::vector<std::string> names;
  std::vector<double> est, se;
  double lnl = 0.0;
};

Results results(const std::string& out) {
  Results r;
  std::istringstream in(out);
  std::string line;
  static const std::regex row(R"(^\s+\d+\s+(\S+)\s+T\s+(\S+)\s+(\S+)\s+\S+\s*$)");
  static const std::regex lnl(R"(^Log Likelihood:\s+(\S+))");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, lnl)) r.lnl = std::stod(m[1]);
    if (std::regex_match(line, m, row)) {
      r.names.push_back(m[1]);
      r.est.push_back(std::stod(m[2]));
      r.se.push_back(std::stod(m[3]));
    }
  }
  return r;
}

// The log-likelihoods of the iterations, in order.
std::vector<double> iterations(const std::string& out) {
  std::vector<double> v;
  static const std::regex it(R"(^ITERATION\s+\d+\s+LOG-LIKELIHOOD:\s+(\S+))");
  std::istringstream in(out);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, it)) v.push_back(std::stod(m[1]));
  return v;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path src = fs::path(KEZ_FIXTURES) / "lik" / "logit";
    for (const char* f : {"data.kzp", "data.txt", "model.kez"})
      fs::copy_file(src / f, t.dir / f);
    ASSERT_EQ(run(KEZPREP_EXE, t.dir, {"-r", "data"}).status, 0);
  }
  // kez on control file `name`, which must end normally.
  std::string kez(const std::string& name) {
    const ProgRun r = run(KEZ_EXE, t.dir, {"-r", name});
    EXPECT_EQ(r.status, 0) << r.screen;
    return slurp((t.dir / (name + ".out")).string());
  }
  TempDir t;
};

TEST_F(RoundTrip, UpdatedStartingValuesConvergeAtOnce) {
  const std::string first = kez("model");
  const Results a = results(first);
  ASSERT_EQ(a.names, (std::vector<std::string>{"b0", "g1", "g2"})) << first;
  const ProgRun u = run(UPDATE_EXE, t.dir, {"model"});
  ASSERT_EQ(u.status, 0) << u.screen;
  // The new block holds the table's estimates.
  const std::string ctl = slurp((t.dir / "model.kez").string());
  const std::string block = ctl.substr(ctl.find("STARTING VALUES;"));
  for (std::size_t i = 0; i < a.names.size(); ++i) {
    std::smatch m;
    const std::regex entry(a.names[i] + R"(\s+T\s+(\S+))");
    ASSERT_TRUE(std::regex_search(block, m, entry)) << block;
    EXPECT_NEAR(std::stod(m[1]), a.est[i], 1e-9 * std::max(1.0, std::fabs(a.est[i])));
  }
  const std::string second = kez("model");
  const std::vector<double> it = iterations(second);
  ASSERT_EQ(it.size(), 1u) << second;
  EXPECT_NEAR(it[0], iterations(first).back(), 1e-6);
  EXPECT_NE(second.find("ESTIMATION CONVERGED SUCCESSFULLY"), std::string::npos);
}

TEST_F(RoundTrip, LikelihoodRatioAndResultsTable) {
  // The restricted run fixes g2 at 0.
  std::string ctl = slurp((t.dir / "model.kez").string());
  ctl.replace(ctl.find("g2 T 0.8"), 8, "g2 F 0");
  put((t.dir / "small.kez").string(), ctl);
  const Results full = results(kez("model"));
  const Results small = results(kez("small"));
  ASSERT_EQ(full.names.size(), 3u);
  ASSERT_EQ(small.names.size(), 2u);
  const ProgRun c = run(CHICMP_EXE, t.dir, {"small", "model"});
  ASSERT_EQ(c.status, 0) << c.screen;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      c.screen, m, std::regex(R"(With 1 degrees of freedom, P\(chi2 > 2\*\s*(\S+)\) = (\S+))")))
      << c.screen;
  // The difference printed at two decimals; the p-value of twice the
  // difference of the final log-likelihoods, at the printed digits.
  const std::string fullout = slurp((t.dir / "model.out").string());
  const std::string smallout = slurp((t.dir / "small.out").string());
  const double diff = iterations(fullout).back() - iterations(smallout).back();
  EXPECT_NEAR(std::stod(m[1]), diff, 0.005);
  EXPECT_NEAR(std::stod(m[2]), kez::chisqp(2 * diff, 1), 1e-6);
  EXPECT_NEAR(diff, full.lnl - small.lnl, 1e-4);

  // The comma form of the results table: the estimates and standard errors
  // of both runs, at four decimals.
  const ProgRun g = run(RESGRID_EXE, t.dir, {"-c", "model", "small"});
  ASSERT_EQ(g.status, 0) << g.screen;
  std::istringstream in(g.screen);
  std::string line;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  auto cellnum = [](const std::string& s) {
    std::string v;
    for (char ch : s)
      if ((ch >= '0' && ch <= '9') || ch == '.' || ch == '-') v += ch;
    return v.empty() ? NAN : std::stod(v);
  };
  for (std::size_t i = 0; i < full.names.size(); ++i) {
    bool found = false;
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
      if (rows[r].empty() || rows[r][0].find(full.names[i]) == std::string::npos) continue;
      found = true;
      ASSERT_GE(rows[r].size(), 2u) << g.screen;
      EXPECT_NEAR(cellnum(rows[r][1]), full.est[i], 5e-5) << g.screen;
      EXPECT_NEAR(cellnum(rows[r + 1][1]), full.se[i], 5e-5) << g.screen;
      if (i < small.names.size()) {
        ASSERT_GE(rows[r].size(), 3u) << g.screen;
        EXPECT_NEAR(cellnum(rows[r][2]), small.est[i], 5e-5) << g.screen;
        EXPECT_NEAR(cellnum(rows[r + 1][2]), small.se[i], 5e-5) << g.screen;
      }
      break;
    }
    EXPECT_TRUE(found) << full.names[i] << "\n" << g.screen;
  }
}

TEST_F(RoundTrip, ThreeDigitExponentThroughReportUpdateAndTable) {
  // g2 fixed at 1e-120: the report writes it in the three-digit exponent
  // form, update writes it back so that the next run starts from the same
  // number, and resgrid reads it as that number.
  std::string ctl = slurp((t.dir / "model.kez").string());
  ctl.replace(ctl.find("g2 T 0.8"), 8, "g2 F 1e-120");
  put((t.dir / "model.kez").string(), ctl);
  const std::string row = "  3  g2          F     1.000000-120";
  const std::string first = kez("model");
  EXPECT_NE(first.find(row + "\n"), std::string::npos) << first;
  const ProgRun u = run(UPDATE_EXE, t.dir, {"model"});
  ASSERT_EQ(u.status, 0) << u.screen;
  const std::string updated = slurp((t.dir / "model.kez").string());
  EXPECT_NE(updated.find("\ng2          F          1E-120\n"), std::string::npos) << updated;
  const std::string second = kez("model");
  EXPECT_NE(second.find(row + "\n"), std::string::npos) << second;
  const ProgRun g = run(RESGRID_EXE, t.dir, {"-c", "-10", "model"});
  ASSERT_EQ(g.status, 0) << g.screen;
  EXPECT_NE(g.screen.find("\ng2,0.0000000000\n"), std::string::npos) << g.screen;
}

TEST_F(RoundTrip, LikelihoodRatioJudgesTheDataNotTheirSpelling) {
  // The full run reads the data set as "data"; the nested run (g2 fixed at
  // 0) names it in other ways.
  const std::string model = slurp((t.dir / "model.kez").string());
  std::string nested = model;
  nested.replace(nested.find("g2 T 0.8"), 8, "g2 F 0");
  put((t.dir / "full.kez").string(), model);
  kez("full");
  fs::create_symlink("data.dat", t.dir / "link.dat");
  const std::vector<std::string> spellings = {"./data", "'" + (t.dir / "data").string() + "'",
                                              "link"};
  for (const std::string& dsn : spellings) {
    SCOPED_TRACE(dsn);
    std::string ctl = nested;
    ctl.replace(ctl.find("DSN = data;"), 11, "DSN = " + dsn + ";");
    put((t.dir / "nested.kez").string(), ctl);
    kez("nested");
    const ProgRun c = run(CHICMP_EXE, t.dir, {"full", "nested"});
    EXPECT_EQ(c.status, 0) << c.screen;
    EXPECT_NE(c.screen.find("With 1 degrees of freedom, P(chi2 > 2*"), std::string::npos)
        << c.screen;
  }
  // Data sets of one name in three folders, each read from its own folder:
  // c holds a copy of a's, b other values of y for as many observations (a
  // data set made again would hold another date).
  std::string other;
  {
    std::istringstream in(slurp((t.dir / "data.txt").string()));
    int k = 0;
    for (std::string l; std::getline(in, l); ++k) {
      if (k % 3 == 0) l[l.find(' ') + 1] = l[l.find(' ') + 1] == '0' ? '1' : '0';
      other += l + "\n";
    }
  }
  for (const char* d : {"a", "b", "c"}) {
    fs::create_directory(t.dir / d);
    if (d[0] == 'c') {
      fs::copy_file(t.dir / "a" / "data.dat", t.dir / d / "data.dat");
    } else {
      fs::copy_file(t.dir / "data.kzp", t.dir / d / "data.kzp");
      put((t.dir / d / "data.txt").string(),
          d[0] == 'b' ? other : slurp((t.dir / "data.txt").string()));
      ASSERT_EQ(run(KEZPREP_EXE, t.dir / d, {"-r", "data"}).status, 0);
    }
    put((t.dir / d / "full.kez").string(), model);
    put((t.dir / d / "nested.kez").string(), nested);
    ASSERT_EQ(run(KEZ_EXE, t.dir / d, {"-r", d[0] == 'a' ? "full" : "nested"}).status, 0);
  }
  const ProgRun b = run(CHICMP_EXE, t.dir, {"a/full", "b/nested"});
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.screen, "ERROR: 'a/full.out' and 'b/nested.out' do not use the same observations.\n");
  const ProgRun c = run(CHICMP_EXE, t.dir, {"a/full", "c/nested"});
  EXPECT_EQ(c.status, 0) << c.screen;
  // A name that leads to no file is judged by its spelling.
  fs::remove(t.dir / "data.dat");
  const ProgRun gone = run(CHICMP_EXE, t.dir, {"full", "nested"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.screen, "ERROR: 'full.out' and 'nested.out' do not use the same observations.\n");
  fs::remove(t.dir / "b" / "data.dat");
  fs::remove(t.dir / "a" / "data.dat");
  EXPECT_EQ(run(CHICMP_EXE, t.dir, {"a/full", "b/nested"}).status, 0);
}

// A parameter name through every reader: the report's table, resgrid's
// table, chicmp, the block update writes and the run of the updated control
// file. `written` stands for g1 in the control file; b0 is replaced by
// `first` (as the control file spells it).
struct NameCase {
  const char* written;
  std::string name;  // as the programs show it; "" for a name kez refuses
  const char* refusal = "";  // the line naming a refused name
  const char* first = "b0";
};

TEST_F(RoundTrip, ParameterNamesComeBackThroughEveryReader) {
  const NameCase cases[] = {
      {"'a,b'", "a,b"},
      {"12", "12"},
      {"-1", "-1"},
      {"T", "T"},
      {"'------'", "------"},
      {"NaN", "NaN"},
      {"a*/b", "a*/b"},
      {"'a/b'", "a/b"},
      {"'x\vy'", "x\vy"},
      {"'\x01'", "\x01"},
      {"'\xc3\xa9t\xc3\xa9'", "\xc3\xa9t\xc3\xa9"},
      {"abcdefgh", "abcdefgh"},
      // Quoted, the first name too (update compares it with the report's).
      {"\"g1\"", "g1", "", "'b0'"},
      // Refused before the data are read.
      {"''", "", "The parameter name '' is empty."},
      {"'a b'", "", "The parameter name 'a b' may not hold a blank."},
      {"'a\tb'", "", "The parameter name 'a b' may not hold a blank."},
      {"'a;b'", "", "The parameter name 'a;b' may not hold ';'."},
      {"\"a'b\"", "", "The parameter name 'a'b' may not hold a quote."},
      {"'a\"b'", "", "The parameter name 'a\"b' may not hold a quote."},
      {"'a/*b'", "", "The parameter name 'a/*b' may not hold '/*'."},
  };
  const std::string model = slurp((t.dir / "model.kez").string());
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.written);
    std::string ctl = model;
    ctl.replace(ctl.find("g1 T 1"), 2, c.written);
    ctl.replace(ctl.find("b0 T -0.5"), 2, c.first);
    put((t.dir / "q.kez").string(), ctl);
    // The nested run for chicmp: g2 fixed at 0.
    ctl.replace(ctl.find("g2 T 0.8"), 8, "g2 F 0");
    put((t.dir / "r.kez").string(), ctl);
    fs::remove(t.dir / "q.out");
    const ProgRun k = run(KEZ_EXE, t.dir, {"-r", "q"});
    if (c.name.empty()) {
      EXPECT_EQ(k.status, 1) << k.screen;
      EXPECT_TRUE(k.screen.ends_with("followed by normal optimization.\n" +
                                     std::string(c.refusal) + "\n"))
          << k.screen;
      EXPECT_EQ(k.screen.find("ITERATION"), std::string::npos) << k.screen;
      continue;
    }
    ASSERT_EQ(k.status, 0) << k.screen;
    std::string padded = c.name;
    padded.resize(8, ' ');
    EXPECT_NE(slurp((t.dir / "q.out").string()).find("\n  2  " + padded + "    T "),
              std::string::npos);
    // resgrid: the name heads its row.
    const ProgRun g = run(RESGRID_EXE, t.dir, {"q"});
    ASSERT_EQ(g.status, 0) << g.screen;
    EXPECT_NE(g.screen.find("\n" + padded + "    1.1"), std::string::npos) << g.screen;
    // chicmp reads both reports.
    ASSERT_EQ(run(KEZ_EXE, t.dir, {"-r", "r"}).status, 0);
    const ProgRun x = run(CHICMP_EXE, t.dir, {"r", "q"});
    EXPECT_EQ(x.status, 0) << x.screen;
    EXPECT_NE(x.screen.find("With 1 degrees of freedom"), std::string::npos) << x.screen;
    // update writes the name as it was; the next run reads it back.
    const ProgRun u = run(UPDATE_EXE, t.dir, {"q"});
    ASSERT_EQ(u.status, 0) << u.screen;
    const std::string updated = slurp((t.dir / "q.kez").string());
    EXPECT_NE(updated.find("\n" + padded + "    T    1.1"), std::string::npos) << updated;
    const ProgRun again = run(KEZ_EXE, t.dir, {"-r", "q"});
    ASSERT_EQ(again.status, 0) << again.screen;
    const std::string out = slurp((t.dir / "q.out").string());
    EXPECT_NE(out.find("\n  2  " + padded + "    T     1.1"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  1  b0          T "), std::string::npos) << out;
  }
}

// The cells of resgrid's comma form with -p: per row of the table its
// estimate cell and the p-value cell under it, without the row's name.
std::vector<std::string> pcells(const std::string& screen) {
  std::vector<std::string> cells;
  std::istringstream in(screen);
  std::string line;
  while (std::getline(in, line) && !line.starts_with("ln-L")) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0) continue;
    std::string under;
    std::getline(in, under);
    cells.push_back(line.substr(comma) + " " + under);
  }
  return cells;
}

TEST_F(RoundTrip, PValuesOfJoinedReportsUseEachReportsDegreesOfFreedom) {
  // The same logit on the first 12 and the first 13 observations: 9 and 10
  // degrees of freedom for its three parameters.
  const std::string ctl = slurp((t.dir / "model.kez").string());
  put((t.dir / "r1.kez").string(), "OPTION OBSERVATIONS = 12;\n" + ctl);
  put((t.dir / "r2.kez").string(), "OPTION OBSERVATIONS = 13;\n" + ctl);
  kez("r1");
  kez("r2");
  const ProgRun one = run(RESGRID_EXE, t.dir, {"-c", "-p", "r1"});
  const ProgRun two = run(RESGRID_EXE, t.dir, {"-c", "-p", "r2"});
  const ProgRun both = run(RESGRID_EXE, t.dir, {"-c", "-p", "r1", "+", "r2"});
  ASSERT_EQ(one.status, 0) << one.screen;
  ASSERT_EQ(two.status, 0) << two.screen;
  ASSERT_EQ(both.status, 0) << both.screen;
  EXPECT_NE(one.screen.find("(Student's t, 9 degrees of freedom);"), std::string::npos)
      << one.screen;
  EXPECT_NE(two.screen.find("(Student's t, 10 degrees of freedom);"), std::string::npos)
      << two.screen;
  // Each report's rows in the joined column show the p-values and marks of
  // their own report.
  std::vector<std::string> own = pcells(one.screen);
  ASSERT_EQ(own.size(), 3u) << one.screen;
  for (const std::string& c : pcells(two.screen)) own.push_back(c);
  EXPECT_EQ(pcells(both.screen), own) << both.screen;
  EXPECT_NE(both.screen.find("NOTE:  Two-sided p-values in parentheses (Student's t);\n"
                             "       Significance: '*'=10%;  '**'=5%;  '***'=1%.\n\n"
                             "NOTE:  The degrees of freedom of Student's t differ between "
                             "reports:\n"
                             "       Column 1 (r1+r2):\n"
                             "          r1.out: 9 degrees of freedom\n"
                             "          r2.out: 10 degrees of freedom\n"),
            std::string::npos)
      << both.screen;
}

}  // namespace

#endif
