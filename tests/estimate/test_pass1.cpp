// The prescan and the first pass over the control text: the syntax version,
// the discrete-model flag, the info levels, and the counts that size the
// statement tables, with the errors of the statements the first pass
// reads.
#include <gtest/gtest.h>

#include <functional>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/pass1.h"
#include "estimate/ctl/setup.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

using testutil::CtlRun;
using testutil::runctl;

const std::string pass1vars[] = {"_id     ", "_one    ", "x       "};

struct Prescan {
  CtlRun run;
  RunSettings set;
  int discrete = -1;
};

Prescan prescan(const std::string& text) {
  Prescan p;
  setdefaults(p.set);
  p.run = runctl(text, [&] {
    CtlLine c(chctl);
    ctlprescan(p.set, p.discrete, c);
  });
  return p;
}

struct Pass {
  CtlRun run;
  RunSettings set;
  Limits lim;
  SpecSize sz;
};

Pass pass1(const std::string& text) {
  Pass p;
  setdefaults(p.set);
  limitdefaults(p.lim, 100);
  OptionData ds{50, pass1vars, 3};
  p.run = runctl(text, [&] {
    CtlLine c(chctl);
    ctlpass1(c, p.set, p.lim, ds, p.sz);
  });
  return p;
}

TEST(Prescan, VersionAndDiscreteModels) {
  struct {
    const char* text;
    int version, discrete;
  } const t[] = {
      {"OPTION VERSION=1;\nLOGISTIC MODEL;\n", 1, 0},
      {"option version = 1 ;\nlogit model;\n", 1, 0},
      {"CONTINUOUS MODEL;\nTOBIT MODEL;\n", 2, 1},
      {"CONTINUOUS MODEL;\nPROBIT MODEL;\n", 2, 0},
      {"OPTION VERSION = 2;\nPOISSON MODEL; y = x;\n", 2, 0},
      // Every statement counts, also after STARTING VALUES.
      {"STARTING VALUES; b T 1;\nOPTION VERSION=1;\nMULTINOMIAL LOGIT MODEL;\n", 1, 0},
      // A model keyword inside a clause is not the start of a statement.
      {"DEFINE PARAMETER b; NAME = x PROBIT MODEL;\n", 2, 1},
  };
  for (const auto& k : t) {
    Prescan p = prescan(k.text);
    EXPECT_EQ(p.run.status, 0) << k.text;
    EXPECT_EQ(p.set.optversion, k.version) << k.text;
    EXPECT_EQ(p.discrete, k.discrete) << k.text;
  }
}

TEST(Prescan, InfoLevelsOfTheStatementsThePassesRead) {
  Prescan p = prescan(
      "OPTION FILE INFO LEVEL = 0;\nOPTION SCREEN INFO LEVEL = 4;\n"
      "STARTING VALUES; b T 1;\nOPTION SCREEN INFO LEVEL = 1;\n");
  EXPECT_EQ(p.set.fileinfolvl, 0);
  EXPECT_EQ(p.set.scrinfolvl, 4);
  // A malformed level is left to the first pass, which reports it.
  p = prescan("OPTION FILE INFO LEVEL = x;\nOPTION SCREEN INFO LEVEL = 2 3;\nPROBIT MODEL;\n");
  EXPECT_EQ(p.run.status, 0);
  EXPECT_EQ(p.run.screen, "");
  EXPECT_EQ(p.set.fileinfolvl, 5);
  EXPECT_EQ(p.set.scrinfolvl, 3);
  EXPECT_EQ(p.discrete, 0);
}

TEST(Prescan, EmptyTextHoldsNoStatements) {
  Prescan p = prescan("");
  EXPECT_EQ(p.run.status, 1);
  EXPECT_EQ(p.run.screen, "\nERROR: '' holds no statements.\n");
  EXPECT_EQ(p.run.file, p.run.screen);
}

