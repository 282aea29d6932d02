// Probabilities of correlated probit blocks: rectangle, one-sided and
// reflected intervals against reference values, every derivative against
// central differences, the statuses with their messages, the caller's
// matrix left untouched, and the fatal paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "common/specials.h"
#include "numeric/bivnor.h"
#include "numeric/mvprobit.h"
#include "numeric/normal.h"
#include "numeric/trivnor.h"

using namespace kez;

namespace {

const double inf = dinf();

// One block as the caller holds it: S symmetric, column-major.
struct Block {
  int n;
  std::vector<double> loc1, loc2, lim, S;

  double& s(int i, int j) { return S[(i - 1) + (j - 1) * n]; }
};

Block block2(double l1, double u1, double l2, double u2, double sd1, double sd2, double r) {
  Block b{2, {0.0, 0.0}, {0.0, 0.0}, {l1, u1, l2, u2}, {sd1, r, r, sd2}};
  return b;
}

Block block3(const double lim[6], const double sd[3], double r12, double r13, double r23) {
  Block b{3,
          {0.0, 0.0, 0.0},
          {0.0, 0.0, 0.0},
          std::vector<double>(lim, lim + 6),
          {sd[0], r12, r13, r12, sd[1], r23, r13, r23, sd[2]}};
  return b;
}

struct Result {
  double prob = 0.0;
  int status = 99;
  std::vector<double> dlim, dloc, dS;
};

// Calls mvprobit with derivatives into fresh arrays; dlim starts as a marker
// so that entries left unwritten can be seen.
Result run(const Block& b, int derivflag = 1, int filelvl = 0, int scrlvl = 0) {
  Result r;
  r.dlim.assign(2 * b.n, 777.0);
  r.dloc.assign(b.n, 0.0);
  r.dS.assign(b.n * b.n, 555.0);
  std::int32_t status = 99;
  mvprobit(b.n, b.loc1.data(), b.loc2.data(), b.lim.data(), b.S.data(), r.prob, derivflag,
           r.dlim.data(), r.dloc.data(), r.dS.data(), filelvl, scrlvl, status);
  r.status = status;
  return r;
}

double probof(const Block& b) { return run(b, 0).prob; }

// Central difference of the probability in one input of the block.
template <class F>
double central(Block b, double h, F perturb) {
  Block up = b, dn = b;
  perturb(up, h);
  perturb(dn, -h);
  return (probof(up) - probof(dn)) / (2.0 * h);
}

// Checks every derivative mvprobit returns against central differences of
// its own probability: finite limits, locations, deviations and
// correlations (both triangles moved together; the two halves must agree).
void checkderivs(const Block& b, double h, double tol) {
  Result r = run(b);
  ASSERT_EQ(r.status, 0);
  int n = b.n;
  for (int k = 1; k <= 2 * n; ++k) {
    if (std::isinf(b.lim[k - 1])) {
      EXPECT_EQ(r.dlim[k - 1], 777.0) << "infinite limit " << k << " written";
      continue;
    }
    double fd = central(b, h, [k](Block& x, double d) { x.lim[k - 1] += d; });
    EXPECT_NEAR(r.dlim[k - 1], fd, tol) << "limit " << k;
  }
  for (int o = 1; o <= n; ++o) {
    double fd1 = central(b, h, [o](Block& x, double d) { x.loc1[o - 1] += d; });
    double fd2 = central(b, h, [o](Block& x, double d) { x.loc2[o - 1] += d; });
    EXPECT_NEAR(r.dloc[o - 1], fd1, tol) << "location " << o;
    EXPECT_NEAR(r.dloc[o - 1], fd2, tol) << "location " << o;
    double fds = central(b, h, [o](Block& x, double d) { x.s(o, o) += d; });
    EXPECT_NEAR(r.dS[(o - 1) * (n + 1)], fds, tol) << "deviation " << o;
    for (int w = 1; w < o; ++w) {
      double fdr = central(b, h, [o, w](Block& x, double d) {
        x.s(o, w) += d;
        x.s(w, o) += d;
      });
      double lo = r.dS[(o - 1) + (w - 1) * n];
      double hi = r.dS[(w - 1) + (o - 1) * n];
      EXPECT_EQ(lo, hi) << "correlation " << o << "," << w;
      EXPECT_NEAR(lo + hi, fdr, tol) << "correlation " << o << "," << w;
    }
  }
}

// The standard bivariate normal density.
double phi2(double a, double b, double r) {
  double q = 1.0 - r * r;
  return std::exp(-(a * a - 2.0 * r * a * b + b * b) / (2.0 * q)) /
         (6.283185307179586 * std::sqrt(q));
}

// Plackett's identity: the derivative of the trivariate distribution
// function in rij is phi2(hi, hj; rij) times P(Xk <= hk | Xi = hi, Xj = hj).
double plackett(double hi, double hj, double hk, double rij, double rik, double rjk) {
  double q = 1.0 - rij * rij;
  double bi = (rik - rij * rjk) / q;
  double bj = (rjk - rij * rik) / q;
  double var = 1.0 - bi * rik - bj * rjk;
  return phi2(hi, hj, rij) * normcdf((hk - bi * hi - bj * hj) / std::sqrt(var));
}

}  // namespace

