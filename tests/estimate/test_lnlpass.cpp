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

// The families data set: observation 1001 with two level-2 branches (age 4
// girl 1 with visits in months 3 and 3 of weight 12 and 18; age 6 girl 0
// with one in month 5 of weight 20), region 1; observation 1002 with one
// branch (age 2 girl 1, month 7, weight 11), region 2.
std::string head(const std::string& defs) {
  return "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n" + defs;
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

TEST(LnlPass, BinaryLogitEqualsItsFormula) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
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
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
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
  for (const std::vector<double>& x : {x0, std::vector<double>{-0.2, 0.1, -0.5, 0.7, -0.3, 0.05, 0.01}})
    testutil::gradcheck(w, x);
}

// The second set in the optimiser's coordinates: every case touches the
// thresholds of an increasing vector, so each first member takes the sum
// of its own and the later member's gradient and the later one its gap;
// matrix 2 is the same chain applied on both sides of matrix 1.
TEST(LnlPass, SecondSetChainsTheIncreasingThresholds) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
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
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             head("DEFINE MATRIX A; DIM=(2,2);\n"
                  "LOGIT MODEL; KEEP IF region == 1; OUTCOME = girl;\n"
                  "  MODEL = PAR b0 + PAR INV(A(1,2)) * age;\n"
                  "LOGIT MODEL; KEEP IF region == 2; OUTCOME = girl;\n"
                  "  MODEL = PAR A(1,1) * age + PAR b1;\n"
                  "STARTING VALUES;\n"
                  "  b0 T 0.5 b1 T -0.25 a11 T 2 a21 T 0.3 a12 T 0.4 a22 T 1.5;\n"));
  ASSERT_TRUE(w.ready()) << w.messages();
  testutil::gradcheck(w, {0.5, -0.25, 2.0, 0.3, 0.4, 1.5});
}

// The outer products of the case scores: minus their sum, symmetric; with
// one parameter, minus the sum of the squared case scores.
TEST(LnlPass, OuterProductsOfCaseScores) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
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
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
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

// Hazard spells from birth, the girls' censored at their age, the boys'
// ending in their last year, at a predictor whose exponential overflows: no
// child survives. Family 1002 has only a censored spell; its case, of one
// node, stands at the log-zero floor with the underflow warning, as
// family 1001's with its event does.
TEST(LnlPass, CensoredSpellOfSurvivalZeroTakesTheFloor) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE SPLINE dur; NODES = 0 20;\n"
             "HAZARD MODEL; CENSOR = girl; DURATION = (age+girl-1) age;\n"
             "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b0;\n"
             "STARTING VALUES; b0 T -1 h1 T -1 h2 T 0.05 h3 T -0.02;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  testutil::OtherPass pass(w, [](PassSpec&) {});  // messages on the screen at level 3
  ASSERT_TRUE(pass.ready()) << pass.messages();
  EXPECT_TRUE(std::isfinite(pass.eval(100, {-1, -1, 0.05, -0.02}, 3, 1).lnl));
  const LikEval e = pass.eval(100, {800, -1, 0.05, -0.02}, 3, 1);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_EQ(e.lnl, 2 * lnlzero());
  for (const char* id : {"1001", "1002"}) {
    EXPECT_NE(e.run.screen.find(std::string("likelihood underflows to zero for ID = ") + id),
              std::string::npos)
        << e.run.screen;
  }
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// A continuous model with a residual of its own per visit: the normal
// density of the weights given the month; the gradient by the residual's
// standard deviation goes through its covariance.
TEST(LnlPass, ContinuousOutcomesWithOwnResiduals) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = visit;\n"
             "CONTINUOUS MODEL; OUTCOME = weight;\n"
             "  MODEL = PAR b0 + PAR b1 * month + RES(DRAW=_IID, REF=visit);\n"
             "STARTING VALUES; b0 T 10 b1 T 0.5 sdv T 2;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const double y[4] = {12, 18, 20, 11}, x[4] = {3, 3, 5, 7};
  for (const std::vector<double>& b :
       {std::vector<double>{10, 0.5, 2}, std::vector<double>{14, -0.25, 4.5}}) {
    const LikEval e = w.eval(120, b);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    double lnl = 0, g0 = 0, g1 = 0, gs = 0;
    const double s2 = b[2] * b[2];
    for (int i = 0; i < 4; ++i) {
      const double r = y[i] - b[0] - b[1] * x[i];
      lnl += -0.5 * (std::log(2 * M_PI) + std::log(s2) + r * r / s2);
      g0 += r / s2;
      g1 += r * x[i] / s2;
      gs += -1 / b[2] + r * r / (s2 * b[2]);
    }
    EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl));
    EXPECT_NEAR(e.grad1[0], g0, 1e-12);
    EXPECT_NEAR(e.grad1[1], g1, 1e-12);
    EXPECT_NEAR(e.grad1[2], gs, 1e-12);
  }
}

// Two continuous outcomes per visit sharing a two-dimensional distribution
// through loadings, beside residuals of their own: gradients by every
// parameter, the loading and the correlation among them, against
// differences.
TEST(LnlPass, ContinuousOutcomesSharingADistribution) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u1; NAME = u2;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "CONTINUOUS MODEL; OUTCOME = weight;\n"
             "  MODEL = PAR b0 + RES(DRAW=_IID, REF=u1) + RES(DRAW=_IID, REF=e);\n"
             "CONTINUOUS MODEL; OUTCOME = month;\n"
             "  MODEL = PAR b1 + PAR a * RES(DRAW=_IID, REF=u2) + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES; b0 T 15 b1 T 4 a T 0.7 s1 T 3 s2 T 1.5 r12 T 0.4 se T 1;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  testutil::gradcheck(w, {15, 4, 0.7, 3, 1.5, 0.4, 1});
}

}  // namespace
}  // namespace kez
