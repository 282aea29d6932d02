// Distribution covariances and DEFINE MATRIX inverses. A distribution's
// standard deviations and correlations are laid into an n x n matrix under
// its RESTRICTIONS map, checked for positive definiteness through the
// smallest eigenvalue of the correlation matrix (cyclic Jacobi) and turned
// into its covariance; the repair shrinks the free correlations by 0.999 per
// round in the caller's parameter vector. The inverses of the matrices that
// model equations use go through the LU inverse with its log-determinant.
#include "estimate/lik/distcov.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/fixfmt.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/distcodes.h"
#include "numeric/eigen.h"
#include "numeric/lu.h"

namespace kez {

namespace {

// The smallest eigenvalue of a correlation matrix that counts as positive.
constexpr double pdcut = 1e-12;
// The factor of one shrink of the correlations, and the most shrinks made.
constexpr double shrinkfac = 0.999;
constexpr int maxshrink = 10000;
// A log-determinant below this marks a matrix as close to singular.
constexpr double logdetcut = -10.0;

// Element (i, j) of an n x n column-major matrix, 1-based.
inline std::int64_t at(std::int64_t i, std::int64_t j, std::int64_t n) { return i + (j - 1) * n; }

// A line group to the output file when the file level is above `above`, then
// to the screen when the screen level is.
template <class F>
void routeabove(InfoLevels lv, int above, F&& group) {
  msgroute({lv.filelvl > above ? 1 : 0, lv.scrlvl > above ? 1 : 0}, group);
}

// The distribution's map, empty when it has none or when its first word
// marks it unrestricted.
Table<const std::int32_t> distmap(const DistView& d, std::int64_t k, std::int64_t n) {
  const std::int32_t start = d.distrestr(k);
  if (start == 0) return {};
  const Table<const std::int32_t> map = d.restrmap.sub(start, n * n);
  if (map(1) == 0) return {};
  return map;
}

// Whether element (row j, column i), j >= i, of a map supplies its own
// value. Diagonal elements are supplied by diagonal elements.
inline bool selfowned(Table<const std::int32_t> map, std::int64_t n, std::int64_t j,
                      std::int64_t i) {
  if (map.size() == 0) return true;
  const std::int64_t code = map(at(j, i, n));
  if (i == j) return code / (n + 1) == i;
  return code == (n + 1) * i + j;
}

// The element (row r, column c) that supplies the value of element (j, i).
inline void supplier(Table<const std::int32_t> map, std::int64_t n, std::int64_t j, std::int64_t i,
                     std::int64_t& r, std::int64_t& c) {
  const std::int64_t code = map(at(j, i, n));
  c = code / (n + 1);
  r = code % (n + 1);
  if (i == j) r = c;
  assert(c >= 1 && r >= c && r <= n);
}

// The first parameter of a distribution's standard deviations: after the p
// autoregressive coefficients for AR, MA, ARMA and cumulative AR(1).
std::int64_t firstsd(const DistView& d, std::int64_t k) {
  const std::int32_t code = d.distcode(k);
  const int kind = distkind(code);
  if (kind == distarma || kind == distcar) return d.distpar1(k) + decarma(code).p;
  return d.distpar1(k);
}

// A standard deviation of the near-zero warning: scientific notation in 12
// columns with six decimals; a negative value takes the column it needs for
// its sign rather than turning into asterisks.
std::string sdtext(double v) {
  std::string t = scitext(v, 12, 6);
  if (t[0] == '*') t = scitext(v, 13, 6);
  return t;
}

[[noreturn]] void shrinkstop(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    msg1int(ch, 72, true,
            "ERROR:  the correlation matrix above is still not positive definite after its "
            "correlations were reduced proportionally ",
            maxshrink,
            " times.  Such correlations cannot be repaired; check their values and the "
            "RESTRICTIONS of the distribution, or set OPTION ENSURE POSITIVE DEFINITE = NO.");
  });
  endrun(1);
}

std::string trimname(Table<const char> name) {
  std::string s(name.data(), static_cast<std::size_t>(name.size()));
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

}  // namespace

DistView distview(const SpecTabs& t) {
  return {t.distcode, t.distdim, t.distpar1, t.distrestr, t.restrmap, t.parname};
}

MatView matview(const SpecTabs& t, std::int64_t nobj, std::int64_t npar) {
  return {nobj, npar, t.pvmpar1, t.pvmdim, t.pvmname};
}

