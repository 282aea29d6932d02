// Covariance to standard deviations and correlations (both modes, in place),
// the diagonal test, the normal log-density with its gradients and the
// gradient through an inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "common/specials.h"
#include "numeric/corr.h"
#include "densemat.h"
#include "numeric/lu.h"

using namespace kez;
using namespace kez::testmat;

namespace {


// The inverse and log-determinant of S.
void invert(const std::vector<double>& s, int n, std::vector<double>& inv, double& logdet) {
  auto a = s;
  inv.assign(s.size(), 0.0);
  double sign = 0;
  std::int32_t flag = 0;
  luinvdet(2, a.data(), inv.data(), n, sign, logdet, flag);
  ASSERT_EQ(flag, 0);
  ASSERT_EQ(sign, 1.0);
}

}  // namespace

TEST(Cov2Corr, WorkedExamples) {
  struct Case {
    const char* what;
    std::vector<double> s;
    std::int32_t status;
    std::vector<double> k;  // empty when the conversion fails
  };
  const double c = 1.00000000000001;
  std::vector<Case> cases = {
      {"clean", fromrows(2, {4, 2, 2, 9}), 0,
       fromrows(2, {2, 0.3333333333333333, 0.3333333333333333, 3})},
      {"correlation exactly 1", fromrows(2, {1, 1, 1, 1}), -1, fromrows(2, {1, 1, 1, 1})},
      {"correlation just above 1", fromrows(2, {1, c, c, 1}), -1, fromrows(2, {1, 1, 1, 1})},
      {"correlation just below -1", fromrows(2, {1, -c, -c, 1}), -1,
       fromrows(2, {1, -1, -1, 1})},
      {"correlation 1.001", fromrows(2, {1, 1.001, 1.001, 1}), 1, {}},
      {"variance -5e-14 with a zero row", fromrows(2, {4, 0, 0, -5e-14}), -1,
       fromrows(2, {2, 0, 0, 0})},
      {"variance -2e-13", fromrows(2, {4, 0, 0, -2e-13}), 1, {}},
      {"variance 0 with a covariance 1e-12", fromrows(2, {0, 1e-12, 1e-12, 4}), 1, {}},
      {"variance 0 with covariances within 1e-13", fromrows(2, {0, 1e-13, 1e-13, 4}), -1,
       fromrows(2, {0, 0, 0, 2})},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    std::vector<double> k(4, 7.0);
    std::int32_t status = 9;
    cov2corr(1, 2, cs.s.data(), k.data(), nullptr, nullptr, status);
    EXPECT_EQ(status, cs.status);
    if (!cs.k.empty()) {
      EXPECT_EQ(k, cs.k);
    }

    // In place gives the same.
    auto inplace = cs.s;
    std::int32_t st2 = 9;
    cov2corr(1, 2, inplace.data(), inplace.data(), nullptr, nullptr, st2);
    EXPECT_EQ(st2, cs.status);
    if (!cs.k.empty()) {
      EXPECT_EQ(inplace, cs.k);
    }
  }
}

TEST(Cov2Corr, LaterFailureOverwritesAdjustment) {
  // Row 1 is taken as a zero variance (-1), row 3 then fails (1).
  auto s = fromrows(3, {0, 0, 0, 0, 1, 2, 0, 2, 1});
  std::vector<double> k(9, 7.0);
  std::int32_t status = 0;
  cov2corr(1, 3, s.data(), k.data(), nullptr, nullptr, status);
  EXPECT_EQ(status, 1);
}

TEST(Cov2Corr, ReadsOnlyTheLowerTriangleOfPositiveRows) {
  std::mt19937 gen(51);
  for (int n = 1; n <= 8; ++n) {
    auto s = randspd(gen, n);
    auto g = s;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i < j; ++i) g[(i - 1) + (j - 1) * n] = 1e300;
    std::vector<double> k1(s.size()), k2(s.size());
    std::int32_t s1 = 9, s2 = 9;
    cov2corr(1, n, s.data(), k1.data(), nullptr, nullptr, s1);
    cov2corr(1, n, g.data(), k2.data(), nullptr, nullptr, s2);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(k1, k2);
    cov2corr(1, n, g.data(), g.data(), nullptr, nullptr, s2);
    EXPECT_EQ(g, k1);
  }
}

