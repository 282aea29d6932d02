// Accumulation of the likelihood sums: decoding of the derivative-mode code,
// zeroing of the requested sums, one weighted case added by its role, the
// chain of the packed score to the optimiser's coordinates (Cholesky blocks,
// then the domain transforms) and the mirror of the matrices at the end.
#include "estimate/lik/accum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/specials.h"
#include "common/vecutil.h"
#include "estimate/ctl/restrict.h"
#include "numeric/symprod.h"
#include "numeric/transform.h"

namespace kez {

DerivMode decodemode(int code) {
  DerivMode m;
  m.code = code;
  // Formed in 64 bits so that no code overflows on its way to its magnitude.
  const std::int64_t c = code;
  m.abscode = static_cast<int>(c < 0 ? -c : c);
  m.hundreds = m.abscode / 100;
  m.tens = (m.abscode / 10) % 10;
  m.units = m.abscode % 10;
  return m;
}

double getlnlzero() { return lnlzero(); }

namespace {

void fill(Table<double> t, std::int64_t len, double v) {
  for (std::int64_t k = 1; k <= len; ++k) t(k) = v;
}

}  // namespace

void zeroaccum(int code, std::int32_t n, int& derivflag, double& lnl, Table<double> grad1,
               Table<double> grad2, Table<double> mat1, Table<double> mat2) {
  const DerivMode m = decodemode(code);
  if (m.hundreds == 1) lnl = 0.0;
  derivflag = m.derivs() ? 1 : 0;
  if (derivflag == 0) return;
  const std::int64_t nn = static_cast<std::int64_t>(n) * n;
  if (m.grad1()) fill(grad1, n, 0.0);
  if (m.grad2()) fill(grad2, n, 0.0);
  if (m.mat1()) fill(mat1, nn, 0.0);
  if (m.mat2()) fill(mat2, nn, 0.0);
}

void addscore(std::int32_t n, Table<const double> s, Table<double> g, Table<double> m, double w,
              int gflag, int mflag) {
  const bool unit = w == 1.0;
  if (gflag != 0) {
    if (unit) {
      for (std::int32_t i = 1; i <= n; ++i) g(i) += s(i);
    } else {
      for (std::int32_t i = 1; i <= n; ++i) g(i) += w * s(i);
    }
  }
  if (mflag != 0) {
    const std::int64_t ld = n;
    for (std::int32_t i = 1; i <= n; ++i) {
      const double si = s(i);
      const std::int64_t col = (i - 1) * ld;
      if (unit) {
        for (std::int32_t j = i; j <= n; ++j) m(col + j) -= si * s(j);
      } else {
        const double wsi = w * si;
        for (std::int32_t j = i; j <= n; ++j) m(col + j) -= wsi * s(j);
      }
    }
  }
}

void cholsdrho(std::int32_t q, Table<const double> l, Table<const double> sdrho,
               Table<const double> din, Table<double> dout) {
  // Position of the pair (g, m), g != m, or of the diagonal g = m.
  auto at = [q](std::int32_t g, std::int32_t m) { return sdcorridx(g, m, q); };
  auto lel = [&](std::int32_t g, std::int32_t o) { return l(at(o, g)); };  // L(g, o), o <= g
  for (std::int32_t g = 1; g <= q; ++g) {
    const double sg = sdrho(g);
    double v = 0.0;
    if (sg != 0.0) {
      double sum = 0.0;
      for (std::int32_t m = 1; m <= q; ++m) {
        if (m != g) sum += sdrho(at(g, m)) * din(at(g, m));
      }
      v = -0.5 * (sum - din(g) * sg) / (sg * sg);
    }
    for (std::int32_t o = 1; o <= g; ++o) {
      double d = 2.0 * v * lel(g, o);
      for (std::int32_t m = o; m <= q; ++m) {
        if (m == g) continue;
        const double ss = sg * sdrho(m);
        if (ss != 0.0) d += lel(m, o) * din(at(g, m)) / ss;
      }
      dout(at(o, g)) = d;
    }
  }
}

bool findcholblock(std::int32_t nparm, Table<const std::int32_t> parmrange, std::int32_t i,
                   CholBlock& blk) {
  bool found = false;
  eachcholblock(nparm, parmrange, [&](const CholBlock& b) {
    if (i < b.first) return false;
    if (i < b.first + b.len) {
      blk = b;
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

void chainset2(const ParmScale& ps, Table<double> packed, Table<double> work, InfoLevels lv) {
  const std::int32_t nparm = ps.nparm, n = ps.n;
  const Table<const std::int32_t> parmrange = ps.parmrange, freeflag = ps.freeflag;
  const Table<const double> parval = ps.parval, chol = ps.chol;
  const double* vals = parval.data();
  if (chol.size() > 0) {
    // The domain factors read the values of the first half of work, where
    // the diagonal of every Cholesky block holds L(r,r) in place of the
    // standard deviation; the second half takes a block's score while
    // cholsdrho replaces it.
    Table<double> v = work.sub(1, nparm);
    Table<double> tmp = work.sub(nparm + 1, nparm);
    for (std::int32_t i = 1; i <= nparm; ++i) v(i) = parval(i);
    std::int64_t w = 1;
    std::int32_t k = 0;
    std::int32_t i = 1;
    while (i <= nparm) {
      if (parmrange(i) != domchol) {
        if (freeflag(i) == 1) ++k;
        ++i;
        continue;
      }
      std::int32_t q = 0;
      while (i + q <= nparm && parmrange(i + q) == domchol) ++q;
      const std::int32_t len =
          static_cast<std::int32_t>(static_cast<std::int64_t>(q) * (q + 1) / 2);
      if (w + len - 1 > chol.size() || i + len - 1 > nparm) bugstop(lv);
      const Table<const double> lblk = chol.sub(w, len);
      for (std::int32_t r = 1; r <= q; ++r) v(i + r - 1) = lblk(r);
      if (freeflag(i) == 1) {
        if (k + len > n) bugstop(lv);
        for (std::int32_t e = 1; e <= len; ++e) tmp(e) = packed(k + e);
        cholsdrho(q, lblk, parval.sub(i, len), tmp.sub(1, len), packed.sub(k + 1, len));
        k += len;
      }
      w += len;
      i += len;
    }
    vals = v.data();
  }
  dtransf(nparm, 0, packed.data(), packed.data(), vals, parmrange.data(), freeflag.data());
}

namespace {

// The underflow warning of one case on the channels chosen by the levels
// (above 2): an empty line before the first, then one line per case up to
// the 20th, and the closing line at the 21st.
void underflowmsg(std::int32_t count, std::int32_t id, InfoLevels lv) {
  if (count > 21) return;
  auto group = [&](int ch) {
    if (count == 1) writeline(ch, "");
    if (count <= 20) {
      msg1int(ch, 72, true, "*** WARNING: likelihood underflows to zero for ID = ", id, " ***");
    } else {
      writeline(ch, "*** WARNING: no more warnings for likelihood underflows will be printed ***");
    }
  };
  if (lv.filelvl > 2) group(chout);
  if (lv.scrlvl > 2) group(chscreen);
}

// Steps common to both accumulations: a NaN case fills what the code asks
// with NaN (false: nothing more to add), the underflow counter and warning.
bool casestart(const DerivMode& m, const CaseAdd& c, const AccumCtl& ctl, std::int32_t n,
               EvalSums& sums, double& total, std::int32_t& ufcount) {
  if (std::isnan(c.lnl)) {
    total = lnlfail();
    const std::int64_t nn = static_cast<std::int64_t>(n) * n;
    if (m.grad1()) fill(sums.grad1, n, dnan());
    if (m.grad2()) fill(sums.grad2, n, dnan());
    if (m.mat1()) fill(sums.mat1, nn, dnan());
    if (m.mat2()) fill(sums.mat2, nn, dnan());
    return false;
  }
  if (c.casenum == 1) ufcount = 0;
  if (ctl.underflow != 0 && c.lnl == getlnlzero()) {
    ++ufcount;
    underflowmsg(ufcount, c.id, ctl.lv);
  }
  return true;
}

}  // namespace

void lnlaccum(const DerivMode& mode, const CaseAdd& c, const AccumCtl& ctl, const ParmScale& ps,
              EvalSums& sums, double& total, std::int32_t& ufcount, Table<double> work) {
  const DerivMode& m = mode;
  const int derivflag = m.derivs() ? 1 : 0;
  const std::int32_t nparm = ps.nparm, n = ps.n;
  const Table<const std::int32_t> freeflag = ps.freeflag;
  if (!casestart(m, c, ctl, n, sums, total, ufcount)) return;
  const double w = static_cast<double>(ctl.wtfactor) * static_cast<double>(c.casewt);
  Table<double> packed = sums.score;
  // The case score at the free parameters, added to the packed score with
  // the sign given (after clearing it when asked).
  auto gather = [&](double sign, bool clear) {
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= nparm; ++i) {
      if (freeflag(i) != 1) continue;
      ++k;
      if (clear) packed(k) = 0.0;
      if (sign > 0) {
        packed(k) = c.score(i);
      } else {
        packed(k) -= c.score(i);
      }
    }
  };
  switch (c.role) {
    case 0:
    case 1:
      if (derivflag != 0) gather(1.0, false);
      if (m.lnl()) total += w * c.lnl;
      if (c.role == 1) return;
      break;
    case -1:
    case -2:
      if (derivflag != 0) gather(-1.0, c.role == -2);
      if (m.lnl()) total -= w * c.lnl;
      break;
    default:
      bugstop(ctl.lv);
  }
  if (derivflag == 0) return;
  addscore(n, packed, sums.grad1, sums.mat1, w, m.grad1() ? 1 : 0, m.mat1() ? 1 : 0);
  if (!m.set2()) return;
  chainset2(ps, packed, work, ctl.lv);
  addscore(n, packed, sums.grad2, sums.mat2, w, m.grad2() ? 1 : 0, m.mat2() ? 1 : 0);
}

void endaccum(int code, std::int32_t n, EvalSums& sums) {
  const DerivMode m = decodemode(code);
  if (m.mat1()) symfill(sums.mat1.data(), n);
  if (m.mat2()) symfill(sums.mat2.data(), n);
}

// ---- the sparse accumulation ----------------------------------------------

void sparseinit(SparseAcc& s, std::int32_t nparm) {
  const auto np = static_cast<std::size_t>(std::max<std::int32_t>(nparm, 1));
  s.freepos.assign(np, 0);
  for (auto* v : {&s.lo, &s.hi, &s.run, &s.blk, &s.cur, &s.tmp, &s.plain}) v->assign(np, 0);
  s.fac.assign(np, 0.0);
  s.chtmp.assign(np, 0.0);
  s.blocks.clear();
  s.blocks.reserve(np);
  s.blkparm.clear();
  s.blkparm.reserve(np);
  s.ncur = 0;
}

void sparsestart(SparseAcc& s, int code, const ParmScale& ps, Table<double> packed,
                 InfoLevels lv) {
  const std::int32_t nparm = ps.nparm, n = ps.n;
  const Table<const std::int32_t> parmrange = ps.parmrange, freeflag = ps.freeflag;
  const Table<const double> parval = ps.parval, chol = ps.chol;
  if (static_cast<std::size_t>(nparm) > s.freepos.size()) sparseinit(s, nparm);
  const DerivMode m = decodemode(code);
  s.nparm = nparm;
  s.n = n;
  s.set2 = m.derivs() && m.set2();
  s.parval = parval;
  s.chol = chol;
  s.ncur = 0;
  if (!m.derivs()) return;
  std::int32_t k = 0;
  for (std::int32_t i = 1; i <= nparm; ++i) s.freepos[i - 1] = freeflag(i) == 1 ? ++k : 0;
  if (k > n) bugstop(lv);
  fill(packed, n, 0.0);
  if (!s.set2) return;
  // The values the domain factors read, the diagonal of every Cholesky
  // block taking L(r,r) (chtmp serves as that copy here).
  std::vector<double>& v = s.chtmp;
  for (std::int32_t i = 1; i <= nparm; ++i) v[i - 1] = parval(i);
  s.blocks.clear();
  s.blkparm.clear();
  if (chol.size() > 0) {
    eachcholblock(nparm, parmrange, [&](const CholBlock& b) {
      const std::int32_t i = b.first;
      if (b.cholpos + b.len - 1 > chol.size() || i + b.len - 1 > nparm)
        bugstop(lv);
      for (std::int32_t r = 1; r <= b.q; ++r) v[i + r - 2] = chol(b.cholpos + r - 1);
      if (freeflag(i) == 1) {
        const std::int32_t p = s.freepos[i - 1];
        if (p + b.len - 1 > n) bugstop(lv);
        s.blocks.push_back({p, b.q, b.len, b.cholpos});
        s.blkparm.push_back(i);
      }
      return true;
    });
  }
  // Per free position: the factor, the run of an increasing vector and
  // the range the chain mixes.
  std::int32_t vecpos = 0;  // first free position of the current vector
  for (std::int32_t i = 1; i <= nparm; ++i) {
    const std::int32_t c = parmrange(i);
    if (c == domincr1) vecpos = 0;
    const std::int32_t p = s.freepos[i - 1];
    if (p == 0) continue;
    const std::size_t x = static_cast<std::size_t>(p - 1);
    s.fac[x] = transfac(i, nparm, v.data(), parmrange.data());
    s.lo[x] = s.hi[x] = p;
    s.run[x] = 0;
    s.blk[x] = 0;
    if (c == domincr1 || c == domincr) {
      if (vecpos == 0) vecpos = p;
      s.lo[x] = vecpos;
      if (i < nparm) {
        std::int32_t nfree = 1;
        for (std::int32_t j = i + 1; j <= nparm && parmrange(j) == domincr; ++j) {
          if (freeflag(j) == 1) ++nfree;
        }
        s.run[x] = nfree;
      }
    }
  }
  for (std::size_t b = 0; b < s.blocks.size(); ++b) {
    const CholBlock& blk = s.blocks[b];
    for (std::int32_t e = 0; e < blk.len; ++e) {
      const std::size_t x = static_cast<std::size_t>(blk.first - 1 + e);
      s.lo[x] = blk.first;
      s.hi[x] = blk.first + blk.len - 1;
      s.blk[x] = static_cast<std::int32_t>(b + 1);
    }
  }
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::size_t x = static_cast<std::size_t>(k - 1);
    s.plain[x] = s.fac[x] == 1.0 && s.run[x] == 0 && s.blk[x] == 0 && s.lo[x] == k && s.hi[x] == k;
  }
}

namespace {

// The outer-product update of one or two matrices over the positions pos,
// s(i) s(j) formed once; a run of consecutive positions goes without the
// indirection.
template <int NM>
void outerlist(std::int32_t n, const std::int32_t* pos, std::int32_t m, const double* sv,
               double* const* mats, double w) {
  if (m == 0) return;
  const bool unit = w == 1.0;
  const std::int64_t ld = n;
  if (pos[m - 1] - pos[0] == m - 1) {
    const std::int32_t first = pos[0], last = pos[m - 1];
    for (std::int32_t i = first; i <= last; ++i) {
      const double si = unit ? sv[i] : w * sv[i];
      const std::int64_t col = (i - 1) * ld - 1;
      // The two matrices never overlap: no aliasing, so the run of j can be
      // done in vector registers.
      double* __restrict c0 = mats[0] + col;
      double* __restrict c1 = NM == 2 ? mats[1] + col : nullptr;
      for (std::int32_t j = i; j <= last; ++j) {
        const double d = si * sv[j];
        c0[j] -= d;
        if constexpr (NM == 2) c1[j] -= d;
      }
    }
    return;
  }
  for (std::int32_t a = 0; a < m; ++a) {
    const std::int32_t i = pos[a];
    const double si = unit ? sv[i] : w * sv[i];
    const std::int64_t col = (i - 1) * ld - 1;
    double* c0 = mats[0] + col;
    double* c1 = NM == 2 ? mats[1] + col : nullptr;
    for (std::int32_t b = a; b < m; ++b) {
      const double d = si * sv[pos[b]];
      c0[pos[b]] -= d;
      if constexpr (NM == 2) c1[pos[b]] -= d;
    }
  }
}

void gradlist(const std::int32_t* pos, std::int32_t m, const double* sv, double* g, double w) {
  if (w == 1.0) {
    for (std::int32_t a = 0; a < m; ++a) g[pos[a]] += sv[pos[a]];
  } else {
    for (std::int32_t a = 0; a < m; ++a) g[pos[a]] += w * sv[pos[a]];
  }
}

}  // namespace

void addscorelist(std::int32_t n, Table<const std::int32_t> posv, Table<const double> s,
                  Table<double> g, Table<double> mat, double w, int gflag, int mflag) {
  const std::int32_t* pos = posv.data();
  const auto m = static_cast<std::int32_t>(posv.size());
  const double* sv = s.data() - 1;
  if (gflag != 0) gradlist(pos, m, sv, g.data() - 1, w);
  if (mflag != 0) {
    double* const mats[1] = {mat.data()};
    outerlist<1>(n, pos, m, sv, mats, w);
  }
}

void lnlaccumsparse(const DerivMode& mode, const CaseAdd& c, Table<const std::int32_t> touched,
                    const AccumCtl& ctl, SparseAcc& s, EvalSums& sums, double& total,
                    std::int32_t& ufcount) {
  const DerivMode& m = mode;
  const int derivflag = m.derivs() ? 1 : 0;
  const Table<const double> parval = s.parval, chol = s.chol;
  const std::int32_t n = s.n;
  if (!casestart(m, c, ctl, n, sums, total, ufcount)) return;
  const double w = static_cast<double>(ctl.wtfactor) * static_cast<double>(c.casewt);
  Table<double> packed = sums.score;
  const std::int32_t nparm = s.nparm;
  // The packed score back to zero.
  auto clear = [&] {
    for (std::int32_t a = 0; a < s.ncur; ++a) packed(s.cur[a]) = 0.0;
    s.ncur = 0;
  };
  // The case's free positions joined to those the packed score holds, then
  // the case score set into them or taken from them.
  auto gather = [&](bool sub) {
    std::int32_t a = 0, t = 0;
    for (std::int64_t e = 1; e <= touched.size(); ++e) {
      const std::int32_t i = touched(e);
      if (i > nparm) break;
      const std::int32_t k = s.freepos[i - 1];
      if (k == 0) continue;
      while (a < s.ncur && s.cur[a] < k) s.tmp[t++] = s.cur[a++];
      if (a < s.ncur && s.cur[a] == k) ++a;
      s.tmp[t++] = k;
      if (sub) {
        packed(k) -= c.score(i);
      } else {
        packed(k) = c.score(i);
      }
    }
    while (a < s.ncur) s.tmp[t++] = s.cur[a++];
    std::swap(s.cur, s.tmp);
    s.ncur = t;
  };
  switch (c.role) {
    case 0:
    case 1:
      if (derivflag != 0) {
        clear();
        gather(false);
      }
      if (m.lnl()) total += w * c.lnl;
      if (c.role == 1) return;
      break;
    case -1:
    case -2:
      if (derivflag != 0) {
        if (c.role == -2) clear();
        gather(true);
      }
      if (m.lnl()) total -= w * c.lnl;
      break;
    default:
      bugstop(ctl.lv);
  }
  if (derivflag == 0) return;
  if (m.set2() && !s.set2) bugstop(ctl.lv);
  // Where the chain leaves every listed entry as it is (no block, no
  // vector, a factor of exactly 1), both sets take the same terms: they are
  // formed once.
  bool same = m.set2();
  for (std::int32_t a = 0; a < s.ncur && same; ++a) same = s.plain[static_cast<std::size_t>(s.cur[a] - 1)] != 0;
  if (same) {
    const double* sv = packed.data() - 1;
    if (m.grad1()) gradlist(s.cur.data(), s.ncur, sv, sums.grad1.data() - 1, w);
    if (m.grad2()) gradlist(s.cur.data(), s.ncur, sv, sums.grad2.data() - 1, w);
    if (m.mat1() && m.mat2()) {
      double* const mats[2] = {sums.mat1.data(), sums.mat2.data()};
      outerlist<2>(n, s.cur.data(), s.ncur, sv, mats, w);
    } else if (m.mat1() || m.mat2()) {
      double* const mats[1] = {m.mat1() ? sums.mat1.data() : sums.mat2.data()};
      outerlist<1>(n, s.cur.data(), s.ncur, sv, mats, w);
    }
    return;
  }
  addscorelist(n, Table<const std::int32_t>(s.cur.data(), s.ncur), packed, sums.grad1, sums.mat1, w, m.grad1() ? 1 : 0,
               m.mat1() ? 1 : 0);
  if (!m.set2()) return;
  // Widened by what the chain mixes; the ranges start in ascending order.
  std::int32_t t = 0, last = 0;
  for (std::int32_t a = 0; a < s.ncur; ++a) {
    const std::size_t x = static_cast<std::size_t>(s.cur[a] - 1);
    for (std::int32_t k = std::max(s.lo[x], last + 1); k <= s.hi[x]; ++k) s.tmp[t++] = k;
    last = std::max(last, s.hi[x]);
  }
  std::swap(s.cur, s.tmp);
  s.ncur = t;
  // The Cholesky blocks, then the domain factors (an increasing vector's
  // member summing the entries of the members after it, not yet changed).
  for (std::int32_t a = 0; a < s.ncur; ++a) {
    const std::int32_t k = s.cur[a];
    const std::int32_t b = s.blk[static_cast<std::size_t>(k - 1)];
    if (b == 0) continue;
    const CholBlock& blk = s.blocks[static_cast<std::size_t>(b - 1)];
    if (k != blk.first) continue;
    const std::int32_t len = blk.len;
    for (std::int32_t e = 0; e < len; ++e) s.chtmp[static_cast<std::size_t>(e)] = packed(k + e);
    const std::int32_t i = s.blkparm[static_cast<std::size_t>(b - 1)];
    cholsdrho(blk.q, chol.sub(blk.cholpos, len), parval.sub(i, len),
              Table<const double>(s.chtmp.data(), len), packed.sub(k, len));
  }
  for (std::int32_t a = 0; a < s.ncur; ++a) {
    const std::int32_t k = s.cur[a];
    const std::size_t x = static_cast<std::size_t>(k - 1);
    if (s.run[x] > 0) {
      packed(k) = sumvec(&packed(k), s.run[x]) * s.fac[x];
    } else {
      packed(k) = packed(k) * s.fac[x];
    }
  }
  addscorelist(n, Table<const std::int32_t>(s.cur.data(), s.ncur), packed, sums.grad2, sums.mat2, w, m.grad2() ? 1 : 0,
               m.mat2() ? 1 : 0);
}

}  // namespace kez
