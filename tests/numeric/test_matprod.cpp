// Structured matrix products: worked shapes, accmult, transposed results,
// diagonal-block sums, selmat positions, the order of summation, the
// internal-error stops, and every kernel against a plain dense expansion.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/channels.h"
#include "numeric/matprod.h"
#include "prodexpand.h"

using namespace kez;
using namespace prodtest;

namespace {

// ---- dense oracle ----------------------------------------------------------

// Where the product's entries go: the array before the call, the region a
// k of 0 clears, and the element that receives entry (i, j) (-1: none).
struct Target {
  std::vector<double> init;
  i64 lo = 0, hi = 0;
  std::function<i64(i64, i64)> at;
};

Target fullres(Rng& g, i64 p, i64 nc, bool trans) {
  Target t;
  t.init.resize(static_cast<size_t>(p * nc));
  for (auto& x : t.init) x = g.val();
  t.hi = p * nc;
  t.at = [=](i64 i, i64 j) { return trans ? (j - 1) + (i - 1) * nc : (i - 1) + (j - 1) * p; };
  return t;
}

Target dbsres(Rng& g, i64 s) {
  Target t;
  t.init.resize(static_cast<size_t>(s * s));
  for (auto& x : t.init) x = g.val();
  t.hi = s * s;
  t.at = [=](i64 i, i64 j) {
    return (i - 1) / s == (j - 1) / s ? (i - 1) % s + ((j - 1) % s) * s : i64{-1};
  };
  return t;
}

// Selected entries of a product with p rows and nc columns.
Target selres(Rng& g, i64 p, i64 nc) {
  Target t;
  t.init.resize(static_cast<size_t>(2 * p));
  std::vector<i64> pos(static_cast<size_t>(p));
  for (i64 i = 1; i <= p; ++i) {
    t.init[i - 1] = posslot(g, nc, &pos[i - 1]);
    t.init[p + i - 1] = g.val();
  }
  t.lo = p;
  t.hi = 2 * p;
  t.at = [=](i64 i, i64 j) { return pos[i - 1] == j ? p + i - 1 : i64{-1}; };
  return t;
}

// The product of the dense expansions, summed in the documented order: the
// inner product of the first two factors ascending, scaled by k when k is
// neither 0 nor 1, then added (times the third factor's element, for
// ascending middle index) into the target.
void oracle(const std::vector<const Dn*>& f, const Target& tg, int k, double* r) {
  auto scale = [k](double t) { return k != 0 && k != 1 ? static_cast<double>(k) * t : t; };
  if (k == 0)
    for (i64 e = tg.lo; e < tg.hi; ++e) r[e] = 0.0;
  const Dn& a = *f[0];
  const Dn& b = *f[1];
  ASSERT_EQ(a.n, b.m);
  if (f.size() == 2) {
    for (i64 i = 1; i <= a.m; ++i)
      for (i64 j = 1; j <= b.n; ++j) {
        i64 e = tg.at(i, j);
        if (e < 0) continue;
        double t = 0.0;
        for (i64 l = 1; l <= a.n; ++l) t = t + a(i, l) * b(l, j);
        r[e] = r[e] + scale(t);
      }
    return;
  }
  const Dn& c = *f[2];
  ASSERT_EQ(b.n, c.m);
  for (i64 i = 1; i <= a.m; ++i)
    for (i64 l = 1; l <= b.n; ++l) {
      double t = 0.0;
      for (i64 j = 1; j <= a.n; ++j) t = t + a(i, j) * b(j, l);
      t = scale(t);
      for (i64 m = 1; m <= c.n; ++m) {
        i64 e = tg.at(i, m);
        if (e >= 0) r[e] = r[e] + c(l, m) * t;
      }
    }
}

int failures = 0;

// Runs the kernel on guarded storage holding the target's contents and
// compares, bit for bit, with the oracle (guards included).
void check(Rng& g, const std::string& what, const Target& tg, int k,
           const std::vector<const Dn*>& f, const std::function<void(double*)>& call) {
  std::vector<double> got(tg.init.size() + 2 * guard);
  for (auto& x : got) x = g.val();
  std::copy(tg.init.begin(), tg.init.end(), got.begin() + guard);
  std::vector<double> want = got;
  call(got.data() + guard);
  oracle(f, tg, k, want.data() + guard);
  std::string d = bitdiff(got, want);
  if (!d.empty() && ++failures <= 20) ADD_FAILURE() << what << ": " << d;
}

bool dg(int code, int e) {
  for (int i = 0; i < e; ++i) code /= 10;
  return code % 10 != 0;
}
int units(int code) { return code % 10; }

// One kernel of the table: its name, number of free dimensions, the codes
// that must stop it, and a runner that builds operands from the dimensions
// and code, calls it and checks the result.
struct Kernel {
  const char* name;
  int ndims;
  std::function<bool(int)> stops;
  std::function<void(Rng&, const std::array<i64, 4>&, int, int, const std::string&)> run;
};

auto never = [](int) { return false; };

const std::vector<Kernel>& kernels() {
  using D = std::array<i64, 4>;
  static const std::vector<Kernel> table = {
      {"dmatmul", 3, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2];
         Arg a = densearg(g, p, q, dg(c, 2)), b = densearg(g, q, r, dg(c, 1));
         check(g, w, fullres(g, p, r, dg(c, 0)), k, {&a.d, &b.d},
               [&](double* R) { dmatmul(c, p, q, r, a.p(), b.p(), R, k); });
       }},
      {"mprod2a", 3, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 q = d[0], r = d[1], s = d[2], p = r * s;
         Arg a = densearg(g, p, q, dg(c, 2)), b = densearg(g, q, p, dg(c, 1));
         check(g, w, dbsres(g, s), k, {&a.d, &b.d},
               [&](double* R) { mprod2a(c, p, q, r, s, a.p(), b.p(), R, k); });
       }},
      {"mprod2b", 3, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2];
         Arg a = densearg(g, p, q * r, dg(c, 2)), b = blockarg(g, q, r);
         check(g, w, fullres(g, p, q * r, dg(c, 0)), k, {&a.d, &b.d},
               [&](double* R) { mprod2b(c, p, q, r, a.p(), b.p(), R, k); });
       }},
      {"mprod2c", 3, [](int c) { return units(c) != 0; },
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2];
         Arg a = densearg(g, p, q * r, dg(c, 2)), b = blockarg(g, q, r);
         check(g, w, selres(g, p, q * r), k, {&a.d, &b.d},
               [&](double* Y) { mprod2c(c, p, q, r, a.p(), b.p(), Y, k); });
       }},
      {"mprod2d", 3, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 q = d[0], r = d[1], s = d[2], p = r * s;
         Arg a = densearg(g, p, q, dg(c, 2)), x = selarg(g, q, p, dg(c, 1));
         check(g, w, dbsres(g, s), k, {&a.d, &x.d},
               [&](double* R) { mprod2d(c, p, q, r, s, a.p(), x.p(), R, k); });
       }},
      {"mprod2e", 3, never,
       [](Rng& g, const D& d, int, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2];
         Arg s = blockarg(g, p, q), pt = densearg(g, p * q, r, true);
         check(g, w, fullres(g, p * q, r, false), k, {&s.d, &pt.d},
               [&](double* R) { mprod2e(p, q, r, s.p(), pt.p(), R, k); });
       }},
      {"mprod2f", 3, never,
       [](Rng& g, const D& d, int, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2];
         Arg s = blockarg(g, p, q), x = selarg(g, p * q, r, true);
         check(g, w, fullres(g, p * q, r, false), k, {&s.d, &x.d},
               [&](double* R) { mprod2f(p, q, r, s.p(), x.p(), R, k); });
       }},
      {"mprod2g", 3, [](int c) { return dg(c, 2); },
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2];
         Arg x = selarg(g, p, q * r, false), b = blockarg(g, q, r);
         check(g, w, fullres(g, p, q * r, dg(c, 0)), k, {&x.d, &b.d},
               [&](double* R) { mprod2g(c, p, q, r, x.p(), b.p(), R, k); });
       }},
      {"mprod2h", 3, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 q = d[0], r = d[1], s = d[2], p = r * s;
         Arg x = selarg(g, p, q, dg(c, 2)), b = densearg(g, q, p, dg(c, 1));
         check(g, w, dbsres(g, s), k, {&x.d, &b.d},
               [&](double* R) { mprod2h(c, p, q, r, s, x.p(), b.p(), R, k); });
       }},
      {"dmatmul3", 4, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg a = densearg(g, p, q, dg(c, 3)), b = densearg(g, q, r, dg(c, 2)),
             e = densearg(g, r, s, dg(c, 1));
         check(g, w, fullres(g, p, s, dg(c, 0)), k, {&a.d, &b.d, &e.d},
               [&](double* R) { dmatmul3(c, p, q, r, s, a.p(), b.p(), e.p(), R, k); });
       }},
      {"mprod3a", 4, [](int c) { return units(c) != 0; },
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg a = densearg(g, p, q, dg(c, 3)), b = densearg(g, q, r * s, dg(c, 2)),
             e = blockarg(g, r, s);
         check(g, w, selres(g, p, r * s), k, {&a.d, &b.d, &e.d},
               [&](double* Y) { mprod3a(c, p, q, r, s, a.p(), b.p(), e.p(), Y, k); });
       }},
      {"mprod3b", 4, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg a = densearg(g, p, q * r, dg(c, 3)), b = blockarg(g, q, r),
             e = densearg(g, q * r, s, dg(c, 1));
         check(g, w, fullres(g, p, s, dg(c, 0)), k, {&a.d, &b.d, &e.d},
               [&](double* R) { mprod3b(c, p, q, r, s, a.p(), b.p(), e.p(), R, k); });
       }},
      {"mprod3c", 4, never,
       [](Rng& g, const D& d, int, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg a = densearg(g, p, q * r, false), b = blockarg(g, q, r), x = selarg(g, q * r, s, true);
         check(g, w, fullres(g, p, s, false), k, {&a.d, &b.d, &x.d},
               [&](double* R) { mprod3c(p, q, r, s, a.p(), b.p(), x.p(), R, k); });
       }},
      {"mprod3d", 4, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg x = selarg(g, p, q, dg(c, 3)), b = densearg(g, q, r, dg(c, 2)),
             z = selarg(g, r, s, dg(c, 1));
         check(g, w, fullres(g, p, s, dg(c, 0)), k, {&x.d, &b.d, &z.d},
               [&](double* R) { mprod3d(c, p, q, r, s, x.p(), b.p(), z.p(), R, k); });
       }},
      {"mprod3e", 4, [](int c) { return dg(c, 3); },
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg x = selarg(g, p, q * r, false), b = blockarg(g, q, r),
             e = densearg(g, q * r, s, dg(c, 1));
         check(g, w, fullres(g, p, s, dg(c, 0)), k, {&x.d, &b.d, &e.d},
               [&](double* R) { mprod3e(c, p, q, r, s, x.p(), b.p(), e.p(), R, k); });
       }},
      {"mprod3f", 4, never,
       [](Rng& g, const D& d, int, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg x = selarg(g, p, q * r, false), b = blockarg(g, q, r), z = selarg(g, q * r, s, true);
         // q is not read: pass a value that would be wrong if it were.
         check(g, w, fullres(g, p, s, false), k, {&x.d, &b.d, &z.d},
               [&](double* R) { mprod3f(p, -7, r, s, x.p(), b.p(), z.p(), R, k); });
       }},
      {"mprod3g", 4, [](int c) { return dg(c, 2) || units(c) == 1; },
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg a = densearg(g, p, q, dg(c, 3)), x = selarg(g, q, r, false),
             e = densearg(g, r, s, dg(c, 1));
         check(g, w, selres(g, p, s), k, {&a.d, &x.d, &e.d},
               [&](double* Y) { mprod3g(c, p, q, r, s, a.p(), x.p(), e.p(), Y, k); });
       }},
      {"mprod3h", 4, [](int c) { return dg(c, 2) || units(c) == 1; },
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], n = d[2], r = d[3];
         Arg a = densearg(g, p, q, dg(c, 3)), x = selarg(g, q, n * r, false), b = blockarg(g, n, r);
         // n is not read: pass a value that would be wrong if it were.
         check(g, w, selres(g, p, n * r), k, {&a.d, &x.d, &b.d},
               [&](double* Y) { mprod3h(c, p, q, -7, r, a.p(), x.p(), b.p(), Y, k); });
       }},
      {"mprod3i", 4, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 q = d[0], r = d[1], t = d[2], s = d[3], p = t * s;
         Arg a = densearg(g, p, q, dg(c, 3)), b = densearg(g, q, r, dg(c, 2)),
             e = densearg(g, r, p, dg(c, 1));
         check(g, w, dbsres(g, s), k, {&a.d, &b.d, &e.d},
               [&](double* R) { mprod3i(c, p, q, r, t, s, a.p(), b.p(), e.p(), R, k); });
       }},
      {"mprod3j", 4, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 q = d[0], r = d[1], t = d[2], s = d[3], p = t * s;
         Arg a = densearg(g, p, q, dg(c, 3)), b = densearg(g, q, r, dg(c, 2)),
             z = selarg(g, r, p, dg(c, 1));
         check(g, w, dbsres(g, s), k, {&a.d, &b.d, &z.d},
               [&](double* R) { mprod3j(c, p, q, r, t, s, a.p(), b.p(), z.p(), R, k); });
       }},
      {"mprod3k", 4, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 q = d[0], r = d[1], t = d[2], s = d[3], p = t * s;
         Arg x = selarg(g, p, q, dg(c, 3)), b = densearg(g, q, r, dg(c, 2)),
             e = densearg(g, r, p, dg(c, 1));
         check(g, w, dbsres(g, s), k, {&x.d, &b.d, &e.d},
               [&](double* R) { mprod3k(c, p, q, r, t, s, x.p(), b.p(), e.p(), R, k); });
       }},
      {"mprod3l", 4, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 q = d[0], r = d[1], t = d[2], s = d[3], p = t * s;
         Arg x = selarg(g, p, q, dg(c, 3)), b = densearg(g, q, r, dg(c, 2)),
             z = selarg(g, r, p, dg(c, 1));
         check(g, w, dbsres(g, s), k, {&x.d, &b.d, &z.d},
               [&](double* R) { mprod3l(c, p, q, r, t, s, x.p(), b.p(), z.p(), R, k); });
       }},
      {"mprod3m", 4, [](int c) { return dg(c, 2) || units(c) == 1; },
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg a = densearg(g, p, q, dg(c, 3)), x = selarg(g, q, r * s, false), b = blockarg(g, r, s);
         check(g, w, fullres(g, p, r * s, false), k, {&a.d, &x.d, &b.d},
               [&](double* R) { mprod3m(c, p, q, r, s, a.p(), x.p(), b.p(), R, k); });
       }},
      {"mprod3n", 4, never,
       [](Rng& g, const D& d, int c, int k, const std::string& w) {
         i64 p = d[0], q = d[1], r = d[2], s = d[3];
         Arg a = densearg(g, p, q, dg(c, 3)), b = densearg(g, q, r * s, dg(c, 2)),
             e = blockarg(g, r, s);
         check(g, w, fullres(g, p, r * s, dg(c, 0)), k, {&a.d, &b.d, &e.d},
               [&](double* R) { mprod3n(c, p, q, r, s, a.p(), b.p(), e.p(), R, k); });
       }},
  };
  return table;
}