CovDims covdims(const DistView& d, const MatView& m) {
  CovDims c;
  for (std::int64_t k = 1; k <= d.distdim.size(); ++k) {
    const std::int64_t n = d.distdim(k);
    if (n < 1) continue;
    c.ncov += n * n;
    if (distkind(d.distcode(k)) != distmixture) c.maxdim = std::max(c.maxdim, n);
  }
  for (std::int64_t k = 1; k <= m.nobj; ++k) {
    const PvmSize s = pvmdecode(m.pvmdim(k), m.npar);
    if (s.matrix && s.inverse) c.maxinv = std::max(c.maxinv, s.rows);
  }
  return c;
}

std::int64_t covoffset(const DistView& d, std::int64_t k) {
  std::int64_t off = 0;
  for (std::int64_t m = 1; m < k; ++m) {
    const std::int64_t n = d.distdim(m);
    if (n > 0) off += n * n;
  }
  return off;
}

void countfree(std::int64_t n, Table<const std::int32_t> map, std::int64_t& nfreediag,
               std::int64_t& nfreeoff) {
  if (map.size() == 0 || map(1) == 0) {
    nfreediag = n;
    nfreeoff = n * (n - 1) / 2;
    return;
  }
  nfreediag = 0;
  nfreeoff = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    if (selfowned(map, n, i, i)) ++nfreediag;
    for (std::int64_t j = i + 1; j <= n; ++j)
      if (selfowned(map, n, j, i)) ++nfreeoff;
  }
}

void fillcov(std::int64_t n, Table<const std::int32_t> map, Table<const double> par,
             Table<double> m) {
  if (map.size() > 0 && map(1) == 0) map = {};
  // The elements that own a parameter, in parameter order.
  std::int64_t k = 0;
  for (std::int64_t i = 1; i <= n; ++i)
    if (selfowned(map, n, i, i)) m(at(i, i, n)) = par(++k);
  for (std::int64_t i = 1; i <= n; ++i)
    for (std::int64_t j = i + 1; j <= n; ++j)
      if (selfowned(map, n, j, i)) m(at(j, i, n)) = m(at(i, j, n)) = par(++k);
  // Then the tied ones, from the elements they name (which own theirs).
  if (map.size() == 0) return;
  for (std::int64_t i = 1; i <= n; ++i)
    for (std::int64_t j = i; j <= n; ++j) {
      if (selfowned(map, n, j, i)) continue;
      std::int64_t r = 0, c = 0;
      supplier(map, n, j, i, r, c);
      m(at(j, i, n)) = m(at(i, j, n)) = m(at(r, c, n));
    }
}

void fillcovderiv(std::int64_t n, Table<const std::int32_t> map, Table<double> m,
                  Table<double> grad) {
  if (map.size() > 0 && map(1) == 0) map = {};
  // A tied element's derivatives (both of its symmetric positions) join
  // those of the element that supplies it, at the supplier's lower
  // position; suppliers are never tied, so the order does not matter.
  if (map.size() > 0) {
    for (std::int64_t i = 1; i <= n; ++i)
      for (std::int64_t j = i; j <= n; ++j) {
        if (selfowned(map, n, j, i)) continue;
        std::int64_t r = 0, c = 0;
        supplier(map, n, j, i, r, c);
        m(at(r, c, n)) += m(at(j, i, n)) + (j != i ? m(at(i, j, n)) : 0.0);
      }
  }
  std::int64_t k = 0;
  for (std::int64_t i = 1; i <= n; ++i)
    if (selfowned(map, n, i, i)) grad(++k) += m(at(i, i, n));
  for (std::int64_t i = 1; i <= n; ++i)
    for (std::int64_t j = i + 1; j <= n; ++j)
      if (selfowned(map, n, j, i)) grad(++k) += m(at(j, i, n)) + m(at(i, j, n));
}

void sdrho2cov(std::int64_t n, Table<double> a) {
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i)
      if (i != j) a(at(i, j, n)) = a(at(i, i, n)) * a(at(i, j, n)) * a(at(j, j, n));
  for (std::int64_t i = 1; i <= n; ++i) a(at(i, i, n)) = a(at(i, i, n)) * a(at(i, i, n));
}

void sdrho2covderiv(std::int64_t n, Table<const double> a, Table<const double> g,
                    Table<double> d) {
  for (std::int64_t i = 1; i <= n; ++i) {
    const double vi = a(at(i, i, n));
    double sum = 0.0;
    for (std::int64_t j = 1; j <= n; ++j) sum += (g(at(i, j, n)) + g(at(j, i, n))) * a(at(i, j, n));
    d(at(i, i, n)) = vi == 0.0 ? 0.0 : sum / std::sqrt(vi);
    for (std::int64_t j = 1; j <= n; ++j)
      if (j != i) d(at(i, j, n)) = std::sqrt(vi * a(at(j, j, n))) * g(at(i, j, n));
  }
}

