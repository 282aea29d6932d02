// Symmetric products, the mirror and the averaging: worked cases, the lost
// upper triangle, and every product against the dense expansion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numeric/symprod.h"
#include "prodexpand.h"

using namespace kez;
using namespace prodtest;

namespace {

// Lower triangle of k F M F' into a target (by the element that receives
// entry (i, j), or -1), then the mirror of the whole result of order nr; the
// same order of summation as the routines: t = (F M)(i, l) ascending, scaled,
// then F(j, l) t added for ascending l.
void symoracle(const Dn& f, const Dn& mid, int k, i64 nr, const std::function<i64(i64, i64)>& at,
               double* r) {
  if (k == 0)
    for (i64 e = 0; e < nr * nr; ++e) r[e] = 0.0;
  for (i64 i = 1; i <= f.m; ++i)
    for (i64 l = 1; l <= f.n; ++l) {
      double t = 0.0;
      for (i64 j = 1; j <= f.n; ++j) t = t + f(i, j) * mid(j, l);
      if (k != 0 && k != 1) t = k * t;
      for (i64 j = 1; j <= f.m; ++j) {
        i64 e = at(i, j);
        if (e >= 0) r[e] = r[e] + f(j, l) * t;
      }
    }
  for (i64 i = 1; i < nr; ++i)
    for (i64 j = i + 1; j <= nr; ++j) r[(i - 1) + (j - 1) * nr] = r[(j - 1) + (i - 1) * nr];
}

Dn transpose(const Dn& a) {
  Dn t(a.n, a.m);
  for (i64 i = 1; i <= a.m; ++i)
    for (i64 j = 1; j <= a.n; ++j) t(j, i) = a(i, j);
  return t;
}

int symfailures = 0;

void symcheck(Rng& g, const std::string& what, i64 nr, const Dn& f, const Dn& mid, int k,
              const std::function<i64(i64, i64)>& at, const std::function<void(double*)>& call) {
  std::vector<double> got(static_cast<size_t>(nr * nr + 2 * guard));
  for (auto& x : got) x = g.val();
  std::vector<double> want = got;
  call(got.data() + guard);
  symoracle(f, mid, k, nr, at, want.data() + guard);
  std::string d = bitdiff(got, want);
  if (!d.empty() && ++symfailures <= 20) ADD_FAILURE() << what << ": " << d;
}

}  // namespace

// All four products, flags 0, 1 and 2, dimensions 0, 1 and 3, k = 0, 1, -1
// and 2, selmat positions 0, -1, 2.9999 and valid ones, against the dense
// expansion: identical to the bit, guards untouched.
TEST(SymProd, EveryProductMatchesDenseExpansion) {
  const i64 dims[] = {0, 1, 3};
  Rng g(99);
  symfailures = 0;
  for (int flag : {0, 1, 2})
    for (int k : {0, 1, -1, 2})
      for (i64 d1 : dims)
        for (i64 d2 : dims)
          for (i64 d3 : dims) {
            std::string w = " flag " + std::to_string(flag) + " k " + std::to_string(k) + " dims " +
                            std::to_string(d1) + "," + std::to_string(d2) + "," +
                            std::to_string(d3);
            {  // symprod1: n = d1, m = d2
              i64 n = d1, m = d2;
              Arg a = densearg(g, n, m, flag != 0), b = densearg(g, m, m, false);
              auto at = [=](i64 i, i64 j) { return j <= i ? (i - 1) + (j - 1) * n : i64{-1}; };
              symcheck(g, "symprod1" + w, n, a.d, b.d, k, at,
                       [&](double* r) { symprod1(flag, n, m, a.p(), b.p(), r, k); });
            }
            {  // symprod2: n = d1 * d3 (d1 blocks of s = d3), m = d2
              i64 s = d3, n = d1 * s, m = d2;
              Arg a = densearg(g, n, m, flag != 0), b = densearg(g, m, m, false);
              auto at = [=](i64 i, i64 j) {
                i64 ii = (i - 1) % s + 1, jj = (j - 1) % s + 1;
                return (i - 1) / s == (j - 1) / s && jj <= ii ? (ii - 1) + (jj - 1) * s : i64{-1};
              };
              symcheck(g, "symprod2" + w, s, a.d, b.d, k, at,
                       [&](double* r) { symprod2(flag, n, m, s, a.p(), b.p(), r, k); });
            }
            {  // symprod3: n = d1, r = d2, s = d3
              i64 n = d1, r = d2, s = d3;
              Arg a = densearg(g, n, r * s, flag != 0), b = blockarg(g, r, s);
              auto at = [=](i64 i, i64 j) { return j <= i ? (i - 1) + (j - 1) * n : i64{-1}; };
              symcheck(g, "symprod3" + w, n, a.d, b.d, k, at,
                       [&](double* r_) { symprod3(flag, n, r, s, a.p(), b.p(), r_, k); });
            }
            if (flag == 0) {  // symprod4: p = d1, q = d2, r = d3 (no flag)
              i64 p = d1, q = d2, r = d3;
              Arg x = selarg(g, p, q * r, false), b = densearg(g, p, p, false);
              Dn xt = transpose(x.d);
              auto at = [=](i64 i, i64 j) {
                i64 ii = (i - 1) % r + 1, jj = (j - 1) % r + 1;
                return (i - 1) / r == (j - 1) / r && jj <= ii ? (ii - 1) + (jj - 1) * r : i64{-1};
              };
              symcheck(g, "symprod4" + w, r, xt, b.d, k, at,
                       [&](double* r_) { symprod4(p, q, r, x.p(), b.p(), r_, k); });
            }
          }
  EXPECT_EQ(symfailures, 0);
}

