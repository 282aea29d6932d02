// Integration nodes: node values and weights of normal distributions and
// finite mixtures on the data pass's own Gauss-Hermite table, the moments of
// full product rules, the pseudo-node, the factor failure message, the
// derivative chains against central differences of sums over the product
// rule, and the offsets of a distribution's per-case blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/channels.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/data/resuse.h"
#include "estimate/lik/nodes.h"
#include "numeric/normal.h"

namespace kez {
namespace {

using Ints = std::vector<std::int32_t>;
using Dbls = std::vector<double>;

template <class T>
Table<const T> nodetab(const std::vector<T>& v) {
  return Table<const T>(v.data(), static_cast<std::int64_t>(v.size()));
}
template <class T>
Table<T> nodetab(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}

// The 12-point rule for the standard normal density (tests/oracles/
// nodes_oracle.py): abscissa, weight. The run's table carries its weights
// with a relative error of about 3.1e-12 (its constant for the square root
// of pi has ten decimals), so its weights sum to 1 - 3.1e-12: weights and
// moments are compared to 1e-11 relative.
const double kRule12[12][2] = {
    {-5.5009017044677476, 1.4999271676371678e-7},
    {-4.2718258479322817, 4.8371849225906278e-5},
    {-3.2237098287700975, 0.0022033806875331989},
    {-2.2594644510007991, 0.029116687912364151},
    {-1.3403751971516167, 0.14696704804532999},
    {-0.44440300194413895, 0.32166436151282999},
    {0.44440300194413895, 0.32166436151282999},
    {1.3403751971516167, 0.14696704804532999},
    {2.2594644510007991, 0.029116687912364151},
    {3.2237098287700975, 0.0022033806875331989},
    {4.2718258479322817, 4.8371849225906278e-5},
    {5.5009017044677476, 1.4999271676371678e-7},
};

// The residual dimensions of a run with their numbers of points, the
// Gauss-Hermite table the data pass makes for them, and an odometer with
// every digit 1 and every dimension active.
struct Rig {
  Ints points, offset, digit, active;
  Dbls nodes, weights;

  explicit Rig(Ints pts) : points(std::move(pts)) {
    std::int64_t P = 0;
    for (auto p : points) P += p;
    nodes.assign(P, 0.0);
    weights.assign(P, 0.0);
    offset.assign(points.size(), 0);
    ghqtables(static_cast<int>(points.size()), points.data(), nodetab(nodes), nodetab(weights),
              nodetab(offset), InfoLevels{0, 0});
    digit.assign(points.size(), 1);
    active.assign(points.size(), 1);
  }
  GhqTab gh() const { return {nodetab(nodes), nodetab(weights), nodetab(offset)}; }
  Odometer od() const { return {nodetab(digit), nodetab(points), nodetab(active)}; }

