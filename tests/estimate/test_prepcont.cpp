// Continuous and count outcomes built from MODEL statements over data sets
// made by kezprep: the continuous block with the units and times of an
// autocorrelated residual and its checks, Tobit observations between and
// at their limits, the blocks of the three count classes, and every message
// of bad outcome and exposure data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/specials.h"
#include "estimate/data/prepcont.h"
#include "tests/estimate/prepfixture.h"

namespace kez {
namespace {

using testutil::PrepWorld;
using testutil::TempDir;
using Floats = std::vector<float>;

// ---- continuous -----------------------------------------------------------------

// Level 1: x; level 2, persons: g; level 3, their visits: y, t, w. The
// number after the ID is the person's count of visits.
const char* const visitkzp =
    "LEVEL 1 VAR = x;\n"
    "LEVEL 2 VAR = g;\n"
    "LEVEL 3 VAR = y t w;\n";
const char* const visitraw =
    "1 2  0  0  1.5 1 1  2.5 2 1\n"              // 1: times 1, 2, both carry it
    "2 2  0  0  1 3 1  2 3 1\n"                  // 2: times 3, 3
    "3 2  0  0  1 1 1  2 2 0\n"                  // 3: the second without it
    "4 2  0  0  1 1 0  2 2 0\n"                  // 4: neither carries it
    "5 1  0  0  1 0.5 1\n"                       // 5: time 0.5
    "6 1  0  0  1 1 1\n"                         // 6: time 1
    "7 1  0  0  1 2 1\n"                         // 7: two persons, times 2 and 1
    "7 1  0  0  2 1 1\n";

const std::string visithead =
    "DSN = visits;\n"
    "DEFINE PARAMETER b0;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n";
// An autocorrelated residual of reference 1, and a residual of its own.
const std::string visitmodel =
    "CONTINUOUS MODEL; OUTCOME = y;\n"
    "  MODEL = PAR b0 + RES(DRAW=_IID, REFVAR=w) + RES(DRAW=_IID, REF=u);\n";
const std::string visittail = "STARTING VALUES;\n  b0 T 0 su T 1 ar T 0.5 sa T 1;\n";

std::string ar1ctl(const std::string& extra) {
  return visithead + "DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 2) = t;" + extra +
         "\n  NAME = ; REF = 1;\n" + visitmodel + visittail;
}

struct VisitWorld {
  TempDir t;
  bool ok = testutil::makedataset(t, "visits", visitkzp, visitraw) == 0;
};

TEST(PrepContinuous, BlockWithArma) {
  VisitWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "visits.dat", ar1ctl(""));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  // y1, y2, A(1,1), A(1,2), B(1,1), B(1,2), 2; the unit of the one person,
  // (K + 1) i + b = 2 x 1 + 1.
  testutil::CtlRun r = w.build(1);
  ASSERT_EQ(r.status, 0) << r.screen;
  Floats v = w.values();
  ASSERT_GE(v.size(), 7u);
  EXPECT_EQ(Floats(v.begin(), v.begin() + 7), (Floats{1.5f, 2.5f, 3, 3, 1, 2, 2}));
  // Neither outcome carries it: the units 0, the times not a number.
  r = w.build(4);
  ASSERT_EQ(r.status, 0) << r.screen;
  v = w.values();
  ASSERT_GE(v.size(), 7u);
  const float nan = realnan();
  EXPECT_EQ(testutil::bits(Floats(v.begin(), v.begin() + 7)),
            testutil::bits(Floats{1, 2, 0, 0, nan, nan, 2}));
  // Two persons, one visit each: different units, times that need not
  // increase from one to the other.
  r = w.build(7);
  ASSERT_EQ(r.status, 0) << r.screen;
  v = w.values();
  ASSERT_GE(v.size(), 7u);
  EXPECT_EQ(Floats(v.begin(), v.begin() + 7), (Floats{1, 2, 4, 5, 2, 1, 2}));
}

TEST(PrepContinuous, ArmaChecks) {
  VisitWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "visits.dat", ar1ctl(""));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  testutil::CtlRun r = w.build(2);
  EXPECT_EQ(r.status, 1);
  const std::string increasing =
      "\nERROR:  ARMA time variable 't' is not strictly increasing within level 2\n"
      "(obs=2, ID=2, branch=1-1-2):\n"
      "         3.0   3.0\n"
      "NOTE:  this check may be turned off in the ARMA distribution definition:\n"
      "TIMEVAR (WITHIN LEVEL 2) = t;  INCREASING=NO;\n";
  EXPECT_EQ(r.screen, increasing);
  EXPECT_EQ(r.file, increasing);
  r = w.build(3);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR:  you defined an ARMA residual (with time variable 't') which is\n"
            "autocorrelated within level 2.  The residual must then either apply to\n"
            "all outcomes within that level, or to none.  This is violated in a\n"
            "continuous model (obs=3, ID=3, branch=1-1-2).\n");

  // Without the increasing check, equal times pass.
  PrepWorld n(s.t, "visits.dat", ar1ctl(" INCREASING = NO;"));
  ASSERT_EQ(n.ctl.status, 0) << n.ctl.screen;
  r = n.build(2);
  ASSERT_EQ(r.status, 0) << r.screen;
  const Floats v = n.values();
  EXPECT_EQ(Floats(v.begin(), v.begin() + 7), (Floats{1, 2, 3, 3, 3, 3, 2}));
}

