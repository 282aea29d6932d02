// The OPTION statement: every keyword's value, the empty forms, the checks
// and the messages with their routing by the info levels.
#include <gtest/gtest.h>

#include "common/ctlcursor.h"
#include "estimate/ctl/option.h"
#include "estimate/ctl/setup.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

using testutil::CtlRun;
using testutil::runctl;

// Five level-1 names, each eight characters wide. WEIGHT stores a name's position in this list
// counted from 1, negated under NORMALIZED: wgt gives -5 and income gives 4.
const std::string lev1[] = {"_id     ", "_one    ", "age     ", "income  ", "wgt     "};

// Holds the captured status and output together with the settings and limits the statements left.
struct OptionOutcome {
  CtlRun run;
  RunSettings set;
  Limits lim;
};

// Reads the OPTION statements of `text` one after the other, from defaults.
OptionOutcome options(const std::string& text, std::int32_t nobs = 250) {
  OptionOutcome o;
  setdefaults(o.set);
  o.lim.maxref = 300;
  OptionData ds{nobs, lev1, 5};
  o.run = runctl(text, [&] {
    CtlLine c(chctl);
    nextline(c);
    while (kwmatch(c, "OPTION")) rdoption(c, o.set, o.lim, ds);
  });
  return o;
}

// Printed after the echoed line and caret on every syntax error. The tests compare whole outputs,
// so any change in wording must be made here too.
const std::string syntaxhelp =
    "ERROR encountered in an OPTION statement.  The correct syntax is:\n"
    "\n"
    "   option title = 'string';\n"
    "   option converge = {wgn | rfi | gn | rpc} < x [or ...];\n"
    "   option scratchfile = 'filename';\n"
    "   option gridfile = 'filename';\n"
    "   option [normalized] weight = varname;\n"
    "   option step range = n [to n];\n"
    "   option save step;\n"
    "   option file info level = n;\n"
    "   option screen info level = n;\n"
    "   option iterations = n;\n"
    "   option observations = n;\n"
    "   option Hessian matrix;\n"
    "   option variance-covariance matrix;\n"
    "   option correlation matrix;\n"
    "   option table format;\n"
    "   option starting value format;\n"
    "   option huber;\n"
    "   option numerical search;\n"
    "   option numerical standard errors;\n"
    "   option ensure positive definite = {yes|no};\n"
    "   option check99999 = {yes|no};\n"
    "   option maximum specification space = n;\n"
    "   option maximum model space = n;\n"
    "   option maximum hazard baseline space = n;\n"
    "   option maximum scratch data space = n;\n"
    "   option maximum number of frequency categories = n;\n"
    "   option maximum number of residual draws = n;\n"
    "   option maximum number of frequency tables = n;\n"
    "   option maximum number of hazard baseline nodes = n;\n"
    "   option maximum number of reference numbers = n;\n"
    "   option maximum number of regressors = n;\n"
    "   option maximum number of user-defined constants = n;\n"
    "   option maximum number of hazard model splines = n;\n";

