// The likelihood far in the tails, one record at a time: probit-family
// probabilities below the smallest normal double (probit, ordered probit,
// a censored Tobit outcome, the NORMPROB binomial link), an event window
// whose hazard lies a hundred digits below the cumulative hazard, and the
// negative binomial at a tiny dispersion. Each log-likelihood and gradient
// is compared with an independent evaluation in 60 to 400 digits
// (tests/oracles/tails_oracle.py). End-to-end runs of kez follow: an
// estimation started in the far tail, and the gradient check at a
// log-likelihood that is not finite or very large.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "estimate/run/gridsearch.h"
#include "estimate/run/optimize.h"
#include "tests/childrun.h"
#include "tests/estimate/keylines.h"
#include "tests/estimate/likharness.h"
#include "tests/estimate/opttest.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::LikEval;
using testutil::LikWorld;
using testutil::put;
using testutil::TempDir;

struct TailCase {
  const char* name;
  const char* kzp;
  const char* raw;
  const char* control;
  std::vector<double> par;
  double lnl;
  std::vector<double> grad;
  double tol;  // relative, for the log-likelihood and each gradient element
  // The gradient's tolerance is taken relative to at least this (a gradient
  // that is the difference of terms of that size).
  double gfloor = 0.0;
};

std::ostream& operator<<(std::ostream& os, const TailCase& c) { return os << c.name; }

constexpr const char* kTailProbit =
    "DSN = data;\nDEFINE PARAMETER b;\nPROBIT MODEL; OUTCOME = y; MODEL = PAR b;\n"
    "STARTING VALUES; b T 0;\n";
constexpr const char* kTailOprobit =
    "DSN = data;\nDEFINE VECTOR cuts; DIM = 2; INCREASING;\nDEFINE PARAMETER g;\n"
    "ORDERED PROBIT MODEL; OUTCOMES = ylo yhi; THRESHOLDS = cuts;\n  MODEL = PAR g * x;\n"
    "STARTING VALUES; c1 T 0 c2 T 1 g T 0;\n";
constexpr const char* kTailTobit =
    "DSN = data;\nDEFINE PARAMETER b;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
    "TOBIT MODEL; OUTCOME = y; LOWER LIMIT = 0;\n  MODEL = PAR b + RES(DRAW=_IID, REF=e);\n"
    "STARTING VALUES; b T 0 sd T 1;\n";
constexpr const char* kTailBinom =
    "DSN = data;\nDEFINE PARAMETER b;\nBINOMIAL MODEL; OUTCOME = k; EXPOSURE = n;\n"
    "  PROBABILITY = NORMPROB(PAR b);\nSTARTING VALUES; b T 0;\n";
constexpr const char* kTailHazard =
    "DSN = data;\nDEFINE SPLINE base; NODES = 1;\n"
    "HAZARD MODEL; CENSOR = c; DURATION = d1 d2;\n  MODEL = DURSPLINE(ORIGIN=0, REF=base);\n"
    "STARTING VALUES; b0 T 0 b1 T 0;\n";
constexpr const char* kTailNegbin =
    "DSN = data;\nDEFINE PARAMETER a0;\nDEFINE PARAMETER b0;\n"
    "NEGATIVE BINOMIAL MODEL; OUTCOME = y;\n  DISPERSION = EXP(PAR a0);\n"
    "  INCIDENCE = EXP(PAR b0);\nSTARTING VALUES; a0 T 0 b0 T 0;\n";

