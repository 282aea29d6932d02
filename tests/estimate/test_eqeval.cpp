// The equation evaluators on mapped lists written by hand: predictors,
// gradients and loadings of small equations, the bounds of ordered
// outcomes, the count constants (against log-gamma values computed apart,
// tests/oracles/count_constants.py), the two stops and the dispersion
// failure with their texts, the running positions across classes, and the
// internal-error stops of lists that do not match.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimate/lik/eqeval.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/test_eqworld.h"

namespace kez {
namespace {

using testutil::negbincase;
using testutil::World;

const std::string bugtext =
    "\nERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

// A case of Poisson outcomes, one equation each (the fixed block and the
// running numbers written here).
void poissoncase(World& x, const std::vector<std::vector<std::int32_t>>& eqs,
                 const std::vector<std::vector<float>>& vals) {
  x.npois = static_cast<std::int64_t>(eqs.size());
  x.layout();
  for (int g = 0; g < 4; ++g) x.group(g);
  for (std::size_t u = 0; u < eqs.size(); ++u) x.cv.insert(x.cv.end(), {0.0f, 1.0f});
  for (std::size_t u = 0; u < eqs.size(); ++u) {
    x.cv.push_back(static_cast<float>(u + 1));
    x.map.insert(x.map.end(), eqs[u].begin(), eqs[u].end());
    x.cv.insert(x.cv.end(), vals[u].begin(), vals[u].end());
  }
  x.group(4);
  x.close();
}

// ---- predictors and gradients ----------------------------------------------

struct PredictorRow {
  const char* name;
  std::vector<std::int32_t> map;
  std::vector<float> vals;
  std::vector<std::pair<int, double>> par;   // parameter values set
  double eta;                                // predictor
  double w;                                  // derivative by it
  std::vector<std::pair<int, double>> grad;  // gradient entries expected
};

TEST(MapEqEval, PredictorsAndGradients) {
  const PredictorRow rows[] = {
      {"p - x", {-3, 1, 2, 5, -3, -1, 9, -99}, {3.0f}, {{5, 2.0}}, -1.0, 1.0, {{5, 1.0}}},
      {"p (theta'x)", {-3, 2, 2, 4, 3, 10, 2, -99}, {3.0f, 0.25f},
       {{4, 1.5}, {10, 0.5}, {11, -2.0}}, 1.5, 2.0, {{10, 9.0}, {11, 0.75}, {4, 2.0}}},
      {"subtracted product of three", {-3, -3, 2, 1, 9, 2, 2, -99}, {4.0f},
       {{1, 0.5}, {2, 3.0}}, -6.0, 1.0, {{1, -12.0}, {2, -2.0}}},
  };
  for (const PredictorRow& r : rows) {
    SCOPED_TRACE(r.name);
    World x;
    poissoncase(x, {r.map}, {r.vals});
    for (auto [p, v] : r.par) x.par[p - 1] = v;
    const EqCase q = x.eqcase();
    x.caseinit();
    ASSERT_EQ(eqdispatch(1, true, q, x.a), 0);
    EXPECT_DOUBLE_EQ(x.pois.p[0], r.eta);
    x.pois.w[0] = r.w;
    ASSERT_EQ(eqdispatch(2, true, q, x.a), 0);
    std::vector<double> want(World::npar, 0.0);
    for (auto [p, g] : r.grad) want[p - 1] = g;
    for (int p = 0; p < World::npar; ++p) EXPECT_DOUBLE_EQ(x.grad[p], want[p]) << p + 1;
  }
}

// A continuous case of one outcome.
void contcase(World& x, const std::vector<std::int32_t>& eq) {
  x.ncont = 1;
  x.narma = 0;
  x.layout();
  x.group(0);
  x.group(1);
  x.group(2);
  x.cv.insert(x.cv.end(), {1.5f, 1.0f});  // y, then the outcome count
  x.map.insert(x.map.end(), eq.begin(), eq.end());
  x.group(3);
  x.group(4);
  x.close();
}

TEST(MapEqEval, ResidualLoadingByClassCode) {
  // [-7, 2, 2, p, 7, d, 1, 1]: with class code 0 parameter p is the loading
  // of element 1 of d in the outcome's row; with code 1 nothing is stored.
  World x;
  contcase(x, {-7, 2, 2, 6, 7, 1, 1, 1, -99});
  x.par[5] = 0.8;
  x.caseinit();
  ASSERT_EQ(eqdispatch(1, false, x.eqcase(), x.a), 0);
  EXPECT_EQ(x.lcont.load[x.lcont.start[0] + 0], 0.8);
  EXPECT_EQ(x.cont.p[0], 0.0);  // a residual term adds nothing to the predictor

  World y;
  contcase(y, {-7, 1, 7, 3, 1, 1, -99});
  y.caseinit();
  ASSERT_EQ(eqdispatch(1, false, y.eqcase(), y.a), 0);
  for (double v : y.lcont.load) EXPECT_EQ(v, 0.0);
}

TEST(MapEqEval, CodeFourElementAndCopy) {
  // A code-4 distribution (2): the element number and the coefficient; with
  // a distribution flagged, the element numbers go beside the derivatives.
  World x;
  contcase(x, {-7, -2, 2, 6, 7, 2, 1, 2, -99});
  x.par[5] = 0.8;
  x.caseinit();
  ASSERT_EQ(eqdispatch(1, true, x.eqcase(), x.a), 0);
  const auto st = static_cast<std::size_t>(x.lcont.start[1]);
  EXPECT_EQ(x.lcont.load[st], 2.0);  // element (2 - 1) x 1 + 1
  EXPECT_EQ(x.lcont.load[st + 1], -0.8);
  EXPECT_EQ(x.lcont.dload[st], 2.0);
  // The derivative by the coefficient chains onto p with the term's sign.
  x.lcont.dload[st + 1] = 3.0;
  ASSERT_EQ(eqdispatch(2, true, x.eqcase(), x.a), 0);
  EXPECT_EQ(x.grad[5], -3.0);

  World y;
  y.distflag = {0, 0, 0};
  contcase(y, {-7, -2, 2, 6, 7, 2, 1, 2, -99});
  y.caseinit();
  ASSERT_EQ(eqdispatch(1, true, y.eqcase(), y.a), 0);
  EXPECT_EQ(y.lcont.dload[st], 0.0);
}

TEST(MapEqEval, SparsityStop) {
  // Two residual terms of the one-dimensional code-4 distribution in one
  // probit outcome.
  World x;
  x.nprobit = 1;
  x.layout();
  x.group(0);
  x.group(1);
  x.cv.insert(x.cv.end(), {1.0f, 0.0f, realinf()});
  x.map.insert(x.map.end(), {-62, -7, 1, 7, 2, 1, 1, -7, 1, 7, 2, 1, 2, -99});
  for (int g = 2; g < 5; ++g) x.group(g);
  x.close();
  x.caseinit();
  const testutil::CtlRun r = testutil::runctl("", [&] { eqdispatch(1, false, x.eqcase(), x.a); });
  EXPECT_EQ(r.status, 1);
  const std::string text =
      "\nERROR.  Kez always tries to gain efficiency by recognizing special cases\n"
      "of model specifications.  In your current model, it was overly ambitious\n"
      "and incorrectly determined that there was only one residual of a certain\n"
      "distribution per outcome.  Please specify \"option sparsity=no\" in your\n"
      "control file, so that Kez does not attempt to gain efficiency, and run\n"
      "your model again.\n";
  EXPECT_EQ(r.screen, text);
  EXPECT_EQ(r.file, text);
}

TEST(MapEqEval, ProbitStandardNormalFlag) {
  World x;
  x.nprobit = 1;
  x.layout();
  x.group(0);
  x.group(1);
  x.cv.insert(x.cv.end(), {1.0f, 0.0f, realinf()});
  x.map.insert(x.map.end(), {-62, -3, 1, 2, 3, -7, 1, 7, 9999, -99});
  for (int g = 2; g < 5; ++g) x.group(g);
  x.close();
  x.par[2] = 0.25;
  x.caseinit();
  ASSERT_EQ(eqdispatch(1, false, x.eqcase(), x.a), 0);
  EXPECT_EQ(x.n01[0], 1.0);
  EXPECT_EQ(x.lp.p[0], 0.25);
  EXPECT_EQ(x.bounds[0], -0.25);
  EXPECT_EQ(x.bounds[1], dinf());
}

// ---- bounds ------------------------------------------------------------------

TEST(EqLogit, OrderedThresholds) {
  // Thresholds (0, hi) give (-Infinity, theta_hi - eta); (lo, N + 1) give
  // (theta_lo - eta, +Infinity). Mode 2 sends the bound derivatives to the
  // threshold parameters.
  World x;
  x.nlogit = 2;
  x.layout();
  x.group(0);
  x.group(1);
  x.cv.push_back(1.0f);
  x.map.insert(x.map.end(), {-61, 0, 7, -3, 1, 9, -99});
  x.cv.push_back(0.5f);
  x.cv.push_back(2.0f);
  x.map.insert(x.map.end(), {-61, 8, World::npar + 1, -3, 1, 9, -99});
  x.cv.push_back(-1.0f);
  for (int g = 2; g < 5; ++g) x.group(g);
  x.close();
  x.par[6] = 2.0;
  x.par[7] = -0.5;
  x.caseinit();
  ASSERT_EQ(eqdispatch(1, true, x.eqcase(), x.a), 0);
  EXPECT_EQ(x.bounds[0], -dinf());
  EXPECT_EQ(x.bounds[2], 1.5);
  EXPECT_EQ(x.bounds[1], 0.5);
  EXPECT_EQ(x.bounds[3], dinf());
  x.dbounds = {0.0, 0.3, 0.7, 0.0};
  ASSERT_EQ(eqdispatch(2, true, x.eqcase(), x.a), 0);
  EXPECT_EQ(x.grad[6], 0.7);
  EXPECT_EQ(x.grad[7], 0.3);
}

// ---- count constants ---------------------------------------------------------

TEST(EqBinomial, LogBinomialConstants) {
  struct Row {
    int k, n;
    double add;
  };
  const Row rows[] = {{0, 5, 0.0},
                      {5, 5, 0.0},
                      {1, 5, std::log(5.0)},
                      {6, 7, std::log(7.0)},
                      {3, 10, 4.7874917427820459942},
                      {17, 40, 25.208890696856132975},
                      {2, 7, 3.0445224377234229965}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.k) + " of " + std::to_string(r.n));
    World x;
    x.nbinom = 1;
    x.layout();
    for (int g = 0; g < 4; ++g) x.group(g);
    x.cv.insert(x.cv.end(), {static_cast<float>(r.k), 1.0f, static_cast<float>(r.n), 1.0f});
    x.map.insert(x.map.end(), {-3, 1, 2, 1, -99});
    x.group(4);
    x.close();
    x.caseinit();
    ASSERT_EQ(eqdispatch(1, false, x.eqcase(), x.a), 0);
    EXPECT_NEAR(x.caselnl, r.add, 1e-14 * (1.0 + r.add));
  }
}

