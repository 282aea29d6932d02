// A log-likelihood of +Infinity is an overflow, never a value: a case that
// gives it fails the evaluation as NaN does, so the step search halves past
// it and no report shows it. Its two sources: the negative binomial's terms
// of a count of 2 near the Poisson limit (in both forms), against
// references of overflow_ref.py (mpmath) and the Poisson limit; and a
// trivariate probit block in the far tail, whose fast integral took a
// wrong estimate of its probability, against the same block's integral in
// mpmath. End to end: the fits that showed "Infinity" end with a finite
// log-likelihood.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/lik/eqeval.h"
#include "numeric/mvntail.h"
#include "numeric/mvprobit.h"
#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"
#include "tests/estimate/test_eqworld.h"

namespace kez {
namespace {

// ---- the negative binomial's count of 2 ------------------------------------------

// log(P (P + 1) / 2) and its derivative by the predictor x of the size
// P = exp(x), from x = log 1 to log 1e307.5 (overflow_ref.py).
struct CountTwoRef {
  double x, value, dvalue;
};
const CountTwoRef kCountTwo[] = {
    {0.0, 0.0, 1.5},
    {2.302585092994046, 4.0073331852324713331, 1.9090909090909091088},
    {11.512925464970229, 22.332713749330512258, 1.999990000099999},
    {115.12925464970229, 229.56536211884463414, 2.0},
    {230.25850929940458, 459.82387141824921359, 2.0},
    {345.38776394910684, 690.0823807176537362, 2.0},
    {354.59810432108304, 708.50306146160613894, 2.0},
    {355.0586213396818, 709.4240954988036397, 2.0},
    {356.9006894140771, 713.1082316475942112, 2.0},
    {460.51701859880916, 920.3408900170583725, 2.0},
    {575.6462732485114, 1150.5993993164628951, 2.0},
    {690.7755278982137, 1380.8579086158674177, 2.0},
    {708.044916095669, 1415.3966850107780734, 2.0},
};

// The case log-likelihood terms and the derivative by the dispersion
// predictor in form 3 (size exp(x)) and form 2 (dispersion exp(-x), size
// its reciprocal), with no contribution derivative of its own (t = 0). The
// products overflowed past a size of 1.3e154: the value was +Infinity and
// the derivative 0.
TEST(NegBinCountTwo, FiniteFromSizeOneToTheTopOfTheRange) {
  for (const CountTwoRef& r : kCountTwo) {
    for (const int form : {3, 2}) {
      SCOPED_TRACE("form " + std::to_string(form) + ", x = " + std::to_string(r.x));
      testutil::World w = testutil::negbincase(2, form, form == 3 ? r.x : -r.x);
      w.caseinit();
      ASSERT_EQ(eqdispatch(1, true, w.eqcase(), w.a), 0);
      EXPECT_NEAR(w.caselnl, r.value, 4e-16 * (1.0 + r.value));
      w.nbdisp.w[0] = 0.0;
      ASSERT_EQ(eqdispatch(2, true, w.eqcase(), w.a), 0);
      const double want = form == 3 ? r.dvalue : -r.dvalue;
      EXPECT_NEAR(w.grad[38], want, 1e-15 * std::fabs(want));
    }
  }
}

// ---- whole cases at the points the fits reached ---------------------------------

using testutil::LikEval;
using testutil::LikWorld;

// The counts 2, 2, 1, 3 of four observations.
const char* const kCountsKzp = "VAR = y;\n";
const char* const kCountsRaw = "1 2\n2 2\n3 1\n4 3\n";
const char* const kDispModel =
    "DSN = cnt;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER a;\n"
    "NEGATIVE BINOMIAL MODEL; OUTCOME = y; DISPERSION = EXP(PAR a);\n"
    "  INCIDENCE = EXP(PAR b0);\nSTARTING VALUES; b0 T 0 a T -10;\n";
// One record with y = 2 in the version-1 form, its probability fixed near 1.
const char* const kScaleModel =
    "OPTION VERSION = 1;\nDSN = cnt;\nDEFINE PARAMETER s0;\nDEFINE PARAMETER b0;\n"
    "NEGATIVE BINOMIAL MODEL; OUTCOME = y;\n  SCALE = EXP(PAR s0);\n"
    "  PROBABILITY = LOGISTIC(PAR b0);\nSTARTING VALUES; s0 T 300 b0 F 1000;\n";

// The Poisson log-likelihood of the four counts at mean exp(b0), the limit
// of the negative binomial as its dispersion goes to 0: at a dispersion of
// exp(-463.7) the two agree to far below rounding.
double poisson4(double b0) {
  const double y[4] = {2, 2, 1, 3};
  double s = 0.0;
  for (double v : y) s += v * b0 - std::exp(b0) - std::lgamma(v + 1.0);
  return s;
}

// The search of the fit below stepped to a = -463.7, where the case
// log-likelihood was +Infinity; the true value is the Poisson limit's. At
// a = -720 the size exp(720) is itself beyond the double range: the
// evaluation fails (NaN), where it was +Infinity, which the step search
// took as the best point yet.
TEST(NegBinNearPoissonLimit, DispersionFormAtTheFitsPoints) {
  testutil::TempDir t;
  LikWorld w(t, "cnt", kCountsKzp, kCountsRaw, kDispModel);
  ASSERT_TRUE(w.ready()) << w.messages();
  for (const double b0 : {0.0, 0.6931471805599453}) {
    const LikEval e = w.eval(120, {b0, -463.7});
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    // Terms of about 3700 cancel: rounding of a few units of 1e-13.
    EXPECT_NEAR(e.lnl, poisson4(b0), 1e-12);
    ASSERT_EQ(e.grad1.size(), 2u);
    // d/d b0 of the Poisson limit: sum (y - mu).
    EXPECT_NEAR(e.grad1[0], 8.0 - 4.0 * std::exp(b0), 1e-13);
    EXPECT_TRUE(std::isfinite(e.grad1[1])) << e.grad1[1];
  }
  for (const int code : {100, 120}) {
    const LikEval e = w.eval(code, {0.0, -720.0});
    EXPECT_TRUE(std::isnan(e.lnl)) << e.lnl;
    if (code == 120) EXPECT_TRUE(std::isnan(e.grad1[0])) << e.grad1[0];
  }
}

// The version-1 form at s0 = 356: the size w = exp(356) squared
// overflowed. The value is w log F(1000) + 2 log(1 - F(1000)) +
// log(w (w + 1) / 2) with F the logistic, the first term below 1e-280.
TEST(NegBinNearPoissonLimit, ScaleFormAtTheFitsPoint) {
  testutil::TempDir t;
  LikWorld w(t, "cnt", kCountsKzp, "1 2\n", kScaleModel);
  ASSERT_TRUE(w.ready()) << w.messages();
  for (const double s0 : {300.0, 356.0, 612.0}) {
    SCOPED_TRACE(s0);
    const LikEval e = w.eval(120, {s0, 1000.0});
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    const double want = -2000.0 + 2.0 * s0 - std::log(2.0);
    EXPECT_NEAR(e.lnl, want, 1e-15 * std::fabs(want));
    EXPECT_NEAR(e.grad1[0], 2.0, 1e-12);
  }
  EXPECT_NEAR(w.eval(100, {356.0, 1000.0}).lnl, -1288.6931471805599, 1e-9);
}

// ---- the trivariate probit block in the far tail ------------------------------------

// A block of a trivariate probit fit's trial step: limits -37.70 (deviation
// 1.00138), -1.25 and -0.43 from below, correlations 0.4, 0.3, -0.559. Its
// log-probability is -1509.44 (overflow_ref.py); the corner sums, right
// only in absolute terms, put it near 1e-305, and the fast integral taking
// that for its estimate overflowed to +Infinity. Whatever the estimate, the
// value is that of the integral without one, below the margin. (The
// block lies far below 1e-300, where the tail method is not held to 1e-9
// of the log and the case is at the log-zero floor: 1e-7 here.)
TEST(ProbitTailBlock, TrivariateFastIntegralTakesNoWrongEstimate) {
  const double ninf = -INFINITY;
  const double lo[3] = {ninf, ninf, ninf};
  const double hi[3] = {-37.647021573458865, 1.2501918317107112, 0.4287680193996139};
  const double want = -1509.4416409068023971;
  const double r12 = -0.4, r13 = -0.3, r23 = -0.55916471535202295;
  const double plain = lntvnrect(lo, hi, r12, r13, r23);
  EXPECT_NEAR(plain, want, 1e-7 * std::fabs(want));
  for (const double guess : {1e-300, 1e-305, 1e-308, 1e-310, 1e-315, 1e-320, 5e-324}) {
    SCOPED_TRACE(guess);
    const double got = lntvnrect(lo, hi, r12, r13, r23, guess);
    EXPECT_NEAR(got, plain, 1e-12 * std::fabs(plain));
    EXPECT_LE(got, lnnormcdf(hi[0]));
  }
}

// The blocks of the two fits through the probit class's own road: the
// trivariate one above, and the pair of the correlated probit fit (limits
// -0.140 with deviation 0.636 from below, 21.90 from above, correlation
// 0.99999992) with an independent third outcome. Each is a probability
// that underflows: status "not positive" (the case's log-zero floor),
// never a probability of +Infinity.
TEST(ProbitTailBlock, BlocksOfTheFitsAreNeverAboveOne) {
  struct Block {
    const char* name;
    double lim[6];
    double S[9];
  };
  const double inf = INFINITY;
  const Block blocks[] = {
      {"trivariate",
       {-inf, -37.699152437942168, -1.2501918317107112, inf, -0.4287680193996139, inf},
       {1.0013847274579633, 0.4, 0.3, 0.4, 1, -0.55916471535202295, 0.3, -0.55916471535202295, 1}},
      {"correlated pair",
       {-0.13980701336297971, inf, -inf, 0.04909773957074183, -inf, -21.900090013244821},
       {0.63625514654279824, 0, 0.99999991850298053, 0, 1, 0, 0.99999991850298053, 0, 1}},
  };
  const double loc[3] = {0, 0, 0};
  for (const Block& b : blocks) {
    for (const int deriv : {0, 1}) {
      SCOPED_TRACE(std::string(b.name) + (deriv ? " with derivatives" : ""));
      double p = -1.0, dlim[6] = {}, dloc[3] = {}, dS[9] = {};
      std::int32_t status = 0;
      mvprobit(3, loc, loc, b.lim, b.S, p, deriv, dlim, dloc, dS, status);
      EXPECT_EQ(status, mvpnotpositive) << p;
      EXPECT_FALSE(p > 1.0) << p;
    }
  }
}

// ---- the fits end to end --------------------------------------------------------

#ifdef KEZ_EXE

struct OverflowRun {
  int status = -1;
  std::string screen, out;
};

// Runs the built kez on model.kez in t's folder with an empty keyboard.
OverflowRun overflowfit(const testutil::TempDir& t) {
  testutil::put(t.file("keys"), "");
  OverflowRun r;
  r.status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  r.screen = testutil::slurp(t.file("screen"));
  if (std::filesystem::exists(t.dir / "model.out")) r.out = testutil::slurp(t.file("model.out"));
  return r;
}

// The value after the last key on the report, NaN when there is none.
double reportedvalue(const std::string& out, const std::string& key) {
  const std::size_t at = out.rfind(key);
  if (at == std::string::npos) return NAN;
  return std::strtod(out.c_str() + at + key.size(), nullptr);
}

// No log-likelihood of Infinity: not a trial's on the screen (a failed
// trial shows NaN), not an iteration's, not the report's, which is finite
// and not above 0.
void expectfinite(const OverflowRun& r) {
  for (const std::string* s : {&r.screen, &r.out}) {
    std::istringstream in(*s);
    std::string line;
    while (std::getline(in, line)) {
      const bool lnl = line.find("LN-L =") != std::string::npos ||
                       line.find("LOG-LIKELIHOOD") != std::string::npos ||
                       line.find("Log Likelihood") != std::string::npos;
      if (lnl) EXPECT_EQ(line.find("Infinity"), std::string::npos) << line;
    }
    EXPECT_EQ(s->find("internal bug"), std::string::npos) << *s;
  }
  const double lnl = reportedvalue(r.out, "Log Likelihood:");
  EXPECT_TRUE(std::isfinite(lnl)) << r.out;
  EXPECT_LE(lnl, 0.0) << r.out;
}

// The dispersion started at exp(-10) on counts less dispersed than a
// Poisson's: the search drives it towards 0, where the report said
// "Log Likelihood: Infinity". It now ends at a finite value, the Poisson
// limit's at the estimate of b0.
TEST(OverflowFits, NegativeBinomialTowardsThePoissonLimit) {
  testutil::TempDir t("kez_overflow_nb");
  ASSERT_EQ(testutil::makedataset(t, "cnt", kCountsKzp, kCountsRaw), 0);
  testutil::put(t.file("model.kez"), kDispModel);
  const OverflowRun r = overflowfit(t);
  EXPECT_EQ(r.status, 0) << r.screen;
  expectfinite(r);
  std::istringstream rows(r.out.substr(r.out.rfind("Log Likelihood:")));
  std::string line;
  double b0 = NAN, a = NAN;
  while (std::getline(rows, line)) {
    std::istringstream f(line);
    std::string k, name, fr;
    double v;
    if (!(f >> k >> name >> fr >> v)) continue;
    if (name == "b0") b0 = v;
    if (name == "a") a = v;
  }
  ASSERT_TRUE(std::isfinite(b0) && std::isfinite(a)) << r.out;
  EXPECT_LT(a, -30.0) << r.out;
  EXPECT_NEAR(reportedvalue(r.out, "Log Likelihood:"), poisson4(b0), 5.1e-5) << r.out;
}

// The version-1 form from s0 = 300: the search passed s0 = 356 (Infinity
// there) and goes on at the true values, 2 s0 - 2000 - log 2.
TEST(OverflowFits, NegativeBinomialScaleForm) {
  testutil::TempDir t("kez_overflow_nbv1");
  ASSERT_EQ(testutil::makedataset(t, "cnt", kCountsKzp, "1 2\n"), 0);
  testutil::put(t.file("model.kez"), kScaleModel);
  const OverflowRun r = overflowfit(t);
  EXPECT_EQ(r.status, 0) << r.screen;
  expectfinite(r);
  const double s0 = reportedvalue(r.out, "  1  s0          T");
  ASSERT_TRUE(std::isfinite(s0)) << r.out;
  EXPECT_GT(s0, 356.0) << r.out;
  EXPECT_NEAR(reportedvalue(r.out, "Log Likelihood:"), 2.0 * s0 - 2000.0 - std::log(2.0), 5.1e-5)
      << r.out;
}

// Two probit fixtures with one starting value changed, for two iterations:
// a trial step of each evaluated to +Infinity (a trivariate block above its
// margin) and was taken. Both now end with a finite log-likelihood, not
// converged (status 0, as every fit that runs out of iterations).
TEST(OverflowFits, ProbitFixturesWithAFarStart) {
  struct Fit {
    const char* fixture;
    const char* from;
    const char* to;
  };
  const Fit fits[] = {
      {"closed/triprobit", "a1 T 0.3", "a1 F 38"},
      {"closed/gap3", "g3 T -0.5", "g3 T 1000"},
  };
  for (const Fit& f : fits) {
    SCOPED_TRACE(f.fixture);
    testutil::TempDir t("kez_overflow_probit");
    const std::filesystem::path src = std::filesystem::path(KEZ_FIXTURES) / f.fixture;
    for (const char* name : {"data.kzp", "data.txt"})
      std::filesystem::copy_file(src / name, t.dir / name);
    ASSERT_EQ(testutil::prepdataset(t, "data"), 0);
    std::string ctl = testutil::slurp((src / "model.kez").string());
    const std::size_t at = ctl.find(f.from);
    ASSERT_NE(at, std::string::npos);
    ctl.replace(at, std::string(f.from).size(), f.to);
    testutil::put(t.file("model.kez"), "OPTION ITERATIONS = 2;\n" + ctl);
    const OverflowRun r = overflowfit(t);
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find("convergence not achieved after 2 iterations."), std::string::npos)
        << r.screen;
    expectfinite(r);
  }
}

#endif  // KEZ_EXE

}  // namespace
}  // namespace kez