const TailCase kTailCases[] = {
    // Phi(-38) is about 3e-316, a subnormal double.
    {"probit_y1_at_minus38", "LEVEL 1 VAR = y;\n", "1 1\n", kTailProbit, {-38.0},
     -726.55721601882013, {38.026279466575869}, 1e-12},
    {"probit_y0_at_38", "LEVEL 1 VAR = y;\n", "1 0\n", kTailProbit, {38.0},
     -726.55721601882013, {-38.026279466575869}, 1e-12},
    {"probit_y1_at_minus37_8", "LEVEL 1 VAR = y;\n", "1 1\n", kTailProbit, {-37.8},
     -718.97194628392222, {37.826418125293886}, 1e-12},
    // The lowest category (-inf, c1] at an index of 38; a finite interval
    // (c1, c2] = (0, 0.4] there.
    {"oprobit_lowest_at_38", "LEVEL 1 VAR = ylo yhi x;\n", "1 0 1 1\n", kTailOprobit,
     {0.0, 1.0, 38.0}, -726.55721601882013, {38.026279466575869, 0.0, -38.026279466575869},
     1e-12},
    {"oprobit_middle_at_38", "LEVEL 1 VAR = ylo yhi x;\n", "1 1 2 1\n", kTailOprobit,
     {0.0, 0.4, 38.0}, -711.42664893923533,
     {-1.0208502627676517e-5, 37.626568354117364, -37.626558145614737}, 1e-9},
    // An outcome at the lower limit: Phi(-b / s).
    {"tobit_censored_b38_s1", "LEVEL 1 VAR = y;\n", "1 0\n", kTailTobit, {38.0, 1.0},
     -726.55721601882013, {-38.026279466575869, 1444.998619729883}, 1e-12},
    {"tobit_censored_b76_s2", "LEVEL 1 VAR = y;\n", "1 0\n", kTailTobit, {76.0, 2.0},
     -726.55721601882013, {-19.013139733287934, 722.49930986494151}, 1e-12},
    {"binom_normprob_minus38", "LEVEL 1 VAR = k n;\n", "1 1 3\n", kTailBinom, {-38.0},
     -725.45860373015202, {38.026279466575869}, 1e-12},
    {"binom_normprob_38", "LEVEL 1 VAR = k n;\n", "1 2 3\n", kTailBinom, {38.0},
     -725.45860373015202, {-38.026279466575869}, 1e-12},
    // Log-hazard 0 up to t = 1, b1 (t - 1) after it; an event in (5, 6]
    // whose window holds exp(-200) / 50 of hazard against about 1.02 before;
  // an event in (2, 3] whose window holds 2e-10 against 1.38.
    {"hazard_window_slope_minus50", "LEVEL 1 VAR = c d1 d2;\n", "1 0 5 6\n", kTailHazard,
     {0.0, -50.0}, -204.93202300542815, {0.48, 4.0196}, 1e-12},
    {"hazard_window_slope_minus30", "LEVEL 1 VAR = c d1 d2;\n", "1 0 5 6\n", kTailHazard,
     {0.0, -30.0}, -124.43453071499558, {0.46666666666666667, 4.0322222222221286}, 1e-12},
    {"hazard_window_slope_minus20", "LEVEL 1 VAR = c d1 d2;\n", "1 0 2 3\n", kTailHazard,
     {0.5, -20.0}, -23.875610880465451, {0.21500647795020658, 1.0458781948513006}, 1e-12},
    // Dispersion a = exp(a0), mean exp(b0).
    {"negbin_y5_a1e-8", "LEVEL 1 VAR = y;\n", "1 5\n", kTailNegbin,
     {-18.420680743952367209, 1.6094379124341002818}, -1.7403022056115435,
     {-2.4999998833333346e-8, 4.6400406135409202e-16}, 1e-6, 1e-9},
    {"negbin_y1e5_a1e-8", "LEVEL 1 VAR = y;\n", "1 100000\n", kTailNegbin,
     {-18.420680743952367209, 11.512925464970228617}, -6.6759018491904945,
     {-0.00049950050116466863, -1.9700268930169781e-11}, 1e-6, 1e-5},
    {"negbin_y1e5_a1e-5", "LEVEL 1 VAR = y;\n", "1 100000\n", kTailNegbin,
     {-11.512925464970228617, 11.407564949312401836}, -284.41466437849471,
     {133.57845535678947, 5263.1578947368567}, 1e-9},
    {"negbin_y3_a1e-4", "LEVEL 1 VAR = y;\n", "1 3\n", kTailNegbin,
     {-9.2103403719761836044, 0.69314718055994528623}, -1.7124179192158856,
     {-9.9983336332793339e-5, 0.99980003999200165}, 1e-9},
    {"negbin_y40_a1e-6", "LEVEL 1 VAR = y;\n", "1 40\n", kTailNegbin,
     {-13.81551055796427363, 3.9120230054281459608}, -3.8396894995681201,
     {2.9996126962547412e-5, -9.9995000249987452}, 1e-8},
    {"negbin_y7_a0_5", "LEVEL 1 VAR = y;\n", "1 7\n", kTailNegbin,
     {-0.69314718055994528623, 1.0986122886681097821}, -3.3289192884304088,
     {-0.0031328219659756772, 1.5999999999999998}, 1e-12},
};

