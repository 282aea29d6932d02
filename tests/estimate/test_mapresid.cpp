// The residual mapping: RES and INTRES blocks of real MODEL statements
// mapped outcome after outcome into one case; shared and separate draws,
// the draw values refused, the draw limit, default integration points,
// the draw marks and class codes, the rules on integration and on
// autocorrelated residuals, the residual references, and the draws of
// records below level 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "estimate/data/mapresid.h"
#include "tests/estimate/mapfixture.h"

namespace kez {
namespace {

using testutil::CtlRun;
using testutil::MapWorld;
using testutil::TempDir;
using Words = std::vector<std::int32_t>;

const char* const residkzp = "LEVEL 1 VAR = w z;\nLEVEL 2 VAR = y x hh r t;\n";
const char* const residraw =
    "11 5 1.5  1 2 7 11 1\n"
    "11 5 1.5  0 -1 7 12 2\n"
    "11 5 1.5  1 3 8 21 3\n"
    "12 6 2  0 4 9 0 2.5\n";

// Distributions: 1 e (one dimension, reference 11), 2 g (two, references
// 12 and 13), 3 h (three), 4 f (one, 5 points), 5 a1 (AR(1) with a
// positive coefficient), 6 a2 (AR(1)), 7 a3 (AR(1), times need not
// increase), 8 u (finite mixture).
const std::string residhead =
    "DSN = two;\n"
    "OPTION PROFICIENCY = GURU;\n"
    "DEFINE PARAMETER b0;\n"
    "DEFINE VECTOR pts; DIM = 3;\n"
    "DEFINE VECTOR wts; DIM = 2;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e; REF = 11;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = g1; REF = 12; NAME = g2;\n"
    "  REF = 13;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = h1; NAME = h2; NAME = h3;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n"
    "  NUMBER OF INTEGRATION POINTS = 5;\n"
    "DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 1) = t;\n"
    "  ARDOMAIN = (0,1); NAME = a1;\n"
    "DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 1) = t; NAME = a2;\n"
    "DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 1) = t;\n"
    "  INCREASING = NO; NAME = a3;\n"
    "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = pts; WEIGHTS = wts;\n"
    "  NAME = u;\n";
const std::string residtail =
    "STARTING VALUES;\n"
    "  b0 T 0.5 p1 T 0.1 p2 T 0.2 p3 T 0.3 w1 T 0.5 w2 T 0.6 e T 0.5\n"
    "  g1 T 0.5 g2 T 0.5 g3 T 0.5 h1 T 0.5 h2 T 0.5 h3 T 0.5 h4 T 0.5\n"
    "  h5 T 0.5 h6 T 0.5 f T 0.5 a1 T 0.5 a2 T 0.5 c1 T 0.5 c2 T 0.5\n"
    "  d1 T 0.5 d2 T 0.5;\n";

// The models, by number.
const std::vector<std::pair<const char*, const char*>> modeltexts = {
    {"CONTINUOUS", "RES (DRAW = _LEVEL 1, REF = e)"},                     // 1
    {"CONTINUOUS", "RES (DRAW = _IID, REF = e)"},                         // 2
    {"CONTINUOUS", "RES (DRAW = hh, REF = e)"},                           // 3
    {"CONTINUOUS", "RES (DRAW = x - 2, REF = e)"},                        // 4
    {"CONTINUOUS", "RES (DRAW = x - 4, REF = e)"},                        // 5
    {"CONTINUOUS", "RES (DRAW = z, REF = e)"},                            // 6
    {"PROBIT", "INTRES (DRAW = _LEVEL 1, REF = e)"},                      // 7
    {"PROBIT", "INTRES (DRAW = _LEVEL 1, REF = g2)"},                     // 8
    {"PROBIT", "INTRES (DRAW = _LEVEL 1, REF = h3)"},                     // 9
    {"CONTINUOUS", "RES (DRAW = _IID, REF = u)"},                         // 10
    {"PROBIT", "INTRES (DRAW = _LEVEL 1, REF = f) + RES (DRAW = _IID, REF = f)"},  // 11
    {"PROBIT", "RES (DRAW = _IID, REF = f) + INTRES (DRAW = _LEVEL 1, REF = f)"},  // 12
    {"CONTINUOUS", "INTRES (DRAW = _IID, REF = f) + RES (DRAW = _IID, REF = e)"},  // 13
    {"PROBIT", "RES (DRAW = _IID, REF = e)"},                             // 14
    {"PROBIT", "RES (DRAW = _IID, REF = e) + RES (DRAW = _IID, REF = e)"},  // 15
    {"CONTINUOUS", "RES (DRAW = _IID, REF = a1)"},                        // 16
    {"CONTINUOUS", "RES (DRAW = _IID, REF = a2)"},                        // 17
    {"CONTINUOUS", "RES (DRAW = _IID, REFVAR = r)"},                      // 18
    {"CONTINUOUS", "RES (DRAW = hh, REF = a1)"},                          // 19
    {"PROBIT", "PAR b0 * RES (DRAW = _IID, REF = e)"},                    // 20
    {"PROBIT", "RES (DRAW = _IID, REF = a1)"},                            // 21
    {"PROBIT", "INTRES (DRAW = _LEVEL 1, REF = f) + INTRES (DRAW = _IID, REF = f)"},  // 22
    {"CONTINUOUS", "RES (DRAW = _IID, REF = a3)"},                        // 23
};

std::string residcontrol() {
  std::string t = residhead;
  for (const auto& [type, rhs] : modeltexts)
    t += std::string(type) + " MODEL; OUTCOME = y;\n  MODEL = " + rhs + ";\n";
  return t + residtail;
}

struct DrawWorld : MapWorld {
  explicit DrawWorld(const TempDir& t) : MapWorld(t, "two.dat", residcontrol(), 200) {}