TEST(Mvprobit, ProbabilitiesAgainstReference) {
  // Reference probabilities at 40 digits by mpmath (ref/mvnref.py blocks).
  {
    Block b = block2(-0.4, 1.1, -1.2, 0.6, 1.3, 0.8, 0.45);
    b.loc1 = {0.1, -0.2};
    b.loc2 = {0.05, 0.3};
    Result r = run(b);
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(r.prob, 0.30283686253215179000, 1e-13);
  }
  {
    // Both upper limits +Infinity: P(X1 > 0.2, X2 > -0.5) by the reflected
    // corner; only the lower-limit derivatives are written.
    Block b = block2(0.2, inf, -0.5, inf, 1.0, 1.0, -0.3);
    Result r = run(b);
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(r.prob, 0.24850577818363674020, 1e-13);
    EXPECT_EQ(r.dlim[1], 777.0);
    EXPECT_EQ(r.dlim[3], 777.0);
    EXPECT_LT(r.dlim[0], 0.0);
    EXPECT_LT(r.dlim[2], 0.0);
  }
  {
    const double lim[6] = {-1, 0.5, -0.3, 1.4, -2, 0.2};
    const double sd[3] = {1.1, 0.9, 1.5};
    Block b = block3(lim, sd, 0.3, -0.2, 0.4);
    b.loc1 = {0.05, -0.2, 0.1};
    b.loc2 = {0.05, 0.0, 0.2};
    Result r = run(b);
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(r.prob, 0.068810526050697501167, 1e-9);
  }
  {
    const double lim[6] = {-inf, 0.7, 0.1, inf, -0.4, 1.0};
    const double sd[3] = {1, 1, 1};
    Result r = run(block3(lim, sd, 0.5, 0.2, -0.3));
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(r.prob, 0.11897133506691483476, 1e-9);
  }
}

TEST(Mvprobit, OnlyUpperLimitsGiveTheCornerValue) {
  Block b = block2(-inf, 0.9, -inf, -0.35, 2.0, 0.5, -0.6);
  b.loc1 = {0.3, 0.1};
  b.loc2 = {-0.2, 0.05};
  Result r = run(b);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.prob, bivnor((0.9 - 0.3 + 0.2) / 2.0, (-0.35 - 0.1 - 0.05) / 0.5, -0.6));

  const double lim[6] = {-inf, 0.4, -inf, -0.8, -inf, 1.3};
  const double sd[3] = {1.0, 2.0, 0.5};
  Result t = run(block3(lim, sd, 0.2, -0.5, 0.3));
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.prob, trivnor(0.4, -0.4, 2.6, 0.2, -0.5, 0.3));
}

