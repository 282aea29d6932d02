// The quick road through the nodes of the integration against the general
// road of the same cases, over generated models: logit and probit outcomes
// (binary and ordered), Poisson counts, a probit with a residual of its own
// beside the integrated ones, random intercepts of schools and of classes
// within them, loadings and slopes on the integrated draws; long products
// of probabilities and probabilities far in the tails. The two roads agree
// to the bit with every derivative code, messages included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/specials.h"
#include "estimate/lik/contrib.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// A pass over the world's cases with the quick road of the nodes on or off.
struct NodeRoad : testutil::OtherPass {
  NodeRoad(LikWorld& w, bool quick)
      : OtherPass(w, [quick](PassSpec& spec) { spec.nodefast = quick; }) {}
  std::int64_t quick() const { return pass().fastevals(); }
  std::int64_t evals() const { return pass().evals(); }
};

const int nodecodes[] = {100, 110, 111, 120};

// Both roads at x with every code: the same messages and the same bits.
void samenoderoads(NodeRoad& quick, NodeRoad& general, const std::vector<double>& x,
                   const std::string& at) {
  for (const int code : nodecodes) {
    const LikEval a = quick.eval(code, x);
    const LikEval b = general.eval(code, x);
    const std::string where = at + ", code " + std::to_string(code);
    EXPECT_EQ(a.run.status, b.run.status) << where;
    EXPECT_EQ(a.run.screen, b.run.screen) << where;
    EXPECT_EQ(a.run.file, b.run.file) << where;
    testutil::expectsamebits(a, b, where);
  }
}

// Schools (level 1) of one to three classes (level 2) of one to six pupils
// (level 3): two regressors, a binary y and z, an ordered category of four
// (lo, hi) and a count, drawn from a model with school and class effects.
const char* const nodekzp =
    "LEVEL 1 VAR = s;\nLEVEL 2 VAR = cl;\nLEVEL 3 VAR = x1 x2 y z lo hi cnt;\n";

std::string schools(std::uint32_t seed, int nschool) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  std::uniform_int_distribution<int> ncl(1, 3), npup(1, 6);
  auto r3 = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  std::ostringstream raw;
  for (int s = 1; s <= nschool; ++s) {
    const double us = 0.7 * nd(gen);
    const int nc = ncl(gen);
    for (int c = 1; c <= nc; ++c) {
      const double uc = 0.5 * nd(gen);
      const int np = npup(gen);
      raw << s << ' ' << np << ' ' << s << ' ' << c;
      for (int i = 0; i < np; ++i) {
        const double x1 = r3(nd(gen)), x2 = r3(nd(gen));
        const double eta = 0.2 + 0.5 * x1 - 0.3 * x2 + us + uc;
        const int y = eta + nd(gen) > 0 ? 1 : 0;
        const int z = eta + 1.6 * nd(gen) > 0 ? 1 : 0;
        const double l = eta + nd(gen);
        const int cat = l < -0.8 ? 0 : l < 0.1 ? 1 : l < 0.9 ? 2 : 3;
        const int cnt = std::min(9, static_cast<int>(std::exp(0.3 * eta + 0.4 * nd(gen))));
        raw << ' ' << x1 << ' ' << x2 << ' ' << y << ' ' << z << ' ' << cat << ' ' << cat + 1
            << ' ' << cnt;
      }
      raw << '\n';
    }
  }
  return raw.str();
}

