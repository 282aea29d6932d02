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

// Builds an n by n symmetric matrix in column-major order (entry (i, j) at i + j * n) by drawing
// each upper-triangle value once from [-2, 2) and writing it to both mirror positions, so the
// result is exactly symmetric. For n = 3, entry (0, 2) goes to index 6 and its mirror to index 2.
// With a fixed seed the draws, and so the matrices, are the same on every run.
std::vector<double> randsym(std::mt19937& gen, int n) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<double> m(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) m[i + j * n] = m[j + i * n] = u(gen);
  return m;
}

}  // namespace

// [[2, 1], [1, 2]] has eigenvalues 3 and 1. r starts as all 5.0, so every value checked afterwards
// must have been written by mode 0. The vectors are compared exactly, and 0.7071067811865476 and
// 0.7071067811865475 differ only in the last place, so this pins the exact rounding of the single
// rotation.
TEST(Eigen, TwoByTwoValuesAndVectors) {
  auto a = fromrows(2, {2, 1, 1, 2});
  std::vector<double> r(4, 5.0);
  // Across these tests the eigenvalues come back in the first n elements of the matrix array,
  // largest first, and the vectors come back as the columns of r.
  eigen(0, a.data(), r.data(), 2);
  EXPECT_NEAR(a[0], 3.0, 1e-15);
  EXPECT_NEAR(a[1], 1.0, 1e-15);
  EXPECT_EQ(r, (std::vector<double>{0.7071067811865476, 0.7071067811865475,
                                     -0.7071067811865475, 0.7071067811865476}));
}

// A diagonal matrix needs no rotation, so the values are checked with exact equality. They only
// have to be put in descending order: 5, 3, 1.
TEST(Eigen, DiagonalMatrixIsOnlySorted) {
  auto a = fromrows(3, {1, 0, 0, 0, 5, 0, 0, 0, 3});
  std::vector<double> r(9, 5.0);
  eigen(0, a.data(), r.data(), 3);
  EXPECT_EQ(a[0], 5.0);
  EXPECT_EQ(a[1], 3.0);
  EXPECT_EQ(a[2], 1.0);
  EXPECT_EQ(r, fromrows(3, {0, 0, 1, 1, 0, 0, 0, 1, 0}));  // columns e2, e3, e1
}

// In the 1 by 1 case the value is returned unchanged, and the vector entry becomes 1 whatever r
// held before (9.0 here).
TEST(Eigen, OneByOne) {
  double a = -2.5, r = 9.0;
  eigen(0, &a, &r, 1);
  EXPECT_EQ(a, -2.5);
  EXPECT_EQ(r, 1.0);
}

// In mode 1 r may be null, since values alone need no storage for vectors.
TEST(Eigen, ThreeByThreeValues) {
  auto a = fromrows(3, {4, 1, 2, 1, 3, 0, 2, 0, 5});
  eigen(1, a.data(), nullptr, 3);
  const double want[3] = {6.669079088282285, 3.476023602918134, 1.8548973087995775};
  // Within four units in the last place.
  for (int k = 0; k < 3; ++k) {
    // The gap to the next larger double is one unit in the last place at that magnitude. For
    // 6.669... it lies in [4, 8), so the gap is 2^-50 and 4 ulp is about 3.6e-15.
    double ulp = std::nextafter(want[k], 1e300) - want[k];
    EXPECT_NEAR(a[k], want[k], 4 * ulp) << k;
  }
}

// Checks that eigen reads only the upper triangle, and that mode 1 never writes to r.
TEST(Eigen, LowerTriangleIsIgnoredAndModeOneLeavesVectorsAlone) {
  std::mt19937 gen(41);
  for (int n = 2; n <= 6; ++n) {
    auto a = randsym(gen, n);
    // g has the same upper triangle as a. The strictly lower triangle is then overwritten with
    // 1e300 (the loops are 1-based, hence the -1 offsets). If eigen read any lower element, g's
    // eigenvalues would no longer equal a's.
    auto g = a;
    for (int j = 1; j <= n; ++j)
      for (int i = j + 1; i <= n; ++i) g[(i - 1) + (j - 1) * n] = 1e300;
    // A sentinel that no rotation or sort could produce.
    const double sentinel = std::bit_cast<double>(std::uint64_t{0x7FF4DEADBEEF0001});
    // Every entry of r is set to the sentinel. Both mode 1 calls below share this r, and every
    // word must still hold the same bits afterwards.
    std::vector<double> r(static_cast<size_t>(n) * n, sentinel);
    eigen(1, a.data(), r.data(), n);
    eigen(1, g.data(), r.data(), n);
    // Exact equality: with identical upper triangles, the two runs must do identical arithmetic.
    for (int k = 0; k < n; ++k) EXPECT_EQ(a[k], g[k]);
    // The check compares raw bits rather than values, so it passes only if each word still holds
    // exactly the sentinel pattern.
    for (double v : r) EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0x7FF4DEADBEEF0001u);
  }
}

