// The estimation options end to end on the pupils-in-schools example: each
// folder under fixtures/kezopts holds a variant of examples/schools/schools.kez
// (every one converged tightly); the test copies the example's raw data and
// kezprep control file beside it, makes the data set in-process and runs the
// built kez. The outputs are read as the post-estimation programs read them
// and compared with the plain run: the same estimates and log-likelihood
// whatever the search, two rounds or the gradient check, and standard errors
// that differ from the BHHH ones only as the option says. The three kinds of
// standard errors are also formed in the test from the evaluation itself at
// the plain run's estimates (outer products, and a Hessian from central
// differences of the analytic gradient), and the gradient check's analytic
// column against the evaluation's gradient at the starting values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/keylines.h"
#include "tests/estimate/likharness.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;

const char* const kBhhh = "BHHH-based, non-corrected";
const char* const kNum = "Based on numerical Hessian";
const char* const kHuber = "==== Huber-corrected ====";
const int kParms = 5;  // b0, bses, bgirl, bmean, sds

fs::path schoolsexample() { return fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools"; }
fs::path variant(const std::string& name) { return fs::path(KEZ_FIXTURES) / "kezopts" / name; }

// Copies the example's raw data and kezprep control file into dir and
// makes schools.dat there.
int makeschools(const testutil::TempDir& t) {
  for (const char* f : {"pupils.txt", "schools.kzp"})
    fs::copy_file(schoolsexample() / f, t.dir / f, fs::copy_options::overwrite_existing);
  return testutil::prepdataset(t, "schools");
}

struct ResultRow {
  std::string name;
  bool free = false;
  double est = 0.0;
  double se = NAN;
};
struct ResultTable {
  std::string title;
  double lnl = NAN;
  std::vector<ResultRow> rows;
};
struct GradRow {
  std::string name;
  double num = NAN, ana = NAN, rel = NAN;
};

// What one run left: its status and screen, its output file and what the
// test reads from it.
struct VariantRun {
  int status = -1;
  std::string screen, out;
  testutil::KeyRead keys;
  std::vector<ResultTable> tables;
  std::vector<double> iterlnl;  // every ITERATION line's log-likelihood
  std::vector<GradRow> gradcheck;
  std::string fault;  // a line the test could not read
};

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

double number(const std::string& tok) {
  if (tok == "Infinity") return INFINITY;
  char* end = nullptr;
  const double v = std::strtod(tok.c_str(), &end);
  return (end && *end == '\0' && !tok.empty()) ? v : NAN;
}

void readrun(VariantRun& r) {
  r.keys = testutil::readkeys(r.out);
  const std::vector<std::string> l = testutil::keydetail::split(r.out);
  auto bad = [&](std::size_t i) {
    if (r.fault.empty()) r.fault = "line " + std::to_string(i + 1) + ": " + l[i];
  };
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (l[i].rfind("ITERATION ", 0) == 0) {
      const std::size_t p = l[i].find("LOG-LIKELIHOOD:");
      std::istringstream in(p == std::string::npos ? "" : l[i].substr(p + 15));
      std::string tok;
      if (!(in >> tok) || std::isnan(number(tok))) bad(i);
      r.iterlnl.push_back(number(tok));
    } else if (l[i].rfind("Log Likelihood:", 0) == 0 && i + 3 < l.size() &&
               l[i + 2].find("Parameter    Free?") != std::string::npos) {
      ResultTable tb;
      tb.lnl = number(trim(l[i].substr(15)));
      tb.title = trim(l[i + 1]);
      std::size_t j = i + 4;
      for (; j < l.size() && !trim(l[j]).empty(); ++j) {
        std::istringstream in(l[j]);
        int k = 0;
        std::string flag, est, se, tstat;
        ResultRow row;
        if (!(in >> k >> row.name >> flag >> est)) bad(j);
        row.free = flag == "T";
        row.est = number(est);
        if (row.free && (in >> se)) row.se = number(se);
        if (k != static_cast<int>(tb.rows.size()) + 1 || std::isnan(row.est)) bad(j);
        tb.rows.push_back(row);
      }
      r.tables.push_back(tb);
      i = j;
    } else if (l[i] == "=                           GRADIENT CHECK                           =") {
      // The heading, its second line and an empty line, then the rows.
      std::size_t j = i + 1;
      while (j < l.size() && l[j].rfind("  NAME", 0) != 0) ++j;
      for (j += 2; j < l.size() && !trim(l[j]).empty(); ++j) {
        std::istringstream in(l[j]);
        GradRow g;
        std::string n, a, e;
        if (!(in >> g.name >> n >> a)) bad(j);
        in >> e;
        g.num = number(n);
        g.ana = number(a);
        g.rel = e.empty() ? 0.0 : number(e);
        r.gradcheck.push_back(g);
      }
      i = j;
    }
  }
}

