// The round report: banners, the likelihood-ratio note, the criteria, the
// variance estimators with their warning boxes, the result tables and the
// optional blocks, fed with matrices made here and compared with golden
// reports; the estimators against plain-loop inverses and sandwiches.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "common/specials.h"
#include "common/tokens.h"
#include "estimate/run/estreport.h"
#include "keylines.h"
#include "opttest.h"
#include "tests/post/extremerows.h"

namespace kez {
namespace {

using testutil::golden;
using testutil::readkeys;

// A round of n parameters: values, names, free flags, the two matrices and
// the work space of the report.
struct Round {
  // Values and free flags cover all n parameters; names packs 8 characters per parameter.
  std::vector<double> val;
  std::string names;
  std::vector<std::int32_t> free;
  // Number of free parameters. The matrices are q x q over the free ones only.
  std::int32_t q = 0;
  // m1 and m2 are inputs, column-major; w1 to w3 are filled by the report, as
  // EstimatorsAgreeWithPlainLoops checks.
  std::vector<double> m1, m2, w1, w2, w3;
  // q names of 8 blanks each, for the report to write into.
  std::vector<char> fn;
  ReportIn in;

  Round(std::vector<double> v, std::string nm, std::vector<std::int32_t> f)
      : val(std::move(v)), names(std::move(nm)), free(std::move(f)) {
    // q counts the free flags, so {1, 1, 0, 1} gives 3.
    for (auto x : free) q += x;
    const std::size_t qq = static_cast<std::size_t>(q) * q;
    m1.assign(qq, 0.0);
    m2.assign(qq, 0.0);
    w1.assign(qq, 0.0);
    w2.assign(qq, 0.0);
    w3.assign(qq, 0.0);
    fn.assign(static_cast<std::size_t>(q) * 8, ' ');
    in.n = static_cast<std::int32_t>(val.size());
    in.q = q;
    in.converged = true;
    // Ten options. The tests label index 3 Hessian, 4 variance-covariance matrix, 5 correlation
    // matrix, 6 table format, 7 starting value format, 8 Huber and 9 numerical standard errors;
    // index 1 at 3 keeps the likelihood-ratio note off the screen.
    in.outopts = {5, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    in.convcrit = {0.1, -1, -1, -1, 0.0123, 2.5e-7, 0.75, 1e-5};
    in.lnl = -1234.56789;
  }
  // Sets the q x q matrix M from rows given in full.
  static void set(std::vector<double>& M, int q, std::vector<double> rows) {
    // Rows given in reading order are stored column-major: rows[i q + j] goes to M[i + j q]. For
    // the symmetric matrices used here only the layout changes.
    for (int i = 0; i < q; ++i)
      for (int j = 0; j < q; ++j) M[static_cast<std::size_t>(i + j * q)] = rows[static_cast<std::size_t>(i * q + j)];
  }
  // Rebuilds every table from the current vectors, so changes to a round's fields after
  // construction are seen; report calls it on each run.
  ReportIn& wire() {
    in.parval = Table<const double>(val.data(), in.n);
    in.parname = Table<const char>(names.data(), static_cast<std::int64_t>(names.size()));
    in.freeflag = Table<const std::int32_t>(free.data(), in.n);
    in.m1 = m1.data();
    in.m2 = m2.data();
    in.w1 = w1.data();
    in.w2 = w2.data();
    in.w3 = w3.data();
    in.names = fn.data();
    return in;
  }
};

struct Out {
  int status = 0;
  std::string file, screen;
};

// Runs the report under runprogram with the file and screen channels captured in strings. The
// status is runprogram's result, 1 where the report ends the run. The channels are reset
// afterwards so later output is not captured, and estreport leaves its round in prev.
Out report(Round& r, PrevRound& prev) {
  Out o;
  ReportIn& in = r.wire();
  o.status = runprogram([&] {
    attachoutput(chout, &o.file);
    attachoutput(chscreen, &o.screen);
    estreport(in, prev);
    return 0;
  });
  resetstdchannels();
  return o;
}

// Four parameters, the third fixed: a concave surface, minus the outer
// products M1 and the numerical Hessian M2.
Round basic() {
  // Names of 8 characters each; with the third fixed, the matrices are 3 x 3.
  Round r({1.5, -0.25, 2.0, 0.875}, "beta0   beta1   fixed   sigma   ", {1, 1, 0, 1});
  // Each diagonal entry outweighs the rest of its row in magnitude (40 > 5 + 2, 25 > 5 + 3, 16 > 2
  // + 3), so M1 is negative definite, and M2 likewise.
  Round::set(r.m1, 3, {-40, 5, 2, 5, -25, -3, 2, -3, -16});
  Round::set(r.m2, 3, {-36, 4, 1, 4, -30, -2, 1, -2, -20});
  return r;
}

// Expects the report to match its golden file, screen and file alike, and
// the readers to find their key lines.
void expectgolden(const std::string& name, const Out& o) {
  EXPECT_EQ(o.status, 0);
  // golden gives the stored report of that name for comparison.
  EXPECT_EQ(o.file, golden(name, o.file)) << name;
  // Screen and file must carry the same text.
  EXPECT_EQ(o.screen, o.file) << name;
  const auto k = readkeys(o.file);
  // An empty fault means the key reader found what it looks for.
  EXPECT_EQ(k.fault, "") << name;
}

TEST(EstReport, BhhhDefault) {
  Round r = basic();
  PrevRound prev;
  const Out o = report(r, prev);
  expectgolden("bhhh_default.out", o);
  const auto k = readkeys(o.file);
  EXPECT_TRUE(k.havelnl);
  // -1234.56789 comes back at four decimals.
  EXPECT_DOUBLE_EQ(k.lnl, -1234.5679);
  EXPECT_EQ(k.tabletitle, "BHHH-based, non-corrected");
  // Fixed parameters count as rows too, so all four appear.
  EXPECT_EQ(k.rows, 4);
  EXPECT_EQ(k.rounds, 1);
  EXPECT_TRUE(k.converged);
  EXPECT_NE(o.file.find("Convergence based on:"), std::string::npos);
  // One table only.
  EXPECT_EQ(o.file.find("Based on numerical Hessian"), std::string::npos);
}

TEST(EstReport, NumericalSearchConcave) {
  Round r = basic();
  // Search type 1 with numerical standard errors: the numerical Hessian table replaces the BHHH
  // one.
  r.in.searchtype = 1;
  r.in.outopts[9] = 1;
  PrevRound prev;
  const Out o = report(r, prev);
  expectgolden("numsearch_concave.out", o);
  EXPECT_EQ(readkeys(o.file).tabletitle, "Based on numerical Hessian");
  EXPECT_EQ(o.file.find("BHHH-based"), std::string::npos);
  EXPECT_EQ(o.file.find("WARNING"), std::string::npos);
}

TEST(EstReport, HuberNegativeSandwich) {
  Round r = basic();
  r.in.outopts[8] = 1;
  // M2 not concave; M1 with a positive direction makes the sandwich's
  // first variance negative.
  Round::set(r.m2, 3, {-36, 0, 0, 0, 0.5, 0, 0, 0, -20});
  Round::set(r.m1, 3, {30, 0, 0, 0, -25, 0, 0, 0, -16});
  PrevRound prev;
  // V_B needs a negative definite M1: the BHHH table is left to the other
  // cases, this one has no BHHH estimator.
  r.in.searchtype = 1;
  r.in.outopts[9] = 0;
  const Out o = report(r, prev);
  expectgolden("huber_negative.out", o);
  EXPECT_NE(o.file.find("possible to compute Huber-corrected (robust) estimates of"),
            std::string::npos);
  EXPECT_EQ(o.file.find("==== Huber-corrected ===="), std::string::npos);
}

TEST(EstReport, TwoRoundsThreeMoreFree) {
  PrevRound prev;
  // Round 1 of 2 with two free parameters. The report of a round before the last has no
  // log-likelihood line.
  Round r1({1.0, 0.5, 0.0, 0.0, 0.0}, "a       b       c       d       e       ", {1, 1, 0, 0, 0});
  r1.in.k = 1;
  r1.in.R = 2;
  r1.in.lnl = -120.0;
  const Out o1 = report(r1, prev);
  // The report leaves the round's free count and log-likelihood in prev for the next round.
  EXPECT_EQ(prev.nfree, 2);
  EXPECT_DOUBLE_EQ(prev.lnl, -120.0);
  // All five are free in round 2, three more than in round 1. The improvement from -120 to -112.5
  // is 7.5, so the note sets 2 x 7.5 against a chi2 with 3 degrees of freedom.
  Round r2({1.1, 0.4, 0.2, -0.3, 0.7}, "a       b       c       d       e       ", {1, 1, 1, 1, 1});
  Round::set(r2.m1, 5, {-10, 1, 0, 0, 0, 1, -12, 0, 0, 0, 0, 0, -9, 1, 0,
                        0, 0, 1, -8, 0, 0, 0, 0, 0, -7});
  r2.in.k = 2;
  r2.in.R = 2;
  r2.in.lnl = -112.5;
  const Out o2 = report(r2, prev);
  // Both rounds' output concatenated, checked against one golden file.
  Out both{0, o1.file + o2.file, o1.screen + o2.screen};
  expectgolden("two_rounds.out", both);
  EXPECT_NE(o1.file.find("Continuing with the next round of estimation..."), std::string::npos);
  EXPECT_EQ(o1.file.find("Log Likelihood:"), std::string::npos);
  EXPECT_NE(o2.file.find("\nwith 3 extra degrees of freedom.  P(chi2 > 2*"), std::string::npos);
  const auto k = readkeys(both.file);
  EXPECT_EQ(k.rounds, 2);
  EXPECT_TRUE(k.converged);
  EXPECT_EQ(k.rows, 5);
  EXPECT_EQ(prev.nfree, 5);
}

TEST(EstReport, UnchangedFreeCountHasNoNote) {
  // The previous round had 3 free parameters, basic's q, so there is no likelihood-ratio note;
  // prev still takes the new log-likelihood.
  PrevRound prev{-50.0, 3};
  Round r = basic();
  r.in.k = 2;
  r.in.R = 3;
  const Out o = report(r, prev);
  EXPECT_EQ(o.file.find("improved by"), std::string::npos);
  EXPECT_NE(o.file.find(" ROUND 2 CONVERGED SUCCESSFULLY"), std::string::npos);
  EXPECT_DOUBLE_EQ(prev.lnl, r.in.lnl);
}

TEST(EstReport, LikelihoodRatioNoteLevelsAndTinyP) {
  // An improvement from -5000 to about -1234.57 with 2 extra free parameters gives a statistic
  // near 7531, whose p-value prints as below 0.000001.
  PrevRound prev{-5000.0, 1};
  Round r = basic();
  r.in.k = 2;
  r.in.R = 2;
  r.in.outopts[1] = 3;  // the screen gets no note
  const Out o = report(r, prev);
  EXPECT_NE(o.file.find("The log-likelihood improved by"), std::string::npos);
  EXPECT_NE(o.file.find(") < 0.000001\n"), std::string::npos);
  EXPECT_EQ(o.screen.find("The log-likelihood improved by"), std::string::npos);
  EXPECT_NE(o.screen.find("ESTIMATION CONVERGED SUCCESSFULLY"), std::string::npos);
}

TEST(EstReport, ZeroStandardError) {
  Round r = basic();
  // The second free parameter does not move the likelihood: its generalised
  // variance is 0.
  Round::set(r.m1, 3, {-40, 0, 2, 0, 0, 0, 2, 0, -16});
  r.in.outopts[6] = 1;  // TABLE FORMAT
  r.in.outopts[5] = 1;  // CORRELATION MATRIX
  PrevRound prev;
  const Out o = report(r, prev);
  expectgolden("zero_stderr.out", o);
  EXPECT_NE(o.file.find("        ------\n"), std::string::npos);
  EXPECT_NE(o.file.find("\nERROR:  illegitimate correlation matrix.\n"), std::string::npos);
  // The table format: no significance mark for beta1.
  EXPECT_NE(o.file.find("\nbeta1           -0.2500    \n"), std::string::npos);
}

TEST(EstReport, FailedLastRound) {
  Round r = basic();
  // A failed last round shows no convergence criteria and no note, and prev keeps its values.
  r.in.converged = false;
  r.in.k = 2;
  r.in.R = 3;
  PrevRound prev{-10.0, 1};
  const Out o = report(r, prev);
  expectgolden("failed_round.out", o);
  EXPECT_EQ(o.file.find("Convergence based on:"), std::string::npos);
  EXPECT_EQ(o.file.find("improved by"), std::string::npos);
  const auto k = readkeys(o.file);
  EXPECT_FALSE(k.converged);
  EXPECT_EQ(k.tabletitle, "BHHH-based, non-corrected");
  EXPECT_DOUBLE_EQ(prev.lnl, -10.0);
}

TEST(EstReport, AllOptionsHuberAndNumerical) {
  Round r = basic();
  // Every optional block is on, Huber and numerical standard errors included.
  r.in.outopts = {5, 5, 0, 1, 1, 1, 1, 1, 1, 1};
  PrevRound prev;
  const Out o = report(r, prev);
  expectgolden("all_options.out", o);
  EXPECT_EQ(readkeys(o.file).tabletitle, "==== Huber-corrected ====");
  for (const char* t : {"Second derivatives:", "Huber-corrected variance-covariance matrix:",
                        "Variance-covariance matrix based on numerical Hessian:",
                        "BHHH-based variance-covariance matrix:",
                        "Huber-corrected correlation matrix:",
                        "Correlation matrix based on numerical Hessian:",
                        "BHHH-based correlation matrix:", "Results in table-format:",
                        "Results for new control file:",
                        "Standard errors in [...] are based on numerical Hessian;"})
    EXPECT_NE(o.file.find(t), std::string::npos) << t;
}

TEST(EstReport, MatricesInBlocksOfFive) {
  std::vector<double> v(7);
  std::vector<std::int32_t> f(7, 1);
  std::string nm;
  for (int i = 0; i < 7; ++i) {
    v[static_cast<std::size_t>(i)] = 0.1 * (i + 1);
    nm += "p" + std::to_string(i + 1) + "      ";
  }
  Round r(v, nm, f);
  // Diagonal -(10 + i) against off-diagonals 0.5 / (1 + i + j), whose sum per row stays below 1,
  // so M1 is negative definite. Seven parameters put each matrix in blocks of five columns and
  // then two.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      r.m1[static_cast<std::size_t>(i + 7 * j)] = i == j ? -(10.0 + i) : 0.5 / (1 + i + j);
  r.in.outopts[3] = 1;  // HESSIAN
  r.in.outopts[4] = 1;  // VARIANCE-COVARIANCE MATRIX
  r.in.outopts[7] = 1;  // STARTING VALUE FORMAT
  PrevRound prev;
  const Out o = report(r, prev);
  expectgolden("matrix_blocks.out", o);
}

TEST(EstReport, FailedFinalHessian) {
  Round r = basic();
  r.in.outopts[8] = 1;
  r.in.outopts[9] = 1;
  r.in.outopts[3] = 1;
  // With the final Hessian failed, the BHHH table is used and a box says why.
  r.in.hessfailed = true;
  PrevRound prev;
  const Out o = report(r, prev);
  expectgolden("hessian_failed.out", o);
  EXPECT_NE(o.file.find("*  Numerical second derivatives could not be computed at the final"),
            std::string::npos);
  EXPECT_EQ(readkeys(o.file).tabletitle, "BHHH-based, non-corrected");
  EXPECT_EQ(o.file.find("NOTE:  Second derivatives computed"), std::string::npos);
}

TEST(EstReport, SingularHessianDropsBothTables) {
  Round r = basic();
  r.in.outopts[8] = 1;
  r.in.outopts[9] = 1;
  // Row and column 1 of M2 are zero: a zero eigenvalue, so neither the numerical-Hessian table nor
  // the Huber table appears.
  Round::set(r.m2, 3, {0, 0, 0, 0, -30, -2, 0, -2, -20});
  PrevRound prev;
  const Out o = report(r, prev);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(readkeys(o.file).tabletitle, "BHHH-based, non-corrected");
  EXPECT_EQ(o.file.find("Based on numerical Hessian"), std::string::npos);
  EXPECT_EQ(o.file.find("==== Huber-corrected ===="), std::string::npos);
  EXPECT_NE(o.file.find("possible to compute Huber-corrected"), std::string::npos);
  // A zero eigenvalue is also reported as worrisomely small.
  EXPECT_NE(o.file.find("worrisomely small:   0.0000E+00"), std::string::npos);
}

// The first line of every warning box of a report, in order.
std::vector<std::string> boxheads(const std::string& s) {
  // Collects the line after each box head, a head being a line that starts with '*' and contains "
  // WARNING ".
  std::vector<std::string> heads;
  std::istringstream in(s);
  std::string l;
  bool head = false;
  while (std::getline(in, l)) {
    if (head) heads.push_back(l);
    // head is set from the current line, so the line pushed is the one read next.
    head = l.find(" WARNING ") != std::string::npos && l[0] == '*';
  }
  return heads;
}

// One box per matrix: the outer products of the scores (the BHHH matrix,
// judged for the standard errors and where the round ended) and the
// numerical Hessian each get their own box at most once, whichever check
// finds them singular, each naming its matrix.
TEST(EstReport, OneSmallEigenvalueBoxPerMatrix) {
  const std::string bhhh =
      "*  The smallest eigenvalue of the BHHH matrix (the outer products of  *";
  const std::string hessian =
      "*  The smallest eigenvalue of the (numerically computed) matrix of    *";
  const std::string concave =
      "*  The likelihood surface is not concave.  It is unlikely that the    *";
  // Each case gives Huber on or off, numerical search or not, which matrices are singular, where
  // the round ended singular, and the box heads expected in order.
  struct Case {
    const char* name;
    bool huber, numsearch, m1singular, m2singular;
    int singularend;  // 0 none; 1 at outer products; 2 at a numerical Hessian
    std::vector<std::string> heads;
  } const cases[] = {
      {"bhhh", false, false, true, false, 0, {bhhh}},
      {"bhhhendedthere", false, false, true, false, 1, {bhhh}},
      {"bhhhendedonly", false, false, false, false, 1, {bhhh}},
      {"huberboth", true, false, true, true, 0, {bhhh, hessian, concave}},
      {"huberbothended", true, false, true, true, 1, {bhhh, hessian, concave}},
      {"huberhessian", true, false, false, true, 0, {hessian, concave}},
      {"huberhessianended", true, false, false, true, 1, {hessian, concave, bhhh}},
      {"numsearch", false, true, false, true, 2, {hessian, concave}},
      {"numsearchended", false, true, false, false, 2, {hessian}},
      {"numsearchfallback", false, true, false, false, 1, {bhhh}},
  };
  // Every case starts from basic. The singular M1 has row and column 2 zero, the singular M2 row
  // and column 1.
  for (const Case& c : cases) {
    Round r = basic();
    if (c.m1singular) Round::set(r.m1, 3, {-40, 0, 2, 0, 0, 0, 2, 0, -16});
    if (c.m2singular) Round::set(r.m2, 3, {0, 0, 0, 0, -30, -2, 0, -2, -20});
    r.in.outopts[8] = c.huber ? 1 : 0;
    r.in.searchtype = c.numsearch ? 1 : 0;
    // singularend 1 and 2 both set the end flag; only 1 also sets singularbhhh.
    r.in.singularend = c.singularend != 0;
    r.in.singularbhhh = c.singularend == 1;
    r.in.singulareig = 2.5e-17;
    PrevRound prev;
    const Out o = report(r, prev);
    ASSERT_EQ(o.status, 0) << c.name;
    EXPECT_EQ(boxheads(o.file), c.heads) << c.name << "\n" << o.file;
    EXPECT_EQ(o.screen, o.file) << c.name;
  }
  // The BHHH box in full, in the frame of the others.
  Round r = basic();
  // With no end flags, the box prints the eigenvalue computed from M1, which is 0.
  Round::set(r.m1, 3, {-40, 0, 2, 0, 0, 0, 2, 0, -16});
  PrevRound prev;
  const Out o = report(r, prev);
  // The head is 31 asterisks, " WARNING " and 31 more: 71 columns, like every line of the box.
  EXPECT_NE(o.file.find("\n\n" + std::string(31, '*') + " WARNING " + std::string(31, '*') +
                        "\n" + bhhh +
                        "\n*  the scores) is worrisomely small:   0.0000E+00                     *"
                        "\n*  This indicates that your model is not identified, and may result   *"
                        "\n*  in inaccurately reported standard errors.                          *"
                        "\n***********************************************************************"
                        "\n"),
            std::string::npos)
      << o.file;
  // M1 is not singular here but the round ended singular at the outer products, so the box prints
  // the eigenvalue given in singulareig.
  Round e = basic();
  e.in.singularend = true;
  e.in.singularbhhh = true;
  e.in.singulareig = 2.5e-17;
  const Out p = report(e, prev);
  EXPECT_NE(
      p.file.find("\n*  the scores) is worrisomely small:   2.5000E-17                     *\n"),
      std::string::npos)
      << p.file;
}

TEST(EstReport, BhhhInverseFailureEndsTheRun) {
  Round r = basic();
  // The +25 on the diagonal keeps -M1 from being positive definite. The report then ends with
  // status 1 and an error, with no results.
  Round::set(r.m1, 3, {-40, 5, 2, 5, 25, -3, 2, -3, -16});
  PrevRound prev;
  const Out o = report(r, prev);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.file.find("\n\nERROR:  the BHHH matrix of second derivatives"), std::string::npos);
  EXPECT_EQ(o.file.find("Log Likelihood:"), std::string::npos);
  EXPECT_EQ(o.file.find("internal bug"), std::string::npos);
}

TEST(EstReport, WarningBoxesAre71Columns) {
  Round r = basic();
  r.in.outopts[9] = 1;
  r.in.searchtype = 1;
  // A positive 0.0005 on M2's diagonal makes the surface not concave, giving exactly one box.
  Round::set(r.m2, 3, {-36, 4, 1, 4, 0.0005, -2, 1, -2, -20});
  PrevRound prev;
  const Out o = report(r, prev);
  std::size_t boxes = 0;
  std::istringstream in(o.file);
  std::string l;
  while (std::getline(in, l)) {
    if (l.empty() || l[0] != '*') continue;
    EXPECT_EQ(l.size(), 71u) << l;
    EXPECT_EQ(l.back(), '*') << l;
    if (l.find(" WARNING ") != std::string::npos) ++boxes;
  }
  EXPECT_EQ(boxes, 1u);
  expectgolden("not_concave_numsearch.out", o);
}

// ---- the estimators -------------------------------------------------------

// The inverse of a q x q matrix (column-major) by Gauss-Jordan elimination.
std::vector<double> plaininverse(std::vector<double> a, int q) {
  // Gauss-Jordan with partial pivoting. b starts as the identity and receives every row operation
  // applied to a, so when a has become the identity b is its inverse. The callers pass nonsingular
  // matrices.
  std::vector<double> b(static_cast<std::size_t>(q) * q, 0.0);
  auto A = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i + j * q)]; };
  auto B = [&](int i, int j) -> double& { return b[static_cast<std::size_t>(i + j * q)]; };
  for (int i = 0; i < q; ++i) B(i, i) = 1.0;
  for (int c = 0; c < q; ++c) {
    int p = c;
    for (int i = c + 1; i < q; ++i)
      if (std::fabs(A(i, c)) > std::fabs(A(p, c))) p = i;
    // Rows are swapped over the full width in both matrices, keeping them in step.
    for (int j = 0; j < q; ++j) {
      std::swap(A(c, j), A(p, j));
      std::swap(B(c, j), B(p, j));
    }
    const double d = A(c, c);
    for (int j = 0; j < q; ++j) {
      A(c, j) /= d;
      B(c, j) /= d;
    }
    // Clears column c in every other row, above and below the pivot.
    for (int i = 0; i < q; ++i) {
      if (i == c) continue;
      const double f = A(i, c);
      for (int j = 0; j < q; ++j) {
        A(i, j) -= f * A(c, j);
        B(i, j) -= f * B(c, j);
      }
    }
  }
  return b;
}