  // Maps model m on record (1, b) of observation n as outcome `outno` of
  // its class, in row `row` of the case's draw table.
  CtlRun one(int m, int n, int b, std::int64_t outno, std::int64_t row) {
    at(n, m, {1, b});
    const bool cont = spec().modeltype(m) == 6;
    MapOutcome o = outcome(m, cont ? clcontin : clprobit, outno, row,
                           cont ? Family::continuous : Family::binary);
    if (cont) {
      // A continuous group at the case's start with room for two outcomes
      // and the two autocorrelated distributions.
      o.contstart = 1;
      o.ncont = 2;
      if (pc->cs.nvals == 0) pc->cs.nvals = 2 * (2 * 2 + 1) + 1;
    }
    const CtlRun r = map(o);
    last = o;
    return r;
  }
  MapOutcome last;
};

// The data set in the test's own folder.
#define DATASET()                                                        \
  TempDir tdir;                                                          \
  ASSERT_EQ(testutil::makedataset(tdir, "two", residkzp, residraw), 0);  \
  DrawWorld w(tdir);                                                     \
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen

TEST(Resid, SharedAndSeparateDraws) {
  DATASET();
  // Three outcomes per case on records 1, 2, 3 (hh 7, 7, 8).
  struct Case {
    int model;
    std::vector<std::int32_t> draws;
    std::int32_t distdraws;
  } cases[] = {
      {1, {1, 1, 1}, 1},  // _LEVEL 1: one draw for the observation
      {2, {1, 2, 3}, 3},  // _IID: one each
      {3, {1, 1, 2}, 2},  // DRAW = hh: shared when hh is equal
  };
  for (const Case& k : cases) {
    w.newcase();
    for (int j = 1; j <= 3; ++j) {
      const CtlRun r = w.one(k.model, 1, j, j, j);
      ASSERT_EQ(r.status, 0) << r.screen;
      EXPECT_EQ(w.marks(j)[0], -k.draws[static_cast<std::size_t>(j - 1)]) << k.model;
    }
    EXPECT_EQ(w.distdraws[0], k.distdraws) << k.model;
    // Each outcome of the class counted once.
    EXPECT_EQ(w.clsuse[static_cast<std::size_t>((clcontin - 1) * w.ctx().resid.ndist)], 3);
  }
  // The item of the last outcome: [7, 1, 1, 2] after its term header.
  EXPECT_EQ(w.mapped(), (Words{-7, 1, 7, 1, 1, 1, -99, -7, 1, 7, 1, 1, 1, -99, -7, 1, 7, 1, 1, 2,
                               -99}));
  EXPECT_EQ(w.last.nonint, 1);
}

TEST(Resid, DrawValuesRefused) {
  DATASET();
  const std::string head =
      "\nERROR:  a residual draw is either not positive or not integer-valued\n"
      "(obs=1, ID=11, branch=1-1):\n";
  const std::pair<int, std::string> cases[] = {
      {4, head + "x-2 = 2-2 = 0\n"},
      {5, head + "x-4 = 2-4 = -2\n"},
      {6, head + "z = 1.5\n"},
  };
  for (const auto& [m, screen] : cases) {
    w.newcase();
    const CtlRun r = w.one(m, 1, 1, 1, 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.screen, screen);
    EXPECT_EQ(r.file, screen);
  }
}

TEST(Resid, DrawLimit) {
  DATASET();
  w.newcase();
  for (int j = 1; j <= 100; ++j) ASSERT_EQ(w.one(2, 1, 1, 1, 1).status, 0) << j;
  EXPECT_EQ(w.distdraws[0], 100);
  const CtlRun r = w.one(2, 1, 1, 1, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("OPTION MAXIMUM NUMBER OF RESIDUAL DRAWS"), std::string::npos)
      << r.screen;
  EXPECT_NE(r.screen.find("n>=101"), std::string::npos) << r.screen;
}

TEST(Resid, DefaultIntegrationPoints) {
  DATASET();
  // Dimensions: e 1, g 2-3, h 4-6, f 7, a1 8, a2 9, a3 10, u 11.
  Table<std::int32_t>& pts = w.PassWorld::spec.t.intpoints;
  EXPECT_EQ(pts(1), 0);
  EXPECT_EQ(pts(7), 5);
  struct Case {
    int model;
    std::vector<std::int32_t> points;
    Words intdimuse;
  } cases[] = {{7, {12}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
               // Only the dimension integrated gets the default.
               {8, {0, 8}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
               {9, {0, 0, 6}, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}}};
  int first = 1;
  for (const auto& [m, want, use] : cases) {
    w.newcase();
    w.ctx().resid.nintres = -2;
    const CtlRun r = w.one(m, 1, 1, 1, 1);
    ASSERT_EQ(r.status, 0) << r.screen;
    for (std::size_t e = 0; e < want.size(); ++e) EXPECT_EQ(pts(first + static_cast<int>(e)), want[e]);
    // The outcome is the third with an integrated residual.
    EXPECT_EQ(w.ctx().resid.nintres, 3);
    EXPECT_EQ(w.intdimuse, use) << m;
    first += static_cast<int>(want.size());
  }

  // Later, without a default to give.
  for (int e = 1; e <= 6; ++e) pts(e) = 0;
  w.ctx().resid.defaultpoints = false;
  w.newcase();
  const CtlRun r = w.one(8, 2, 1, 1, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR:  a model specifies that residual 'g2' must be integrated out\n"
            "(obs=2, ID=12, branch=1-1).  You must specify \"number of integration\n"
            "points\" in the definition statement of the corresponding distribution.\n");
}

TEST(Resid, IntegrationRules) {
  DATASET();
  const std::string mixing =
      "\nERROR:  For one single outcome, either all or none of the residuals from\n"
      "any one distribution must be integrated out.  Your model mixed at least\n"
      "one integrated and one non-integrated residual (obs=1, ID=11,\n"
      "branch=1-1).\n";
  struct Case {
    const char* what;
    std::vector<int> models;  // mapped in turn, outcome j on record j
    std::string screen;
  } cases[] = {
      {"finite mixture not integrated", {10},
       "\nERROR:  finite mixture residuals must be integrated out.\n"},
      {"integrated, then not", {11}, mixing},
      {"not, then integrated", {12}, mixing},
      {"two draws in one outcome", {22},
       "\nERROR:  multiple draws of an integrated distribution are not allowed in\n"
       "one single outcome.  This is violated in your model for obs=1, ID=11,\n"
       "branch=1-1.\n"},
      {"continuous draw 2", {13, 13},
       "\nERROR:  multiple draws of integrated residuals are not allowed for\n"
       "continuous models.  Specify your continuous models with non-integrated\n"
       "residuals instead.  Where that is refused as well (integrated residuals\n"
       "correlated given the continuous outcomes), this model cannot be\n"
       "estimated in any form.\n"},
  };
  for (const Case& k : cases) {
    w.newcase();
    std::fill(w.probuse.begin(), w.probuse.end(), 0);
    std::fill(w.contuse.begin(), w.contuse.end(), 0);
    CtlRun r;
    for (std::size_t j = 1; j <= k.models.size(); ++j)
      r = w.one(k.models[j - 1], 1, static_cast<int>(j), static_cast<int>(j),
                static_cast<int>(j));
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.screen, k.screen) << k.what;
  }

  // A probit model that integrates e after another used e without
  // integration, in another observation.
  std::fill(w.probuse.begin(), w.probuse.end(), 0);
  w.newcase();
  ASSERT_EQ(w.one(14, 1, 1, 1, 1).status, 0);
  EXPECT_EQ(w.probuse[0], -1);
  w.newcase();
  const CtlRun r = w.one(7, 2, 1, 1, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR: either all or none of the residuals from an integrated\n"
            "distribution must be integrated within model type.\n");
}

TEST(Resid, ClassCodes) {
  DATASET();
  // Three probit outcomes, each with its own _IID draw of e in a term of
  // its own.
  w.newcase();
  for (int j = 1; j <= 3; ++j) ASSERT_EQ(w.one(14, 1, j, j, j).status, 0);
  EXPECT_EQ(w.code(1, clprobit), 1);
  EXPECT_EQ(w.code(1, clcontin), -1);
  // A second residual of e in the same outcome.
  w.newcase();
  ASSERT_EQ(w.one(15, 1, 1, 1, 1).status, 0);
  EXPECT_EQ(w.code(1, clprobit), 0);
  // A residual beside another block, or a first user that is not outcome 1.
  w.newcase();
  ASSERT_EQ(w.one(20, 1, 1, 1, 1).status, 0);
  EXPECT_EQ(w.code(1, clprobit), 4);
  EXPECT_EQ(w.loadmark[0], 1);
  w.newcase();
  ASSERT_EQ(w.one(14, 1, 1, 2, 1).status, 0);
  EXPECT_EQ(w.code(1, clprobit), 4);
  // Outcome 3 after outcome 1: not the next user.
  w.newcase();
  ASSERT_EQ(w.one(14, 1, 1, 1, 1).status, 0);
  ASSERT_EQ(w.one(14, 1, 2, 3, 3).status, 0);
  EXPECT_EQ(w.code(1, clprobit), 4);
  // An integrated residual is general.
  std::fill(w.probuse.begin(), w.probuse.end(), 0);
  w.newcase();
  ASSERT_EQ(w.one(7, 1, 1, 1, 1).status, 0);
  EXPECT_EQ(w.code(1, clprobit), 0);

  // SPARSITY off: always general.
  w.set.sparsity = 0;
  std::fill(w.probuse.begin(), w.probuse.end(), 0);
  w.newcase();
  for (int j = 1; j <= 3; ++j) ASSERT_EQ(w.one(14, 1, j, j, j).status, 0);
  EXPECT_EQ(w.code(1, clprobit), 0);
}

TEST(Resid, AutocorrelatedTimes) {
  DATASET();
  // t = 2.5 on observation 2: fractions are accepted when the coefficient
  // lies in (0,1), and stored in row B of the distribution as outcome 2.
  w.newcase();
  CtlRun r = w.one(16, 2, 1, 2, 2);
  ASSERT_EQ(r.status, 0) << r.screen;
  // Block: y(2), A1(2), B1(2), A2(2), B2(2), n: B1 of outcome 2 is word 6.
  EXPECT_EQ(w.values()[5], 2.5f);
  w.newcase();
  r = w.one(17, 2, 1, 1, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR:  (cumulative) ARMA time variable 't' is not integer-valued\n"
            "(obs=2, ID=12, branch=1-1):\n"
            "2.5\n"
            "\n"
            "Note:  AR(1) and CAR(1) time variables need not be integer-valued,\n"
            "provided that you restrict the autoregressive coefficient to be\n"
            "positive by adding \"ARDOMAIN=(0,1)\" to the distribution's\n"
            "definition statements.\n");
  // A whole time is stored for either.
  w.newcase();
  ASSERT_EQ(w.one(17, 1, 3, 1, 1).status, 0);
  EXPECT_EQ(w.values()[8], 3.0f);
  // Times that need not increase: the code is negative during the pass,
  // the residual is still an autocorrelated one (the third; its row B lies
  // beyond the block of two, so the block here is made larger).
  ASSERT_LT(w.spec().distcode(7), 0);
  w.newcase();
  w.ctx().cs.nvals = 2 * (2 * 3 + 1) + 1;
  w.at(1, 23, {1, 2});
  MapOutcome o = w.outcome(23, clcontin, 1, 1, Family::continuous);
  o.contstart = 1;
  o.ncont = 2;
  ASSERT_EQ(w.map(o).status, 0);
  EXPECT_EQ(w.values()[2 * 2 * 3], 2.0f);

  // Used anywhere else.
  w.newcase();
  r = w.one(19, 1, 1, 1, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR encountered in a residual specification (obs=1, ID=11,\n"
            "branch=1-1).  The innovation term of a (cumulative) ARMA residual must\n"
            "be drawn independently:  RES(DRAW=_iid, ...)\n");
  w.newcase();
  r = w.one(21, 1, 1, 1, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR encountered in a residual specification.  (Cumulative) ARMA\n"
            "residuals are only allowed in continuous models.\n");
}

TEST(Resid, References) {
  // 11 0 12 -1 21: distribution 1 has references 11 and 12 on its
  // dimensions 1 and 2, distribution 2 the reference 21.
  std::vector<std::int32_t> list = {11, 0, 12, -1, 21};
  const Table<const std::int32_t> tl(list.data(), 5);
  struct Case {
    std::int64_t v;
    int dist, dim;
  } cases[] = {{12, 1, 2}, {21, 2, 1}, {13, 0, 0}, {11, 1, 1}, {-1, 0, 0}, {0, 0, 0}};
  for (const Case& k : cases) {
    int d = -5, e = -5;
    reftodist(k.v, tl, d, e);
    EXPECT_EQ(d, k.dist) << k.v;
    EXPECT_EQ(e, k.dim) << k.v;
  }

  // REFVAR = r on records whose r is 11, 12 and 21 (no such reference).
  DATASET();
  w.newcase();
  ASSERT_EQ(w.one(18, 1, 1, 1, 1).status, 0);
  ASSERT_EQ(w.one(18, 1, 2, 2, 2).status, 0);
  EXPECT_EQ(w.mapped(), (Words{-7, 1, 7, 1, 1, 1, -99, -7, 1, 7, 2, 1, 1, -99}));
  const CtlRun r = w.one(18, 1, 3, 3, 3);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "ERROR: the reference value of an indirectly referenced residual cannot\n"
            "be matched to any defined distribution dimension.  The reference\n"
            "variable is (obs=1, ID=11, branch=1-3):\n"
            "r = 21\n");
  // REFVAR 0 leaves the term out.
  w.newcase();
  ASSERT_EQ(w.one(18, 2, 1, 1, 1).status, 0);
  EXPECT_EQ(w.mapped(), (Words{-99}));
}

TEST(Resid, AutocorrelationLevels) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  MapWorld w(t, "fam.dat",
             "DSN = fam;\n"
             "DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 2) = age; NAME = a;\n"
             "DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 1) = region;\n"
             "  NAME = b;\n"
             "CONTINUOUS MODEL; OUTCOME = age; MODEL = RES (DRAW = _IID, REF = a);\n"
             "CONTINUOUS MODEL; OUTCOME = age; MODEL = RES (DRAW = _IID, REF = b);\n"
             "STARTING VALUES; a1 T 0.5 a2 T 1 b1 T 0.5 b2 T 1;\n");
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const std::pair<int, std::string> cases[] = {
      {1,
       "\nERROR: you specified a continuous model with an ARMA/CAR residual.  The\n"
       "outcome is at level 2 and the residual is defined to be autocorrelated\n"
       "within level 2.  This does not make sense; the residual would be iid\n"
       "rather than ARMA/CAR.\n"},
      {2,
       "\nERROR: an outcome (level 2) and a (cumulative) ARMA time variable\n"
       "'region' (level 1) are not at the same level.\n"},
  };
  for (const auto& [m, screen] : cases) {
    w.newcase();
    w.at(1, m, {1, 1});
    MapOutcome o = w.outcome(m, clcontin, 1, 1, Family::continuous);
    o.contstart = 1;
    o.ncont = 1;
    w.ctx().cs.nvals = 6;
    const CtlRun r = w.map(o);
    EXPECT_EQ(r.status, 1) << m;
    EXPECT_EQ(r.screen, screen) << m;
  }
}

TEST(ResidLevels, DrawsOfDeeperRecords) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  MapWorld w(t, "fam.dat",
             "DSN = fam;\n"
             "OPTION PROFICIENCY = GURU;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "CONTINUOUS MODEL; OUTCOME = weight;\n"
             "  MODEL = RES (DRAW = _LEVEL 3, REF = e);\n"
             "CONTINUOUS MODEL; OUTCOME = weight;\n"
             "  MODEL = RES (DRAW = _LEVEL 2, REF = e);\n"
             "STARTING VALUES; sd T 1;\n");
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  // Family 1001: child 1 with visits 1 and 2, child 2 with visit 1. The
  // first visits of both children have rank 1 within their child's
  // branch, yet are different records.
  struct Step {
    int model;
    std::vector<std::int32_t> path;
    std::int32_t draw;
  } steps[] = {
      {1, {1, 1, 1}, 1}, {1, {1, 1, 2}, 2}, {1, {1, 2, 1}, 3}, {1, {1, 1, 1}, 1},
      {2, {1, 1, 1}, 4}, {2, {1, 1, 2}, 4}, {2, {1, 2, 1}, 5},
  };
  w.newcase();
  std::int64_t row = 0;
  for (const Step& s : steps) {
    ++row;
    w.at(1, s.model, s.path);
    MapOutcome o = w.outcome(s.model, clcontin, row, row, Family::continuous);
    const CtlRun r = w.map(o);
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(w.marks(row)[0], -s.draw) << row;
  }
  EXPECT_EQ(w.distdraws[0], 5);
  // The codes: negative, and -1 only for the observation itself.
  for (int i = 0; i < 5; ++i) EXPECT_LT(w.drawlist[static_cast<std::size_t>(i)], -1);
}

}  // namespace
}  // namespace kez