// Runs a variant once per process; later tests read the same run.
const VariantRun& runvariant(const std::string& name) {
  static std::map<std::string, VariantRun> runs;
  auto it = runs.find(name);
  if (it != runs.end()) return it->second;
  VariantRun& r = runs[name];
  testutil::TempDir t("kez_opts_" + name);
  if (makeschools(t) != 0) {
    r.fault = "kezprep failed";
    return r;
  }
  fs::copy_file(variant(name) / "schools.kez", t.dir / "schools.kez");
  put((t.dir / "keys").string(), "");
  fs::create_directories(t.dir / "log");
  r.status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"schools"}, t.dir / "keys", t.dir / "log" / "screen"));
  r.screen = testutil::slurp((t.dir / "log" / "screen").string());
  r.out = testutil::slurp((t.dir / "schools.out").string());
  readrun(r);
  return r;
}

const ResultTable* table(const VariantRun& r, const std::string& title) {
  for (const ResultTable& t : r.tables)
    if (t.title == title) return &t;
  return nullptr;
}

std::vector<std::string> titles(const VariantRun& r) {
  std::vector<std::string> v;
  for (const ResultTable& t : r.tables) v.push_back(t.title);
  return v;
}

// How a variant's report should look beside the plain run's.
struct OptCase {
  const char* name;
  std::vector<std::string> titles;  // the result tables, in order
  int rounds;
  std::vector<long long> nest;  // "Number of parameters estimated:"
};
std::ostream& operator<<(std::ostream& os, const OptCase& c) { return os << c.name; }

const OptCase optcases[] = {
    {"plain", {kBhhh}, 1, {5}},
    {"tworound", {kBhhh}, 2, {4, 5}},
    {"huber", {kHuber, kBhhh}, 1, {5}},
    {"numsearch", {kNum}, 1, {5}},
    {"gradcheck", {kBhhh}, 1, {5}},
    {"numse", {kNum, kBhhh}, 1, {5}},
    // The numerical search started at the plain run's estimates with the
    // gradient checked there: it converges at the first iteration, whose
    // sums the gradient check made, and still reports numerical standard
    // errors.
    {"numsearchgc", {kNum}, 1, {5}},
};

class KezOptionsRun : public ::testing::TestWithParam<OptCase> {};

