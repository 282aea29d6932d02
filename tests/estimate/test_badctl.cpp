// Bad control files, run end to end in process: the setup, both passes, the
// data pass and the estimation on a small data set. Each case gives the
// control text, the lines its run must show on the screen (in this order,
// each a whole line), whether they must stand in the output file as well,
// and the exit status. No case may end in the internal-bug stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;

struct KezRun {
  int status = 0;
  std::string screen, out;
};

// Families (region) with two or three children each (y, x, a hazard spell
// with an event between start and stop, or censored at start = stop when
// cens is 1, a choice of three).
const char* const datakzp =
    "LEVEL 1 VAR = region;\n"
    "LEVEL 2 VAR = y x cens start stop choice;\n";
const char* const dataraw =
    "1 1  1 0.5 1 2.0 2.0 1\n"
    "1 1  0 -0.3 0 1.0 3.5 2\n"
    "2 2  1 1.2 1 1.0 1.0 3\n"
    "2 2  0 0.1 1 2.5 2.5 1\n"
    "2 2  1 -1.1 0 0.5 4.0 2\n"
    "3 1  0 0.7 1 0.5 0.5 3\n"
    "3 1  1 -0.4 1 3.0 3.0 1\n"
    "4 2  0 0.9 0 0.2 1.5 2\n"
    "4 2  1 0.2 1 2.2 2.2 3\n";

class BadCtl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {}
  void SetUp() override {
    ASSERT_EQ(testutil::makedataset(dir_, "data", datakzp, dataraw), 0);
  }
  // Runs kez on the control text (as model.kez) with the given arguments.
  KezRun run(const std::string& text, std::vector<std::string> args = {"-r", "model"}) {
    testutil::put(dir_.file("model.kez"), text);
    fs::remove(dir_.file("model.out"));
    KezRun r;
    const fs::path here = fs::current_path();
    fs::current_path(dir_.dir);
    setclock([] { return 1.7e9; });
    r.status = runprogram([&] {
      attachoutput(chscreen, &r.screen);
      attachinput(chkeyboard, "");
      return estmain(args, kezworksize);
    });
    setclock({});
    resetstdchannels();
    fs::current_path(here);
    r.out = testutil::slurp(dir_.file("model.out"));
    return r;
  }
  testutil::TempDir dir_;
};

// True when `lines` stand in `text` as whole lines, one after the other.
bool haslines(const std::string& text, const std::vector<std::string>& lines) {
  std::string want;
  for (const auto& l : lines) want += l + "\n";
  return ("\n" + text).find("\n" + want) != std::string::npos;
}

const char* const bug = "ERROR:  the program detected an internal bug.";

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> screen;  // consecutive whole lines
  bool infile = true;               // the same lines in the output file
  int status = 1;
  std::vector<std::string> args = {"-r", "model"};
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The start of a control text: the data set and a probit model of one
// parameter, or a plain text after it.
const std::string probit = "DSN = data;\nPROBIT MODEL; OUTCOME = y; MODEL = PAR b0;\n";
const std::string defb0 = "DSN = data;\nDEFINE PARAMETER b0;\n";
std::string withprobit(const std::string& opts, const std::string& start = "b0 T 0") {
  return "DSN = data;\n" + opts + "DEFINE PARAMETER b0;\nPROBIT MODEL; OUTCOME = y; MODEL = PAR b0;\n"
         "STARTING VALUES;\n" + start + ";\n";
}


// The caret echo: the line, then a caret under column col.
std::vector<std::string> caretlines(const std::string& line, int col, std::vector<std::string> then) {
  std::vector<std::string> v = {"", line, std::string(static_cast<std::size_t>(col - 1), ' ') + "^"};
  v.insert(v.end(), then.begin(), then.end());
  return v;
}

const std::string optsyntax = "ERROR encountered in an OPTION statement.  The correct syntax is:";
const std::string illegal = "ERROR:  illegal value.";
const std::string nodeordermsg = "ERROR: the nodes in a spline definition are not in increasing order.";
const std::string startsyntax = "ERROR encountered while attempting to read a starting value.";

