// Models at the edges of what a control file may state, end to end on six
// observations: right-hand sides that are empty (the index 0, or the side's
// syntax message where the class needs a block), a hazard model whose spells
// have no end, a start and a grid search whose points overflow. Each case runs the
// built kez with an empty keyboard and checks the exit status, lines the
// screen must hold, the log-likelihood the report prints against the
// reference of emptyindex_ref.py (mpmath), and that no run reaches the
// internal-bug stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;

// x a regressor, d a binary outcome, n a count, c, t1 and t2 a spell.
const char* const edgekzp = "VAR = x d n c t1 t2;\n";
const char* const edgeraw =
    "1 0.5 1 0 1 0 2\n2 -1 0 3 0 1 1\n3 2 1 1 1 0.5 3\n"
    "4 0.1 0 2 0 2 2\n5 1.5 1 0 1 1 4\n6 -0.3 0 4 0 3 3\n";
#define EDGEHEAD "DSN = data;\nDEFINE PARAMETER b0;\n"
#define EDGESPLINE "DEFINE SPLINE dur; NODES = 0 5;\n"
#define EDGEHAZSTART "STARTING VALUES; b0 T 0 h1 T 0 h2 T 0 h3 T 0;\n"

#define EDGENEGBIN                                                                 \
  "DEFINE PARAMETER b1;\nDEFINE PARAMETER a0;\n"                                    \
  "NEGATIVE BINOMIAL MODEL; OUTCOME = n; DISPERSION = EXP(PAR a0);\n"                \
  "  INCIDENCE = EXP(PAR b0 + PAR b1 * x);\n"
#define EDGESTARTFAILS                                                       \
  {"ERROR: the log-likelihood cannot be computed at the starting values.", \
   "The first observation concerned has ID=1."}

struct EdgeCase {
  const char* name;
  const char* ctl;  // over the data set 'data'
  int status;
  std::vector<std::string> lines;  // lines the screen must hold
  double lnl = NAN;                // the report's log-likelihood, when it ends
};

std::ostream& operator<<(std::ostream& os, const EdgeCase& c) { return os << c.name; }

// Six observations with d = 1, 0, 1, 0, 1, 0 and n = 0, 3, 1, 2, 0, 4.
const double edgehalf = -4.1588830833596719;   // 6 ln(1/2)
const double edgepois0 = -11.662960480135946;  // sum(-1 - ln n!)
const double edgepoismax = -10.554704242476039;