// Random symmetric matrices up to 8 x 8: A v = lambda v for every column of
// R, R orthonormal, the eigenvalues descending and the trace kept. Mode 2
// starting from an identity gives the same as mode 0, and from another matrix
// Q gives Q times those vectors.
TEST(Eigen, RandomSymmetricMatrices) {
  // With the fixed seed, 4 repetitions over n = 1..8 give 32 reproducible matrices. n = 1
  // exercises the degenerate case of the same checks.
  std::mt19937 gen(42);
  for (int rep = 0; rep < 4; ++rep) {
    for (int n = 1; n <= 8; ++n) {
      SCOPED_TRACE(n);
      auto a0 = randsym(gen, n);
      auto a = a0;
      // r is filled with 3.0, so any column mode 0 failed to write would break the orthonormality
      // check.
      std::vector<double> r(static_cast<size_t>(n) * n, 3.0);
      eigen(0, a.data(), r.data(), n);

      double trace = 0, sum = 0;
      // The trace of the original matrix must equal the sum of the eigenvalues, since rotations
      // keep the trace.
      for (int i = 1; i <= n; ++i) trace += el(a0, n, i, i);
      for (int k = 1; k <= n; ++k) {
        sum += a[k - 1];
        if (k > 1) {
          // Consecutive eigenvalues must not increase. Equal values pass.
          EXPECT_GE(a[k - 2], a[k - 1]);
        }
        for (int i = 1; i <= n; ++i) {
          double av = 0;
          for (int j = 1; j <= n; ++j) av += el(a0, n, i, j) * el(r, n, j, k);
          // This is the residual of A v = lambda v for column k, with an absolute tolerance. With
          // entries in [-2, 2), every row sum is at most 2n = 16, which bounds the eigenvalues'
          // magnitude for n = 8.
          EXPECT_NEAR(av, a[k - 1] * el(r, n, i, k), 1e-11);
        }
        for (int l = 1; l <= n; ++l) {
          double dot = 0;
          for (int i = 1; i <= n; ++i) dot += el(r, n, i, k) * el(r, n, i, l);
          // Columns k and l must be orthonormal: their dot product is 1 when k equals l and 0
          // otherwise.
          EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12);
        }
      }
      // This tolerance is absolute. The trace itself is at most 2n in magnitude.
      EXPECT_NEAR(sum, trace, 1e-11);

      // Values only: the same eigenvalues to the bit.
      auto b = a0;
      // Exact equality with mode 0 means accumulating vectors must not change the rotations or the
      // values they produce.
      eigen(1, b.data(), nullptr, n);
      for (int k = 0; k < n; ++k) EXPECT_EQ(b[k], a[k]);

      // Mode 2 from the identity is mode 0; from a permutation Q it is Q R.
      auto c = a0;
      std::vector<double> q(static_cast<size_t>(n) * n, 0.0);
      // Ones at index (i-1) + (i-1) * n put 1 on the diagonal, giving the identity.
      for (int i = 1; i <= n; ++i) q[(i - 1) + (i - 1) * n] = 1.0;
      // In mode 2 the vectors are built on the matrix passed in r instead of starting fresh.
      eigen(2, c.data(), q.data(), n);
      // Starting from the identity, mode 2 must reproduce mode 0's vectors bit for bit.
      EXPECT_EQ(q, r);
      auto e = a0;
      std::vector<double> p(static_cast<size_t>(n) * n, 0.0);
      // Column i gets its single 1 in 0-based row i % n. For n = 3 the ones sit in rows 2, 3 and 1
      // (1-based) of columns 1, 2 and 3; for n = 1 this is the identity again.
      for (int i = 1; i <= n; ++i) p[(i % n) + (i - 1) * n] = 1.0;  // row i+1 of column i
      // Q R with Q a permutation only moves rows of R, and each row of p holds a single 1. The
      // result is therefore exact, and row i of R must reappear as row i % n + 1 of p.
      eigen(2, e.data(), p.data(), n);
      for (int k = 1; k <= n; ++k)
        for (int i = 1; i <= n; ++i) EXPECT_EQ(el(p, n, i % n + 1, k), el(r, n, i, k));
    }
  }
}