// One to three statements of the five kinds, each with its own intercept
// and slope and some of: the school intercept u (with a free loading),
// the class intercept c, the slope draw of the two-dimensional school
// effect v; the probit statements sometimes with a residual of their own
// (whose deviation is then not 1).
std::string genmodel(std::mt19937& gen) {
  auto coin = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(gen) < p; };
  std::ostringstream defs, stm, start;
  const bool cls = coin(0.6), slope = coin(0.4);
  bool lam = false, iid = false;
  defs << "DSN = nf;\nOPTION PROFICIENCY = GURU;\n";
  defs << "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n  NUMBER OF INTEGRATION POINTS = 5;\n";
  start << "STARTING VALUES; su T 0.7";
  if (cls) {
    defs << "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = c;\n  NUMBER OF INTEGRATION POINTS = 4;\n";
    start << " sc T 0.5";
  }
  if (slope) {
    defs << "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = v1; NAME = v2;\n"
            "  NUMBER OF INTEGRATION POINTS = 3;\n";
    start << "\n  s1 T 0.4 s2 T 0.3 r T 0.2";
  }
  std::vector<int> kinds = {0, 1, 2, 3, 4};
  std::shuffle(kinds.begin(), kinds.end(), gen);
  const int nst = std::uniform_int_distribution<int>(1, 3)(gen);
  for (int k = 0; k < nst; ++k) {
    const int kind = kinds[static_cast<std::size_t>(k)];
    const std::string a = "a" + std::to_string(k), b = "b" + std::to_string(k);
    defs << "DEFINE PARAMETER " << a << ";\nDEFINE PARAMETER " << b << ";\n";
    start << "\n  " << a << " T " << 0.1 * (k + 1) << ' ' << b << " T " << 0.4 - 0.2 * k;
    std::string eq = "PAR " + a + " + PAR " + b + " * x1";
    // The first statement takes the school intercept, loaded by a free
    // parameter half the time; the others mostly (without it, their
    // outcomes inherit the school's draw from the class's).
    if (k == 0 && coin(0.5)) {
      lam = true;
      eq += "\n    + PAR lam * INTRES(DRAW=_id, REF=u)";
    } else if (k == 0 || coin(0.7)) {
      eq += "\n    + INTRES(DRAW=_id, REF=u)";
    }
    if (cls && coin(0.7)) eq += "\n    + INTRES(DRAW=_LEVEL 2, REF=c)";
    if (slope && coin(0.7))
      eq += "\n    + INTRES(DRAW=_id, REF=v1)\n    + x2 * INTRES(DRAW=_id, REF=v2)";
    switch (kind) {
      case 0:
        stm << "LOGIT MODEL; OUTCOME = z;\n  MODEL = " << eq << ";\n";
        break;
      case 1:
        defs << "DEFINE VECTOR kl; DIM = 3; INCREASING;\n";
        start << "\n  k1 T -0.8 k2 T 0.1 k3 T 0.9";
        stm << "ORDERED LOGIT MODEL; OUTCOMES = lo hi; THRESHOLDS = kl;\n  MODEL = " << eq
            << ";\n";
        break;
      case 2:
        if (coin(0.4)) {
          iid = true;
          eq += "\n    + RES(DRAW=_IID, REF=e)";
        }
        stm << "PROBIT MODEL; OUTCOME = y;\n  MODEL = " << eq << ";\n";
        break;
      case 3:
        defs << "DEFINE VECTOR tp; DIM = 3; INCREASING;\n";
        start << "\n  t1 T -0.7 t2 T 0.2 t3 T 1.0";
        stm << "ORDERED PROBIT MODEL; OUTCOMES = lo hi; THRESHOLDS = tp;\n  MODEL = " << eq
            << ";\n";
        break;
      default:
        stm << "POISSON MODEL; OUTCOME = cnt; EXPOSURE = ;\n  INCIDENCE = EXP(" << eq << ");\n";
        break;
    }
  }
  if (lam) {
    defs << "DEFINE PARAMETER lam;\n";
    start << " lam T 0.8";
  }
  if (iid) {
    defs << "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n";
    start << " se T 0.6";
  }
  return defs.str() + stm.str() + start.str() + ";\n";
}

// The start, the start moved by a small pattern, and the start moved at
// random.
std::vector<std::vector<double>> points(const LikWorld& w, std::mt19937& gen) {
  std::vector<std::vector<double>> xs = testutil::startandmoved(w);
  std::vector<double> x = xs[0];
  std::uniform_real_distribution<double> d(-0.1, 0.1);
  for (double& v : x) v += d(gen);
  xs.push_back(x);
  return xs;
}

// The model on the schools' data raw: both roads at the points of gen,
// every node on the quick road on the one, none on the other.
void bothroads(const std::string& raw, const std::string& control, std::mt19937& gen,
               const std::string& at) {
  TempDir t;
  LikWorld w(t, "nf", nodekzp, raw, control);
  ASSERT_TRUE(w.ready()) << w.messages();
  NodeRoad quick(w, true), general(w, false);
  ASSERT_TRUE(quick.ready()) << quick.messages();
  ASSERT_TRUE(general.ready()) << general.messages();
  for (const auto& x : points(w, gen)) samenoderoads(quick, general, x, at);
  EXPECT_GT(quick.evals(), 0);
  EXPECT_EQ(quick.quick(), quick.evals());
  EXPECT_EQ(general.quick(), 0);
}

