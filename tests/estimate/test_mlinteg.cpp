// The integration of a case over its residual draws, log-likelihood only:
// a random intercept per family under a logit and a Poisson model, two
// nested levels of draws, and a finite mixture, each against the product
// rule summed here by nested loops over the run's own Gauss-Hermite rule.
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
using testutil::gradcheck;

double invlogit(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// A rule of the run (abscissae for the standard normal, weights summing to
// 1): the n entries of the data pass's table from entry `from` on.
struct Rule {
  std::vector<double> z, w;
};
Rule rule(const LikWorld& lw, int n, int from = 1) {
  Rule r;
  const PassResult& p = lw.pass().out;
  for (std::int64_t i = from; i <= p.ghqnodes.size() && static_cast<int>(r.z.size()) < n; ++i) {
    r.z.push_back(p.ghqnodes(i));
    r.w.push_back(p.ghqweights(i));
  }
  return r;
}

// Families 1001 (children aged 4, a girl, and 6, a boy) and 1002 (a girl
// aged 2); one intercept per family.
TEST(Integration, RandomInterceptLogit) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
             "  NUMBER OF INTEGRATION POINTS = 12;\n"
             "LOGIT MODEL; OUTCOME = girl;\n"
             "  MODEL = PAR b0 + PAR b1 * age + INTRES(DRAW=_id, REF=u);\n"
             "STARTING VALUES; b0 T 0.5 b1 T -0.25 s T 1.3;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const Rule r = rule(w, 12);
  ASSERT_EQ(r.z.size(), 12u);
  for (const std::vector<double>& x :
       {std::vector<double>{0.5, -0.25, 1.3}, std::vector<double>{-1.0, 0.4, 3.0}}) {
    const std::int64_t before = w.evals();
    const LikEval e = w.eval(100, x);
    // One evaluation per node of the family's 12: three outcomes, 36.
    EXPECT_EQ(w.evals() - before, 3 * 12);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    auto p = [&](double age, int girl, double u) {
      const double q = invlogit(x[0] + x[1] * age + u);
      return girl != 0 ? q : 1 - q;
    };
    double l1 = 0, l2 = 0;
    for (std::size_t k = 0; k < 12; ++k) {
      const double u = x[2] * r.z[k];
      l1 += r.w[k] * p(4, 1, u) * p(6, 0, u);
      l2 += r.w[k] * p(2, 1, u);
    }
    EXPECT_NEAR(e.lnl, std::log(l1) + std::log(l2), 1e-13);
    gradcheck(w, x);
  }
}

// A family intercept and a child intercept below it, in a Poisson model of
// the visits' months: each child's integral inside its family's.
TEST(Integration, TwoNestedLevels) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n"
             "  NUMBER OF INTEGRATION POINTS = 6;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = c;\n"
             "  NUMBER OF INTEGRATION POINTS = 5;\n"
             "POISSON MODEL; OUTCOME = month; EXPOSURE = ;\n"
             "  INCIDENCE = EXP(PAR b0 + INTRES(DRAW=_id, REF=f)\n"
             "                  + INTRES(DRAW=_LEVEL 2, REF=c));\n"
             "OPTION PROFICIENCY = GURU;\n"
             "STARTING VALUES; b0 T 1.2 sf T 0.4 sc T 0.3;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const Rule r1 = rule(w, 6), r2 = rule(w, 5, 7);
  const std::vector<double>& zf = r1.z;
  const std::vector<double>& wf = r1.w;
  const std::vector<double>& zc = r2.z;
  const std::vector<double>& wc = r2.w;
  const std::vector<double> x = {1.2, 0.4, 0.3};
  const std::int64_t before = w.evals();
  const LikEval e = w.eval(100, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  // Each visit is evaluated once per node of its own path, 6 x 5 times:
  // four visits, 120 evaluations (the full product over both children of
  // family 1001 would take 6 x 5 x 5 per visit there).
  EXPECT_EQ(w.evals() - before, 4 * 6 * 5) << before << " " << w.evals();
  auto pois = [](double y, double eta) { return std::exp(y * eta - std::exp(eta) - std::lgamma(y + 1)); };
  // Family 1001: child 1 with months 3 and 3, child 2 with month 5; 1002:
  // one child with month 7.
  const std::vector<std::vector<std::vector<double>>> fams = {{{3, 3}, {5}}, {{7}}};
  double lnl = 0.0;
  for (const auto& fam : fams) {
    double lf = 0.0;
    for (std::size_t a = 0; a < zf.size(); ++a) {
      double prod = 1.0;
      for (const auto& child : fam) {
        double lc = 0.0;
        for (std::size_t b = 0; b < zc.size(); ++b) {
          double q = 1.0;
          for (double y : child) q *= pois(y, x[0] + x[1] * zf[a] + x[2] * zc[b]);
          lc += wc[b] * q;
        }
        prod *= lc;
      }
      lf += wf[a] * prod;
    }
    lnl += std::log(lf);
  }
  EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl));
  gradcheck(w, x);
}