class TailCases : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailCases, LogLikelihoodAndGradientMatchTheReference) {
  const TailCase& c = GetParam();
  TempDir t;
  LikWorld w(t, "data", c.kzp, c.raw, c.control);
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_EQ(static_cast<std::size_t>(w.nparm()), c.par.size());
  const LikEval e = w.eval(120, c.par, 1);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_NEAR(e.lnl, c.lnl, c.tol * std::fabs(c.lnl)) << e.run.screen;
  EXPECT_EQ(w.eval(100, c.par).lnl, e.lnl);
  for (std::size_t i = 0; i < c.grad.size(); ++i)
    EXPECT_NEAR(e.grad1[i], c.grad[i], c.tol * std::max(std::fabs(c.grad[i]), c.gfloor))
        << "parameter " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Tails, TailCases, ::testing::ValuesIn(kTailCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = 'm';
                           return n;
                         });

// ---- narrow probit intervals on every road ---------------------------------

// An ordered probit whose middle category (c1, c2] is 2^-30 wide at 1, or
// 2^-33 wide at 30, where the difference of the two distribution functions
// cancels: on the direct road (no residual), on the general road (the
// direct road off), and at the nodes of an integrated intercept whose
// deviation is 1e-100 (every node the same interval; the quick road and the
// general road at the node). References: the interval alone at 800 digits
// (tests/oracles/normtail_oracle.py contrib).
struct NarrowRoadCase {
  double c1, c2, lnl, dc1, dc2, dg;
};
const NarrowRoadCase kNarrowRoad[] = {
    {1.0, 1.0 + 0x1p-30, -22.213353950468693312, -1073741824.5000000002, 1073741823.4999999998,
     1.0000000004656612872},
    {30.0, 30.0 + 0x1p-33, -473.79279549342909778, -8589934607.0000000088,
     8589934577.0000000087, 30.000000000058207661},
};

void expectnarrow(const LikEval& e, const NarrowRoadCase& c, const char* road) {
  ASSERT_EQ(e.run.status, 0) << road << e.run.screen;
  EXPECT_NEAR(e.lnl, c.lnl, 1e-12 * std::fabs(c.lnl)) << road;
  ASSERT_GE(e.grad1.size(), 3u);
  EXPECT_NEAR(e.grad1[0], c.dc1, 1e-10 * std::fabs(c.dc1)) << road;
  EXPECT_NEAR(e.grad1[1], c.dc2, 1e-10 * std::fabs(c.dc2)) << road;
  EXPECT_NEAR(e.grad1[2], c.dg, 1e-10 * std::fabs(c.dg)) << road;
}

TEST(TailsNarrow, OrderedProbitCategoryOnEveryRoad) {
  constexpr const char* kzp = "LEVEL 1 VAR = ylo yhi x;\n";
  constexpr const char* integrated =
      "DSN = data;\nDEFINE VECTOR cuts; DIM = 2; INCREASING;\nDEFINE PARAMETER g;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n  NUMBER OF INTEGRATION POINTS = 3;\n"
      "ORDERED PROBIT MODEL; OUTCOMES = ylo yhi; THRESHOLDS = cuts;\n"
      "  MODEL = PAR g * x + INTRES(DRAW=_id, REF=u);\n"
      "STARTING VALUES; c1 T 0 c2 T 1 g T 0 su T 0.5;\n";
  for (const NarrowRoadCase& c : kNarrowRoad) {
    SCOPED_TRACE(::testing::Message() << "(" << c.c1 << ", " << c.c2 << "]");
    TempDir t;
    LikWorld w(t, "data", kzp, "1 1 2 1\n", kTailOprobit);
    ASSERT_TRUE(w.ready()) << w.messages();
    const std::vector<double> par = {c.c1, c.c2, 0.0};
    testutil::OtherPass direct(w, [](PassSpec& spec) { spec.direct = true; });
    ASSERT_TRUE(direct.ready()) << direct.messages();
    ASSERT_EQ(direct.pass().directcases(), 1);
    expectnarrow(direct.eval(120, par), c, "direct");
    testutil::OtherPass general(w, [](PassSpec& spec) { spec.direct = false; });
    ASSERT_TRUE(general.ready()) << general.messages();
    ASSERT_EQ(general.pass().directcases(), 0);
    expectnarrow(general.eval(120, par), c, "general");

    TempDir ti;
    LikWorld wi(ti, "data", kzp, "1 1 2 1\n", integrated);
    ASSERT_TRUE(wi.ready()) << wi.messages();
    const std::vector<double> pari = {c.c1, c.c2, 0.0, 1e-100};
    expectnarrow(wi.eval(120, pari), c, "node, quick");
    testutil::OtherPass slow(wi, [](PassSpec& spec) { spec.nodefast = false; });
    ASSERT_TRUE(slow.ready()) << slow.messages();
    expectnarrow(slow.eval(120, pari), c, "node, general");
  }
}