TEST(EstReport, EstimatorsAgreeWithPlainLoops) {
  Round r = basic();
  // Huber and numerical standard errors together, so w1, w2 and w3 are all filled.
  r.in.outopts[8] = 1;
  r.in.outopts[9] = 1;
  // Copies taken before the report, which receives m1 and m2 by pointer.
  const std::vector<double> m1 = r.m1, m2 = r.m2;
  PrevRound prev;
  const Out o = report(r, prev);
  ASSERT_EQ(o.status, 0);
  const int q = 3;
  std::vector<double> bneg(9), hneg(9);
  for (int i = 0; i < 9; ++i) {
    bneg[static_cast<std::size_t>(i)] = -m1[static_cast<std::size_t>(i)];
    hneg[static_cast<std::size_t>(i)] = -m2[static_cast<std::size_t>(i)];
  }
  // vb = (-M1)^-1, vh = (-M2)^-1, and s is the sandwich vh (-M1) vh. They are compared with w1, w2
  // and w3 entry by entry.
  const std::vector<double> vb = plaininverse(bneg, q), vh = plaininverse(hneg, q);
  for (int i = 0; i < q; ++i)
    for (int j = 0; j < q; ++j) {
      double s = 0.0;
      for (int k = 0; k < q; ++k)
        for (int l = 0; l < q; ++l)
          s += vh[static_cast<std::size_t>(i + k * q)] * bneg[static_cast<std::size_t>(k + l * q)] *
               vh[static_cast<std::size_t>(l + j * q)];
      const std::size_t ij = static_cast<std::size_t>(i + j * q);
      EXPECT_NEAR(r.w1[ij], vb[ij], 1e-15) << i << "," << j;
      EXPECT_NEAR(r.w2[ij], vh[ij], 1e-15) << i << "," << j;
      EXPECT_NEAR(r.w3[ij], s, 1e-15) << i << "," << j;
    }
}