// Every combination of 0 and 1 in the four digits, and the same with 2 for
// 1 (any non-zero digit transposes; "must not be 1" lets 2 through).
std::vector<int> codes() {
  std::set<int> s;
  for (int bits = 0; bits < 16; ++bits) {
    int c = (bits & 8 ? 1000 : 0) + (bits & 4 ? 100 : 0) + (bits & 2 ? 10 : 0) + (bits & 1);
    s.insert(c);
    s.insert(2 * c);
  }
  return {s.begin(), s.end()};
}

}  // namespace

// Every kernel, every digit combination it accepts, dimensions 0 to 3,
// k = 0, 1, -1 and 2, selmat and selected-entry positions 0, -1, 2.9999 and
// valid ones, against the dense expansion summed in the same order: the
// results agree to the bit, and nothing outside the result region changes.
TEST(MatProd, EveryKernelMatchesDenseExpansion) {
  const i64 dims[] = {0, 1, 2, 3};
  const int ks[] = {0, 1, -1, 2};
  Rng g(20240917);
  failures = 0;
  for (const Kernel& kn : kernels()) {
    int nrun = 0;
    for (int di = 0; di < 256; ++di) {
      std::array<i64, 4> d{dims[di % 4], dims[di / 4 % 4], dims[di / 16 % 4], dims[di / 64]};
      if (kn.ndims == 3 && di >= 64) break;
      for (int c : codes()) {
        if (kn.stops(c)) continue;
        for (int k : ks) {
          std::string what = std::string(kn.name) + " dims " + std::to_string(d[0]) + "," +
                             std::to_string(d[1]) + "," + std::to_string(d[2]) + "," +
                             std::to_string(d[3]) + " code " + std::to_string(c) + " k " +
                             std::to_string(k);
          kn.run(g, d, c, k, what);
          ++nrun;
        }
      }
    }
    EXPECT_GT(nrun, 0) << kn.name;
  }
  EXPECT_EQ(failures, 0);
}