TEST(Mvprobit, DerivativesMatchCentralDifferences) {
  // Bivariate: rectangle with locations; reflected; one side open.
  {
    Block b = block2(-0.4, 1.1, -1.2, 0.6, 1.3, 0.8, 0.45);
    b.loc1 = {0.1, -0.2};
    b.loc2 = {0.05, 0.3};
    SCOPED_TRACE("bivariate rectangle");
    checkderivs(b, 1e-5, 5e-7);
  }
  {
    SCOPED_TRACE("bivariate, both reflected");
    checkderivs(block2(0.2, inf, -0.5, inf, 1.2, 0.7, -0.3), 1e-5, 5e-7);
  }
  {
    SCOPED_TRACE("bivariate, one reflected, one open below");
    checkderivs(block2(0.3, inf, -inf, 0.4, 0.9, 1.1, 0.6), 1e-5, 5e-7);
  }
  // Trivariate: rectangle; mixed open, reflected and finite intervals.
  {
    const double lim[6] = {-1, 0.5, -0.3, 1.4, -2, 0.2};
    const double sd[3] = {1.1, 0.9, 1.5};
    Block b = block3(lim, sd, 0.3, -0.2, 0.4);
    b.loc1 = {0.05, -0.2, 0.1};
    b.loc2 = {0.05, 0.0, 0.2};
    SCOPED_TRACE("trivariate rectangle");
    checkderivs(b, 1e-4, 5e-7);
  }
  {
    const double lim[6] = {-inf, 0.7, 0.1, inf, -0.4, 1.0};
    const double sd[3] = {1.0, 0.8, 1.3};
    SCOPED_TRACE("trivariate mixed");
    checkderivs(block3(lim, sd, 0.5, 0.2, -0.3), 1e-4, 5e-7);
  }
}

TEST(Mvprobit, LocationDerivativesAreAdded) {
  Block b = block2(-0.4, 1.1, -1.2, 0.6, 1.3, 0.8, 0.45);
  std::vector<double> dlim(4), dloc = {0.0, 0.0}, dS(4);
  double prob;
  std::int32_t status;
  mvprobit(2, b.loc1.data(), b.loc2.data(), b.lim.data(), b.S.data(), prob, 1, dlim.data(),
           dloc.data(), dS.data(), 0, 0, status);
  std::vector<double> once = dloc;
  ASSERT_NE(once[0], 0.0);
  mvprobit(2, b.loc1.data(), b.loc2.data(), b.lim.data(), b.S.data(), prob, 1, dlim.data(),
           dloc.data(), dS.data(), 0, 0, status);
  EXPECT_EQ(dloc[0], 2.0 * once[0]);
  EXPECT_EQ(dloc[1], 2.0 * once[1]);
  // Without derivatives nothing is added.
  mvprobit(2, b.loc1.data(), b.loc2.data(), b.lim.data(), b.S.data(), prob, 0, dlim.data(),
           dloc.data(), dS.data(), 0, 0, status);
  EXPECT_EQ(dloc[0], 2.0 * once[0]);
}

TEST(Mvprobit, CorrelationNearOneTakesBackwardStep) {
  // fdstep(r) would carry r past 1, so the difference is taken backward:
  // its value is the mean of the density phi2(a, b; s) over s in
  // [r - step, r], integrated here by Simpson's rule.
  const double a = 0.2, b = 0.2, r = 0.9999995;
  ASSERT_GE(r + fdstep(r), 1.0);
  Result res = run(block2(-inf, a, -inf, b, 1.0, 1.0, r));
  ASSERT_EQ(res.status, 0);
  double step = fdstep(r);
  const int m = 2000;
  double sum = 0.0;
  for (int j = 0; j <= m; ++j) {
    double w = (j == 0 || j == m) ? 1.0 : (j % 2 == 1 ? 4.0 : 2.0);
    sum += w * phi2(a, b, r - step + step * j / m);
  }
  double mean = sum / (3.0 * m);
  EXPECT_NEAR(2.0 * res.dS[1], mean, 1e-6 * mean);
}