// At exactly 0.001 the largest eigenvalue is not concave, the smallest
// absolute one not small.
TEST(EstReport, EigenvalueBoundsAtOneThousandth) {
  Round r = basic();
  r.in.outopts[9] = 1;
  Round::set(r.m2, 3, {0.001, 0, 0, 0, -2, 0, 0, 0, -3});
  PrevRound prev;
  const Out o = report(r, prev);
  EXPECT_NE(o.file.find("*  The likelihood surface is not concave."), std::string::npos);
  EXPECT_EQ(o.file.find("worrisomely small"), std::string::npos);
  Round s = basic();
  s.in.outopts[9] = 1;
  Round::set(s.m2, 3, {-0.001, 0, 0, 0, -2, 0, 0, 0, -3});
  const Out p = report(s, prev);
  EXPECT_EQ(p.file.find("not concave"), std::string::npos);
  EXPECT_EQ(p.file.find("worrisomely small"), std::string::npos);
  EXPECT_EQ(readkeys(p.file).tabletitle, "Based on numerical Hessian");
  Round t = basic();
  t.in.outopts[9] = 1;
  Round::set(t.m2, 3, {-0.000999, 0, 0, 0, -2, 0, 0, 0, -3});
  const Out w = report(t, prev);
  EXPECT_NE(w.file.find("worrisomely small:   9.9900E-04"), std::string::npos);
}