TEST(SymProd, SymfillAndSymavg) {
  double a[] = {1, 3, 2, 4};  // rows (1 2), (3 4)
  symfill(a, 2);
  EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{1, 3, 3, 4}));
  double one[] = {5};
  symfill(one, 1);
  EXPECT_EQ(one[0], 5.0);

  double b[] = {1, 4, 2, 5};  // rows (1 2), (4 5)
  symavg(2, b);
  EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{1, 3, 3, 5}));

  double c[] = {1, 4, 2, 5};
  symfill(c, 0);
  symavg(-1, c);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{1, 4, 2, 5}));
}

// The scalar a' B a of a column a: flag 1, n = 1.
TEST(SymProd, ScalarQuadraticForm) {
  const double a[] = {1, 2};
  const double b[] = {2, 0, 0, 3};
  double r = -9;
  symprod1(1, 1, 2, a, b, &r, 0);
  EXPECT_EQ(r, 14.0);
}

// With k = 1 the old upper triangle is replaced by the updated lower one.
TEST(SymProd, UpperTriangleIsReplaced) {
  const double a[] = {1, 0, 0, 1};  // identity
  const double b[] = {1, 2, 2, 3};
  double r[] = {10, 20, 99, 40};  // lower (10; 20 40), upper 99
  symprod1(0, 2, 2, a, b, r, 1);
  EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{11, 22, 22, 43}));
}

// symprod2 with n = 4, s = 2: the sum of the two 2 x 2 diagonal blocks of the
// 4 x 4 quadratic form, symmetric.
TEST(SymProd, DiagonalBlocksOfQuadraticForm) {
  const double a[] = {1, 2, 0, 1, 0, 1, 3, 2};  // 4 x 2
  const double b[] = {2, 1, 1, 3};              // symmetric 2 x 2
  double full[16];
  symprod1(0, 4, 2, a, b, full, 0);
  double r[4] = {7, 7, 7, 7};
  symprod2(0, 4, 2, 2, a, b, r, 0);
  for (int x = 1; x <= 2; ++x)
    for (int y = 1; y <= 2; ++y)
      EXPECT_EQ(r[(x - 1) + (y - 1) * 2],
                full[(x - 1) + (y - 1) * 4] + full[(x + 1) + (y + 1) * 4]);
  EXPECT_EQ(r[1], r[2]);
}

// symprod4 with every position 0 leaves R unchanged (k = 1) or zero (k = 0).
TEST(SymProd, EmptySelmatQuadraticForm) {
  const double x[] = {0, 0, 1, 1};
  const double b[] = {1, 2, 3, 4};
  for (int k : {1, 0}) {
    double r[4] = {6, 6, 6, 6};
    symprod4(2, 1, 2, x, b, r, k);
    for (double v : r) EXPECT_EQ(v, k == 1 ? 6.0 : 0.0);
  }
}