TEST(Mvprobit, TrivariateStepLeavingPositiveDefiniteGoesBackward) {
  // r12 lies 1e-7 below the value that makes the matrix singular, so the
  // forward step in r12 leaves the positive definite matrices. The
  // derivatives are checked against Plackett's identity.
  const double r12 = 0.5999999, r13 = 0.8, r23 = 0.0;
  const double h1 = 0.3, h2 = -0.2, h3 = 1.0;
  const double lim[6] = {-inf, h1, -inf, h2, -inf, h3};
  const double sd[3] = {1, 1, 1};
  ASSERT_EQ(trivnor(h1, h2, h3, r12 + fdstep(r12), r13, r23), -1.0);
  Result res = run(block3(lim, sd, r12, r13, r23));
  ASSERT_EQ(res.status, 0);
  double d12 = plackett(h1, h2, h3, r12, r13, r23);
  double d13 = plackett(h1, h3, h2, r13, r12, r23);
  double d23 = plackett(h2, h3, h1, r23, r12, r13);
  EXPECT_NEAR(res.dS[1] + res.dS[3], d12, 1e-2 * d12);
  EXPECT_NEAR(res.dS[2] + res.dS[6], d13, 1e-2 * d13);
  EXPECT_NEAR(res.dS[5] + res.dS[7], d23, 1e-2 * std::fabs(d23) + 1e-6);
}

TEST(Mvprobit, TrivariateStepFailingBothWaysReportsStatus4) {
  // Positive definite by a margin of about 1e-13 at the top of the
  // determinant's parabola in r12: a step of 5e-7 either way leaves it.
  const double r13 = std::sqrt(1.0 - 1.3e-13), r23 = 0.5, r12 = r13 * r23;
  const double lim[6] = {-inf, 0.3, -inf, -0.2, -inf, 0.5};
  const double sd[3] = {1, 1, 1};
  Block b = block3(lim, sd, r12, r13, r23);
  ASSERT_NE(trivnor(0.3, -0.2, 0.5, r12, r13, r23), -1.0);
  ASSERT_EQ(trivnor(0.3, -0.2, 0.5, r12 + fdstep(r12), r13, r23), -1.0);
  ASSERT_EQ(trivnor(0.3, -0.2, 0.5, r12 - fdstep(r12), r13, r23), -1.0);

  Result plain = run(b, 0);
  EXPECT_EQ(plain.status, 0);
  std::string screen;
  attachoutput(chscreen, &screen);
  Result res = run(b, 1, 0, 1);
  resetstdchannels();
  EXPECT_EQ(res.status, 4);
  EXPECT_EQ(screen,
            "\nThe function evaluation failed because the correlation matrix of a\n"
            "trivariate probit is not positive definite.\n");
}

TEST(Mvprobit, StatusesAndMessages) {
  const std::string zerosd =
      "\nThe function evaluation failed because the standard deviation of a probit\n"
      "residual is zero.\n";
  const std::string notpd =
      "\nThe function evaluation failed because the correlation matrix of a\n"
      "trivariate probit is not positive definite.\n";
  const double lim3[6] = {-1, 0.5, -0.3, 1.4, -2, 0.2};
  const double sd1[3] = {1, 1, 1};
  const double sd0[3] = {1, 0, 1};
  struct Case {
    const char* what;
    Block b;
    int status;
    const std::string* msg;
  };
  const Case cases[] = {
      {"zero deviation, pair", block2(-0.5, 0.5, -0.5, 0.5, 0.0, 1.0, 0.2), 1, &zerosd},
      {"zero deviation, triple", block3(lim3, sd0, 0.1, 0.2, 0.3), 1, &zerosd},
      {"singular triple", block3(lim3, sd1, 0.5, 0.5, -0.5), 4, &notpd},
      {"all correlations 1", block3(lim3, sd1, 1.0, 1.0, 1.0), 4, &notpd},
      {"far tail", block2(-inf, -40.0, -inf, 0.5, 1.0, 1.0, 0.0), -1, nullptr},
      {"empty interval", block2(0.4, 0.4, -1.0, 1.0, 1.0, 1.0, 0.3), -1, nullptr},
  };
  const int levels[][2] = {{0, 0}, {1, 0}, {0, 1}, {5, 3}};
  for (const Case& c : cases)
    for (const auto& lv : levels) {
      std::string file, screen;
      attachoutput(chout, &file);
      attachoutput(chscreen, &screen);
      Result r = run(c.b, 1, lv[0], lv[1]);
      closech(chout);
      resetstdchannels();
      EXPECT_EQ(r.status, c.status) << c.what;
      std::string want = c.msg ? *c.msg : "";
      EXPECT_EQ(file, lv[0] > 0 ? want : "") << c.what;
      EXPECT_EQ(screen, lv[1] > 0 ? want : "") << c.what;
    }
}

