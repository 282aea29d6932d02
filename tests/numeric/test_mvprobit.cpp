// Probabilities of correlated probit blocks: rectangle, one-sided and
// reflected intervals against reference values, every derivative against
// central differences, the statuses (the library writes nothing), and the
// caller's matrix left untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/channels.h"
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
Result run(const Block& b, int derivflag = 1) {
  Result r;
  r.dlim.assign(2 * b.n, 777.0);
  r.dloc.assign(b.n, 0.0);
  r.dS.assign(b.n * b.n, 555.0);
  std::int32_t status = 99;
  mvprobit(b.n, b.loc1.data(), b.loc2.data(), b.lim.data(), b.S.data(), r.prob, derivflag,
           r.dlim.data(), r.dloc.data(), r.dS.data(), status);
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

// The standard bivariate normal density, with its quadratic form written as
// (b - r a)^2 / q + a^2 and b - r a from 1 - |r|, so that it keeps its
// digits as |r| nears 1.
double phi2(double a, double b, double r) {
  if (r < 0.0) {
    b = -b;
    r = -r;
  }
  double om = 1.0 - r;
  double q = om * (1.0 + r);
  double t = (b - a) + om * a;
  return std::exp(-0.5 * (t * t / q + a * a)) / (6.283185307179586 * std::sqrt(q));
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

namespace {

struct BlockRef {
  int n;
  double lim[6];
  double r[3];
  int status;
  double p;
  double dlim[6];
  double dr[3];
};

// Probabilities and every derivative of pair and triple blocks at 30 digits
// by mpmath (ref/blockref.py): correlations 0, +-0.5, +-0.9, +-0.999,
// +-0.999999 and exactly +-1, limits from -8 to 8 and infinite; deviations
// 1, locations 0. Status 4 marks a singular triple.
const BlockRef blockref[] = {
#include "ref/blockref.inc"
};

}  // namespace

TEST(Mvprobit, ReferenceTableOfBlocks) {
  int rows = 0, used = 0;
  for (const BlockRef& c : blockref) {
    ++rows;
    const int n = c.n;
    Block b;
    if (n == 2) {
      b = block2(c.lim[0], c.lim[1], c.lim[2], c.lim[3], 1.0, 1.0, c.r[0]);
    } else {
      const double sd[3] = {1.0, 1.0, 1.0};
      b = block3(c.lim, sd, c.r[0], c.r[1], c.r[2]);
    }
    std::string what = "n=" + std::to_string(n) + " row " + std::to_string(rows);
    Result res = run(b);
    if (c.status == 4) {
      EXPECT_EQ(res.status, 4) << what;
      continue;
    }
    if (res.status == -1) {
      // Only a probability below what double precision resolves.
      EXPECT_LT(c.p, 1e-15) << what;
      continue;
    }
    ASSERT_EQ(res.status, 0) << what;
    ++used;
    // Probabilities: the bivariate routine to about 1e-13, the trivariate
    // one to about 1e-9.
    EXPECT_NEAR(res.prob, c.p, n == 2 ? 1e-13 : 1e-9) << what;

    // The correlations: relative 1e-10 (pairs) and 1e-8 (triples) where the
    // probability is above 1e-6; exactly +Infinity where the variates lie
    // on a line through the corner.
    const int nr = n == 2 ? 1 : 3;
    const int lo[3] = {1, 2, 2}, hi[3] = {0, 0, 1};  // (2,1), (3,1), (3,2), 0-based
    for (int k = 0; k < nr; ++k) {
      double got = res.dS[lo[k] + hi[k] * n] + res.dS[hi[k] + lo[k] * n];
      if (std::isinf(c.dr[k])) {
        EXPECT_EQ(got, c.dr[k]) << what << " correlation " << k;
        continue;
      }
      // (1e-40: the noise of the 40-digit reference where the exact value
      // is 0 by symmetry.)
      double tol = c.p > 1e-6 ? (n == 2 ? 1e-10 : 1e-8) * std::fabs(c.dr[k]) + 1e-40
                              : 1e-8 * std::fabs(c.dr[k]) + 1e-15;
      EXPECT_NEAR(got, c.dr[k], tol) << what << " correlation " << k;
    }
    // The limits, and through them the locations and deviations.
    for (int o = 0; o < n; ++o) {
      double dl = 0.0, ds = 0.0;
      for (int side = 0; side < 2; ++side) {
        int e = 2 * o + side;
        if (std::isinf(c.lim[e])) {
          EXPECT_EQ(res.dlim[e], 777.0) << what << " limit " << e;
          continue;
        }
        EXPECT_NEAR(res.dlim[e], c.dlim[e], 1e-8 * std::fabs(c.dlim[e]) + 1e-15)
            << what << " limit " << e;
        dl += c.dlim[e];
        ds += c.lim[e] * c.dlim[e];
      }
      EXPECT_NEAR(res.dloc[o], -dl, 1e-8 * std::fabs(dl) + 1e-15) << what << " location " << o;
      EXPECT_NEAR(res.dS[o * (n + 1)], -ds, 1e-8 * std::fabs(ds) + 1e-14)
          << what << " deviation " << o;
    }
    // No NaN anywhere.
    EXPECT_FALSE(std::isnan(res.prob)) << what;
    for (double d : res.dlim) EXPECT_FALSE(std::isnan(d)) << what;
    for (double d : res.dloc) EXPECT_FALSE(std::isnan(d)) << what;
    for (double d : res.dS) EXPECT_FALSE(std::isnan(d)) << what;
  }
  // 20 singular triples; about 20 blocks whose probability is below 1e-15
  // (status -1 or a value within the tolerance).
  EXPECT_EQ(rows, 169);
  EXPECT_GE(used, 125);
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
           dloc.data(), dS.data(), status);
  std::vector<double> once = dloc;
  ASSERT_NE(once[0], 0.0);
  mvprobit(2, b.loc1.data(), b.loc2.data(), b.lim.data(), b.S.data(), prob, 1, dlim.data(),
           dloc.data(), dS.data(), status);
  EXPECT_EQ(dloc[0], 2.0 * once[0]);
  EXPECT_EQ(dloc[1], 2.0 * once[1]);
  // Without derivatives nothing is added.
  mvprobit(2, b.loc1.data(), b.loc2.data(), b.lim.data(), b.S.data(), prob, 0, dlim.data(),
           dloc.data(), dS.data(), status);
  EXPECT_EQ(dloc[0], 2.0 * once[0]);
}

TEST(Mvprobit, CorrelationDerivativeNearOneIsTheDensity) {
  // Near |r| = 1 the derivative in r is still the bivariate density at the
  // corner, however close r is (a difference quotient there was off by a
  // factor of two at r = 0.999999).
  const double a = 0.2, b = 0.2;
  for (double r : {0.9999995, 0.999999, -0.999999, 1.0 - 1e-12}) {
    Result res = run(block2(-inf, a, -inf, r > 0 ? b : -b, 1.0, 1.0, r));
    ASSERT_EQ(res.status, 0) << r;
    double want = phi2(a, r > 0 ? b : -b, r);
    EXPECT_NEAR(2.0 * res.dS[1], want, 1e-9 * want) << r;
  }
  // At limits 1, 1 and r = 0.999999: 68.25868114859790766 (mpmath).
  Result res = run(block2(-inf, 1.0, -inf, 1.0, 1.0, 1.0, 0.999999));
  EXPECT_NEAR(2.0 * res.dS[1], 68.25868114859790766, 1e-10 * 68.3);
}

TEST(Mvprobit, BivariateCorrelationOfOneGivesTheLimits) {
  // r = +-1: no NaN beside the probability. Off the line the variates lie
  // on, the derivative in r is 0 and the limits' derivatives are the
  // density or 0; on it, the conditional probability is 1/2 and the
  // derivative in r is +Infinity.
  struct Case {
    double a, b, r, da, db, dr;
  };
  const double p0 = normpdf(0.4), p1 = normpdf(-0.7);
  const Case cases[] = {
      {0.4, -0.7, 1.0, 0.0, p1, 0.0},      {-0.7, 0.4, 1.0, p1, 0.0, 0.0},
      {0.4, 0.4, 1.0, 0.5 * p0, 0.5 * p0, inf}, {0.4, -0.4, -1.0, 0.5 * p0, 0.5 * p0, inf},
      {0.4, 0.7, -1.0, p0, normpdf(0.7), 0.0}, {0.4, -0.7, -1.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    Result res = run(block2(-inf, c.a, -inf, c.b, 1.0, 1.0, c.r));
    if (c.a + c.b <= 0.0 && c.r < 0.0) {
      EXPECT_EQ(res.status, -1);
      continue;
    }
    ASSERT_EQ(res.status, 0) << c.a << " " << c.b << " " << c.r;
    EXPECT_NEAR(res.dlim[1], c.da, 1e-16) << c.a << " " << c.b << " " << c.r;
    EXPECT_NEAR(res.dlim[3], c.db, 1e-16) << c.a << " " << c.b << " " << c.r;
    EXPECT_EQ(2.0 * res.dS[1], c.dr) << c.a << " " << c.b << " " << c.r;
    for (double d : res.dlim) EXPECT_FALSE(std::isnan(d));
    for (double d : res.dS) EXPECT_FALSE(std::isnan(d));
  }
}

TEST(Mvprobit, TrivariateDerivativesNearTheSingularEdge) {
  // r12 lies 1e-7 below the value that makes the matrix singular; the
  // derivatives in the correlations follow Plackett's identity.
  const double r12 = 0.5999999, r13 = 0.8, r23 = 0.0;
  const double h1 = 0.3, h2 = -0.2, h3 = 1.0;
  const double lim[6] = {-inf, h1, -inf, h2, -inf, h3};
  const double sd[3] = {1, 1, 1};
  Result res = run(block3(lim, sd, r12, r13, r23));
  ASSERT_EQ(res.status, 0);
  double d12 = plackett(h1, h2, h3, r12, r13, r23);
  double d13 = plackett(h1, h3, h2, r13, r12, r23);
  double d23 = plackett(h2, h3, h1, r23, r12, r13);
  EXPECT_NEAR(res.dS[1] + res.dS[3], d12, 1e-6 * d12);
  EXPECT_NEAR(res.dS[2] + res.dS[6], d13, 1e-6 * d13);
  EXPECT_NEAR(res.dS[5] + res.dS[7], d23, 1e-6 * std::fabs(d23) + 1e-12);

  // Positive definite by a margin of about 1e-13 with a pair correlated at
  // 1 - 6.5e-14: the conditional of the third variate is nearly degenerate,
  // yet status 0 and finite derivatives, no step leaving the matrices.
  const double s13 = std::sqrt(1.0 - 1.3e-13), s23 = 0.5, s12 = s13 * s23;
  const double lim2[6] = {-inf, 0.3, -inf, -0.2, -inf, 0.5};
  Result near = run(block3(lim2, sd, s12, s13, s23));
  EXPECT_EQ(near.status, 0);
  for (double d : near.dlim) EXPECT_TRUE(std::isfinite(d) || d == 777.0);
  for (double d : near.dS) EXPECT_TRUE(std::isfinite(d));
}

TEST(Mvprobit, StatusesWithoutMessages) {
  // The numerical library only returns the status; the likelihood writes
  // the messages (tests/estimate/test_probitmsg.cpp).
  const double lim3[6] = {-1, 0.5, -0.3, 1.4, -2, 0.2};
  const double sd1[3] = {1, 1, 1};
  const double sd0[3] = {1, 0, 1};
  struct Case {
    const char* what;
    Block b;
    int status;
  };
  const Case cases[] = {
      {"zero deviation, pair", block2(-0.5, 0.5, -0.5, 0.5, 0.0, 1.0, 0.2), mvpzerosd},
      {"zero deviation, triple", block3(lim3, sd0, 0.1, 0.2, 0.3), mvpzerosd},
      {"singular triple", block3(lim3, sd1, 0.5, 0.5, -0.5), mvpnotpd},
      {"all correlations 1", block3(lim3, sd1, 1.0, 1.0, 1.0), mvpnotpd},
      {"far tail", block2(-inf, -40.0, -inf, 0.5, 1.0, 1.0, 0.0), mvpnotpositive},
      {"empty interval", block2(0.4, 0.4, -1.0, 1.0, 1.0, 1.0, 0.3), mvpnotpositive},
      {"both limits infinite", block2(-0.5, 0.5, -inf, inf, 1.0, 1.0, 0.2), mvpnolimit},
      {"pair correlation beyond 1", block2(-0.5, 0.5, -0.5, 0.5, 1.0, 1.0, 1.5), mvpbadcorr},
      {"triple correlations beyond 1", block3(lim3, sd1, 2.5, 2.5, 2.5), mvpbadcorr},
  };
  for (const Case& c : cases) {
    std::string file, screen;
    attachoutput(chout, &file);
    attachoutput(chscreen, &screen);
    Result r = run(c.b, 1);
    closech(chout);
    resetstdchannels();
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == mvpbadcorr) {
      EXPECT_GT(r.prob, 1.0) << c.what;  // the correlation met
    }
    EXPECT_EQ(file, "") << c.what;
    EXPECT_EQ(screen, "") << c.what;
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

TEST(Mvprobit, UnsupportedOrderIsAStatus) {
  for (int n : {1, 4}) {
    std::vector<double> loc(n, 0.0), lim(2 * n), S(n * n, 0.0), dlim(2 * n), dloc(n), dS(n * n);
    for (int o = 0; o < n; ++o) {
      lim[2 * o] = -1.0;
      lim[2 * o + 1] = 1.0;
      S[o * (n + 1)] = 1.0;
    }
    double prob;
    std::int32_t status = 99;
    mvprobit(n, loc.data(), loc.data(), lim.data(), S.data(), prob, 1, dlim.data(), dloc.data(),
             dS.data(), status);
    EXPECT_EQ(status, mvporder) << n;
    // A zero deviation is found first, whatever the order.
    S[0] = 0.0;
    mvprobit(n, loc.data(), loc.data(), lim.data(), S.data(), prob, 1, dlim.data(), dloc.data(),
             dS.data(), status);
    EXPECT_EQ(status, mvpzerosd) << n;
  }
}