bool ensurepd(std::int64_t n, Table<const std::int32_t> map, Table<double> par,
              Table<const char> names, Table<double> m, Table<double> work, const CovSwitch& sw,
              InfoLevels lv) {
  std::int64_t nd = 0, no = 0;
  countfree(n, map, nd, no);
  const Table<const double> cpar = par;

  // 1. A free standard deviation at or near zero only warns.
  if (nd > 0 && !sw.quiet) {
    double smallest = par(1);
    for (std::int64_t i = 2; i <= nd; ++i) smallest = std::min(smallest, par(i));
    if (smallest < pdcut) {
      routeabove(lv, 1, [&](int ch) {
        writeline(ch, "");
        writeline(ch, "WARNING:  one or more standard deviations are (near) zero:");
        for (std::int64_t i = 1; i <= nd; ++i)
          writeline(ch, "      " + std::string(names.data() + 8 * (i - 1), 8) + sdtext(par(i)));
      });
      routeabove(lv, 0, [](int ch) { writeline(ch, ""); });
    }
  }

  // 2. The correlation matrix until it is positive definite.
  int round = 1;
  for (;;) {
    fillcov(n, map, cpar, work);
    for (std::int64_t i = 1; i <= n; ++i) work(at(i, i, n)) = 1.0;
    // Eigenvalues that cannot be found fail the evaluation.
    if (eigen(1, work.data(), nullptr, static_cast<int>(n)) != 0) return true;
    const double low = work(n);
    fillcov(n, map, cpar, m);
    if (low > pdcut) break;
    if (round == 1 && !sw.quiet) {
      routeabove(lv, 1, [](int ch) {
        writeline(ch, "");
        writeline(ch, "WARNING: the following correlation matrix is not positive definite:");
        writeline(ch, "");
      });
      routeabove(lv, 0, [&](int ch) {
        for (std::int64_t i = 1; i <= n; ++i) {
          std::string line;
          for (std::int64_t j = 1; j < i; ++j) line += fixtext(m(at(i, j, n)), 10, 4);
          writeline(ch, line + fixtext(1.0, 10, 4));
        }
      });
      routeabove(lv, 0, [](int ch) { writeline(ch, ""); });
    }
    if (!sw.repair) return true;
    for (std::int64_t i = nd + 1; i <= nd + no; ++i) par(i) *= shrinkfac;
    if (++round > maxshrink) shrinkstop(lv);
  }

  // 3. The note after a repair.
  if (round > 1 && !sw.quiet) {
    routeabove(lv, 1, [](int ch) {
      writeline(ch, "All correlations are reduced proportionally to ensure that the");
      writeline(ch, "correlation matrix is positive definite.  (See the Reference");
      writeline(ch, "Manual under OPTION ENSURE POSITIVE DEFINITE for alternatives.)");
      writeline(ch, "");
    });
  }
  return false;
}

namespace {

// Every distribution that is not a finite mixture, in order: its number k,
// dimension n, restriction map, first standard deviation, number of free
// parameters and the offset of its covariance block.
struct CovBlock {
  std::int64_t k, n;
  Table<const std::int32_t> map;
  std::int64_t first, count, off;
};

template <class F>
bool eachcovblock(const DistView& d, InfoLevels lv, F&& f) {
  for (std::int64_t k = 1; k <= d.distdim.size(); ++k) {
    const std::int64_t n = d.distdim(k);
    if (n < 1) continue;
    const int kind = distkind(d.distcode(k));
    if (kind == distmixture) continue;
    if (kind != distnormal && kind != distarma && kind != distcar) bugstop(lv);
    if (kind != distnormal && n != 1) bugstop(lv);
    const Table<const std::int32_t> map = distmap(d, k, n);
    std::int64_t nd = 0, no = 0;
    countfree(n, map, nd, no);
    if (!f(CovBlock{k, n, map, firstsd(d, k), nd + no, covoffset(d, k)})) return false;
  }
  return true;
}

// Every matrix whose inverse is used, in definition order: its number k,
// order n, first parameter and its slot (first position and size). The
// slots of the matrices whose inverse is not used are passed over.
struct InvSlot {
  std::int64_t k, n, first, slot, size;
};

template <class F>
void eachinverse(const MatView& mv, InfoLevels lv, F&& f) {
  std::int64_t slot = mv.npar + 1;
  for (std::int64_t k = 1; k <= mv.nobj; ++k) {
    const PvmSize sz = pvmdecode(mv.pvmdim(k), mv.npar);
    if (!sz.matrix) continue;
    const std::int64_t size = sz.count();
    if (sz.inverse) {
      if (sz.rows != sz.cols) bugstop(lv);
      f(InvSlot{k, sz.rows, mv.pvmpar1(k), slot, size});
    }
    slot += size;
  }
}

}  // namespace

