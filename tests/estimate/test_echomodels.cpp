// The echo of the MODEL statements: the header, each type's clauses, the
// right-hand sides term by term and the building blocks, the omitted
// category of multinomial models and the stop of an unidentified
// multinomial probit model; the levels that route the echo; the
// internal-bug stops of inconsistent model code.
#include <gtest/gtest.h>

#include <string>

#include "estimate/ctl/modelframe.h"
#include "tests/estimate/test_echoworld.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

using testutil::CtlRun;
using testutil::EchoWorld;

std::string fixture(const std::string& name) {
  return std::string(KEZ_FIXTURES) + "/echo/" + name;
}
::testing::AssertionResult echohas(const std::string& out, const std::string& frag) {
  if (out.find(frag) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing:\n" << frag << "\nin:\n" << out;
}

const std::string modelbug =
    "\nERROR:  the program detected an internal bug.\nPlease report this problem to technical "
    "support.\n";

// The first record of model m's statistics block.
std::int64_t firstslot(EchoWorld& w, std::int64_t m) {
  std::int64_t s = 0, n = 0;
  statvarblock(w.out.t.statvarptr(m), w.lim.maxstatvar, s, n);
  return s;
}

// Every kind of model with its clauses and building blocks: a first term
// subtracted, three terms with their line ends, a regressor set times a
// residual, an element of a matrix and of its inverse, REFVAR forms, a
// logit model without threshold, the count models' closing parentheses.
TEST(EchoModels, EveryTypeIsGolden) {
  EchoWorld w(
      "OPTION PROFICIENCY = GURU;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE VECTOR cuts; DIM = 2;\n"
      "DEFINE MATRIX M; DIM = (2,2);\n"
      "DEFINE REGRESSOR SET X; VAR = Y T1;\n"
      "DEFINE SPLINE sp; NODES = 1 2;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u1; REF = 3;\n"
      "CONTINUOUS MODEL; KEEP IF T1 > 0; NUMERATOR; DENOMINATOR;\n"
      " OUTCOME = Y; MODEL = -PAR b0 + REGSET X * RES(DRAW=_IID, REF=u1);\n"
      "CONTINUOUS MODEL; DROP IF G > 0; OUTCOME = G;\n"
      " MODEL = PAR b0 - PAR M(2,1) * G + RES(DRAW=_LEVEL 2, REFVAR=TM);\n"
      "LOGIT MODEL; OUTCOME = Y; MODEL = PAR b1 * T1;\n"
      "ORDERED LOGIT MODEL; DENOMINATOR; OUTCOMES = Y X; THRESHOLDS = cuts;\n"
      " MODEL = PAR INV(M(1,2)) + PAR(REFVAR=T1) + REGSET(REFVAR=T2);\n"
      "ORDERED PROBIT MODEL; THRESHOLD VARS = Y (-INF=X) T1 (INF=T2);\n MODEL = X;\n"
      "PROBIT MODEL; OUTCOME = Y; THRESHOLD = b0;\n"
      " MODEL = REGSPLINE(VAR=X, REF=sp) + INTRES(DRAW=T1, REF=u1);\n"
      "TOBIT MODEL; OUTCOME = Y; LOWER LIMIT = 0; UPPER LIMIT = T1 + 1;\n"
      " MODEL = PAR b0 + RES(DRAW=_IID, REF=u1);\n"
      "HAZARD MODEL; CENSOR = Y; DURATION = T1 T2; TIMEMARKS = TM;\n"
      " MODEL = DURSPLINE(ORIGIN=T1, REF=sp) + PAR b1;\n"
      "BINOMIAL MODEL; OUTCOME = Y; EXPOSURE = T1; PROBABILITY = NORMPROB(PAR b0);\n"
      "NEGATIVE BINOMIAL MODEL; OUTCOME = Y; DISPERSION = EXP(PAR b1);\n"
      " INCIDENCE = EXP(PAR b0 + X);\n"
      "POISSON MODEL; OUTCOME = Y; EXPOSURE = T2; INCIDENCE = EXP(PAR b0);\n"
      "MULTINOMIAL LOGIT MODEL; OUTCOME = Y; MODEL 2 = PAR b0; MODEL 3 = PAR b1 - X;\n"
      "STARTING VALUES;\n"
      "b0 T 0 b1 T 0 c1 T 0 c2 T 1 m11 T 1 m21 T 0 m12 T 0 m22 T 1 x1 T 0 x2 T 0\n"
      "s1 T 0 s2 T 0 s3 T 0 sd T 1;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  const testutil::CtlRun r = w.echo(4, 0);
  ASSERT_EQ(r.status, 0) << r.file;
  const std::size_t at = r.file.find("The following models have been specified:");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.file.substr(at), testutil::slurp(fixture("models.out")));
}


// A multinomial logit model with equations for categories 2 and 3.
const std::string mnltext =
    "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
    "MULTINOMIAL LOGIT MODEL; OUTCOME = Y; MODEL 2 = PAR b0; MODEL 3 = PAR b1;\n"
    "STARTING VALUES;\nb0 T 0 b1 T 0;\n";

TEST(EchoModels, OmittedCategories) {
  struct Case {
    std::vector<std::pair<float, int>> table;
    const char* line;
  };
  const Case cases[] = {
      {{{1, 4}, {2, 3}, {3, 3}}, "   /*  Omitted category = 1  */\n"},
      {{{1, 4}, {2, 3}, {3, 3}, {4, 1}}, "   /*  Omitted categories = 1 4  */\n"},
      {{{4, 1}, {2, 3}, {3, 3}, {1, 4}}, "   /*  Omitted categories = 4 1  */\n"},
      {{{2, 3}, {3, 3}}, "   /*  Omitted category:  none  */\n"},
  };
  for (const Case& c : cases) {
    EchoWorld w(mnltext);
    ASSERT_EQ(w.read.status, 0) << w.read.screen;
    w.freq(firstslot(w, 1), c.table);
    const CtlRun r = w.echo(4, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(echohas(r.file, "   model 3 = par b1;\n" + std::string(c.line))) << c.line;
  }
  // A moments record: too little space for the tabulation.
  EchoWorld m(mnltext);
  m.moments(firstslot(m, 1), 5, 10, 30, 1, 3);
  EXPECT_TRUE(echohas(m.echo(4, 0).file, "   /*  Omitted category:  unknown  */\n"));
}

TEST(EchoModels, OmittedCategoryUnknown) {
  // One frequency category for two equations.
  EchoWorld w(mnltext, 1);
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  EXPECT_TRUE(echohas(w.echo(4, 0).file,
                  "   /*  Omitted category:  unknown  */\n"
                  "\n"
                  "NOTE:  the omitted category is unknown because too little space is\n"
                  "allocated for tabulations.  Specify \"option maximum number of frequency\n"
                  "categories\" sufficiently high.  (Its current value is 1.)\n"));
  // Records without slots (OPTION MAXIMUM NUMBER OF FREQUENCY CATEGORIES = 0)
  // print no statistics and leave the category unknown.
  EchoWorld z(mnltext, 0);
  ASSERT_EQ(z.read.status, 0) << z.read.screen;
  const CtlRun zr = z.echo(5, 0);
  EXPECT_EQ(zr.status, 0) << zr.file;
  EXPECT_TRUE(echohas(zr.file, "   /*  Omitted category:  unknown  */\n"));
  // No statistics block: too few variables tabulated.
  EchoWorld v(mnltext);
  v.out.t.statvarptr(1) = 0;
  EXPECT_TRUE(echohas(v.echo(4, 0).file,
                  "   /*  Omitted category:  unknown  */\n"
                  "\n"
                  "NOTE:  the omitted category is unknown because too few variables are\n"
                  "being tabulated.  Specify \"option maximum number of summary statistics\"\n"
                  "sufficiently high.  (Its current value is 100.)\n"));
}

// A multinomial probit model with equations for all three categories.
std::string mnptext(bool guru) {
  return std::string(guru ? "OPTION PROFICIENCY = GURU;\n" : "") +
         "DEFINE PARAMETER b0;\n"
         "MULTINOMIAL PROBIT MODEL; OUTCOME = Y;\n"
         " MODEL 1 = PAR b0 + RES(DRAW=_IID, REFVAR=X);\n"
         " MODEL 2 = RES(DRAW=_IID, REFVAR=X); MODEL 3 = RES(DRAW=_IID, REFVAR=X);\n"
         "STARTING VALUES;\nb0 T 0;\n";
}

const std::string mnperrormsg =
    "\n"
    "ERROR: a multinomial probit model is specified with model equations\n"
    "for all outcomes in the data, i.e., there is no omitted category.  Your\n"
    "model is unidentified.  Omit at least one model equation.\n"
    "(The multinomial probit algorith requires an omitted category;\n"
    "the multinomial logit model would proceed with only a warning.)\n"
    "\n"
    "This message may be suppressed by extraordinarily experienced Kez users.\n"
    "If you feel this applies to you, specify \"option proficiency=guru;\" in\n"
    "the control file.\n";

const std::string nowarning =
    "   /*  Omitted category:  none  */\n"
    "\n"
    "WARNING:  there are model specifications for all outcomes in the data,\n"
    "i.e., there is no omitted category.  Your model is not identified.\n"
    "Omit at least one model equation.\n";

TEST(EchoModels, MultinomialProbitWithoutOmittedCategory) {
  // With GURU: the warning, and the run goes on.
  EchoWorld g(mnptext(true));
  ASSERT_EQ(g.read.status, 0) << g.read.screen;
  g.freq(firstslot(g, 1), {{1, 2}, {2, 2}, {3, 2}});
  const CtlRun a = g.echo(4, 0);
  EXPECT_EQ(a.status, 0);
  EXPECT_TRUE(echohas(a.file, "   model 3 = res(draw=_iid, refvar=X);\n" + nowarning));
  // Otherwise the echo completes, then the error ends the run.
  EchoWorld w(mnptext(false));
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  w.freq(firstslot(w, 1), {{1, 2}, {2, 2}, {3, 2}});
  const CtlRun b = w.echo(4, 0);
  EXPECT_EQ(b.status, 1);
  EXPECT_TRUE(echohas(b.file, "   model 3 = res(draw=_iid, refvar=X);\n"
                          "   /*  Omitted category:  none  */\n" + mnperrormsg));
  EXPECT_EQ(b.file.find("WARNING"), std::string::npos);
  EXPECT_EQ(b.file.substr(b.file.size() - mnperrormsg.size()), mnperrormsg);
}

TEST(EchoModels, LevelsRouteTheEcho) {
  struct Case {
    int file, screen;
    bool tofile, toscreen;
  };
  const Case cases[] = {{4, 3, true, false}, {3, 4, false, true}, {3, 3, false, false},
                        {5, 4, true, true}, {0, 5, false, true}};
  for (const Case& c : cases) {
    EchoWorld w(mnltext);
    ASSERT_EQ(w.read.status, 0) << w.read.screen;
    w.freq(firstslot(w, 1), {{1, 4}, {2, 3}, {3, 3}});
    const CtlRun r = w.echo(c.file, c.screen);
    EXPECT_EQ(r.status, 0);
    const std::string line = "   /*  Omitted category = 1  */\n";
    EXPECT_EQ(r.file.find(line) != std::string::npos, c.tofile) << c.file << c.screen;
    EXPECT_EQ(r.screen.find(line) != std::string::npos, c.toscreen) << c.file << c.screen;
    if (c.tofile && c.toscreen) {
      EXPECT_EQ(r.file, r.screen);
    }
  }
  // Both levels at 3: nothing is written, yet the unidentified multinomial
  // probit model still ends the run, its message routed by the levels.
  EchoWorld p(mnptext(false));
  ASSERT_EQ(p.read.status, 0) << p.read.screen;
  p.freq(firstslot(p, 1), {{1, 2}, {2, 2}, {3, 2}});
  const CtlRun q = p.echo(3, 3);
  EXPECT_EQ(q.status, 1);
  EXPECT_EQ(q.file, mnperrormsg);
  EXPECT_EQ(q.screen, mnperrormsg);
  const CtlRun z = p.echo(0, 2);
  EXPECT_EQ(z.status, 1);
  EXPECT_EQ(z.file, "");
  EXPECT_EQ(z.screen, mnperrormsg);
}

TEST(EchoModels, DataStructureAndVersionOneNegativeBinomial) {
  EchoWorld w("OPTION VERSION = 1;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
              "NEGATIVE BINOMIAL MODEL; OUTCOME = Y; SCALE = EXP(PAR b1 + X);\n"
              " PROBABILITY = NORMPROB(PAR b0);\n"
              "STARTING VALUES;\nb0 T 0 b1 T 0;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  w.out.t.modeldsnum(1) = 2;
  const CtlRun r = w.echo(4, 0);
  ASSERT_EQ(r.status, 0) << r.file;
  EXPECT_TRUE(echohas(r.file,
                  "negative binomial model;\n"
                  "   data structure = 2;\n"
                  "   outcome = Y;\n"
                  "   scale = exp(par b1 +\n"
                  "      X);\n"
                  "   prob = normprob(par b0);\n"
                  "\n"
                  "NOTE: syntax and algorithms of Kez Version 1 apply, so that larger\n"
                  "probabilities increase the likelihood of lower outcomes, and vice\n"
                  "versa.  See the manual for details.\n"));
  EchoWorld p("DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
              "NEGATIVE BINOMIAL MODEL; OUTCOME = Y; DISPERSION = PAR b1;\n"
              " INCIDENCE = EXP(PAR b0);\n"
              "STARTING VALUES;\nb0 T 0 b1 T 0;\n");
  ASSERT_EQ(p.read.status, 0) << p.read.screen;
  EXPECT_TRUE(echohas(p.echo(4, 0).file,
                  "   exposure = ;\n"
                  "   dispersion = par b1;\n"
                  "   incidence = exp(par b0);\n"));
  // The same tables under syntax version 2 are inconsistent.
  w.set.optversion = 2;
  const CtlRun v = w.echo(4, 0);
  EXPECT_EQ(v.status, 1);
  EXPECT_TRUE(echohas(v.file, modelbug));
}

// Inconsistent model code ends the run through the internal-bug stop.
TEST(EchoModels, InconsistentModelCodeStops) {
  const std::string text =
      "DEFINE PARAMETER b1;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "LOGIT MODEL; OUTCOME = Y; MODEL = PAR b1 * T1;\n"
      "CONTINUOUS MODEL; OUTCOME = Y; MODEL = RES(DRAW=_IID, REF=e);\n"
      "STARTING VALUES;\nb1 T 0 sd T 1;\n";
  // Words from the first header word of each model: the logit model has
  // 0, -64, Y, [-3, 2], [2, 1, 1], [9, code], -99; the continuous model
  // 0, Y, [-7, 1], [7, 3, level, 1, 1, 1], -99.
  struct Case {
    const char* what;
    int model;
    int offset;  // from meqstart, or -1 for the model type
    std::int32_t value;
  };
  const Case cases[] = {
      {"unknown model type", 1, -1, 99},
      {"unknown term header", 1, 3, -6},
      {"unknown factor code", 1, 5, 6},
      {"unknown parameter kind", 1, 6, 4},
      {"unknown draw kind", 2, 5, 5},
      {"unknown reference kind", 2, 7, 3},
      {"version-1 negative binomial outside version 1", 1, -1, 54},
  };
  for (const Case& c : cases) {
    EchoWorld w(text);
    ASSERT_EQ(w.read.status, 0) << w.read.screen;
    if (c.offset < 0)
      w.out.t.modeltype(c.model) = c.value;
    else
      w.out.t.meqcode(w.out.t.meqstart(c.model) + c.offset) = c.value;
    const CtlRun r = w.echo(4, 0);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(echohas(r.file, modelbug)) << c.what;
  }
}

}  // namespace
}  // namespace kez