TEST(EqNegBin, DispersionAndConstants) {
  struct Row {
    const char* name;
    double y;
    int form;
    double disp;
    double delta, add;
  };
  const Row rows[] = {
      {"form 2, predictor 0, y = 2: log 1", 2, 2, 0.0, 1.0, 0.0},
      {"form 1, y = 1: log P", 1, 1, 0.5, 0.5, std::log(2.0)},
      {"form 1, y = 5", 5, 1, 0.4, 0.4, 2.4621896235037678013},
      {"form 1, y = 11", 11, 1, 2.5, 2.5, -2.2463534858080647881},
      {"form 2, y = 3", 3, 2, std::log(0.7), 0.7, 0.68436235100421259498},
      {"form 3, y = 0", 0, 3, 0.3, std::exp(0.3), 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    World x = negbincase(r.y, r.form, r.disp);
    x.caseinit();
    ASSERT_EQ(eqdispatch(1, false, x.eqcase(), x.a), 0);
    EXPECT_NEAR(x.nbdisp.p[0], r.delta, 1e-15);
    EXPECT_NEAR(x.caselnl, r.add, 1e-13);
  }
}

TEST(EqNegBin, DispersionFailure) {
  World x = negbincase(2, 1, -0.5);
  x.caseinit();
  int fail = 0;
  const testutil::CtlRun r =
      testutil::runctl("", [&] { fail = eqdispatch(1, false, x.eqcase(), x.a); });
  EXPECT_EQ(fail, 1);
  EXPECT_EQ(r.status, 0);
  const std::string text =
      "\nERROR: the function evaluation failed because the dispersion of a negative\n"
      "binomial model is zero or negative.\n"
      "Consider specifying \"dispersion=exp(...)\" in the model statement.\n";
  EXPECT_EQ(r.screen, text);
  EXPECT_EQ(r.file, text);
}

// ---- multinomial logit -------------------------------------------------------

TEST(EqMultinom, EquationsNumberOnAcrossModels) {
  // Two models of 2 and 3 equations fill rows 1-2 and 3-5.
  World x;
  x.mnleqs = {2, 3};
  x.layout();
  for (int g = 0; g < 5; ++g) x.group(g);
  x.cv.insert(x.cv.end(), {2.0f, 1.0f, 3.0f, 0.0f});
  float v = 1.0f;
  for (int k = 1; k <= 2; ++k) {
    x.cv.push_back(static_cast<float>(k));
    for (int e = 0; e < (k == 1 ? 2 : 3); ++e) {
      x.map.insert(x.map.end(), {-3, 1, 9, -99});
      x.cv.push_back(v);
      v += 1.0f;
    }
  }
  x.close();
  x.caseinit();
  ASSERT_EQ(eqdispatch(1, false, x.eqcase(), x.a), 0);
  for (int e = 0; e < 5; ++e) EXPECT_EQ(x.mnl.p[e], e + 1.0);
}

// ---- hazard ------------------------------------------------------------------

TEST(EqHazard, EachTermGetsTheDerivativeOfItsOwnSign) {
  // Unit baseline; a subtracted term -theta_1 followed by an added theta_2:
  // I1 = -2 exp(theta_2 - theta_1) for a censored spell of length 2, so dI1
  // is -I1 by theta_1 and I1 by theta_2.
  World x;
  x.nhaz = 1;
  x.layout();
  x.group(0);
  x.cv.insert(x.cv.end(), {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 2.0f});
  x.map.insert(x.map.end(), {-5, 1, 5, 2, -3, -1, 2, 1, -3, 1, 2, 2, -99});
  x.cv.push_back(0.0f);  // the origin
  for (int g = 1; g < 5; ++g) x.group(g);
  x.close();
  x.par[0] = 0.3;
  x.par[1] = 0.5;
  x.par[34] = 0.0;
  x.caseinit();
  ASSERT_EQ(eqdispatch(1, true, x.eqcase(), x.a), 0);
  const double i1 = -2.0 * std::exp(0.2);
  EXPECT_NEAR(x.hi1[0], i1, 1e-15);
  EXPECT_NEAR(x.hdi1[0], -i1, 1e-15);
  EXPECT_NEAR(x.hdi1[1], i1, 1e-15);
  EXPECT_NEAR(x.hdi1[34], i1, 1e-15);  // the spline's slope: dU(2)/db = 2 (x exp(0.2))
}

// ---- positions and internal errors -------------------------------------------

TEST(EqDispatch, ListsThatDoNotMatchStop) {
  struct Row {
    const char* name;
    std::vector<std::int32_t> map;
    std::vector<float> after;  // values after the running number
    float running;
    int mode;
  };
  const Row rows[] = {
      {"running number", {-3, 1, 9, -99}, {1.0f}, 2.0f, 1},
      {"running number in the derivative pass", {-3, 1, 9, -99}, {1.0f}, 3.0f, 2},
      {"values left over", {-3, 1, 9, -99}, {1.0f, 2.0f}, 1.0f, 1},
      {"unknown item", {-3, 1, 6, 1, -99}, {}, 1.0f, 1},
      {"unknown term kind", {-6, 1, 2, 1, -99}, {}, 1.0f, 1},
      {"duration spline outside a hazard equation", {-5, 1, 5, 1, -99}, {}, 1.0f, 1},
      {"N(0,1) outside the probit class", {-7, 1, 7, 9999, -99}, {}, 1.0f, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    World x;
    x.npois = 1;
    x.layout();
    for (int g = 0; g < 4; ++g) x.group(g);
    x.cv.insert(x.cv.end(), {0.0f, 1.0f, r.running});
    x.map.insert(x.map.end(), r.map.begin(), r.map.end());
    x.cv.insert(x.cv.end(), r.after.begin(), r.after.end());
    x.group(4);
    x.close();
    x.caseinit();
    const testutil::CtlRun res = testutil::runctl("", [&] {
      if (r.mode == 2) {
        // The value pass with the right number, then the derivative pass
        // finds another.
        x.cv[2] = 1.0f;
        eqdispatch(1, true, x.eqcase(), x.a);
        x.cv[2] = r.running;
      }
      eqdispatch(r.mode, true, x.eqcase(), x.a);
    });
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.screen, bugtext);
  }
}

TEST(EqDispatch, ContinuousCountWordMustMatch) {
  World x;
  x.ncont = 1;
  x.narma = 0;
  x.layout();
  x.group(0);
  x.group(1);
  x.group(2);
  x.cv.insert(x.cv.end(), {1.5f, 2.0f});  // y, then a wrong count
  x.map.insert(x.map.end(), {-7, 1, 7, 1, 1, 1, -99});
  x.group(3);
  x.group(4);
  x.close();
  x.caseinit();
  const testutil::CtlRun r = testutil::runctl("", [&] { eqdispatch(1, false, x.eqcase(), x.a); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, bugtext);
}

}  // namespace
}  // namespace kez
