// The exact block of a case's continuous outcomes at a size where its cost
// shows: a random intercept (one draw loading every outcome) beside a
// residual per outcome (a draw each), both in the general loading form, over
// a few hundred outcomes. Its inverse and log-determinant are luinvdet's to
// the last bit and the closed form's to rounding; the derivatives by the
// covariances and loadings are the closed forms', for n times the number of
// non-zero loadings in terms (not n^2 per draw).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "estimate/ctl/distcodes.h"
#include "estimate/lik/contcov.h"
#include "tests/estimate/contworld.h"
#include "numeric/lu.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

using Dbls = std::vector<double>;

template <class T>
Table<T> view(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}

// One case of n outcomes: distribution 1 (variance su2) with one draw
// loading outcome u by l(u), distribution 2 (variance se2) with a draw per
// outcome, each loading its own outcome by 1; both general blocks.
struct RanIntWorld : testutil::ContViews {
  std::int64_t n;
  double su2, se2;
  std::vector<std::int32_t> distcode{normalcode, normalcode}, distdim{1, 1}, distpar1{1, 2},
      distrestr{0, 0}, restrmap, distlevel{0, 0}, distdraws, lcode{0, 0};
  std::vector<std::int64_t> lstart;
  Dbls load, dload, cov, dcov{0.0, 0.0}, covwork{0.0}, par{0.0}, grad{0.0}, awork{0.0},
      dawork{0.0}, S, work;
  std::vector<float> cv;

  RanIntWorld(std::int64_t rows, double su2v, double se2v) : n(rows), su2(su2v), se2(se2v) {
    distdraws = {1, static_cast<std::int32_t>(n)};
    lstart = {0, n};
    // Loadings: n x 1 ones, then the n x n identity, and the spare last word.
    load.assign(static_cast<std::size_t>(n + n * n + 1), 0.0);
    // Loadings of varying size and sign, which make the factorisation
    // exchange rows.
    for (std::int64_t u = 0; u < n; ++u) {
      load[static_cast<std::size_t>(u)] = l(u);
      load[static_cast<std::size_t>(n + u + u * n)] = 1.0;
    }
    dload.assign(load.size(), 0.0);
    cov = {su2, se2};
    cv.assign(static_cast<std::size_t>(n), 0.0f);
    S.assign(static_cast<std::size_t>(n * n), 0.0);
    work = S;
    testutil::bindcontworld(*this);
  }
  double& s(std::int64_t i, std::int64_t j) { return S[static_cast<std::size_t>(i + j * n)]; }
  static double l(std::int64_t u) { return 0.25 + static_cast<double>((u * 37) % 23) / 8.0 - (u % 3 == 0 ? 3.0 : 0.0); }
  double ll() const {
    double x = 0.0;
    for (std::int64_t u = 0; u < n; ++u) x += l(u) * l(u);
    return x;
  }
};

TEST(ContCovCost, InverseAndLogDeterminantKeepTheirBits) {
  for (const std::int64_t n : {1, 2, 7, 160}) {
    RanIntWorld w(n, 0.81, 0.25);
    double logdet = 0.0;
    bool failed = true;
    const testutil::CtlRun r = testutil::runctl(
        "", [&] { failed = contcov(w.in, view(w.S), logdet, view(w.work), InfoLevels{1, 1}); });
    ASSERT_EQ(r.status, 0) << r.screen;
    ASSERT_FALSE(failed);
    // luinvdet on su2 l l' + se2 I, the matrix contcov builds.
    Dbls A(static_cast<std::size_t>(n * n)), inv(A.size());
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < n; ++i)
        A[static_cast<std::size_t>(i + j * n)] = RanIntWorld::l(i) * 0.81 * RanIntWorld::l(j);
    for (std::int64_t i = 0; i < n; ++i) A[static_cast<std::size_t>(i + i * n)] += 0.25;
    double sign = 0.0, ld = 0.0;
    std::int32_t flag = 0;
    luinvdet(2, A.data(), inv.data(), static_cast<int>(n), sign, ld, flag);
    ASSERT_EQ(flag, 0);
    EXPECT_EQ(logdet, ld) << n;
    for (std::size_t e = 0; e < inv.size(); ++e) ASSERT_EQ(w.S[e], inv[e]) << n << " at " << e;
    // The closed forms: log det = n log se2 + log(1 + su2 l'l / se2), and
    // the inverse (I - c l l') / se2 with c = su2 / (se2 + su2 l'l).
    const double dn = static_cast<double>(n), ll = w.ll();
    EXPECT_NEAR(logdet, dn * std::log(0.25) + std::log1p(ll * 0.81 / 0.25),
                1e-12 * std::max(1.0, std::fabs(logdet)));
    const double cc = 0.81 / (0.25 + ll * 0.81);
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t j = 0; j < n; ++j)
        ASSERT_NEAR(w.s(i, j),
                    ((i == j ? 1.0 : 0.0) - cc * RanIntWorld::l(i) * RanIntWorld::l(j)) / 0.25,
                    1e-11)
            << n;
  }
}

// Random dS: the derivatives by su2 and se2 are l' dS l and trace dS; by the
// intercept's loading of u, su2 (row u + column u of dS, weighted by l); by the
// loading of u on its own draw, se2 (dS(u, u) + dS(u, u)); by u's loading
// on another outcome's draw b (zero now, but a derivative all the same),
// se2 (dS(u, b) + dS(b, u)).
TEST(ContCovCost, DerivativesInTermsOfTheNonZeroLoadings) {
  const std::int64_t n = 300;
  RanIntWorld w(n, 0.81, 0.25);
  Dbls dS(static_cast<std::size_t>(n * n));
  std::mt19937_64 g(27);
  for (double& x : dS) x = static_cast<double>(g() >> 11) * 0x1.0p-53 - 0.5;
  auto d = [&](std::int64_t i, std::int64_t j) { return dS[static_cast<std::size_t>(i + j * n)]; };
  const testutil::CtlRun r = testutil::runctl(
      "", [&] { contcovgrad(w.in, Table<const double>(dS.data(), n * n), InfoLevels{1, 1}); });
  ASSERT_EQ(r.status, 0) << r.screen;
  double all = 0.0, trace = 0.0;
  for (std::int64_t j = 0; j < n; ++j) {
    trace += d(j, j);
    for (std::int64_t i = 0; i < n; ++i) all += RanIntWorld::l(i) * d(i, j) * RanIntWorld::l(j);
  }
  EXPECT_NEAR(w.dcov[0], all, 1e-10);
  EXPECT_NEAR(w.dcov[1], trace, 1e-10);
  for (std::int64_t u = 0; u < n; ++u) {
    double rowcol = 0.0;
    for (std::int64_t v = 0; v < n; ++v) rowcol += (d(u, v) + d(v, u)) * RanIntWorld::l(v);
    ASSERT_NEAR(w.dload[static_cast<std::size_t>(u)], 0.81 * rowcol, 1e-10) << u;
    for (const std::int64_t b : {u, (u + 1) % n, (u + 17) % n})
      ASSERT_NEAR(w.dload[static_cast<std::size_t>(n + u + b * n)], 0.25 * (d(u, b) + d(b, u)),
                  1e-12)
          << u << " " << b;
  }
  // The intercept: n loadings, n^2 terms for its covariance and n^2 for its
  // loadings; the residual: one loading per draw, n terms per draw. The
  // sum over every loading of every draw took n^3 (27,000,000 here).
  EXPECT_LE(contcovgradwork(), 4 * n * n);
}

}  // namespace
}  // namespace kez
