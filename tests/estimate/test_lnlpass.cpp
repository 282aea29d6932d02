// The evaluation pass over cases the data pass prepared: the log-likelihood
// of a small data set against its formula, gradients against differences
// of the log-likelihood over every class without integration, and the
// failures that make an evaluation NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/specials.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// Observation 1001: two level-2 branches (age 4 girl 1 with visits in
// months 3 and 3 of weight 12 and 18; age 6 girl 0 with one in month 5 of
// weight 20), region 1; observation 1002: one branch (age 2 girl 1, month 7,
// weight 11), region 2.
const char* const kzp =
    "LEVEL 1 VAR = region income;\n"
    "LEVEL 2 VAR = age girl;\n"
    "LEVEL 3 VAR = month weight;\n";
const char* const raw =
    "1001 2 1 30000 4 1 3 12 3 18\n"
    "1001 1 1 30000 6 0 5 20\n"
    "1002 1 2 41000 2 1 7 11\n";

std::string head(const std::string& defs) {
  return "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n" + defs;
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

TEST(LnlPass, BinaryLogitEqualsItsFormula) {
  TempDir t;
  LikWorld w(t, "fam", kzp, raw,
             head("LOGIT MODEL; OUTCOME = girl; MODEL = PAR b0 + PAR b1 * age;\n"
                  "STARTING VALUES; b0 T 0.5 b1 T -0.25;\n"));
  ASSERT_TRUE(w.ready()) << w.messages();
  for (const std::vector<double>& b :
       {std::vector<double>{0.5, -0.25}, std::vector<double>{-1.0, 0.75}}) {
    const LikEval e = w.eval(120, b);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    // girl = 1 at ages 4 and 2, girl = 0 at age 6.
    const double p4 = logistic(b[0] + 4 * b[1]), p6 = logistic(b[0] + 6 * b[1]),
                 p2 = logistic(b[0] + 2 * b[1]);
    EXPECT_NEAR(e.lnl, std::log(p4) + std::log(1 - p6) + std::log(p2), 1e-14);
    EXPECT_NEAR(e.grad1[0], (1 - p4) - p6 + (1 - p2), 1e-14);
    EXPECT_NEAR(e.grad1[1], 4 * (1 - p4) - 6 * p6 + 2 * (1 - p2), 1e-14);
  }
}

// Logit, ordered logit, Poisson, hazard and multinomial logit outcomes in
// one case per observation: the gradient of every parameter equals the
// central difference of the log-likelihood.
TEST(LnlPass, GradientsAgreeWithDifferences) {
  TempDir t;
  LikWorld w(t, "fam", kzp, raw,
             head("DEFINE VECTOR cuts; DIM = 2; INCREASING;\n"
                  "DEFINE SPLINE dur; NODES = 0 20;\n"
                  "LOGIT MODEL; OUTCOME = girl; MODEL = PAR b0 + PAR b1 * age;\n"
                  "ORDERED LOGIT MODEL; OUTCOMES = girl (girl+1); THRESHOLDS = cuts;\n"
                  "  MODEL = PAR b1 * age;\n"
                  "POISSON MODEL; OUTCOME = month; EXPOSURE = ;\n"
                  "  INCIDENCE = EXP(PAR b0 + PAR b1 * month);\n"
                  "HAZARD MODEL; CENSOR = girl; DURATION = (age+girl-1) age;\n"
                  "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1;\n"
                  "MULTINOMIAL LOGIT MODEL; OUTCOME = region; MODEL 1 = PAR b0;\n"
                  "  MODEL 2 = PAR b1;\n"
                  "STARTING VALUES;\n"
                  "  b0 T 0.5 b1 T -0.25 c1 T -1 c2 T 1 h1 T 0.1 h2 T 0.02 h3 T -0.03;\n"));
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x0 = {0.5, -0.25, -1.0, 1.0, 0.1, 0.02, -0.03};
  for (const std::vector<double>& x : {x0, std::vector<double>{-0.2, 0.1, -0.5, 0.7, -0.3, 0.05, 0.01}}) {
    const LikEval e = w.eval(120, x);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    ASSERT_TRUE(std::isfinite(e.lnl));
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double h = 1e-6 * std::max(1.0, std::fabs(x[i]));
      std::vector<double> up = x, dn = x;
      up[i] += h;
      dn[i] -= h;
      const double d = (w.eval(100, up).lnl - w.eval(100, dn).lnl) / (2 * h);
      EXPECT_NEAR(e.grad1[i], d, 1e-6 * std::max(1.0, std::fabs(d))) << "parameter " << i + 1;
    }
    // Code 100 gives the same log-likelihood without derivatives.
    EXPECT_EQ(w.eval(100, x).lnl, e.lnl);
  }
}

