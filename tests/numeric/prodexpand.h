// Dense expansions of the operands of the matrix products (plain, transposed,
// block-diagonal and one-entry-per-line), random fills and guarded storage,
// shared by the product tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace prodtest {

using i64 = std::int64_t;

// Elements of NaN on both sides of every array handed to a routine: a read
// outside the array turns up as NaN in the result.
constexpr i64 guard = 3;

// A dense m x n matrix, column-major, 1-based access.
struct Dn {
  i64 m = 0, n = 0;
  std::vector<double> v;
  Dn() = default;
  Dn(i64 m_, i64 n_) : m(m_), n(n_), v(static_cast<size_t>(m_ * n_), 0.0) {}
  double& operator()(i64 i, i64 j) { return v[(i - 1) + (j - 1) * m]; }
  double operator()(i64 i, i64 j) const { return v[(i - 1) + (j - 1) * m]; }
};

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  // A value with a full mantissa in (-2, 2), never 0.
  double val() {
    double x = std::ldexp(static_cast<double>(g_() >> 11), -52) - 2.0;
    return x == 0.0 ? 0.5 : x;
  }
  i64 pick(i64 n) { return static_cast<i64>(g_() % static_cast<std::uint64_t>(n)); }

 private:
  std::mt19937_64 g_;
};

// An operand as handed to a routine (guarded storage) and as it takes part
// in the product (dense expansion).
struct Arg {
  std::vector<double> buf;
  Dn d;
  const double* p() const { return buf.data() + guard; }
};

inline Arg guarded(const std::vector<double>& stored, Dn d) {
  Arg a;
  a.buf.assign(static_cast<size_t>(guard), std::numeric_limits<double>::quiet_NaN());
  a.buf.insert(a.buf.end(), stored.begin(), stored.end());
  a.buf.insert(a.buf.end(), static_cast<size_t>(guard), std::numeric_limits<double>::quiet_NaN());
  a.d = std::move(d);
  return a;
}

// Dense factor taking part as m x n; stored transposed (n x m) when trans.
inline Arg densearg(Rng& g, i64 m, i64 n, bool trans) {
  Dn d(m, n);
  for (auto& x : d.v) x = g.val();
  std::vector<double> st(d.v.size());
  for (i64 i = 1; i <= m; ++i)
    for (i64 j = 1; j <= n; ++j)
      st[trans ? (j - 1) + (i - 1) * n : (i - 1) + (j - 1) * m] = d(i, j);
  return guarded(st, d);
}

// I_q (x) B with a random r x r block: B stored, the qr x qr factor expanded.
inline Arg blockarg(Rng& g, i64 q, i64 r) {
  std::vector<double> b(static_cast<size_t>(r * r));
  for (auto& x : b) x = g.val();
  Dn d(q * r, q * r);
  for (i64 u = 1; u <= q * r; ++u)
    for (i64 v = 1; v <= q * r; ++v)
      if ((u - 1) / r == (v - 1) / r) d(u, v) = b[(u - 1) % r + ((v - 1) % r) * r];
  return guarded(b, d);
}

// A position slot for positions 1..n: 0, -1, a valid position, or 2.9999
// (read as 2) when 2 is valid. Returns the stored double; *pos gets the
// position it stands for (0 for none).
inline double posslot(Rng& g, i64 n, i64* pos) {
  i64 c = g.pick(n + 3);
  if (c == 0) {
    *pos = 0;
    return 0.0;
  }
  if (c == 1) {
    *pos = 0;
    return -1.0;
  }
  if (c == 2 && n >= 2) {
    *pos = 2;
    return 2.9999;
  }
  if (c == 2) {
    *pos = 0;
    return 0.0;
  }
  *pos = c - 2;
  return static_cast<double>(c - 2);
}

// A one-entry-per-line operand taking part as m x n: as stored it has m lines
// (line i = column of row i's entry), used transposed n lines (line j = row of
// column j's entry).
inline Arg selarg(Rng& g, i64 m, i64 n, bool trans) {
  const i64 lines = trans ? n : m, range = trans ? m : n;
  std::vector<double> st(static_cast<size_t>(2 * lines));
  Dn d(m, n);
  for (i64 l = 1; l <= lines; ++l) {
    i64 pos;
    st[l - 1] = posslot(g, range, &pos);
    st[lines + l - 1] = g.val();
    if (pos > 0) {
      if (trans)
        d(pos, l) = st[lines + l - 1];
      else
        d(l, pos) = st[lines + l - 1];
    }
  }
  return guarded(st, d);
}

// Exact comparison of two arrays, bit for bit; returns "" or a description
// of the first difference.
inline std::string bitdiff(const std::vector<double>& got, const std::vector<double>& want) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i)
    if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i]))
      return "element " + std::to_string(static_cast<i64>(i) - guard) + ": got " +
             std::to_string(got[i]) + ", want " + std::to_string(want[i]);
  return "";
}

}  // namespace prodtest