TEST(PrepContinuous, CarTimes) {
  VisitWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "visits.dat",
              visithead +
                  "DEFINE CAR(1) DISTRIBUTION; ARDOMAIN = (0,1); TIMEVAR (WITHIN LEVEL 2) = t;\n"
                  "  NAME = ; REF = 1;\n" +
                  visitmodel + visittail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  testutil::CtlRun r = w.build(5);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR:  CAR(1) processes start at timevar=1.  The following time\n"
            "variable (obs=5, ID=5, branch=1-1-1) is thus illegitimate:  t=.5\n");
  r = w.build(6);
  ASSERT_EQ(r.status, 0) << r.screen;
  const Floats v = w.values();
  EXPECT_EQ(Floats(v.begin(), v.begin() + 4), (Floats{1, 3, 1, 1}));
}

TEST(PrepContinuous, NoResidual) {
  VisitWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "visits.dat",
              visithead + "CONTINUOUS MODEL; OUTCOME = y;\n"
                          "  MODEL = PAR b0 + RES(DRAW=_IID, REFVAR=w);\n"
                          "STARTING VALUES;\n  b0 T 0 su T 1;\n");
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  // REFVAR w = 0: the residual does not enter.
  const testutil::CtlRun r = w.build(4);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR:  there is no residual in a continuous model (obs=4, ID=4,\n"
            "branch=1-1-1).\n");
}

TEST(PrepContinuous, TobitBetweenLimits) {
  VisitWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "visits.dat",
              visithead + "TOBIT MODEL; OUTCOME = y; LOWER LIMIT = 1; UPPER LIMIT = 2.5;\n"
                          "  MODEL = PAR b0 + RES(DRAW=_IID, REF=u);\n"
                          "STARTING VALUES;\n  b0 T 0 su T 1;\n");
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  ASSERT_EQ(w.set.debugflag, 1);
  // Observation 1: y = 1.5 between the limits, 2.5 at the upper one (left
  // to the probit family). The outcome, then n.
  const testutil::CtlRun r = w.build(1);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(w.counted.cls[clcontin - 1], 1);
  EXPECT_EQ(w.counted.cls[clprobit - 1], 1);
  const Floats v = w.values();
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(Floats(v.begin(), v.begin() + 2), (Floats{1.5f, 1}));
  // The outcome between the limits in the block's second record.
  const auto [first, len] = w.statblock(1);
  ASSERT_GE(len, 2);
  EXPECT_EQ(w.statc(first + 1, 1), -2);
  EXPECT_EQ(w.statv(first + 1, 1), 1.0f);
  EXPECT_EQ(w.statv(first + 1, 2), 1.5f);
}