bool distcov(const DistView& d, Table<double> par, CovStore& s, const CovSwitch& sw,
             InfoLevels lv) {
  const bool ok = eachcovblock(d, lv, [&](const CovBlock& b) {
    const std::int64_t n = b.n;
    Table<double> block = s.cov.sub(b.off + 1, n * n);
    if (ensurepd(n, b.map, par.sub(b.first, b.count),
                 d.parname.sub(8 * (b.first - 1) + 1, 8 * b.count), block, s.work.sub(1, n * n),
                 sw, lv))
      return false;
    sdrho2cov(n, block);
    return true;
  });
  return !ok;
}

void distcovderiv(const DistView& d, CovStore& s, Table<double> grad, InfoLevels lv) {
  eachcovblock(d, lv, [&](const CovBlock& b) {
    const std::int64_t n = b.n;
    Table<double> work = s.work.sub(1, n * n);
    sdrho2covderiv(n, s.cov.sub(b.off + 1, n * n), s.dcov.sub(b.off + 1, n * n), work);
    fillcovderiv(n, b.map, work, grad.sub(b.first, b.count));
    return true;
  });
}

void matparinv(const MatView& mv, Table<double> par, Table<double> work, bool quiet,
               InfoLevels lv) {
  eachinverse(mv, lv, [&](const InvSlot& v) {
    const std::int64_t n = v.n, size = v.size;
    Table<double> inv = par.sub(v.slot, size);
    Table<double> a = work.sub(1, size);
    for (std::int64_t e = 1; e <= size; ++e) a(e) = par(v.first + e - 1);
    double sign = 0.0, logdet = 0.0;
    std::int32_t flag = 0;
    luinvdet(2, a.data(), inv.data(), static_cast<int>(n), sign, logdet, flag);
    if (flag == luorder) bugstop({1, 1});
    const std::string name = trimname(mv.pvmname.sub(12 * (v.k - 1) + 1, 12));
    if (flag != 0 || sign == 0.0) {
      msgroute(lv, [&](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  matrix '" + name + "' is singular and cannot be inverted.");
      });
      endrun(1);
    }
    if (logdet < logdetcut && !quiet) {
      const double det = sign * std::exp(logdet);
      routeabove(lv, 2, [&](int ch) {
        writeline(ch, "");
        writeline(ch, "WARNING:  the determinant of matrix '" + name + "' is" +
                          scitext(det, 12, 4) + ", i.e., the");
        writeline(ch, "matrix is very close to singular.  Your model may be underidentified.");
      });
    }
  });
}

void matparinvderiv(const MatView& mv, Table<const double> par, Table<double> grad,
                    Table<double> work, InfoLevels lv) {
  eachinverse(mv, lv, [&](const InvSlot& v) {
    const std::int64_t n = v.n, size = v.size;
    const Table<const double> inv = par.sub(v.slot, size);
    Table<double> a = work.sub(1, size);
    // T = G V', then the matrix elements lose V' T. A case that does not
    // reach the inverse leaves its scores at zero.
    const Table<double> g = grad.sub(v.slot, size);
    bool any = false;
    for (std::int64_t e = 1; e <= size && !any; ++e) any = g(e) != 0.0;
    if (!any) return;
    for (std::int64_t j = 1; j <= n; ++j)
      for (std::int64_t r = 1; r <= n; ++r) {
        double t = 0.0;
        for (std::int64_t l = 1; l <= n; ++l) t += g(at(r, l, n)) * inv(at(j, l, n));
        a(at(r, j, n)) = t;
      }
    for (std::int64_t j = 1; j <= n; ++j)
      for (std::int64_t i = 1; i <= n; ++i) {
        double t = 0.0;
        for (std::int64_t r = 1; r <= n; ++r) t += inv(at(r, i, n)) * a(at(r, j, n));
        grad(v.first + at(i, j, n) - 1) -= t;
      }
  });
}

}  // namespace kez
