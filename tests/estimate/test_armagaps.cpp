// ARMA residuals over long time gaps: the autocovariances are formed up to
// the largest gap of the case, so an MA(1), AR(2) and ARMA(1,1) residual
// over times 1 and 65 (and up to the limit of 10000) give the exact
// log-likelihood, against an evaluator written from the process's psi
// weights; a gap beyond the limit stops the data pass with a message naming
// the observation, its gap and the limit (exit 1), where the lag recursion
// needs it, and never elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "estimate/ctl/distcodes.h"
#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using Dbls = std::vector<double>;
using testutil::LikEval;
using testutil::LikWorld;

// An ARMA(p, q) process with coefficients phi and theta and innovation
// standard deviation s.
struct GapProcess {
  const char* def;    // the DEFINE statement
  const char* start;  // its starting values
  Dbls phi, theta;
  double s;
};

// gamma_h = s^2 sum_j psi_j psi_(j+h) from the psi weights of the causal
// representation, psi_j = theta_j + sum_i phi_i psi_(j-i), summed in long
// double until the weights have died away (the processes here have roots
// well inside the unit circle).
long double gapautocov(const GapProcess& pr, std::int64_t h) {
  const std::int64_t terms = 3000;
  std::vector<long double> psi(static_cast<std::size_t>(terms + h + 1), 0.0L);
  psi[0] = 1.0L;
  for (std::int64_t j = 1; j <= terms + h; ++j) {
    long double v = j <= static_cast<std::int64_t>(pr.theta.size()) ? pr.theta[j - 1] : 0.0L;
    for (std::int64_t i = 1; i <= static_cast<std::int64_t>(pr.phi.size()) && i <= j; ++i)
      v += pr.phi[i - 1] * psi[j - i];
    psi[j] = v;
  }
  long double g = 0.0L;
  for (std::int64_t j = 0; j <= terms; ++j) g += psi[j] * psi[j + h];
  return static_cast<long double>(pr.s) * pr.s * g;
}

// The log-density of each unit's outcomes y (times t) under N(b0, S),
// summed over the units, by Cholesky in long double. S(i, i) = gamma_0 and,
// for a later outcome i of a later time than j, S(i, j) = S(j, i) =
// gamma_(t_i - t_j); outcomes whose times do not increase with their order
// (INCREASING = NO) have no covariance.
struct GapUnit {
  std::vector<std::int64_t> t;
  Dbls y;
};

double gaplnl(const GapProcess& pr, const std::vector<GapUnit>& units, double b0) {
  long double lnl = 0.0L;
  for (const GapUnit& u : units) {
    const std::size_t n = u.t.size();
    std::vector<long double> S(n * n), L(n * n, 0.0L), z(n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t hi = std::max(i, j), lo = std::min(i, j);
        const bool linked = i == j || u.t[hi] > u.t[lo];
        S[i + j * n] = linked ? gapautocov(pr, u.t[hi] - u.t[lo]) : 0.0L;
      }
    long double logdet = 0.0L, q = 0.0L;
    for (std::size_t j = 0; j < n; ++j) {
      long double d = S[j + j * n];
      for (std::size_t k = 0; k < j; ++k) d -= L[j + k * n] * L[j + k * n];
      L[j + j * n] = std::sqrt(d);
      logdet += 2.0L * std::log(L[j + j * n]);
      for (std::size_t i = j + 1; i < n; ++i) {
        long double v = S[i + j * n];
        for (std::size_t k = 0; k < j; ++k) v -= L[i + k * n] * L[j + k * n];
        L[i + j * n] = v / L[j + j * n];
      }
    }
    // z = L^-1 (y - b0); the quadratic form is z'z.
    for (std::size_t i = 0; i < n; ++i) {
      long double v = u.y[i] - b0;
      for (std::size_t k = 0; k < i; ++k) v -= L[i + k * n] * z[k];
      z[i] = v / L[i + i * n];
      q += z[i] * z[i];
    }
    lnl += -0.5L * (static_cast<long double>(n) * std::log(2.0L * M_PIl) + logdet + q);
  }
  return static_cast<double>(lnl);
}

