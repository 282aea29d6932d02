// The element mapping of model equations: MODEL statements compiled over
// data sets made by kezprep and mapped on chosen records as a builder maps
// them; the items and values of every building block, dropped terms, the
// 99999 checks, the TIMEMARKS walk, the limits and the messages; and the
// spline basis against the expression evaluator's SPLINE(.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/exprcode.h"
#include "estimate/data/evalexpr.h"
#include "estimate/data/mapmodel.h"
#include "tests/estimate/mapfixture.h"

namespace kez {
namespace {

using testutil::CtlRun;
using testutil::MapWorld;
using testutil::TempDir;
using Words = std::vector<std::int32_t>;
using Vals = std::vector<float>;

// Two levels. Observation 1 (ID 11) has three level-2 records, observation
// 2 (ID 12) one.
const char* const twokzp = "LEVEL 1 VAR = w z;\nLEVEL 2 VAR = y x hh r s t;\n";
const char* const tworaw =
    "11 5 1.5  1 2 7 1 0 1\n"
    "11 5 1.5  0 -1 7 5 2.5 2\n"
    "11 5 1.5  1 3 8 0 -99999 3\n"
    "12 6 2  0 4 9 7 1 2.5\n";

// Parameters: b0 1, b1 2 (reference 5), the set rx 3-4 (reference 3), the
// splines sp 5-7 (nodes 1 3, reference 1), sr 8-11 (nodes 0 2, intercept,
// right effect, reference 2) and sn 12-14 (nodes -1 2), the residual e 15.
const std::string twohead =
    "DSN = two;\n"
    "DEFINE PARAMETER b0;\n"
    "DEFINE PARAMETER b1; REF = 5;\n"
    "DEFINE REGRESSOR SET rx; REF = 3; VAR = x y;\n"
    "DEFINE SPLINE sp; REF = 1; NODES = 1 3;\n"
    "DEFINE SPLINE sr; REF = 2; NODES = 0 2; INTERCEPT; EFFECT = RIGHT;\n"
    "DEFINE SPLINE sn; NODES = -1 2;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n";
const std::string twotail =
    "STARTING VALUES;\n"
    "  b0 T 1 b1 T 0 x T 0 y T 0 s1 T 0 s2 T 0 s3 T 0\n"
    "  i T 0 r1 T 0 r2 T 0 r3 T 0 n1 T 0 n2 T 0 n3 T 0 sd T 1;\n";

// One logit model per right-hand side (continuous when it has a residual).
std::string rhsmodels(const std::vector<std::string>& rhs) {
  std::string t;
  for (const std::string& r : rhs)
    t += std::string(r.find("RES") != std::string::npos ? "CONTINUOUS" : "LOGIT") +
         " MODEL; OUTCOME = y;\n  MODEL = " + r + ";\n";
  return t;
}

struct Mapping {
  CtlRun run;
  Words map;
  Vals vals;
};

// Maps model m on record (1, b) of observation n as the first outcome of a
// new case.
Mapping mapon(MapWorld& w, int m, int n, int b, int sign = 1) {
  w.newcase();
  w.at(n, m, {1, b});
  const bool cont = w.spec().modeltype(m) == 6;
  MapOutcome o = w.outcome(m, cont ? clcontin : cllogit, 1, 1,
                           cont ? Family::continuous : Family::binary);
  Mapping r;
  r.run = w.map(o, sign);
  r.map = w.mapped();
  r.vals = w.values();
  return r;
}

TEST(Mapmodel, ItemsOfEveryBlock) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", twokzp, tworaw), 0);
  const std::vector<std::string> rhs = {
      "PAR b0 * x",                                  // 1
      "PAR b0 - PAR b1 * x",                         // 2
      "REGSET rx",                                   // 3
      "PAR (REFVAR = r)",                            // 4
      "PAR b0 * x * PAR (REFVAR = r) + PAR b1",      // 5
      "- PAR b0 * x * PAR (REFVAR = r) - PAR b1",    // 6
      "REGSPLINE (VAR = x, REF = sp)",               // 7
      "PAR b1 + REGSPLINE (VAR = x, REF = sr)",      // 8
      "REGSPLINE (VAR = x, REF = sn)",               // 9
      "REGSPLINE (VAR = x * 0, REF = sn)",           // 10
      "REGSET (REFVAR = r - 2) * x",                 // 11
      "REGSPLINE (VAR = x, REFVAR = r + 1)",         // 12
      "PAR b0 * x + RES (DRAW = _IID, REF = e)",     // 13
  };
  MapWorld w(t, "two.dat", twohead + rhsmodels(rhs) + twotail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;

  struct Case {
    int model, obs, branch, sign;
    Words map;
    Vals vals;
  } cases[] = {
      // PAR p and a data variable: one term of two blocks, one value.
      {1, 1, 1, 1, {-3, 2, 2, 1, 9, -99}, {2}},
      // A subtracted term keeps its negative count; sign -1 negates every
      // count.
      {2, 1, 1, 1, {-3, 1, 2, 1, -3, -2, 2, 2, 9, -99}, {2}},
      {2, 1, 1, -1, {-3, -1, 2, 1, -3, 2, 2, 2, 9, -99}, {2}},
      // A regressor set: its first coefficient, its size, its values.
      {3, 1, 2, 1, {-3, 1, 3, 3, 2, -99}, {-1, 0}},
      // REFVAR 5 is b1's reference: parameter 2.
      {4, 1, 2, 1, {-3, 1, 2, 2, -99}, {}},
      // REFVAR 0 takes out the whole term, the items and the value of the
      // blocks before it, whatever the term's sign.
      {5, 1, 3, 1, {-3, 1, 2, 2, -99}, {}},
      {6, 1, 3, 1, {-3, -1, 2, 2, -99}, {}},
      {6, 1, 3, -1, {-3, 1, 2, 2, -99}, {}},
      // Nodes 1, 3 at x = 2: (1, 1, 0).
      {7, 1, 1, 1, {-3, 1, 3, 5, 3, -99}, {1, 1, 0}},
      // A right-effect spline: x = -1 drops the term; x = 3 has the
      // intercept column 1 first.
      {8, 1, 2, 1, {-3, 1, 2, 2, -99}, {}},
      {8, 1, 3, 1, {-3, 1, 2, 2, -3, 1, 3, 8, 4, -99}, {1, 0, 2, 1}},
      // Nodes -1, 2: x = 3 gives (0, 2, 1), x = 0 gives (0, 0, 0).
      {9, 1, 3, 1, {-3, 1, 3, 12, 3, -99}, {0, 2, 1}},
      {10, 1, 3, 1, {-3, 1, 3, 12, 3, -99}, {0, 0, 0}},
      // Indirect regressor set (reference 3) and spline (reference 1).
      {11, 1, 2, 1, {-3, 2, 3, 3, 2, 9, -99}, {-1, 0, -1}},
      {12, 1, 3, 1, {-3, 1, 3, 5, 3, -99}, {1, 2, 0}},
      // The residual: draw 1 of dimension 1 of distribution 1.
      {13, 1, 1, 1, {-3, 2, 2, 1, 9, -7, 1, 7, 1, 1, 1, -99}, {2}},
  };
  for (const Case& k : cases) {
    const Mapping r = mapon(w, k.model, k.obs, k.branch, k.sign);
    ASSERT_EQ(r.run.status, 0) << "model " << k.model << r.run.screen;
    EXPECT_EQ(r.map, k.map) << "model " << k.model << " branch " << k.branch;
    EXPECT_EQ(r.vals, k.vals) << "model " << k.model << " branch " << k.branch;
  }

  // Two equations in one list: the second overwrites the first end code and
  // comes negated, as the multinomial-probit preparation asks.
  w.newcase();
  w.at(1, 1, {1, 1});
  MapOutcome o = w.outcome(1, cllogit, 1, 1, Family::binary);
  ASSERT_EQ(w.map(o).status, 0);
  w.ctx().cs.nmap -= 1;
  o.model = 2;
  ASSERT_EQ(w.map(o, -1).status, 0);
  EXPECT_EQ(w.mapped(), (Words{-3, 2, 2, 1, 9, -3, -1, 2, 1, -3, 2, 2, 2, 9, -99}));
  EXPECT_EQ(w.values(), (Vals{2, 2}));
}

TEST(Mapmodel, FactorCountsAndForbiddenKinds) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", twokzp, tworaw), 0);
  MapWorld w(t, "two.dat",
             twohead + rhsmodels({"PAR b0 * x + PAR b1 + PAR b0 * RES (DRAW = _IID, REF = e)"}) +
                 twotail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  w.newcase();
  w.at(1, 1, {1, 1});
  MapOutcome o = w.outcome(1, clcontin, 1, 1, Family::continuous);
  o.fcount = {3, 0, 0};
  o.fmax = {4, 0, 0};
  ASSERT_EQ(w.map(o).status, 0);
  // Ordinary terms add 2 and 1; the residual term its one other block.
  EXPECT_EQ(o.fcount, (std::array<std::int64_t, 3>{6, 1, 0}));
  EXPECT_EQ(o.fmax, (std::array<std::int64_t, 3>{6, 1, 0}));
  EXPECT_EQ(o.nonint, 1);
  EXPECT_EQ(w.loadmark[0], 1);

  // A kind of term the caller forbids, and a non-integrated residual where
  // none may stand, are faults of the caller.
  for (int forbid = 0; forbid < 2; ++forbid) {
    w.newcase();
    MapOutcome f = w.outcome(1, clcontin, 1, 1, Family::continuous);
    if (forbid == 0) f.fcount[tkresidual] = -1;
    else f.nonint = -1;
    const CtlRun r = w.map(f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.screen, testutil::bugmsg);
  }
}

TEST(Mapmodel, IndirectReferenceErrors) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", twokzp, tworaw), 0);
  MapWorld w(t, "two.dat",
             twohead + rhsmodels({"PAR (REFVAR = s)", "PAR (REFVAR = r)", "PAR (REFVAR = r - 2)",
                                  "REGSPLINE (VAR = x, REFVAR = r)",
                                  "REGSPLINE (VAR = x, REFVAR = s)"}) +
                 twotail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  struct Case {
    int model, obs, branch;
    std::string screen;
  } cases[] = {
      {1, 1, 2,
       "ERROR: the reference value of an indirectly referenced parameter is not\n"
       "an integer (obs=1, ID=11, branch=1-2): \n"
       "s = 2.5\n"},
      // 7 is no parameter's reference number.
      {2, 2, 1,
       "ERROR: the reference value of an indirectly referenced parameter cannot\n"
       "be matched to any defined parameter.  The reference variable is (obs=2,\n"
       "ID=12, branch=1-1):\n"
       "r = 7\n"},
      // -1 is never looked up (it would match a list's separator).
      {3, 1, 1,
       "ERROR: the reference value of an indirectly referenced parameter cannot\n"
       "be matched to any defined parameter.  The reference variable is (obs=1,\n"
       "ID=11, branch=1-1):\n"
       "r-2 = 1-2 = -1\n"},
      // A regressor spline names itself first and any spline second.
      {4, 2, 1,
       "ERROR: the reference value of an indirectly referenced regressor spline\n"
       "cannot be matched to any defined spline.  The reference variable is\n"
       "(obs=2, ID=12, branch=1-1):\n"
       "r = 7\n"},
      {5, 1, 2,
       "ERROR: the reference value of an indirectly referenced regressor spline\n"
       "is not an integer (obs=1, ID=11, branch=1-2): \n"
       "s = 2.5\n"},
  };
  for (const Case& k : cases) {
    const Mapping r = mapon(w, k.model, k.obs, k.branch);
    EXPECT_EQ(r.run.status, 1) << k.model;
    EXPECT_EQ(r.run.screen, k.screen) << k.model;
    EXPECT_EQ(r.run.file, k.screen) << k.model;
  }
}

TEST(Mapmodel, Check99999) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", twokzp, tworaw), 0);
  MapWorld w(t, "two.dat",
             twohead +
                 rhsmodels({"REGSPLINE (VAR = s, REF = sp)",
                            "PAR b0 + REGSPLINE (VAR = x, REFVAR = r)",
                            "PAR b0 + REGSPLINE (VAR = s, REFVAR = r)",
                            "REGSPLINE (VAR = s, REFVAR = r + 1)"}) +
                 twotail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const std::string note =
      "Note:  specify \"option check99999=no;\" in the control file to\n"
      "by-pass this check.\n";
  // A spline named directly whose variable is -99999.
  Mapping r = mapon(w, 1, 1, 3);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen,
            "\nERROR: spline 'sp' enters a model as regressor spline. The variable to\n"
            "be transformed is -99999, which is most likely an error (obs=1, ID=11,\n"
            "branch=1-3).\n" +
                note);
  // A reference of 0 with a variable that is not 99999.
  r = mapon(w, 2, 1, 3);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen,
            "\nERROR: a regressor spline is indirectly referenced; its reference value\n"
            "is (obs=1, ID=11, branch=1-3):  r = 0\n"
            "This implies that this spline does not enter in this outcome.  The\n"
            "corresponding variable to be transformed must then be 99999, but instead\n"
            "it is:  x = 3\n" +
                note);
  // A reference of 0 with -99999: the term does not enter.
  r = mapon(w, 3, 1, 3);
  EXPECT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.map, (Words{-3, 1, 2, 1, -99}));
  // A spline that enters (reference 1) with -99999.
  r = mapon(w, 4, 1, 3);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen,
            "\nERROR: a regressor spline is indirectly referenced; its reference value\n"
            "is (obs=1, ID=11, branch=1-3):  r+1 = 0+1 = 1\n"
            "The variable to be transformed is -99999, which should only occur if the\n"
            "spline does not enter the equation (namely in combination with a\n"
            "reference variable equal to 0).\n" +
                note);

  // CHECK99999 off: a reference of 0 drops the term whatever the variable,
  // and -99999 is transformed like any value.
  w.set.check99999 = 0;
  r = mapon(w, 2, 1, 3);
  EXPECT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.map, (Words{-3, 1, 2, 1, -99}));
  r = mapon(w, 1, 1, 3);
  EXPECT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.vals, (Vals{-99999, 0, 0}));
}