// ---- the optimiser at points that are not finite -------------------------

// The gradient check at a log-likelihood of -Infinity ends the run as an
// estimation would, before any gradient line.
TEST(TailsGradCheck, AnInfiniteLogLikelihoodEndsTheRun) {
  for (const double bad : {-HUGE_VAL, HUGE_VAL}) {
    testutil::OptRun r({0.5}, {0}, "b1      ");
    r.allfree();
    r.ev.fn = [bad](int, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
                    EvalSums& s) {
      lnl = bad;
      s.grad1(1) = dnan();
    };
    double lnl = 0.0;
    r.run([&] { gradcheck(*r.c, lnl); });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.file.ends_with(
        "\nERROR: the log-likelihood cannot be computed at the starting values.\n"))
        << r.file;
    EXPECT_EQ(r.file.find("NaN"), std::string::npos) << r.file;
    EXPECT_EQ(r.ev.codes, (std::vector<int>{111}));
  }
}

// An iterate whose log-likelihood is finite but whose gradient is not ends
// the round as not converged, with the line that says so (and no attempt
// to invert a matrix of infinities).
TEST(TailsOptimize, AGradientThatIsNotFiniteEndsTheRoundWithItsLine) {
  testutil::OptRun r({-38.0}, {0}, "b       ");
  r.allfree();
  r.ev.fn = [](int, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
               EvalSums& s) {
    lnl = -726.5;
    s.grad1(1) = HUGE_VAL;
    s.grad2(1) = HUGE_VAL;
    s.mat1(1) = -HUGE_VAL;
    s.mat2(1) = -HUGE_VAL;
  };
  int conv = 9;
  r.run([&] {
    double lnl = 0.0;
    conv = optimize(*r.c, lnl);
  });
  EXPECT_EQ(r.status, 0) << r.file;
  EXPECT_EQ(conv, 0);
  EXPECT_NE(r.file.find("\nERROR:  the log-likelihood or its gradient is not finite at this "
                        "point;\noptimum may not have been reached.\n"),
            std::string::npos)
      << r.file;
  EXPECT_EQ(r.file.find("could not be inverted"), std::string::npos) << r.file;
  EXPECT_EQ(r.parval[0], -38.0);
}

#ifdef KEZ_EXE

// Runs the built kez on model.kez over the one-record data set made from
// kzp and raw; returns its status, the screen in screen and the output
// file in out.
int tailsrun(const TempDir& t, const std::string& kzp, const std::string& raw,
             const std::string& control, std::string& screen, std::string& out) {
  if (testutil::makedataset(t, "data", kzp, raw) != 0) return -1;
  put(t.file("model.kez"), control);
  put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  screen = testutil::slurp(t.file("screen"));
  out = fs::exists(t.dir / "model.out") ? testutil::slurp(t.file("model.out")) : "";
  return status;
}

// Three records y = 1, 0, 0 of an intercept probit started at b = -38,
// where Phi(b) is subnormal: the search leaves the tail and reaches the
// maximum, Phi(b) = 1/3.
TEST(TailsKez, ProbitStartedInTheFarTailReachesTheMaximum) {
  TempDir t;
  std::string screen, out;
  const int status = tailsrun(
      t, "LEVEL 1 VAR = y;\n", "1 1\n2 0\n3 0\n",
      "OPTION ITERATIONS = 20;\nOPTION NUMERICAL SEARCH;\nOPTION CONVERGE = WGN < 0.00000001;\n"
      "DSN = data;\nDEFINE PARAMETER b;\nPROBIT MODEL; OUTCOME = y; MODEL = PAR b;\n"
      "STARTING VALUES; b T -38;\n",
      screen, out);
  ASSERT_EQ(status, 0) << screen;
  const testutil::KeyRead k = testutil::readkeys(out);
  EXPECT_TRUE(k.converged) << out;
  ASSERT_TRUE(k.havelnl);
  EXPECT_NEAR(k.lnl, -1.90954250488, 0.5e-4);
  EXPECT_NE(out.find("\n  1  b           T    -.43072729"), std::string::npos) << out;
  // The first iteration's log-likelihood is the start's, in the tail.
  EXPECT_NE(out.find("ITERATION 1            LOG-LIKELIHOOD:  -726.557216"), std::string::npos)
      << out;
}

