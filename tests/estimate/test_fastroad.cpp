// The direct road of the evaluation pass against the general road of the
// same cases: logit and probit models (binary and ordered, with weights and
// with numerator and denominator roles), models whose cases mix a direct
// class with others, a case whose probability underflows and an evaluation
// that fails must give the same log-likelihood, gradients, outer products
// and messages to the bit with every derivative code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/specials.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// A pass over the world's cases with the direct road on or off.
struct Road : testutil::OtherPass {
  Road(LikWorld& w, bool direct)
      : OtherPass(w, [direct](PassSpec& spec) { spec.direct = direct; }), cases_(w.pass().store.size()) {}
  std::int64_t direct() const { return pass().directcases(); }
  std::int64_t cases() const { return cases_; }

 private:
  std::int64_t cases_;
};

const int codes[] = {100, 110, 111, 120};

// Both roads at x with every code: the same bits and the same messages.
// Returns the direct road's evaluation with code 111.
LikEval sameroads(Road& fast, Road& general, const std::vector<double>& x, const std::string& at,
                  int scrlvl = 1, int underflow = 0) {
  LikEval last;
  for (const int code : codes) {
    const LikEval a = fast.eval(code, x, scrlvl, underflow);
    const LikEval b = general.eval(code, x, scrlvl, underflow);
    const std::string where = at + ", code " + std::to_string(code);
    EXPECT_EQ(a.run.status, b.run.status) << where;
    EXPECT_EQ(a.run.screen, b.run.screen) << where;
    EXPECT_EQ(a.run.file, b.run.file) << where;
    testutil::expectsamebits(a, b, where);
    if (code == 111) last = a;
  }
  return last;
}

// 400 observations: three regressors, a binary outcome y (probit) and z
// (logit), an ordered category (ylo, yhi) of four, a case weight w and a
// count. Observation 7 has x1 = 200 and y = 0, and falls in the lowest
// category: its probit probability underflows.
std::string rawdata() {
  std::mt19937 gen(20261215);
  auto unif = [&] { return static_cast<double>(gen()) / 4294967296.0; };
  auto r3 = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  std::ostringstream s;
  for (int i = 1; i <= 400; ++i) {
    double x1 = r3(3.0 * unif() - 1.5);
    const double x2 = r3(3.0 * unif() - 1.5), x3 = r3(3.0 * unif() - 1.5);
    if (i == 7) x1 = 200.0;
    const double e1 = unif(), e2 = unif();
    int y = 0.3 * x1 - 0.5 * x2 + x3 + (e1 - 0.5) * 3.0 > 0 ? 1 : 0;
    const int z = -0.2 + 0.8 * x2 + (e2 - 0.5) * 4.0 > 0 ? 1 : 0;
    int cat = static_cast<int>(unif() * 4.0);
    if (i == 7) {
      y = 0;
      cat = 0;
    }
    const double w = r3(0.5 + 1.5 * unif());
    const int cnt = static_cast<int>(unif() * 5.0);
    s << i << ' ' << x1 << ' ' << x2 << ' ' << x3 << ' ' << y << ' ' << z << ' ' << cat << ' '
      << cat + 1 << ' ' << w << ' ' << cnt << '\n';
  }
  return s.str();
}

const char* const roadkzp = "LEVEL 1 VAR = x1 x2 x3 y z ylo yhi w cnt;\n";

struct Model {
  const char* name;
  const char* control;
  // 1: every case direct; 0: some direct, some not.
  int alldirect;
};