const EdgeCase edgecases[] = {
    // An empty right-hand side is the index 0.
    {"logitempty", EDGEHEAD "LOGIT MODEL; OUTCOME = d; MODEL = ;\nSTARTING VALUES; b0 T 0;\n", 0,
     {}, edgehalf},
    {"logitplus", EDGEHEAD "LOGIT MODEL; OUTCOME = d; MODEL = + ;\nSTARTING VALUES; b0 T 0;\n", 0,
     {}, edgehalf},
    {"probitempty", EDGEHEAD "PROBIT MODEL; OUTCOME = d; MODEL = ;\nSTARTING VALUES; b0 T 0;\n",
     0, {}, edgehalf},
    {"poissonempty",
     EDGEHEAD "POISSON MODEL; OUTCOME = n; INCIDENCE = EXP();\nSTARTING VALUES; b0 T 0;\n", 0, {},
     edgepois0},
    {"mnlempty",
     EDGEHEAD "MULTINOMIAL LOGIT MODEL; OUTCOME = d; MODEL 1 = ;\nSTARTING VALUES; b0 T 0;\n", 0,
     {}, edgehalf},
    // Classes that need a block: no duration spline could start a spell; a
    // dispersion of 0 fails every evaluation; the residual is required.
    {"hazardempty",
     EDGEHEAD EDGESPLINE "HAZARD MODEL; CENSOR = c; DURATION = t1 t2; MODEL = ;\n" EDGEHAZSTART,
     1,
     {"HAZARD MODEL; CENSOR = c; DURATION = t1 t2; MODEL = ;",
      "                                                     ^",
      "ERROR encountered while reading a hazard model", "specification.  The syntax is:",
      "   MODEL = building_block [{+|-} building_block] [...];"}},
    {"negbinempty",
     EDGEHEAD "NEGATIVE BINOMIAL MODEL; OUTCOME = n; DISPERSION = ;\n"
              "  INCIDENCE = EXP(PAR b0);\nSTARTING VALUES; b0 T 0;\n",
     1,
     {"ERROR encountered while reading a negative binomial model",
      "   DISPERSION = building_block [{+|-} building_block] [...];"}},
    {"tobitempty",
     EDGEHEAD "TOBIT MODEL; OUTCOME = x; LOWER LIMIT = 0; MODEL = ;\nSTARTING VALUES; b0 T 0;\n",
     1, {"ERROR: a Tobit model specification is incomplete."}},
    {"contempty",
     EDGEHEAD "CONTINUOUS MODEL; OUTCOME = x; MODEL = ;\nSTARTING VALUES; b0 T 0;\n", 1,
     {"ERROR: a continuous model specification is incomplete.  At a minimum,"}},
    // An empty DURATION list needs time marks to end the spells.
    {"hazardnodur",
     EDGEHEAD EDGESPLINE
     "HAZARD MODEL; CENSOR = c; DURATION = ;\n"
     "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b0 * x;\n" EDGEHAZSTART,
     1,
     {"HAZARD MODEL; CENSOR = c; DURATION = ;", "                                     ^",
      "ERROR: 2 variables or expressions expected, 0 read."}},
    {"hazardnodurmarks",
     EDGEHEAD EDGESPLINE
     "HAZARD MODEL; CENSOR = c; DURATION = ; TIMEMARKS = ;\n"
     "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b0 * x;\n" EDGEHAZSTART,
     1, {"ERROR: 2 variables or expressions expected, 0 read."}},
    // exp(800) and exp(900) overflow: every grid point fails.
    {"gridoverflow",
     EDGEHEAD "POISSON MODEL; OUTCOME = n; INCIDENCE = EXP(PAR b0);\n"
              "STARTING VALUES; b0 T GRID(800,900,2);\n",
     1,
     {"ERROR: All function evaluations in the grid search failed.",
      "Please specify better starting values."}},
    // A count mean of exp(720) overflows in either count class: the start
    // there cannot be computed, and a grid of such points fails at every
    // point (the negative binomial used to put every case at the log-zero
    // floor and iterate from there).
    {"poisstart720",
     EDGEHEAD "DEFINE PARAMETER b1;\n"
              "POISSON MODEL; OUTCOME = n; INCIDENCE = EXP(PAR b0 + PAR b1 * x);\n"
              "STARTING VALUES; b0 T 720 b1 T 0;\n",
     1, EDGESTARTFAILS},
    {"negbinstart720",
     EDGEHEAD EDGENEGBIN "STARTING VALUES; b0 T 720 b1 T 0 a0 T 0;\n", 1, EDGESTARTFAILS},
    {"negbingridoverflow", EDGEHEAD EDGENEGBIN "STARTING VALUES; b0 T GRID(720,900,3) b1 T 0 a0 T 0;\n",
     1,
     {"ERROR: All function evaluations in the grid search failed.",
      "Please specify better starting values."}},
    // One point overflows, the other starts the estimation, which reaches
    // the maximum at b0 = ln(mean n).
    {"gridpartial",
     "OPTION CONVERGE = WGN < 1E-6;\n" EDGEHEAD "POISSON MODEL; OUTCOME = n; INCIDENCE = EXP(PAR b0);\n"
              "STARTING VALUES; b0 T GRID(-1,800,2);\n",
     0, {"Optimal grid point (ln-L = -17.87023713):", "  b0            -1.0 "}, edgepoismax},
};

std::vector<std::string> edgelines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

class RunEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(RunEdges, StatusLinesAndLogLikelihood) {
  const EdgeCase& c = GetParam();
  testutil::TempDir t(std::string("kez_edge_") + c.name);
  ASSERT_EQ(testutil::makedataset(t, "data", edgekzp, edgeraw), 0);
  testutil::put(t.file("model.kez"), c.ctl);
  testutil::put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  const std::string screen = testutil::slurp(t.file("screen"));
  const std::string out = fs::exists(t.dir / "model.out") ? testutil::slurp(t.file("model.out")) : "";
  EXPECT_EQ(status, c.status) << screen;
  EXPECT_EQ(screen.find("internal bug"), std::string::npos) << screen;
  EXPECT_EQ(out.find("internal bug"), std::string::npos) << out;
  const std::vector<std::string> got = edgelines(screen);
  for (const auto& l : c.lines) {
    bool found = false;
    for (const auto& g : got) found = found || g == l;
    EXPECT_TRUE(found) << "missing line: " << l << "\n" << screen;
  }
  if (c.status != 0) {
    EXPECT_EQ(out.find("Log Likelihood:"), std::string::npos) << out;
    return;
  }
  // The report's log-likelihood, printed with four decimals.
  const std::string key = "Log Likelihood:";
  const std::size_t at = out.rfind(key);
  ASSERT_NE(at, std::string::npos) << out;
  const double lnl = std::strtod(out.c_str() + at + key.size(), nullptr);
  EXPECT_NEAR(lnl, c.lnl, 5.1e-5) << out;
  EXPECT_NE(out.find("CONVERGED SUCCESSFULLY"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Models, RunEdges, ::testing::ValuesIn(edgecases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the built kez on model.kez over a data set made from `raw` (x, d and
// n as above); returns the exit status, the screen and the output file.
int edgerun(const std::string& name, const std::string& raw, const std::string& ctl,
            std::string& screen, std::string& out) {
  testutil::TempDir t(std::string("kez_edge_") + name);
  if (testutil::makedataset(t, "data", "VAR = x d n;\n", raw) != 0) return -1;
  testutil::put(t.file("model.kez"), ctl);
  testutil::put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  screen = testutil::slurp(t.file("screen"));
  out = fs::exists(t.dir / "model.out") ? testutil::slurp(t.file("model.out")) : "";
  return status;
}

// Three observations started where the count mean exp(800) is beyond the
// range of doubles: the log-likelihood cannot be computed, and the run ends
// with the same lines whether the gradient check is asked for or not (in
// the first iteration, or in place of the iterations). The evaluation
// writes no message of its own for the overflow.
TEST(RunEdgesStart, AMeanBeyondTheRangeOfDoublesEndsAlikeWithTheGradientCheck) {
  const char* const raw = "1 0.5 1 0\n2 -1 0 3\n3 2 1 1\n";
  const char* const poisson =
      EDGEHEAD "POISSON MODEL; OUTCOME = n; INCIDENCE = EXP(PAR b0);\nSTARTING VALUES; b0 T 800;\n";
  const char* const negbin =
      EDGEHEAD EDGENEGBIN "STARTING VALUES; b0 T 800 b1 T 0 a0 T 0;\n";
  const std::string tail =
      "\n\nERROR: the log-likelihood cannot be computed at the starting values.\n"
      "The first observation concerned has ID=1.\n";
  struct Case {
    const char* name;
    const char* options;
    const char* model;
  } const cases[] = {
      {"plain", "", poisson},
      {"gradcheck", "OPTION GRADIENTCHECK;\n", poisson},
      {"gradcheck0", "OPTION GRADIENTCHECK;\nOPTION ITERATIONS = 0;\n", poisson},
      {"negbingradcheck", "OPTION GRADIENTCHECK;\n", negbin},
  };
  for (const Case& c : cases) {
    std::string screen, out;
    const int status = edgerun(c.name, raw, std::string(c.options) + c.model, screen, out);
    EXPECT_EQ(status, 1) << c.name << "\n" << screen;
    for (const std::string* s : {&screen, &out}) {
      EXPECT_TRUE(s->ends_with(tail)) << c.name << "\n" << *s;
      EXPECT_EQ(s->find("function evaluation failed"), std::string::npos) << c.name << "\n" << *s;
      EXPECT_EQ(s->find("Log Likelihood:"), std::string::npos) << c.name << "\n" << *s;
    }
  }
}

// The first line of every warning box of a report, in order.
std::vector<std::string> boxheads(const std::string& s) {
  const std::vector<std::string> lines = edgelines(s);
  std::vector<std::string> heads;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].find(" WARNING ") != std::string::npos && lines[i][0] == '*')
      heads.push_back(lines[i + 1]);
  return heads;
}

// b1 and b2 enter the logit only as their sum: the outer products of the
// scores are singular, and under HUBER so is the numerical Hessian. Each
// matrix gets its own box, once: the BHHH matrix's names it, the numerical
// Hessian's is the one about numerically computed second derivatives.
TEST(RunEdgesBoxes, OneSmallEigenvalueBoxPerMatrix) {
  const std::string model =
      EDGEHEAD "DEFINE PARAMETER b1;\nLOGIT MODEL; OUTCOME = d; MODEL = PAR b0 * x + PAR b1 * x;\n"
               "STARTING VALUES; b0 T 0 b1 T 0;\n";
  const std::string bhhh =
      "*  The smallest eigenvalue of the BHHH matrix (the outer products of  *";
  const std::string hessian =
      "*  The smallest eigenvalue of the (numerically computed) matrix of    *";
  struct Case {
    const char* name;
    const char* options;
    std::vector<std::string> heads;
  } const cases[] = {
      {"bhhhonly", "", {bhhh}},
      {"huber", "OPTION HUBER;\n", {bhhh, hessian}},
  };
  for (const Case& c : cases) {
    std::string screen, out;
    const int status = edgerun(c.name, edgeraw, std::string(c.options) + model, screen, out);
    ASSERT_EQ(status, 0) << c.name << "\n" << screen;
    EXPECT_EQ(boxheads(out), c.heads) << c.name << "\n" << out;
    EXPECT_EQ(boxheads(screen), c.heads) << c.name << "\n" << screen;
    EXPECT_NE(out.find("\n" + bhhh + "\n" +
                       "*  the scores) is worrisomely small:   0.0000E+00                     *\n"
                       "*  This indicates that your model is not identified, and may result   *\n"
                       "*  in inaccurately reported standard errors.                          *\n"),
              std::string::npos)
        << c.name << "\n" << out;
    EXPECT_NE(out.find("  2  b1          T              0.0            ------        ------\n"),
              std::string::npos)
        << c.name << "\n" << out;
  }
}

}  // namespace
}  // namespace kez

#endif  // KEZ_EXE
