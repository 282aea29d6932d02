// Combinations of classes, levels and residual structures that single-class
// tests do not reach: probit outcomes correlated in groups beside
// integrated ones, in any order of the MODEL statements; probability zero
// at an inner level of nested integration; many continuous outcomes in one
// observation; dimensions without integration points; a multinomial probit
// at extreme parameter values.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/specials.h"
#include "tests/childrun.h"
#include "tests/estimate/keylines.h"
#include "tests/estimate/likharness.h"
#include "tests/estimate/probitgroupref.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::LikEval;
using testutil::LikWorld;
using testutil::put;
using testutil::slurp;
using testutil::TempDir;

const fs::path kFix = fs::path(KEZ_FIXTURES) / "likfix";

// ---- groups of correlated probit outcomes ---------------------------------

class LikfixRefRun : public ::testing::TestWithParam<const likfixref::LikfixRef*> {};

TEST_P(LikfixRefRun, LogLikelihoodAndGradient) {
  testutil::checkref(*GetParam(), "likfix", 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LikfixRefRun, ::testing::ValuesIn(likfixref::all),
                         [](const ::testing::TestParamInfo<const likfixref::LikfixRef*>& i) {
                           return std::string(i.param->folder);
                         });

// One two-dimensional residual with correlation 0 is two one-dimensional
// ones; the order of the MODEL statements changes nothing.
TEST(ProbitGroups, JointResidualOfZeroCorrelationAndStatementOrder) {
  EXPECT_DOUBLE_EQ(likfixref::p3split.lnl[0], likfixref::p3joint.lnl[0]);
  TempDir t1("kezfa"), t2("kezfb"), t3("kezfc");
  LikWorld split(t1, kFix / "p3split"), joint(t2, kFix / "p3joint"), rev(t3, kFix / "p3jointrev");
  ASSERT_TRUE(split.ready()) << split.messages();
  ASSERT_TRUE(joint.ready()) << joint.messages();
  ASSERT_TRUE(rev.ready()) << rev.messages();
  const auto& a = likfixref::p3joint.theta[0];
  std::vector<double> xj(a, a + likfixref::p3joint.npar);
  std::vector<double> xs = xj;
  xs.erase(xs.begin() + 10);  // r12
  const LikEval s = split.eval(120, xs), j = joint.eval(120, xj);
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  ASSERT_EQ(j.run.status, 0) << j.run.screen;
  EXPECT_NEAR(s.lnl, j.lnl, 1e-10 * std::fabs(s.lnl));
  for (const auto& b : likfixref::p3joint.theta) {
    const std::vector<double> x(b, b + likfixref::p3joint.npar);
    const LikEval e1 = joint.eval(120, x), e2 = rev.eval(120, x);
    ASSERT_EQ(e2.run.status, 0) << e2.run.screen;
    EXPECT_NEAR(e1.lnl, e2.lnl, 1e-11 * std::fabs(e1.lnl));
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(e1.grad1[i], e2.grad1[i], 1e-9 * std::max(1.0, std::fabs(e1.grad1[i])))
          << "parameter " << i + 1;
  }
}

// A bivariate probit on panel data (two records per observation, the
// outcomes in class order d1(r1), d1(r2), d2(r1), d2(r2)) is fitted by the
// program to its end: two blocks of two per observation.
#ifdef KEZ_EXE
TEST(ProbitGroups, PanelBivariateProbitIsFitted) {
  TempDir t;
  for (const char* f : {"data.kzp", "data.txt", "model.kez"})
    fs::copy_file(kFix / "panelbp" / f, t.dir / f);
  ASSERT_EQ(testutil::prepdataset(t, "data"), 0);
  put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  const std::string screen = slurp(t.file("screen"));
  ASSERT_EQ(status, 0) << screen;
  EXPECT_EQ(screen.find("internal bug"), std::string::npos);
  const testutil::KeyRead k = testutil::readkeys(slurp(t.file("model.out")));
  EXPECT_TRUE(k.converged);
  ASSERT_TRUE(k.havelnl);
  // The maximum lies above every vector of the reference.
  for (double l : likfixref::panelbp.lnl) EXPECT_GT(k.lnl, l);
}
#endif

// Four probit outcomes that share one draw are a group of four: the
// evaluation fails with the block-size message, whatever the order.
TEST(ProbitGroups, GroupOfFourFailsWithTheBlockSizeMessage) {
  TempDir t;
  const std::string raw = "1 0.5 1 0 1 1\n2 -0.25 0 0 1 0\n";
  const std::string kzp = "LEVEL 1 VAR = x y1 y2 y3 y4;\n";
  const std::string control =
      "DSN = data;\n"
      "DEFINE PARAMETER a;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = e1; NAME = e2;\n"
      "PROBIT MODEL; OUTCOME = y1; MODEL = PAR a * x + RES(DRAW=_id, REF=e1);\n"
      "PROBIT MODEL; OUTCOME = y2; MODEL = PAR a * x + RES(DRAW=_id, REF=e2);\n"
      "PROBIT MODEL; OUTCOME = y3; MODEL = PAR a * x + RES(DRAW=_id, REF=e1);\n"
      "PROBIT MODEL; OUTCOME = y4; MODEL = PAR a * x + RES(DRAW=_id, REF=e2);\n"
      "STARTING VALUES; a T 0.5 s1 T 1 s2 T 1 r12 T 0.3;\n";
  LikWorld w(t, "data", kzp, raw, control);
  ASSERT_TRUE(w.ready()) << w.messages();
  const LikEval e = w.eval(100, w.start());
  EXPECT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_TRUE(std::isnan(e.lnl));
  EXPECT_NE(e.run.screen.find("Block-diagonality is allowed up to blocksizes of 3-by-3"),
            std::string::npos)
      << e.run.screen;
}

// ---- probability zero at an inner level -----------------------------------

// Two nested levels: a school intercept u per observation, a class
// intercept v per class. Observation 1 has a pupil whose probability is 0 at
// every node (x = 200), beside a school record whose probability is not.
const char* kNestedKzp = "LEVEL 1 VAR = z;\nLEVEL 2 VAR = k cls y x;\n";
const char* kNestedZero = "1 0 1 1 0 200\n1 0 1 1 1 0.5\n1 0 2 1 1 0.25\n";
const char* kNestedRest =
    "2 1 1 1 1 0.75\n2 1 1 2 0 -0.5\n2 1 2 1 1 -0.25\n"
    "3 0 1 1 0 -1.25\n3 0 1 1 1 0.125\n3 0 1 2 1 1.5\n3 0 2 1 0 0.5\n";
const char* kNestedModel =
    "DSN = data;\n"
    "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a0;\nDEFINE PARAMETER a1;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 12;\n  NAME = u;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 12;\n  NAME = v;\n"
    "PROBIT MODEL; KEEP IF k == 1; OUTCOME = y;\n"
    "  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=_id, REF=u) + INTRES(DRAW=cls, REF=v);\n"
    "LOGIT MODEL; KEEP IF k == 2; OUTCOME = y;\n"
    "  MODEL = PAR a0 + PAR a1 * x + INTRES(DRAW=_id, REF=u);\n"
    "STARTING VALUES; b0 T -0.2 b1 T 0.8 a0 T 0.3 a1 T -0.6 su T 0.7 sv T 0.5;\n";

TEST(ZeroProbability, InnerLevelGivesTheFloorAndTheWarning) {
  TempDir t1("kezfa"), t2("kezfb");
  LikWorld all(t1, "data", kNestedKzp, std::string(kNestedZero) + kNestedRest, kNestedModel);
  LikWorld rest(t2, "data", kNestedKzp, kNestedRest, kNestedModel);
  ASSERT_TRUE(all.ready()) << all.messages();
  ASSERT_TRUE(rest.ready()) << rest.messages();
  const std::vector<double> x = all.start();
  // Warnings are written from screen level 3 on.
  testutil::OtherPass pa(all, [](PassSpec&) {}), pr(rest, [](PassSpec&) {});
  const LikEval a = pa.eval(120, x, 3, 1), r = pr.eval(120, x, 3, 1);
  ASSERT_EQ(a.run.status, 0) << a.run.screen;
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  // The case is at the floor, never the floor plus the school's log P.
  EXPECT_NEAR(a.lnl, r.lnl + lnlzero(), 1e-9);
  EXPECT_NE(a.run.screen.find("*** WARNING: likelihood underflows to zero for ID = 1 ***"),
            std::string::npos)
      << a.run.screen;
  EXPECT_EQ(r.run.screen.find("underflows"), std::string::npos);
  // It adds nothing to the gradient.
  for (std::size_t i = 0; i < a.grad1.size(); ++i)
    EXPECT_NEAR(a.grad1[i], r.grad1[i], 1e-9) << "parameter " << i + 1;
}

// ---- many continuous outcomes in one observation --------------------------

// 480 continuous outcomes in one observation, their residuals jointly
// normal (a shared intercept that is not integrated, and one residual per
// record): the work of the case is about 4 x 480^2 doubles (7.4 MB), which
// the program's 16 MB admit.
#ifdef KEZ_EXE
TEST(WorkSpace, ManyContinuousOutcomesInOneObservationRunInKez) {
  TempDir t;
  std::string raw;
  for (int r = 1; r <= 480; ++r) {
    const double x = ((r * 37) % 64 - 32) / 16.0;
    const double y = 0.8 + 0.6 * x + ((r * 53) % 40 - 20) / 32.0;
    raw += "1 1 " + std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  raw += "2 0 0.5 1.25\n2 0 -0.5 0.75\n";
  ASSERT_EQ(testutil::makedataset(t, "data", "LEVEL 1 VAR = z;\nLEVEL 2 VAR = x y;\n", raw), 0);
  put(t.file("model.kez"),
      "DSN = data;\n"
      "OPTION MAXIMUM NUMBER OF RESIDUAL DRAWS = 500;\n"
      "OPTION MAXIMUM MODEL SPACE = 50000;\n"
      "OPTION ITERATIONS = 1;\n"
      "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "CONTINUOUS MODEL; OUTCOME = y;\n"
      "  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_id, REF=u) + RES(DRAW=_IID, REF=e);\n"
      "STARTING VALUES; b0 T 0.8 b1 T 0.6 su T 0.9 se T 0.5;\n");
  put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  const std::string screen = slurp(t.file("screen"));
  ASSERT_EQ(status, 0) << screen;
  EXPECT_EQ(screen.find("maximum dimension of scratch arrays"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ITERATION 1            LOG-LIKELIHOOD:"), std::string::npos) << screen;
}
#endif

// ---- dimensions without integration points --------------------------------

// Probit records (k = 1) with u1 and Poisson records (k = 2) with, in some
// models, u2 (the data of the integration fixture corr2).
LikWorld* corr2world(const TempDir& t, const std::string& control) {
  for (const char* f : {"data.kzp", "data.txt"})
    fs::copy_file(fs::path(KEZ_FIXTURES) / "integ" / "corr2" / f, t.dir / f);
  if (testutil::prepdataset(t, "data") != 0) return nullptr;
  return new LikWorld(t, "data", control);
}

std::string pointsmodel(const std::string& dist, bool u2, const std::string& start) {
  return "DSN = data;\n"
         "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER c0;\n"
         "DEFINE PARAMETER c1;\n" +
         dist +
         "PROBIT MODEL; KEEP IF k == 1; OUTCOME = y;\n"
         "  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=_id, REF=u1);\n"
         "POISSON MODEL; KEEP IF k == 2; OUTCOME = y;\n"
         "  INCIDENCE = EXP(PAR c0 + PAR c1 * x" +
         (u2 ? " + INTRES(DRAW=_id, REF=u2)" : "") + ");\nSTARTING VALUES;\n  " + start + "\n";
}

const char* kStart2 = "b0 T -0.3 b1 T 0.7 c0 T 0.4 c1 T 0.35 s1 T 0.8 s2 T 0.6 r12 T 0.5;";

TEST(IntegrationPoints, ZeroPointsInAnUnusedDimensionIsTheOneDimensionModel) {
  TempDir t1("kezfa"), t2("kezfb");
  std::unique_ptr<LikWorld> two(corr2world(
      t1, pointsmodel("DEFINE NORMAL DISTRIBUTION; DIM = 2; NUMBER OF INTEGRATION POINTS = 6 0;\n"
                      "  NAME = u1; NAME = u2;\n",
                      false, kStart2)));
  std::unique_ptr<LikWorld> one(corr2world(
      t2, pointsmodel("DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 6;\n"
                      "  NAME = u1;\n",
                      false, "b0 T -0.3 b1 T 0.7 c0 T 0.4 c1 T 0.35 s1 T 0.8;")));
  ASSERT_TRUE(two && two->ready()) << (two ? two->messages() : "");
  ASSERT_TRUE(one && one->ready()) << (one ? one->messages() : "");
  for (const std::vector<double>& x : testutil::startandmoved(*two)) {
    const LikEval a = two->eval(120, x);
    const LikEval b = one->eval(120, std::vector<double>(x.begin(), x.begin() + 5));
    ASSERT_EQ(a.run.status, 0) << a.run.screen;
    ASSERT_EQ(b.run.status, 0) << b.run.screen;
    EXPECT_NEAR(a.lnl, b.lnl, 1e-12 * std::fabs(b.lnl));
    for (std::size_t i = 0; i < 5; ++i)
      EXPECT_NEAR(a.grad1[i], b.grad1[i], 1e-10 * std::max(1.0, std::fabs(b.grad1[i])))
          << "parameter " << i + 1;
    EXPECT_NE(a.grad1[4], 0.0);  // the deviation of u1 moves
    EXPECT_EQ(a.grad1[5], 0.0);
    EXPECT_EQ(a.grad1[6], 0.0);
  }
}

TEST(IntegrationPoints, ZeroPointsTakeTheDefaultForThatDimensionAlone) {
  auto model = [](const char* pts) {
    return pointsmodel(std::string("DEFINE NORMAL DISTRIBUTION; DIM = 2; NUMBER OF INTEGRATION "
                                   "POINTS = ") +
                           pts + ";\n  NAME = u1; NAME = u2;\n",
                       true, kStart2);
  };
  TempDir t1("kezfa"), t2("kezfb"), t3("kezfc");
  std::unique_ptr<LikWorld> given(corr2world(t1, model("0 5")));
  std::unique_ptr<LikWorld> both(corr2world(t2, model("8 5")));
  std::unique_ptr<LikWorld> eight(corr2world(t3, model("8 8")));
  for (const auto* w : {given.get(), both.get(), eight.get()})
    ASSERT_TRUE(w != nullptr && w->ready()) << (w ? w->messages() : "");
  const std::vector<double> x = given->start();
  const LikEval a = given->eval(120, x), b = both->eval(120, x), c = eight->eval(120, x);
  ASSERT_EQ(a.run.status, 0) << a.run.screen;
  testutil::expectsamebits(a, b, "0 5 against 8 5");
  EXPECT_GT(std::fabs(a.lnl - c.lnl), 1e-9);
}

// ---- multinomial probit ---------------------------------------------------

// Two equations with a two-dimensional residual drawn anew for each
// equation (_IID): where the covariance is not finite, outcomes that do not
// load it stay independent of it, and the evaluation ends normally.
TEST(MultinomialProbit, IidResidualAtExtremeDeviations) {
  TempDir t;
  const std::string raw =
      "1 1 0.9375 2\n1 1 0.5625 1\n2 0 1.0625 0\n3 1 -0.5 0\n3 1 0.25 1\n4 0 -1.25 2\n";
  const std::string control =
      "DSN = data;\n"
      "DEFINE PARAMETER a0;\nDEFINE PARAMETER a1;\nDEFINE PARAMETER c0;\nDEFINE PARAMETER c1;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = e1; NAME = e2;\n"
      "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
      "  MODEL 1 = PAR a0 + PAR a1 * x + RES(DRAW=_IID, REF=e1);\n"
      "  MODEL 2 = PAR c0 + PAR c1 * x + RES(DRAW=_IID, REF=e2);\n"
      "STARTING VALUES;\n  a0 T 0.2 a1 T 0.7 c0 T -0.1 c1 T -0.5 s1 T 1 s2 T 0.8 r12 T 0.4;\n";
  LikWorld w(t, "data", "LEVEL 1 VAR = z;\nLEVEL 2 VAR = x y;\n", raw, control);
  ASSERT_TRUE(w.ready()) << w.messages();
  for (double s1 : {1e200, 1e300}) {
    std::vector<double> x = w.start();
    x[4] = s1;
    const LikEval e = w.eval(120, x);
    EXPECT_EQ(e.run.status, 0) << e.run.screen;
    EXPECT_EQ(e.run.screen.find("internal bug"), std::string::npos) << e.run.screen;
  }
  testutil::gradcheck(w, w.start());
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// ---- a free loading of a continuous residual a probit one is conditioned on

// One record: a probit y1 whose residual ea is correlated with the residuals
// eb and ec of two continuous outcomes (one 3-dimensional normal, not
// integrated), y4 loading eb by the free parameter l1, beside two probits
// with residuals of their own. The log-likelihood and its gradient were
// computed independently in mpmath (the generated models' evaluator, model
// 5032 on its first observation).
TEST(ClosedForm, FreeContinuousLoadingUnderAConditionedProbit) {
  TempDir t;
  const std::string control =
      "OPTION PROFICIENCY = GURU;\nDSN = data;\n"
      "DEFINE PARAMETER a1;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a2;\nDEFINE PARAMETER b2;\n"
      "DEFINE PARAMETER a3;\nDEFINE PARAMETER b3;\nDEFINE PARAMETER a4;\nDEFINE PARAMETER b4;\n"
      "DEFINE PARAMETER a5;\nDEFINE PARAMETER b5;\nDEFINE PARAMETER l1;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = ea; NAME = eb; NAME = ec;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = p3;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = p4;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = p5;\n"
      "PROBIT MODEL; OUTCOME = y3;\n  MODEL = PAR a3 + PAR b3 * x + RES(DRAW=_IID, REF=p3);\n"
      "PROBIT MODEL; KEEP IF k == 2; OUTCOME = y2;\n  MODEL = PAR a2 + PAR b2 * x;\n"
      "PROBIT MODEL; KEEP IF k == 2; OUTCOME = y1;\n"
      "  MODEL = PAR a1 + PAR b1 * x + RES(DRAW=_LEVEL 2, REF=ea);\n"
      "CONTINUOUS MODEL; OUTCOME = y5;\n"
      "  MODEL = PAR a5 + PAR b5 * x + RES(DRAW=_LEVEL 2, REF=ec)\n"
      "        + RES(DRAW=_IID, REF=p5);\n"
      "CONTINUOUS MODEL; OUTCOME = y4;\n"
      "  MODEL = PAR a4 + PAR b4 * x + PAR l1 * RES(DRAW=_LEVEL 2, REF=eb)\n"
      "        + RES(DRAW=_IID, REF=p4);\n"
      "STARTING VALUES;\n"
      "  a1 T -0.3178 b1 T -0.7994 a2 T -0.4983 b2 T 0.4818 a3 T 0.0161\n"
      "  b3 T 0.6061 a4 T 0.402 b4 T -0.6345 a5 T 0.1879 b5 T 0.0992\n"
      "  l1 T -0.5008 se1 T 1.192 se2 T 1.193 se3 T 0.5906 re12 T 0.5782\n"
      "  re13 T 0.4261 re23 T -0.136 sp31 T 0.8332 sp41 T 1.3578 sp51 T 0.9534;\n";
  LikWorld w(t, "data", "LEVEL 1 VAR = z;\nLEVEL 2 VAR = cls rec x k y1 y2 y3 y4 y5;\n",
             "1 -0.625 1 1 1.4375 2 1 0 0 2.125 0.9375\n", control);
  ASSERT_TRUE(w.ready()) << w.messages();
  const double grad[20] = {
      1.8134540412095093,   2.6068401842384383,  -0.9255463570087367,  -1.330472888199245,
      -1.8932402623281774,  -2.721532877097458,  1.5369805076138239,   2.2094094796939836,
      -0.008541603814619473, -0.01227855548494953, 0.839234475443984,  2.231731323451403,
      -0.3522955786278323,  -0.4143302391110086, -1.8919872548588401,  0.1065012352453228,
      -0.012817357969208132, 2.0163253060525577, 2.5558818344149503,   -0.7976518924854107};
  const LikEval e = w.eval(120, w.start());
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_NEAR(e.lnl, -9.7928736815064055859, 1e-10);
  for (int i = 0; i < 20; ++i)
    EXPECT_NEAR(e.grad1[static_cast<std::size_t>(i)], grad[i], 1e-8 * std::max(1.0, std::fabs(grad[i])))
        << "parameter " << i + 1;
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// One record: a correlated probit pair (y1 with l1 ea, an ordered probit
// with eb; (ea, eb) one draw per record, not integrated) where y1 also has
// an integrated _IID draw of u1a, beside a probit with a second _IID draw of
// u1a: the pair is evaluated at y1's draw, and the class's residual parts
// at each node are those of that node's draw. Reference computed
// independently in mpmath (the generated models' evaluator, model 5042 on
// its first observation).
TEST(ProbitGroups, PairWithAnIntegratedIidDrawBesideAnother) {
  TempDir t;
  const std::string control =
      "DSN = data;\n"
      "DEFINE PARAMETER a1;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER b2;\n"
      "DEFINE VECTOR c2; DIM = 3; INCREASING;\n"
      "DEFINE PARAMETER a3;\nDEFINE PARAMETER b3;\nDEFINE PARAMETER a4;\nDEFINE PARAMETER b4;\n"
      "DEFINE PARAMETER b5;\nDEFINE VECTOR c5; DIM = 3; INCREASING;\nDEFINE PARAMETER l1;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u1a; NAME = u1b;\n"
      "  NUMBER OF INTEGRATION POINTS = 4 5;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = ea; NAME = eb;\n"
      "ORDERED PROBIT MODEL; OUTCOMES = lo2 hi2; THRESHOLDS = c2;\n  MODEL = PAR b2 * x;\n"
      "ORDERED PROBIT MODEL; OUTCOMES = lo5 hi5; THRESHOLDS = c5;\n"
      "  MODEL = PAR b5 * x + RES(DRAW=rec, REF=eb);\n"
      "PROBIT MODEL; KEEP IF k == 2; OUTCOME = y3;\n"
      "  MODEL = PAR a3 + PAR b3 * x + INTRES(DRAW=_IID, REF=u1a);\n"
      "PROBIT MODEL; OUTCOME = y1;\n"
      "  MODEL = PAR a1 + PAR b1 * x + INTRES(DRAW=_IID, REF=u1a)\n"
      "        + PAR l1 * RES(DRAW=rec, REF=ea);\n"
      "LOGIT MODEL; KEEP IF k == 1; OUTCOME = y4;\n"
      "  MODEL = PAR a4 + PAR b4 * x + INTRES(DRAW=_IID, REF=u1b);\n"
      "STARTING VALUES;\n"
      "  a1 T -0.5433 b1 T 0.1993 b2 T 0.3325 c21 T -0.8928 c22 T 0.0648\n"
      "  c23 T 0.5933 a3 T -0.2358 b3 T -0.2355 a4 T 0.0483 b4 T -0.1709\n"
      "  b5 T -0.2201 c51 T -0.5907 c52 T 0.1849 c53 T 0.6599 l1 T -0.6975\n"
      "  su11 T 0.5077 su12 T 1.1886 ru112 T 0.5597 se1 T 1.2679 se2 T 0.6772\n"
      "  re12 T -0.4409;\n";
  LikWorld w(t, "data",
             "LEVEL 1 VAR = z;\nLEVEL 2 VAR = cls rec x k y1 lo2 hi2 y3 y4 lo5 hi5;\n",
             "1 -0.375 1 1 -0.875 2 1 3 4 0 0 0 1\n", control);
  ASSERT_TRUE(w.ready()) << w.messages();
  const double grad[21] = {
      1.9677050409309484, -1.721741910816051, -1.2540720079534662, 0.0, 0.0,
      -1.4332251519482142, -0.6963352287348012, 0.6092933251424792, 0.0, 0.0,
      2.9738858506387356, 3.3987266864459187, 0.0, 0.0, -0.9469027948629805,
      1.472249397819203, 0.0, 0.0, 0.520912295460982, 3.9311578991526224,
      3.7223134478265862};
  const LikEval e = w.eval(120, w.start());
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_NEAR(e.lnl, -6.9948163596550145857, 1e-10);
  for (int i = 0; i < 21; ++i)
    EXPECT_NEAR(e.grad1[static_cast<std::size_t>(i)], grad[i], 1e-8 * std::max(1.0, std::fabs(grad[i])))
        << "parameter " << i + 1;
}

}  // namespace
}  // namespace kez