TEST(OptionStatement, ValuesAreStored) {
  OptionOutcome o = options(
      "OPTION TITLE = 'Fertility and migration';\n"
      "OPTION CONVERGE = RFI < 0.001;\n"
      "OPTION SCRATCHFILE = 'cases.tmp';\n"
      "OPTION GRIDFILE = grid.txt;\n"
      "OPTION NORMALIZED WEIGHT = wgt;\n"
      "OPTION STEP RANGE = -12 TO 2;\n"
      "OPTION SAVE STEP;\n"
      "OPTION ITERATIONS = 0;\n"
      "OPTION OBSERVATIONS = 250;\n"
      "OPTION HESSIAN;\n"
      "OPTION VAR-COV MAT = yes;\n"
      "OPTION CORR MATRIX;\n"
      "OPTION TABLE FORMAT;\n"
      "OPTION STARTING VALUE FORMAT;\n"
      "OPTION HUBER = NO;\n"
      "OPTION NUM STD ERR;\n"
      "OPTION CHECK99999 = NO;\n"
      "OPTION ENS POS DEF = no;\n"
      "OPTION SPARSITY = NO;\n"
      "OPTION MAX SPEC SPACE = 10;\n"
      "OPTION MAX MODEL SPACE = 11;\n"
      "OPTION MAX HAZ BASE SPACE = 12;\n"
      "OPTION MAX SCR DATA SPACE = 13;\n"
      "OPTION MAXIMUM NUMBER OF FREQ CAT = 14;\n"
      "OPTION MAXIMUM NUMBER OF RES DRAW = 15;\n"
      "OPTION MAXIMUM NUMBER OF SUM STAT = 16;\n"
      "OPTION MAXIMUM NUMBER OF HAZ BASE NODES = 17;\n"
      "OPTION MAXIMUM NUMBER OF REF NUM = 0;\n"
      "OPTION MAXIMUM NUMBER OF USER-DEF CONST = 19;\n"
      "OPTION MAXIMUM NUMBER OF HAZ MODEL SPL = 20;\n"
      "OPTION USEOBS <= 100;\n"
      "OPTION USEID = 7;\n"
      "OPTION GRADCHECK;\n"
      "OPTION PROF = GURU;\n");
  // Abbreviated keywords (VAR-COV MAT, NUM STD ERR, ENS POS DEF, MAX SPEC SPACE) are accepted.
  EXPECT_EQ(o.run.status, 0) << o.run.screen;
  const RunSettings& s = o.set;
  // The title is blank-padded to 80 characters: 23 of text plus 57 blanks.
  EXPECT_EQ(s.runtitle, "Fertility and migration" + std::string(57, ' '));
  // A CONVERGE statement sets the named criterion and leaves -1 in the others, including the WGN
  // default of 0.1.
  EXPECT_EQ(s.convcrit[0], -1.0);
  EXPECT_EQ(s.convcrit[1], 0.001);
  EXPECT_EQ(s.convcrit[2], -1.0);
  EXPECT_EQ(s.convcrit[3], -1.0);
  // The scratch file name is padded to 128 characters: 9 of text plus 119 blanks.
  EXPECT_EQ(s.scratchfile, "cases.tmp" + std::string(119, ' '));
  EXPECT_EQ(s.gridfile.substr(0, 9), "grid.txt ");
  EXPECT_EQ(s.weightvar, -5);
  EXPECT_EQ(s.steprange, (std::array<std::int32_t, 3>{-12, 2, 1}));
  EXPECT_EQ(s.maxiter, 0);
  EXPECT_EQ(s.obslimit, 250);
  EXPECT_EQ(s.outopts, (std::array<std::int32_t, 10>{5, 3, 1, 1, 1, 1, 1, 1, 0, 1}));
  EXPECT_EQ(s.check99999, 0);
  EXPECT_EQ(s.ensurepdflag, 0);
  EXPECT_EQ(s.sparsity, 0);
  const Limits& l = o.lim;
  EXPECT_EQ(l.maxmeno, 10);
  EXPECT_EQ(l.maxnmapmoel, 11);
  EXPECT_EQ(l.maxds, 12);
  EXPECT_EQ(l.vdimmax, 13);
  EXPECT_EQ(l.maxfreqcat, 14);
  EXPECT_EQ(l.maxdraws, 15);
  EXPECT_EQ(l.maxstatvar, 16);
  EXPECT_EQ(l.maxnode, 17);
  // Zero reference numbers is accepted; -1 is rejected in IllegalValuesAndObservations.
  EXPECT_EQ(l.maxref, 0);
  EXPECT_EQ(l.maxxnode, 19);
  EXPECT_EQ(l.maxmspl, 20);
  // USEOBS <= 100 is stored as -100.
  EXPECT_EQ(s.useobs, -100);
  EXPECT_EQ(s.useid, 7);
  EXPECT_EQ(s.proficiency, 4);
}