// Shapes of dmatmul: a matrix-vector product, and a row vector from a column
// stored A.
TEST(MatProd, DmatmulVectorShapes) {
  const double a[] = {1, 4, 2, 5, 3, 6};  // rows (1 2 3), (4 5 6)
  const double x[] = {1, 1, 2};
  double y[2] = {-1, -1};
  dmatmul(0, 2, 3, 1, a, x, y, 0);
  EXPECT_EQ(y[0], 9.0);
  EXPECT_EQ(y[1], 21.0);

  const double col[] = {1, 2, 3};
  const double b[] = {1, 0, 1, 2, 1, 0};  // 3 x 2
  double row[2] = {-1, -1};
  dmatmul(100, 1, 3, 2, col, b, row, 0);
  EXPECT_EQ(row[0], 4.0);
  EXPECT_EQ(row[1], 4.0);
}

// k = 0 overwrites a result full of 7s, 1 adds, -1 subtracts, 2 and -2 add
// twice or subtract twice.
TEST(MatProd, AccmultOverwritesAddsAndScales) {
  const double a[] = {1, 3, 2, 4};  // (1 2; 3 4)
  const double b[] = {5, 7, 6, 8};  // (5 6; 7 8)
  const double prod[] = {19, 43, 22, 50};
  struct {
    int k;
    double mult, base;
  } cases[] = {{0, 1, 0}, {1, 1, 7}, {-1, -1, 7}, {2, 2, 7}, {-2, -2, 7}};
  for (const auto& c : cases) {
    double r[4] = {7, 7, 7, 7};
    dmatmul(0, 2, 2, 2, a, b, r, c.k);
    for (int e = 0; e < 4; ++e) EXPECT_EQ(r[e], c.base + c.mult * prod[e]) << "k " << c.k;
  }
}