  // Calls fn at every node of the product rule over the active dimensions
  // pos .. pos + n - 1, the last active dimension running fastest.
  void eachnode(std::int32_t pos, std::int32_t n, const std::function<void()>& fn) {
    std::vector<std::int32_t> dims;
    for (std::int32_t i = pos; i < pos + n; ++i) {
      digit[i - 1] = 1;
      if (active[i - 1] == 1) dims.push_back(i);
    }
    for (;;) {
      fn();
      std::int64_t k = static_cast<std::int64_t>(dims.size()) - 1;
      while (k >= 0 && digit[dims[k] - 1] == points[dims[k] - 1]) --k;
      if (k < 0) return;
      ++digit[dims[k] - 1];
      for (auto r = static_cast<std::size_t>(k) + 1; r < dims.size(); ++r) digit[dims[r] - 1] = 1;
    }
  }
};

// Channels 8 and 6 captured for one scope.
struct NodesCapture {
  std::string file, screen;
  NodesCapture() {
    attachoutput(chout, &file);
    attachoutput(chscreen, &screen);
  }
  ~NodesCapture() {
    closech(chout);
    resetstdchannels();
  }
};

// ---- node values -------------------------------------------------------------

TEST(NodesNormal, OneDimensionTwelvePointsIsTheScaledRule) {
  Rig rig({12});
  const double s = 1.7;
  const Dbls cov{s * s};
  Dbls R(1), work(1);
  FacWork f{R.data(), nullptr, work.data()};
  ASSERT_FALSE(intcovfac(1, rig.active.data(), cov.data(), 1, false, f, InfoLevels{1, 1}));
  EXPECT_DOUBLE_EQ(R[0], s);

  const NodeDist d = nodedist(normalcode, 1, 1, 1);
  double e = 0.0, wsum = 0.0;
  for (int k = 1; k <= 12; ++k) {
    rig.digit[0] = k;
    NodeIO io;
    io.R = R.data();
    io.e = &e;
    nodevalue(d, rig.od(), rig.gh(), {}, io);
    EXPECT_NEAR(e, s * kRule12[k - 1][0], 1e-13 * s * std::fabs(kRule12[k - 1][0])) << k;
    EXPECT_NEAR(io.w, kRule12[k - 1][1], 1e-11 * kRule12[k - 1][1]) << k;
    wsum += io.w;
  }
  EXPECT_NEAR(wsum, 1.0, 1e-11);
}

TEST(NodesMixture, ThreePointsAtThresholdsMinusHalfAndHalf) {
  // Parameters 3..5 the points, 7..8 the thresholds.
  Dbls par{9, 9, -1.25, 0.2, 2.5, 9, -0.5, 0.5, 9};
  std::int32_t code = 0, par1 = 0;
  ASSERT_TRUE(encmixture({2, 3}, code));
  ASSERT_TRUE(encmixpar1({3, 7}, par1));
  // The mixture's dimension lies at position 2, after a normal one.
  Rig rig({12, 3});
  const NodeDist d = nodedist(code, 1, par1, 2);
  ASSERT_TRUE(d.mixture);
  const double want[3] = {0.3085375387259869, 0.38292492254802621, 0.3085375387259869};
  double wsum = 0.0;
  for (int k = 1; k <= 3; ++k) {
    rig.digit[1] = k;
    double e = 99.0;
    NodeIO io;
    io.e = &e;
    nodevalue(d, rig.od(), rig.gh(), nodetab(par), io);
    EXPECT_EQ(e, par[2 + k - 1]) << k;
    EXPECT_NEAR(io.w, want[k - 1], 1e-15) << k;
    wsum += io.w;
  }
  EXPECT_NEAR(wsum, 1.0, 1e-15);
}

TEST(NodesNormal, OnlyTheSecondDimensionIntegrated) {
  Rig rig({8, 12});
  rig.active[0] = 0;
  // The first variance is not positive: it is not integrated, so it is
  // never factored.
  const Dbls cov{0.0, 1.2, 1.2, 2.25};
  Dbls R(1, -1.0), work(4);
  FacWork f{R.data(), nullptr, work.data()};
  ASSERT_FALSE(intcovfac(2, rig.active.data(), cov.data(), 2, false, f, InfoLevels{1, 1}));
  EXPECT_DOUBLE_EQ(R[0], 1.5);

  const NodeDist d = nodedist(normalcode, 2, 1, 1);
  for (int k = 1; k <= 12; ++k) {
    rig.digit[1] = k;
    Dbls e{7.0, 7.0};
    NodeIO io;
    io.R = R.data();
    io.e = e.data();
    nodevalue(d, rig.od(), rig.gh(), {}, io);
    EXPECT_EQ(e[0], 0.0);
    EXPECT_NEAR(e[1], 1.5 * kRule12[k - 1][0], 1e-13 * std::fabs(kRule12[k - 1][0]));
    EXPECT_NEAR(io.w, kRule12[k - 1][1], 1e-11 * kRule12[k - 1][1]);
  }
}

TEST(NodesPseudo, WeightOneResidualsZeroNothingChained) {
  Rig rig({4, 4, 3});
  Dbls par{0.3, 1.0, 0.0};
  std::int32_t code = 0, par1 = 0;
  ASSERT_TRUE(encmixture({1, 2}, code));
  ASSERT_TRUE(encmixpar1({1, 3}, par1));
  const Dbls R{1.0, 0.0, 0.5, 2.0};
  const Dbls mean{5.0, 6.0};
  const NodeDist dists[2] = {nodedist(normalcode, 2, 1, 1), nodedist(code, 1, par1, 3)};
  rig.digit = {0, 0, 0};
  for (const NodeDist& d : dists) {
    Dbls e{8.0, 8.0}, g{1.0, 1.0}, dR(4, 0.0), dmean(2, 0.0), dpar(3, 0.0);
    NodeIO io;
    io.R = R.data();
    io.cmean = d.mixture ? nullptr : mean.data();
    io.e = e.data();
    io.w = 0.25;
    nodevalue(d, rig.od(), rig.gh(), nodetab(par), io);
    EXPECT_EQ(io.w, 1.0);
    EXPECT_EQ(e[0], 0.0);
    if (!d.mixture) {
      EXPECT_EQ(e[1], 0.0);
    }
    io.g = g.data();
    io.h = 1.0;
    io.dR = dR.data();
    io.dmean = dmean.data();
    io.dpar = nodetab(dpar);
    nodegrad(d, rig.od(), rig.gh(), nodetab(par), io);
    EXPECT_EQ(dR, Dbls(4, 0.0));
    EXPECT_EQ(dmean, Dbls(2, 0.0));
    EXPECT_EQ(dpar, Dbls(3, 0.0));
  }
}

// ---- the factor ----------------------------------------------------------------

const char kFacMsg[] =
    "\n"
    "The function evaluation failed because the covariance matrix of an\n"
    "integrated distribution is not strictly positive definite.  There are\n"
    "two possibilities:\n"
    "\n"
    "(1) A standard deviation became so small or a correlation so close\n"
    "    to -1 or 1 that machine imprecision set them to 0, -1, or 1\n"
    "    (respectively), i.e., the resulting covariance matrix became\n"
    "    invalid.  This indicates that your model may be underidentified.\n"
    "    (If a residual from the integrated distribution appears as\n"
    "    non-integrated residual in a continuous model, the conditional\n"
    "    covariance matrix may not be full-rank, with the same result.)\n"
    "\n"
    "(2) By default, standard deviations are restricted to be strictly\n"
    "    positive and correlations to be strictly between -1 and 1.  This\n"
    "    is a necessary, but not sufficient condition for a valid (positive\n"
    "    definite) covariance matrix.  The search path may have resulted in\n"
    "    an invalid covariance matrix.  If the program continues searching,\n"
    "    there is no problem.  Otherwise, try the \"SEARCH=CHOLESKY;\" option\n"
    "    as part of the distributions definition.\n";

TEST(NodesFactor, NotPositiveDefiniteFailsWithTheMessageByInfoLevel) {
  // Correlation 1 between the first and third dimensions; the second is
  // fine. With the middle one inactive the 2 x 2 active block is singular.
  const Dbls cov{1.0, 0.2, 2.0, 0.2, 1.0, 0.1, 2.0, 0.1, 4.0};
  const Ints actives[2] = {{1, 1, 1}, {1, 0, 1}};
  const int levels[4][2] = {{1, 1}, {2, 0}, {0, 3}, {0, 0}};
  for (const Ints& act : actives) {
    for (const auto& lv : levels) {
      NodesCapture cap;
      Dbls R(9), D(81), work(9);
      FacWork f{R.data(), D.data(), work.data()};
      EXPECT_TRUE(intcovfac(3, act.data(), cov.data(), 3, true, f,
                            InfoLevels{lv[0], lv[1]}));
      EXPECT_EQ(cap.file, lv[0] > 0 ? kFacMsg : "");
      EXPECT_EQ(cap.screen, lv[1] > 0 ? kFacMsg : "");
    }
  }
  // Without the third dimension the rest is positive definite.
  NodesCapture cap;
  const Ints act{1, 1, 0};
  Dbls R(4), work(9);
  FacWork f{R.data(), nullptr, work.data()};
  EXPECT_FALSE(intcovfac(3, act.data(), cov.data(), 3, false, f, InfoLevels{1, 1}));
  EXPECT_EQ(cap.file, "");
  EXPECT_EQ(cap.screen, "");
}

TEST(NodesFactor, DrawBlockReadWhereLvloffsetsPutsIt) {
  // Two integrated distributions: the first 1-dimensional with 2 draws, the
  // second 2-dimensional with 3 draws; their matrices over the draws lie one
  // after the other (4 then 36 doubles). Draw 2 of the second has its own
  // covariance block.
  const Ints dim{1, 2}, flag{1, 1}, level{1, 2}, draws{2, 3};
  const LvlBlocks b = lvloffsets(2, nodetab(dim), nodetab(flag), nodetab(level), nodetab(draws), 2);
  ASSERT_EQ(b.ld, 6);
  Dbls stack(4 + 36, -3.0);
  const double blk[4] = {2.0, 0.6, 0.6, 1.0};
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 2; ++i) stack[b.drawcov + (i - 1) + (j - 1) * b.ld] = blk[(i - 1) + (j - 1) * 2];
  Dbls R(4), work(4);
  FacWork f{R.data(), nullptr, work.data()};
  const Ints act{1, 1};
  ASSERT_FALSE(
      intcovfac(2, act.data(), &stack[b.drawcov], b.ld, false, f, InfoLevels{0, 0}));
  // R'R = the block, R upper triangular.
  EXPECT_DOUBLE_EQ(R[1], 0.0);
  EXPECT_NEAR(R[0] * R[0], 2.0, 1e-15);
  EXPECT_NEAR(R[0] * R[2], 0.6, 1e-15);
  EXPECT_NEAR(R[2] * R[2] + R[3] * R[3], 1.0, 1e-15);
}

// ---- moments of the product rule -------------------------------------------------

TEST(NodesNormal, ProductRuleReproducesTheCovarianceAndMean) {
  // 3, 4 and 5 points: exact for the second moments.
  Rig rig({3, 4, 5});
  const Dbls cov{2.0, 0.9, -0.4, 0.9, 1.5, 0.3, -0.4, 0.3, 0.8};
  Dbls R(9), work(9);
  FacWork f{R.data(), nullptr, work.data()};
  ASSERT_FALSE(intcovfac(3, rig.active.data(), cov.data(), 3, false, f, InfoLevels{0, 0}));
  const NodeDist d = nodedist(normalcode, 3, 1, 1);
  const Dbls mean{0.5, -1.0, 2.0};
  for (const double* cm : {static_cast<const double*>(nullptr), mean.data()}) {
    Dbls m1(3, 0.0), m2(9, 0.0), e(3);
    double wsum = 0.0;
    int nnodes = 0;
    rig.eachnode(1, 3, [&] {
      NodeIO io;
      io.R = R.data();
      io.cmean = cm;
      io.e = e.data();
      nodevalue(d, rig.od(), rig.gh(), {}, io);
      ++nnodes;
      wsum += io.w;
      for (int i = 0; i < 3; ++i) {
        const double ci = e[i] - (cm != nullptr ? cm[i] : 0.0);
        m1[i] += io.w * e[i];
        for (int j = 0; j < 3; ++j) m2[i + 3 * j] += io.w * ci * (e[j] - (cm ? cm[j] : 0.0));
      }
    });
    EXPECT_EQ(nnodes, 60);
    // Three rules in the product: 3 x 3.1e-12 relative.
    EXPECT_NEAR(wsum, 1.0, 1e-11);
    for (int i = 0; i < 3; ++i) {
      const double want = cm != nullptr ? cm[i] : 0.0;
      EXPECT_NEAR(m1[i], want, 1e-11 * std::fabs(want) + 1e-14) << i;
    }
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m2[k], cov[k], 1e-11 * std::fabs(cov[k])) << k;
  }
}