TEST(NodeFast, AgreesWithTheGeneralRoadOnGeneratedModels) {
  const std::string raw = schools(20261215, 24);
  std::mt19937 gen(4321);
  for (int trial = 0; trial < 14; ++trial) {
    const std::string control = genmodel(gen);
    SCOPED_TRACE("model " + std::to_string(trial) + ":\n" + control);
    bothroads(raw, control, gen, "generated");
  }
}

// Three random intercepts on the same logit outcomes (two of schools, one
// of classes), beside a Poisson count with one: the chain of the quick
// road through any number of single-product terms.
TEST(NodeFast, ThreeInterceptsOnOneClassAgree) {
  const std::string raw = schools(20261216, 20);
  const std::string control =
      "DSN = nf;\nOPTION PROFICIENCY = GURU;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n  NUMBER OF INTEGRATION POINTS = 4;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = w;\n  NUMBER OF INTEGRATION POINTS = 3;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = c;\n  NUMBER OF INTEGRATION POINTS = 3;\n"
      "DEFINE PARAMETER a0;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER a2;\nDEFINE PARAMETER b2;\n"
      "LOGIT MODEL; OUTCOME = z;\n"
      "  MODEL = PAR a0 + PAR b0 * x1 + INTRES(DRAW=_id, REF=u) + INTRES(DRAW=_id, REF=w)\n"
      "    + INTRES(DRAW=_LEVEL 2, REF=c);\n"
      "POISSON MODEL; OUTCOME = cnt; EXPOSURE = ;\n"
      "  INCIDENCE = EXP(PAR a2 + PAR b2 * x1 + INTRES(DRAW=_id, REF=w));\n"
      "STARTING VALUES; su T 0.6 sw T 0.4 sc T 0.5\n"
      "  a0 T 0.1 b0 T 0.4 a2 T 0.1 b2 T 0.2;\n";
  std::mt19937 gen(77);
  bothroads(raw, control, gen, "three intercepts");
}

// Three groups of 100 outcomes: at intercepts far off, a node's product of
// probit probabilities falls below the floor again and again. With far (a
// value of x1), group 2's outcome 7 has that x1 and y = z = 0, and lies in
// the middle category of the ordered lo hi (the others in category y + z):
// at x1 = 800 its logit probability is about exp(-394) and its probit
// probability 0 in double; at 1412 and 1612 the logit ones are about
// exp(-700) and exp(-800) (the latter 0 in double).
std::string biggroups(double far) {
  std::mt19937 gen(99);
  std::normal_distribution<double> nd(0.0, 1.0);
  auto r3 = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  std::ostringstream raw;
  for (int g = 1; g <= 3; ++g) {
    const double u = 0.6 * nd(gen);
    for (int i = 1; i <= 100; ++i) {
      double x1 = r3(nd(gen));
      const double eta = 0.2 + 0.5 * x1 + u;
      int y = eta + nd(gen) > 0 ? 1 : 0;
      int z = eta + 1.6 * nd(gen) > 0 ? 1 : 0;
      const int cnt = std::min(9, static_cast<int>(std::exp(0.3 * eta + 0.4 * nd(gen))));
      int cat = y + z;
      if (far != 0.0 && g == 2 && i == 7) {
        x1 = far;
        y = z = 0;
        cat = 1;
      }
      raw << g << ' ' << g << ' ' << x1 << ' ' << y << ' ' << z << ' ' << cnt << ' ' << cat
          << ' ' << cat + 1 << '\n';
    }
  }
  return raw.str();
}

const char* const kzpbig =
    "OPTION MAXIMUM NUMBER OF LEVEL 2 BRANCHES = 1000;\n"
    "LEVEL 1 VAR = g;\nLEVEL 2 VAR = x1 y z cnt lo hi;\n";
const char* const headbig =
    "DSN = big;\nOPTION MAXIMUM MODEL SPACE = 40000;\n"
    "DEFINE PARAMETER a;\nDEFINE PARAMETER b;\nDEFINE PARAMETER c;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
    "  NUMBER OF INTEGRATION POINTS = 8;\n";
const char* const logitbig =
    "LOGIT MODEL; OUTCOME = z;\n"
    "  MODEL = PAR a + PAR b * x1 + INTRES(DRAW=_id, REF=u);\n";