TEST(EstReport, SignificanceMarksAtTheEdges) {
  struct Case {
    double t;
    const char* mark;
  };
  // From these cases: below 1.645 no mark; from 1.645 up to 1.96, one; above 1.96 up to 2.575,
  // two; above 2.575, three. Negative values go by magnitude.
  const Case cases[] = {{1.64, ""},    {1.645, "*"},  {1.96, "*"},   {1.9600001, "**"},
                        {2.575, "**"}, {2.5751, "***"}, {-3.0, "***"}, {-1.7, "*"}};
  for (const Case& c : cases) EXPECT_EQ(sigmark(c.t, 1.0), c.mark) << c.t;
  // With a second argument of 0 there is no mark, even at 5.
  EXPECT_EQ(sigmark(5.0, 0.0), "");
}

TEST(EstReport, ConvergenceLines) {
  std::string s;
  attachoutput(chout, &s);
  // A threshold of -1 prints the value alone. An infinite value and N/A also print with no
  // comparison, while NaN keeps it. Numbers below 1 drop their leading zero.
  writeconv(chout, "Weighted gradient norm:", 0.0123, 0.1);
  writeconv(chout, "Gradient norm:", 0.75, -1.0);
  writeconv(chout, "Relative function improvement:", dnan(), 0.001);
  writeconv(chout, "Relative parameter change:", dinf(), 0.001);
  writeconv(chout, "Weighted gradient norm:", navalue(), 0.1);
  closech(chout);
  EXPECT_EQ(s,
            "   Weighted gradient norm:         .0123 < .1\n"
            "   Gradient norm:                  .75\n"
            "   Relative function improvement:  NaN < .001\n"
            "   Relative parameter change:      Infinity\n"
            "   Weighted gradient norm:         N/A\n");
}