// ---- derivatives against central differences --------------------------------------

// F = the sum over the product rule of w exp(a'e) for a normal distribution
// at positions 1..n with covariance cov (leading dimension ld) and optional
// conditional mean; with dcov, its derivatives by the covariance elements
// are added there (and by the mean into dmean).
double prodsum(Rig& rig, std::int32_t n, const double* cov, std::int64_t ld, const double* cmean,
               const Dbls& a, double* dcov, double* dmean) {
  const std::int32_t m = nactive(n, rig.active.data());
  Dbls R(m * m), D(m * m * m * m), work(n * n), dR(m * m, 0.0), e(n), g(n);
  FacWork f{R.data(), D.data(), work.data()};
  const bool deriv = dcov != nullptr;
  EXPECT_FALSE(intcovfac(n, rig.active.data(), cov, ld, deriv, f, InfoLevels{0, 0}));
  const NodeDist d = nodedist(normalcode, n, 1, 1);
  double F = 0.0;
  rig.eachnode(1, n, [&] {
    NodeIO io;
    io.R = R.data();
    io.cmean = cmean;
    io.e = e.data();
    nodevalue(d, rig.od(), rig.gh(), {}, io);
    double ae = 0.0;
    for (int i = 0; i < n; ++i) ae += a[i] * e[i];
    const double t = io.w * std::exp(ae);
    F += t;
    if (!deriv) return;
    for (int i = 0; i < n; ++i) g[i] = t * a[i];
    io.g = g.data();
    io.dR = dR.data();
    io.dmean = dmean;
    nodegrad(d, rig.od(), rig.gh(), {}, io);
  });
  if (deriv) {
    intcovgrad(n, rig.active.data(), ld, f, dR.data(), dcov);
  }
  return F;
}

