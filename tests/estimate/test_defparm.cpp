// DEFINE PARAMETER, VECTOR and MATRIX: control snippets and the table entries
// they leave (names, first parameters, size codes, domain codes, reference
// sublists, generated starting values), every message with its caret, and
// the size code's encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "common/specials.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/stmtkinds.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez {
namespace {

using Ints = std::vector<std::int32_t>;

// The tables of a specification with `defs` definitions and `nstart`
// STARTING VALUES entries (plus `extra` inverse-matrix slots), and a reader
// of the DEFINE statements of a text up to the first other statement.
struct Defs : testutil::SpecFixture {
  Defs(std::int64_t defs, std::int64_t nstart, std::int64_t extra = 0) {
    sz.nparname = defs;
    sz.nstartval = nstart;
    sz.nparext = nstart + extra;
    lim.maxxnode = 4;
    lim.maxmeno = 4;
    lim.maxref = 12;
    lim.maxstatvar = 2;
    carve();
    for (std::int64_t k = 1; k <= t.parval.size(); ++k) t.parval(k) = navalue();
  }
  testutil::CtlRun run(const std::string& text) {
    return testutil::runctl(text, [&] {
      CtlLine c(chctl);
      ASSERT_TRUE(nextline(c));
      Pass2 p{c, set, lim, sz, ds, t, n};
      while (kwmatch(c, "DEFINE")) {
        const DefKind k = matchdefine2(c);
        ASSERT_TRUE(k == DefKind::parameter || k == DefKind::vector || k == DefKind::matrix);
        defparm(p, k == DefKind::parameter ? pvmparameter
                   : k == DefKind::vector  ? pvmvector
                                           : pvmmatrix);
      }
      // The last statement was read up to its ';' and no further.
      EXPECT_TRUE(kwmatch(c, "STARTING VALUES;"));
    });
  }
  Ints ints(const Table<std::int32_t>& v, std::int64_t n) const {
    Ints r;
    for (std::int64_t i = 1; i <= n; ++i) r.push_back(v(i));
    return r;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> r;
    for (std::int64_t k = 0; k < n.pardefs; ++k) r.emplace_back(t.pvmname.data() + 12 * k, 12);
    return r;
  }
};

TEST(DefineParameters, TablesFromStatements) {
  struct {
    const char* text;
    std::int64_t defs, nstart, extra;
    std::int64_t parcount;
    std::vector<std::string> names;
    Ints pvmpar1, pvmdim, parmrange, pvmref;
  } const cases[] = {
      {"DEFINE PARAMETER rho; RANGE=(-1,1);\n", 1, 40, 0, 1, {"rho         "}, {1}, {1}, {2}, {0}},
      {"DEFINE PARAMETER s; RANGE = (0, +Inf) ;\n", 1, 40, 0, 1, {"s           "}, {1}, {1},
       {1}, {0}},
      {"DEFINE PARAMETER s;\n  range=(0,inf);\n", 1, 40, 0, 1, {"s           "}, {1}, {1},
       {1}, {0}},
      // Known by its reference numbers alone.
      {"DEFINE PARAMETER; REF = 7;\n", 1, 40, 0, 1, {"(unnamed)   "}, {1}, {1}, {0}, {7, 0}},
      // Vectors are increasing unless told otherwise.
      {"DEFINE VECTOR cuts; DIM=3;\n", 1, 40, 0, 3, {"cuts        "}, {1}, {3}, {41, 4, 4},
       {0}},
      {"DEFINE VECTOR cuts; DIM=3; INCREASING=NO;\n", 1, 40, 0, 3, {"cuts        "}, {1}, {3},
       {0, 0, 0}, {0}},
      {"DEFINE VECTOR v; DIM=2; RANGE=(0,1); INCREASING=NO;\n", 1, 40, 0, 2,
       {"v           "}, {1}, {2}, {3, 3}, {0}},
      // An increasing vector's codes replace its range; one element keeps it.
      {"DEFINE VECTOR v; DIM=2; RANGE=(0,INF); INCREASING;\n", 1, 40, 0, 2,
       {"v           "}, {1}, {2}, {41, 4}, {0}},
      {"DEFINE VECTOR v; RANGE=(0,INF); DIM=1;\n", 1, 40, 0, 1, {"v           "}, {1}, {1},
       {1}, {0}},
      // A later DIMension clause of a vector replaces an earlier one.
      {"DEFINE VECTOR v; DIM=2; DIM=4; INCREASING=no;\n", 1, 40, 0, 4, {"v           "}, {1},
       {4}, {0, 0, 0, 0}, {0}},
      // Two rows and three columns among 40 entries: -(2 x 40 + 3), six
      // parameters with code 0.
      {"DEFINE MATRIX m; DIM=(2,3);\n", 1, 40, 6, 6, {"m           "}, {1}, {-83},
       {0, 0, 0, 0, 0, 0}, {0}},
      {"DEFINE MATRIX m; DIMENSION = ( 2 3 ) ;\n", 1, 7, 6, 6, {"m           "}, {1}, {-17},
       {0, 0, 0, 0, 0, 0}, {0}},
      // Parameters numbered in statement order; one reference sublist per
      // definition, with or without numbers.
      {"DEFINE PARAMETER a; REF=3 1;\nDEFINE VECTOR b; DIM=2; INCREASING=NO; RANGE=(0,1);\n"
       "DEFINE MATRIX m; DIM=(2,2);\nDEFINE PARAMETER; RANGE=(0,INF); REF=7;\n",
       4, 9, 4, 8, {"a           ", "b           ", "m           ", "(unnamed)   "},
       {1, 2, 4, 8}, {1, 2, -20, 1}, {0, 3, 3, 0, 0, 0, 0, 1}, {3, 1, 0, 0, 0, 7, 0, 0}},
      // A clause without numbers may be followed by one with numbers; the
      // definition still has a single sublist.
      {"DEFINE PARAMETER a; REF=;\n REF = 5 6;\nDEFINE PARAMETER b; REF=8;\n", 2, 40, 0, 2,
       {"a           ", "b           "}, {1, 2}, {1, 1}, {0, 0}, {5, 6, 0, 8, 0, 0}},
      // Names: cut to 12 characters, compared with their case.
      {"DEFINE PARAMETER averyveryLONGname;\nDEFINE PARAMETER beta;\n"
       "DEFINE PARAMETER BETA;\nDEFINE PARAMETER in;\n",
       4, 40, 0, 4, {"averyveryLON", "beta        ", "BETA        ", "in          "},
       {1, 2, 3, 4}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // Exactly as many parameters as entries.
      {"DEFINE VECTOR v; DIM=3;\n", 1, 3, 0, 3, {"v           "}, {1}, {3}, {41, 4, 4}, {0}},
      {"DEFINE MATRIX m; DIM=(3,1);\n", 1, 3, 3, 3, {"m           "}, {1}, {-10},
       {0, 0, 0}, {0}},
  };
  for (const auto& k : cases) {
    Defs d(k.defs, k.nstart, k.extra);
    testutil::CtlRun r = d.run(std::string(k.text) + "STARTING VALUES;\n");
    ASSERT_EQ(r.status, 0) << k.text << r.screen;
    EXPECT_EQ(r.screen, "") << k.text;
    EXPECT_EQ(d.n.pardefs, k.defs) << k.text;
    EXPECT_EQ(d.n.parcount, k.parcount) << k.text;
    EXPECT_EQ(d.names(), k.names) << k.text;
    EXPECT_EQ(d.ints(d.t.pvmpar1, k.defs), k.pvmpar1) << k.text;
    EXPECT_EQ(d.ints(d.t.pvmdim, k.defs), k.pvmdim) << k.text;
    // The codes past the definitions' parameters stay 0.
    EXPECT_EQ(d.ints(d.t.parmrange, d.t.parmrange.size()),
              [&] {
                Ints v = k.parmrange;
                v.resize(static_cast<std::size_t>(d.t.parmrange.size()), 0);
                return v;
              }())
        << k.text;
    EXPECT_EQ(d.ints(d.t.pvmref, static_cast<std::int64_t>(k.pvmref.size())), k.pvmref)
        << k.text;
    // No starting value is set without INITIAL.
    for (std::int64_t i = 1; i <= d.t.parval.size(); ++i)
      EXPECT_TRUE(isnavalue(d.t.parval(i))) << k.text;
  }
}

// Values from tests/estimate/ref/defparm_ref.py (mpmath). The cut points go
// through the inverse normal distribution function, found by bisection to
// about 1e-8; far in the tail the distribution function keeps only the
// absolute accuracy of erf, which widens the error of the outermost cuts.
TEST(DefineParameters, GeneratedStartingValues) {
  struct {
    const char* text;
    std::int64_t nstart;
    std::vector<double> want;  // the elements, then navalue for the rest
    double tol;
    double tailtol;  // for elements beyond 6 in absolute value
  } const cases[] = {
      // The two-point rule has weights 1/2 and 1/2: one cut at 0.
      {"DEFINE VECTOR w; DIM=1; INITIAL=GHQ WEIGHTS;\n", 2, {0.0}, 0.0, 0.0},
      // The three-point rule, weights 1/6, 2/3, 1/6.
      {"DEFINE VECTOR w; DIM=2; INITIAL=GHQ WEIGHTS;\n", 3,
       {-0.96742156610170104, 0.96742156610170104}, 2e-8, 0},
      {"DEFINE VECTOR w; DIM=3; INITIAL = ghq weights ;\n", 3,
       {-1.6862289517658082, 0.0, 1.6862289517658082}, 2e-8, 0},
      // The longest vector of cut points: half of the 20-point rule.
      {"DEFINE VECTOR w; DIM=19; INITIAL=GHQ WEIGHTS;\n", 19,
       {-7.3180713368957949, -6.2201549874435326, -5.288911403528061, -4.4416470987253343,
        -3.6457820480006005, -2.8839840745142179, -2.145380198346936, -1.4223136943732922,
        -0.7088559501192053, 0.0, 0.7088559501192053, 1.4223136943732922, 2.145380198346936,
        2.8839840745142179, 3.6457820480006005, 4.4416470987253343, 5.288911403528061,
        6.2201549874435326, 7.3180713368957949},
       2e-8, 1e-4},
      // The nodes -sqrt(3), 0, sqrt(3) of the three-point rule, times 2.
      {"DEFINE VECTOR p; DIM=3; INITIAL=GHQ POINTS(STD=2);\n", 3,
       {-3.4641016151377546, 0.0, 3.4641016151377546}, 1e-13, 0},
      {"DEFINE VECTOR p; DIM=4; INITIAL=GHQ POINTS ( STD = 0.5 ) ;\n", 5,
       {-1.1672071091694886, -0.37098189215136293, 0.37098189215136293, 1.1672071091694886},
       1e-13, 0},
      {"DEFINE VECTOR p; DIM=20; INITIAL=GHQ POINTS(STD=1.5);\n", 20,
       {-11.428572812519637, -9.7658852355204817, -8.3681082088398017, -7.101872001069083,
        -5.9159510259859744, -4.7835222248300841, -3.6879954167585516, -2.6178709812211901,
        -1.5644180232041265, -0.52044623562203389, 0.52044623562203389, 1.5644180232041265,
        2.6178709812211901, 3.6879954167585516, 4.7835222248300841, 5.9159510259859744,
        7.101872001069083, 8.3681082088398017, 9.7658852355204817, 11.428572812519637},
       1e-12, 1e-12},
      // After a parameter: the values land on the vector's own parameters.
      {"DEFINE PARAMETER a;\nDEFINE VECTOR w; INITIAL=GHQ WEIGHTS; DIM=2;\n", 4,
       {navalue(), -0.96742156610170104, 0.96742156610170104}, 2e-8, 0},
      // A later INITIAL clause replaces an earlier one.
      {"DEFINE VECTOR w; DIM=2; INITIAL=GHQ WEIGHTS; INITIAL=;\n", 2, {}, 0, 0},
  };
  for (const auto& k : cases) {
    Defs d(2, k.nstart);
    testutil::CtlRun r = d.run(std::string(k.text) + "STARTING VALUES;\n");
    ASSERT_EQ(r.status, 0) << k.text << r.screen;
    for (std::int64_t i = 1; i <= d.t.parval.size(); ++i) {
      const double v = d.t.parval(i);
      const std::size_t j = static_cast<std::size_t>(i - 1);
      if (j >= k.want.size() || isnavalue(k.want[j])) {
        EXPECT_TRUE(isnavalue(v)) << k.text << " element " << i;
        continue;
      }
      const double w = k.want[j];
      EXPECT_NEAR(v, w, std::fabs(w) > 6 ? k.tailtol : k.tol) << k.text << " element " << i;
      if (w == 0.0) {
        EXPECT_EQ(v, 0.0) << k.text << " element " << i;
        EXPECT_FALSE(std::signbit(v)) << k.text << " element " << i;
      }
    }
    // Symmetric about 0, increasing.
    for (std::size_t a = 0, b = k.want.size(); a + 1 < b; ++a, --b) {
      if (isnavalue(k.want[a])) continue;
      EXPECT_EQ(d.t.parval(static_cast<std::int64_t>(a + 1)),
                -d.t.parval(static_cast<std::int64_t>(b)))
          << k.text;
      EXPECT_LT(d.t.parval(static_cast<std::int64_t>(a + 1)),
                d.t.parval(static_cast<std::int64_t>(a + 2)))
          << k.text;
    }
  }
}

std::string caret(const std::string& line, int col) {
  return "\n" + line + "\n" + std::string(static_cast<std::size_t>(col - 1), ' ') + "^\n";
}

const std::string parmsyntax =
    "ERROR encountered in a PARAMETER definition.  The syntax is:\n"
    "\n"
    "      DEFINE PARAMETER [name];  [REF = [n...n];]\n"
    "         [RANGE = {(0,Inf) | (-1,1) | (0,1)};]\n";
const std::string vecsyntax =
    "ERROR encountered in a VECTOR definition.  The syntax is:\n"
    "\n"
    "      DEFINE VECTOR [name];  [REF = [n...n];]\n"
    "         DIM = n;\n"
    "         [INCREASING = {yes|no};]\n"
    "         [RANGE = {(0,Inf) | (-1,1) | (0,1)};]\n"
    "         [INITIAL = {GHQ WEIGHTS | GHQ POINTS(STD=x)};]\n";
const std::string matsyntax =
    "ERROR encountered in a MATRIX definition.  The syntax is:\n"
    "\n"
    "      DEFINE MATRIX matrixname;  DIM = (n1,n2);\n";
const std::string duplicate =
    "ERROR: you assigned duplicate names to parameter, vector and/or\n"
    "matrix definitions.\n";
const std::string badrange =
    "ERROR in PARAMETER or VECTOR definition.  The range restrictions\n"
    "currently supported are:  RANGE = (0,Inf);\n"
    "                          RANGE = (-1,1);\n"
    "                          RANGE = (0,1);\n";
const std::string incrange =
    "ERROR encountered in a VECTOR definition.  RANGE restrictions (-1,1)\n"
    "and (0,1) may only be specified in combination with INCREASING=NO.\n";
const std::string toolong =
    "ERROR:  unable to automatically generate starting values for a vector.\n"
    "Please specify starting values explicitly.\n";
const std::string sv = "STARTING VALUES;";

TEST(DefineParameters, Messages) {
  struct {
    std::string text;  // the statements, then STARTING VALUES
    std::int64_t nstart;
    std::string message;  // the same on both channels
  } const cases[] = {
      // Neither a name nor reference numbers: found when the statement is over.
      {"DEFINE PARAMETER;", 5, caret(sv, 1) + parmsyntax},
      {"DEFINE PARAMETER; REF=;", 5, caret(sv, 1) + parmsyntax},
      {"DEFINE VECTOR; DIM=2;", 5, caret(sv, 1) + vecsyntax},
      {"DEFINE PARAMETER a b;", 5, caret("DEFINE PARAMETER a b;", 20) + parmsyntax},
      // A quote would make the first pass skip to another ';'.
      {"DEFINE PARAMETER a'; DEFINE PARAMETER b';", 5,
       caret("DEFINE PARAMETER a'; DEFINE PARAMETER b';", 20) + parmsyntax},
      {"DEFINE VECTOR \"v; DIM=2;", 5, caret("DEFINE VECTOR \"v; DIM=2;", 17) + vecsyntax},
      // A matrix needs a name and its size, and takes nothing else.
      {"DEFINE MATRIX;", 5, caret("DEFINE MATRIX;", 15) + matsyntax},
      {"DEFINE MATRIX m; REF=1;", 5, caret("DEFINE MATRIX m; REF=1;", 22) + matsyntax},
      {"DEFINE MATRIX m; DIM=(2,2); RANGE=(0,1);",
       5, caret("DEFINE MATRIX m; DIM=(2,2); RANGE=(0,1);", 35) + matsyntax},
      {"DEFINE MATRIX m; DIM=(2,2); INITIAL=;", 5,
       caret("DEFINE MATRIX m; DIM=(2,2); INITIAL=;", 37) + matsyntax},
      {"DEFINE MATRIX m; DIM=(2,0);", 5, caret("DEFINE MATRIX m; DIM=(2,0);", 26) + matsyntax},
      {"DEFINE MATRIX m; DIM=(2,2;", 5, caret("DEFINE MATRIX m; DIM=(2,2;", 26) + matsyntax},
      {"DEFINE MATRIX m; DIM=2;", 5, caret("DEFINE MATRIX m; DIM=2;", 22) + matsyntax},
      {"DEFINE MATRIX m;", 5, caret(sv, 1) + matsyntax},
      // The tables were sized from the first DIMension clause of a matrix.
      {"DEFINE MATRIX m; DIM=(2,3); DIM=(3,3);", 20,
       caret("DEFINE MATRIX m; DIM=(2,3); DIM=(3,3);", 33) + matsyntax},
      // A matrix whose columns are as many as the entries has no size code.
      {"DEFINE MATRIX m; DIM=(1,3);", 3, caret(sv, 1) + matsyntax},
      // Clauses of other kinds, and clauses given twice.
      {"DEFINE PARAMETER a; DIM=2;", 5, caret("DEFINE PARAMETER a; DIM=2;", 25) + parmsyntax},
      {"DEFINE PARAMETER a; INCREASING=NO;", 5,
       caret("DEFINE PARAMETER a; INCREASING=NO;", 31) + parmsyntax},
      {"DEFINE PARAMETER a; INITIAL=GHQ WEIGHTS;", 5,
       caret("DEFINE PARAMETER a; INITIAL=GHQ WEIGHTS;", 29) + parmsyntax},
      {"DEFINE PARAMETER a; REF=1; REF=2;", 5,
       caret("DEFINE PARAMETER a; REF=1; REF=2;", 32) + parmsyntax},
      {"DEFINE PARAMETER a; RANGE=(0,1); RANGE=(0,1);", 5,
       caret("DEFINE PARAMETER a; RANGE=(0,1); RANGE=(0,1);", 40) + parmsyntax},
      // The domain: one of four ranges.
      {"DEFINE PARAMETER a; RANGE=(0,2);", 5,
       caret("DEFINE PARAMETER a; RANGE=(0,2);", 27) + badrange},
      {"DEFINE VECTOR v; DIM=2; RANGE=(0,1);", 5, caret(sv, 1) + incrange},
      {"DEFINE VECTOR v; DIM=1; RANGE=(-1,1);", 5, caret(sv, 1) + incrange},
      // Sizes of vectors.
      {"DEFINE VECTOR v; DIM=0;", 5, caret("DEFINE VECTOR v; DIM=0;", 23) + vecsyntax},
      {"DEFINE VECTOR v; DIM=-2;", 5, caret("DEFINE VECTOR v; DIM=-2;", 24) + vecsyntax},
      {"DEFINE VECTOR v; DIM=two;", 5, caret("DEFINE VECTOR v; DIM=two;", 22) + vecsyntax},
      {"DEFINE VECTOR v; DIM=2", 5, caret(sv, 1) + vecsyntax},
      {"DEFINE VECTOR v; INCREASING=NO;", 5, caret(sv, 1) + vecsyntax},
      // The yes/no reader's own message.
      {"DEFINE VECTOR v; DIM=2; INCREASING=MAYBE;", 5,
       caret("DEFINE VECTOR v; DIM=2; INCREASING=MAYBE;", 35) +
           "ERROR:  ';' or '=yes;' or '=no;' expected.\n"},
      // Generated values.
      {"DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=0);", 5,
       caret("DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=0);", 49) + vecsyntax},
      {"DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=-1);", 5,
       caret("DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=-1);", 50) + vecsyntax},
      // A number beyond double is refused where it stands.
      {"DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=1e999);", 5,
       caret("DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=1e999);", 48) + vecsyntax},
      {"DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=1.5e308);", 5, caret(sv, 1) + vecsyntax},
      {"DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=1;", 5,
       caret("DEFINE VECTOR v; DIM=3; INITIAL=GHQ POINTS(STD=1;", 49) + vecsyntax},
      {"DEFINE VECTOR v; DIM=3; INITIAL=GHQ NODES;", 5,
       caret("DEFINE VECTOR v; DIM=3; INITIAL=GHQ NODES;", 33) + vecsyntax},
      {"DEFINE VECTOR v; DIM=20; INITIAL=GHQ WEIGHTS;", 40, caret(sv, 1) + toolong},
      {"DEFINE VECTOR v; DIM=21; INITIAL=GHQ POINTS(STD=1);", 40, caret(sv, 1) + toolong},
      // Names.
      {"DEFINE PARAMETER beta;\nDEFINE VECTOR beta; DIM=2;", 5,
       caret("DEFINE VECTOR beta; DIM=2;", 20) + duplicate},
      {"DEFINE PARAMETER invest;", 5,
       caret("DEFINE PARAMETER invest;", 25) +
           "ERROR:  illegal name, 'invest'.\n"
           "Parameter, vector, and matrix names may not start with 'INV'\n"
           "to prevent conflicts with references to inverse matrix elements.\n"},
      {"DEFINE MATRIX InvertedMatrix; DIM=(2,2);", 5,
       caret("DEFINE MATRIX InvertedMatrix; DIM=(2,2);", 30) +
           "ERROR:  illegal name, 'InvertedMatr'.\n"
           "Parameter, vector, and matrix names may not start with 'INV'\n"
           "to prevent conflicts with references to inverse matrix elements.\n"},
      // Reference numbers are read by the frame's reader.
      {"DEFINE PARAMETER a; REF=0;", 5,
       caret("DEFINE PARAMETER a; REF=0;", 27) +
           "ERROR: reference numbers must be strictly positive.\n"
           "(NOTE: you need not assign reference numbers to any definition.\n"
           "A name is enough.)\n"},
  };
  for (const auto& k : cases) {
    Defs d(2, k.nstart, 9);
    testutil::CtlRun r = d.run(k.text + "\n" + sv + "\n");
    EXPECT_EQ(r.status, 1) << k.text;
    EXPECT_EQ(r.screen, k.message) << k.text;
    EXPECT_EQ(r.file, k.message) << k.text;
  }
}

TEST(DefineParameters, EndOfTextAndInfoLevels) {
  // Nothing after the keyword: the syntax message with the line read last.
  Defs d(1, 5);
  testutil::CtlRun r = d.run("DEFINE PARAMETER\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find(parmsyntax), std::string::npos) << r.screen;
  // Each copy follows its own level.
  Defs q(1, 5);
  q.set.scrinfolvl = 0;
  r = q.run("DEFINE PARAMETER invest;\n");
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(r.file.substr(0, 26), "\nDEFINE PARAMETER invest;\n");
  // A definition the first pass did not count is a fault of the program.
  Defs b(1, 5);
  r = b.run("DEFINE PARAMETER a;\nDEFINE PARAMETER b;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("internal bug"), std::string::npos);
}

TEST(PvmSizeCode, EncodesAndDecodes) {
  // A matrix of 2 x 3 among 40 entries, its inverse not yet used.
  EXPECT_EQ(pvmencode(pvmmatrix, 2, 3, 40), -83);
  PvmSize s = pvmdecode(-83, 40);
  EXPECT_TRUE(s.matrix);
  EXPECT_FALSE(s.inverse);
  EXPECT_EQ(s.rows, 2);
  EXPECT_EQ(s.cols, 3);
  EXPECT_EQ(s.count(), 6);
  // The same matrix once an element of its inverse is referred to.
  s = pvmdecode(83, 40);
  EXPECT_TRUE(s.matrix && s.inverse);
  EXPECT_EQ(s.count(), 6);
  // A parameter and vectors: their length, never a matrix.
  EXPECT_EQ(pvmencode(pvmparameter, 1, 1, 40), 1);
  EXPECT_EQ(pvmencode(pvmvector, 40, 1, 40), 40);
  s = pvmdecode(40, 40);
  EXPECT_FALSE(s.matrix);
  EXPECT_EQ(s.rows, 40);
  EXPECT_EQ(s.count(), 40);
  // Sizes without a code that reads back as themselves.
  EXPECT_FALSE(pvmencode(pvmvector, 41, 1, 40));
  EXPECT_FALSE(pvmencode(pvmmatrix, 1, 40, 40));
  EXPECT_FALSE(pvmencode(pvmmatrix, 2, 0, 40));
  EXPECT_FALSE(pvmencode(pvmmatrix, 1, 1, 0));
  EXPECT_FALSE(pvmencode(pvmparameter, 2, 1, 40));
  // The largest code in 32 bits, and one row more.
  EXPECT_EQ(pvmencode(pvmmatrix, 53687091, 7, 40), 2147483647 * -1);
  EXPECT_FALSE(pvmencode(pvmmatrix, 53687091, 8, 40));
  EXPECT_FALSE(pvmencode(pvmmatrix, 53687092, 1, 40));
  s = pvmdecode(-2147483647, 40);
  EXPECT_EQ(s.rows, 53687091);
  EXPECT_EQ(s.cols, 7);
  // Without entries nothing decodes as a matrix.
  EXPECT_FALSE(pvmdecode(-83, 0).matrix);
  // Every matrix size decodes to itself.
  for (std::int64_t n : {2, 3, 7, 40})
    for (std::int64_t r = 1; r <= 9; ++r)
      for (std::int64_t c = 1; c < n; ++c) {
        const std::optional<std::int32_t> code = pvmencode(pvmmatrix, r, c, n);
        ASSERT_TRUE(code);
        const PvmSize z = pvmdecode(*code, n);
        EXPECT_TRUE(z.matrix && !z.inverse);
        EXPECT_EQ(z.rows, r);
        EXPECT_EQ(z.cols, c);
      }
}

}  // namespace
}  // namespace kez