// ---- counts ---------------------------------------------------------------------

// Level 1: x; level 2: y, e.
const char* const countkzp =
    "LEVEL 1 VAR = x;\n"
    "LEVEL 2 VAR = y e;\n";
const char* const countraw =
    "1 0  3 5\n"      // 1
    "2 0  6 5\n"      // 2: outcome above the exposure
    "3 0  3 5.5\n"    // 3: exposure not whole
    "4 0  0 0\n"      // 4: both 0
    "5 0  2.5 3\n"    // 5: outcome not whole
    "6 0  -1 3\n"     // 6: outcome negative
    "7 0  2 0\n"      // 7: exposure 0
    "8 0  7 6.5\n";   // 8: outcome above a fractional exposure

const std::string counthead = "DSN = counts;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n";
const std::string counttail = "STARTING VALUES;\n  b0 T 0 b1 T 0;\n";
const std::string binomial =
    "BINOMIAL MODEL; OUTCOME = y; EXPOSURE = e; PROBABILITY = NORMPROB(PAR b0);\n";
const std::string poisson = "POISSON MODEL; OUTCOME = y; INCIDENCE = EXP(PAR b0);\n";
const std::string poissonexp =
    "POISSON MODEL; OUTCOME = y; EXPOSURE = e; INCIDENCE = EXP(PAR b0);\n";
const std::string negbin =
    "NEGATIVE BINOMIAL MODEL; OUTCOME = y; EXPOSURE = e; DISPERSION = EXP(PAR b1);\n"
    "  INCIDENCE = EXP(PAR b0);\n";

struct CountWorld {
  TempDir t;
  bool ok = testutil::makedataset(t, "counts", countkzp, countraw) == 0;
};

TEST(PrepCount, Blocks) {
  CountWorld s;
  ASSERT_TRUE(s.ok);
  // All three classes in one case, in class order whatever the models'
  // order: binomial rows (y, link, exposure), negative binomial rows (y,
  // variant, header word, exposure), Poisson rows (y, exposure 1.0 without
  // EXPOSURE); each outcome's running number before its equations.
  PrepWorld w(s.t, "counts.dat", counthead + poisson + negbin + binomial + counttail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const testutil::CtlRun r = w.build(1);
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::int32_t disp = w.spec.t.meqcode(w.spec.t.meqstart(2) + 3);
  EXPECT_EQ(w.values(), (Floats{3, 2, 5, 1,  3, 4, static_cast<float>(disp), 5, 1,  3, 1, 1}));
  // Binomial: one equation; negative binomial: dispersion then incidence.
  EXPECT_EQ(w.mapped(), (std::vector<std::int32_t>{-3, 1, 2, 1, -99,  //
                                                   -3, 1, 2, 2, -99, -3, 1, 2, 1, -99,  //
                                                   -3, 1, 2, 1, -99}));
  // The Poisson outcome's running number is the twelfth word.
  PassCase& cs = w.pc->cs;
  Table<float> all = cs.casevals;
  cs.casevals = Table<float>(all.data(), 11);
  const testutil::CtlRun full = w.build(1);
  cs.casevals = all;
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.screen.find("SCRATCH DATA SPACE = n;\" (where n>=12)"), std::string::npos)
      << full.screen;
}