// A units digit of 1 writes the transpose: A 2 x 3 and B 3 x 4 fill R as a
// 4 x 2 array.
TEST(MatProd, UnitsDigitWritesTranspose) {
  const double a[] = {1, 4, 2, 5, 3, 6};
  const double b[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  double ab[8], abt[8];
  dmatmul(0, 2, 3, 4, a, b, ab, 0);
  dmatmul(1, 2, 3, 4, a, b, abt, 0);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(abt[(j - 1) + (i - 1) * 4], ab[(i - 1) + (j - 1) * 2]);
  EXPECT_EQ(ab[0], 14.0);   // (1 2 3).(1 2 3)
  EXPECT_EQ(abt[1], 32.0);  // R'(2, 1) = (1 2 3).(4 5 6)
}

// mprod2a with p = 4, s = 2 (r = 2 blocks) sums the two 2 x 2 diagonal
// blocks of the 4 x 4 product.
TEST(MatProd, DiagonalBlockSumOfTwoBlocks) {
  const double a[] = {1, 2, 3, 4, 0, 1, 0, 2};  // 4 x 2
  const double b[] = {1, 0, 2, 1, 3, 0, 0, 5};  // 2 x 4
  double full[16];
  dmatmul(0, 4, 2, 4, a, b, full, 0);
  double r[4] = {9, 9, 9, 9};
  mprod2a(0, 4, 2, 2, 2, a, b, r, 0);
  for (int x = 1; x <= 2; ++x)
    for (int y = 1; y <= 2; ++y)
      EXPECT_EQ(r[(x - 1) + (y - 1) * 2],
                full[(x - 1) + (y - 1) * 4] + full[(x + 1) + (y + 1) * 4]);
}

// A selmat whose positions are all 0 contributes nothing: the result keeps
// its value with k = 1 and becomes 0 with k = 0.
TEST(MatProd, EmptySelmatContributesNothing) {
  const double x[] = {0, 0, 5, 6};  // two lines, no entries
  const double b[] = {1, 2, 3, 4};
  const double e[] = {1, 2, 3, 4};
  for (int k : {1, 0}) {
    double r[4] = {3, 3, 3, 3};
    mprod2g(0, 2, 1, 2, x, b, r, k);
    for (double v : r) EXPECT_EQ(v, k == 1 ? 3.0 : 0.0);
    double r2[4] = {3, 3, 3, 3};
    mprod3d(10, 2, 2, 2, 2, x, e, x, r2, k);
    for (double v : r2) EXPECT_EQ(v, k == 1 ? 3.0 : 0.0);
  }
}

// mprod2c with Y(i) = 0 leaves Y(p+i) unchanged when k = 1 and sets it to 0
// when k = 0; the positions themselves are never written.
TEST(MatProd, SelectedEntryWithoutPosition) {
  const double a[] = {1, 2, 3, 4};
  const double b[] = {2};
  for (int k : {1, 0}) {
    double y[4] = {0, 2, 5, 6};  // row 1: none; row 2: column 2
    mprod2c(0, 2, 2, 1, a, b, y, k);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], 2.0);
    EXPECT_EQ(y[2], k == 1 ? 5.0 : 0.0);
    EXPECT_EQ(y[3], (k == 1 ? 6.0 : 0.0) + 8.0);  // A(2, 2) * B = 4 * 2
  }
}