TEST(Mapmodel, DataValueBitsAndStatistics) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", twokzp, tworaw), 0);
  MapWorld w(t, "two.dat", twohead + rhsmodels({"PAR b0 * x * REGSET rx"}) + twotail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  // x of observation 1's first record carries a value with a distinctive
  // bit pattern: its bits reach casevals unchanged.
  const std::uint32_t bits = 0x3fa12345u;
  w.load(1);
  w.loaded = 1;
  std::vector<float>& vv = w.obs[0].valvec;
  std::size_t at = 0;
  while (at < vv.size() && vv[at] != 2.0f) ++at;
  ASSERT_LT(at, vv.size());
  vv[at] = std::bit_cast<float>(bits);
  w.set.debugflag = 1;
  Mapping r = mapon(w, 1, 1, 1);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  ASSERT_EQ(r.vals.size(), 3u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.vals[0]), bits);
  // The set's values went to the statistics of its coefficients 3 and 4;
  // a second record adds to them.
  r = mapon(w, 1, 1, 2);
  ASSERT_EQ(r.run.status, 0);
  const std::vector<double>& ps = w.parstat;
  // x's sum: the first value and the second record's -1.
  EXPECT_EQ(ps[11], static_cast<double>(std::bit_cast<float>(bits)) - 1.0);
  EXPECT_EQ(std::vector<double>(ps.begin() + 15, ps.begin() + 20),
            (std::vector<double>{2, 1, 1, 0, 1}));
  EXPECT_EQ(ps[0], 0.0);  // b0 has no record
}