// A NaN or infinite element gives NaN eigenvalues (and vectors) and returns.
TEST(Eigen, NonFiniteInputGivesNaN) {
  // Each case is a symmetric matrix with a NaN or infinity placed both above and below the
  // diagonal, or on it.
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
    // Each case holds either 4 elements (n = 2) or 9 elements (n = 3).
    int n = c.a.size() == 4 ? 2 : 3;
    for (int mode : {0, 1}) {
      auto a = c.a;
      std::vector<double> r(static_cast<size_t>(n) * n, 0.0);
      // A return value of 1 marks failure. All n eigenvalues must then be NaN, in both modes.
      EXPECT_EQ(eigen(mode, a.data(), r.data(), n), 1);
      for (int k = 0; k < n; ++k) EXPECT_TRUE(std::isnan(a[k])) << k;
      for (double v : r) {
        // Mode 0 fills the vectors with NaN. Mode 1 must leave r at its initial zeros.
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
  // The NaN sits only in the lower triangle, which is never read. The call succeeds, and the
  // result is that of [[2, 1], [1, 2]]: 3 first.
  EXPECT_EQ(eigen(1, a.data(), nullptr, 2), 0);
  EXPECT_NEAR(a[0], 3.0, 1e-15);
}

// Diagonal elements whose half difference squares to infinity made every
// rotation the identity; scaled, they settle at once. An eigenvalue beyond
// the largest double cannot be returned: the routine fails.
TEST(Eigen, ExtremeElementsSettleOrFail) {
  // Both modes run the same two inputs. r is reused, and only the return value and the eigenvalues
  // are checked.
  for (int mode : {0, 1}) {
    // The half difference of the diagonal is 1e300, whose square overflows. Against it a coupling
    // of 1 is far below rounding, so the diagonal must come back unchanged and in order.
    auto a = fromrows(2, {1e300, 1, 1, -1e300});
    std::vector<double> r(4, 0.0);
    EXPECT_EQ(eigen(mode, a.data(), r.data(), 2), 0);
    EXPECT_EQ(a[0], 1e300);
    EXPECT_EQ(a[1], -1e300);
    // The eigenvalues here are 2e308 and 0. 2e308 is beyond the largest double (about 1.8e308), so
    // the call must return 1 with NaN values.
    auto b = fromrows(2, {1e308, 1e308, 1e308, 1e308});
    EXPECT_EQ(eigen(mode, b.data(), r.data(), 2), 1);
    EXPECT_TRUE(std::isnan(b[0]));
    EXPECT_TRUE(std::isnan(b[1]));
  }
  // Here the half difference 1e150 squares to 1e300, which is still finite. The values must again
  // come back as the diagonal.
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
  // t^2 is normal for t = 1e-150 (1e-300), subnormal for 1e-155 to 1e-161, and zero by 1e-170. d2
  // = 1.0 gives equal diagonal elements, for which the vectors are the 45 degree rotations; 0.5
  // gives unequal ones.
  for (double t : {1e-150, 1e-155, 1e-158, 1e-160, 1e-161, 1e-170, 1e-300}) {
    for (double d2 : {1.0, 0.5}) {
      SCOPED_TRACE(::testing::Message() << t << " " << d2);
      const auto a0 = fromrows(2, {1, t, t, d2});
      auto a = a0;
      std::vector<double> r(4, 0.0);
      ASSERT_EQ(eigen(0, a.data(), r.data(), 2), 0);
      // The eigenvalues are exact because their shift from the diagonal is at most about t^2 / 0.5
      // (or t for equal diagonal elements). Even at t = 1e-150 that is far below half an ulp of 1.
      EXPECT_EQ(a[0], 1.0);
      EXPECT_EQ(a[1], d2);
      for (int k = 1; k <= 2; ++k) {
        for (int i = 1; i <= 2; ++i) {
          // This is the residual of A v = lambda v written out for the 2 by 2 case, one row i at a
          // time.
          const double av = el(a0, 2, i, 1) * el(r, 2, 1, k) + el(a0, 2, i, 2) * el(r, 2, 2, k);
          // 4e-16 is absolute. With entries near 1, that is about two ulps.
          EXPECT_NEAR(av, a[k - 1] * el(r, 2, i, k), 4e-16);
        }
        // Each column must have unit length to within 4e-16.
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
  // The base matrix's name, which basematrix turns into its elements.
  const char* base;
  // The factor multiplied into every element of the base matrix.
  double s;
  // The expected eigenvalues, largest first, one per row of the base matrix.
  std::vector<double> want;
};
// Entries such as 2.9999999999999998e-170 instead of 3e-170 arise because the oracle works on the
// scaled elements as rounded in double, not on exact multiples of the base eigenvalues.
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

// Any name other than "two" or "three" yields the 4 by 4 matrix.
std::vector<double> basematrix(const std::string& name) {
  if (name == "two") return fromrows(2, {2, 1, 1, 2});
  if (name == "three") return fromrows(3, {4, 1, 2, 1, 3, 0, 2, 0, 5});
  return fromrows(4, {1.5, -0.75, 0.25, 2.0, -0.75, -3.0, 1.25, 0.5, 0.25, 1.25, 0.125, -1.0,
                      2.0, 0.5, -1.0, 2.5});
}

// The element count must be a perfect square, e.g. 9 gives 3 and 16 gives 4. Rounding guards
// against a square root landing a hair below the integer.
int order(const std::vector<double>& m) {
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(m.size()))));
}

// Every mode gives the eigenvalues to rounding (against the largest of
// them, as the rotations do), and the vectors of modes 0 and 2 satisfy
// A v = lambda v on the same relative scale and are orthonormal.
TEST(EigenScale, AnyMagnitudeMatchesTheOracle) {
  // Each case runs all three modes on the same scaled matrix.
  for (const ScaledCase& c : kScaled) {
    SCOPED_TRACE(::testing::Message() << c.base << " x " << c.s);
    auto a0 = basematrix(c.base);
    // The matrix order must equal the number of oracle eigenvalues, or the comparisons below would
    // index past the table.
    const int n = order(a0);
    ASSERT_EQ(static_cast<size_t>(n), c.want.size());
    // Scaling element by element in double builds the same matrix the oracle was given.
    for (double& v : a0) v *= c.s;
    double big = 0.0;
    // big is the largest eigenvalue magnitude. Every tolerance below is relative to it, so a small
    // eigenvalue such as "four"'s -0.0789 * s is checked against about 4.17 * s, not against
    // itself.
    for (double w : c.want) big = std::fmax(big, std::fabs(w));
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE(mode);
      auto a = a0;
      std::vector<double> r(static_cast<size_t>(n) * n, 0.0);
      // r starts as the identity. Mode 0 overwrites it, so one setup serves every mode.
      for (int i = 0; i < n; ++i) r[i + i * n] = 1.0;  // mode 2 from the identity
      ASSERT_EQ(eigen(mode, a.data(), r.data(), n), 0);
      // At s = 1 with base "three", big is about 6.67, so each value must fall within about
      // 5.3e-15 of the oracle.
      for (int k = 0; k < n; ++k) EXPECT_NEAR(a[k], c.want[k], 8e-16 * big) << k;
      // Mode 1 leaves r untouched, so there are no vectors to check.
      if (mode == 1) continue;
      for (int k = 1; k <= n; ++k) {
        for (int i = 1; i <= n; ++i) {
          double av = 0;
          for (int j = 1; j <= n; ++j) av += el(a0, n, i, j) * el(r, n, j, k);
          // The residual is allowed ten times the eigenvalue tolerance, still scaled by big.
          EXPECT_NEAR(av, a[k - 1] * el(r, n, i, k), 8e-15 * big);
        }
        for (int l = 1; l <= n; ++l) {
          double dot = 0;
          for (int i = 1; i <= n; ++i) dot += el(r, n, i, k) * el(r, n, i, l);
          // Orthonormality does not depend on the scale, so its tolerance is absolute.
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
  // Three fixed matrices plus six random ones of orders 2 to 7.
  std::mt19937 gen(43);
  std::vector<std::vector<double>> mats = {basematrix("two"), basematrix("three"),
                                           basematrix("four")};
  for (int n = 2; n <= 7; ++n) mats.push_back(randsym(gen, n));
  for (const auto& m0 : mats) {
    const int n = order(m0);
    auto a = m0;
    std::vector<double> r(static_cast<size_t>(n) * n);
    // These are the reference values and vectors at the original scale.
    ASSERT_EQ(eigen(0, a.data(), r.data(), n), 0);
    // Exponents of ±1000 push the elements near the ends of the double range. Multiplying by a
    // power of two is exact for normal results, so an exact match is possible.
    for (int k2 : {-1000, -600, -3, -1, 1, 5, 600, 1000}) {
      SCOPED_TRACE(::testing::Message() << n << " 2^" << k2);
      auto b = m0;
      // ldexp multiplies each element by 2^k2 without any other rounding.
      for (double& v : b) v = std::ldexp(v, k2);
      std::vector<double> q(static_cast<size_t>(n) * n);
      ASSERT_EQ(eigen(0, b.data(), q.data(), n), 0);
      // Each eigenvalue must equal the unscaled one times 2^k2, to the bit.
      for (int k = 0; k < n; ++k) EXPECT_EQ(b[k], std::ldexp(a[k], k2)) << k;
      // The vectors must not depend on the scale at all.
      EXPECT_EQ(q, r);
    }
  }
}

// A matrix that is exactly zero, or diagonal, at any scale: the diagonal
// sorted, the vectors columns of the identity.
TEST(EigenScale, ZeroAndDiagonalMatricesAtAnyScale) {
  // The zero matrix is checked in both modes. Its vectors are checked only in mode 0, since mode 1
  // leaves r at 7.0.
  for (int mode : {0, 1}) {
    auto z = fromrows(3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<double> r(9, 7.0);
    ASSERT_EQ(eigen(mode, z.data(), r.data(), 3), 0);
    // Only the first n = 3 elements carry eigenvalues, so only they are compared.
    EXPECT_EQ(std::vector<double>(z.begin(), z.begin() + 3), (std::vector<double>{0, 0, 0}));
    if (mode == 0) {
      EXPECT_EQ(r, fromrows(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }
  }
  // The scales run from 1e-300 to 1e300. Even 5 * 1e300 stays finite, so every product here is
  // representable.
  for (double s : {1e-300, 1e-200, 1e-160, 1.0, 1e160, 1e200, 1e300}) {
    SCOPED_TRACE(s);
    auto a = fromrows(3, {1 * s, 0, 0, 0, 5 * s, 0, 0, 0, 3 * s});
    std::vector<double> r(9, 7.0);
    // The sorting and identity-column vectors must be the same at every scale, as in the unscaled
    // diagonal test.
    ASSERT_EQ(eigen(0, a.data(), r.data(), 3), 0);
    EXPECT_EQ(a[0], 5 * s);
    EXPECT_EQ(a[1], 3 * s);
    EXPECT_EQ(a[2], 1 * s);
    // This is the same permutation of identity columns as in the unscaled diagonal test.
    EXPECT_EQ(r, fromrows(3, {0, 0, 1, 1, 0, 0, 0, 1, 0}));
  }
}

// ---- off-diagonal elements tiny against the largest ------------------------

// Matrices whose off-diagonal elements are all so small against the largest
// element that their squares underflow once it is scaled to 1 (below about
// 1e-154 of it subnormal, below about 1e-162 zero): n, the upper triangle
// column by column, the scale t of the tiny elements, and the eigenvalues
// from tests/numeric/oracles/eigen_ref.py (mpmath at 700 digits). The
// small eigenvalues depend on the tiny elements; the diagonal is not the
// answer.
struct TinyCase {
  // The matrix order.
  int n;
  // The upper triangle column by column: n(n+1)/2 values, i.e. 6, 10 or 15 for n = 3, 4 or 5.
  std::vector<double> upper;
  // The scale of the tiny elements. It sets the floor of each eigenvalue's tolerance below.
  double t;
  // The oracle eigenvalues, largest first.
  std::vector<double> want;
};
// In the first entry, the lower 2 by 2 block is [[1e-200, 1e-170], [1e-170, 1e-200]], with
// eigenvalues 1e-200 ± 1e-170. Rounded, that is ±1e-170, next to the isolated 1.
const TinyCase kTiny[] = {
    {3, {1.0, 0.0, 1e-200, 0.0, 1e-170, 1e-200}, 1e-170, {1.0, 1e-170, -1e-170}},
    {3, {1.0, 0.0, 1e-200, 0.0, 1e-163, 1e-200}, 1e-163, {1.0, 1e-163, -1e-163}},
    {3, {1.0, 0.0, 0.0, 0.0, 1e-250, 0.0}, 1e-250, {1.0, 1e-250, -1e-250}},
    {3, {1.0, 0.0, 3e-300, 0.0, 1e-300, -2e-300}, 1e-300, {1.0, 3.192582403567252e-300, -2.192582403567252e-300}},
    {3, {1.0, 0.0, 0.0, 0.0, 1e-310, 0.0}, 1e-310, {1.0, 1e-310, -1e-310}},
    {2, {-1.0, 1e-170, 1e-171}, 1e-170, {1e-171, -1.0}},
    {3, {1e+200, 0.0, 1.0, 0.0, 1e+30, 1.0}, 1e+30, {1e+200, 1e+30, -1e+30}},
    {4, {2.0, 0.0, -0.5, 1e-180, 0.0, 1e-181, 0.0, 2e-180, 3e-180, -1e-181}, 3e-180, {2.0, 3.001666203960727e-180, -3.001666203960727e-180, -0.5}},
    {3, {-1.695190595406507, -5.903394706420459e-161, 2.568818300010771e-161, 1.0277771245708723e-161, 8.308406580460217e-161, -7.046299412805323e-163}, 1e-160, {9.661732041688715e-161, -7.163376735805998e-161, -1.695190595406507}},
    {4, {-0.09377407555824835, 0.0, 1.576631089107881, 2.34257537879629e-161, -8.986365726032439e-161, -3.831253681018287e-161, -8.76286035708327e-161, 6.48523650530386e-163, 9.963901277620369e-161, -1.7773150317345388e-161}, 1e-160, {1.576631089107881, 7.21240145600286e-161, -1.2820970168755684e-160, -0.09377407555824835}},
    {5, {1.6326224003425525, 0.0, -0.25399580638409747, -9.346720182550564e-161, -7.236170794066153e-161, -1.2396595649748287e-161, 3.152713451473219e-161, 2.1428685405257974e-161, -6.134560920830148e-161, 7.336914205953893e-161, -1.3760305081333367e-161, -7.3638319749383e-161, 3.894442762748212e-161, 4.320757473303738e-161, 5.09672290336222e-161}, 1e-160, {1.6326224003425525, 1.145369667932498e-160, 6.6914192771720015e-161, -6.951138412155696e-161, -0.25399580638409747}},
    {5, {-1.784656730014229, 0.0, -1.1381604085416428, 0.0, 0.0, -1.5937171172200162, -7.91973807416108e-161, 3.7700410677316666e-162, 6.4355379404336975e-161, -8.980928247780562e-161, -5.390822350278943e-161, 6.107912567921647e-161, -9.103549485416789e-161, -1.2426780744434351e-161, -6.591204659127503e-161}, 1e-160, {-6.062133883936403e-161, -9.509999022971663e-161, -1.1381604085416428, -1.5937171172200162, -1.784656730014229}},
    {3, {1.282698891919957, 8.438760395947496e-171, -9.65950662614384e-171, -7.223085199643682e-171, -6.744991071693849e-171, 9.215839122102456e-171}, 1e-170, {1.282698891919957, 1.137836339441564e-170, -1.1822030898457024e-170}},
    {4, {-0.21970784136799892, 0.0, -0.11648105245099938, -1.1002053535041645e-171, -2.2486597994311075e-171, 6.782808260077643e-172, 6.572706663927019e-171, -5.672267386719258e-171, -9.859785875249423e-171, -2.1039886532666773e-171}, 1e-170, {9.244587191875188e-171, -1.06702950191341e-170, -0.11648105245099938, -0.21970784136799892}},
    {5, {0.724102383358046, 0.0, -1.2001896264242422, 4.083531382743406e-171, 2.208808203707715e-171, 8.534007410572937e-171, -4.142744921992047e-171, 1.945842185299762e-172, -9.806008825183373e-171, -7.77733934195324e-171, -7.160301601609804e-171, 4.4895236786658035e-171, 3.207353730256668e-172, 4.882229092843022e-171, -6.474566309572442e-171}, 1e-170, {0.724102383358046, 1.3300196606960117e-170, -4.1382567297041617e-171, -1.48798381182087e-170, -1.2001896264242422}},
    {5, {1.2192602247262694, 0.0, -0.05379552281706612, 0.0, 0.0, 1.5815945923895618, -5.529072597443956e-171, -6.03105862936868e-172, 7.641097376936336e-171, 9.330244645524982e-171, 1.7104181568606424e-171, -4.911417940711526e-171, 9.77853676787177e-173, -7.165151856104601e-172, -7.648432548684795e-171}, 1e-170, {1.5815945923895618, 1.2192602247262694, 9.360428560128433e-171, -7.678616463288247e-171, -0.05379552281706612}},
    {3, {-1.0932423595715455, 7.41916360243674e-201, -6.396691713939433e-201, 9.046920853206078e-201, 3.1661562391872456e-201, -4.753877820723433e-201}, 1e-200, {-2.3043132445449383e-201, -8.846256290117927e-201, -1.0932423595715455}},
    {4, {1.043471459538249, 0.0, -0.3568104089760742, -9.202014534443447e-202, -8.15787187313006e-201, -5.283683148972082e-201, 9.920539588841048e-201, -8.539211092039894e-201, -6.522936571074185e-201, 1.4210690156090533e-201}, 1e-200, {1.043471459538249, 5.402663679603945e-201, -9.265277812966974e-201, -0.3568104089760742}},
    {5, {0.7449809193250272, 0.0, -1.210009316279883, 8.159931711316836e-202, 5.565738295105849e-202, 1.5420145888562419e-201, -6.040850994557358e-201, -2.9684763103960974e-201, 1.5675066087830692e-201, -4.12122777023729e-201, 8.332956207557232e-201, -6.636290540201572e-201, -4.865247067490854e-201, 7.313364322865939e-201, 4.628170094977784e-201}, 1e-200, {0.7449809193250272, 1.0276413527113364e-200, 1.3889118341708567e-201, -9.616368447687486e-201, -1.210009316279883}},
    {5, {0.7532014591429261, 0.0, -1.1476431411808692, 0.0, 0.0, -0.356086193327422, 4.4221382510459126e-201, 8.752935328130655e-201, -2.8598933712552e-201, 7.612078334868055e-202, 7.650684292893546e-201, -7.883210997761192e-202, 9.000308646634517e-201, -9.790992023989667e-201, -2.937830904607597e-201}, 1e-200, {0.7532014591429261, 8.875836531901771e-201, -1.1052459603022562e-200, -0.356086193327422, -1.1476431411808692}},
    {3, {-0.9017250538956447, -2.9056225320947207e-252, 2.793765935799797e-251, -5.8975066921689325e-251, 7.175696538394896e-251, 9.324242921086336e-252}, 1e-250, {9.098892857794712e-251, -5.3727026298862816e-251, -0.9017250538956447}},
    {4, {1.774992382574156, 0.0, 0.9403997788707126, 4.043365912658728e-251, 3.9993701905782553e-252, 6.521160111964997e-251, -6.264233414846727e-251, -5.656093153672837e-252, -2.11151099523885e-251, -8.637856942682421e-252}, 1e-250, {1.774992382574156, 0.9403997788707126, 7.082254514447883e-251, -1.424880096751128e-251}},
    {5, {-0.841163715519349, 0.0, 0.49889990817903884, 3.4782499819036406e-251, -2.1775497341560393e-251, -9.514848880049709e-251, -6.966581179405409e-251, 8.169550160260668e-251, -9.775096633973588e-251, -7.436193059542262e-251, 6.531036752296671e-251, 9.278609354184618e-251, -3.711630708346257e-251, -3.376017724984386e-251, -1.699600246630637e-251}, 1e-250, {0.49889990817903884, 1.3551255086344538e-251, -3.0188785348521426e-252, -1.9703879841371847e-250, -0.841163715519349}},
    {5, {0.8560263892822442, 0.0, -0.029584918063825683, 0.0, 0.0, 0.9000592578245397, 8.102675952512231e-251, -2.420885085693403e-251, 4.165775914653467e-251, 8.231054314058186e-251, 6.780183717653843e-251, 3.796142530157703e-251, -6.55654931199722e-251, 2.0179059573446013e-251, -6.390254001637292e-251}, 1e-250, {0.9000592578245397, 0.8560263892822442, 8.504436592590699e-251, -6.663636280169805e-251, -0.029584918063825683}},
    {3, {1.9606202480368022, 9.448086021971674e-291, -1.567461936001966e-291, -9.791687691802038e-291, 2.786561346036054e-291, 5.7506929813835146e-291}, 1e-290, {1.9606202480368022, 6.690938514603343e-291, -2.507707469221795e-291}},
    {4, {1.0520549626124098, 0.0, 1.307176977227773, 2.6818467250993017e-292, 3.128638001570632e-291, -4.9475590970213726e-291, -7.405548535249326e-291, 6.191551696503912e-291, 4.4296263633843715e-291, -1.2909892281447878e-291}, 1e-290, {1.307176977227773, 1.0520549626124098, 1.6728251185967123e-291, -7.911373443762873e-291}},
    {5, {1.6784152683984965, 0.0, -0.3382780466046298, 6.947388429786248e-291, 7.314786075658022e-291, -8.506161976956749e-291, 6.238082653561428e-291, 4.862589809830569e-291, 9.609165709730386e-291, -3.7727787371380166e-292, 7.684507130251806e-291, -1.1125365179725666e-291, -8.450651154184608e-291, -6.697524461343086e-291, 3.634032358528461e-291}, 1e-290, {1.6784152683984965, 1.5297491516190912e-290, -4.896863496673557e-291, -1.5650035511659444e-290, -0.3382780466046298}},
    {5, {1.7547847399669467, 0.0, -0.6705571306519174, 0.0, 0.0, 1.3306178634809656, 8.294682970959326e-291, -1.5079401192622589e-291, -3.9975286752093254e-291, 7.55056051080516e-291, 7.996713249441751e-291, 7.444512250470053e-291, -9.635757795594966e-291, -9.840987668066591e-291, 6.757913270023184e-291}, 1e-290, {1.7547847399669467, 1.3306178634809656, 1.700320184593709e-290, -2.694728065108745e-291, -0.6705571306519174}},
    {3, {0.7804397083212944, -3.2366815159906757e-306, -7.297451879603378e-307, 1.845344789356167e-306, 7.327674820285508e-306, 8.598326153525488e-306}, 1e-305, {0.7804397083212944, 1.2620374008158585e-305, -4.7517930425934355e-306}},
    {4, {-0.15991274965908708, 0.0, 1.1898804254432838, -8.87476053805273e-306, 8.868197596660444e-307, 8.050327228741336e-306, -8.228567569697631e-306, -3.900970664355066e-306, 9.298392246404399e-306, -5.2003415484676e-306}, 1e-305, {1.1898804254432838, 1.2842311007238036e-305, -9.992325326964301e-306, -0.15991274965908708}},
    {5, {-1.90806712892033, 0.0, -0.15273677725856505, -5.75025047387225e-306, 5.1622542571433395e-306, 4.2341222748100526e-306, -5.4833270625227936e-306, 6.227071862968787e-306, 9.460586601219946e-306, -8.292983908240318e-306, -9.872005097458511e-306, -8.66892654123464e-306, -8.475038133718813e-306, 9.76090244713994e-306, -5.788246443046383e-306}, 1e-305, {1.0193885001290465e-305, 2.798972069725598e-306, -2.283996514749271e-305, -0.15273677725856505, -1.90806712892033}},
    {5, {1.3418686680008594, 0.0, 0.8388723536612952, 0.0, 0.0, -0.9758242971649893, -2.5616410005856038e-306, -9.225139823356672e-306, -7.347990714146713e-307, 5.187811503273125e-306, -9.450923593514382e-306, 4.234612070590815e-307, -8.359214323619779e-306, -6.94182950755707e-306, -4.7936520471675844e-306}, 1e-305, {1.3418686680008594, 0.8388723536612952, 8.746723028459176e-306, -8.352563572353636e-306, -0.9758242971649893}},
};

// Each eigenvalue within 1e-14 of the larger of itself and t (and a few
// hundred of the smallest subnormals, where t is subnormal itself); the
// vectors satisfy A v = lambda v on the same scale and are orthonormal.
TEST(EigenScale, TinyOffDiagonalElementsAreRotated) {
  for (const TinyCase& c : kTiny) {
    const int n = c.n;
    SCOPED_TRACE(::testing::Message() << n << " x " << n << ", t = " << c.t);
    std::vector<double> a0(static_cast<size_t>(n) * n);
    size_t p = 0;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i) a0[(i - 1) + (j - 1) * n] = a0[(j - 1) + (i - 1) * n] = c.upper[p++];
    // The number of values consumed must equal the table length, so a miscounted row fails here
    // instead of reading out of bounds.
    ASSERT_EQ(p, c.upper.size());
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE(mode);
      auto a = a0;
      std::vector<double> r(static_cast<size_t>(n) * n, 0.0);
      // r starts as the identity, as mode 2 needs.
      for (int i = 0; i < n; ++i) r[i + i * n] = 1.0;  // mode 2 from the identity
      ASSERT_EQ(eigen(mode, a.data(), r.data(), n), 0);
      // The tolerance is relative to the larger of |lambda| and t, plus a floor of about 200 times
      // the smallest subnormal. At t = 1e-310, 1e-14 * t underflows, so the floor alone decides;
      // for lambda = 1 the tolerance is 1e-14.
      auto tol = [&](double lambda) { return 1e-14 * std::fmax(std::fabs(lambda), c.t) + 1e-321; };
      for (int k = 0; k < n; ++k) EXPECT_NEAR(a[k], c.want[k], tol(c.want[k])) << k;
      if (mode == 1) continue;
      for (int k = 1; k <= n; ++k) {
        for (int i = 1; i <= n; ++i) {
          double av = 0;
          for (int j = 1; j <= n; ++j) av += el(a0, n, i, j) * el(r, n, j, k);
          // The residual uses ten times the tolerance of the computed eigenvalue, since A v mixes
          // elements of every size.
          EXPECT_NEAR(av, a[k - 1] * el(r, n, i, k), 10 * tol(a[k - 1])) << i << " " << k;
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

// Off-diagonal elements that are subnormal once the matrix is scaled (below
// about 1e-308 of the largest element), between diagonal elements far apart:
// the rotations settle (no failure after the sweep limit) and the
// eigenvalues are the diagonal's to rounding.
TEST(EigenScale, SubnormalOffDiagonalElementsSettle) {
  struct Case {
    // Two diagonal elements, usually far apart, and the off-diagonal element between them.
    double d1, t, d2;
  };
  // The last case pairs equal diagonal elements with the smallest positive subnormal, 2^-1074, as
  // the coupling.
  const Case cases[] = {
      {4646028379072.1846, -1.507294718269533e-306, -2151840644929.5259},
      {-3.8896461448815691e+154, 9.6165647470959635e-162, 1.0716883825186532e+155},
      {1.0900688486351227e+182, 6.5815327708799001e-132, -9.6058857674158214e+181},
      {1.6501209221121607e+100, 1.6873611205035852e-213, -1.2060837652073161e+100},
      {1.3, 1e-315, -0.7},
      {1.0, 0x1p-1074, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.d1 << " " << c.t << " " << c.d2);
    for (int mode : {0, 1}) {
      auto a = fromrows(2, {c.d1, c.t, c.t, c.d2});
      std::vector<double> r(4, 0.0);
      // Success (return 0) is required. A failure to settle would show up as a nonzero return.
      ASSERT_EQ(eigen(mode, a.data(), r.data(), 2), 0);
      // The values must be exactly the diagonal, larger first, because the coupling is far below
      // rounding.
      EXPECT_EQ(a[0], std::fmax(c.d1, c.d2));
      EXPECT_EQ(a[1], std::fmin(c.d1, c.d2));
    }
  }
}

// packsym writes the upper triangle column by column into n(n+1)/2 = 10 values.
TEST(PackSym, InPlaceAndSeparate) {
  std::vector<double> s(16);
  for (int k = 0; k < 16; ++k) s[k] = k + 1;  // S(i, j) = i + 4 (j - 1)
  // The packed values are 1 from column 1, then 5 and 6 from column 2, then 9, 10 and 11, then 13
  // to 16.
  const std::vector<double> want = {1, 5, 6, 9, 10, 11, 13, 14, 15, 16};
  std::vector<double> p(10, 0.0);
  packsym(s.data(), p.data(), 4);
  EXPECT_EQ(p, want);
  // Same array as source and destination. No element's packed index lies past its source index:
  // S(2, 3) = 10 moves from index 9 to index 4.
  packsym(s.data(), s.data(), 4);
  // Only the first 10 elements are checked, since nothing is expected of the rest.
  EXPECT_EQ(std::vector<double>(s.begin(), s.begin() + 10), want);
}