const Case cases[] = {
    // A control file that cleans to nothing: said on the screen too.
    {"empty", "", {"", "ERROR: 'model.kez' holds no statements."}},
    {"comment only", "/* a model to come */\n\n", {"", "ERROR: 'model.kez' holds no statements."}},
    {.name = "device",
     .text = "",
     .screen = {"", "ERROR: '/dev/null' holds no statements."},
     .args = {"-r", "-o", "model.out", "/dev/null"}},
    // Numbers beyond double in the control text, and grids whose points
    // would not be numbers.
    {"start 1e309", withprobit("", "b0 T 1e309"),
     caretlines("b0 T 1e309;", 6, {startsyntax})},
    {"grid range overflows", withprobit("", "b0 T GRID(-1e308, 1e308, 3)"),
     caretlines("b0 T GRID(-1e308, 1e308, 3);", 28, {startsyntax})},
    {"grid points overflow", withprobit("", "b0 T GRID(0, 1e308, 1000)"),
     caretlines("b0 T GRID(0, 1e308, 1000);", 26, {startsyntax})},
    {"converge 1e309", withprobit("OPTION CONVERGE = WGN < 1e309;\n"),
     caretlines("OPTION CONVERGE = WGN < 1e309;", 25, {optsyntax})},
    // Malformed GRID entries are shown where they go wrong.
    {"grid of two", withprobit("", "b0 T GRID(0, 1)"), caretlines("b0 T GRID(0, 1);", 15, {startsyntax})},
    {"grid of 3.5 points", withprobit("", "b0 T GRID(-1, 1, 3.5)"),
     caretlines("b0 T GRID(-1, 1, 3.5);", 16, {startsyntax})},
    {"grid from nan", withprobit("", "b0 T GRID(nan, 1, 3)"),
     caretlines("b0 T GRID(nan, 1, 3);", 11, {startsyntax})},
    // Counts an OPTION takes.
    {"negative iterations", withprobit("OPTION ITERATIONS = -3;\n"),
     caretlines("OPTION ITERATIONS = -3;", 23, {illegal})},
    {"negative observations", withprobit("OPTION OBSERVATIONS = -1;\n"),
     caretlines("OPTION OBSERVATIONS = -1;", 25, {illegal})},
    {"useid 0", withprobit("OPTION USEID = 0;\n"), caretlines("OPTION USEID = 0;", 17, {illegal})},
    {"useid up to -2", withprobit("OPTION USEID <= -2;\n"),
     caretlines("OPTION USEID <= -2;", 19, {illegal})},
    {"useobs 0", withprobit("OPTION USEOBS = 0;\n"), caretlines("OPTION USEOBS = 0;", 18, {illegal})},
    {"empty title", withprobit("OPTION TITLE = '';\n"), caretlines("OPTION TITLE = '';", 18, {optsyntax})},
    {"empty scratch file", withprobit("OPTION SCRATCHFILE = '';\n"),
     caretlines("OPTION SCRATCHFILE = '';", 24, {optsyntax})},
    {"blank grid file", withprobit("OPTION GRIDFILE = '  ';\n"),
     caretlines("OPTION GRIDFILE = '  ';", 23, {optsyntax})},
    // An error before the file level is set to 0 still goes to the file.
    // Reference lists: every definition has a 0 in its list, so that a
    // limit of 0 or 1, or more definitions than the limit, is the limit
    // report of the list.
    {"reference limit 0", withprobit("OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = 0;\n"),
     {"", "DEFINE PARAMETER b0;", "",
      "ERROR:  the maximum number of reference numbers (0) is exceeded. ",
      "Remedy:  specify \"OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = n;\"",
      "(where n>=1) in the control file."}},
    {"reference limit 1",
     "DSN = data;\nOPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = 1;\nDEFINE PARAMETER b0;\n"
     "DEFINE PARAMETER b1;\nPROBIT MODEL; OUTCOME = y; MODEL = PAR b0 + PAR b1 * x;\n"
     "STARTING VALUES; b0 T 0 b1 T 0;\n",
     {"", "DEFINE PARAMETER b1;", "",
      "ERROR:  the maximum number of reference numbers (1) is exceeded. ",
      "Remedy:  specify \"OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = n;\"",
      "(where n>=2) in the control file."}},
    // The outcome of a multinomial model at no level, shown where it is.
    {"multinomial outcome without a level",
     "DSN = data;\nDEFINE PARAMETER b0;\n"
     "MULTINOMIAL LOGIT MODEL; OUTCOME = 3; MODEL 1 = PAR b0;\nSTARTING VALUES; b0 T 0;\n",
     caretlines("MULTINOMIAL LOGIT MODEL; OUTCOME = 3; MODEL 1 = PAR b0;", 38,
          {"", "ERROR:  the outcome in a multinomial logit model specification does not"})},
    // Equal spline nodes: a duration spline of a hazard model refuses
    // them, by name or through a REFVAR, also when the spline comes later.
    {"duration spline with equal nodes",
     "DSN = data;\nDEFINE PARAMETER b1;\nDEFINE SPLINE dur; NODES = 1 1 3;\n"
     "HAZARD MODEL; CENSOR = cens; DURATION = start stop;\n"
     "MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1 * x;\n"
     "STARTING VALUES; b1 T 0 h1 T 0 h2 T 0 h3 T 0 h4 T 0;\n",
     caretlines("MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1 * x;", 37, {nodeordermsg})},
    {"duration spline with equal nodes by REFVAR",
     "DSN = data;\nDEFINE PARAMETER b1;\nDEFINE SPLINE dur; REF = 1; NODES = 1 1 3;\n"
     "HAZARD MODEL; CENSOR = cens; DURATION = start stop;\n"
     "MODEL = DURSPLINE(ORIGIN=0, REFVAR=1) + PAR b1 * x;\n"
     "STARTING VALUES; b1 T 0 h1 T 0 h2 T 0 h3 T 0 h4 T 0;\n",
     caretlines("MODEL = DURSPLINE(ORIGIN=0, REFVAR=1) + PAR b1 * x;", 36, {nodeordermsg})},
    {"later spline with equal nodes for a REFVAR",
     "DSN = data;\nDEFINE PARAMETER b1;\n"
     "HAZARD MODEL; CENSOR = cens; DURATION = start stop;\n"
     "MODEL = DURSPLINE(ORIGIN=0, REFVAR=1) + PAR b1 * x;\n"
     "DEFINE SPLINE dur; REF = 1; NODES = 1 1 3;\n"
     "STARTING VALUES; b1 T 0 h1 T 0 h2 T 0 h3 T 0 h4 T 0;\n",
     caretlines("STARTING VALUES; b1 T 0 h1 T 0 h2 T 0 h3 T 0 h4 T 0;", 1, {nodeordermsg})},
    {"error before file level 0",
     withprobit("OPTION ITERATIONS = x;\nOPTION FILE INFO LEVEL = 0;\n"),
     caretlines("OPTION ITERATIONS = x;", 21, {optsyntax})},
};