const GapProcess kGapProcesses[] = {
    {"DEFINE MA(1) DISTRIBUTION;", "s T 1.2 t1 T 0.4", {}, {0.4}, 1.2},
    {"DEFINE AR(2) DISTRIBUTION;", "p1 T 0.5 p2 T -0.3 s T 1.2", {0.5, -0.3}, {}, 1.2},
    {"DEFINE ARMA(1,1) DISTRIBUTION;", "p1 T 0.6 s T 1.1 t1 T -0.35", {0.6}, {-0.35}, 1.1},
};

// The parameter vector: b0, then the process's in the order of its
// starting values (AR coefficients, standard deviation, MA coefficients).
Dbls gapparvec(const GapProcess& pr, double b0) {
  Dbls x{b0};
  x.insert(x.end(), pr.phi.begin(), pr.phi.end());
  x.push_back(pr.s);
  x.insert(x.end(), pr.theta.begin(), pr.theta.end());
  return x;
}

const char* const kGapKzp = "LEVEL 1 VAR = g;\nLEVEL 2 VAR = tm y;\n";

std::string gapcontrol(const GapProcess& pr, const char* timevar = " TIMEVAR = tm;") {
  return std::string("DSN = arm;\nDEFINE PARAMETER b0;\n") + pr.def + timevar +
         " NAME = a;\n"
         "CONTINUOUS MODEL; OUTCOME = y; MODEL = PAR b0 + RES(DRAW=_IID, REF=a);\n"
         "STARTING VALUES; b0 T 4 " + pr.start + ";\n";
}

// The raw records of the units, observation IDs from 1.
std::string gapraw(const std::vector<GapUnit>& units) {
  std::string raw;
  for (std::size_t k = 0; k < units.size(); ++k)
    for (std::size_t i = 0; i < units[k].t.size(); ++i)
      raw += std::to_string(k + 1) + " 0 " + std::to_string(units[k].t[i]) + " " +
             std::to_string(units[k].y[i]) + "\n";
  return raw;
}

// Times 1 and 65 (the gap one beyond the old table of 64 lags), a unit
// with gaps of 1 and up to the limit, and a unit of one outcome.
TEST(ArmaGaps, LongGapsGiveTheExactLogLikelihood) {
  const std::vector<GapUnit> units = {
      {{1, 65}, {3.5, 4.25}},
      {{1, 2, 5, 10001}, {2.75, 5.5, 3.0, 4.5}},
      {{7}, {5.0}},
  };
  for (const GapProcess& pr : kGapProcesses) {
    SCOPED_TRACE(pr.def);
    testutil::TempDir t;
    LikWorld w(t, "arm", kGapKzp, gapraw(units), gapcontrol(pr));
    ASSERT_TRUE(w.ready()) << w.messages();
    const Dbls x = gapparvec(pr, 4.0);
    const LikEval e = w.eval(100, x);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    EXPECT_EQ(e.run.screen.find("internal bug"), std::string::npos) << e.run.screen;
    const double want = gaplnl(pr, units, 4.0);
    EXPECT_NEAR(e.lnl, want, 1e-12 * std::fabs(want));
    testutil::gradcheck(w, x);
  }
}

// The gap of 64 alone, against gamma_0 and gamma_64 written out: the
// bivariate normal density of the two outcomes.
TEST(ArmaGaps, GapOf64AgainstItsTwoAutocovariances) {
  const std::vector<GapUnit> units = {{{1, 65}, {3.5, 4.25}}};
  for (const GapProcess& pr : kGapProcesses) {
    SCOPED_TRACE(pr.def);
    testutil::TempDir t;
    LikWorld w(t, "arm", kGapKzp, gapraw(units), gapcontrol(pr));
    ASSERT_TRUE(w.ready()) << w.messages();
    const double g0 = static_cast<double>(gapautocov(pr, 0));
    const double g64 = static_cast<double>(gapautocov(pr, 64));
    const double det = g0 * g0 - g64 * g64;
    const double e1 = 3.5 - 4.0, e2 = 4.25 - 4.0;
    const double want =
        -std::log(2.0 * M_PI) - 0.5 * std::log(det) -
        0.5 * (g0 * e1 * e1 - 2.0 * g64 * e1 * e2 + g0 * e2 * e2) / det;
    const LikEval e = w.eval(100, gapparvec(pr, 4.0));
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    EXPECT_NEAR(e.lnl, want, 1e-13 * std::fabs(want));
  }
}