TEST(OptionStatement, EmptyFormsChangeNothing) {
  // A bare ';', and every keyword ending in '=' followed at once by ';'.
  OptionOutcome base = options("OPTION;\n");
  OptionOutcome o = options(
      "OPTION;\n"
      "OPTION TITLE = ;\n"
      "OPTION VERSION = ;\n"
      "OPTION CONVERGE = ;\n"
      "OPTION SCRATCHFILE = ;\n"
      "OPTION GRIDFILE = ;\n"
      "OPTION NORMALIZED WEIGHT = ;\n"
      "OPTION WEIGHT = ;\n"
      "OPTION STEP RANGE = ;\n"
      "OPTION FILE INFO LEVEL = ;\n"
      "OPTION SCREEN INFO LEVEL = ;\n"
      "OPTION ITERATIONS = ;\n"
      "OPTION OBSERVATIONS = ;\n"
      "OPTION MAXIMUM SPECIFICATION SPACE = ;\n"
      "OPTION MAXIMUM MODEL SPACE = ;\n"
      "OPTION MAXIMUM HAZARD BASELINE SPACE = ;\n"
      "OPTION MAXIMUM SCRATCH DATA SPACE = ;\n"
      "OPTION MAXIMUM NUMBER OF FREQUENCY CATEGORIES = ;\n"
      "OPTION MAXIMUM NUMBER OF RESIDUAL DRAWS = ;\n"
      "OPTION MAXIMUM NUMBER OF SUMMARY STATISTICS = ;\n"
      "OPTION MAXIMUM NUMBER OF HAZARD BASELINE NODES = ;\n"
      "OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = ;\n"
      "OPTION MAXIMUM NUMBER OF USER-DEFINED CONSTANTS = ;\n"
      "OPTION MAXIMUM NUMBER OF HAZARD MODEL SPLINES = ;\n"
      "OPTION USEID;\n"
      "OPTION USEOBS;\n"
      "OPTION PROFICIENCY = ;\n"
      "OPTION SCRATCHDSN = ;\n");
  ASSERT_EQ(o.run.status, 0) << o.run.screen;
  EXPECT_EQ(o.set.convcrit, base.set.convcrit);
  EXPECT_EQ(o.set.steprange, base.set.steprange);
  EXPECT_EQ(o.set.outopts, base.set.outopts);
  EXPECT_EQ(o.set.runtitle, base.set.runtitle);
  EXPECT_EQ(o.set.scratchfile, base.set.scratchfile);
  EXPECT_EQ(o.set.optversion, 2);
  EXPECT_EQ(o.set.weightvar, 0);
  // These are the default values, compared directly.
  EXPECT_EQ(o.set.maxiter, 40);
  EXPECT_EQ(o.set.useid, 0);
  EXPECT_EQ(o.set.useobs, 0);
  EXPECT_EQ(o.set.proficiency, 1);
  EXPECT_EQ(o.lim.maxref, 300);
}

TEST(OptionStatement, ConvergeStepRangeAndSearch) {
  struct {
    const char* text;
    int status;
    std::array<double, 4> crit;
    std::int32_t low, high;
  } const t[] = {
      {"OPTION CONVERGE = GN <= 0.5;\n", 0, {-1, -1, 0.5, -1}, -10, 4},
      {"OPTION CONVERGE = wgn<0.2 or RPC < 1e-6;\n", 0, {0.2, -1, -1, 1e-6}, -10, 4},
      {"OPTION CONVERGE = WGN < 0.1 OR WGN < 0.2;\n", 1, {}, 0, 0},
      {"OPTION CONVERGE RFI < 0.1;\n", 1, {}, 0, 0},
      {"OPTION STEP RANGE = 3;\n", 0, {0.1, -1, -1, -1}, -3, 3},
      {"OPTION STEP RANGE = -12 TO 2;\n", 0, {0.1, -1, -1, -1}, -12, 2},
      {"OPTION STEP RANGE = 1 TO 4;\n", 1, {}, 0, 0},
      {"OPTION STEP RANGE = -3;\n", 1, {}, 0, 0},
  };
  for (const auto& k : t) {
    OptionOutcome o = options(k.text);
    EXPECT_EQ(o.run.status, k.status) << k.text;
    // Failing cases only need the common syntax message; their stored values are not checked.
    if (k.status != 0) {
      EXPECT_NE(o.run.screen.find("ERROR encountered in an OPTION statement."), std::string::npos)
          << k.text;
      continue;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o.set.convcrit[i], k.crit[i]) << k.text;
    EXPECT_EQ(o.set.steprange[0], k.low) << k.text;
    EXPECT_EQ(o.set.steprange[1], k.high) << k.text;
  }

  OptionOutcome o = options("OPTION NUMERICAL SEARCH;\n");
  EXPECT_EQ(o.set.numsearch, 1);
  // NUMERICAL SEARCH also turns on numerical standard errors. "= NO" afterwards clears only the
  // search flag.
  EXPECT_EQ(o.set.outopts[9], 1);
  o = options("OPTION NUMERICAL SEARCH;\nOPTION NUMERICAL SEARCH = NO;\n");
  EXPECT_EQ(o.set.numsearch, 0);
  EXPECT_EQ(o.set.outopts[9], 1);
}