// Every variant converges, its key lines read without fault, its tables
// are those the option promises, and its estimates and log-likelihood are
// the plain run's.
TEST_P(KezOptionsRun, ConvergesToThePlainEstimates) {
  const OptCase& c = GetParam();
  const VariantRun& r = runvariant(c.name);
  ASSERT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(r.fault, "") << r.out;
  EXPECT_EQ(r.keys.fault, "");
  EXPECT_TRUE(r.keys.converged);
  EXPECT_EQ(r.keys.rounds, c.rounds);
  EXPECT_EQ(r.keys.nobs, 100);
  EXPECT_EQ(r.keys.nparm, kParms);
  EXPECT_EQ(r.keys.nest, c.nest);
  EXPECT_EQ(r.keys.rows, kParms);
  EXPECT_EQ(titles(r), c.titles);
  EXPECT_EQ(r.keys.tabletitle, c.titles.front());
  ASSERT_FALSE(r.tables.empty());
  ASSERT_FALSE(r.iterlnl.empty());
  // The readers' log-likelihood is the last iteration's, to the four
  // decimals the table shows.
  EXPECT_NEAR(r.keys.lnl, r.iterlnl.back(), 0.5e-4 + 1e-9);
  for (const ResultTable& t : r.tables) {
    EXPECT_EQ(t.lnl, r.keys.lnl) << t.title;
    ASSERT_EQ(t.rows.size(), static_cast<std::size_t>(kParms)) << t.title;
    for (const ResultRow& row : t.rows) {
      EXPECT_TRUE(row.free) << row.name;
      EXPECT_GT(row.se, 0.0) << t.title << " " << row.name;
    }
  }
  const VariantRun& p = runvariant("plain");
  ASSERT_EQ(p.status, 0);
  ASSERT_FALSE(p.tables.empty());
  ASSERT_FALSE(p.iterlnl.empty());
  EXPECT_NEAR(r.iterlnl.back(), p.iterlnl.back(), 1e-6);
  for (const ResultTable& t : r.tables) {
    for (int i = 0; i < kParms; ++i) {
      const ResultRow& a = t.rows[static_cast<std::size_t>(i)];
      const ResultRow& b = p.tables.front().rows[static_cast<std::size_t>(i)];
      EXPECT_EQ(a.name, b.name);
      EXPECT_NEAR(a.est, b.est, 2e-5 * std::fabs(b.est)) << t.title << " " << a.name;
    }
  }
  // Wherever a BHHH table is written it is the plain run's, up to the
  // small move of the converged point.
  if (const ResultTable* bh = table(r, kBhhh)) {
    for (int i = 0; i < kParms; ++i) {
      const double a = bh->rows[static_cast<std::size_t>(i)].se;
      const double b = p.tables.front().rows[static_cast<std::size_t>(i)].se;
      EXPECT_NEAR(a, b, 1e-3 * b) << bh->rows[static_cast<std::size_t>(i)].name;
    }
  }
  // A clean end: no error or warning box in a well-behaved run.
  EXPECT_EQ(r.out.find("\nERROR"), std::string::npos);
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(KezOptions, KezOptionsRun, ::testing::ValuesIn(optcases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first round of the two-round run keeps the school's deviation at 1:
// its report is the round banner and the continuation line; the second
// round's note gives the improvement with one more degree of freedom.
TEST(KezOptionsRounds, TwoRoundReport) {
  const VariantRun& r = runvariant("tworound");
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::string& o = r.out;
  const std::string b1 =
      "=                   ROUND 1 CONVERGED SUCCESSFULLY                   =";
  const std::string b2 =
      "=                   ROUND 2 CONVERGED SUCCESSFULLY                   =";
  const std::string fin =
      "=                 ESTIMATION CONVERGED SUCCESSFULLY                  =";
  const std::size_t p1 = o.find(b1), p2 = o.find(b2), pf = o.find(fin);
  ASSERT_NE(p1, std::string::npos);
  ASSERT_NE(p2, std::string::npos);
  ASSERT_NE(pf, std::string::npos);
  EXPECT_LT(p1, p2);
  EXPECT_LT(p2, pf);
  const std::size_t cont = o.find("Continuing with the next round of estimation...");
  EXPECT_GT(cont, p1);
  EXPECT_LT(cont, p2);
  // Round 1 writes no table and no criteria.
  EXPECT_EQ(o.substr(p1, p2 - p1).find("Log Likelihood:"), std::string::npos);
  EXPECT_EQ(o.substr(p1, p2 - p1).find("Convergence based on:"), std::string::npos);
  // sds stays at 1 through round 1: the last iteration before the round
  // banner logs it so.
  const std::string round1 = o.substr(0, p1);
  const std::size_t lastsds = round1.rfind("\nsds ");
  EXPECT_EQ(lastsds, std::string::npos) << "sds is listed as free in round 1";
  // The likelihood-ratio note: the improvement between the last ITERATION
  // lines of the two rounds.
  const std::size_t note = o.find("The log-likelihood improved by", p2);
  ASSERT_NE(note, std::string::npos);
  ASSERT_LT(note, pf);
  double lnl1 = NAN;
  {
    const std::vector<std::string> l = testutil::keydetail::split(round1);
    for (const std::string& s : l)
      if (s.rfind("ITERATION ", 0) == 0) {
        std::istringstream in(s.substr(s.find("LOG-LIKELIHOOD:") + 15));
        in >> lnl1;
      }
  }
  std::istringstream in(o.substr(note + 30));
  double d = NAN;
  in >> d;
  EXPECT_NEAR(d, r.iterlnl.back() - lnl1, 0.6e-4);
  EXPECT_GT(d, 0.0);
  EXPECT_NE(o.find("with 1 extra degrees of freedom.  P(chi2 > 2*", note), std::string::npos);
}

// The gradient check at the starting values: the analytic column is the
// evaluation's own gradient, the relative error column is (n - g)/g, and
// the forward differences agree with the analytic gradient to four
// significant digits wherever it exceeds 1e-3 in size.
TEST(KezOptionsGradcheck, AgreesWithForwardDifferences) {
  const VariantRun& r = runvariant("gradcheck");
  ASSERT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(r.gradcheck.size(), static_cast<std::size_t>(kParms)) << r.out;
  EXPECT_NE(r.out.find("VARIABLE      NUMERICAL       ANALYTICAL      RELATIVE\n"
                       "  NAME         GRADIENT        GRADIENT         ERROR\n\n"),
            std::string::npos);
  // Once: a one-round run checks at its first iteration only.
  EXPECT_EQ(r.out.find("GRADIENT CHECK", r.out.find("GRADIENT CHECK") + 1), std::string::npos);

  testutil::TempDir t("kez_opts_gc");
  ASSERT_EQ(makeschools(t), 0);
  testutil::LikWorld w(t, "schools", testutil::slurp((variant("plain") / "schools.kez").string()));
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x0 = {0, 0, 0, 0, 1};
  const testutil::LikEval e = w.eval(111, x0);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  const char* names[] = {"b0", "bses", "bgirl", "bmean", "sds"};
  for (int i = 0; i < kParms; ++i) {
    const GradRow& g = r.gradcheck[static_cast<std::size_t>(i)];
    const double ge = e.grad1[static_cast<std::size_t>(i)];
    EXPECT_EQ(g.name, names[i]);
    EXPECT_NEAR(g.ana, ge, 1e-7 * std::fabs(ge) + 1e-12) << g.name;
    if (std::fabs(g.ana) > 1e-3) {
      EXPECT_NEAR(g.num, g.ana, 0.5e-4 * std::fabs(g.ana)) << g.name;
      EXPECT_NEAR(g.rel, (g.num - g.ana) / g.ana, 1e-7 + 1e-6 * std::fabs(g.rel)) << g.name;
      EXPECT_LT(std::fabs(g.rel), 0.5e-4) << g.name;
    }
  }
}

// ITERATIONS 0 with the gradient check: the check and the log-likelihood at
// the starting values, then the run ends normally without any round
// report, so the readers find no banner and no table.
TEST(KezOptionsGradcheck, ZeroIterations) {
  const VariantRun& r = runvariant("gradcheck0");
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.keys.fault, "");
  EXPECT_EQ(r.keys.rounds, 0);
  EXPECT_FALSE(r.keys.havelnl);
  EXPECT_TRUE(r.tables.empty());
  EXPECT_TRUE(r.iterlnl.empty());
  EXPECT_EQ(r.out.find("ESTIMATION"), std::string::npos);
  // The same check as the iterating run's, and the log-likelihood (23
  // columns, 8 decimals) that run's first iteration logs.
  const VariantRun& g = runvariant("gradcheck");
  ASSERT_EQ(g.status, 0) << g.screen;
  ASSERT_EQ(r.gradcheck.size(), g.gradcheck.size());
  for (std::size_t i = 0; i < r.gradcheck.size(); ++i) {
    EXPECT_EQ(r.gradcheck[i].num, g.gradcheck[i].num);
    EXPECT_EQ(r.gradcheck[i].ana, g.gradcheck[i].ana);
  }
  const std::string rule(70, '=');
  const std::size_t p = r.out.find("\n" + rule + "\n\nLog Likelihood:");
  ASSERT_NE(p, std::string::npos) << r.out;
  const std::string line = r.out.substr(p + 73, r.out.find('\n', p + 73) - p - 73);
  ASSERT_EQ(line.size(), 15u + 23u) << line;
  EXPECT_EQ(line.substr(line.size() - 9, 1), ".");
  ASSERT_FALSE(g.iterlnl.empty());
  EXPECT_NEAR(number(trim(line.substr(15))), g.iterlnl.front(), 0.5e-6);
  EXPECT_NE(r.out.find(line + "\n\n" + rule + "\n"), std::string::npos);
}

// Inverse of a small symmetric positive definite matrix (Gauss-Jordan with
// partial pivoting), column-major n x n.
std::vector<double> inverse(std::vector<double> a, int n) {
  std::vector<double> b(static_cast<std::size_t>(n * n), 0.0);
  auto A = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i + n * j)]; };
  auto B = [&](int i, int j) -> double& { return b[static_cast<std::size_t>(i + n * j)]; };
  for (int i = 0; i < n; ++i) B(i, i) = 1.0;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int i = c + 1; i < n; ++i)
      if (std::fabs(A(i, c)) > std::fabs(A(p, c))) p = i;
    for (int j = 0; j < n; ++j) {
      std::swap(A(c, j), A(p, j));
      std::swap(B(c, j), B(p, j));
    }
    const double d = A(c, c);
    for (int j = 0; j < n; ++j) {
      A(c, j) /= d;
      B(c, j) /= d;
    }
    for (int i = 0; i < n; ++i) {
      if (i == c) continue;
      const double f = A(i, c);
      for (int j = 0; j < n; ++j) {
        A(i, j) -= f * A(c, j);
        B(i, j) -= f * B(c, j);
      }
    }
  }
  return b;
}

