// Jacobi eigenvalues: known small cases, the vector modes, the unread lower
// triangle, random symmetric matrices, non-finite input and in-place packing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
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

// Diagonal elements whose half difference squares to infinity made every
// rotation the identity; scaled, they settle at once. An eigenvalue beyond
// the largest double cannot be returned: the routine fails.
TEST(Eigen, ExtremeElementsSettleOrFail) {
  for (int mode : {0, 1}) {
    auto a = fromrows(2, {1e300, 1, 1, -1e300});
    std::vector<double> r(4, 0.0);
    EXPECT_EQ(eigen(mode, a.data(), r.data(), 2), 0);
    EXPECT_EQ(a[0], 1e300);
    EXPECT_EQ(a[1], -1e300);
    auto b = fromrows(2, {1e308, 1e308, 1e308, 1e308});
    EXPECT_EQ(eigen(mode, b.data(), r.data(), 2), 1);
    EXPECT_TRUE(std::isnan(b[0]));
    EXPECT_TRUE(std::isnan(b[1]));
  }
  auto a = fromrows(2, {1e150, 1, 1, -1e150});
  EXPECT_EQ(eigen(1, a.data(), nullptr, 2), 0);
  EXPECT_EQ(a[0], 1e150);
  EXPECT_EQ(a[1], -1e150);
}

// An off-diagonal element so small against the diagonal that its square
// is subnormal (or zero): the eigenvalues are the diagonal's to rounding,
// and the vectors still satisfy A v = lambda v (for equal diagonal
// elements they are the rotations by 45 degrees).
TEST(Eigen, TinyCouplingAgainstTheDiagonal) {
  for (double t : {1e-150, 1e-155, 1e-158, 1e-160, 1e-161, 1e-170, 1e-300}) {
    for (double d2 : {1.0, 0.5}) {
      SCOPED_TRACE(::testing::Message() << t << " " << d2);
      const auto a0 = fromrows(2, {1, t, t, d2});
      auto a = a0;
      std::vector<double> r(4, 0.0);
      ASSERT_EQ(eigen(0, a.data(), r.data(), 2), 0);
      EXPECT_EQ(a[0], 1.0);
      EXPECT_EQ(a[1], d2);
      for (int k = 1; k <= 2; ++k) {
        for (int i = 1; i <= 2; ++i) {
          const double av = el(a0, 2, i, 1) * el(r, 2, 1, k) + el(a0, 2, i, 2) * el(r, 2, 2, k);
          EXPECT_NEAR(av, a[k - 1] * el(r, 2, i, k), 4e-16);
        }
        EXPECT_NEAR(el(r, 2, 1, k) * el(r, 2, 1, k) + el(r, 2, 2, k) * el(r, 2, 2, k), 1.0, 4e-16);
      }
    }
  }
}

// ---- matrices of any magnitude ---------------------------------------------

