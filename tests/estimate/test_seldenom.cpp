// A selection model estimated by its conditional likelihood: a probit of
// being selected in both the numerator and the denominator, and a
// continuous outcome sharing a two-dimensional normal residual with it
// (DRAW=_id), over selected records only. Where a denominator probability
// is zero the conditional likelihood is undefined: the evaluation fails
// instead of letting the numerator's and the denominator's log-zero floors
// cancel. The reference log-likelihoods come from
// tests/oracles/selection_oracle.py (mpmath).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

std::filesystem::path seldfolder() {
  return std::filesystem::path(KEZ_FIXTURES) / "lik" / "selection";
}

// Parameters a0 aw b0 bx s1 sd rho.
std::vector<double> seldpoint(double a0, double aw, double b0, double bx, double sd, double rho) {
  return {a0, aw, b0, bx, 1.0, sd, rho};
}

struct SeldCase {
  const char* what;
  std::vector<double> par;
  double lnl;  // NaN: the evaluation fails
};

// The log-likelihood where every denominator is a probability (also one
// far in the tail), and a failed evaluation, with and without derivatives,
// where some or all of them are zero.
TEST(SelectionDenominator, ZeroDenominatorFailsTheEvaluation) {
  TempDir t;
  LikWorld w(t, seldfolder());
  ASSERT_TRUE(w.ready()) << w.messages();
  const double nan = std::nan("");
  const SeldCase cases[] = {
      {"near the maximum", seldpoint(-0.1, 1.2, 1, 0.3, 0.5, 0.7), -186.79175989290398819},
      {"ordinary starting values", seldpoint(0.2, 0.5, 1, 0.4, 0.8, 0.3),
       -257.09260502981275811},
      {"denominators in the far tail", seldpoint(-30, 0.5, 1, 0.4, 0.8, 0.3),
       -12663.653182603863012},
      // Every numerator and denominator at the floor.
      {"all denominators zero", seldpoint(-2502, 0.5, 1, 0.4, 0.8, -0.99999), nan},
      // Denominators zero only for the records with small w.
      {"some denominators zero", seldpoint(-45, 20, 1, 0.4, 0.8, 0.3), nan},
  };
  for (const SeldCase& c : cases) {
    for (int code : {100, 120}) {
      const LikEval e = w.eval(code, c.par);
      EXPECT_EQ(e.run.status, 0) << c.what << "\n" << e.run.screen;
      if (std::isnan(c.lnl)) {
        EXPECT_TRUE(std::isnan(e.lnl)) << c.what << " (code " << code << "): " << e.lnl;
      } else {
        EXPECT_NEAR(e.lnl, c.lnl, 1e-9 * std::fabs(c.lnl)) << c.what << " (code " << code << ")";
      }
    }
  }
  testutil::gradcheck(w, seldpoint(-0.1, 1.2, 1, 0.3, 0.5, 0.7));
}

#ifdef KEZ_EXE

// Starting values at which every denominator is zero: the run stops with
// the message for a log-likelihood that cannot be computed, status 1.
TEST(SelectionDenominator, ZeroDenominatorAtTheStartingValues) {
  TempDir t;
  for (const char* f : {"data.kzp", "data.txt"})
    std::filesystem::copy_file(seldfolder() / f, t.dir / f);
  ASSERT_EQ(testutil::prepdataset(t, "data"), 0);
  std::string ctl = testutil::slurp((seldfolder() / "model.kez").string());
  const std::string from = "a0 T -.1 aw T 1.2 b0 T 1 bx T .3 s1 F 1 sd T .5 rho T .7";
  ASSERT_NE(ctl.find(from), std::string::npos);
  ctl.replace(ctl.find(from), from.size(),
              "a0 T -2502 aw T .5 b0 T 1 bx T .4 s1 F 1 sd T .8 rho T -.99999");
  testutil::put(t.file("model.kez"), ctl);
  testutil::put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  EXPECT_EQ(status, 1);
  const std::string screen = testutil::slurp(t.file("screen"));
  const std::string out = testutil::slurp(t.file("model.out"));
  for (const std::string& s : {screen, out}) {
    EXPECT_NE(s.find("ERROR: the log-likelihood cannot be computed at the starting values.\n"
                     "The first observation concerned has ID=1."),
              std::string::npos)
        << s;
    EXPECT_EQ(s.find("Log Likelihood:"), std::string::npos) << s;
  }
}

#endif

}  // namespace
}  // namespace kez