struct DerivCase {
  std::int32_t n;
  Ints active;
  bool withmean;
};

TEST(NodesDeriv, NormalChainMatchesCentralDifferences) {
  const Dbls full{1.3, 0.4, -0.3, 0.4, 0.9, 0.25, -0.3, 0.25, 1.1};
  const Dbls avec{0.7, -0.5, 0.6};
  const Dbls mvec{0.2, -0.4, 0.1};
  const DerivCase cases[] = {
      {1, {1}, false},       {2, {1, 1}, false},    {3, {1, 1, 1}, false},
      {3, {1, 1, 1}, true},  {2, {0, 1}, false},    {2, {1, 0}, true},
      {3, {1, 0, 1}, false}, {3, {0, 1, 1}, true},  {3, {1, 1, 0}, false},
  };
  for (const DerivCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " active " << c.active[0]
                                      << (c.n > 1 ? c.active[1] : 9)
                                      << (c.n > 2 ? c.active[2] : 9) << " mean " << c.withmean);
    const std::int32_t n = c.n;
    // The covariance as the leading n x n block of a matrix with two more
    // rows, as a draw's block lies in the matrix over all draws.
    const std::int64_t ld = n + 2;
    Dbls cov(ld * n, 0.0), dcov(ld * n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) cov[i + ld * j] = full[i + 3 * j];
    Dbls mean(mvec.begin(), mvec.begin() + n), dmean(n, 0.0);
    const Dbls a(avec.begin(), avec.begin() + n);
    Rig rig(Ints(n, 6));
    rig.active = c.active;
    const double* cm = c.withmean ? mean.data() : nullptr;
    prodsum(rig, n, cov.data(), ld, cm, a, dcov.data(), dmean.data());

    const double hstep = 1e-5;
    for (int u = 0; u < n; ++u) {
      for (int t = u; t < n; ++t) {
        Dbls cp = cov, cm2 = cov;
        cp[u + ld * t] += hstep;
        cm2[u + ld * t] -= hstep;
        if (u != t) {
          cp[t + ld * u] += hstep;
          cm2[t + ld * u] -= hstep;
        }
        const double fd = (prodsum(rig, n, cp.data(), ld, cm, a, nullptr, nullptr) -
                           prodsum(rig, n, cm2.data(), ld, cm, a, nullptr, nullptr)) /
                          (2 * hstep);
        const double an = u == t ? dcov[u + ld * t] : dcov[u + ld * t] + dcov[t + ld * u];
        EXPECT_NEAR(an, fd, 1e-8) << u + 1 << "," << t + 1;
        EXPECT_EQ(dcov[u + ld * t], dcov[t + ld * u]);
        if (c.active[u] != 1 || c.active[t] != 1) {
          EXPECT_EQ(dcov[u + ld * t], 0.0);
        }
      }
      // The rows below the block are never written.
      for (std::int64_t i = n; i < ld; ++i) EXPECT_EQ(dcov[i + ld * u], 0.0);
    }
    if (c.withmean) {
      for (int i = 0; i < n; ++i) {
        Dbls mp = mean, mm = mean;
        mp[i] += hstep;
        mm[i] -= hstep;
        const double fd = (prodsum(rig, n, cov.data(), ld, mp.data(), a, nullptr, nullptr) -
                           prodsum(rig, n, cov.data(), ld, mm.data(), a, nullptr, nullptr)) /
                          (2 * hstep);
        EXPECT_NEAR(dmean[i], fd, 1e-8) << i + 1;
      }
    }
  }
}