// Nested levels move their derivatives over the slots their own outcomes
// wrote: with outcomes at both levels, loadings that are parameters at each
// level (whose derivatives are carried) and families of different shapes,
// the gradient agrees with central differences, and passes with and
// without derivatives in turn leave nothing behind for the next.
TEST(Integration, NestedDerivativesTouchOnlyTheirOwnSlots) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER a0;\n"
             "DEFINE PARAMETER lf;\nDEFINE PARAMETER lc;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n"
             "  NUMBER OF INTEGRATION POINTS = 5;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = c;\n"
             "  NUMBER OF INTEGRATION POINTS = 4;\n"
             "LOGIT MODEL; OUTCOME = girl;\n"
             "  MODEL = PAR a0 + PAR lf * INTRES(DRAW=_id, REF=f);\n"
             "POISSON MODEL; OUTCOME = month; EXPOSURE = ;\n"
             "  INCIDENCE = EXP(PAR b0 + INTRES(DRAW=_id, REF=f)\n"
             "                  + PAR lc * INTRES(DRAW=_LEVEL 2, REF=c));\n"
             "OPTION PROFICIENCY = GURU;\n"
             "STARTING VALUES; b0 T 1.2 a0 T 0.3 lf T 0.8 lc T 1.3 sf T 0.6 sc T 0.45;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x = {1.2, 0.3, 0.8, 1.3, 0.6, 0.45};
  gradcheck(w, x);
  const LikEval first = w.eval(111, x);
  ASSERT_EQ(first.run.status, 0) << first.run.screen;
  for (const double g : first.grad1) EXPECT_NE(g, 0.0);
  w.eval(100, x);
  w.eval(120, {1.0, 0.1, 0.5, 0.9, 0.4, 0.7});
  const LikEval again = w.eval(111, x);
  EXPECT_EQ(again.lnl, first.lnl);
  EXPECT_EQ(again.grad1, first.grad1);
  EXPECT_EQ(again.grad2, first.grad2);
}

