// Correlated probit blocks far in the tails: the log of the probability and
// the derivatives of the log, which the likelihood uses, against references
// computed with mpmath (ref/tailref.py), for probabilities from 1e-10 down
// to the smallest doubles; and the tail-accurate normal functions beneath.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/mvntail.h"
#include "numeric/mvprobit.h"

namespace kez {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double inf = kInf;

struct TailRef {
  int n;
  double lim[6];
  double r[3];
  double lnp;
  double dl[6];  // d log P / d each limit
  double dr[3];  // d log P / d each correlation
};

const TailRef tailrefs[] = {
#include "ref/tailref.inc"
};

// The block with deviations 1 and locations 0.
void tailblock(const TailRef& c, double& p, double* dlim, double* dS, std::int32_t& status) {
  const int n = c.n;
  double S[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int o = 0; o < n; ++o) S[o + o * n] = 1.0;
  if (n == 2) {
    S[1] = S[2] = c.r[0];
  } else {
    S[1] = S[3] = c.r[0];
    S[2] = S[6] = c.r[1];
    S[5] = S[7] = c.r[2];
  }
  const double zero[3] = {0, 0, 0};
  double dloc[3] = {0, 0, 0};
  mvprobit(n, zero, zero, c.lim, S, p, 1, dlim, dloc, dS, status);
}

void tailexpect(double got, double want, double rel, const char* what, int row) {
  if (std::isinf(want)) {
    EXPECT_EQ(got, want) << what << " row " << row;
  } else {
    EXPECT_NEAR(got, want, rel * std::fabs(want) + 1e-12) << what << " row " << row;
  }
}

TEST(MvprobitTail, LogProbabilityAndDerivativesAgainstReference) {
  int row = 0;
  for (const TailRef& c : tailrefs) {
    ++row;
    double p = 0.0, dlim[6] = {0, 0, 0, 0, 0, 0}, dS[9];
    std::int32_t status = -9;
    tailblock(c, p, dlim, dS, status);
    ASSERT_EQ(status, 0) << "row " << row;
    // Above 1e-10 the corner algorithms stand, accurate in absolute terms
    // (about 1e-16); below, the log is right to 1e-10 of itself. A
    // probability below the smallest normal double keeps fewer digits.
    const bool corners = c.lnp > std::log(mvptailcut(c.n));
    const bool subnormal = c.lnp < std::log(std::numeric_limits<double>::min());
    tailexpect(std::log(p), c.lnp, corners ? 1e-8 : 1e-10, "log P", row);
    const double drel = corners ? 1e-6 : (subnormal ? 1e-6 : 1e-8);
    for (int e = 0; e < 2 * c.n; ++e)
      if (std::isfinite(c.lim[e])) tailexpect(dlim[e] / p, c.dl[e], drel, "d/d limit", row);
    const int at[3] = {1, 2, 5};
    for (int k = 0; k < (c.n == 2 ? 1 : 3); ++k)
      tailexpect(2.0 * dS[c.n == 2 ? 1 : at[k]] / p, c.dr[k], drel, "d/d r", row);
  }
}

TEST(MvprobitTail, UnderflowBeyondTheDoublesIsAZeroProbability) {
  // P(X1 < -38, X2 < -38) at r = 0.5 is about e^-963: no double holds it.
  const double lim[4] = {-kInf, -38, -kInf, -38};
  const double S[4] = {1, 0.5, 0.5, 1};
  const double zero[2] = {0, 0};
  double p = 1.0, dlim[4], dloc[2] = {0, 0}, dS[4];
  std::int32_t status = 0;
  mvprobit(2, zero, zero, lim, S, p, 1, dlim, dloc, dS, status);
  EXPECT_EQ(status, mvpnotpositive);
}

// log Phi(x), mpmath at 40 digits.
TEST(MvprobitTail, LogNormalDistributionFunction) {
  const struct {
    double x, want;
  } cases[] = {
      {3, -0.0013508099647481937988},    {0.5, -0.36894641528865639307},
      {0, -0.69314718055994530942},      {-0.5, -1.1759117615936186089},
      {-0.66, -1.3679558848901993932},   {-1, -1.8410216450092635058},
      {-5, -15.064998393988725736},      {-5.6568, -18.680609545162790256},
      {-5.66, -18.699251153702777064},   {-6, -20.736768949974705655},
      {-20, -203.91715537109726394},     {-37.5, -707.66898931750719107},
      {-38, -726.5572160188201301},      {-40, -804.60844201375378817},
      {-200, -20006.217280898190402},
  };
  for (const auto& c : cases) EXPECT_NEAR(lnnormcdf(c.x), c.want, 1e-14 * std::fabs(c.want)) << c.x;
}

// log (Phi(hi) - Phi(lo)), mpmath at 40 digits.
TEST(MvprobitTail, LogNormalIntervalProbability) {
  const struct {
    double lo, hi, want;
  } cases[] = {
      {-0.1, 0.1, -2.5300420015472384557},   {1e-8, 2e-8, -19.33961927715703831},
      {-40, -39.99, -805.31746926983561218}, {-38, -30, -454.32124395634319711},
      {6, 7, -20.738067003282469018},        {-1, 2, -0.20016629432446257995},
      {-3, -2.5, -5.3267647240790622482},    {5, kInf, -15.064998393988725736},
      {-kInf, -9, -43.628149113332115497},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(lnnormdiff(c.lo, c.hi), c.want, 1e-13 * std::fabs(c.want)) << c.lo << " " << c.hi;
  EXPECT_EQ(lnnormdiff(2.0, 2.0), -kInf);
}

}  // namespace
}  // namespace kez