// Eigenvalues of base x s (formed element by element in double) from
// tests/numeric/oracles/eigen_ref.py (mpmath at 60 digits). The sum of
// squares of the off-diagonal elements underflows from s = 1e-155 and
// overflows from 1e155.
struct ScaledCase {
  const char* base;
  double s;
  std::vector<double> want;
};
const ScaledCase kScaled[] = {
    {"two", 1e-200, {3e-200, 1e-200}},
    {"two", 1e-170, {2.9999999999999998e-170, 1e-170}},
    {"two", 1e-160, {3e-160, 1e-160}},
    {"two", 1e-155, {3.0000000000000002e-155, 1e-155}},
    {"two", 1e-150, {3e-150, 1e-150}},
    {"two", 1e-100, {3e-100, 1e-100}},
    {"two", 1e-10, {3e-10, 1e-10}},
    {"two", 1, {3.0, 1.0}},
    {"two", 1e10, {30000000000.0, 10000000000.0}},
    {"two", 1e100, {3e+100, 1e+100}},
    {"two", 1e150, {2.9999999999999998e+150, 1e+150}},
    {"two", 1e155, {3e+155, 1e+155}},
    {"two", 1e160, {3e+160, 1e+160}},
    {"two", 1e170, {3e+170, 1e+170}},
    {"two", 1e200, {3e+200, 1e+200}},
    {"three", 1e-200, {6.669079088282288e-200, 3.476023602918134e-200, 1.8548973087995776e-200}},
    {"three", 1e-170, {6.669079088282288e-170, 3.4760236029181336e-170, 1.8548973087995776e-170}},
    {"three", 1e-160, {6.669079088282289e-160, 3.476023602918134e-160, 1.8548973087995777e-160}},
    {"three", 1e-155, {6.669079088282288e-155, 3.4760236029181343e-155, 1.8548973087995777e-155}},
    {"three", 1e-150, {6.669079088282288e-150, 3.476023602918134e-150, 1.8548973087995775e-150}},
    {"three", 1e-100, {6.669079088282288e-100, 3.476023602918134e-100, 1.8548973087995776e-100}},
    {"three", 1e-10, {6.669079088282289e-10, 3.4760236029181343e-10, 1.8548973087995777e-10}},
    {"three", 1, {6.669079088282288, 3.476023602918134, 1.8548973087995775}},
    {"three", 1e10, {66690790882.82288, 34760236029.18134, 18548973087.995777}},
    {"three", 1e100, {6.669079088282288e+100, 3.4760236029181342e+100, 1.8548973087995777e+100}},
    {"three", 1e150, {6.669079088282288e+150, 3.476023602918134e+150, 1.8548973087995774e+150}},
    {"three", 1e155, {6.669079088282288e+155, 3.476023602918134e+155, 1.8548973087995776e+155}},
    {"three", 1e160, {6.669079088282289e+160, 3.476023602918134e+160, 1.8548973087995776e+160}},
    {"three", 1e170, {6.669079088282288e+170, 3.476023602918134e+170, 1.8548973087995774e+170}},
    {"three", 1e200, {6.669079088282288e+200, 3.476023602918134e+200, 1.8548973087995774e+200}},
    {"four", 1e-200, {4.1737580755348563e-200, 8.122594784056995e-201, -7.8904770881352735e-202, -3.782112783059203e-200}},
    {"four", 1e-170, {4.1737580755348564e-170, 8.122594784056994e-171, -7.89047708813527e-172, -3.782112783059203e-170}},
    {"four", 1e-160, {4.173758075534857e-160, 8.122594784056995e-161, -7.890477088135273e-162, -3.782112783059203e-160}},
    {"four", 1e-155, {4.173758075534857e-155, 8.122594784056995e-156, -7.890477088135278e-157, -3.782112783059203e-155}},
    {"four", 1e-150, {4.173758075534857e-150, 8.122594784056994e-151, -7.890477088135275e-152, -3.7821127830592036e-150}},
    {"four", 1e-100, {4.1737580755348567e-100, 8.122594784056994e-101, -7.890477088135273e-102, -3.7821127830592034e-100}},
    {"four", 1e-10, {4.173758075534857e-10, 8.122594784056995e-11, -7.89047708813527e-12, -3.7821127830592035e-10}},
    {"four", 1, {4.173758075534857, 0.8122594784056995, -0.07890477088135273, -3.7821127830592034}},
    {"four", 1e10, {41737580755.348564, 8122594784.056994, -789047708.8135273, -37821127830.59203}},
    {"four", 1e100, {4.173758075534857e+100, 8.122594784056995e+99, -7.890477088135277e+98, -3.7821127830592035e+100}},
    {"four", 1e150, {4.1737580755348566e+150, 8.122594784056994e+149, -7.89047708813527e+148, -3.782112783059203e+150}},
    {"four", 1e155, {4.1737580755348567e+155, 8.122594784056994e+154, -7.890477088135275e+153, -3.7821127830592035e+155}},
    {"four", 1e160, {4.173758075534857e+160, 8.122594784056994e+159, -7.89047708813527e+158, -3.782112783059203e+160}},
    {"four", 1e170, {4.173758075534857e+170, 8.122594784056995e+169, -7.890477088135285e+168, -3.7821127830592034e+170}},
    {"four", 1e200, {4.173758075534856e+200, 8.122594784056994e+199, -7.890477088135281e+198, -3.7821127830592034e+200}},
};

std::vector<double> basematrix(const std::string& name) {
  if (name == "two") return fromrows(2, {2, 1, 1, 2});
  if (name == "three") return fromrows(3, {4, 1, 2, 1, 3, 0, 2, 0, 5});
  return fromrows(4, {1.5, -0.75, 0.25, 2.0, -0.75, -3.0, 1.25, 0.5, 0.25, 1.25, 0.125, -1.0,
                      2.0, 0.5, -1.0, 2.5});
}

int order(const std::vector<double>& m) {
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(m.size()))));
}