const char* const startbig = "STARTING VALUES; a T -6 b T 0.5 c T -4 su T 0.8";

TEST(NodeFast, LongProductsAndFarTailsAgree) {
  const std::string kzp2 = kzpbig;
  const std::string head = headbig;
  const std::string logit = logitbig;
  const std::string probit =
      "PROBIT MODEL; OUTCOME = y;\n"
      "  MODEL = PAR c + PAR b * x1 + INTRES(DRAW=_id, REF=u);\n";
  const std::string poisson =
      "POISSON MODEL; OUTCOME = cnt; EXPOSURE = ;\n"
      "  INCIDENCE = EXP(PAR c + INTRES(DRAW=_id, REF=u));\n";
  const std::string ologit =
      "DEFINE VECTOR kl; DIM = 2; INCREASING;\n"
      "ORDERED LOGIT MODEL; OUTCOMES = lo hi; THRESHOLDS = kl;\n"
      "  MODEL = PAR c + PAR b * x1 + INTRES(DRAW=_id, REF=u);\n";
  const std::string start = std::string(startbig) + ";\n";
  const std::string startk = std::string(startbig) + " k1 T -0.5 k2 T 0.5;\n";
  struct World {
    const char* name;
    double far;
    std::string control;
    bool zero;  // group 2 has probability 0
  };
  const World worlds[] = {
      {"long products", 0.0, head + logit + probit + start, false},
      {"a logit far in the tail", 800.0, head + logit + poisson + start, false},
      {"a probit of probability zero", 800.0, head + probit + start, true},
      {"a logit probability of about exp(-700)", 1412.0, head + logit + poisson + start, false},
      {"a logit probability below the double range", 1612.0, head + logit + start, false},
      {"an ordered logit far in the tail", 800.0, head + ologit + logit + startk, false},
      {"an ordered logit of probability zero", 1612.0, head + ologit + logit + startk, true},
  };
  for (const World& wd : worlds) {
    SCOPED_TRACE(wd.name);
    TempDir t;
    LikWorld w(t, "big", kzp2, biggroups(wd.far), wd.control);
    ASSERT_TRUE(w.ready()) << w.messages();
    NodeRoad quick(w, true), general(w, false);
    ASSERT_TRUE(quick.ready() && general.ready()) << quick.messages() << general.messages();
    const std::vector<double> x = testutil::startandmoved(w)[0];
    samenoderoads(quick, general, x, wd.name);
    EXPECT_EQ(quick.quick(), quick.evals());
    const LikEval e = quick.eval(100, x);
    // Group 2's logit term is finite however small; its probit term, and
    // an ordered logit term whose two ends round to the same value, put
    // the group at the log-zero floor.
    EXPECT_TRUE(std::isfinite(e.lnl)) << e.lnl;
    if (wd.zero) {
      EXPECT_LT(e.lnl, lnlzero());
    }
  }
}

// A Poisson mean that overflows at the outer nodes of the integration
// only (intercept 705, deviation 2: exp(713) at the outermost of 8 nodes)
// fails the evaluation on both roads, with every derivative code; it used
// to count those nodes as probability zero and go on.
TEST(NodeFast, APoissonMeanThatOverflowsAtANodeFailsOnBothRoads) {
  const std::string control = std::string(headbig) +
                              "POISSON MODEL; OUTCOME = cnt; EXPOSURE = ;\n"
                              "  INCIDENCE = EXP(PAR c + INTRES(DRAW=_id, REF=u));\n"
                              "STARTING VALUES; a T 0 b T 0 c T 705 su T 2;\n";
  TempDir t;
  LikWorld w(t, "big", kzpbig, biggroups(0.0), control);
  ASSERT_TRUE(w.ready()) << w.messages();
  NodeRoad quick(w, true), general(w, false);
  ASSERT_TRUE(quick.ready() && general.ready()) << quick.messages() << general.messages();
  std::vector<double> x = w.start();
  x.resize(static_cast<std::size_t>(w.nparm()));
  samenoderoads(quick, general, x, "overflow at the outer nodes");
  for (const int code : nodecodes) {
    EXPECT_TRUE(std::isnan(quick.eval(code, x).lnl)) << code;
    EXPECT_TRUE(std::isnan(general.eval(code, x).lnl)) << code;
  }
  // At an intercept of 700 every node's mean is finite (exp(708.3)).
  x[2] = 700.0;
  EXPECT_TRUE(std::isfinite(quick.eval(100, x).lnl));
  EXPECT_TRUE(std::isfinite(general.eval(100, x).lnl));
}