TEST_F(BadCtl, EachCaseItsMessage) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KezRun r = run(c.text, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(haslines(r.screen, c.screen)) << r.screen;
    if (c.infile) EXPECT_TRUE(haslines(r.out, c.screen)) << r.out;
    EXPECT_EQ(r.screen.find(bug), std::string::npos) << r.screen;
    EXPECT_EQ(r.out.find(bug), std::string::npos) << r.out;
  }
}

// More DEFINE statements than the reference lists have words for.
TEST_F(BadCtl, MoreDefinitionsThanReferenceNumbers) {
  for (int n : {300, 302}) {
    SCOPED_TRACE(n);
    std::string text = "DSN = data;\n", start = "STARTING VALUES;\n";
    for (int k = 1; k <= n; ++k) {
      text += "DEFINE PARAMETER p" + std::to_string(k) + ";\n";
      start += "p" + std::to_string(k) + (k == 1 ? " T 0\n" : " F 0\n");
    }
    const KezRun r = run(text + "PROBIT MODEL; OUTCOME = y; MODEL = PAR p1;\n" + start + ";\n");
    EXPECT_EQ(r.screen.find(bug), std::string::npos) << r.screen;
    if (n == 300) {
      EXPECT_EQ(r.status, 0) << r.screen;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(haslines(r.screen, {"", "DEFINE PARAMETER p301;", ""})) << r.screen;
      EXPECT_NE(r.screen.find("(300) is exceeded"), std::string::npos) << r.screen;
      EXPECT_NE(r.screen.find("(where n>=301)"), std::string::npos) << r.screen;
    }
  }
}