// A position stored as 2.9999 is read as 2.
TEST(MatProd, PositionIsTruncated) {
  const double b[] = {1, 2, 3, 4};  // block 2 x 2, q = 1
  const double x1[] = {2.9999, 10};
  const double x2[] = {2, 10};
  double r1[2] = {0, 0}, r2[2] = {0, 0};
  mprod2g(0, 1, 1, 2, x1, b, r1, 0);
  mprod2g(0, 1, 1, 2, x2, b, r2, 0);
  EXPECT_EQ(r1[0], 20.0);  // 10 * B(2, 1)
  EXPECT_EQ(r1[1], 40.0);  // 10 * B(2, 2)
  EXPECT_EQ(r1[0], r2[0]);
  EXPECT_EQ(r1[1], r2[1]);
}

// mprod2f and mprod3c with a one-entry-per-column operand give what dmatmul
// gives with the matrices expanded.
TEST(MatProd, SelmatKernelsMatchDmatmulOnExpansion) {
  Rng g(7);
  // (I_2 (x) S[2 x 2]) X, X 4 x 3 with one entry per column.
  Arg s = blockarg(g, 2, 2);
  Arg x = selarg(g, 4, 3, true);
  double viaf[12], viad[12];
  mprod2f(2, 2, 3, s.p(), x.p(), viaf, 0);
  dmatmul(0, 4, 4, 3, s.d.v.data(), x.d.v.data(), viad, 0);
  for (int e = 0; e < 12; ++e) EXPECT_EQ(viaf[e], viad[e]);

  // A[2 x 4] (I_2 (x) B[2 x 2]) X, X 4 x 3.
  Arg a = densearg(g, 2, 4, false), b = blockarg(g, 2, 2);
  double viac[6], ab[8], viad3[6];
  mprod3c(2, 2, 2, 3, a.p(), b.p(), x.p(), viac, 0);
  dmatmul3(0, 2, 4, 4, 3, a.p(), b.d.v.data(), x.d.v.data(), viad3, 0);
  for (int e = 0; e < 6; ++e) EXPECT_EQ(viac[e], viad3[e]);
  dmatmul(0, 2, 4, 4, a.p(), b.d.v.data(), ab, 0);
  double viad2[6];
  dmatmul(0, 2, 4, 3, ab, x.d.v.data(), viad2, 0);
  for (int e = 0; e < 6; ++e) EXPECT_NEAR(viac[e], viad2[e], 1e-14);
}