// Times that need not increase: the largest gap from an earlier outcome to
// a later one (5, between the first two), not the last time less the
// first (2), bounds the autocovariances formed; the third outcome, earlier
// than the second, has no covariance with it.
TEST(ArmaGaps, TimesThatNeedNotIncrease) {
  const std::vector<GapUnit> units = {{{1, 6, 3}, {3.5, 4.25, 2.75}}, {{2, 4}, {5.5, 3.0}}};
  for (const GapProcess& pr : kGapProcesses) {
    SCOPED_TRACE(pr.def);
    testutil::TempDir t;
    LikWorld w(t, "arm", kGapKzp, gapraw(units),
               gapcontrol(pr, " TIMEVAR = tm; INCREASING = NO;"));
    ASSERT_TRUE(w.ready()) << w.messages();
    const Dbls x = gapparvec(pr, 4.0);
    const double want = gaplnl(pr, units, 4.0);
    EXPECT_NEAR(w.eval(100, x).lnl, want, 1e-12 * std::fabs(want));
    testutil::gradcheck(w, x);
  }
}

// A gap one beyond the limit: the data pass stops at the record that makes
// it, naming the observation, the gap and the limit, where the process
// needs the lag recursion (AR(2), ARMA(1,1)); an MA(1) needs its
// autocovariances only up to its order and an AR(1) has a closed form, so
// both run.
TEST(ArmaGaps, GapBeyondTheLimitStopsTheDataPass) {
  const std::vector<GapUnit> units = {
      {{1, 2}, {3.5, 4.25}},
      {{1, 3, 10002}, {2.75, 5.5, 3.0}},
  };
  for (const GapProcess& pr : kGapProcesses) {
    SCOPED_TRACE(pr.def);
    testutil::TempDir t;
    LikWorld w(t, "arm", kGapKzp, gapraw(units), gapcontrol(pr));
    if (pr.phi.empty()) {
      ASSERT_TRUE(w.ready()) << w.messages();
      const LikEval e = w.eval(100, gapparvec(pr, 4.0));
      const double want = gaplnl(pr, units, 4.0);
      EXPECT_NEAR(e.lnl, want, 1e-12 * std::fabs(want));
      continue;
    }
    EXPECT_FALSE(w.ready());
    EXPECT_EQ(w.pass().run.status, 1);
    const std::string tail =
        pr.phi.size() == 2
            ? "  The autocovariances of an AR(2)\nresidual are formed for gaps up to 10000.\n"
            : "  The autocovariances of an ARMA(1,1)\nresidual are formed for gaps up to 10000.\n";
    EXPECT_EQ(w.messages(),
              "\nERROR:  ARMA time variable 'tm' has a gap of 10001.0 within a unit of\n"
              "level 1 (obs=2, ID=2, branch=1-3)." + tail);
    EXPECT_EQ(w.messages().find("internal bug"), std::string::npos);
  }
  testutil::TempDir t;
  const GapProcess ar1{"DEFINE AR(1) DISTRIBUTION;", "p1 T 0.5 s T 1.2", {0.5}, {}, 1.2};
  LikWorld w(t, "arm", kGapKzp, gapraw(units), gapcontrol(ar1));
  ASSERT_TRUE(w.ready()) << w.messages();
  const double want = gaplnl(ar1, units, 4.0);
  EXPECT_NEAR(w.eval(100, gapparvec(ar1, 4.0)).lnl, want, 1e-12 * std::fabs(want));
}

#ifdef KEZ_EXE
// The built kez on the same data: the message on the screen and status 1.
TEST(ArmaGaps, KezStopsWithStatusOne) {
  testutil::TempDir t;
  const std::vector<GapUnit> units = {{{1, 10002}, {3.5, 4.25}}};
  ASSERT_EQ(testutil::makedataset(t, "arm", kGapKzp, gapraw(units)), 0);
  testutil::put(t.file("model.kez"), gapcontrol(kGapProcesses[1]));
  testutil::put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  const std::string screen = testutil::slurp(t.file("screen"));
  EXPECT_EQ(status, 1) << screen;
  EXPECT_NE(screen.find("ERROR:  ARMA time variable 'tm' has a gap of 10001.0 within a unit of\n"
                        "level 1 (obs=1, ID=1, branch=1-2)."),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("internal bug"), std::string::npos) << screen;
}
#endif

}  // namespace
}  // namespace kez
