// Structured matrix products. dmatmul and dmatmul3 are written out as the
// models of the family; the other kernels run one of six loop nests (two or
// three factors; full, diagonal-block-sum or selected-entry result) over
// small operand descriptors that say which terms of a product exist.
//
// Summation order, common to every kernel: for one row i and one middle (or
// result) index, the inner product of the first two factors is formed in
// ascending order of its index, starting from 0; it is multiplied by k when k
// is neither 0 nor 1; it is then added into the result, times the matching
// element of the third factor when there is one. Terms that a structured
// operand does not hold are never formed, and structured operands are never
// expanded.
#include "numeric/matprod.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <limits>

#include "common/vecutil.h"
#include "numeric/prodsupport.h"

namespace kez {

namespace {

using i64 = std::int64_t;

// A dimension that a kernel does not read: no bound on that index.
constexpr i64 unbounded = std::numeric_limits<i64>::max() / 4;

// Digit number e (units e = 0) of a decimal code.
bool digitset(int code, int e) {
  for (int i = 0; i < e; ++i) code /= 10;
  return code % 10 != 0;
}

int digit(int code, int e) {
  for (int i = 0; i < e; ++i) code /= 10;
  return code % 10;
}

// Number of doubles of an m x n region; a dimension of 0 or below gives none.
i64 region(i64 m, i64 n) { return m > 0 && n > 0 ? m * n : 0; }

using prodsupport::apart;
using prodsupport::clearvals;
using prodsupport::scaled;

// An inclusive index range; empty when lo > hi.
struct Span {
  i64 lo, hi;
};

Span meet(Span a, Span b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// Operand descriptors. Each describes a factor as it takes part in the
// product and answers: which columns of row i may hold an entry (rowspan),
// which rows of column j may (colspan), whether (i, j) holds one (has) and
// its value (at). A span may be wider than the entries; has() decides.

// Dense m x n factor, stored as is (leading dimension m) or transposed
// (stored n x m, leading dimension n).
struct Dense {
  const double* a;
  i64 m, n;
  i64 si, sj;  // steps along the row and the column index
  Dense(const double* a_, i64 m_, i64 n_, bool trans)
      : a(a_), m(m_), n(n_), si(trans ? n_ : 1), sj(trans ? 1 : m_) {}
  // A row or column beyond the factor holds nothing (a position past the
  // product's edge then contributes nothing instead of reading outside A).
  Span rowspan(i64 i) const { return i <= m ? Span{1, n} : Span{1, 0}; }
  Span colspan(i64 j) const { return j <= n ? Span{1, m} : Span{1, 0}; }
  bool has(i64, i64) const { return true; }
  double at(i64 i, i64 j) const { return a[(i - 1) * si + (j - 1) * sj]; }
  i64 extent() const { return region(m, n); }
};

// I (x) B with the r x r block B: entry (u, v) exists when u and v lie in the
// same block of r and is then read from B at their positions within it.
struct Blockdiag {
  const double* b;
  i64 r;
  Span block(i64 u) const {
    if (r <= 0 || u <= 0) return {1, 0};
    i64 g = (u - 1) / r;
    return {g * r + 1, g * r + r};
  }
  Span rowspan(i64 i) const { return block(i); }
  Span colspan(i64 j) const { return block(j); }
  bool has(i64 u, i64 v) const { return (u - 1) / r == (v - 1) / r; }
  double at(i64 u, i64 v) const { return b[(u - 1) % r + ((v - 1) % r) * r]; }
  i64 extent() const { return region(r, r); }
};

// selmat used as stored: line i gives the column of row i's entry.
struct Selrows {
  const double* x;
  i64 n;  // stored lines = rows
  i64 pos(i64 i) const { return selpos(x[i - 1]); }
  Span rowspan(i64 i) const {
    i64 c = pos(i);
    return c > 0 ? Span{c, c} : Span{1, 0};
  }
  Span colspan(i64) const { return {1, n}; }  // scan the lines
  bool has(i64 i, i64 j) const { return pos(i) == j; }
  double at(i64 i, i64) const { return x[n + i - 1]; }
  i64 extent() const { return 2 * std::max<i64>(n, 0); }
};

// selmat used transposed: line j gives the row of column j's entry.
struct Selcols {
  const double* x;
  i64 n;  // stored lines = columns
  i64 pos(i64 j) const { return selpos(x[j - 1]); }
  Span rowspan(i64) const { return {1, n}; }  // scan the lines
  Span colspan(i64 j) const {
    i64 c = pos(j);
    return c > 0 ? Span{c, c} : Span{1, 0};
  }
  bool has(i64 i, i64 j) const { return pos(j) == i; }
  double at(i64, i64 j) const { return x[n + j - 1]; }
  i64 extent() const { return 2 * std::max<i64>(n, 0); }
};

// Calls fn with the descriptor of a selmat operand: used transposed
// (nt stored lines) when trans, else as stored (ns lines).
template <class Fn>
void withsel(bool trans, const double* x, i64 ns, i64 nt, Fn&& fn) {
  if (trans)
    fn(Selcols{x, nt});
  else
    fn(Selrows{x, ns});
}

// Inner product of row i of f1 and column j of f2, ascending in the inner
// index, over the terms both factors hold.
template <class F1, class F2>
double inner(const F1& f1, i64 i, const F2& f2, i64 j) {
  Span sp = meet(f1.rowspan(i), f2.colspan(j));
  double t = 0.0;
  for (i64 l = sp.lo; l <= sp.hi; ++l)
    if (f1.has(i, l) && f2.has(l, j)) t = t + f1.at(i, l) * f2.at(l, j);
  return t;
}

// Full result of p rows and nc columns, stored as is or transposed.
struct Full {
  double* r;
  i64 p, nc;
  bool trans;
  double& operator()(i64 i, i64 j) const {
    return trans ? r[(j - 1) + (i - 1) * nc] : r[(i - 1) + (j - 1) * p];
  }
  i64 extent() const { return region(p, nc); }
};

// Whether the product's p rows are `blocks` blocks of s.
bool blocksfit(i64 p, i64 blocks, i64 s) { return blocks >= 0 && s >= 0 && blocks * s == p; }

// Two factors, full result: R(i, j) (+)= k (f1 f2)(i, j).
template <class F1, class F2>
void prod2full(const F1& f1, const F2& f2, const Full& res, int k) {
  if (k == 0) clearvals(res.r, res.extent());
  for (i64 i = 1; i <= res.p; ++i)
    for (i64 j = 1; j <= res.nc; ++j) res(i, j) = res(i, j) + scaled(inner(f1, i, f2, j), k);
}

// Two factors, diagonal-block sum: for row i only the columns of its block;
// entry (a, b) of the s x s result gathers the blocks in ascending order.
template <class F1, class F2>
void prod2dbs(const F1& f1, const F2& f2, i64 p, i64 s, double* r, int k) {
  if (k == 0) clearvals(r, region(s, s));
  for (i64 i = 1; i <= p; ++i) {
    i64 g = (i - 1) / s, a = (i - 1) % s + 1;
    for (i64 b = 1; b <= s; ++b) {
      double& dst = r[(a - 1) + (b - 1) * s];
      dst = dst + scaled(inner(f1, i, f2, g * s + b), k);
    }
  }
}

// Two factors, selected entries: entry (i, Y(i)) into Y(p + i).
template <class F1, class F2>
void prod2sel(const F1& f1, const F2& f2, i64 p, double* y, int k) {
  if (k == 0) clearvals(y + std::max<i64>(p, 0), std::max<i64>(p, 0));
  for (i64 i = 1; i <= p; ++i) {
    i64 j = selpos(y[i - 1]);
    if (j <= 0) continue;
    y[p + i - 1] = y[p + i - 1] + scaled(inner(f1, i, f2, j), k);
  }
}

// Three factors, full result: for row i and middle index l the scaled inner
// product t of the first two factors, then R(i, m) += f3(l, m) * t for each
// column m that row l of f3 holds. Each R(i, m) gains its terms in ascending l.
template <class F1, class F2, class F3>
void prod3full(const F1& f1, const F2& f2, const F3& f3, i64 nmid, const Full& res, int k) {
  if (k == 0) clearvals(res.r, res.extent());
  for (i64 i = 1; i <= res.p; ++i)
    for (i64 l = 1; l <= nmid; ++l) {
      Span ms = meet(f3.rowspan(l), {1, res.nc});
      if (ms.lo > ms.hi) continue;
      double t = scaled(inner(f1, i, f2, l), k);
      for (i64 m = ms.lo; m <= ms.hi; ++m)
        if (f3.has(l, m)) res(i, m) = res(i, m) + f3.at(l, m) * t;
    }
}

// Three factors, diagonal-block sum of the p x p product.
template <class F1, class F2, class F3>
void prod3dbs(const F1& f1, const F2& f2, const F3& f3, i64 p, i64 nmid, i64 s, double* r, int k) {
  if (k == 0) clearvals(r, region(s, s));
  for (i64 i = 1; i <= p; ++i) {
    i64 g = (i - 1) / s, a = (i - 1) % s + 1;
    for (i64 l = 1; l <= nmid; ++l) {
      Span ms = meet(f3.rowspan(l), {g * s + 1, g * s + s});
      if (ms.lo > ms.hi) continue;
      double t = scaled(inner(f1, i, f2, l), k);
      for (i64 m = ms.lo; m <= ms.hi; ++m)
        if (f3.has(l, m)) {
          double& dst = r[(a - 1) + (m - g * s - 1) * s];
          dst = dst + f3.at(l, m) * t;
        }
    }
  }
}

// Three factors, selected entries: Y(p + i) += f3(l, Y(i)) * t(i, l) over the
// middle indices l that column Y(i) of f3 holds, ascending.
template <class F1, class F2, class F3>
void prod3sel(const F1& f1, const F2& f2, const F3& f3, i64 p, i64 nmid, double* y, int k) {
  if (k == 0) clearvals(y + std::max<i64>(p, 0), std::max<i64>(p, 0));
  for (i64 i = 1; i <= p; ++i) {
    i64 j = selpos(y[i - 1]);
    if (j <= 0) continue;
    Span ls = meet(f3.colspan(j), {1, nmid});
    for (i64 l = ls.lo; l <= ls.hi; ++l)
      if (f3.has(l, j)) {
        double t = scaled(inner(f1, i, f2, l), k);
        y[p + i - 1] = y[p + i - 1] + f3.at(l, j) * t;
      }
  }
}

}  // namespace

void dmatmul(int trcode, int p, int q, int r, const double* a, const double* b, double* res,
             int k) {
  // 1. Steps along the inner index l and the outer index of each array.
  const i64 pp = p, qq = q, rr = r;
  const bool ta = digitset(trcode, 2), tb = digitset(trcode, 1), tr = digitset(trcode, 0);
  const i64 al = ta ? 1 : pp, ai = ta ? qq : 1;
  const i64 bl = tb ? rr : 1, bj = tb ? 1 : qq;
  const i64 rj = tr ? 1 : pp, ri = tr ? rr : 1;
  assert(apart(res, region(pp, rr), a, region(pp, qq)));
  assert(apart(res, region(pp, rr), b, region(qq, rr)));
  // 2. Overwrite: clear the result.
  if (k == 0) clearvals(res, region(pp, rr));
  // 3. One inner product per element, ascending l.
  for (i64 i = 1; i <= pp; ++i)
    for (i64 j = 1; j <= rr; ++j) {
      double t = 0.0;
      for (i64 l = 1; l <= qq; ++l)
        t = t + a[(i - 1) * ai + (l - 1) * al] * b[(l - 1) * bl + (j - 1) * bj];
      t = scaled(t, k);
      double& dst = res[(i - 1) * ri + (j - 1) * rj];
      dst = dst + t;
    }
}

void dmatmul3(int trcode, int p, int q, int r, int s, const double* a, const double* b,
              const double* e, double* res, int k) {
  const i64 pp = p, qq = q, rr = r, ss = s;
  const bool ta = digitset(trcode, 3), tb = digitset(trcode, 2), te = digitset(trcode, 1),
             tr = digitset(trcode, 0);
  // Steps of op(A) (p x q), op(B) (q x r), op(E) (r x s) and R (p x s).
  const i64 ai = ta ? qq : 1, aj = ta ? 1 : pp;
  const i64 bj = tb ? rr : 1, bl = tb ? 1 : qq;
  const i64 el = te ? ss : 1, em = te ? 1 : rr;
  const i64 ri = tr ? ss : 1, rm = tr ? 1 : pp;
  assert(apart(res, region(pp, ss), a, region(pp, qq)));
  assert(apart(res, region(pp, ss), b, region(qq, rr)));
  assert(apart(res, region(pp, ss), e, region(rr, ss)));
  if (k == 0) clearvals(res, region(pp, ss));
  // The middle product is never formed: for each row i and middle index l the
  // inner product t, scaled, is spread over row i of R with row l of op(E).
  for (i64 i = 1; i <= pp; ++i)
    for (i64 l = 1; l <= rr; ++l) {
      double t = 0.0;
      for (i64 j = 1; j <= qq; ++j)
        t = t + a[(i - 1) * ai + (j - 1) * aj] * b[(j - 1) * bj + (l - 1) * bl];
      t = scaled(t, k);
      for (i64 m = 1; m <= ss; ++m) {
        double& dst = res[(i - 1) * ri + (m - 1) * rm];
        dst = dst + e[(l - 1) * el + (m - 1) * em] * t;
      }
    }
}

bool mprod2a(int trcode, int p, int q, int r, int s, const double* a, const double* b, double* res,
             int k) {
  if (!blocksfit(p, r, s)) return false;
  Dense fa(a, p, q, digitset(trcode, 2)), fb(b, q, p, digitset(trcode, 1));
  assert(apart(res, region(s, s), a, fa.extent()) && apart(res, region(s, s), b, fb.extent()));
  prod2dbs(fa, fb, p, s, res, k);
  return true;
}

void mprod2b(int trcode, int p, int q, int r, const double* a, const double* b, double* res,
             int k) {
  const i64 nc = static_cast<i64>(q) * r;
  Full out{res, p, nc, digitset(trcode, 0)};
  Dense fa(a, p, nc, digitset(trcode, 2));
  Blockdiag fb{b, r};
  assert(apart(res, out.extent(), a, fa.extent()) && apart(res, out.extent(), b, fb.extent()));
  prod2full(fa, fb, out, k);
}

bool mprod2c(int trcode, int p, int q, int r, const double* a, const double* b, double* y, int k) {
  if (digitset(trcode, 0)) return false;
  Dense fa(a, p, static_cast<i64>(q) * r, digitset(trcode, 2));
  Blockdiag fb{b, r};
  assert(apart(y, 2 * i64{p}, a, fa.extent()) && apart(y, 2 * i64{p}, b, fb.extent()));
  prod2sel(fa, fb, p, y, k);
  return true;
}

bool mprod2d(int trcode, int p, int q, int r, int s, const double* a, const double* x, double* res,
             int k) {
  if (!blocksfit(p, r, s)) return false;
  Dense fa(a, p, q, digitset(trcode, 2));
  withsel(digitset(trcode, 1), x, q, p, [&](const auto& fx) {
    assert(apart(res, region(s, s), a, fa.extent()) && apart(res, region(s, s), x, fx.extent()));
    prod2dbs(fa, fx, p, s, res, k);
  });
  return true;
}

void mprod2e(int p, int q, int r, const double* s, const double* pt, double* res, int k) {
  const i64 n = static_cast<i64>(p) * q;
  Full out{res, n, r, false};
  Blockdiag fs{s, q};
  Dense fp(pt, n, r, true);
  assert(apart(res, out.extent(), s, fs.extent()) && apart(res, out.extent(), pt, fp.extent()));
  prod2full(fs, fp, out, k);
}

void mprod2f(int p, int q, int r, const double* s, const double* x, double* res, int k) {
  Full out{res, static_cast<i64>(p) * q, r, false};
  Blockdiag fs{s, q};
  Selcols fx{x, r};
  assert(apart(res, out.extent(), s, fs.extent()) && apart(res, out.extent(), x, fx.extent()));
  prod2full(fs, fx, out, k);
}

bool mprod2g(int trcode, int p, int q, int r, const double* x, const double* b, double* res,
             int k) {
  if (digitset(trcode, 2)) return false;
  Full out{res, p, static_cast<i64>(q) * r, digitset(trcode, 0)};
  Selrows fx{x, p};
  Blockdiag fb{b, r};
  assert(apart(res, out.extent(), x, fx.extent()) && apart(res, out.extent(), b, fb.extent()));
  prod2full(fx, fb, out, k);
  return true;
}

bool mprod2h(int trcode, int p, int q, int r, int s, const double* x, const double* b, double* res,
             int k) {
  if (!blocksfit(p, r, s)) return false;
  Dense fb(b, q, p, digitset(trcode, 1));
  withsel(digitset(trcode, 2), x, p, q, [&](const auto& fx) {
    assert(apart(res, region(s, s), x, fx.extent()) && apart(res, region(s, s), b, fb.extent()));
    prod2dbs(fx, fb, p, s, res, k);
  });
  return true;
}

bool mprod3a(int trcode, int p, int q, int r, int s, const double* a, const double* b,
             const double* e, double* y, int k) {
  if (digitset(trcode, 0)) return false;
  const i64 nmid = static_cast<i64>(r) * s;
  Dense fa(a, p, q, digitset(trcode, 3)), fb(b, q, nmid, digitset(trcode, 2));
  Blockdiag fe{e, s};
  assert(apart(y, 2 * i64{p}, a, fa.extent()) && apart(y, 2 * i64{p}, b, fb.extent()) &&
         apart(y, 2 * i64{p}, e, fe.extent()));
  prod3sel(fa, fb, fe, p, nmid, y, k);
  return true;
}

void mprod3b(int trcode, int p, int q, int r, int s, const double* a, const double* b,
             const double* e, double* res, int k) {
  const i64 nmid = static_cast<i64>(q) * r;
  Full out{res, p, s, digitset(trcode, 0)};
  Dense fa(a, p, nmid, digitset(trcode, 3));
  Blockdiag fb{b, r};
  Dense fe(e, nmid, s, digitset(trcode, 1));
  assert(apart(res, out.extent(), a, fa.extent()) && apart(res, out.extent(), b, fb.extent()) &&
         apart(res, out.extent(), e, fe.extent()));
  prod3full(fa, fb, fe, nmid, out, k);
}

void mprod3c(int p, int q, int r, int s, const double* a, const double* b, const double* x,
             double* res, int k) {
  const i64 nmid = static_cast<i64>(q) * r;
  Full out{res, p, s, false};
  Dense fa(a, p, nmid, false);
  Blockdiag fb{b, r};
  Selcols fx{x, s};
  assert(apart(res, out.extent(), a, fa.extent()) && apart(res, out.extent(), b, fb.extent()) &&
         apart(res, out.extent(), x, fx.extent()));
  prod3full(fa, fb, fx, nmid, out, k);
}

void mprod3d(int trcode, int p, int q, int r, int s, const double* x, const double* b,
             const double* z, double* res, int k) {
  const bool tx = digitset(trcode, 3), tz = digitset(trcode, 1);
  Full out{res, p, s, digitset(trcode, 0)};
  Dense fb(b, q, r, digitset(trcode, 2));
  assert(apart(res, out.extent(), b, fb.extent()));
  if (!tx && tz) {
    // X one entry per row, Z one entry per column: each element of R gains
    // at most the single term X(p+i) op(B)(X(i), Z(m)) Z(s+m).
    assert(apart(res, out.extent(), x, 2 * i64{p}) && apart(res, out.extent(), z, 2 * i64{s}));
    if (k == 0) clearvals(res, out.extent());
    for (i64 i = 1; i <= p; ++i) {
      i64 c = selpos(x[i - 1]);
      if (c <= 0 || c > q) continue;
      for (i64 m = 1; m <= s; ++m) {
        i64 w = selpos(z[m - 1]);
        if (w <= 0 || w > r) continue;
        double v = x[p + i - 1] * fb.at(c, w) * z[s + m - 1];
        out(i, m) = out(i, m) + scaled(v, k);
      }
    }
    return;
  }
  withsel(tx, x, p, q, [&](const auto& fx) {
    withsel(tz, z, r, s, [&](const auto& fz) {
      assert(apart(res, out.extent(), x, fx.extent()) && apart(res, out.extent(), z, fz.extent()));
      prod3full(fx, fb, fz, r, out, k);
    });
  });
}

bool mprod3e(int trcode, int p, int q, int r, int s, const double* x, const double* b,
             const double* e, double* res, int k) {
  if (digitset(trcode, 3)) return false;
  const i64 nmid = static_cast<i64>(q) * r;
  Full out{res, p, s, digitset(trcode, 0)};
  Selrows fx{x, p};
  Blockdiag fb{b, r};
  Dense fe(e, nmid, s, digitset(trcode, 1));
  assert(apart(res, out.extent(), x, fx.extent()) && apart(res, out.extent(), b, fb.extent()) &&
         apart(res, out.extent(), e, fe.extent()));
  prod3full(fx, fb, fe, nmid, out, k);
  return true;
}

void mprod3f(int p, int /*q*/, int r, int s, const double* x, const double* b, const double* z,
             double* res, int k) {
  // The middle dimension is not known: each column m of Z has its one entry
  // in row Z(m), so R(i, m) gains at most the single term
  // (X (I (x) B))(i, Z(m)) Z(s+m).
  Full out{res, p, s, false};
  Selrows fx{x, p};
  Blockdiag fb{b, r};
  assert(apart(res, out.extent(), x, fx.extent()) && apart(res, out.extent(), b, fb.extent()) &&
         apart(res, out.extent(), z, 2 * i64{s}));
  if (k == 0) clearvals(res, out.extent());
  for (i64 i = 1; i <= p; ++i) {
    if (fx.pos(i) <= 0) continue;
    for (i64 m = 1; m <= s; ++m) {
      i64 l = selpos(z[m - 1]);
      if (l <= 0) continue;
      double t = scaled(inner(fx, i, fb, l), k);
      out(i, m) = out(i, m) + z[s + m - 1] * t;
    }
  }
}

bool mprod3g(int trcode, int p, int q, int r, int s, const double* a, const double* x,
             const double* e, double* y, int k) {
  if (digitset(trcode, 2) || digit(trcode, 0) == 1) return false;
  Dense fa(a, p, q, digitset(trcode, 3));
  Selrows fx{x, q};
  Dense fe(e, r, s, digitset(trcode, 1));
  assert(apart(y, 2 * i64{p}, a, fa.extent()) && apart(y, 2 * i64{p}, x, fx.extent()) &&
         apart(y, 2 * i64{p}, e, fe.extent()));
  prod3sel(fa, fx, fe, p, r, y, k);
  return true;
}

bool mprod3h(int trcode, int p, int q, int /*n*/, int r, const double* a, const double* x,
             const double* b, double* y, int k) {
  if (digitset(trcode, 2) || digit(trcode, 0) == 1) return false;
  Dense fa(a, p, q, digitset(trcode, 3));
  Selrows fx{x, q};
  Blockdiag fb{b, r};
  assert(apart(y, 2 * i64{p}, a, fa.extent()) && apart(y, 2 * i64{p}, x, fx.extent()) &&
         apart(y, 2 * i64{p}, b, fb.extent()));
  // Only the block of the wanted column matters, so the block count is not needed.
  prod3sel(fa, fx, fb, p, unbounded, y, k);
  return true;
}

bool mprod3i(int trcode, int p, int q, int r, int t, int s, const double* a, const double* b,
             const double* e, double* res, int k) {
  if (!blocksfit(p, t, s)) return false;
  Dense fa(a, p, q, digitset(trcode, 3)), fb(b, q, r, digitset(trcode, 2)),
      fe(e, r, p, digitset(trcode, 1));
  assert(apart(res, region(s, s), a, fa.extent()) && apart(res, region(s, s), b, fb.extent()) &&
         apart(res, region(s, s), e, fe.extent()));
  prod3dbs(fa, fb, fe, p, r, s, res, k);
  return true;
}

bool mprod3j(int trcode, int p, int q, int r, int t, int s, const double* a, const double* b,
             const double* z, double* res, int k) {
  if (!blocksfit(p, t, s)) return false;
  Dense fa(a, p, q, digitset(trcode, 3)), fb(b, q, r, digitset(trcode, 2));
  withsel(digitset(trcode, 1), z, r, p, [&](const auto& fz) {
    assert(apart(res, region(s, s), a, fa.extent()) && apart(res, region(s, s), b, fb.extent()) &&
           apart(res, region(s, s), z, fz.extent()));
    prod3dbs(fa, fb, fz, p, r, s, res, k);
  });
  return true;
}

bool mprod3k(int trcode, int p, int q, int r, int t, int s, const double* x, const double* b,
             const double* e, double* res, int k) {
  if (!blocksfit(p, t, s)) return false;
  Dense fb(b, q, r, digitset(trcode, 2)), fe(e, r, p, digitset(trcode, 1));
  withsel(digitset(trcode, 3), x, p, q, [&](const auto& fx) {
    assert(apart(res, region(s, s), x, fx.extent()) && apart(res, region(s, s), b, fb.extent()) &&
           apart(res, region(s, s), e, fe.extent()));
    prod3dbs(fx, fb, fe, p, r, s, res, k);
  });
  return true;
}

bool mprod3l(int trcode, int p, int q, int r, int t, int s, const double* x, const double* b,
             const double* z, double* res, int k) {
  if (!blocksfit(p, t, s)) return false;
  Dense fb(b, q, r, digitset(trcode, 2));
  withsel(digitset(trcode, 3), x, p, q, [&](const auto& fx) {
    withsel(digitset(trcode, 1), z, r, p, [&](const auto& fz) {
      assert(apart(res, region(s, s), x, fx.extent()) && apart(res, region(s, s), b, fb.extent()) &&
             apart(res, region(s, s), z, fz.extent()));
      prod3dbs(fx, fb, fz, p, r, s, res, k);
    });
  });
  return true;
}

bool mprod3m(int trcode, int p, int q, int r, int s, const double* a, const double* x,
             const double* b, double* res, int k) {
  if (digitset(trcode, 2) || digit(trcode, 0) == 1) return false;
  const i64 nc = static_cast<i64>(r) * s;
  Full out{res, p, nc, false};
  Dense fa(a, p, q, digitset(trcode, 3));
  Selrows fx{x, q};
  Blockdiag fb{b, s};
  assert(apart(res, out.extent(), a, fa.extent()) && apart(res, out.extent(), x, fx.extent()) &&
         apart(res, out.extent(), b, fb.extent()));
  prod3full(fa, fx, fb, nc, out, k);
  return true;
}

void mprod3n(int trcode, int p, int q, int r, int s, const double* a, const double* b,
             const double* e, double* res, int k) {
  const i64 nc = static_cast<i64>(r) * s;
  Full out{res, p, nc, digitset(trcode, 0)};
  Dense fa(a, p, q, digitset(trcode, 3)), fb(b, q, nc, digitset(trcode, 2));
  Blockdiag fe{e, s};
  assert(apart(res, out.extent(), a, fa.extent()) && apart(res, out.extent(), b, fb.extent()) &&
         apart(res, out.extent(), e, fe.extent()));
  prod3full(fa, fb, fe, nc, out, k);
}

}  // namespace kez
