// Jacobi eigenvalues: known small cases, the vector modes, the unread lower
// triangle, random symmetric matrices, non-finite input and in-place packing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/specials.h"
#include "numeric/eigen.h"
#include "densemat.h"

using namespace kez;
using namespace kez::testmat;

namespace {

std::vector<double> randsym(std::mt19937& gen, int n) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<double> m(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) m[i + j * n] = m[j + i * n] = u(gen);
  return m;
}

}  // namespace

TEST(Eigen, TwoByTwoValuesAndVectors) {
  auto a = fromrows(2, {2, 1, 1, 2});
  std::vector<double> r(4, 5.0);
  eigen(0, a.data(), r.data(), 2);
  EXPECT_NEAR(a[0], 3.0, 1e-15);
  EXPECT_NEAR(a[1], 1.0, 1e-15);
  EXPECT_EQ(r, (std::vector<double>{0.7071067811865476, 0.7071067811865475,
                                     -0.7071067811865475, 0.7071067811865476}));
}

TEST(Eigen, DiagonalMatrixIsOnlySorted) {
  auto a = fromrows(3, {1, 0, 0, 0, 5, 0, 0, 0, 3});
  std::vector<double> r(9, 5.0);
  eigen(0, a.data(), r.data(), 3);
  EXPECT_EQ(a[0], 5.0);
  EXPECT_EQ(a[1], 3.0);
  EXPECT_EQ(a[2], 1.0);
  EXPECT_EQ(r, fromrows(3, {0, 0, 1, 1, 0, 0, 0, 1, 0}));  // columns e2, e3, e1
}

TEST(Eigen, OneByOne) {
  double a = -2.5, r = 9.0;
  eigen(0, &a, &r, 1);
  EXPECT_EQ(a, -2.5);
  EXPECT_EQ(r, 1.0);
}

TEST(Eigen, ThreeByThreeValues) {
  auto a = fromrows(3, {4, 1, 2, 1, 3, 0, 2, 0, 5});
  eigen(1, a.data(), nullptr, 3);
  const double want[3] = {6.669079088282285, 3.476023602918134, 1.8548973087995775};
  // Within four units in the last place.
  for (int k = 0; k < 3; ++k) {
    double ulp = std::nextafter(want[k], 1e300) - want[k];
    EXPECT_NEAR(a[k], want[k], 4 * ulp) << k;
  }
}

TEST(Eigen, LowerTriangleIsIgnoredAndModeOneLeavesVectorsAlone) {
  std::mt19937 gen(41);
  for (int n = 2; n <= 6; ++n) {
    auto a = randsym(gen, n);
    auto g = a;
    for (int j = 1; j <= n; ++j)
      for (int i = j + 1; i <= n; ++i) g[(i - 1) + (j - 1) * n] = 1e300;
    // A sentinel that no rotation or sort could produce.
    const double sentinel = std::bit_cast<double>(std::uint64_t{0x7FF4DEADBEEF0001});
    std::vector<double> r(static_cast<size_t>(n) * n, sentinel);
    eigen(1, a.data(), r.data(), n);
    eigen(1, g.data(), r.data(), n);
    for (int k = 0; k < n; ++k) EXPECT_EQ(a[k], g[k]);
    for (double v : r) EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0x7FF4DEADBEEF0001u);
  }
}

