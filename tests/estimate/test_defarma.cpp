// DEFINE AR, MA, ARMA and cumulative AR(1) distributions: orders, time
// variable with its level and direction, domains, names, the distribution
// codes with their decoding, and every message.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "estimate/ctl/defarma.h"
#include "estimate/ctl/distcodes.h"
#include "tests/estimate/distspec.h"

namespace kez {
namespace {

using testutil::DistSpec;
using testutil::Ints;

// The full syntax block for ARMA-family definitions. The Messages table compares it with the tail
// of the screen, which comes after the echoed line and its caret.
const std::string armasyntax =
    "\n"
    "ERROR encountered in the definition of an ARMA distribution.\n"
    "The syntax is:\n"
    "   DEFINE ARMA(p,q) DISTRIBUTION;  [DIM = 1;]\n"
    "      [ARDOMAIN = {(-1,1) | (0,1)};]\n"
    "      [MADOMAIN = {(-1,1) | (0,1)};]\n"
    "      TIMEVAR [(WITHIN LEVEL n)] = varname; [INCREASING={yes|no};]\n"
    "      NAME = [name]; [REF = ...;]\n";

// Cumulative AR(1) has its own block, with no MADOMAIN line. It is given when the head names
// CAR(1) and the clauses then fail.
const std::string carsyntax =
    "\n"
    "ERROR encountered in the definition of a Cumulative AR(1) distribution.\n"
    "The syntax is:\n"
    "   DEFINE CAR(1) DISTRIBUTION;  [DIM = 1;]\n"
    "      [ARDOMAIN = {(-1,1) | (0,1)};]\n"
    "      TIMEVAR [(WITHIN LEVEL n)] = varname; [INCREASING={yes|no};]\n"
    "      NAME = [name]; [REF = ...;]\n";

// Given for a Cumulative head of any order other than AR(1), and for CARMA.
const std::string cumonly = "ERROR:  only the Cumulative AR(1) is supported.\n";
const std::string maxorder =
    "ERROR:  the maximum autoregressive and moving average orders are both 9.\n";

// Each code packs the definition as the DistributionCodes rows show: a sign for the direction
// (negative for INCREASING = NO), then level, AR order, MA order and a last digit for the kind (2
// for ARMA, 3 for CAR). For example, decreasing AR(2) within level 2 gives -(2000+200+0+2) =
// -2202.
TEST(DefineArma, CodesAndDomains) {
  struct {
    const char* text;
    std::int32_t code;
    Ints codes;
  } const t[] = {
      {"DEFINE ARMA(1,1) DISTRIBUTION; TIMEVAR = t; NAME = e;", 1112, {2, 1, 0}},
      {"DEFINE AR(2) DISTRIBUTION; ARDOMAIN = (0,1); TIMEVAR (WITHIN LEVEL 2) = t;\n"
       "INCREASING = NO; NAME = e;",
       -2202,
       {3, 3, 1}},
      {"DEFINE MA(2) DISTRIBUTION; MADOMAIN = (0,Inf); TIMEVAR = t; NAME = e;", 1022, {1, 1, 1}},
      {"DEFINE CAR(1) DISTRIBUTION; TIMEVAR = t; NAME = e;", 1103, {2, 1}},
      {"DEFINE Cumulative AR(1) DISTRIBUTION; DIM = 1; ARDOMAIN = (0,1);\n"
       "TIMEVAR (WITHIN LEVEL 1) = t; INCREASING; NAME = e;",
       1103,
       {3, 1}},
      {"DEFINE ARMA(0,2) DISTRIBUTION; NAME = e; MADOMAIN = (-1,1);\n"
       "TIMEVAR = t; INCREASING = YES;",
       1022,
       {1, 2, 2}},
      {"DEFINE MA(1) DISTRIBUTION; TIMEVAR = t; MADOMAIN = (0,1); NAME = e;", 1012, {1, 3}},
      {"DEFINE MA(1) DISTRIBUTION; TIMEVAR = t; MADOMAIN = (0,+Inf); NAME = e;", 1012, {1, 1}},
      {"DEFINE AR(9) DISTRIBUTION; TIMEVAR = t; NAME = e;", 1902, {2, 2, 2, 2, 2, 2, 2, 2, 2, 1}},
      // The first domain clause keeps the default; a second one may then
      // still be given.
      {"DEFINE AR(1) DISTRIBUTION; ARDOMAIN = (-1,1); ARDOMAIN = (0,1);\nTIMEVAR = t; NAME = e;",
       1102,
       {3, 1}},
  };
  for (const auto& k : t) {
    DistSpec s;
    // Every row starts with three parameters taken and one ARMA definition before it. So the new
    // definition's first parameter must be 4, and narma must end at 2.
    s.n.parcount = 3;
    s.n.narma = 1;
    s.read(std::string(k.text) + "\n");
    ASSERT_EQ(s.run.status, 0) << k.text << s.run.screen;
    EXPECT_EQ(s.t.distcode(1), k.code) << k.text;
    // The parameter count equals the number of listed domain codes: the p AR entries, one entry
    // with code 1, then the q MA entries. ARMA(1,1) therefore has 3 and AR(9) has 10.
    const auto n = static_cast<std::int64_t>(k.codes.size());
    EXPECT_EQ(s.t.distnpar(1), n) << k.text;
    EXPECT_EQ(s.t.distpar1(1), 4) << k.text;
    // Domain codes in these rows: AR entries get 2 by default and 3 for (0,1). MA entries get 0 by
    // default, 2 for (-1,1), 3 for (0,1), and 1 for (0,Inf) or (0,+Inf).
    EXPECT_EQ(s.codes(4, n), k.codes) << k.text;
    EXPECT_EQ(s.n.parcount, 3 + n) << k.text;
    EXPECT_EQ(s.n.narma, 2) << k.text;
    EXPECT_EQ(s.t.distdim(1), 1) << k.text;
    EXPECT_EQ(s.t.distrestr(1), 0) << k.text;
    // The time variable is padded to 8 characters and the dimension name to 12.
    EXPECT_EQ(s.timevar(1), "t       ") << k.text;
    EXPECT_EQ(s.dimname(1), "e           ") << k.text;
    // Without a REF clause, the distribution's reference part is only its closing -1.
    EXPECT_EQ(s.refs(2), (Ints{-1, 0})) << k.text;
    // No NUMBER OF INTEGRATION POINTS clause is given, so the dimension keeps 0.
    EXPECT_EQ(s.points(1, 1), (Ints{0})) << k.text;
  }
}

TEST(DefineArma, NamesAmongOtherDistributions) {
  DistSpec s;
  s.read(
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u; REF = 1; NAME = v;\n"
      "DEFINE AR(1) DISTRIBUTION; TIMEVAR = month; NAME = ; REF = 2 3;\n"
      "DEFINE MA(1) DISTRIBUTION; TIMEVAR = visit_no; NAME = w;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  // Each distribution's part ends in -1. The AR's REF = 2 3 sits before the second -1, and the
  // MA's part is the -1 alone.
  EXPECT_EQ(s.refs(9), (Ints{1, 0, -1, 2, 3, -1, -1, 0, 0}));
  // An empty NAME = stores the (noname) placeholder for the AR's dimension, which is dimension 3
  // after the normal's two. The MA's dimension is 4.
  EXPECT_EQ(s.dimname(3), "(noname)    ");
  EXPECT_EQ(s.dimname(4), "w           ");
  EXPECT_EQ(s.timevar(2), "month   ");
  EXPECT_EQ(s.timevar(3), "visit_no");
  // The normal took parameters 1 to 3. So the AR(1) takes 4 and 5, the MA(1) starts at 6, and
  // parcount ends at 7.
  EXPECT_EQ(s.t.distpar1(2), 4);
  EXPECT_EQ(s.t.distpar1(3), 6);
  EXPECT_EQ(s.n.parcount, 7);
  EXPECT_EQ(s.n.narma, 2);
  // A residual name of an earlier distribution.
  DistSpec d;
  // u is already the normal's residual name, so the AR's NAME = u is refused. The caret stands
  // under the semicolon after the name, at column 49.
  d.read(
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
      "DEFINE AR(1) DISTRIBUTION; TIMEVAR = t; NAME = u;\n");
  EXPECT_EQ(d.run.status, 1);
  EXPECT_EQ(d.run.screen, std::string("\nDEFINE AR(1) DISTRIBUTION; TIMEVAR = t; NAME = u;\n") +
                              std::string(48, ' ') +
                              "^\n"
                              "ERROR in an ARMA/CAR(1) DISTRIBUTION definition.\n"
                              "You assigned duplicate residual names.\n");
}

TEST(DefineArma, Messages) {
  struct {
    const char* text;
    std::string message;
  } const t[] = {
      {"DEFINE Cumulative AR(2) DISTRIBUTION; TIMEVAR = t; NAME = e;", cumonly},
      {"DEFINE Cumulative MA(1) DISTRIBUTION; TIMEVAR = t; NAME = e;", cumonly},
      {"DEFINE CARMA(1,1) DISTRIBUTION; TIMEVAR = t; NAME = e;", cumonly},
      {"DEFINE AR(10) DISTRIBUTION; TIMEVAR = t; NAME = e;", maxorder},
      {"DEFINE ARMA(1,12) DISTRIBUTION; TIMEVAR = t; NAME = e;", maxorder},
      // Syntax.
      {"DEFINE AR(1) DISTRIBUTION; NAME = e;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR = t;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR = t; NAME = e; NAME = f;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; DIM = 2; TIMEVAR = t; NAME = e;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR = timeofday; NAME = e;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; ARDOMAIN = (0,1); ARDOMAIN = (-1,1);\nTIMEVAR = t; NAME = e;",
       armasyntax},
      {"DEFINE MA(1) DISTRIBUTION; MADOMAIN = (0,1); MADOMAIN = (0,1);\nTIMEVAR = t; NAME = e;",
       armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; ARDOMAIN = (0,Inf); TIMEVAR = t; NAME = e;", armasyntax},
      {"DEFINE AR(-1) DISTRIBUTION; TIMEVAR = t; NAME = e;", armasyntax},
      {"DEFINE ARMA(1 1) DISTRIBUTION; TIMEVAR = t; NAME = e;", armasyntax},
      {"DEFINE AR(x) DISTRIBUTION; TIMEVAR = t; NAME = e;", armasyntax},
      {"DEFINE AR(1) DIST TIMEVAR = t; NAME = e;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR WITHIN LEVEL 1 = t; NAME = e;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 1 = t; NAME = e;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR = t NAME = e;", armasyntax},
      {"DEFINE AR(1) DISTRIBUTION; NAME = ; TIMEVAR = t;", armasyntax},
      // A second time variable would add its level to the code again.
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR = t;\nTIMEVAR (WITHIN LEVEL 2) = s; NAME = e;",
       armasyntax},
      {"DEFINE CAR(1) DISTRIBUTION; NAME = e;", carsyntax},
      {"DEFINE CAR(1 DISTRIBUTION; TIMEVAR = t; NAME = e;", carsyntax},
      // The direction's own messages.
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR = t; INCREASING = MAYBE; NAME = e;",
       "ERROR:  ';' or '=yes;' or '=no;' expected.\n"},
  };
  // Every row must stop the run with status 1.
  for (const auto& k : t) {
    DistSpec s;
    s.read(std::string(k.text) + "\n");
    EXPECT_EQ(s.run.status, 1) << k.text;
    // The screen begins with the echoed statement and a caret, so only its tail is compared. The
    // next check requires the file channel to hold the same text.
    EXPECT_TRUE(s.run.screen.ends_with(k.message)) << k.text << "\n" << s.run.screen;
    EXPECT_EQ(s.run.file, s.run.screen) << k.text;
  }
  // The maximum order is told once the head is read.
  DistSpec s;
  s.read("DEFINE AR(10) DISTRIBUTION; TIMEVAR = t; NAME = e;\n");
  // 27 spaces put the caret just past the head's semicolon, so order 10 is refused before any
  // clause is read.
  EXPECT_EQ(s.run.screen, "\nDEFINE AR(10) DISTRIBUTION; TIMEVAR = t; NAME = e;\n" +
                              std::string(27, ' ') + "^\n" + maxorder);
}

TEST(DefineArma, LevelOfTheTimeVariable) {
  const std::string head =
      "ERROR encountered in the time variable specification of an ARMA\n"
      "distribution definition.  The syntax is:\n"
      "      TIMEVAR [(WITHIN LEVEL n)] = varname;\n"
      "where n is the level across which there is no autocorrelation.\n"
      "Residuals are only autocorrelated at levels lower than n.  The maximum\n";
  DistSpec s;
  // Level 3 is out of range for data with three levels. The caret stands under the ')' that closes
  // the clause, at column 51, and the message prints the allowed range 1<=n<=2.
  s.read("DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 3) = t; NAME = e;\n");
  EXPECT_EQ(s.run.status, 1);
  EXPECT_EQ(s.run.screen,
            "\nDEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 3) = t; NAME = e;\n" +
                std::string(50, ' ') + "^\n" + head +
                "number of levels in your data is 3, so 1<=n<=2.  The default is (WITHIN\n"
                "LEVEL 1).\n");
  DistSpec z;
  // Level 0 fails the lower bound and gets the same range text.
  z.read("DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 0) = t; NAME = e;\n");
  EXPECT_TRUE(z.run.screen.ends_with("so 1<=n<=2.  The default is (WITHIN\nLEVEL 1).\n"));
  // With five levels, level 4 is the highest.
  DistSpec f(3, 8, 4, 40, 4, 5);
  f.read("DEFINE AR(1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 4) = t; NAME = e;\n");
  ASSERT_EQ(f.run.status, 0) << f.run.screen;
  // Level 4 goes into the thousands place, giving 4000+100+2 = 4102.
  EXPECT_EQ(f.t.distcode(1), 4102);
}

TEST(DefineArma, StatementEndsBeforeAClauseOutOfPlace) {
  // INCREASING after NAME belongs to no clause: the statement has ended and
  // the statement loop meets it.
  DistSpec s;
  s.read("DEFINE AR(1) DISTRIBUTION; TIMEVAR = t; NAME = e; INCREASING=NO;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  // Column 51 is where INCREASING begins, so the reader stopped before it. The positive code 1102
  // shows that the default direction stood.
  EXPECT_EQ(s.col, 51);
  EXPECT_EQ(s.t.distcode(1), 1102);
}

TEST(DefineArma, TooFewStartingValues) {
  // The two runs differ only in the fourth constructor argument. Both succeed, and ARMA(1,1)'s
  // three parameters raise parcount from 2 to 5.
  DistSpec s(3, 8, 4, 4);
  s.n.parcount = 2;
  s.read("DEFINE ARMA(1,1) DISTRIBUTION; TIMEVAR = t; NAME = e;\n");
  // Past the entries its parameters are counted, not stored.
  EXPECT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.n.parcount, 5);
  DistSpec f(3, 8, 4, 5);
  f.n.parcount = 2;
  f.read("DEFINE ARMA(1,1) DISTRIBUTION; TIMEVAR = t; NAME = e;\n");
  EXPECT_EQ(f.run.status, 0);
}

TEST(DistributionCodes, EncodeAndDecode) {
  struct {
    ArmaCode a;
    std::int32_t code;
  } const t[] = {
      {{distarma, 1, 1, 1, true}, 1112},
      {{distarma, 2, 0, 2, false}, -2202},
      {{distarma, 0, 2, 1, true}, 1022},
      {{distcar, 1, 0, 1, true}, 1103},
      {{distarma, 9, 9, 2147482, false}, -2147482992},
  };
  for (const auto& k : t) {
    std::int32_t code = 0;
    // Each row must encode to its code and decode back to every field. The last row shows that
    // level 2147482 still fits with orders 9 and 9: -(2147482*1000+992).
    ASSERT_TRUE(encarma(k.a, code));
    EXPECT_EQ(code, k.code);
    const ArmaCode d = decarma(code);
    EXPECT_EQ(d.kind, k.a.kind);
    EXPECT_EQ(d.p, k.a.p);
    EXPECT_EQ(d.q, k.a.q);
    EXPECT_EQ(d.level, k.a.level);
    EXPECT_EQ(d.increasing, k.a.increasing);
    EXPECT_EQ(distkind(code), k.a.kind);
  }
  // 7 serves as a sentinel: every refused encoding below must leave code untouched.
  std::int32_t code = 7;
  // Refused cases: AR order 10, a negative MA order, level 0, level 2147483 (refused even for
  // AR(1)), and the mixture kind.
  EXPECT_FALSE(encarma({distarma, 10, 0, 1, true}, code));
  EXPECT_FALSE(encarma({distarma, 0, -1, 1, true}, code));
  EXPECT_FALSE(encarma({distarma, 1, 0, 0, true}, code));
  EXPECT_FALSE(encarma({distarma, 1, 0, 2147483, true}, code));
  EXPECT_FALSE(encarma({distmixture, 1, 0, 1, true}, code));
  EXPECT_EQ(code, 7);
  // distkind also maps the normal distribution's code to distnormal.
  EXPECT_EQ(distkind(normalcode), distnormal);
}

}  // namespace
}  // namespace kez
