// DEFINE REGRESSOR SET: the compiled list, its packed place, names,
// reference numbers and every message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "estimate/ctl/defregset.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez {
namespace {

// Two regressor sets' worth of tables over a data set of one level with
// the variables AGE and EDUC.
struct Sets : testutil::SpecFixture {
  testutil::CtlRun run;
  Sets() {
    sz.nregset = 2;
    sz.nstartval = 9;
    sz.nparext = 9;
    lim.maxxnode = 5000;
    lim.maxref = 10;
    lim.maxstatvar = 4;
    ds.head.nlev = 1;
    ds.head.nvars = 2;
    ds.names = {"AGE     ", "EDUC    "};
    carve();
  }
  // Reads the statements of text; DEFINE REGRESSOR SET ones by the reader,
  // all of them (with STARTING VALUES) by the statement loop when whole.
  Sets& read(const std::string& text, bool whole = false) {
    run = with(
        text,
        [&](Pass2& p) {
          if (whole) {
            ctlstmts(p);
            return;
          }
          while (kwmatch(p.c, "DEFINE REGressor SET")) defregset(p);
        },
        !whole);
    return *this;
  }
  std::string name(int k) const { return std::string(t.regsetname.data() + 12 * (k - 1), 12); }
};

TEST(DefineRegressorSet, ListPlaceAndCoefficients) {
  Sets s;
  s.n.parcount = 5;
  s.n.exprlen = 10;
  s.read("DEFINE REGRESSOR SET x; VAR = AGE EDUC AGE*EDUC;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.t.regsetpos(1), 30017);
  std::int64_t first = 0, start = 0;
  regsetplace(s.t.regsetpos(1), 5000, first, start);
  EXPECT_EQ(first, 6);
  EXPECT_EQ(start, 11);
  EXPECT_EQ(s.t.regsetnvar(1), 3);
  EXPECT_EQ(s.n.parcount, 8);
  EXPECT_EQ(s.name(1), "x           ");
  // Variables coded by their place in the names: AGE 1, EDUC 2, each after
  // its tag, with a separator between the expressions.
  EXPECT_EQ(s.t.exprcode(12), 1.0f);
  EXPECT_EQ(s.t.exprcode(15), 2.0f);
  EXPECT_GT(s.n.exprlen, 10);
}

TEST(DefineRegressorSet, NamesAndReferences) {
  Sets s;
  s.read("DEFINE REGRESSOR SET; REF = 4; VAR = AGE;\n"
         "DEFINE REGRESSOR SET abcdefghijklm; VARIABLES = EDUC;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.name(1), "(unnamed)   ");
  EXPECT_EQ(s.name(2), "abcdefghijkl");
  EXPECT_EQ(s.t.regsetref(1), 4);
  EXPECT_EQ(s.t.regsetref(2), 0);
  EXPECT_EQ(s.t.regsetnvar(2), 1);
}

const std::string regsetsyntaxmsg =
    "Syntax error encountered in definition of regressor set.\n"
    "The syntax is:  DEFINE REGRESSOR SET [name];\n"
    "                [REF = [n...n];]\n"
    "                VAR = [varnames];\n"
    "where varnames may be variable names or expressions.\n"
    "Note that you must name or assign reference numbers to the\n"
    "regressor set.\n";

TEST(DefineRegressorSet, Refused) {
  struct {
    const char* text;
    std::string message;
  } const t[] = {
      {"DEFINE REGRESSOR SET; VAR = AGE;\n",
       "\nDEFINE REGRESSOR SET; VAR = AGE;\n                      ^\n" + regsetsyntaxmsg},
      {"DEFINE REGRESSOR SET x VAR = AGE;\n",
       "\nDEFINE REGRESSOR SET x VAR = AGE;\n                       ^\n" + regsetsyntaxmsg},
      {"DEFINE REGRESSOR SET x; AGE;\n", "\nDEFINE REGRESSOR SET x; AGE;\n                        ^\n" + regsetsyntaxmsg},
      {"DEFINE REGRESSOR SET x; VAR = AGE;\nDEFINE REGRESSOR SET x; VAR = AGE;\n",
       "\nDEFINE REGRESSOR SET x; VAR = AGE;\n                      ^\n\n"
       "ERROR: you assigned duplicate names to regressor set definitions.\n"},
      {"DEFINE REGRESSOR SET x; VAR = AGE INCOME;\n",
       "\nDEFINE REGRESSOR SET x; VAR = AGE INCOME;\n                                  ^\n\n"
       "ERROR:  variable 'INCOME' not found in the data.\n"},
  };
  for (const auto& k : t) {
    Sets s;
    s.read(k.text);
    EXPECT_EQ(s.run.status, 1) << k.text;
    EXPECT_EQ(s.run.screen, k.message) << k.text;
    EXPECT_EQ(s.run.file, k.message) << k.text;
  }
  // More coefficients than starting values.
  Sets q;
  q.n.parcount = 8;
  q.read("DEFINE REGRESSOR SET x; VAR = AGE EDUC;\n");
  EXPECT_EQ(q.run.status, 0) << q.run.screen;
  EXPECT_EQ(q.n.parcount, 10);
}

TEST(DefineRegressorSet, TheStatementEndsWithItsList) {
  Sets s;
  s.sz.nregset = 1;
  s.read("DEFINE REGRESSOR SET x; VAR = AGE; REF = 1;\nSTARTING VALUES;\n a T 1\n;\n", true);
  EXPECT_EQ(s.run.status, 1);
  EXPECT_EQ(s.run.screen.substr(0, 137),
            "\nDEFINE REGRESSOR SET x; VAR = AGE; REF = 1;\n                                   ^\n"
            "ERROR:  unknown statement encountered in control file.\n");
}

}  // namespace
}  // namespace kez