// The round driver's seam: two rounds of a small regression through the
// optimiser, the second freeing one more parameter.
TEST(EstReport, SeamReportsEveryRoundOfTheDriver) {
  // A two-parameter linear regression. Each case gives the residual e, the scores e and e z, and
  // the log-likelihood -e²/2.
  testutil::OptRun o({0.0, 0.0}, {0, 0}, "const   slope   ", {3, 2});
  const double y[] = {1.0, 2.5, 2.0, 4.5, 5.0, 5.5}, z[] = {0, 1, 2, 3, 4, 5};
  testutil::CaseModel m;
  m.ncase = 6;
  m.lik = [&](int i, Table<const double> b, std::vector<double>& sc) {
    // Cases are numbered from 1; b(1) is the constant and b(2) the slope.
    const double e = y[i - 1] - b(1) - b(2) * z[i - 1];
    sc[0] = e;
    sc[1] = e * z[i - 1];
    return -0.5 * e * e;
  };
  o.ev.fn = [&](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n,
                double& lnl, EvalSums& s) { testutil::modeleval(m, code, x, f, n, lnl, s); };
  // Screen information level 0 and option 1 at 0, so nothing reaches the screen.
  o.set.scrinfolvl = 0;
  o.set.outopts[1] = 0;
  o.run([&] {
    // roundreporter ties the report to each round the driver runs.
    EstRounds e{*o.c, o.masks(), GridTabs{}, roundreporter()};
    estrounds(e);
  });
  ASSERT_EQ(o.status, 0) << o.file;
  EXPECT_NE(o.file.find("=                   ROUND 1 CONVERGED SUCCESSFULLY"), std::string::npos);
  EXPECT_NE(o.file.find("\nwith 1 extra degrees of freedom.  P(chi2 > 2*"), std::string::npos);
  const auto k = readkeys(o.file);
  EXPECT_EQ(k.fault, "");
  EXPECT_EQ(k.rounds, 2);
  EXPECT_TRUE(k.converged);
  EXPECT_EQ(k.rows, 2);
  EXPECT_EQ(k.tabletitle, "BHHH-based, non-corrected");
  EXPECT_EQ(o.screen, "");
}