TEST(Mvprobit, CallersMatrixIsNeverChanged) {
  // Reflected equations negate correlations in the working copy only,
  // whether the call succeeds or fails, with or without derivatives.
  const double ninf = -inf;
  const double lim3a[6] = {0.2, inf, ninf, 0.5, -0.3, inf};
  const double lim3b[6] = {0.2, inf, -1.0, 0.5, -0.3, 1.0};
  const double sd1[3] = {1.2, 0.7, 1.1};
  const double sd0[3] = {1.2, 0.7, 0.0};
  const Block blocks[] = {
      block2(0.2, inf, -0.5, 0.5, 1.0, 1.3, -0.35),  // success
      block2(0.2, inf, 0.5, 0.5, 1.0, 1.3, -0.35),   // status -1
      block2(0.2, inf, -0.5, inf, 1.0, 0.0, -0.35),  // status 1
      block3(lim3a, sd1, 0.3, -0.25, 0.45),          // success
      block3(lim3b, sd1, 0.5, 0.5, -0.5),            // status 4
      block3(lim3a, sd0, 0.3, -0.25, 0.45),          // status 1
  };
  for (const Block& b : blocks)
    for (int deriv : {0, 1}) {
      Block copy = b;
      run(copy, deriv);
      EXPECT_EQ(std::memcmp(copy.S.data(), b.S.data(), b.S.size() * sizeof(double)), 0)
          << "n=" << b.n << " deriv=" << deriv;
    }
}

TEST(Mvprobit, UnsupportedOrderEndsTheRun) {
  const std::string msg =
      "\nERROR:  only bi- and trivariate probit functions are currently supported.\n"
      "Higher order probits must be independent.  Your application requires a\n"
      "non-independent probit of order greater than three.\n";
  for (int n : {1, 4}) {
    std::vector<double> loc(n, 0.0), lim(2 * n), S(n * n, 0.0), dlim(2 * n), dloc(n), dS(n * n);
    for (int o = 0; o < n; ++o) {
      lim[2 * o] = -1.0;
      lim[2 * o + 1] = 1.0;
      S[o * (n + 1)] = 1.0;
    }
    std::string file, screen;
    attachoutput(chout, &file);
    attachoutput(chscreen, &screen);
    int rc = runprogram([&] {
      double prob;
      std::int32_t status;
      mvprobit(n, loc.data(), loc.data(), lim.data(), S.data(), prob, 1, dlim.data(), dloc.data(),
               dS.data(), 1, 1, status);
      return 0;
    });
    resetstdchannels();
    EXPECT_EQ(rc, 1) << n;
    EXPECT_EQ(file, msg) << n;
    EXPECT_EQ(screen, msg) << n;
  }
}

TEST(Mvprobit, BothLimitsInfiniteIsAnInternalBug) {
  Block b = block2(-0.5, 0.5, -inf, inf, 1.0, 1.0, 0.2);
  std::string file, screen;
  attachoutput(chout, &file);
  attachoutput(chscreen, &screen);
  int rc = runprogram([&] {
    run(b, 1, 0, 1);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(file, "");
  EXPECT_EQ(screen.rfind("\nERROR:  the program detected an internal bug.\n", 0), 0u);
}