// Every mode gives the eigenvalues to rounding (against the largest of
// them, as the rotations do), and the vectors of modes 0 and 2 satisfy
// A v = lambda v on the same relative scale and are orthonormal.
TEST(EigenScale, AnyMagnitudeMatchesTheOracle) {
  for (const ScaledCase& c : kScaled) {
    SCOPED_TRACE(::testing::Message() << c.base << " x " << c.s);
    auto a0 = basematrix(c.base);
    const int n = order(a0);
    ASSERT_EQ(static_cast<size_t>(n), c.want.size());
    for (double& v : a0) v *= c.s;
    double big = 0.0;
    for (double w : c.want) big = std::fmax(big, std::fabs(w));
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE(mode);
      auto a = a0;
      std::vector<double> r(static_cast<size_t>(n) * n, 0.0);
      for (int i = 0; i < n; ++i) r[i + i * n] = 1.0;  // mode 2 from the identity
      ASSERT_EQ(eigen(mode, a.data(), r.data(), n), 0);
      for (int k = 0; k < n; ++k) EXPECT_NEAR(a[k], c.want[k], 8e-16 * big) << k;
      if (mode == 1) continue;
      for (int k = 1; k <= n; ++k) {
        for (int i = 1; i <= n; ++i) {
          double av = 0;
          for (int j = 1; j <= n; ++j) av += el(a0, n, i, j) * el(r, n, j, k);
          EXPECT_NEAR(av, a[k - 1] * el(r, n, i, k), 8e-15 * big);
        }
        for (int l = 1; l <= n; ++l) {
          double dot = 0;
          for (int i = 1; i <= n; ++i) dot += el(r, n, i, k) * el(r, n, i, l);
          EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-14);
        }
      }
    }
  }
}

// Scaling a matrix by a power of two scales its eigenvalues by the same
// power to the bit and leaves the vectors as they are: the routine's own
// scaling is exact, so an ordinary matrix is rotated exactly as before.
TEST(EigenScale, PowersOfTwoScaleExactly) {
  std::mt19937 gen(43);
  std::vector<std::vector<double>> mats = {basematrix("two"), basematrix("three"),
                                           basematrix("four")};
  for (int n = 2; n <= 7; ++n) mats.push_back(randsym(gen, n));
  for (const auto& m0 : mats) {
    const int n = order(m0);
    auto a = m0;
    std::vector<double> r(static_cast<size_t>(n) * n);
    ASSERT_EQ(eigen(0, a.data(), r.data(), n), 0);
    for (int k2 : {-1000, -600, -3, -1, 1, 5, 600, 1000}) {
      SCOPED_TRACE(::testing::Message() << n << " 2^" << k2);
      auto b = m0;
      for (double& v : b) v = std::ldexp(v, k2);
      std::vector<double> q(static_cast<size_t>(n) * n);
      ASSERT_EQ(eigen(0, b.data(), q.data(), n), 0);
      for (int k = 0; k < n; ++k) EXPECT_EQ(b[k], std::ldexp(a[k], k2)) << k;
      EXPECT_EQ(q, r);
    }
  }
}

// A matrix that is exactly zero, or diagonal, at any scale: the diagonal
// sorted, the vectors columns of the identity.
TEST(EigenScale, ZeroAndDiagonalMatricesAtAnyScale) {
  for (int mode : {0, 1}) {
    auto z = fromrows(3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<double> r(9, 7.0);
    ASSERT_EQ(eigen(mode, z.data(), r.data(), 3), 0);
    EXPECT_EQ(std::vector<double>(z.begin(), z.begin() + 3), (std::vector<double>{0, 0, 0}));
    if (mode == 0) {
      EXPECT_EQ(r, fromrows(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }
  }
  for (double s : {1e-300, 1e-200, 1e-160, 1.0, 1e160, 1e200, 1e300}) {
    SCOPED_TRACE(s);
    auto a = fromrows(3, {1 * s, 0, 0, 0, 5 * s, 0, 0, 0, 3 * s});
    std::vector<double> r(9, 7.0);
    ASSERT_EQ(eigen(0, a.data(), r.data(), 3), 0);
    EXPECT_EQ(a[0], 5 * s);
    EXPECT_EQ(a[1], 3 * s);
    EXPECT_EQ(a[2], 1 * s);
    EXPECT_EQ(r, fromrows(3, {0, 0, 1, 1, 0, 0, 0, 1, 0}));
  }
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