// F = the sum over the K points of weight_k exp(b point_k), with its
// derivatives by the parameters added into dpar when given.
double mixsum(const NodeDist& d, Rig& rig, const Dbls& par, double b, Dbls* dpar) {
  const std::int32_t K = rig.points[d.pos - 1];
  double F = 0.0;
  for (int k = 1; k <= K; ++k) {
    rig.digit[d.pos - 1] = k;
    double e = 0.0;
    NodeIO io;
    io.e = &e;
    nodevalue(d, rig.od(), rig.gh(), nodetab(par), io);
    const double h = std::exp(b * e);
    const double t = io.w * h;
    F += t;
    if (dpar == nullptr) continue;
    const double g = t * b;
    io.g = &g;
    io.h = h;
    io.dpar = nodetab(*dpar);
    nodegrad(d, rig.od(), rig.gh(), nodetab(par), io);
  }
  return F;
}

TEST(NodesDeriv, MixtureChainMatchesCentralDifferences) {
  // Parameter 1 is another's; the points start at 2, the thresholds follow.
  for (const std::int32_t K : {2, 3, 4}) {
    SCOPED_TRACE(K);
    Dbls par{3.0};
    const double pts[4] = {-1.1, 0.3, 0.9, 2.2};
    const double thr[3] = {-0.8, 0.1, 1.3};
    for (int k = 0; k < K; ++k) par.push_back(pts[k]);
    for (int k = 0; k < K - 1; ++k) par.push_back(thr[k]);
    par.push_back(4.0);
    std::int32_t code = 0, par1 = 0;
    ASSERT_TRUE(encmixture({1, 2}, code));
    ASSERT_TRUE(encmixpar1({2, 2 + K}, par1));
    Rig rig({K});
    const NodeDist d = nodedist(code, 1, par1, 1);
    const double b = 0.8;
    Dbls dpar(par.size(), 0.0);
    mixsum(d, rig, par, b, &dpar);
    EXPECT_EQ(dpar.front(), 0.0);
    EXPECT_EQ(dpar.back(), 0.0);
    const double hstep = 1e-6;
    for (std::size_t i = 1; i + 1 < par.size(); ++i) {
      Dbls pp = par, pm = par;
      pp[i] += hstep;
      pm[i] -= hstep;
      const double fd =
          (mixsum(d, rig, pp, b, nullptr) - mixsum(d, rig, pm, b, nullptr)) / (2 * hstep);
      EXPECT_NEAR(dpar[i], fd, 1e-8) << "parameter " << i + 1;
    }
  }
}