std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, int n) {
  std::vector<double> c(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        c[static_cast<std::size_t>(i + n * j)] +=
            a[static_cast<std::size_t>(i + n * k)] * b[static_cast<std::size_t>(k + n * j)];
  return c;
}

// The standard errors of each option formed in the test at the plain run's
// estimates: BHHH from the outer products (minus matrix 1), the numerical
// Hessian from central differences of the analytic gradient, and Huber's
// sandwich of the two; each against the report's table.
TEST(KezOptionsStdErr, AgainstTheEvaluation) {
  const VariantRun& p = runvariant("plain");
  ASSERT_EQ(p.status, 0) << p.screen;
  ASSERT_FALSE(p.tables.empty());
  std::vector<double> x;
  for (const ResultRow& row : p.tables.front().rows) x.push_back(row.est);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(kParms));

  testutil::TempDir t("kez_opts_se");
  ASSERT_EQ(makeschools(t), 0);
  testutil::LikWorld w(t, "schools", testutil::slurp((variant("plain") / "schools.kez").string()));
  ASSERT_TRUE(w.ready()) << w.messages();
  const testutil::LikEval e = w.eval(111, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_NEAR(e.lnl, p.iterlnl.back(), 1e-6);
  const int n = kParms;
  std::vector<double> negm1(e.mat1);
  for (double& v : negm1) v = -v;
  std::vector<double> hess(static_cast<std::size_t>(n * n));
  for (int i = 0; i < n; ++i) {
    const double h = 1e-5 * std::max(1.0, std::fabs(x[static_cast<std::size_t>(i)]));
    std::vector<double> up(x), dn(x);
    up[static_cast<std::size_t>(i)] += h;
    dn[static_cast<std::size_t>(i)] -= h;
    const testutil::LikEval eu = w.eval(111, up), ed = w.eval(111, dn);
    for (int j = 0; j < n; ++j)
      hess[static_cast<std::size_t>(j + n * i)] =
          (eu.grad1[static_cast<std::size_t>(j)] - ed.grad1[static_cast<std::size_t>(j)]) /
          (2 * h);
  }
  std::vector<double> negh(static_cast<std::size_t>(n * n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      negh[static_cast<std::size_t>(i + n * j)] =
          -0.5 * (hess[static_cast<std::size_t>(i + n * j)] +
                  hess[static_cast<std::size_t>(j + n * i)]);
  const std::vector<double> vb = inverse(negm1, n);
  const std::vector<double> vh = inverse(negh, n);
  const std::vector<double> vr = product(product(vh, negm1, n), vh, n);
  auto se = [&](const std::vector<double>& v, int i) {
    return std::sqrt(v[static_cast<std::size_t>(i + n * i)]);
  };
  struct Want {
    const char* run;
    const char* title;
    const std::vector<double>* v;
  };
  const Want wants[] = {
      {"plain", kBhhh, &vb},     {"huber", kBhhh, &vb},     {"huber", kHuber, &vr},
      {"numse", kBhhh, &vb},     {"numse", kNum, &vh},      {"numsearch", kNum, &vh},
      {"gradcheck", kBhhh, &vb}, {"tworound", kBhhh, &vb},   {"numsearchgc", kNum, &vh},
  };
  for (const Want& wt : wants) {
    const VariantRun& r = runvariant(wt.run);
    const ResultTable* tb = table(r, wt.title);
    ASSERT_NE(tb, nullptr) << wt.run << ": " << wt.title;
    for (int i = 0; i < n; ++i) {
      const ResultRow& row = tb->rows[static_cast<std::size_t>(i)];
      EXPECT_NEAR(row.se, se(*wt.v, i), 1e-3 * se(*wt.v, i))
          << wt.run << ", " << wt.title << ", " << row.name;
    }
  }
  // The options' standard errors differ from the BHHH ones: the sandwich
  // and the Hessian are other estimators, not copies of it.
  bool hdiffer = false, rdiffer = false;
  for (int i = 0; i < n; ++i) {
    hdiffer = hdiffer || std::fabs(se(vh, i) - se(vb, i)) > 1e-2 * se(vb, i);
    rdiffer = rdiffer || std::fabs(se(vr, i) - se(vb, i)) > 1e-2 * se(vb, i);
  }
  EXPECT_TRUE(hdiffer);
  EXPECT_TRUE(rdiffer);
}

}  // namespace
}  // namespace kez

#endif  // KEZ_EXE