TEST(OptionStatement, SyntaxErrorShowsTheLineWithACaret) {
  OptionOutcome o = options("OPTION IEEE WARNINGS;\n");
  EXPECT_EQ(o.run.status, 1);
  // The echoed line and caret go to both file and screen. Here the caret sits under the ';' at
  // index 20.
  const std::string expect =
      "\nOPTION IEEE WARNINGS;\n" + std::string(20, ' ') + "^\n" + syntaxhelp;
  EXPECT_EQ(o.run.file, expect);
  EXPECT_EQ(o.run.screen, expect);

  // An unknown keyword: the caret at its first character.
  o = options("OPTION  FOO = 1;\n");
  EXPECT_EQ(o.run.screen, "\nOPTION  FOO = 1;\n        ^\n" + syntaxhelp);
}

TEST(OptionStatement, IllegalValuesAndObservations) {
  OptionOutcome o = options("OPTION VERSION = 3;\n");
  EXPECT_EQ(o.run.status, 1);
  // The value is stored first and then rejected, so the setting keeps the illegal 3.
  EXPECT_EQ(o.set.optversion, 3);  // stored before the check
  EXPECT_EQ(o.run.screen, "\nOPTION VERSION = 3;\n                  ^\nERROR:  illegal value.\n");

  o = options("OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = -1;\n");
  EXPECT_EQ(o.run.status, 1);
  // A negative maxref is rejected, and the preset 300 survives.
  EXPECT_EQ(o.lim.maxref, 300);
  EXPECT_NE(o.run.screen.find("ERROR:  illegal value."), std::string::npos);

  o = options("OPTION OBSERVATIONS = 0;\n");
  // Zero observations is accepted. Any count above the 250 the data hold is rejected with the
  // count named.
  EXPECT_EQ(o.run.status, 0);
  o = options("OPTION OBSERVATIONS = 1000;\n");
  EXPECT_EQ(o.run.status, 1);
  EXPECT_EQ(o.run.screen,
            "\nOPTION OBSERVATIONS = 1000;\n                      ^\n"
            "\nERROR:  the data only contain 250 observations.\n");
}

TEST(OptionStatement, WeightNames) {
  OptionOutcome o = options("OPTION WEIGHT = income;\n");
  EXPECT_EQ(o.set.weightvar, 4);
  // Nine characters: a syntax error, not an unknown variable.
  o = options("OPTION WEIGHT = incomeabc;\n");
  EXPECT_EQ(o.run.status, 1);
  EXPECT_NE(o.run.screen.find("ERROR encountered in an OPTION statement."), std::string::npos);
  o = options("OPTION WEIGHT = height;\n");
  EXPECT_EQ(o.run.status, 1);
  EXPECT_EQ(o.run.screen,
            "\nOPTION WEIGHT = height;\n                ^\n"
            "\nERROR: variable 'height' not found among level 1 variables.\n");
}

TEST(OptionStatement, MessagesFollowTheLevelsInForce) {
  // File level 0 sends the later error to the screen only, and the file stays empty.
  OptionOutcome o = options("OPTION FILE INFO LEVEL = 0;\nOPTION FOO;\n");
  EXPECT_EQ(o.run.status, 1);
  EXPECT_EQ(o.run.file, "");
  EXPECT_NE(o.run.screen.find("ERROR encountered in an OPTION statement."), std::string::npos);
  EXPECT_EQ(o.set.debugflag, 0);
  // The statement's own change already routes its error.
  o = options("OPTION SCREEN INFO LEVEL = 0 x;\n");
  EXPECT_EQ(o.run.status, 1);
  EXPECT_EQ(o.run.screen, "");
  EXPECT_NE(o.run.file.find("ERROR encountered in an OPTION statement."), std::string::npos);
  o = options("OPTION SCREEN INFO LEVEL = 5;\n");
  // Screen level 5 stores 5 in outopts[1] and sets debugflag.
  EXPECT_EQ(o.set.debugflag, 1);
  EXPECT_EQ(o.set.outopts[1], 5);
}

TEST(OptionStatement, FileNameWithAControlCharacterIsRefused) {
  // Cut at the character, the name would be another file's.
  OptionOutcome o = options(std::string("OPTION GRIDFILE = 'grid") + '\x01' + ".txt';\n");
  EXPECT_EQ(o.run.status, 1);
  EXPECT_NE(o.run.screen.find("\n" + std::string(23, ' ') + "^\n"), std::string::npos);
  // A refused name leaves gridfile at its default of 128 blanks.
  EXPECT_EQ(o.set.gridfile, std::string(128, ' '));
}

}  // namespace
}  // namespace kez