TEST(PrepCount, BinomialExposure) {
  CountWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "counts.dat", counthead + binomial + counttail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  struct {
    int obs;
    const char* text;  // empty: accepted
  } const k[] = {
      {1, ""},
      {4, ""},
      {2,
       "\nERROR:  binomial outcome variable exceeds exposure variable (obs=2,\n"
       "ID=2, branch=1-1): \n"
       "   outcome = y = 6\n"
       "   exposure = e = 5\n"},
      {3,
       "\nERROR:  non-integer exposure variable for a binomial model (obs=3, ID=3,\n"
       "branch=1-1): \n"
       "   exposure = e = 5.5\n"},
      // Above a fractional exposure: the fraction is reported.
      {8,
       "\nERROR:  non-integer exposure variable for a binomial model (obs=8, ID=8,\n"
       "branch=1-1): \n"
       "   exposure = e = 6.5\n"},
  };
  for (const auto& c : k) {
    const testutil::CtlRun r = w.build(c.obs);
    EXPECT_EQ(r.status, c.text[0] == '\0' ? 0 : 1) << c.obs;
    EXPECT_EQ(r.screen, c.text) << c.obs;
    EXPECT_EQ(r.file, c.text) << c.obs;
  }
  ASSERT_EQ(w.build(4).status, 0);
  EXPECT_EQ(w.values(), (Floats{0, 2, 0, 1}));
}

TEST(PrepCount, Outcomes) {
  CountWorld s;
  ASSERT_TRUE(s.ok);
  struct {
    std::string model;
    const char* name;
    const char* ctx;  // where the line breaks
    const char* branch;
  } const k[] = {
      {binomial, "binomial", " model (obs=", ",\nbranch=1-1): \n"},
      {negbin, "negative binomial", " model\n(obs=", ", branch=1-1): \n"},
      {poisson, "Poisson", " model (obs=", ",\nbranch=1-1): \n"},
  };
  for (const auto& m : k) {
    PrepWorld w(s.t, "counts.dat", counthead + m.model + counttail);
    ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
    for (const int obs : {5, 6}) {
      const testutil::CtlRun r = w.build(obs);
      EXPECT_EQ(r.status, 1) << m.name << obs;
      const std::string id = std::to_string(obs);
      EXPECT_EQ(r.screen, "\nERROR: illegitimate outcome variable for a " + std::string(m.name) +
                              m.ctx + id + ", ID=" + id + m.branch +
                              (obs == 5 ? "   y = 2.5\n" : "   y = -1\n"))
          << m.name;
    }
  }
}

TEST(PrepCount, PositiveExposure) {
  CountWorld s;
  ASSERT_TRUE(s.ok);
  struct {
    std::string model;
    const char* text;
  } const k[] = {
      {poissonexp,
       "\nERROR:  Poisson exposure variable must be greater than zero (obs=7,\n"
       "ID=7, branch=1-1): \n"
       "   exposure = e = 0\n"},
      {negbin,
       "\nERROR:  negative binomial exposure variable must be greater than zero\n"
       "(obs=7, ID=7, branch=1-1): \n"
       "   exposure = e = 0\n"},
  };
  for (const auto& m : k) {
    PrepWorld w(s.t, "counts.dat", counthead + m.model + counttail);
    ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
    const testutil::CtlRun r = w.build(7);
    EXPECT_EQ(r.status, 1) << m.text;
    EXPECT_EQ(r.screen, m.text);
    EXPECT_EQ(r.file, m.text);
  }
}

TEST(PrepCount, InfiniteValues) {
  // An infinite count or number of trials is no value at all: the
  // evaluator stops on the expression that overflowed.
  CountWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "counts.dat",
              counthead +
                  "BINOMIAL MODEL; OUTCOME = y; EXPOSURE = EXP(e*100);\n"
                  "  PROBABILITY = NORMPROB(PAR b0);\n" +
                  counttail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  testutil::CtlRun r = w.build(1);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("ERROR:  illegal argument in expression (obs="), std::string::npos)
      << r.screen;
  PrepWorld p(s.t, "counts.dat",
              counthead + "POISSON MODEL; OUTCOME = EXP(y*100); INCIDENCE = EXP(PAR b0);\n" +
                  counttail);
  ASSERT_EQ(p.ctl.status, 0) << p.ctl.screen;
  r = p.build(1);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("ERROR:  illegal argument in expression (obs="), std::string::npos)
      << r.screen;
}

}  // namespace
}  // namespace kez