// The criteria of the last iterate are the optimiser's own: the report shows
// them beside the thresholds, and the settings keep the thresholds alone.
TEST(EstReport, SeamShowsTheOptimisersCriteriaBesideTheSettingsThresholds) {
  testutil::OptRun o({0.0, 0.0}, {0, 0}, "const   slope   ");
  const double y[] = {1.0, 2.5, 2.0, 4.5, 5.0, 5.5}, z[] = {0, 1, 2, 3, 4, 5};
  testutil::CaseModel m;
  m.ncase = 6;
  m.lik = [&](int i, Table<const double> b, std::vector<double>& sc) {
    const double e = y[i - 1] - b(1) - b(2) * z[i - 1];
    sc[0] = e;
    sc[1] = e * z[i - 1];
    return -0.5 * e * e;
  };
  o.ev.fn = [&](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n,
                double& lnl, EvalSums& s) { testutil::modeleval(m, code, x, f, n, lnl, s); };
  // Thresholds copied before the run, to show the run leaves them as they were.
  const CritValues thresholds = o.set.convcrit;
  o.run([&] {
    EstRounds e{*o.c, o.masks(), GridTabs{}, roundreporter()};
    estrounds(e);
  });
  ASSERT_EQ(o.status, 0) << o.file;
  EXPECT_EQ(o.set.convcrit, thresholds);
  // The optimiser's final weighted gradient norm. It must be below the 0.1 threshold to appear
  // with "<".
  const double wgn = crit(o.c->criteria, Crit::wgn);
  ASSERT_TRUE(wgn >= 0.0 && wgn < 0.1) << wgn;
  std::string line = "   Weighted gradient norm:";
  // The label padded to 34 columns, then the value and the threshold as realtext writes them.
  line.resize(34, ' ');
  line += " " + realtext(wgn, 0, -8, 0) + " <" + realtext(0.1, 1, -8, 0) + "\n";
  EXPECT_NE(o.file.find("Convergence based on:\n" + line), std::string::npos) << o.file;
}

// ---- extreme values --------------------------------------------------------

using testutil::extremecount;
using testutil::extremerows;
using testutil::reportnumber;

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  // Splits on whitespace; no empty fields result.
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// The extreme table's names, values and free flags, and its variance matrix
// (diagonal: the squared standard errors of the free parameters).
struct ExtremeTable {
  std::string names;
  std::vector<double> val, V;
  std::vector<std::int32_t> free;
  std::int32_t q = 0;
  ExtremeTable() {
    // Each name padded to 8 characters. A row is free when its standard error is 0 or more, fixed
    // when it is negative.
    for (const auto& r : extremerows) {
      std::string n = r.name;
      n.resize(8, ' ');
      names += n;
      val.push_back(r.est);
      free.push_back(r.se >= 0 ? 1 : 0);
      q += r.se >= 0 ? 1 : 0;
    }
    // V is diagonal over the free rows in order, holding se², so a zero standard error gives a
    // zero variance.
    V.assign(static_cast<std::size_t>(q) * q, 0.0);
    std::int64_t j = 0;
    for (const auto& r : extremerows)
      if (r.se >= 0) {
        V[static_cast<std::size_t>(j * q + j)] = r.se * r.se;
        ++j;
      }
  }
  // One results table, as restable writes it.
  std::string table(double lnl, const std::string& title) const {
    std::string out;
    // restable runs under runprogram with chout captured in out.
    runprogram([&] {
      attachoutput(chout, &out);
      restable(chout, extremecount, q, lnl, Table<const double>(val.data(), extremecount),
               V.data(), Table<const char>(names.data(), extremecount * 8),
               Table<const std::int32_t>(free.data(), extremecount), title, {1, 0});
      return 0;
    });
    return out;
  }
};

// Expects a row of a results table to hold its fields apart, each read back
// as what was written: the estimate and standard error to the writer's
// seven significant digits, the t-statistic to its four decimals.
void expectrow(const std::string& line, const testutil::ExtremeRow& r, std::int64_t i) {
  SCOPED_TRACE(line);
  const std::vector<std::string> w = words(line);
  // A free row has six fields: number, name, T, estimate, standard error, t. A fixed row stops
  // after the estimate.
  ASSERT_EQ(w.size(), r.se >= 0 ? 6u : 4u);
  EXPECT_EQ(w[0], std::to_string(i));
  EXPECT_EQ(w[1], r.name);
  EXPECT_EQ(w[2], r.se >= 0 ? "T" : "F");
  const double est = reportnumber(w[3]);
  // Within half a unit of the seventh significant digit.
  EXPECT_NEAR(est, r.est, std::fabs(r.est) * 5e-7);
  if (r.se < 0) return;
  const double t = r.est / r.se;
  // With a zero standard error, both fields are dashes.
  if (r.se == 0) {
    EXPECT_EQ(w[4], "------");
    EXPECT_EQ(w[5], "------");
    return;
  }
  EXPECT_NEAR(reportnumber(w[4]), r.se, r.se * 5e-7);
  // A t that overflows to infinity, or is NaN, also shows as dashes.
  if (!std::isfinite(t)) {
    EXPECT_EQ(w[5], "------");
    return;
  }
  // The standard error the writer took the square root of.
  const double s = std::sqrt(r.se * r.se);
  // The writer takes the root of se², which may differ from se in the last bit. Four decimals
  // allow 5e-5, and very large t a relative 1e-15.
  EXPECT_NEAR(reportnumber(w[5]), r.est / s, std::max(5e-5, std::fabs(t) * 1e-15));
  EXPECT_EQ(w[5].find('*'), std::string::npos);
}

TEST(EstReport, ExtremeValuesKeepEveryFieldApartAndReadable) {
  const ExtremeTable x;
  for (const char* title :
       {"==== Huber-corrected ====", "Based on numerical Hessian", "BHHH-based, non-corrected"}) {
    const std::string out = x.table(testutil::extremelnl, title);
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Five lines come before the rows, the third being the title indented by 42 columns.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(5 + extremecount)) << out;
    EXPECT_EQ(lines[2], std::string(42, ' ') + title);
    for (int i = 0; i < extremecount; ++i)
      expectrow(lines[static_cast<std::size_t>(5 + i)], extremerows[i], i + 1);
  }
  // The rows of the exact fit: the t-statistic stands apart.
  const std::string out = x.table(-1.0, "BHHH-based, non-corrected");
  // At a log-likelihood of -1.0 these rows carry t-statistics of nine digits before the point,
  // still one field apart from the standard error.
  EXPECT_NE(out.find("\n  2  t2e8        T          4.96484     2.071692E-08 239651453.9806\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n  3  t-3e7       T             -1.0     3.376957E-08 -29612458.7906\n"),
            std::string::npos)
      << out;
}