constexpr const char* kTailsSpellKzp = "LEVEL 1 VAR = c d1 d2;\n";
// A censored spell of length 10 with log-hazard 0 up to t = 1 and a slope
// after it.
std::string tailsspell(int slope) {
  return "OPTION ITERATIONS = 0;\nOPTION GRADIENTCHECK;\nDSN = data;\n"
         "DEFINE SPLINE base; NODES = 1;\nHAZARD MODEL; CENSOR = c; DURATION = d1 d2;\n"
         "  MODEL = DURSPLINE(ORIGIN=0, REF=base);\nSTARTING VALUES; b0 T 0 b1 T " +
         std::to_string(slope) + ";\n";
}

// With slope 80 the cumulative hazard overflows: the censored spell's
// survival is nil, and the gradient check stands at the log-zero floor
// with the underflow warning, as for any case of likelihood zero.
TEST(TailsKez, GradientCheckAtASurvivalOfZeroStandsAtTheFloor) {
  TempDir t;
  std::string screen, out;
  const int status = tailsrun(t, kTailsSpellKzp, "1 1 10 10\n", tailsspell(80), screen, out);
  EXPECT_EQ(status, 0) << screen;
  for (const std::string* s : {&screen, &out}) {
    EXPECT_NE(s->find("*** WARNING: likelihood underflows to zero for ID = 1 ***\n"),
              std::string::npos)
        << *s;
    EXPECT_NE(s->find("\nLog Likelihood:          -745.13321910\n"), std::string::npos) << *s;
    EXPECT_EQ(s->find("NaN"), std::string::npos) << *s;
  }
}

// A Tobit variance that overflows: the log-likelihood cannot be computed,
// and the gradient check stops the run as the estimation does.
TEST(TailsKez, GradientCheckAtALogLikelihoodThatCannotBeComputedStops) {
  TempDir t;
  std::string screen, out;
  const int status = tailsrun(
      t, "VAR = x y;\n", "1 0.5 1.2\n2 -1 0.3\n3 2 2.5\n4 0.1 -0.7\n",
      "OPTION ITERATIONS = 0;\nOPTION GRADIENTCHECK;\nDSN = data;\nDEFINE PARAMETER b0;\n"
      "DEFINE PARAMETER b1;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "TOBIT MODEL; OUTCOME = y; LOWER LIMIT = 0;\n"
      "  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_IID, REF=e);\n"
      "STARTING VALUES; b0 T 0 b1 T 0 sd T 1e155;\n",
      screen, out);
  EXPECT_EQ(status, 1) << screen;
  const std::string msg = "ERROR: the log-likelihood cannot be computed at the starting values.\n";
  EXPECT_NE(screen.find(msg), std::string::npos) << screen;
  EXPECT_NE(out.find(msg), std::string::npos) << out;
  EXPECT_EQ(out.find("Log Likelihood:"), std::string::npos) << out;
  EXPECT_EQ(out.find("NaN"), std::string::npos) << out;
}

// With slope 50 the log-likelihood is -5.41e193, finite: its line carries
// the whole number in a field that grows to hold it.
TEST(TailsKez, GradientCheckWritesAVeryLargeLogLikelihoodWhole) {
  TempDir t;
  std::string screen, out;
  const int status = tailsrun(t, kTailsSpellKzp, "1 1 10 10\n", tailsspell(50), screen, out);
  ASSERT_EQ(status, 0) << screen;
  const std::string key = "\nLog Likelihood:";
  const std::size_t p = out.find(key);
  ASSERT_NE(p, std::string::npos) << out;
  const std::string line = out.substr(p + 1, out.find('\n', p + 1) - p - 1);
  EXPECT_EQ(line.find('*'), std::string::npos) << line;
  // A blank after the key text, the sign, the 194 digits of the integer
  // part, the point and 8 decimals, the field just as wide.
  ASSERT_EQ(line.size(), 15u + 1u + 1u + 194u + 1u + 8u) << line;
  EXPECT_EQ(line.substr(15, 2), " -");
  EXPECT_EQ(line.substr(line.size() - 9, 1), ".");
  const double v = std::stod(line.substr(15));
  EXPECT_NEAR(v, -5.4143565535739966467e+193, 1e-13 * 5.42e193);
  EXPECT_NE(screen.find(line + "\n"), std::string::npos);
}

#endif  // KEZ_EXE

}  // namespace
}  // namespace kez