// Mode 2 against finite differences of f(S) = sum G(i, j) K(i, j), where K is
// computed from the diagonal and lower triangle of S: a diagonal S(i, i)
// gives H(i, i), a lower S(i, j) (which sets both K(i, j) and K(j, i)) gives
// H(i, j) + H(j, i).
TEST(Cov2Corr, ModeTwoIsTheChainRule) {
  std::mt19937 gen(52);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    auto s = randspd(gen, n);
    std::vector<double> k(s.size()), g(s.size()), h(s.size(), 9.0);
    for (double& v : g) v = u(gen);
    std::int32_t status = 9;
    cov2corr(1, n, s.data(), k.data(), nullptr, nullptr, status);
    ASSERT_EQ(status, 0);
    std::int32_t untouched = 4;
    cov2corr(2, n, nullptr, k.data(), g.data(), h.data(), untouched);
    EXPECT_EQ(untouched, 4);

    auto f = [&](const std::vector<double>& sv) {
      std::vector<double> kv(sv.size());
      std::int32_t st = 9;
      cov2corr(1, n, sv.data(), kv.data(), nullptr, nullptr, st);
      double v = 0;
      for (size_t q = 0; q < kv.size(); ++q) v += g[q] * kv[q];
      return v;
    };
    const double step = 1e-6;
    for (int j = 1; j <= n; ++j) {
      for (int i = j; i <= n; ++i) {
        auto sp = s, sm = s;
        sp[(i - 1) + (j - 1) * n] += step;
        sm[(i - 1) + (j - 1) * n] -= step;
        double df = (f(sp) - f(sm)) / (2 * step);
        double want = i == j ? el(h, n, i, i) : el(h, n, i, j) + el(h, n, j, i);
        EXPECT_NEAR(df, want, 1e-7) << i << "," << j;
      }
    }
  }
}

TEST(Cov2Corr, ModeTwoWithAZeroStandardDeviation) {
  auto k = fromrows(2, {0, 0, 0, 2});
  auto g = fromrows(2, {1, 2, 3, 4});
  std::vector<double> h(4, 9.0);
  std::int32_t status = 0;
  cov2corr(2, 2, nullptr, k.data(), g.data(), h.data(), status);
  EXPECT_EQ(el(h, 2, 1, 1), 0.0);
  EXPECT_EQ(el(h, 2, 1, 2), 0.0);
  EXPECT_EQ(el(h, 2, 2, 1), 0.0);
  EXPECT_EQ(el(h, 2, 2, 2), -0.5 * 0.25 * (-2.0 * 4.0));
}

TEST(IsDiag, Cases) {
  auto id = fromrows(3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(isdiag(id.data(), 3), 1);
  for (int pos : {1, 3, 5, 7}) {
    auto m = id;
    m[pos] = 1e-300;
    EXPECT_EQ(isdiag(m.data(), 3), 0) << pos;
    m[pos] = dnan();
    EXPECT_EQ(isdiag(m.data(), 3), 0) << pos;
  }
  auto negzero = fromrows(2, {5, -0.0, -0.0, dnan()});
  EXPECT_EQ(isdiag(negzero.data(), 2), 1);
  EXPECT_EQ(isdiag(nullptr, 0), 1);
}

TEST(MvnLogD, WorkedExample) {
  float y = 1.0f;
  double sinv = 1.0, mu = 0.0, h = 9.0, g = 9.0, e = 9.0, w = 9.0, lnf = 0;
  mvnlogd(lnf, 1, &y, &sinv, &mu, 1, 1, &h, 1, &g, &e, &w, 0.0);
  EXPECT_EQ(lnf, -1.4189385332046727);
  EXPECT_EQ(g, 1.0);
  EXPECT_EQ(h, 0.0);
  EXPECT_EQ(e, 1.0);
  EXPECT_EQ(w, 1.0);

  // Without gflag neither g nor H is touched; copyflag and hflag act alone.
  g = 9.0;
  h = 9.0;
  mvnlogd(lnf, 1, &y, &sinv, &mu, 0, 1, &h, 1, &g, &e, &w, 0.0);
  EXPECT_EQ(g, 9.0);
  EXPECT_EQ(h, 9.0);
  mvnlogd(lnf, 1, &y, &sinv, &mu, 1, 0, &h, 1, &g, &e, &w, 0.0);
  EXPECT_EQ(g, 1.0);
  EXPECT_EQ(h, 9.0);
}

// Random covariances: the density matches the formula, g is the gradient by
// mu and H the gradient by S (an off-diagonal pair's derivative split
// equally), both against finite differences.
TEST(MvnLogD, GradientsAgainstFiniteDifferences) {
  std::mt19937 gen(53);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    auto s = randspd(gen, n);
    std::vector<float> y(n);
    std::vector<double> mu(n);
    for (int i = 0; i < n; ++i) {
      y[i] = static_cast<float>(u(gen));
      mu[i] = u(gen);
    }
    std::vector<double> sinv;
    double logdet = 0;
    invert(s, n, sinv, logdet);

    std::vector<double> h(s.size(), 9.0), g(n, 9.0), e(n), w(n);
    double lnf = 0;
    mvnlogd(lnf, n, y.data(), sinv.data(), mu.data(), 1, 1, h.data(), 1, g.data(), e.data(),
            w.data(), logdet);

    double q = 0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        q += (y[i - 1] - mu[i - 1]) * el(sinv, n, i, j) * (y[j - 1] - mu[j - 1]);
    EXPECT_NEAR(lnf, -0.5 * (n * std::log(2 * std::numbers::pi) + logdet + q), 1e-12);

    auto density = [&](const std::vector<double>& sv, const std::vector<double>& mv) {
      std::vector<double> si;
      double ld = 0;
      invert(sv, n, si, ld);
      std::vector<double> ev(n), wv(n);
      double v = 0;
      mvnlogd(v, n, y.data(), si.data(), mv.data(), 0, 0, nullptr, 0, nullptr, ev.data(),
              wv.data(), ld);
      return v;
    };
    const double step = 1e-6;
    for (int i = 0; i < n; ++i) {
      auto mp = mu, mm = mu;
      mp[i] += step;
      mm[i] -= step;
      EXPECT_NEAR(g[i], (density(s, mp) - density(s, mm)) / (2 * step), 1e-7);
    }
    for (int j = 1; j <= n; ++j) {
      for (int i = j; i <= n; ++i) {
        auto sp = s, sm = s;
        sp[(i - 1) + (j - 1) * n] += step;
        sm[(i - 1) + (j - 1) * n] -= step;
        if (i != j) {
          sp[(j - 1) + (i - 1) * n] += step;
          sm[(j - 1) + (i - 1) * n] -= step;
        }
        double df = (density(sp, mu) - density(sm, mu)) / (2 * step);
        double want = i == j ? el(h, n, i, i) : 2 * el(h, n, i, j);
        EXPECT_NEAR(df, want, 1e-7) << i << "," << j;
        EXPECT_EQ(el(h, n, i, j), el(h, n, j, i));
      }
    }
  }
}