// A family intercept and a child intercept: the children's sex (a logit
// outcome of the child level) uses the family's draw alone and is
// evaluated in the pseudo-draw of the child level; the visits' months (a
// Poisson outcome) use both.
TEST(Integration, OutcomesAtTwoLevels) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER a0;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n"
             "  NUMBER OF INTEGRATION POINTS = 5;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = c;\n"
             "  NUMBER OF INTEGRATION POINTS = 4;\n"
             "LOGIT MODEL; OUTCOME = girl; MODEL = PAR a0 + INTRES(DRAW=_id, REF=f);\n"
             "POISSON MODEL; OUTCOME = month; EXPOSURE = ;\n"
             "  INCIDENCE = EXP(PAR b0 + INTRES(DRAW=_id, REF=f)\n"
             "                  + INTRES(DRAW=_LEVEL 2, REF=c));\n"
             "OPTION PROFICIENCY = GURU;\n"
             "STARTING VALUES; b0 T 1.2 a0 T 0.3 sf T 0.6 sc T 0.45;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const Rule r1 = rule(w, 5), r2 = rule(w, 4, 6);
  const std::vector<double>& zf = r1.z;
  const std::vector<double>& wf = r1.w;
  const std::vector<double>& zc = r2.z;
  const std::vector<double>& wc = r2.w;
  const std::vector<double> x = {1.2, 0.3, 0.6, 0.45};
  const std::int64_t before = w.evals();
  const LikEval e = w.eval(100, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  // The three children's sexes once per family node (in the child level's
  // pseudo-draw), the four visits once per family and child node.
  EXPECT_EQ(w.evals() - before, 3 * 5 + 4 * 5 * 4);
  auto pois = [](double y, double eta) {
    return std::exp(y * eta - std::exp(eta) - std::lgamma(y + 1));
  };
  struct Child {
    int girl;
    std::vector<double> months;
  };
  const std::vector<std::vector<Child>> fams = {{{1, {3, 3}}, {0, {5}}}, {{1, {7}}}};
  double lnl = 0.0;
  for (const auto& fam : fams) {
    double lf = 0.0;
    for (std::size_t a = 0; a < zf.size(); ++a) {
      const double u = x[2] * zf[a];
      double prod = 1.0;
      for (const Child& ch : fam) {
        const double q = invlogit(x[1] + u);
        prod *= ch.girl != 0 ? q : 1 - q;
        double lc = 0.0;
        for (std::size_t b = 0; b < zc.size(); ++b) {
          double v = 1.0;
          for (double y : ch.months) v *= pois(y, x[0] + u + x[3] * zc[b]);
          lc += wc[b] * v;
        }
        prod *= lc;
      }
      lf += wf[a] * prod;
    }
    lnl += std::log(lf);
  }
  EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl));
  gradcheck(w, x);
}

// A family intercept with three mass points: weights Phi(q1), Phi(q2) -
// Phi(q1), 1 - Phi(q2).
TEST(Integration, FiniteMixture) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\n"
             "DEFINE VECTOR pts; DIM = 3;\n"
             "DEFINE VECTOR cuts; DIM = 2; INCREASING;\n"
             "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = pts; WEIGHTS = cuts; NAME = u;\n"
             "LOGIT MODEL; OUTCOME = girl; MODEL = PAR b0 + INTRES(DRAW=_id, REF=u);\n"
             "STARTING VALUES; b0 T 0.2 p1 T -1 p2 T 0.5 p3 T 2 q1 T -0.4 q2 T 0.7;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x = {0.2, -1, 0.5, 2, -0.4, 0.7};
  const LikEval e = w.eval(100, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  auto Phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  const double wt[3] = {Phi(x[4]), Phi(x[5]) - Phi(x[4]), 1 - Phi(x[5])};
  double l1 = 0, l2 = 0;
  for (int k = 0; k < 3; ++k) {
    const double q = invlogit(x[0] + x[1 + k]);
    l1 += wt[k] * q * (1 - q);  // family 1001: a girl and a boy
    l2 += wt[k] * q;            // family 1002: a girl
  }
  EXPECT_NEAR(e.lnl, std::log(l1) + std::log(l2), 1e-7);
  gradcheck(w, x);
}

// Two correlated intercepts per family, one in a logit model of the
// children's sex and one in a Poisson model of the visits' months: the
// product rule over both dimensions through the Cholesky factor.
TEST(Integration, CorrelatedTwoDimensions) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER a0;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u1; NAME = u2;\n"
             "  NUMBER OF INTEGRATION POINTS = 6 5;\n"
             "LOGIT MODEL; OUTCOME = girl; MODEL = PAR a0 + INTRES(DRAW=_id, REF=u1);\n"
             "POISSON MODEL; OUTCOME = month; EXPOSURE = ;\n"
             "  INCIDENCE = EXP(PAR b0 + INTRES(DRAW=_id, REF=u2));\n"
             "STARTING VALUES; b0 T 1.2 a0 T 0.3 s1 T 0.9 s2 T 0.5 r T 0.6;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const Rule r1 = rule(w, 6), r2 = rule(w, 5, 7);
  const std::vector<double>& z1 = r1.z;
  const std::vector<double>& w1 = r1.w;
  const std::vector<double>& z2 = r2.z;
  const std::vector<double>& w2 = r2.w;
  const std::vector<double> x = {1.2, 0.3, 0.9, 0.5, 0.6};
  const LikEval e = w.eval(100, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  auto pois = [](double y, double eta) {
    return std::exp(y * eta - std::exp(eta) - std::lgamma(y + 1));
  };
  struct Fam {
    std::vector<int> girls;
    std::vector<double> months;
  };
  const std::vector<Fam> fams = {{{1, 0}, {3, 3, 5}}, {{1}, {7}}};
  double lnl = 0.0;
  for (const Fam& f : fams) {
    double lf = 0.0;
    for (std::size_t i = 0; i < z1.size(); ++i)
      for (std::size_t j = 0; j < z2.size(); ++j) {
        const double u1 = x[2] * z1[i];
        const double u2 = x[3] * (x[4] * z1[i] + std::sqrt(1 - x[4] * x[4]) * z2[j]);
        double v = w1[i] * w2[j];
        for (int g : f.girls) v *= g != 0 ? invlogit(x[1] + u1) : 1 - invlogit(x[1] + u1);
        for (double y : f.months) v *= pois(y, x[0] + u2);
        lf += v;
      }
    lnl += std::log(lf);
  }
  EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl));
  gradcheck(w, x);
}

