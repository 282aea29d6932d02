// Hazard integrals: the baseline of duration splines at the time marks and
// the two stored integrals of a spell, against closed forms, against an
// independent quadrature (tests/oracles/hazard_oracle.py, 40 digits) and,
// for the derivatives, against central differences.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/vecutil.h"
#include "estimate/lik/hazinteg.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/test_eqfixture.h"

namespace kez {
namespace {

using testutil::HazSpace;
using HazSplines = testutil::Splines;

// One spell over the given references.
struct SpellCase {
  std::vector<int> spl;         // spline of each reference
  std::vector<float> origins;   // origin of each reference
  std::vector<double> coef;     // coefficients in reference order
  int censor = 1;
  int s = 1;
  int e = 1;
  std::vector<float> marks;     // T(0 .. E)
  std::vector<double> preds;    // n sub-record predictors
};

struct SpellOut {
  double i1 = 0.0, i2 = 0.0;
  std::vector<double> di1, di2, di1sub, di2sub;
  std::vector<double> g;   // minus the integrated baseline at the marks
  std::vector<double> dg;  // its derivatives, coefficient by coefficient per mark
};

HazDims dimsfor(const HazSplines& sp, const SpellCase& c) {
  HazDims d;
  d.maxsub = static_cast<std::int64_t>(c.preds.size());
  d.maxmarks = static_cast<std::int64_t>(c.marks.size());
  d.maxrefs = static_cast<std::int64_t>(c.spl.size());
  d.maxcoef = static_cast<std::int64_t>(c.coef.size());
  d.maxnodes = 0;
  for (int s : c.spl) d.maxnodes += sp.nnode[s - 1];
  return d;
}

SpellOut runspell(const HazSplines& sp, const SpellCase& c, bool deriv = true) {
  HazSpace hs(dimsfor(sp, c));
  const int p = static_cast<int>(c.coef.size());
  const int n = static_cast<int>(c.preds.size());
  SpellOut o;
  o.di1.assign(p, 0.0);
  o.di2.assign(p, 0.0);
  o.di1sub.assign(n, 0.0);
  o.di2sub.assign(n, 0.0);
  std::vector<double> pred = c.preds;
  Spell s;
  s.censor = c.censor;
  s.n = n;
  s.s = c.s;
  s.e = c.e;
  s.marks = c.marks.data();
  s.origins = c.origins.data();
  HazResult r;
  r.di1 = o.di1.data();
  r.di2 = o.di2.data();
  r.di1sub = o.di1sub.data();
  r.di2sub = o.di2sub.data();
  const SplineView spl = sp.view();
  hazinteg(Baseline{Table<const std::int32_t>(c.spl.data(), static_cast<std::int64_t>(c.spl.size())),
                    spl, Table<const double>(c.coef.data(), p)},
           s, Table<double>(pred.data(), n), deriv, r, hs.w, InfoLevels{5, 3});
  o.i1 = r.i1;
  o.i2 = r.i2;
  for (int j = 1; j <= c.e + 1; ++j) {
    o.g.push_back(hs.w.g(j));
    for (int k = 1; k <= p; ++k) o.dg.push_back(hs.w.dg(k + (j - 1) * hs.w.dims.maxcoef));
  }
  for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(pred[k], std::exp(c.preds[k])) << "predictor " << k;
  return o;
}

void expectrel(double got, double want, double tol, const char* what) {
  EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << what << ": " << got << " vs " << want;
}

// ---- the edge cases ---------------------------------------------------------

TEST(HazInteg, InterceptOnlyCensoredSpell) {
  // Log-hazard k + b0 t with b0 = 0: U(t) = exp(k) t, and a censored spell of
  // length 2 has I1 = -2 exp(k + xb).
  HazSplines sp;
  const int s = sp.add(2, {});
  const double k = 0.7, xb = 0.3;
  const SpellOut o = runspell(sp, {{s}, {0.0f}, {k, 0.0}, 1, 1, 1, {0.0f, 2.0f}, {xb}});
  expectrel(o.i1, -2.0 * std::exp(k + xb), 1e-15, "I1");
  EXPECT_EQ(o.i2, 0.0);
  expectrel(o.g[1], -2.0 * std::exp(k), 1e-15, "G(2)");
}

TEST(HazInteg, NodeAtOneSlopesZeroAndOne) {
  // Log-hazard 0 up to 1 and t - 1 after: U(2) = 1 + (e - 1).
  HazSplines sp;
  const int s = sp.add(1, {1.0f});
  const SpellOut o = runspell(sp, {{s}, {0.0f}, {0.0, 1.0}, 1, 1, 1, {0.0f, 2.0f}, {0.0}});
  expectrel(o.g[1], -(1.0 + (std::exp(1.0) - 1.0)), 1e-15, "G(2)");
}

TEST(HazInteg, ZeroSlopeDerivatives) {
  // b0 = b1 = 0 around a node at 1: U(2) = 2, dU(2)/db0 = 1.5, dU(2)/db1 =
  // 0.5 (the zero-slope limits); G(2) carries their negatives.
  HazSplines sp;
  const int s = sp.add(1, {1.0f});
  const SpellOut o = runspell(sp, {{s}, {0.0f}, {0.0, 0.0}, 1, 1, 1, {0.0f, 2.0f}, {0.0}});
  EXPECT_DOUBLE_EQ(o.g[1], -2.0);
  EXPECT_DOUBLE_EQ(o.dg[2], -1.5);
  EXPECT_DOUBLE_EQ(o.dg[3], -0.5);
  EXPECT_DOUBLE_EQ(o.di1[0], -1.5);
  EXPECT_DOUBLE_EQ(o.di1[1], -0.5);
}

TEST(HazInteg, RightEffectOriginInsideSpell) {
  // A right effect with intercept k and slope b whose origin lies at spell
  // time 3 adds nothing before 3, a jump of k at 3 and its slope after; a
  // flat full-effect spline operates from the start.
  HazSplines sp;
  const int flat = sp.add(1, {});
  const int right = sp.add(4, {});
  const double k = 0.4, b = 0.5;
  const SpellOut o = runspell(
      sp, {{flat, right}, {0.0f, -3.0f}, {0.0, k, b}, 1, 3, 3, {0.0f, 2.0f, 3.0f, 5.0f}, {0.0, 0.0, 0.0}});
  EXPECT_DOUBLE_EQ(o.g[1], -2.0);
  EXPECT_DOUBLE_EQ(o.g[2], -3.0);
  expectrel(o.g[3], -(3.0 + std::exp(k) * std::expm1(2.0 * b) / b), 1e-15, "G(5)");
  // d G(5) / dk = -(integral after 3); nothing before 3 depends on k or b.
  expectrel(o.dg[3 * 3 + 1], -std::exp(k) * std::expm1(2.0 * b) / b, 1e-15, "dG(5)/dk");
  EXPECT_EQ(o.dg[2 * 3 + 1], 0.0);
  EXPECT_EQ(o.dg[2 * 3 + 2], 0.0);
}

TEST(HazInteg, NodeAtSpellStartSwitchesSlope) {
  // A node equal to the origin w lies at spell time 0: the log-hazard starts
  // at f(w) = 5 w and the slope after the start is the next one.
  HazSplines sp;
  const int s = sp.add(1, {1.0f});
  const SpellOut o = runspell(sp, {{s}, {1.0f}, {5.0, 0.2}, 1, 1, 1, {0.0f, 2.0f}, {0.0}});
  expectrel(o.g[1], -std::exp(5.0) * std::expm1(0.4) / 0.2, 1e-15, "G(2)");
}

TEST(HazInteg, InsertedStartSharesItsSubRecord) {
  // Time marks 1, 2, 3, 4 and an event between d1 = 1.5 and d2 = 3: the list
  // 0, 1, 1.5, 2, 3 (S = -2, E = 4); a unit baseline. I1 runs to d1 with the
  // predictor of the sub-record that holds d1, and the interval after d1
  // keeps that predictor.
  HazSplines sp;
  const int s = sp.add(1, {});
  const std::vector<double> x = {0.1, 0.2, 0.3, 0.4};
  const SpellOut o = runspell(sp, {{s}, {0.0f}, {0.0}, 0, -2, 4,
                                   {0.0f, 1.0f, 1.5f, 2.0f, 3.0f}, x});
  const double e1 = std::exp(0.1), e2 = std::exp(0.2), e3 = std::exp(0.3);
  expectrel(o.i1, -(e1 + 0.5 * e2), 1e-15, "I1");
  expectrel(o.i2, -(e1 + e2 + e3), 1e-15, "I2");
  const std::vector<double> want1 = {-e1, -0.5 * e2, 0.0, 0.0};
  const std::vector<double> want2 = {-e1, -e2, -e3, 0.0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(o.di1sub[k], want1[k], 1e-15) << k;
    EXPECT_NEAR(o.di2sub[k], want2[k], 1e-15) << k;
  }
}

// ---- against the quadrature ------------------------------------------------

struct OracleCase {
  const char* name;
  SpellCase c;
  double i1, i2;  // hazard_oracle.py
};

std::vector<OracleCase> oraclecases(HazSplines& sp) {
  const int a1 = sp.add(2, {1.0f, 2.5f});
  const int b1 = sp.add(1, {0.5f, 2.0f});
  const int b2 = sp.add(4, {1.0f});
  const int c1 = sp.add(2, {-0.5f, 1.0f});
  const int c2 = sp.add(1, {2.0f});
  const int d1 = sp.add(3, {0.75f});
  const int d2 = sp.add(2, {1.0f, 2.0f});
  return {
      {"full effect with intercept, censored",
       {{a1}, {0.0f}, {0.3, -0.2, 0.4, -0.1}, 1, 1, 1, {0.0f, 3.0f}, {0.25}},
       -5.7485981047661276465, 0.0},
      {"origin before the start, right effect after it, event",
       {{b1, b2}, {1.5f, -1.25f}, {0.1, -0.3, 0.2, 0.6, 0.35, -0.15}, 0, -1, 2,
        {0.0f, 1.75f, 3.5f}, {-0.4}},
       -1.1534157872276513727, -4.0008081569915391657},
      {"full effect after the start, origin at it, three sub-records",
       {{c1, c2}, {-0.75f, 0.0f}, {0.2, 0.3, -0.25, 0.15, -0.1, 0.05}, 1, 3, 3,
        {0.0f, 1.0f, 2.0f, 3.0f}, {0.1, -0.3, 0.2}},
       -3.0972764043355206814, 0.0},
      {"inserted d1 with right effect and full effect before the start",
       {{d1, d2}, {-0.5f, 0.25f}, {0.4, -0.2, -0.3, 0.1, 0.25, -0.35}, 0, -2, 4,
        {0.0f, 1.0f, 1.5f, 2.0f, 3.0f}, {0.2, -0.1, 0.3, 0.5}},
       -1.581927612487880793, -3.3038710448814873821},
  };
}

TEST(HazInteg, QuadratureOracle) {
  HazSplines sp;
  for (const OracleCase& oc : oraclecases(sp)) {
    SCOPED_TRACE(oc.name);
    const SpellOut o = runspell(sp, oc.c);
    expectrel(o.i1, oc.i1, 1e-12, "I1");
    if (oc.i2 == 0.0) {
      EXPECT_EQ(o.i2, 0.0);
    } else {
      expectrel(o.i2, oc.i2, 1e-12, "I2");
    }
  }
}

TEST(HazInteg, DerivativesAgainstDifferences) {
  HazSplines sp;
  for (const OracleCase& oc : oraclecases(sp)) {
    SCOPED_TRACE(oc.name);
    const SpellOut o = runspell(sp, oc.c);
    const double h = 1e-6;
    auto check = [&](double num1, double num2, double an1, double an2, const char* what, int k) {
      EXPECT_NEAR(an1, num1, 1e-8 * (1.0 + std::fabs(num1))) << what << " " << k << " (I1)";
      EXPECT_NEAR(an2, num2, 1e-8 * (1.0 + std::fabs(num2))) << what << " " << k << " (I2)";
    };
    for (std::size_t k = 0; k < oc.c.coef.size(); ++k) {
      SpellCase up = oc.c, dn = oc.c;
      up.coef[k] += h;
      dn.coef[k] -= h;
      const SpellOut a = runspell(sp, up, false), b = runspell(sp, dn, false);
      check((a.i1 - b.i1) / (2 * h), (a.i2 - b.i2) / (2 * h), o.di1[k], o.di2[k], "coefficient",
            static_cast<int>(k));
    }
    for (std::size_t k = 0; k < oc.c.preds.size(); ++k) {
      SpellCase up = oc.c, dn = oc.c;
      up.preds[k] += h;
      dn.preds[k] -= h;
      const SpellOut a = runspell(sp, up, false), b = runspell(sp, dn, false);
      check((a.i1 - b.i1) / (2 * h), (a.i2 - b.i2) / (2 * h), o.di1sub[k], o.di2sub[k],
            "sub-record", static_cast<int>(k));
    }
  }
}

// ---- slopes near zero ------------------------------------------------------

TEST(HazInteg, TinySlopes) {
  // U(2.5) and its slope derivative for slopes 1e-9 and 1e-13 (where a plain
  // difference of exponentials loses up to 11 digits), on one segment and
  // through a node at 1 with slopes (b, 2b) (hazard_oracle.py).
  struct Row {
    double b;
    double u, du;             // no node
    double u2, du0, du1;      // node at 1
  };
  const Row rows[] = {
      {1e-9, 2.500000003125000002604, 3.125000005208333338216, 2.500000004250000005417,
       2.000000004083333338708, 1.125000003375000005344},
      {1e-13, 2.5000000000003125, 3.125000000000520833333, 2.500000000000425,
       2.000000000000408333333, 1.1250000000003375},
  };
  HazSplines sp;
  const int plain = sp.add(1, {});
  const int node = sp.add(1, {1.0f});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.b);
    const SpellOut o = runspell(sp, {{plain}, {0.0f}, {r.b}, 1, 1, 1, {0.0f, 2.5f}, {0.0}});
    expectrel(-o.g[1], r.u, 1e-12, "U");
    expectrel(-o.dg[1], r.du, 1e-12, "dU/db");
    const SpellOut o2 =
        runspell(sp, {{node}, {0.0f}, {r.b, 2 * r.b}, 1, 1, 1, {0.0f, 2.5f}, {0.0}});
    expectrel(-o2.g[1], r.u2, 1e-12, "U, node");
    expectrel(-o2.dg[2], r.du0, 1e-12, "dU/db0");
    expectrel(-o2.dg[3], r.du1, 1e-12, "dU/db1");
  }
}