TEST(EstReport, LogLikelihoodLinesOfEveryMagnitude) {
  const ExtremeTable x;
  for (double lnl : {-1.7976931348623157e308, -1e300, -1234567890123.45678, -999999.99999999,
                     -9.99996, -0.5, -1e-300, 0.0}) {
    const std::string out = x.table(lnl, "BHHH-based, non-corrected");
    // The output starts with a newline; the first line after it carries the log-likelihood.
    const std::string line = out.substr(1, out.find('\n', 1) - 1);
    ASSERT_TRUE(line.starts_with("Log Likelihood: ")) << line;
    // After "Log Likelihood:" there is exactly one token, read back within the tolerance.
    const std::vector<std::string> w = words(line.substr(15));
    ASSERT_EQ(w.size(), 1u) << line;
    EXPECT_NEAR(reportnumber(w[0]), lnl, std::max(5e-5, std::fabs(lnl) * 1e-15)) << line;
  }
}

// The optional blocks of a report over the extreme values: nothing in
// asterisks, the table format's and the new control file's numbers apart
// and readable, and the new control file's values in a form the
// control-file reader takes, each as the value written.
TEST(EstReport, ExtremeValuesInTheOptionalBlocks) {
  std::vector<double> val;
  std::string names;
  std::vector<std::int32_t> free;
  for (const auto& e : extremerows) {
    if (e.se == 0) continue;  // a variance of 0 has no Hessian to invert
    val.push_back(e.est);
    std::string n = e.name;
    n.resize(8, ' ');
    names += n;
    // A positive standard error makes the parameter free, a negative one fixed.
    free.push_back(e.se > 0 ? 1 : 0);
  }
  Round r(val, names, free);
  std::int32_t j = 0;
  for (const auto& e : extremerows) {
    if (e.se <= 0) continue;
    const std::size_t d = static_cast<std::size_t>(j * r.q + j);
    // -1/se² on the diagonal of both matrices, so each estimator's variance is se².
    r.m1[d] = r.m2[d] = -1.0 / (e.se * e.se);
    ++j;
  }
  // TABLE FORMAT, STARTING VALUE FORMAT, HUBER, NUMERICAL STANDARD ERRORS.
  r.in.outopts = {5, 5, 0, 0, 0, 0, 1, 1, 1, 1};
  PrevRound prev;
  const Out o = report(r, prev);
  ASSERT_EQ(o.status, 0) << o.file;
  // No field in asterisks after the warning boxes (a mark is at most three).
  EXPECT_EQ(o.file.find("****", o.file.find("Log Likelihood:")), std::string::npos) << o.file;
  // Both blocks must be present, the table format first.
  const std::size_t tf = o.file.find("Results in table-format:");
  const std::size_t nc = o.file.find("Results for new control file:");
  ASSERT_NE(tf, std::string::npos);
  ASSERT_NE(nc, std::string::npos);
  // Table format: the name, the value, perhaps a mark; under a free
  // parameter its standard errors, each alone in its brackets. The block
  // ends at its "Log Likelihood:" line.
  std::istringstream tin(o.file.substr(tf, nc - tf));
  std::string l;
  std::getline(tin, l);  // the title
  std::size_t named = 0;
  while (std::getline(tin, l) && !l.starts_with("Log Likelihood:")) {
    const std::vector<std::string> w = words(l);
    if (w.empty()) continue;
    SCOPED_TRACE(l);
    // A line starting with a bracket holds one standard error closed by the matching bracket. A
    // value of dashes skips the numeric check.
    if (std::string("([{").find(w[0].front()) != std::string::npos) {
      ASSERT_EQ(w.size(), 1u);
      const std::size_t b = std::string("([{").find(w[0].front());
      ASSERT_NE(b, std::string::npos);
      EXPECT_EQ(w[0].back(), ")]}"[b]);
      const std::string inner = w[0].substr(1, w[0].size() - 2);
      if (inner.find_first_not_of('-') != std::string::npos) {
        EXPECT_FALSE(std::isnan(reportnumber(inner)));
      }
      continue;
    }
    // A parameter line holds the name, the value and perhaps a mark of asterisks only.
    ASSERT_GE(w.size(), 2u);
    ASSERT_LE(w.size(), 3u);
    ASSERT_LT(named, val.size());
    // The name is padded back to 8 characters before comparison.
    EXPECT_EQ(w[0] + std::string(8 - w[0].size(), ' '), names.substr(named * 8, 8));
    EXPECT_NEAR(reportnumber(w[1]), val[named], std::max(5e-5, std::fabs(val[named]) * 1e-15));
    if (w.size() == 3) {
      EXPECT_EQ(w[2].find_first_not_of('*'), std::string::npos);
    }
    ++named;
  }
  // The loop stopped at the "Log Likelihood:" line; its third word is the value, within 5e-9.
  EXPECT_NEAR(reportnumber(words(l).at(2)), r.in.lnl, 5e-9);
  EXPECT_EQ(named, val.size());
  // The new control file: every value read by the control-file reader.
  std::istringstream nin(o.file.substr(nc));
  std::getline(nin, l);  // the title
  std::size_t k = 0;
  // The block ends at ";". Each value line is name, flag and value, and the third word must read
  // back through rdreal8 without error.
  while (std::getline(nin, l) && l != ";") {
    if (l.empty()) continue;
    SCOPED_TRACE(l);
    const std::vector<std::string> w = words(l);
    ASSERT_EQ(w.size(), 3u);
    double v = 0;
    int err = 0;
    rdreal8(w[2], v, err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(v, val[k], std::fabs(val[k]) * 5e-7);
    ++k;
  }
  EXPECT_EQ(k, val.size());
}

// The report of extreme values that the readers' tests read back
// (fixtures/post/extreme.out, extreme0.out), as the writer makes it: the key
// lines in their columns and the three results tables. With
// KEZ_GOLDEN_WRITE set the files are written instead.
std::string extremereport(double lnl, int nfree) {
  const ExtremeTable x;
  // The header lines are built here in the columns the readers look for, followed by the three
  // tables.
  const std::string rule(70, '=');
  std::string s = "Input data file:   extreme.dat\n"
                  "\n"
                  "Note: the number of observations is " + std::to_string(testutil::extremeobs) +
                  "; they generated " + std::to_string(testutil::extremeobs) + " outcomes.\n"
                  "\n" + rule + "\n\n"
                  "Number of parameters in model:" + std::string(7, ' ') +
                  std::to_string(extremecount) + "\n"
                  "Number of parameters estimated:" + std::string(6, ' ') +
                  std::to_string(nfree) + "\n"
                  "\n\n" + rule + "\n"
                  "=                 ESTIMATION CONVERGED SUCCESSFULLY                  =\n"
                  "=                       RESULTS OF ESTIMATION                        =\n" +
                  rule + "\n\n" + rule + "\n";
  s += x.table(lnl, "==== Huber-corrected ====") + "\n" + std::string(70, '-') + "\n";
  s += x.table(lnl, "Based on numerical Hessian") + "\n" + std::string(70, '-') + "\n";
  s += x.table(lnl, "BHHH-based, non-corrected") + "\n" + rule + "\n";
  return s;
}

TEST(EstReport, ExtremeValuesReportForTheReaders) {
  const struct {
    const char* file;
    double lnl;
    int nfree;
  } reports[] = {{"extreme.out", testutil::extremelnl, testutil::extremefree},
                 {"extreme0.out", testutil::extreme0lnl, testutil::extremefree - 1}};
  for (const auto& rep : reports) {
    const std::string got = extremereport(rep.lnl, rep.nfree);
    const std::string path = std::string(KEZ_FIXTURES) + "/post/" + rep.file;
    // With KEZ_GOLDEN_WRITE set, the file is written first, so the comparison then runs against
    // what was just written.
    if (std::getenv("KEZ_GOLDEN_WRITE") != nullptr) std::ofstream(path, std::ios::binary) << got;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << rep.file;
    EXPECT_EQ(testutil::readkeys(got).fault, "") << rep.file;
  }
}

// ---- fields that grow -------------------------------------------------------

// A table of 1001 parameters: estimates and standard errors that round into
// a new digit at the writer's last digit, and rows numbered from 1000 on.
struct GrownTable {
  // Only b0 and bn are free, so q = 2 and V is 2 x 2.
  std::vector<double> val = std::vector<double>(1001, 0.0);
  std::vector<std::int32_t> free = std::vector<std::int32_t>(1001, 0);
  std::string names;
  // The squares of 9999999999.97 and 99999999999.5, whose roots print as 10000000000. and
  // 1.000000E+11.
  std::vector<double> V = {9999999999.97 * 9999999999.97, 0, 0, 99999999999.5 * 99999999999.5};
  GrownTable() {
    const char* first[] = {"b0", "bn", "bz"};
    for (int i = 1; i <= 1001; ++i) {
      std::string n = i <= 3 ? first[i - 1] : "z" + std::to_string(i - 3);
      n.resize(8, ' ');
      names += n;
    }
    // 9999999999.95 rounds to 10000000000. at the writer's digits: one digit more than the value
    // shows.
    val[0] = 9999999999.95;
    val[1] = -9999999999.95;
    val[2] = 9999999999.95;
    free[0] = free[1] = 1;
  }
  std::string table(bool withse) const {
    std::string out;
    runprogram([&] {
      attachoutput(chout, &out);
      const Table<const double> v(val.data(), 1001);
      const Table<const char> nm(names.data(), 1001 * 8);
      const Table<const std::int32_t> f(free.data(), 1001);
      if (withse)
        restable(chout, 1001, 2, -170.5, v, V.data(), nm, f, "BHHH-based, non-corrected", {1, 0});
      else
        restabnose(chout, 1001, -170.5, v, nm, f);
      return 0;
    });
    return out;
  }
};

TEST(EstReport, CarriedEstimatesAndRowNumbersFromOneThousand) {
  const GrownTable g;
  // Rows from 1000 on shift right by one column; rows 3 and 999 show the fixed form without
  // standard errors.
  const std::string out = g.table(true);
  for (const char* row : {
           "  1  b0          T     10000000000.     10000000000.        1.0000\n",
           "  2  bn          T    -10000000000.     1.000000E+11       -0.1000\n",
           "  3  bz          F     10000000000.\n",
           "999  z996        F              0.0\n",
           "1000  z997        F              0.0\n",
           "1001  z998        F              0.0\n"})
    EXPECT_NE(out.find(row), std::string::npos) << row << out.substr(0, 600);
  // No field overflows into asterisks.
  EXPECT_EQ(out.find('*'), std::string::npos);
  const std::string nose = g.table(false);
  EXPECT_NE(nose.find("\n  3  bz          F     10000000000.\n"), std::string::npos);
  EXPECT_NE(nose.find("\n1000  z997        F              0.0\n"), std::string::npos);
}

// TABLE FORMAT's log-likelihood below -9999999.99999999 and the block for a
// new control file with estimates that round into a new digit.
TEST(EstReport, GrownFieldsInTheOptionalBlocks) {
  // Only b0 is free; -4 on the first diagonal entry gives variance 0.25 and standard error 0.5.
  Round r({9999999999.95, -9999999999.95, 99999999999.5, 0.5}, "bz      bn      bp      b0      ",
          {0, 0, 0, 1});
  r.m1[0] = r.m2[0] = -4.0;
  r.in.lnl = -14702597.26554114;
  // TABLE FORMAT, STARTING VALUE FORMAT.
  r.in.outopts = {5, 5, 0, 0, 0, 0, 1, 1, 0, 0};
  PrevRound prev;
  const Out o = report(r, prev);
  ASSERT_EQ(o.status, 0) << o.file;
  // The log-likelihood appears once to four decimals and once to eight.
  EXPECT_NE(o.file.find("\nLog Likelihood:  -14702597.2655\n"), std::string::npos) << o.file;
  EXPECT_NE(o.file.find("\nLog Likelihood: -14702597.26554114\n"), std::string::npos) << o.file;
  EXPECT_NE(o.file.find("\nbz          F   10000000000.\n"
                        "bn          F  -10000000000.\n"
                        "bp          F   1.000000E+11\n"
                        "b0          T            0.5\n;\n"),
            std::string::npos)
      << o.file;
  // Between the first log-likelihood line and the NOTE there are no asterisks.
  const std::size_t lnl = o.file.find("Log Likelihood:");
  const std::size_t note = o.file.find("NOTE:");
  EXPECT_EQ(o.file.substr(lnl, note - lnl).find('*'), std::string::npos) << o.file;
  EXPECT_EQ(o.file.find('*', o.file.find("Results for new control file:")), std::string::npos);
}

}  // namespace
}  // namespace kez