TEST(Mapmodel, ModelSpaceMargin) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", twokzp, tworaw), 0);
  MapWorld w(t, "two.dat", twohead + rhsmodels({"PAR b0 + PAR b1"}) + twotail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  // The list needs 9 words, but after its second term only 4 of the 12
  // are free, fewer than the 7 every step asks for.
  w.ctx().cs.mapmoel = Table<std::int32_t>(w.mapmoel.data(), 12);
  Mapping r = mapon(w, 1, 1, 1);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.screen.find("the maximum model space (12) is exceeded."), std::string::npos)
      << r.run.screen;
  EXPECT_NE(r.run.screen.find("(where n>=15)"), std::string::npos) << r.run.screen;
  w.ctx().cs.mapmoel = Table<std::int32_t>(w.mapmoel.data(), 15);
  r = mapon(w, 1, 1, 1);
  EXPECT_EQ(r.run.status, 0) << r.run.screen;
}

// Three levels: families, children, visits (month, weight).
const std::string famhead =
    "DSN = fam;\n"
    "DEFINE PARAMETER b0;\n"
    "DEFINE REGRESSOR SET rw; VAR = weight;\n"
    "DEFINE SPLINE sr; NODES = 0 2; INTERCEPT; EFFECT = RIGHT;\n"
    "DEFINE SPLINE sd; REF = 4; NODES = 1;\n"
    "DEFINE SPLINE sq; NODES = 2; EFFECT = RIGHT;\n";