TEST(Pass1, DistributionCounts) {
  Pass p = pass1(
      "DSN = 'data';\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 3;\n"
      "NUMBER OF INTEGRATION POINTS = 8 8 8;\n"
      "NAME = a; REF = 1;\nNAME = b;\nNAME = c;\n"
      "DEFINE ARMA(1,1) DISTRIBUTION; NAME = e;\n"
      "STARTING VALUES;\n");
  ASSERT_EQ(p.run.status, 0) << p.run.screen;
  EXPECT_EQ(p.sz.ndist, 2);
  EXPECT_EQ(p.sz.maxdim, 3);
  EXPECT_EQ(p.sz.sumdim, 4);
  EXPECT_EQ(p.sz.sumdim2, 10);
  EXPECT_EQ(p.sz.sumdim4, 82);
}

TEST(Pass1, FiniteMixturesHaveOneDimension) {
  // The DIM clause may be left out or stand among the others; a value other
  // than 1 is the second pass's to refuse.
  Pass p = pass1(
      "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = p; WEIGHTS = w; NAME = u;\n"
      "DEFINE FINITE MIXTURE DISTRIBUTION; NAME = v; DIMENSION = 1;\n"
      "DEFINE FINITE MIXTURE DISTRIBUTION; DIM = 0; NAME = w;\n"
      "STARTING VALUES;\n");
  ASSERT_EQ(p.run.status, 0) << p.run.screen;
  EXPECT_EQ(p.sz.ndist, 3);
  EXPECT_EQ(p.sz.maxdim, 1);
  EXPECT_EQ(p.sz.sumdim, 3);
  EXPECT_EQ(p.sz.sumdim2, 3);
}

TEST(Pass1, DefinitionsModelsAndStartingValues) {
  Pass p = pass1(
      "OPTION ITERATIONS = 12;\n"
      "DEFINE MATRIX M; DIM = (2,3);\n"
      "DEFINE PARAMETER b; DEFINE VECTOR v; DEFINE REGRESSOR SET r; x;\n"
      "DEFINE SPLINE s; NODES = 1 2;\n"
      "DEFINE FINITE MIXTURE DISTRIBUTION; DIM = 1; FORM = ASYMMETRIC;\n"
      "DEFINE CUMULATIVE AR(1) DISTRIBUTION;\n"
      "MULTINOMIAL LOGIT MODEL; y = x;\nMULT LOGIT MODEL; y = x;\nHAZARD MODEL; c = 1;\n"
      "STARTING VALUES;\n"
      "a T 1\nb TF 2\nc T GRID(0, 1, 5)\nd F AUTOMATIC\n'e e' T -1.5;\n"
      "OPTION ITERATIONS = 99;\n");
  ASSERT_EQ(p.run.status, 0) << p.run.screen;
  EXPECT_EQ(p.set.maxiter, 12);  // statements after STARTING VALUES are not read
  EXPECT_EQ(p.sz.nparname, 3);
  EXPECT_EQ(p.sz.nregset, 1);
  EXPECT_EQ(p.sz.nspline, 1);
  EXPECT_EQ(p.sz.ndist, 2);
  EXPECT_EQ(p.sz.sumdim, 2);
  EXPECT_EQ(p.sz.nmodel, 3);
  EXPECT_EQ(p.sz.nstartval, 5);
  EXPECT_EQ(p.sz.ngrid, 1);
  EXPECT_EQ(p.sz.nparext, 11);
}

TEST(Pass1, StartingValuesCountAMalformedGridEntry) {
  // The GRID entry that does not read is counted through its ')', so that
  // the second pass reaches it and shows it.
  Pass p = pass1("STARTING VALUES; a T 1 b T GRID(0, 1) c T 2;");
  ASSERT_EQ(p.run.status, 0);
  EXPECT_EQ(p.sz.nstartval, 3);
  EXPECT_EQ(p.sz.ngrid, 1);
  // Without its ';' the statement is counted to the end of the text.
  p = pass1("STARTING VALUES; a T 1\nb T 2\n");
  ASSERT_EQ(p.run.status, 0);
  EXPECT_EQ(p.sz.nstartval, 2);
}

