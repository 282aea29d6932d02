// Symmetric products. Each forms, for every row i and column l of B, the
// scaled inner product t of row i of the outer factor with column l of B
// (ascending), then adds op(A)(j, l) t into the lower-triangle element (i, j)
// for j = 1 .. i; the upper triangle is filled by symfill at the end.
#include "numeric/symprod.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <limits>

#include "common/vecutil.h"
#include "numeric/prodsupport.h"
#include "numeric/matprod.h"

namespace kez {

namespace {

using i64 = std::int64_t;

using prodsupport::apart;
using prodsupport::clearvals;
using prodsupport::scaled;

// op(A) of n rows and m columns, held as is (n x m) or transposed (m x n).
struct Outer {
  const double* a;
  i64 si, sj;
  Outer(const double* a_, i64 n, i64 m, int flag)
      : a(a_), si(flag != 0 ? m : 1), sj(flag != 0 ? 1 : n) {}
  double operator()(i64 i, i64 j) const { return a[(i - 1) * si + (j - 1) * sj]; }
};

}  // namespace

void symprod1(int flag, int n, int m, const double* a, const double* b, double* res, int k) {
  if (n <= 0) return;
  const i64 nn = n, mm = m > 0 ? m : 0;
  Outer op(a, nn, mm, flag);
  assert(apart(res, nn * nn, a, nn * mm) && apart(res, nn * nn, b, mm * mm));
  // 1. Overwrite: clear the result.
  if (k == 0) clearvals(res, nn * nn);
  // 2. Lower triangle: row i of op(A) B, scaled, times column j of op(A)'.
  for (i64 i = 1; i <= nn; ++i)
    for (i64 l = 1; l <= mm; ++l) {
      double t = 0.0;
      for (i64 jp = 1; jp <= mm; ++jp) t = t + op(i, jp) * b[(jp - 1) + (l - 1) * mm];
      t = scaled(t, k);
      for (i64 j = 1; j <= i; ++j) {
        double& dst = res[(i - 1) + (j - 1) * nn];
        dst = dst + op(j, l) * t;
      }
    }
  // 3. Mirror.
  symfill(res, n);
}

void symprod2(int flag, int n, int m, int s, const double* a, const double* b, double* res, int k) {
  if (s <= 0) return;
  const i64 nn = n > 0 ? n : 0, mm = m > 0 ? m : 0, ss = s;
  Outer op(a, nn, mm, flag);
  assert(apart(res, ss * ss, a, nn * mm) && apart(res, ss * ss, b, mm * mm));
  if (k == 0) clearvals(res, ss * ss);
  // Row i lies in block g at row ii; only the columns of the same block, up to
  // the diagonal, are visited. Block contributions arrive in ascending order.
  for (i64 i = 1; i <= nn; ++i) {
    const i64 g = (i - 1) / ss, ii = (i - 1) % ss + 1;
    for (i64 l = 1; l <= mm; ++l) {
      double t = 0.0;
      for (i64 jp = 1; jp <= mm; ++jp) t = t + op(i, jp) * b[(jp - 1) + (l - 1) * mm];
      t = scaled(t, k);
      for (i64 jj = 1; jj <= ii; ++jj) {
        double& dst = res[(ii - 1) + (jj - 1) * ss];
        dst = dst + op(g * ss + jj, l) * t;
      }
    }
  }
  symfill(res, s);
}

void symprod3(int flag, int n, int r, int s, const double* a, const double* b, double* res, int k) {
  if (n <= 0) return;
  const i64 nn = n, ss = s > 0 ? s : 0, rs = r > 0 ? i64{r} * ss : 0;
  Outer op(a, nn, rs, flag);
  assert(apart(res, nn * nn, a, nn * rs) && apart(res, nn * nn, b, ss * ss));
  if (k == 0) clearvals(res, nn * nn);
  // Column l of I_r (x) B holds B's column ((l-1) mod s)+1 in rows g s + 1 ..
  // g s + s of block g = (l-1)/s: the inner product runs over those rows only.
  for (i64 i = 1; i <= nn; ++i)
    for (i64 l = 1; l <= rs; ++l) {
      const i64 g = (l - 1) / ss, ll = (l - 1) % ss + 1;
      double t = 0.0;
      for (i64 u = 1; u <= ss; ++u) t = t + op(i, g * ss + u) * b[(u - 1) + (ll - 1) * ss];
      t = scaled(t, k);
      for (i64 j = 1; j <= i; ++j) {
        double& dst = res[(i - 1) + (j - 1) * nn];
        dst = dst + op(j, l) * t;
      }
    }
  symfill(res, n);
}

void symprod4(int p, int q, int r, const double* x, const double* b, double* res, int k) {
  if (r <= 0) return;
  const i64 pp = p > 0 ? p : 0, rr = r, nb = q > 0 ? i64{q} * rr : 0;
  assert(apart(res, rr * rr, x, 2 * pp) && apart(res, rr * rr, b, pp * pp));
  if (k == 0) clearvals(res, rr * rr);
  // Row b of X' meets column v of X in the lower triangle of a diagonal block
  // when line j of X has its entry at v, 0 < v <= b, in b's block.
  for (i64 bi = 1; bi <= nb; ++bi)
    for (i64 j = 1; j <= pp; ++j) {
      const i64 v = selpos(x[j - 1]);
      if (v <= 0 || v > bi || (v - 1) / rr != (bi - 1) / rr) continue;
      // (X' B)(b, j): the lines l whose entry lies in column b.
      double t = 0.0;
      for (i64 l = 1; l <= pp; ++l)
        if (selpos(x[l - 1]) == bi) t = t + x[pp + l - 1] * b[(l - 1) + (j - 1) * pp];
      t = scaled(t, k);
      double& dst = res[(bi - 1) % rr + ((v - 1) % rr) * rr];
      dst = dst + x[pp + j - 1] * t;
    }
  symfill(res, r);
}

void symfill(double* a, int n) {
  const i64 nn = n;
  for (i64 i = 1; i <= nn - 1; ++i)
    for (i64 j = i + 1; j <= nn; ++j) a[(i - 1) + (j - 1) * nn] = a[(j - 1) + (i - 1) * nn];
}

void symavg(int n, double* a) {
  const i64 nn = n;
  for (i64 i = 1; i <= nn - 1; ++i)
    for (i64 j = i + 1; j <= nn; ++j) {
      const double e = (a[(i - 1) + (j - 1) * nn] + a[(j - 1) + (i - 1) * nn]) * 0.5;
      a[(i - 1) + (j - 1) * nn] = e;
      a[(j - 1) + (i - 1) * nn] = e;
    }
}

}  // namespace kez