const std::string famtail =
    "STARTING VALUES;\n  b0 T 1 w T 0 i T 0 r1 T 0 r2 T 0 r3 T 0\n"
    "  d1 T 0 d2 T 0 q1 T 0 q2 T 0;\n";

TEST(Mapmodel, HazardTimemarksAndDurationSplines) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  MapWorld w(t, "fam.dat",
             famhead +
                 "HAZARD MODEL; CENSOR = girl; DURATION = age age;\n"
                 "  TIMEMARKS = month;\n"
                 "  MODEL = DURSPLINE (ORIGIN = 0, REF = sd) + REGSET rw\n"
                 "  + REGSPLINE (VAR = weight - 13, REF = sr);\n"
                 "HAZARD MODEL; CENSOR = girl; DURATION = age age;\n"
                 "  MODEL = PAR b0 + REGSET rw;\n"
                 "HAZARD MODEL; CENSOR = girl; DURATION = age age;\n"
                 "  MODEL = DURSPLINE (ORIGIN = age - 5, REF = sq)\n"
                 "  + DURSPLINE (ORIGIN = age - 10, REFVAR = 4);\n"
                 "HAZARD MODEL; CENSOR = girl; DURATION = age age;\n"
                 "  MODEL = PAR b0 + REGSPLINE (VAR = weight, REF = sr);\n" +
                 famtail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;

  // Child 1 of family 1001 has the visits of weights 12 and 18: the
  // regressors once per visit; weight - 13 = -1 zeroes the first interval's
  // spline block (intercept included), 5 fills the second.
  w.newcase();
  w.at(1, 1, {1, 1});
  MapOutcome o = w.outcome(1, clhazard, 1, 1, Family::hazard);
  o.reglevel = 3;
  o.nintervals = 2;
  o.spellend = 4;
  CtlRun r = w.map(o);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(w.mapped(), (Words{-5, 1, 5, 2, -3, 1, 3, 2, 1, -3, 1, 3, 3, 4, -99}));
  EXPECT_EQ(w.values(), (Vals{12, 18, 0, 0, 0, 0, 1, 0, 2, 3}));
  EXPECT_EQ(o.norigin, 1);
  EXPECT_EQ(o.origins(1), 0.0f);
  EXPECT_EQ(o.durcoef, 2);
  EXPECT_EQ(o.startmark, 1);
  // The builder's own record position is left where it was.
  EXPECT_EQ(w.pos1, (std::vector<std::int32_t>{1, 1, 0}));

  // Without TIMEMARKS a level-3 variable in a regressor set stops after the
  // note naming that level.
  w.newcase();
  w.at(1, 2, {1, 1});
  o = w.outcome(2, clhazard, 1, 1, Family::hazard);
  r = w.map(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR:  'weight' is a level 3 variable.  The lowest permissible level\n"
            "here is level 2.\n"
            "NOTE:  level 3 variables are allowed in hazard models but require that\n"
            "you specify TIMEMARKS in the model statement to delimit the intervals\n"
            "over which the variables are constant.\n");

  // The same for a regressor spline: the sentence names the variable's
  // level.
  w.newcase();
  w.at(1, 4, {1, 1});
  o = w.outcome(4, clhazard, 1, 1, Family::hazard);
  r = w.map(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR:  level 3 variable weight enters a model (obs=1, ID=1001,\n"
            "branch=1-1).  Given the level of the outcome of this model, the lowest\n"
            "level variables that may enter are at level 2:\n"
            "weight\n"
            "\nERROR: a hazard model has outcomes at level 2.  A level 3 variable\n"
            "enters the equation through a regressor spline, which is allowed, but\n"
            "only if you specify TIMEMARKS in the hazard model statement to delimit\n"
            "the intervals over which the variable is constant.\n");

  // Right-effect duration splines: child 2 (age 6) has the origin 1, which
  // enters; child 1 (age 4) has -1, which enters only while the spell lasts
  // beyond time 1. The indirect spline (full effect) always enters.
  w.newcase();
  w.at(1, 3, {1, 2});
  o = w.outcome(3, clhazard, 1, 1, Family::hazard);
  o.spellend = 3;
  r = w.map(o);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(w.mapped(), (Words{-5, 1, 5, 3, -5, 1, 5, 2, -99}));
  EXPECT_EQ(o.norigin, 2);
  EXPECT_EQ(o.origins(1), 1.0f);
  EXPECT_EQ(o.origins(2), -4.0f);
  EXPECT_EQ(o.durcoef, 4);
  EXPECT_EQ(o.startmark, 1);
  struct Spell {
    float end;
    Words map;
    int mark;
  } spells[] = {{1, {-5, 1, 5, 2, -99}, 1}, {1.5f, {-5, 1, 5, 3, -5, 1, 5, 2, -99}, 1}};
  for (const Spell& s : spells) {
    w.newcase();
    w.at(1, 3, {1, 1});
    o = w.outcome(3, clhazard, 1, 1, Family::hazard);
    o.spellend = s.end;
    r = w.map(o);
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(w.mapped(), s.map) << s.end;
    EXPECT_EQ(o.startmark, s.mark);
  }
  // A spline that starts after the spell's start cannot be the one that
  // operates from it: a caller that forbids the mark stops.
  w.newcase();
  w.at(1, 3, {1, 2});
  o = w.outcome(3, clhazard, 1, 1, Family::hazard);
  o.spellend = 3;
  o.startmark = -1;
  r = w.map(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, testutil::bugmsg);
}

TEST(Mapmodel, DurationSplineChecks) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  const std::string haz = "HAZARD MODEL; CENSOR = girl; DURATION = age age;\n  MODEL = ";
  MapWorld w(t, "fam.dat",
             famhead + haz + "DURSPLINE (ORIGIN = age * 0 - 99999, REF = sd);\n" + haz +
                 "DURSPLINE (ORIGIN = 0, REF = sd)\n  + DURSPLINE (ORIGIN = 2.5, REFVAR = girl * 0);\n" +
                 haz + "DURSPLINE (ORIGIN = age * 0 - 99999, REFVAR = 4);\n" + haz +
                 "DURSPLINE (ORIGIN = 0, REF = sd)\n"
                 "  + DURSPLINE (ORIGIN = age * 0 - 99999, REFVAR = girl * 0);\n" + haz +
                 "DURSPLINE (ORIGIN = 0, REFVAR = girl + 8);\n" + famtail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const std::string note =
      "Note:  specify \"option check99999=no;\" in the control file to\n"
      "switch off this data integrity check.\n";
  auto run = [&](int m) {
    w.newcase();
    w.at(1, m, {1, 1});
    MapOutcome o = w.outcome(m, clhazard, 1, 1, Family::hazard);
    o.spellend = 4;
    return w.map(o);
  };
  const std::pair<int, std::string> stops[] = {
      {1,
       "\nERROR: spline 'sd' enters a hazard model.  The variable to be\n"
       "transformed is -99999 (obs=1, ID=1001, branch=1-1), which is most likely\n"
       "an error.\n" + note},
      {2,
       "\nERROR in a duration spline in a hazard model specification (obs=1,\n"
       "ID=1001, branch=1-1).  Its indirect reference is girl*0 = 1*0 = 0\n"
       "The corresponding origin must then be 99999, but instead it is 2.5.\n" + note},
      {3,
       "\nERROR in a duration spline in a hazard model specification (obs=1,\n"
       "ID=1001, branch=1-1).  Its indirect reference is 4\n"
       "The corresponding origin is -99999, which should only occur if the\n"
       "spline does not enter the equation (i.e., in combination with a\n"
       "zero-valued indirect reference).\n" + note},
      // No spline has the reference number 9: the second word is the
      // same for every spline.
      {5,
       "ERROR: the reference value of an indirectly referenced duration spline\n"
       "cannot be matched to any defined spline.  The reference variable is\n"
       "(obs=1, ID=1001, branch=1-1):\n"
       "girl+8 = 1+8 = 9\n"},
  };
  for (const auto& [m, screen] : stops) {
    const CtlRun r = run(m);
    EXPECT_EQ(r.status, 1) << m;
    EXPECT_EQ(r.screen, screen) << m;
  }
  // A reference of 0 with the origin -99999: the spline does not enter.
  const CtlRun r = run(4);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(w.mapped(), (Words{-5, 1, 5, 2, -99}));
}

// ---- the spline basis ---------------------------------------------------------------

std::vector<float> basis(float x, const std::vector<float>& k) {
  std::vector<float> col(k.size() + 1, -7.0f);
  linspline(x, k.data(), static_cast<int>(k.size()), col.data(), InfoLevels{1, 1});
  return col;
}

TEST(Linspline, Columns) {
  EXPECT_EQ(basis(2, {1, 3}), (Vals{1, 1, 0}));
  EXPECT_EQ(basis(0, {-1, 2}), (Vals{0, 0, 0}));
  EXPECT_EQ(basis(3, {-1, 2}), (Vals{0, 2, 1}));
  EXPECT_EQ(basis(-4, {}), (Vals{-4}));
  EXPECT_EQ(basis(5, {2, 2, 4}), (Vals{2, 0, 2, 1}));
  EXPECT_EQ(basis(-3, {1, 3}), (Vals{-3, 0, 0}));
  const std::vector<float> n = basis(std::nanf(""), {1, 3});
  for (float v : n) EXPECT_TRUE(std::isnan(v));

  const CtlRun r = testutil::runctl("", [] { basis(1, {1, 3, 2}); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "\nERROR: unordered spline nodes:\n 1.0 3.0 2.0\n");
}

// The evaluator's SPLINE(x, k1, ..., km) states the same basis: compared on
// generated values and node lists.
TEST(Linspline, AgreesWithTheEvaluatorsSpline) {
  std::mt19937 gen(20261215);
  std::uniform_int_distribution<int> count(0, 5);
  std::uniform_real_distribution<float> val(-8.0f, 8.0f);
  const float O = exprcode2(), G = exprcode3(), E = exprcode5();
  DataRec rec;
  rec.nlev = 1;
  ExprEnv env;
  env.modellev = 1;
  env.filelvl = 1;
  env.scrlvl = 1;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<float> k(static_cast<std::size_t>(count(gen)));
    for (float& v : k) v = std::round(val(gen) * 4) / 4;
    std::sort(k.begin(), k.end());
    const float x = trial % 5 == 0 && !k.empty() ? k[static_cast<std::size_t>(trial) % k.size()]
                                                 : std::round(val(gen) * 8) / 8;
    std::vector<float> code = {O, static_cast<float>(opspline), x};
    for (float v : k) {
      code.push_back(G);
      code.push_back(v);
    }
    code.insert(code.end(), {O, static_cast<float>(opclose), E});
    env.exprcode = Table<const float>(code.data(), static_cast<std::int64_t>(code.size()));
    env.exprlen = static_cast<std::int64_t>(code.size());
    std::vector<float> want(k.size() + 1, 0.0f);
    const CtlRun r = testutil::runctl("", [&] {
      ASSERT_EQ(evalexpr(static_cast<int>(want.size()), 1, env, rec,
                         Table<float>(want.data(), static_cast<std::int64_t>(want.size()))),
                0);
    });
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(basis(x, k), want) << "x " << x << " nodes " << k.size();
  }
}

TEST(Mapmodel, SmallHelpers) {
  // Blocks of reference numbers separated by 0.
  std::vector<std::int32_t> list = {3, 4, 0, 0, 7, 0, 9, 0, 0};
  const Table<const std::int32_t> tl(list.data(), static_cast<std::int64_t>(list.size()));
  const std::pair<std::int64_t, std::int64_t> refs[] = {{3, 1}, {4, 1}, {7, 3}, {9, 4},
                                                        {5, 0}, {0, 0}, {-1, 0}};
  for (const auto& [v, block] : refs) EXPECT_EQ(refindex(v, tl), block) << v;

  double rec[5] = {0, 0, 0, 0, 0};
  for (double x : {2.0, -1.0, 5.0}) statsacc(x, rec);
  EXPECT_EQ(std::vector<double>(rec, rec + 5), (std::vector<double>{3, 6, 30, -1, 5}));

  float a[7] = {0, 0, 0, 0, 0, 0, 0};
  fillstride(1.0f, a, 3, 3);
  EXPECT_EQ(Vals(a, a + 7), (Vals{1, 0, 0, 1, 0, 0, 1}));
  vecscalop(soadd, a, 4, 2.0f);
  vecscalop(somul, a + 1, 2, 3.0f);
  vecscalop(sodiv, a, 1, 2.0f);
  vecscalop(sosub, a + 3, 1, 1.0f);
  EXPECT_EQ(Vals(a, a + 7), (Vals{1.5f, 6, 6, 2, 0, 0, 1}));
}

}  // namespace
}  // namespace kez