// A frailty per family in a hazard model: the spells' parameters move
// through the levels with the rest.
TEST(Integration, FrailtyHazard) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b1;\nDEFINE SPLINE dur; NODES = 0 20;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n"
             "  NUMBER OF INTEGRATION POINTS = 8;\n"
             "HAZARD MODEL; CENSOR = girl; DURATION = (age+girl-1) age;\n"
             "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1 + INTRES(DRAW=_id, REF=f);\n"
             "STARTING VALUES; b1 T -0.3 h1 T -1 h2 T 0.05 h3 T -0.02 sf T 0.7;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  gradcheck(w, {-0.3, -1, 0.05, -0.02, 0.7});
}

// One observation of 2,000 binary outcomes: its integral lies far below
// the smallest double, and the log scale keeps it.
TEST(Integration, TwoThousandOutcomesInOneGroup) {
  TempDir t;
  std::string raw;
  std::vector<double> xs;
  std::vector<int> ys;
  for (int i = 0; i < 2000; ++i) {
    const double xv = (i % 17) / 8.0 - 1.0;
    const int yv = (i * 7919 % 13) < 6 ? 1 : 0;
    xs.push_back(xv);
    ys.push_back(yv);
    raw += "1 0 " + std::to_string(yv) + " " + std::to_string(xv) + "\n";
  }
  ASSERT_EQ(testutil::makedataset(t, "big", "OPTION MAXIMUM NUMBER OF LEVEL 2 BRANCHES = 2000;\nLEVEL 1 VAR = g;\nLEVEL 2 VAR = y x;\n", raw), 0);
  LikWorld w(t, "big",
             "DSN = big;\nOPTION MAXIMUM MODEL SPACE = 40000;\n"
             "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
             "  NUMBER OF INTEGRATION POINTS = 12;\n"
             "LOGIT MODEL; OUTCOME = y; MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=_id, REF=u);\n"
             "STARTING VALUES; b0 T 0.2 b1 T 0.5 s T 1.5;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const Rule r = rule(w, 12);
  const std::vector<double> x = {0.2, 0.5, 1.5};
  const LikEval e = w.eval(100, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  std::vector<double> terms;
  double top = -INFINITY;
  for (std::size_t k = 0; k < 12; ++k) {
    double l = std::log(r.w[k]);
    for (int i = 0; i < 2000; ++i) {
      const double q = invlogit(x[0] + x[1] * static_cast<float>(xs[static_cast<std::size_t>(i)]) + x[2] * r.z[k]);
      l += std::log(ys[static_cast<std::size_t>(i)] != 0 ? q : 1 - q);
    }
    terms.push_back(l);
    top = std::max(top, l);
  }
  double sum = 0.0;
  for (double l : terms) sum += std::exp(l - top);
  const double lnl = top + std::log(sum);
  ASSERT_LT(lnl, -745.0);
  EXPECT_NEAR(e.lnl, lnl, 1e-10 * std::fabs(lnl));
  gradcheck(w, x);
}

// A linear model of the visits' weights with a family intercept integrated
// out and a residual of each visit's own: the joint normal density of a
// family's weights at every node.
TEST(Integration, ContinuousOutcomesAtTheNodes) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
             "  NUMBER OF INTEGRATION POINTS = 10;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "CONTINUOUS MODEL; OUTCOME = weight;\n"
             "  MODEL = PAR b0 + PAR b1 * month + INTRES(DRAW=_id, REF=u)\n"
             "        + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES; b0 T 12 b1 T 0.8 su T 2.5 se T 3;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const Rule r = rule(w, 10);
  const std::vector<double> x = {12, 0.8, 2.5, 3};
  const LikEval e = w.eval(100, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  auto dens = [&](double y, double mu) {
    const double q = (y - mu) / x[3];
    return std::exp(-0.5 * q * q) / (x[3] * std::sqrt(2 * M_PI));
  };
  // Family 1001: visits (3, 12), (3, 18), (5, 20); 1002: (7, 11).
  const std::vector<std::vector<std::pair<double, double>>> fams = {
      {{3, 12}, {3, 18}, {5, 20}}, {{7, 11}}};
  double lnl = 0.0;
  for (const auto& f : fams) {
    double lf = 0.0;
    for (std::size_t k = 0; k < r.z.size(); ++k) {
      double v = r.w[k];
      for (const auto& [m, y] : f) v *= dens(y, x[0] + x[1] * m + x[2] * r.z[k]);
      lf += v;
    }
    lnl += std::log(lf);
  }
  EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl));
  gradcheck(w, x);
}