// The second set in the optimiser's coordinates: every case touches the
// thresholds of an increasing vector, so each first member takes the sum
// of its own and the later member's gradient and the later one its gap;
// matrix 2 is the same chain applied on both sides of matrix 1.
TEST(LnlPass, SecondSetChainsTheIncreasingThresholds) {
  TempDir t;
  LikWorld w(t, "fam", kzp, raw,
             head("DEFINE VECTOR cuts; DIM = 2; INCREASING;\n"
                  "LOGIT MODEL; OUTCOME = girl; MODEL = PAR b0 + PAR b1 * age;\n"
                  "ORDERED LOGIT MODEL; OUTCOMES = girl (girl+1); THRESHOLDS = cuts;\n"
                  "  MODEL = PAR b1 * age;\n"
                  "STARTING VALUES;\n"
                  "  b0 T 0.5 b1 T -0.25 c1 T -1 c2 T 1;\n"));
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x{0.3, -0.2, -0.6, 1.1};
  const LikEval e = w.eval(111, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  // The chain as a matrix J: row i holds the factors of the entries that
  // parameter i's coordinate collects.
  const double J[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, x[3] - x[2]}};
  for (int i = 0; i < 4; ++i) {
    double g = 0.0;
    for (int k = 0; k < 4; ++k) g += J[i][k] * e.grad1[static_cast<std::size_t>(k)];
    EXPECT_NEAR(e.grad2[static_cast<std::size_t>(i)], g, 1e-13) << i;
    for (int j = 0; j < 4; ++j) {
      double m = 0.0;
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) m += J[i][k] * e.mat1[static_cast<std::size_t>(k * 4 + l)] * J[j][l];
      EXPECT_NEAR(e.mat2[static_cast<std::size_t>(i * 4 + j)], m, 1e-12) << i << "," << j;
    }
  }
  EXPECT_NE(e.grad2[2], e.grad1[2]);
}

// Observation 1001 reaches the inverse of A, observation 1002 an element of
// A itself: the scores of the inverse slots that the first leaves must not
// reach the second, and every gradient equals the central difference.
TEST(LnlPass, InverseSlotsOfOneCaseDoNotReachTheNext) {
  TempDir t;
  LikWorld w(t, "fam", kzp, raw,
             head("DEFINE MATRIX A; DIM=(2,2);\n"
                  "LOGIT MODEL; KEEP IF region == 1; OUTCOME = girl;\n"
                  "  MODEL = PAR b0 + PAR INV(A(1,2)) * age;\n"
                  "LOGIT MODEL; KEEP IF region == 2; OUTCOME = girl;\n"
                  "  MODEL = PAR A(1,1) * age + PAR b1;\n"
                  "STARTING VALUES;\n"
                  "  b0 T 0.5 b1 T -0.25 a11 T 2 a21 T 0.3 a12 T 0.4 a22 T 1.5;\n"));
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x{0.5, -0.25, 2.0, 0.3, 0.4, 1.5};
  const LikEval e = w.eval(120, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double h = 1e-6 * std::max(1.0, std::fabs(x[i]));
    std::vector<double> up = x, dn = x;
    up[i] += h;
    dn[i] -= h;
    const double d = (w.eval(100, up).lnl - w.eval(100, dn).lnl) / (2 * h);
    EXPECT_NEAR(e.grad1[i], d, 1e-6 * std::max(1.0, std::fabs(d))) << "parameter " << i + 1;
  }
}

// The outer products of the case scores: minus their sum, symmetric; with
// one parameter, minus the sum of the squared case scores.
TEST(LnlPass, OuterProductsOfCaseScores) {
  TempDir t;
  LikWorld w(t, "fam", kzp, raw,
             head("LOGIT MODEL; OUTCOME = girl; MODEL = PAR b0 + PAR b1 * age;\n"
                  "STARTING VALUES; b0 T 0.5 b1 T -0.25;\n"));
  ASSERT_TRUE(w.ready()) << w.messages();
  const LikEval e = w.eval(111, {0.5, -0.25});
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  // Case 1001: ages 4 (girl) and 6 (boy); case 1002: age 2 (girl).
  const double p4 = logistic(-0.5), p6 = logistic(-1.0), p2 = logistic(0.0);
  const double s1[2] = {(1 - p4) - p6, 4 * (1 - p4) - 6 * p6};
  const double s2[2] = {1 - p2, 2 * (1 - p2)};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(e.mat1[static_cast<std::size_t>(i + 2 * j)], -(s1[i] * s1[j] + s2[i] * s2[j]),
                  1e-14);
  EXPECT_EQ(e.mat1, e.mat2);
  EXPECT_EQ(e.grad1, e.grad2);
}

// A parameter outside its domain: the evaluation fails (NaN) after the
// domain message, with or without derivatives.
TEST(LnlPass, ParameterOutsideItsDomainFails) {
  TempDir t;
  LikWorld w(t, "fam", kzp, raw,
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1; RANGE = (0,Inf);\n"
             "LOGIT MODEL; OUTCOME = girl; MODEL = PAR b0 + PAR b1 * age;\n"
             "STARTING VALUES; b0 T 0.5 b1 T 0.25;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  for (int code : {100, 120}) {
    const LikEval e = w.eval(code, {0.5, -0.25});
    EXPECT_EQ(e.run.status, 0) << e.run.screen;
    EXPECT_TRUE(std::isnan(e.lnl)) << code;
    EXPECT_NE(e.run.screen.find("ERROR"), std::string::npos) << e.run.screen;
  }
  EXPECT_TRUE(std::isfinite(w.eval(100, {0.5, 0.25}).lnl));
}

}  // namespace
}  // namespace kez