// ---- offsets -------------------------------------------------------------------

TEST(NodesOffsets, PositionsAndBlocksOverTheIntegratedDistributions) {
  // Five distributions: dimensions, the run's integration flag, the case's
  // nesting levels (then the parents, not read) and draws.
  const Ints dim{2, 1, 3, 1, 2};
  const Ints flag{1, 0, 1, 2, 1};
  const Ints level{1, 0, 2, 0, 1, 0, 0, 1, 0, 0};
  const Ints draws{2, 4, 3, 1, 1};
  const std::int32_t pos[5] = {1, 3, 3, 6, 7};
  for (int d = 1; d <= 5; ++d) EXPECT_EQ(lvlsize(d, nodetab(dim), nodetab(flag)), pos[d - 1]) << d;

  struct Row {
    std::int64_t d;
    std::int32_t j;
    LvlBlocks want;
  };
  // n, pos, dims, squares, fourths, ld, stack, stacksq, drawmean, drawcov.
  const Row rows[] = {
      {1, 2, {2, 1, 0, 0, 0, 4, 0, 0, 2, 10}},
      {3, 0, {3, 3, 2, 4, 16, 9, 4, 16, 4, 16}},
      {3, 1, {3, 3, 2, 4, 16, 9, 4, 16, 4, 16}},
      {3, 2, {3, 3, 2, 4, 16, 9, 4, 16, 7, 46}},
      {3, 3, {3, 3, 2, 4, 16, 9, 4, 16, 10, 76}},
      {5, 1, {2, 7, 5, 13, 97, 2, 13, 97, 13, 97}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "distribution " << r.d << " draw " << r.j);
    const LvlBlocks b =
        lvloffsets(r.d, nodetab(dim), nodetab(flag), nodetab(level), nodetab(draws), r.j);
    EXPECT_EQ(b.n, r.want.n);
    EXPECT_EQ(b.pos, r.want.pos);
    EXPECT_EQ(b.dims, r.want.dims);
    EXPECT_EQ(b.squares, r.want.squares);
    EXPECT_EQ(b.fourths, r.want.fourths);
    EXPECT_EQ(b.ld, r.want.ld);
    EXPECT_EQ(b.stack, r.want.stack);
    EXPECT_EQ(b.stacksq, r.want.stacksq);
    EXPECT_EQ(b.drawmean, r.want.drawmean);
    EXPECT_EQ(b.drawcov, r.want.drawcov);
  }
}

}  // namespace
}  // namespace kez