TEST(Pass1, Errors) {
  const std::string nosv =
      "\n"
      "ERROR:  kEZ did not read any starting values.  All model parameters must\n"
      "be initialized with a \"starting values\" statement.  If you specified\n"
      "such a statement, did you end the preceding statement with a semicolon?\n";
  const std::string normal =
      "ERROR encountered in the definition of a normal distribution.  The syntax is:\n"
      "\n"
      "   DEFINE NORMAL DISTRIBUTION;  DIM = n;\n"
      "      [NUMBER OF INTEGRATION POINTS = n [n...n];]\n"
      "      NAME = [name]; [REF = ...;]\n"
      "         :\n"
      "      NAME = [name]; [REF = ...;]\n"
      "      [RESTRICTIONS [sigma(n)=sigma(n) rho(n,n)=rho(n,n)];]\n"
      "      [SEARCH=CHOLESKY;]\n";
  struct {
    const char* text;
    std::string screen;
  } const t[] = {
      {"PROBIT MODEL; y = x;\nSTARTING VALUE b T 1;\n", nosv},
      {"DEFINE NORMAL DISTRIBUTION;\nNAME = a;\nSTARTING VALUES;\n",
       "\nNAME = a;\n^\n" + normal},
      {"DEFINE NORMAL DISTRIBUTION; DIM = -2;\nSTARTING VALUES;\n",
       "\nDEFINE NORMAL DISTRIBUTION; DIM = -2;\n" + std::string(36, ' ') + "^\n" + normal},
      {"DEFINE NORMAL DISTRIBUTION; DIM = 1;\nNUMBER OF INTEGRATION POINTS = 4 x;\n",
       "\nNUMBER OF INTEGRATION POINTS = 4 x;\n" + std::string(33, ' ') + "^\n" + normal},
      {"DEFINE FINITE MIXTURE DISTRIBUTION; DIM = x;\n",
       "\nDEFINE FINITE MIXTURE DISTRIBUTION; DIM = x;\n" + std::string(41, ' ') +
           "^\n\n"
           "ERROR encountered in the definition of a finite mixture\n"
           "definition.  The syntax is:\n"
           "\n"
           "DEFINE FINITE MIXTURE DISTRIBUTION;  DIM = 1;\n"
           "   FORM = ASYMMETRIC;\n"
           "   POINTS = vector;  WEIGHTS = vector;\n"
           "   NAME = [name]; [REF = ...;]\n"},
      {"DEFINE MATRIX M; DIM = (2 3;\n",
       "\nDEFINE MATRIX M; DIM = (2 3;\n" + std::string(27, ' ') +
           "^\n"
           "ERROR encountered in a MATRIX definition.  The syntax is:\n"
           "\n"
           "      DEFINE MATRIX matrixname;  DIM = (n1,n2);\n"},
  };
  for (const auto& k : t) {
    Pass p = pass1(k.text);
    EXPECT_EQ(p.run.status, 1) << k.text;
    EXPECT_EQ(p.run.screen, k.screen) << k.text;
    EXPECT_EQ(p.run.file, k.screen) << k.text;
  }
  // The errors follow the levels that the OPTION statements before them set.
  Pass p = pass1("OPTION SCREEN INFO LEVEL = 0;\nDEFINE MATRIX M; DIM = 2;\n");
  EXPECT_EQ(p.run.status, 1);
  EXPECT_EQ(p.run.screen, "");
  EXPECT_NE(p.run.file.find("ERROR encountered in a MATRIX definition."), std::string::npos);
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

TEST(Setup, Defaults) {
  RunSettings s;
  s.fileinfolvl = 2;
  s.scrinfolvl = 0;
  s.maxiter = 3;
  s.runtitle = "x";
  setdefaults(s);
  EXPECT_EQ(s.convcrit[0], 0.1);
  EXPECT_EQ(s.convcrit[1], -1.0);
  EXPECT_EQ(s.convcrit[3], -1.0);
  EXPECT_EQ(s.steprange, (std::array<std::int32_t, 3>{-10, 4, 0}));
  EXPECT_EQ(s.outopts, (std::array<std::int32_t, 10>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.maxiter, 40);
  EXPECT_EQ(s.proficiency, 1);
  EXPECT_EQ(s.sparsity, 1);
  EXPECT_EQ(s.check99999, 1);
  EXPECT_EQ(s.ensurepdflag, 1);
  EXPECT_EQ(s.runtitle, std::string(80, ' '));
  EXPECT_EQ(s.gridfile, std::string(128, ' '));
}

TEST(Setup, SyntaxSummary) {
  auto r = testutil::runctl("", [] { syntaxstop({0, 1}); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file, "");
  EXPECT_EQ(r.screen, testutil::stmtsummary);
}


// The files a run writes, read before anything is written: the first pass's
// own reading of OPTION statements and STARTING VALUES, so a GRID entry is
// found across a line end and behind a quoted name holding ';', and a name
// that only looks like one is not. Nothing is written; where the first pass
// stops on an error, nothing is read.
TEST(Pass1, FilesTheRunWritesReadQuietly) {
  struct {
    const char* what;
    std::string text;
    bool read, grid;
    const char* gridfile;
    const char* scratchfile;
  } const t[] = {
      {"GRID with its '(' on the next line",
       "OPTION GRIDFILE = 'points.txt';\nSTARTING VALUES;\nb1 T GRID\n(0, 1, 3);\n", true, true,
       "points.txt", ""},
      {"a parameter named 'grid('", "OPTION GRIDFILE = 'points.txt';\nSTARTING VALUES;\n'grid(' T 1;\n",
       true, false, "points.txt", ""},
      {"a label GRID(0)", "STARTING VALUES;\nGRID(0) T 1;\n", true, false, "", ""},
      {"a quoted name holding ';' before a GRID entry",
       "STARTING VALUES;\n'a;b' T 1\nb1 T GRID(0, 1, 3);\n", true, true, "", ""},
      {"the last of several names, SCRATCHDSN as SCRATCHFILE",
       "OPTION GRIDFILE = 'one.txt';\nOPTION SCRATCHFILE = 'one.scr';\n"
       "OPTION GRIDFILE = \"two.txt\";\nOPTION SCRATCHDSN = 'two.scr';\n"
       "STARTING VALUES; a T GRID(0,1,2);\n",
       true, true, "two.txt", "two.scr"},
      {"options after the STARTING VALUES are not read",
       "STARTING VALUES; a T 1;\nOPTION GRIDFILE = 'late.txt';\n", true, false, "", ""},
      {"WEIGHT and OBSERVATIONS are not checked against the data set",
       "OPTION WEIGHT = nosuch;\nOPTION OBSERVATIONS = 999999;\nOPTION SCRATCHFILE = 's';\n"
       "STARTING VALUES; a T 1;\n",
       true, false, "", "s"},
      {"an unknown option", "OPTION GRIDFILE = 'g';\nOPTION NOSUCH;\nSTARTING VALUES; a T GRID(0,1,2);\n",
       false, false, "", ""},
      {"a yes/no option that is neither",
       "OPTION GRIDFILE = 'g';\nOPTION HUBER = maybe;\nSTARTING VALUES; a T GRID(0,1,2);\n", false,
       false, "", ""},
      {"a DEFINE the first pass refuses",
       "OPTION GRIDFILE = 'g';\nDEFINE NORMAL DISTRIBUTION; DIM = x;\nSTARTING VALUES; a T GRID(0,1,2);\n",
       false, false, "", ""},
      {"no STARTING VALUES", "OPTION GRIDFILE = 'g';\nDSN = data;\n", false, false, "", ""},
      // The text itself asks for messages on both channels before its error.
      {"an unknown option after the info levels",
       "OPTION FILE INFO LEVEL = 3;\nOPTION SCREEN INFO LEVEL = 3;\nOPTION NOSUCH;\n"
       "STARTING VALUES; a T GRID(0,1,2);\n",
       false, false, "", ""},
      {"a yes/no option after the info levels",
       "OPTION FILE INFO LEVEL = 3;\nOPTION SCREEN INFO LEVEL = 3;\nOPTION HUBER = maybe;\n"
       "STARTING VALUES; a T GRID(0,1,2);\n",
       false, false, "", ""},
      {"a DEFINE after the info levels",
       "OPTION FILE INFO LEVEL = 3;\nOPTION SCREEN INFO LEVEL = 3;\n"
       "DEFINE MATRIX m; DIM = (2);\nSTARTING VALUES; a T GRID(0,1,2);\n",
       false, false, "", ""},
      {"no STARTING VALUES after the info levels",
       "OPTION FILE INFO LEVEL = 3;\nOPTION SCREEN INFO LEVEL = 3;\nDSN = data;\n", false,
       false, "", ""},
      {"an empty text", "", false, false, "", ""},
  };
  for (const auto& k : t) {
    CtlFiles f;
    f.grid = !k.grid;
    const CtlRun r = runctl(k.text, [&] {
      CtlLine c(chctl);
      f = ctlfiles(c);
    });
    EXPECT_EQ(r.status, 0) << k.what;
    EXPECT_EQ(r.file, "") << k.what;
    EXPECT_EQ(r.screen, "") << k.what;
    EXPECT_EQ(f.read, k.read) << k.what;
    EXPECT_EQ(f.grid, k.grid) << k.what;
    EXPECT_EQ(f.gridfile, k.gridfile) << k.what;
    EXPECT_EQ(f.scratchfile, k.scratchfile) << k.what;
  }
}

// Every stopping point of the readers takes the cursor's flag: an error
// site added anywhere in a reading, through whichever stop it uses, neither
// writes nor ends the run in a quiet reading, whatever the levels say; the
// reading proper stops there with its message. The quiet reading of
// ctlfiles leaves the cursor as it found it.
TEST(Pass1, EveryStopOfAQuietReadingGivesUpSilently) {
  const InfoLevels loud{3, 3};
  const struct {
    const char* what;
    std::function<void(CtlLine&)> stop;
  } t[] = {
      {"ctlfail with a caret",
       [&](CtlLine& c) {
         ctlfail(c, true, loud, [](int ch) { writeline(ch, "ERROR:  a new error."); });
       }},
      {"ctlfail without a caret",
       [&](CtlLine& c) {
         ctlfail(c, false, loud, [](int ch) { writeline(ch, "ERROR:  a new error."); });
       }},
      {"the internal-bug stop", [&](CtlLine& c) { ctlbug(c, loud); }},
      {"a yes/no value", [&](CtlLine& c) { rdyesno(c, loud); }},
  };
  for (const auto& k : t) {
    for (const bool quiet : {true, false}) {
      bool missed = false;
      const CtlRun r = runctl("OPTION HUBER = maybe;\n", [&] {
        CtlLine c(chctl);
        nextline(c);
        c.col = 13;  // at "= maybe"
        c.quiet = quiet;
        try {
          k.stop(c);
        } catch (const CtlMiss&) {
          missed = true;
        }
      });
      EXPECT_EQ(missed, quiet) << k.what;
      if (quiet) {
        EXPECT_EQ(r.status, 0) << k.what;
        EXPECT_EQ(r.file, "") << k.what;
        EXPECT_EQ(r.screen, "") << k.what;
      } else {
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_NE(r.screen, "") << k.what;
        EXPECT_EQ(r.file, r.screen) << k.what;
      }
    }
  }
  const CtlRun r = runctl("OPTION HUBER = maybe;\nSTARTING VALUES; a T 1;\n", [&] {
    CtlLine c(chctl);
    const CtlFiles f = ctlfiles(c);
    EXPECT_FALSE(f.read);
    EXPECT_FALSE(c.quiet);
    // The same cursor reads on loudly: the first pass proper stops there.
    RunSettings set;
    setdefaults(set);
    Limits lim;
    limitdefaults(lim, 100);
    SpecSize sz;
    ctlpass1(c, set, lim, OptionData{50, pass1vars, 3}, sz);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.file + r.screen).find("ERROR:  ';' or '=yes;' or '=no;' expected."),
            std::string::npos)
      << r.file << r.screen;
}

}  // namespace
}  // namespace kez