// Far in the lower tail log F(z) = z to far below rounding, so moving the
// far outcome's x1 from 1412 to 1612 (its predictor by 100 at b = 0.5)
// moves its log-probability at every node, and the case's
// log-likelihood, by -100: the probability of about exp(-800), 0 in
// double, still counts by its log on both roads.
TEST(NodeFast, LogitProbabilityBelowTheDoubleRangeCountsByItsLog) {
  const std::string control = std::string(headbig) + logitbig + startbig + ";\n";
  double lnl[2][2] = {};
  const double far[2] = {1412.0, 1612.0};
  for (int k = 0; k < 2; ++k) {
    TempDir t;
    LikWorld w(t, "big", kzpbig, biggroups(far[k]), control);
    ASSERT_TRUE(w.ready()) << w.messages();
    NodeRoad quick(w, true), general(w, false);
    ASSERT_TRUE(quick.ready() && general.ready()) << quick.messages() << general.messages();
    const std::vector<double> x = testutil::startandmoved(w)[0];
    lnl[k][0] = quick.eval(100, x).lnl;
    lnl[k][1] = general.eval(100, x).lnl;
  }
  for (int road = 0; road < 2; ++road) {
    SCOPED_TRACE(road == 0 ? "quick road" : "general road");
    EXPECT_NEAR(lnl[1][road] - lnl[0][road], -100.0, 1e-9);
  }
}

// The logit kernel at a node against its form on the single node: the
// same code and derivatives, log-likelihoods within rounding of each other,
// and probabilities below the floor (of about exp(-700), exp(-800) and
// exp(-1000)) counted by the same log-sigmoid; an ordered interval whose
// two ends round to the same value has probability 0 and code -1.
TEST(NodeFast, LogitProductAgainstTheSumOfLogs) {
  const double inf = dinf();
  struct Case {
    double lower, upper, r;
    std::int32_t code;
  };
  const Case cases[] = {
      {-inf, 0.3, -0.2, 0},     {-inf, 0.3, 2.5, 0},      {0.3, inf, -0.2, 0},
      {0.3, inf, 4.0, 0},       {-0.4, 0.9, 0.1, 0},      {-0.4, 0.9, 30.0, 0},
      {-0.4, 0.9, -30.0, 0},    {-inf, 0.0, 700.0, 0},    {-inf, 0.0, 800.0, 0},
      {1000.0, inf, 0.0, 0},    {-0.5, 0.5, 400.0, 0},    {-0.5, 0.5, 800.0, -1},
      {-0.5, 0.5, -800.0, -1},  {0.5, -0.5, 0.0, 2},
  };
  const std::int32_t draw[1] = {3};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lower) + " " + std::to_string(c.upper) + " " +
                 std::to_string(c.r));
    double got[2][4] = {};
    std::int32_t code[2] = {};
    for (int atnode = 0; atnode < 2; ++atnode) {
      double* g = got[atnode];
      likologit(ClassDraws{Table<const std::int32_t>(draw, 1), 3},
                LogitIn{Table<const double>(&c.lower, 1), Table<const double>(&c.upper, 1),
                        Table<const double>(&c.r, 1)},
                LogitOut{Table<double>(g + 1, 1), Table<double>(g + 2, 1), Table<double>(g + 3, 1)},
                ContribCtl{true, InfoLevels{}}, atnode == 1, g[0], code[atnode]);
    }
    EXPECT_EQ(code[0], c.code);
    EXPECT_EQ(code[1], c.code);
    if (c.code != 0) continue;
    EXPECT_TRUE(std::isfinite(got[1][0])) << got[1][0];
    EXPECT_NEAR(got[1][0], got[0][0], 1e-15 * std::max(1.0, std::fabs(got[0][0])));
    if (got[0][0] < std::log(prodfloor)) {
      EXPECT_EQ(got[1][0], got[0][0]);
    }
    for (int k = 1; k < 4; ++k) EXPECT_EQ(got[1][k], got[0][k]) << k;
  }
}

}  // namespace
}  // namespace kez