TEST(SandwichSub, WorkedExample) {
  auto a = fromrows(2, {1, 0, 0, 0});
  auto b = fromrows(2, {1, 2, 3, 4});
  std::vector<double> d(4, 0.0);
  sandwichsub(a.data(), d.data(), 2, b.data(), 1);
  EXPECT_EQ(d, fromrows(2, {-1, -3, -2, -6}));

  // flag 0 clears first; flag 1 subtracts from what is there.
  std::vector<double> junk(4, 123.0);
  sandwichsub(a.data(), junk.data(), 2, b.data(), 0);
  EXPECT_EQ(junk, fromrows(2, {-1, -3, -2, -6}));
  std::vector<double> ones(4, 1.0);
  sandwichsub(a.data(), ones.data(), 2, b.data(), 1);
  EXPECT_EQ(ones, fromrows(2, {0, -2, -1, -5}));
}

// With B = M^-1 and A the gradient of f by that inverse, D is the gradient of
// f by M: checked with f(M) = sum A(k, l) (M^-1)(k, l) by finite differences.
TEST(SandwichSub, GradientThroughAnInverse) {
  std::mt19937 gen(54);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    std::vector<double> m(static_cast<size_t>(n) * n), a(m.size());
    for (double& v : m) v = u(gen);
    for (int i = 0; i < n; ++i) m[i + i * n] += n;
    for (double& v : a) v = u(gen);
    auto f = [&](const std::vector<double>& mv) {
      auto c = mv;
      std::vector<double> inv(mv.size());
      double sign = 0, logdet = 0;
      std::int32_t flag = 0;
      luinvdet(1, c.data(), inv.data(), n, sign, logdet, flag);
      double v = 0;
      for (size_t q = 0; q < inv.size(); ++q) v += a[q] * inv[q];
      return v;
    };
    auto c = m;
    std::vector<double> b(m.size());
    double sign = 0, logdet = 0;
    std::int32_t flag = 0;
    luinvdet(1, c.data(), b.data(), n, sign, logdet, flag);
    std::vector<double> d(m.size(), 5.0);
    sandwichsub(a.data(), d.data(), n, b.data(), 0);
    const double step = 1e-6;
    for (size_t q = 0; q < m.size(); ++q) {
      auto mp = m, mm = m;
      mp[q] += step;
      mm[q] -= step;
      EXPECT_NEAR(d[q], (f(mp) - f(mm)) / (2 * step), 1e-7) << q;
    }
  }
}