// Random symmetric matrices up to 8 x 8: A v = lambda v for every column of
// R, R orthonormal, the eigenvalues descending and the trace kept. Mode 2
// starting from an identity gives the same as mode 0, and from another matrix
// Q gives Q times those vectors.
TEST(Eigen, RandomSymmetricMatrices) {
  std::mt19937 gen(42);
  for (int rep = 0; rep < 4; ++rep) {
    for (int n = 1; n <= 8; ++n) {
      SCOPED_TRACE(n);
      auto a0 = randsym(gen, n);
      auto a = a0;
      std::vector<double> r(static_cast<size_t>(n) * n, 3.0);
      eigen(0, a.data(), r.data(), n);

      double trace = 0, sum = 0;
      for (int i = 1; i <= n; ++i) trace += el(a0, n, i, i);
      for (int k = 1; k <= n; ++k) {
        sum += a[k - 1];
        if (k > 1) {
          EXPECT_GE(a[k - 2], a[k - 1]);
        }
        for (int i = 1; i <= n; ++i) {
          double av = 0;
          for (int j = 1; j <= n; ++j) av += el(a0, n, i, j) * el(r, n, j, k);
          EXPECT_NEAR(av, a[k - 1] * el(r, n, i, k), 1e-11);
        }
        for (int l = 1; l <= n; ++l) {
          double dot = 0;
          for (int i = 1; i <= n; ++i) dot += el(r, n, i, k) * el(r, n, i, l);
          EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12);
        }
      }
      EXPECT_NEAR(sum, trace, 1e-11);

      // Values only: the same eigenvalues to the bit.
      auto b = a0;
      eigen(1, b.data(), nullptr, n);
      for (int k = 0; k < n; ++k) EXPECT_EQ(b[k], a[k]);

      // Mode 2 from the identity is mode 0; from a permutation Q it is Q R.
      auto c = a0;
      std::vector<double> q(static_cast<size_t>(n) * n, 0.0);
      for (int i = 1; i <= n; ++i) q[(i - 1) + (i - 1) * n] = 1.0;
      eigen(2, c.data(), q.data(), n);
      EXPECT_EQ(q, r);
      auto e = a0;
      std::vector<double> p(static_cast<size_t>(n) * n, 0.0);
      for (int i = 1; i <= n; ++i) p[(i % n) + (i - 1) * n] = 1.0;  // row i+1 of column i
      eigen(2, e.data(), p.data(), n);
      for (int k = 1; k <= n; ++k)
        for (int i = 1; i <= n; ++i) EXPECT_EQ(el(p, n, i % n + 1, k), el(r, n, i, k));
    }
  }
}

// A NaN or infinite element gives NaN eigenvalues (and vectors) and returns.
TEST(Eigen, NonFiniteInputGivesNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<double> a;
  };
  std::vector<Case> cases = {
      {"NaN off the diagonal", fromrows(3, {4, dnan(), 2, dnan(), 3, 0, 2, 0, 5})},
      {"NaN on the diagonal", fromrows(3, {4, 1, 2, 1, dnan(), 0, 2, 0, 5})},
      {"NaN in a diagonal matrix", fromrows(2, {dnan(), 0, 0, 1})},
      {"infinity off the diagonal", fromrows(2, {1, inf, inf, 1})},
      {"infinity on the diagonal", fromrows(2, {-inf, 1, 1, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int n = c.a.size() == 4 ? 2 : 3;
    for (int mode : {0, 1}) {
      auto a = c.a;
      std::vector<double> r(static_cast<size_t>(n) * n, 0.0);
      EXPECT_EQ(eigen(mode, a.data(), r.data(), n), 1);
      for (int k = 0; k < n; ++k) EXPECT_TRUE(std::isnan(a[k])) << k;
      for (double v : r) {
        if (mode == 0) {
          EXPECT_TRUE(std::isnan(v));
        } else {
          EXPECT_EQ(v, 0.0);
        }
      }
    }
  }
  // A NaN below the diagonal is never read.
  auto a = fromrows(2, {2, 1, dnan(), 2});
  EXPECT_EQ(eigen(1, a.data(), nullptr, 2), 0);
  EXPECT_NEAR(a[0], 3.0, 1e-15);
}

// Diagonal elements whose half difference squares to infinity make every
// rotation the identity, so the off-diagonal element never falls below the
// threshold: the sweeps are counted and the routine fails instead of
// rotating for ever.
TEST(Eigen, SweepsThatNeverSettleFail) {
  for (int mode : {0, 1}) {
    auto a = fromrows(2, {1e300, 1, 1, -1e300});
    std::vector<double> r(4, 0.0);
    EXPECT_EQ(eigen(mode, a.data(), r.data(), 2), 1);
    EXPECT_TRUE(std::isnan(a[0]));
    EXPECT_TRUE(std::isnan(a[1]));
  }
  // Large but harmless elements still settle.
  auto a = fromrows(2, {1e150, 1, 1, -1e150});
  EXPECT_EQ(eigen(1, a.data(), nullptr, 2), 0);
  EXPECT_EQ(a[0], 1e150);
  EXPECT_EQ(a[1], -1e150);
}

TEST(PackSym, InPlaceAndSeparate) {
  std::vector<double> s(16);
  for (int k = 0; k < 16; ++k) s[k] = k + 1;  // S(i, j) = i + 4 (j - 1)
  const std::vector<double> want = {1, 5, 6, 9, 10, 11, 13, 14, 15, 16};
  std::vector<double> p(10, 0.0);
  packsym(s.data(), p.data(), 4);
  EXPECT_EQ(p, want);
  packsym(s.data(), s.data(), 4);
  EXPECT_EQ(std::vector<double>(s.begin(), s.begin() + 10), want);
}