// The order of summation shows in the results: the inner product runs in
// ascending order, and each middle term of a three-factor product is added
// into the result on its own.
TEST(MatProd, SummationOrderIsFixed) {
  // (1e16 + 1) - 1e16 rounds to 0; any other order gives 1 or 2.
  const double row[] = {1e16, 1, -1e16};
  const double ones[] = {1, 1, 1};
  double r = 5;
  dmatmul(0, 1, 3, 1, row, ones, &r, 0);
  EXPECT_EQ(r, 0.0);
  r = 1;
  dmatmul(0, 1, 3, 1, row, ones, &r, 1);
  EXPECT_EQ(r, 1.0);

  // R = 1 + 1e16 (rounds to 1e16), then - 1e16: 0, not the 1 that adding
  // the finished product to R would give.
  const double a[] = {1};
  const double b[] = {1e16, -1e16};
  const double e[] = {1, 1};
  r = 1;
  dmatmul3(0, 1, 1, 2, 1, a, b, e, &r, 1);
  EXPECT_EQ(r, 0.0);
}

// A call that breaks a digit rule or a block count is refused: the kernel
// returns false before touching the result and writes nothing (the caller
// makes the internal-error stop). The same calls with the rule kept go on.
TEST(MatProd, ViolatedRulesAreRefused) {
  double m[64] = {};
  double* o = m + 32;
  struct {
    const char* what;
    std::function<bool()> call;
  } cases[] = {
      {"mprod2a r*s != p", [&] { return mprod2a(0, 4, 2, 3, 2, m, m, o, 0); }},
      {"mprod2d r*s != p", [&] { return mprod2d(0, 4, 2, 1, 2, m, m, o, 0); }},
      {"mprod2h r*s != p", [&] { return mprod2h(0, 3, 2, 1, 2, m, m, o, 0); }},
      {"mprod3i t*s != p", [&] { return mprod3i(0, 4, 2, 2, 3, 2, m, m, m, o, 0); }},
      {"mprod3j t*s != p", [&] { return mprod3j(0, 4, 2, 2, 1, 2, m, m, m, o, 0); }},
      {"mprod3k t*s != p", [&] { return mprod3k(0, 5, 2, 2, 2, 2, m, m, m, o, 0); }},
      {"mprod3l t*s != p", [&] { return mprod3l(0, 4, 2, 2, 2, 3, m, m, m, o, 0); }},
      {"mprod2c units", [&] { return mprod2c(1, 2, 1, 2, m, m, o, 0); }},
      {"mprod2g hundreds", [&] { return mprod2g(100, 2, 1, 2, m, m, o, 0); }},
      {"mprod3e thousands", [&] { return mprod3e(1000, 2, 1, 2, 2, m, m, m, o, 0); }},
      {"mprod3g hundreds", [&] { return mprod3g(200, 2, 2, 2, 2, m, m, m, o, 0); }},
      {"mprod3g units 1", [&] { return mprod3g(1, 2, 2, 2, 2, m, m, m, o, 0); }},
      {"mprod3h hundreds", [&] { return mprod3h(100, 2, 2, 1, 2, m, m, m, o, 0); }},
      {"mprod3h units 1", [&] { return mprod3h(1011, 2, 2, 1, 2, m, m, m, o, 0); }},
      {"mprod3m hundreds", [&] { return mprod3m(100, 2, 2, 1, 2, m, m, m, o, 0); }},
      {"mprod3m units 1", [&] { return mprod3m(1, 2, 2, 1, 2, m, m, m, o, 0); }},
      {"mprod3a units", [&] { return mprod3a(2, 2, 2, 1, 2, m, m, m, o, 0); }},
  };
  std::string screen, file;
  kez::attachoutput(kez::chscreen, &screen);
  kez::attachoutput(kez::chout, &file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int e = 32; e < 64; ++e) m[e] = 7.0;
    EXPECT_FALSE(c.call());
    for (int e = 32; e < 64; ++e) ASSERT_EQ(m[e], 7.0);
  }
  kez::resetstdchannels();
  EXPECT_EQ(screen, "");
  EXPECT_EQ(file, "");

  for (int e = 0; e < 32; ++e) m[e] = 0.0;
  EXPECT_TRUE(mprod2a(0, 4, 2, 2, 2, m, m, o, 0));
  EXPECT_TRUE(mprod2c(0, 2, 1, 2, m, m, o, 0));
  EXPECT_TRUE(mprod3a(0, 2, 2, 1, 2, m, m, m, o, 0));
  EXPECT_TRUE(mprod3h(1010, 2, 2, 1, 2, m, m, m, o, 0));
}

// A position past the edge of the product contributes nothing and reads
// nothing outside the operands (the operands here are followed by NaN).
TEST(MatProd, PositionsPastTheEdgeContributeNothing) {
  Rng g(3);
  Arg a = densearg(g, 1, 2, false), e = densearg(g, 2, 2, false), b = densearg(g, 2, 2, false);
  Arg x = guarded({2, 1, 0.5, 0.25}, Dn());  // two lines, positions 2 and 1
  double y[2] = {3, 4};                      // row 1: column 3 of a 1 x 2 product
  mprod3g(0, 1, 2, 2, 2, a.p(), x.p(), e.p(), y, 1);
  EXPECT_EQ(y[1], 4.0);

  Arg far = guarded({5, 0.5}, Dn());  // one line, position 5 in a 1 x 2 factor
  double r[2] = {6, 7};
  mprod2g(0, 1, 1, 2, far.p(), b.p(), r, 1);
  EXPECT_EQ(r[0], 6.0);
  EXPECT_EQ(r[1], 7.0);
  mprod3d(10, 1, 2, 2, 1, far.p(), b.p(), x.p(), r, 1);  // X as stored, Z transposed
  EXPECT_EQ(r[0], 6.0);
}
