// The statement loop of the second pass: what it skips, what it stops on
// (unknown statements with their caret, old-style comments, the end of the
// text), the tables' first contents, and that nothing after the STARTING
// VALUES statement is read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/ctlcursor.h"
#include "common/specials.h"
#include "estimate/ctl/pass2.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez {
namespace {

// The tables of a small specification, laid out in a work space of their
// own, and the settings a reader sees.
struct Spec : testutil::SpecFixture {
  Spec() {
    sz.nparext = 2;
    lim.maxxnode = 4;
    lim.maxmeno = 4;
    lim.maxref = 4;
    lim.maxstatvar = 2;
    ds.head.nobs = 77;
    carve();
    // Leftovers that the loop must clear.
    for (std::int64_t k = 1; k <= t.pvmref.size(); ++k) t.pvmref(k) = 9;
    t.parval(1) = 5;
  }
  testutil::CtlRun run(const std::string& text) {
    return with(text, [](Pass2& p) { ctlstmts(p); }, false);
  }
};

const std::string unknown =
    "ERROR:  unknown statement encountered in control file.\n"
    "Did you forget a semicolon?\n";

const std::string oldcomment =
    "\n"
    "NOTE: you probably used old-style comments, starting with a '#'.\n"
    "Comments begin with '/*' and end with '*/'.\n";

TEST(SecondPass, StatementsThatAreNotOnes) {
  struct {
    const char* text;
    std::string message;  // the same on both channels
  } const t[] = {
      // The caret after a MODEL keyword without its ';'.
      {"DSN = data;\nHAZARD MODEL x;\n", "\nHAZARD MODEL x;\n            ^\n" + unknown + testutil::stmtsummary},
      // After DEFINE when no kind follows.
      {"DEFINE CUBE c;\n", "\nDEFINE CUBE c;\n      ^\n" + unknown + testutil::stmtsummary},
      // On the statement's first character, on whichever line it starts.
      {"OPTION TITLE='a;b';\n\n   estimate it;\n", "\n   estimate it;\n   ^\n" + unknown + testutil::stmtsummary},
      {"STARTING VALUES a T 1;\n",
       "\nSTARTING VALUES a T 1;\n               ^\n" + unknown + testutil::stmtsummary},
      // Old-style comments get a note.
      {"DSN = data;\n# the model\n", "\n# the model\n^\n" + unknown + oldcomment + testutil::stmtsummary},
      // Nothing left where a statement was expected.
      {"DSN = data;\nOPTION ITERATIONS = 3;\n   \n",
       "\nUnexpected END-OF-FILE encountered in the control file.\n"},
  };
  for (const auto& k : t) {
    Spec s;
    testutil::CtlRun r = s.run(k.text);
    EXPECT_EQ(r.status, 1) << k.text;
    EXPECT_EQ(r.screen, k.message) << k.text;
    EXPECT_EQ(r.file, k.message) << k.text;
  }
}

TEST(SecondPass, MessagesFollowTheInfoLevels) {
  Spec s;
  s.set.fileinfolvl = 0;
  testutil::CtlRun r = s.run("# x\n");
  EXPECT_EQ(r.file, "");
  EXPECT_EQ(r.screen.substr(0, 8), "\n# x\n^\nE");
  Spec q;
  q.set.scrinfolvl = 0;
  r = q.run("DSN = d;\n");
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(r.file, "\nUnexpected END-OF-FILE encountered in the control file.\n");
}

TEST(SecondPass, FirstContentsAndNothingReadAfterStartingValues) {
  Spec s;
  s.set.fileinfolvl = 5;
  // The statement after STARTING VALUES would be an unknown one; it is not
  // read. With no parameter defined nothing is estimated.
  testutil::CtlRun r = s.run("DSN = data;\nSTARTING VALUES;\n;\nmore of it;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "\nERROR: all parameters are fixed, none is estimated.\n");
  EXPECT_EQ(s.set.debugflag, 1);
  EXPECT_TRUE(isnavalue(s.t.parval(1)));
  EXPECT_TRUE(isnavalue(s.t.parval(2)));
  EXPECT_EQ(s.t.stdnormonly(1), 1);
  for (std::int64_t k = 1; k <= s.t.pvmref.size(); ++k) EXPECT_EQ(s.t.pvmref(k), 0);
  Spec q;
  q.run("STARTING VALUES;\n;\n");
  EXPECT_EQ(q.set.debugflag, 0);
}

TEST(SecondPass, ThroughTheStartingValues) {
  for (std::int32_t given : {0, 5}) {
    Spec s;
    s.sz.nspline = 1;
    s.sz.nstartval = 3;
    s.sz.nparext = 3;
    s.carve();
    s.set.obslimit = given;
    testutil::CtlRun r = s.run(
        "DSN = data;\nDEFINE SPLINE s; NODES = 1 2;\nSTARTING VALUES;\n a T 0\n b F 1\n c T 2\n;\n");
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(s.n.parcount, 3);
    EXPECT_EQ(s.n.splines, 1);
    EXPECT_EQ(s.t.parval(3), 2.0);
    EXPECT_EQ(std::string(s.t.parname.data(), 24), "a       b       c       ");
    // All observations unless OPTION OBSERVATIONS said otherwise.
    EXPECT_EQ(s.set.obslimit, given == 0 ? 77 : 5);
  }
}

TEST(SecondPass, EndOfTextInsideAStatementTheFirstPassRead) {
  Spec s;
  testutil::CtlRun r = s.run("DSN = data\n");
  EXPECT_EQ(r.screen,
            "\nERROR:  the program detected an internal bug.\n"
            "Please report this problem to technical support.\n");
}

}  // namespace
}  // namespace kez