// Every limit an OPTION sets, at 0 and at 1, under a specification that
// needs each of them: the run ends with its message (or runs), never in
// the internal-bug stop.
TEST_F(BadCtl, LimitsOfZeroAndOne) {
  const char* const limits[] = {
      "MAXIMUM SPECIFICATION SPACE", "MAXIMUM MODEL SPACE", "MAXIMUM HAZARD BASELINE SPACE",
      "MAXIMUM SCRATCH DATA SPACE", "MAXIMUM NUMBER OF FREQUENCY CATEGORIES",
      "MAXIMUM NUMBER OF RESIDUAL DRAWS", "MAXIMUM NUMBER OF SUMMARY STATISTICS",
      "MAXIMUM NUMBER OF HAZARD BASELINE NODES", "MAXIMUM NUMBER OF REFERENCE NUMBERS",
      "MAXIMUM NUMBER OF USER-DEFINED CONSTANTS", "MAXIMUM NUMBER OF HAZARD MODEL SPLINES"};
  const std::string model =
      "DSN = data;\n"
      "OPTION PROFICIENCY = GURU;\n"
      "DEFINE PARAMETER b0; REF = 2;\n"
      "DEFINE PARAMETER b1;\n"
      "DEFINE SPLINE dur; REF = 1; NODES = 1 3;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
      "HAZARD MODEL; CENSOR = cens; DURATION = start stop;\n"
      "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1 * x + INTRES(DRAW=_LEVEL1, REF=u);\n"
      "PROBIT MODEL; OUTCOME = y; MODEL = PAR b0 + INTRES(DRAW=_LEVEL1, REF=u);\n"
      "STARTING VALUES; b0 T 0 b1 T 0 h1 T 0 h2 T 0 h3 T 0 sd T 1;\n";
  for (const char* l : limits) {
    for (int v : {0, 1}) {
      SCOPED_TRACE(std::string(l) + " = " + std::to_string(v));
      const std::string opt = "OPTION " + std::string(l) + " = " + std::to_string(v) + ";\n";
      const KezRun r = run(opt + model);
      EXPECT_TRUE(r.status == 0 || r.status == 1);
      if (r.status == 1) EXPECT_NE(r.screen.find("ERROR"), std::string::npos) << r.screen;
      EXPECT_EQ(r.screen.find(bug), std::string::npos) << r.screen;
      EXPECT_EQ(r.out.find(bug), std::string::npos) << r.out;
    }
  }
  // The specification itself runs.
  const KezRun r = run(model);
  EXPECT_EQ(r.status, 0) << r.screen;
}

// Equal neighbouring nodes in a regressor spline: a piece of length zero.
TEST_F(BadCtl, RegressorSplineWithEqualNodes) {
  const KezRun r = run(
      "DSN = data;\nDEFINE PARAMETER b0;\nDEFINE SPLINE s; NODES = 0 0 1;\n"
      "PROBIT MODEL; OUTCOME = y; MODEL = PAR b0 + REGSPLINE(VAR=x, REF=s);\n"
      "STARTING VALUES; b0 T 0 s0 F 0.5 s1 F -1 s2 F 0.2 s3 F 0.3;\n");
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.screen.find("ERROR"), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace kez