TEST(HazInteg, SlopeFactorSeriesMeetsTheClosedForm) {
  // Either side of the series' edge the two forms agree.
  for (double x : {9.99e-4, -9.99e-4, 1.001e-3, -1.001e-3}) {
    const double closed = (x * std::exp(x) - std::expm1(x)) / (x * x);
    EXPECT_NEAR(slopefac(x), closed, 1e-12) << x;
  }
  EXPECT_EQ(slopefac(0.0), 0.5);
  EXPECT_EQ(segint(0.0, 2.5), 2.5);
}

// ---- sizing ----------------------------------------------------------------

TEST(HazInteg, ManyReferencesAndBreakpoints) {
  // 60 references and 178 coefficients: 59 right-effect splines with an
  // intercept and one node each, origins at 0.125, 0.25, ... inside the
  // spell, and a flat full-effect spline: 1 + 59 + 59 breakpoints. With
  // zero slopes the log-hazard is the sum of the intercepts passed.
  HazSplines sp;
  SpellCase c;
  c.spl.push_back(sp.add(1, {}));
  c.origins.push_back(0.0f);
  c.coef.push_back(0.0);
  for (int r = 1; r <= 59; ++r) {
    c.spl.push_back(sp.add(4, {0.0625f}));
    c.origins.push_back(-0.125f * r);
    c.coef.insert(c.coef.end(), {0.01 * (r % 7) - 0.03, 0.0, 0.0});
  }
  c.marks = {0.0f, 8.0f};
  c.preds = {0.0};
  const SpellOut o = runspell(sp, c);
  double want = 0.125, lh = 0.0;  // the first eighth before any origin
  for (int r = 1; r <= 59; ++r) {
    lh += 0.01 * (r % 7) - 0.03;
    want += std::exp(lh) * (r < 59 ? 0.125 : 8.0 - 0.125 * 59);
  }
  expectrel(o.i1, -want, 1e-13, "I1");
}

TEST(HazInteg, InsortrAndSkipnonpos) {
  float list[6] = {0.0f, 1.0f, 3.0f};
  int n = 3;
  insortr(2.0f, list, n, 6, InfoLevels{5, 3});
  insortr(1.0f, list, n, 6, InfoLevels{5, 3});
  insortr(4.0f, list, n, 6, InfoLevels{5, 3});
  ASSERT_EQ(n, 5);
  const float want[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i], want[i]);
  const float nodes[] = {-1.0f, 0.0f, 0.5f};
  int k = 1, c = 7;
  skipnonpos(k, c, 3, nodes);
  EXPECT_EQ(k, 3);
  EXPECT_EQ(c, 9);
}

TEST(HazInteg, NoSplineAtTheStartIsAnInternalError) {
  // Only a right-effect spline whose origin lies inside the spell.
  HazSplines sp;
  const int s = sp.add(3, {});
  const testutil::CtlRun r = testutil::runctl("", [&] {
    runspell(sp, {{s}, {-1.0f}, {0.5}, 1, 1, 1, {0.0f, 2.0f}, {0.0}});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "\nERROR:  the program detected an internal bug.\n"
                      "Please report this problem to technical support.\n");
}

}  // namespace
}  // namespace kez