const Model models[] = {
    {"weighted probit",
     "OPTION WEIGHT = w;\nDSN = fr;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
     "DEFINE REGRESSOR SET xs; VAR = x2 x3;\n"
     "PROBIT MODEL; OUTCOME = y; MODEL = PAR b0 + PAR b1 * x1 + REGSET xs;\n"
     "STARTING VALUES; b0 T -0.2 b1 T 0.6 g2 T -0.4 g3 T 0.9;\n",
     1},
    {"weighted logit",
     "OPTION WEIGHT = w;\nDSN = fr;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER b2;\n"
     "LOGIT MODEL; OUTCOME = z; MODEL = PAR b0 - PAR b1 * x1 + PAR b2 * x2;\n"
     "STARTING VALUES; b0 T -0.2 b1 T 0.1 b2 T 0.7;\n",
     1},
    {"ordered probit",
     "DSN = fr;\n"
     "DEFINE VECTOR cuts; DIM = 3; INCREASING;\n"
     "DEFINE REGRESSOR SET xs; VAR = x1 x2;\n"
     "ORDERED PROBIT MODEL; OUTCOMES = ylo yhi; THRESHOLDS = cuts;\n"
     "  MODEL = REGSET xs;\n"
     "STARTING VALUES; c1 T -0.8 c2 T 0.1 c3 T 0.9 g1 T 0.3 g2 T -0.5;\n",
     1},
    {"ordered logit and a probit",
     "OPTION WEIGHT = w;\nDSN = fr;\n"
     "DEFINE VECTOR cuts; DIM = 3; INCREASING;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
     "DEFINE REGRESSOR SET xs; VAR = x1 x2;\n"
     "ORDERED LOGIT MODEL; OUTCOMES = ylo yhi; THRESHOLDS = cuts;\n"
     "  MODEL = REGSET xs;\n"
     "PROBIT MODEL; OUTCOME = z; MODEL = PAR b0 + PAR b1 * x3;\n"
     "STARTING VALUES; c1 T -0.8 c2 T 0.1 c3 T 0.9 g1 T 0.3 g2 T -0.5\n"
     "  b0 T 0.2 b1 T 0.4;\n",
     1},
    {"numerator and denominator",
     "OPTION WEIGHT = w;\nDSN = fr;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a;\n"
     "PROBIT MODEL; KEEP IF x3 > -1; NUMERATOR; OUTCOME = y;\n"
     "  MODEL = PAR b0 + PAR b1 * x1;\n"
     "LOGIT MODEL; KEEP IF x2 > -0.5; DENOMINATOR; OUTCOME = z;\n"
     "  MODEL = PAR a + PAR b1 * x3;\n"
     "STARTING VALUES; b0 T -0.2 b1 T 0.6 a T 0.3;\n",
     1},
    {"probit beside a Poisson count",
     "OPTION WEIGHT = w;\nDSN = fr;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER c0;\nDEFINE PARAMETER c1;\n"
     "PROBIT MODEL; OUTCOME = y; MODEL = PAR b0 + PAR b1 * x1;\n"
     "POISSON MODEL; KEEP IF x2 > 0; OUTCOME = cnt;\n"
     "  INCIDENCE = EXP(PAR c0 + PAR c1 * x3);\n"
     "STARTING VALUES; b0 T -0.2 b1 T 0.6 c0 T 0.4 c1 T -0.3;\n",
     0},
    {"probit beside a logit with a random intercept",
     "DSN = fr;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a;\n"
     "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 6;\n"
     "  NAME = u;\n"
     "PROBIT MODEL; OUTCOME = y; MODEL = PAR b0 + PAR b1 * x1;\n"
     "LOGIT MODEL; KEEP IF x2 > 0.5; OUTCOME = z;\n"
     "  MODEL = PAR a + PAR b1 * x3 + INTRES(DRAW=_id, REF=u);\n"
     "STARTING VALUES; b0 T -0.2 b1 T 0.6 a T 0.3 su T 0.8;\n",
     0},
    {"probit with a loaded residual in some cases",
     "DSN = fr;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER lam;\n"
     "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
     "PROBIT MODEL; KEEP IF x2 > 0; OUTCOME = y;\n"
     "  MODEL = PAR b0 + PAR b1 * x1 + PAR lam * RES(DRAW=_id, REF=e);\n"
     "PROBIT MODEL; KEEP IF x2 <= 0; OUTCOME = y; MODEL = PAR b0 + PAR b1 * x3;\n"
     "STARTING VALUES; b0 T -0.2 b1 T 0.6 lam T 0.5 se T 1.2;\n",
     0},
};

TEST(DirectRoad, AgreesWithTheGeneralRoadToTheBit) {
  const std::string raw = rawdata();
  int built = 0;
  for (const Model& m : models) {
    SCOPED_TRACE(m.name);
    TempDir t;
    LikWorld w(t, "fr", roadkzp, raw, m.control);
    if (!w.ready()) {
      // A model the control language refuses here is reported, not tested.
      ADD_FAILURE() << w.messages();
      continue;
    }
    Road fast(w, true), general(w, false);
    ASSERT_TRUE(fast.ready()) << fast.messages();
    ASSERT_TRUE(general.ready()) << general.messages();
    EXPECT_EQ(general.direct(), 0);
    EXPECT_GT(fast.direct(), 0);
    if (m.alldirect == 1) {
      EXPECT_EQ(fast.direct(), fast.cases());
    } else {
      EXPECT_LT(fast.direct(), fast.cases());
    }
    for (const auto& x : testutil::startandmoved(w)) sameroads(fast, general, x, m.name);
    ++built;
  }
  EXPECT_EQ(built, static_cast<int>(sizeof models / sizeof models[0]));
}