// Every node of a family's intercept has probability zero (a probit
// probability that underflows for a girl at every node): the level's log
// accumulator receives the log-zero floor and the case does not fail.
TEST(Integration, LevelWhoseEveryNodeIsZero) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
             "  NUMBER OF INTEGRATION POINTS = 6;\n"
             "PROBIT MODEL; OUTCOME = girl; MODEL = PAR b0 + INTRES(DRAW=_id, REF=u);\n"
             "STARTING VALUES; b0 T -60 s T 0.01;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const LikEval e = w.eval(100, {-60, 0.01});
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  // Both families have a girl: two cases at the floor.
  EXPECT_EQ(e.lnl, 2 * lnlzero());
}

// A case whose outcomes are all continuous, without integration: no
// evaluation at a node at all.
TEST(Integration, ContinuousOnlyNeedsNoNode) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "CONTINUOUS MODEL; OUTCOME = weight; MODEL = PAR b0 + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES; b0 T 15 se T 3;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const LikEval e = w.eval(120, {15, 3});
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_TRUE(std::isfinite(e.lnl));
  EXPECT_EQ(w.evals(), 0);
}

// The walk's internal checks end the run through the program's stop, with
// the internal-bug message and a failed status, rather than reading past
// the case's tables: a case whose only integrated distribution sits at
// level 2 with nothing at level 1, and one whose distribution sits at a
// level deeper than the walk's tables allow.
TEST(Integration, InternalFaultsOfTheWalkEndTheRun) {
  const std::string ctl =
      "DSN = fam;\nDEFINE PARAMETER b0;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
      "  NUMBER OF INTEGRATION POINTS = 4;\n"
      "LOGIT MODEL; OUTCOME = girl;\n"
      "  MODEL = PAR b0 + INTRES(DRAW=_id, REF=u);\n"
      "STARTING VALUES; b0 T 0.5 s T 1.3;\n";
  using Corrupt = void (*)(CaseView&);
  const Corrupt faults[] = {
      [](CaseView& c) { const_cast<std::int32_t&>(c.distlevel(1)) = 2; },
      [](CaseView& c) { const_cast<std::int32_t&>(c.distlevel(1)) = 70; },
  };
  for (const Corrupt f : faults) {
    TempDir t;
    ASSERT_EQ(testutil::families(t), 0);
    LikWorld w(t, "fam", ctl);
    ASSERT_TRUE(w.ready()) << w.messages();
    CaseView c = w.pass().store.at(1);
    f(c);
    const LikEval e = w.eval(111, {0.5, 1.3});
    EXPECT_EQ(e.run.status, 1);
    EXPECT_NE(e.run.screen.find("ERROR:  the program detected an internal bug.\n"
                                "Please report this problem to technical support."),
              std::string::npos)
        << e.run.screen;
  }
}

}  // namespace
}  // namespace kez
