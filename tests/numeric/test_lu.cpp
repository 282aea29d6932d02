// LU decomposition, inverse and determinant: the worked 2 x 2 example to the
// bit, singular matrices, the pivot tie rule, the shortened forward sums and
// inverses of random matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "numeric/lu.h"
#include "densemat.h"

using namespace kez;
using kez::testmat::fromrows;

namespace {

double& elref(std::vector<double>& m, int n, int i, int j) { return m[(i - 1) + (j - 1) * n]; }

std::vector<double> randmat(std::mt19937& gen, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> m(static_cast<size_t>(n) * n);
  for (double& v : m) v = u(gen);
  return m;
}

}  // namespace

TEST(LuInvDet, WorkedExampleIsBitExact) {
  auto a = fromrows(2, {4, 3, 6, 3});
  std::vector<double> inv(4, 7.0);
  double sign = 0, logdet = 0;
  std::int32_t flag = 9;
  luinvdet(2, a.data(), inv.data(), 2, sign, logdet, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(inv, fromrows(2, {-0.5, 0.5, 1, -0.6666666666666666}));
  EXPECT_EQ(sign, -1.0);
  EXPECT_EQ(logdet, std::log(6.0));

  // Mode 3 gives the same determinant and leaves the inverse alone; mode 1
  // gives the same inverse and never writes sign or logdet.
  a = fromrows(2, {4, 3, 6, 3});
  std::vector<double> keep(4, 7.0);
  luinvdet(3, a.data(), keep.data(), 2, sign, logdet, flag);
  EXPECT_EQ(keep, std::vector<double>(4, 7.0));
  EXPECT_EQ(sign, -1.0);
  EXPECT_EQ(logdet, std::log(6.0));

  a = fromrows(2, {4, 3, 6, 3});
  double s1 = 42, l1 = 43;
  luinvdet(1, a.data(), keep.data(), 2, s1, l1, flag);
  EXPECT_EQ(keep, fromrows(2, {-0.5, 0.5, 1, -0.6666666666666666}));
  EXPECT_EQ(s1, 42.0);
  EXPECT_EQ(l1, 43.0);
}

// A singular matrix, with or without an all-zero row, sets the flag; the
// inverse (modes 1, 2), sign and logdet (mode 2) stay as they were, and mode 3
// reports sign 0 and logdet -tinydbl.
TEST(LuInvDet, SingularMatricesSetTheFlag) {
  struct Case {
    const char* what;
    std::vector<double> a;
  };
  std::vector<Case> cases = {
      {"zero second row", fromrows(2, {1, 2, 0, 0})},
      {"zero pivot, no zero row", fromrows(2, {1, 2, 2, 4})},
      {"3x3 second row twice the first", fromrows(3, {1, 2, 3, 2, 4, 6, 0, 1, 1})},
      {"zero first row of 3", fromrows(3, {0, 0, 0, 1, 2, 3, 4, 5, 7})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int n = c.a.size() == 4 ? 2 : 3;
    for (int mode = 1; mode <= 3; ++mode) {
      SCOPED_TRACE(mode);
      auto a = c.a;
      std::vector<double> inv(n * n, 7.0);
      double sign = 5, logdet = 6;
      std::int32_t flag = 0;
      luinvdet(mode, a.data(), inv.data(), n, sign, logdet, flag);
      EXPECT_EQ(flag, 1);
      EXPECT_EQ(inv, std::vector<double>(n * n, 7.0));
      if (mode == 3) {
        EXPECT_EQ(sign, 0.0);
        EXPECT_EQ(logdet, -2.2250738585072014e-308);
      } else {
        EXPECT_EQ(sign, 5.0);
        EXPECT_EQ(logdet, 6.0);
      }
    }
  }
  EXPECT_EQ(tinydbl(), 2.2250738585072014e-308);
}

TEST(LuDecomp, ZeroPivotIsReplacedAndFlagged) {
  // [[1, 2], [2, 4]]: the rows tie in column 1, so row 2 is the pivot row;
  // the second pivot is exactly 0 and becomes 1e-20.
  auto a = fromrows(2, {1, 2, 2, 4});
  std::int32_t piv[2] = {0, 0};
  double scale[2];
  double d = 0;
  std::int32_t flag = 0;
  ludecomp(a.data(), 2, piv, d, scale, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(piv[0], 2);
  EXPECT_EQ(piv[1], 2);
  EXPECT_EQ(d, -1.0);
  EXPECT_EQ(elref(a, 2, 1, 1), 2.0);
  EXPECT_EQ(elref(a, 2, 1, 2), 4.0);
  EXPECT_EQ(elref(a, 2, 2, 1), 0.5);
  EXPECT_EQ(elref(a, 2, 2, 2), 1e-20);

  // An all-zero row stops at once; a flag of 0 on entry is otherwise kept.
  auto z = fromrows(2, {3, 1, 0, 0});
  flag = 0;
  ludecomp(z.data(), 2, piv, d, scale, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(z, fromrows(2, {3, 1, 0, 0}));
  auto ok = fromrows(2, {3, 1, 1, 2});
  flag = 0;
  ludecomp(ok.data(), 2, piv, d, scale, flag);
  EXPECT_EQ(flag, 0);
}

TEST(LuDecomp, TiedScaledCandidatesPickTheLaterRow) {
  // Scaled candidates of column 1: 2 / 2 = 1 and 4 / 4 = 1.
  auto a = fromrows(2, {2, 1, 4, 3});
  std::int32_t piv[2];
  double scale[2];
  double d = 0;
  std::int32_t flag = 0;
  ludecomp(a.data(), 2, piv, d, scale, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(piv[0], 2);
  EXPECT_EQ(d, -1.0);
  EXPECT_EQ(elref(a, 2, 1, 1), 4.0);
  // The scale of the row that left position 1 follows it to position 2.
  EXPECT_EQ(scale[1], 0.5);

  // Three rows tying: the last one wins.
  auto b = fromrows(3, {1, 1, 0, 2, 0, 2, 3, 3, 3});
  std::int32_t p3[3];
  double s3[3];
  ludecomp(b.data(), 3, p3, d, s3, flag);
  EXPECT_EQ(p3[0], 3);
}

TEST(LuInvDet, OneByOne) {
  for (double v : {2.0, -4.0, 0.3, -1e-300}) {
    SCOPED_TRACE(v);
    double a = v, inv = 0, sign = 0, logdet = 0;
    std::int32_t flag = 1;
    luinvdet(2, &a, &inv, 1, sign, logdet, flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(inv, 1.0 / v);
    EXPECT_EQ(sign, v < 0 ? -1.0 : 1.0);
    EXPECT_EQ(logdet, std::log(std::fabs(v)));
  }
}

TEST(LuInvDet, OrderAboveLimitIsReturnedUntouched) {
  // The order is the caller's fault: luinvdet reports it in its flag, writes
  // nothing and touches nothing (its callers make the internal-error stop).
  std::string screen, file;
  attachoutput(chscreen, &screen);
  attachoutput(chout, &file);
  for (int mode : {1, 2, 3}) {
    double a = 1, inv = 7, sign = 5, logdet = 3;
    std::int32_t flag = 0;
    luinvdet(mode, &a, &inv, lumaxorder + 1, sign, logdet, flag);
    EXPECT_EQ(flag, luorder) << mode;
    EXPECT_EQ(a, 1.0) << mode;
    EXPECT_EQ(inv, 7.0) << mode;
    EXPECT_EQ(sign, 5.0) << mode;
    EXPECT_EQ(logdet, 3.0) << mode;
  }
  resetstdchannels();
  EXPECT_EQ(screen, "");
  EXPECT_EQ(file, "");
}

// Leading zeros of the permuted right-hand side only skip terms that are
// exactly zero: the result equals a solve with full sums, to the bit.
TEST(LuSolve, ShortenedForwardSumsMatchFullSums) {
  std::mt19937 gen(20240601);
  for (int n = 2; n <= 8; ++n) {
    SCOPED_TRACE(n);
    auto a = randmat(gen, n);
    std::vector<std::int32_t> piv(n);
    std::vector<double> scale(n);
    double d;
    std::int32_t flag = 0;
    ludecomp(a.data(), n, piv.data(), d, scale.data(), flag);
    ASSERT_EQ(flag, 0);
    for (int nz = 0; nz <= n; ++nz) {
      // b has nz leading zeros after the permutation is applied.
      std::vector<double> pb(n, 0.0);
      for (int i = nz; i < n; ++i) pb[i] = 1.0 + i;
      // Build the unpermuted b whose permutation gives pb.
      std::vector<double> b = pb;
      for (int i = n; i >= 1; --i) std::swap(b[i - 1], b[piv[i - 1] - 1]);

      std::vector<double> x = b;
      lusolve(a.data(), n, piv.data(), x.data());

      std::vector<double> y = pb;
      for (int i = 1; i <= n; ++i) {
        double s = y[i - 1];
        for (int j = 1; j <= i - 1; ++j) s -= elref(a, n, i, j) * y[j - 1];
        y[i - 1] = s;
      }
      for (int i = n; i >= 1; --i) {
        double s = y[i - 1];
        for (int j = i + 1; j <= n; ++j) s -= elref(a, n, i, j) * y[j - 1];
        y[i - 1] = s / elref(a, n, i, i);
      }
      EXPECT_EQ(x, y) << "leading zeros " << nz;
    }
  }
}

// Random matrices up to 8 x 8: A Ainv = I, and det(A) det(Ainv) = 1 in sign
// and log.
TEST(LuInvDet, RandomMatricesInvert) {
  std::mt19937 gen(7);
  for (int rep = 0; rep < 5; ++rep) {
    for (int n = 1; n <= 8; ++n) {
      SCOPED_TRACE(n);
      auto a0 = randmat(gen, n);
      auto a = a0;
      std::vector<double> inv(n * n);
      double sign = 0, logdet = 0;
      std::int32_t flag = 1;
      luinvdet(2, a.data(), inv.data(), n, sign, logdet, flag);
      ASSERT_EQ(flag, 0);
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
          double s = 0;
          for (int k = 1; k <= n; ++k) s += elref(a0, n, i, k) * elref(inv, n, k, j);
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-10);
        }
      }
      auto b = inv;
      std::vector<double> unused(n * n, 3.0);
      double sign2 = 0, logdet2 = 0;
      luinvdet(3, b.data(), unused.data(), n, sign2, logdet2, flag);
      ASSERT_EQ(flag, 0);
      EXPECT_EQ(unused, std::vector<double>(n * n, 3.0));
      EXPECT_EQ(sign * sign2, 1.0);
      EXPECT_NEAR(logdet + logdet2, 0.0, 1e-10);
    }
  }
}

TEST(IdentMat, ClearsEverything) {
  std::vector<double> m(9, 5.0);
  identmat(3, m.data());
  EXPECT_EQ(m, fromrows(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
}