// Observation 7's probit probability underflows: its case stands at the
// log-zero floor, and the warning names it, on both roads alike.
TEST(DirectRoad, UnderflowTakesTheFloorAndWarns) {
  TempDir t;
  // Unweighted: the floor then bounds the total.
  std::string control = models[0].control;
  control.erase(0, control.find("DSN"));
  LikWorld w(t, "fr", roadkzp, rawdata(), control);
  ASSERT_TRUE(w.ready()) << w.messages();
  Road fast(w, true), general(w, false);
  ASSERT_TRUE(fast.ready() && general.ready());
  const std::vector<double> x = testutil::startandmoved(w)[0];
  const LikEval e = sameroads(fast, general, x, "underflow", 3, 1);
  EXPECT_LT(e.lnl, lnlzero());
  EXPECT_TRUE(std::isfinite(e.lnl));
  EXPECT_NE(e.run.screen.find("likelihood underflows to zero for ID = "), std::string::npos)
      << e.run.screen;
  // Without the warning asked for, the same sums and no line.
  const LikEval q = sameroads(fast, general, x, "underflow, quiet", 3, 0);
  EXPECT_TRUE(testutil::samebits(q.lnl, e.lnl));
  EXPECT_EQ(q.run.screen.find("underflows"), std::string::npos);
}

// Thresholds out of order make every case of the ordered probit fail: the
// log-likelihood and whatever the code asks for are NaN, with the same
// message, on both roads.
TEST(DirectRoad, AFailedEvaluationIsNaNOnBothRoads) {
  TempDir t;
  // The thresholds free of the increasing constraint, so that the pass
  // reaches the cases with them out of order.
  std::string control = models[2].control;
  control.replace(control.find(" INCREASING;"), 12, "");
  LikWorld w(t, "fr", roadkzp, rawdata(), control);
  ASSERT_TRUE(w.ready()) << w.messages();
  Road fast(w, true), general(w, false);
  ASSERT_TRUE(fast.ready() && general.ready());
  std::vector<double> x = testutil::startandmoved(w)[0];
  x[0] = 0.5;
  x[1] = -0.5;  // c1 above c2
  const LikEval e = sameroads(fast, general, x, "unordered thresholds", 1);
  EXPECT_TRUE(std::isnan(e.lnl));
}

// A slope so large that observation 7's predictor (x1 = 200) overflows,
// to +Infinity or -Infinity, in the probit and in the logit: the evaluation
// fails with NaN on both roads, with that observation the first whose
// log-likelihood is not a number, rather than putting it at the floor.
TEST(DirectRoad, APredictorThatOverflowsIsNaNOnBothRoads) {
  for (const int m : {0, 1}) {
    SCOPED_TRACE(models[m].name);
    TempDir t;
    LikWorld w(t, "fr", roadkzp, rawdata(), models[m].control);
    ASSERT_TRUE(w.ready()) << w.messages();
    Road fast(w, true), general(w, false);
    ASSERT_TRUE(fast.ready() && general.ready());
    EXPECT_EQ(fast.direct(), fast.cases());
    for (const double b1 : {1e307, -1e307}) {
      std::vector<double> x = testutil::startandmoved(w)[0];
      x[1] = b1;  // b1 multiplies x1 in both models
      const LikEval e = sameroads(fast, general, x, "overflow", 3, 1);
      EXPECT_TRUE(std::isnan(e.lnl));
      // The observations before it, whose predictors are finite but far
      // out, are at the floor; observation 7 is not.
      EXPECT_EQ(e.run.screen.find("for ID = 7 "), std::string::npos) << e.run.screen;
      EXPECT_EQ(fast.pass().badcase(), 7);
      EXPECT_EQ(general.pass().badcase(), 7);
    }
  }
}

}  // namespace
}  // namespace kez
