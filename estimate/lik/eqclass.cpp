// The class evaluators and the dispatcher. Each evaluator first passes over
// its class's fixed block of values, then walks its outcomes: a running
// number that must match, the outcome's entry where the class has one, and
// the outcome's equations through the interpreters. Every evaluator leaves
// the two running positions exactly past its lists and values; the
// dispatcher checks them against the starts of the storage groups.
#include <cmath>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/specials.h"
#include "common/vecutil.h"
#include "estimate/data/mapcode.h"
#include "estimate/lik/eqeval.h"
#include "numeric/gammafn.h"

namespace kez {

namespace {

inline void valcheck(const EqCase& q, std::int64_t c, std::int64_t n) {
  if (n < 0 || c < 1 || c + n - 1 > q.cv.size()) bugstop(q.lv);
}

inline void runnumber(const EqCase& q, EqCursor& at, std::int64_t u) {
  valcheck(q, at.c, 1);
  if (q.cv(at.c) != static_cast<float>(u)) bugstop(q.lv);
  ++at.c;
}

// An interval's ends: open (infinite) until an entry gives them.
struct Ends {
  double lower = -dinf();
  double upper = dinf();
};

// Threshold parameters lo and hi of an interval entry (0 and npar + 1 the
// open ends): in mode 1 the ends they give, in mode 2 the bound derivatives
// of row `row` onto them.
inline void thresholds(int mode, std::int64_t row, std::int32_t lo, std::int32_t hi,
                       const EqCase& q, const EqArrays& a, Ends& ends) {
  if (lo < 0 || lo > q.npar || hi < 1 || hi > q.npar + 1) bugstop(q.lv);
  if (mode == 1) {
    if (lo != 0) ends.lower = q.par(lo);
    if (hi != q.npar + 1) ends.upper = q.par(hi);
  } else {
    Table<double> grad = q.grad;  // a view of the case gradient, to add into
    if (lo > 0) grad(lo) += a.dbounds(row);
    if (hi <= q.npar) grad(hi) += a.dbounds(a.lp.stride + row);
  }
}

// The two stored bounds from position c (mode 1: the ends they give).
inline void storedbounds(int mode, std::int64_t c, const EqCase& q, Ends& ends) {
  valcheck(q, c, 2);
  if (mode != 1) return;
  const float lo = q.cv(c);
  const float hi = q.cv(c + 1);
  if (lo != -realinf()) ends.lower = lo;
  if (hi != realinf()) ends.upper = hi;
}

// Row row's bounds less its predictor.
inline void setbounds(std::int64_t row, const Ends& ends, EqArrays& a) {
  const double eta = a.lp.at(row, 0);
  a.bounds(row) = std::isinf(ends.lower) ? ends.lower : ends.lower - eta;
  a.bounds(a.lp.stride + row) = std::isinf(ends.upper) ? ends.upper : ends.upper - eta;
}

// The interval of a logit or probit outcome: its entry (threshold
// parameters or stored bounds) and, in mode 1, its bounds less the
// predictor; in mode 2 the bound derivatives onto the threshold parameters.
void outcomeentry(int mode, std::int64_t row, std::int64_t u, const EqCase& q, EqCursor& at,
                  EqArrays& a, ClassLoads& ld, double* n01) {
  const MapEntry entry = mapentry(q.map, at.m);
  Ends ends;
  if (entry.kind == MapKind::thresholds) {
    thresholds(mode, row, entry.lower(), entry.upper(), q, a, ends);
  } else if (entry.kind == MapKind::bounds) {
    storedbounds(mode, at.c, q, ends);
    at.c += 2;
  } else {
    bugstop(q.lv);
  }
  at.m += entry.len;
  if (mode == 1 && n01 != nullptr) *n01 = 0.0;
  mapeqeval(mode, {row, u, &a.lp, &ld, n01}, q, at);
  if (mode == 1) setbounds(row, ends, a);
}

// The same outcome when the case's program compiled its equation with its
// entry: both straight from the program, the arithmetic that of
// outcomeentry. False, with nothing done, when the program did not. The
// caller has made sure that row is a row of the predictors.
template <int Mode>
[[gnu::always_inline]] inline bool compoutcome(std::int64_t row, std::int64_t u, const EqCase& q,
                                               EqCursor& at, EqArrays& a, ClassLoads& ld,
                                               double* n01) {
  if (at.e >= q.comp.neq) return false;
  const CompEq& ce = q.comp.eq[at.e];
  if (ce.nterms < 0 || ce.entry == CompEntry::none) return false;
  const bool stored = ce.entry == CompEntry::bounds;
  if (ce.m0 <= at.m || ce.c0 != at.c + (stored ? 2 : 0)) bugstop(q.lv);
  Ends ends;
  if (stored) {
    storedbounds(Mode, at.c, q, ends);
  } else {
    thresholds(Mode, row, ce.lo, ce.hi, q, a, ends);
  }
  if (Mode == 1 && n01 != nullptr) *n01 = 0.0;
  runcomp(Mode, {row, u, &a.lp, &ld, n01}, q, ce);
  if (Mode == 1) setbounds(row, ends, a);
  ++at.e;
  at.m = ce.m0 + ce.dm;
  at.c = ce.c0 + ce.dc;
  return true;
}

// The n interval outcomes of a class, rows row0 + 1 .. row0 + n of the
// predictors; n01, where not null, the class's N(0,1) flags.
// (The mode a constant of each loop.)
template <int Mode>
void intervalloop(std::int64_t row0, std::int64_t n, const EqCase& q, EqCursor& at, EqArrays& a,
                  ClassLoads& ld, double* n01) {
  for (std::int64_t u = 1; u <= n; ++u) {
    runnumber(q, at, u);
    double* const flag = n01 != nullptr ? n01 + (u - 1) : nullptr;
    if (!compoutcome<Mode>(row0 + u, u, q, at, a, ld, flag))
      outcomeentry(Mode, row0 + u, u, q, at, a, ld, flag);
  }
}

void intervalclass(int mode, std::int64_t row0, std::int64_t n, const EqCase& q, EqCursor& at,
                   EqArrays& a, ClassLoads& ld, double* n01) {
  if (row0 < 0 || row0 + n > a.lp.stride) bugstop(q.lv);
  if (mode == 1)
    intervalloop<1>(row0, n, q, at, a, ld, n01);
  else
    intervalloop<2>(row0, n, q, at, a, ld, n01);
}

// The negative binomial dispersion failure.
void dispfail(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR: the function evaluation failed because the dispersion of a negative");
    writeline(ch, "binomial model is zero or negative.");
    writeline(ch, "Consider specifying \"dispersion=exp(...)\" in the model statement.");
  });
}

// The negative binomial's log Gamma(y + p) - log Gamma(p) and
// psi(y + p) - psi(p) for a large size p (a small dispersion 1/p). There
// the functions themselves are large and their difference is small
// against them (at p = 1e8 and y = 5 the digamma difference keeps seven
// digits, and the dispersion gradient built on it loses its sign), so the
// differences are formed directly: a count of up to 100 by the sums of
// log(p + j) and 1/(p + j) over j < y, a larger one (or one that is not a
// whole number) by the difference of the asymptotic (Stirling) series, each
// term's difference written without cancellation. For p of 1e4 and more
// the series' next terms lie below 1e-31.
constexpr double nbbigsize = 1e4;

bool smallwholecount(double y) { return y <= 100.0 && y == std::trunc(y); }

// The negative binomial's log-gamma terms of a count of 2 at the size p:
// log Gamma(p + 2) - log Gamma(p) - log 2 = log(p (p + 1) / 2), and its
// derivative psi(p + 2) - psi(p) = (2 p + 1) / (p (p + 1)). The products
// overflow once p passes about 1.3e154 (a dispersion near the Poisson
// limit), though neither quantity does: there they are formed from the
// factors. Elsewhere they stand as they are.
double nblogcount2(double p) {
  const double prod = p * 0.5 * (p + 1.0);
  if (prod < dinf()) return std::log(prod);
  return std::log(p) + std::log(0.5 * (p + 1.0));
}

double nbdigcount2(double p) {
  const double prod = p * (p + 1.0);
  if (prod < dinf()) return (2.0 * p + 1.0) / prod;
  return 1.0 / p + 1.0 / (p + 1.0);
}

double lngammadiff(double y, double p) {
  if (smallwholecount(y)) {
    double s = 0.0;
    for (double j = 0.0; j < y; j += 1.0) s += std::log(p + j);
    return s;
  }
  // (x - 1/2) log x - x + 1/(12 x) - 1/(360 x^3) + 1/(1260 x^5) at x = p + y
  // less the same at p.
  auto tail = [](double x) {
    const double w = 1.0 / (x * x);
    return (1.0 / 12.0 - w * (1.0 / 360.0 - w / 1260.0)) / x;
  };
  const double q = p + y;
  return (p - 0.5) * std::log1p(y / p) + y * std::log(q) - y + (tail(q) - tail(p));
}

double digammadiff(double y, double p) {
  if (smallwholecount(y)) {
    double s = 0.0;
    for (double j = 0.0; j < y; j += 1.0) s += 1.0 / (p + j);
    return s;
  }
  // log x - 1/(2 x) - 1/(12 x^2) + 1/(120 x^4) - 1/(252 x^6) at x = p + y
  // less the same at p.
  auto tail = [](double x) {
    const double w = 1.0 / (x * x);
    return w * (1.0 / 12.0 - w * (1.0 / 120.0 - w / 252.0));
  };
  const double q = p + y;
  return std::log1p(y / p) + y / (2.0 * p * q) - (tail(q) - tail(p));
}

}  // namespace

void eqcontin(int mode, const EqCase& q, EqCursor& at, EqArrays& a) {
  const std::int64_t n = a.ncont;
  at.c += n * (2 * a.narma + 1);
  valcheck(q, at.c, 1);
  if (q.cv(at.c) != static_cast<float>(n)) bugstop(q.lv);
  ++at.c;
  for (std::int64_t u = 1; u <= n; ++u) mapeqeval(mode, {u, u, &a.cont, &a.lcont}, q, at);
}

void eqhazard(int mode, bool deriv, const EqCase& q, EqCursor& at, EqArrays& a) {
  const InfoLevels lv = q.lv;
  if (a.hw == nullptr || a.spl == nullptr) bugstop(lv);
  HazWork& w = *a.hw;
  const std::int64_t h = a.nhaz;
  const std::int64_t base = at.c;
  valcheck(q, base, 4 * h);
  at.c += 4 * h;
  const std::int64_t ldg = q.par.size();
  for (std::int64_t u = 1; u <= h; ++u) {
    const std::int64_t b = base + 4 * (u - 1);
    const int censor = static_cast<int>(q.cv(b));
    const int t = static_cast<int>(q.cv(b + 1));
    const int s = static_cast<int>(q.cv(b + 2));
    const int e = static_cast<int>(q.cv(b + 3));
    if ((censor != 0 && censor != 1) || t < 1 || e < 1 || e + 1 > w.dims.maxmarks)
      bugstop(lv);
    if (mode == 1) {
      runnumber(q, at, u);
    } else {
      ++at.c;
    }
    valcheck(q, at.c, e + 1);
    const float* marks = &q.cv(at.c);
    at.c += e + 1;
    HazEq he;
    he.h = h;
    he.u = u;
    he.t = t;
    he.ld = &a.lhaz;
    he.spl = a.spl;
    he.w = &w;
    if (mode != 1) {
      he.skip2 = 1;
      const HazEqCount cnt = evalmapeq(3, q, at, he);
      at.c += cnt.nspl;
      continue;
    }
    const EqCursor eqstart = at;
    const HazEqCount cnt = evalmapeq(1, q, at, he);
    valcheck(q, at.c, cnt.nspl);
    const float* origins = cnt.nspl > 0 ? &q.cv(at.c) : nullptr;
    Spell sp;
    sp.censor = censor;
    sp.n = t;
    sp.s = s;
    sp.e = e;
    sp.marks = marks;
    sp.origins = origins;
    HazResult r;
    r.di1 = w.m1.data();
    r.di2 = w.m2.data();
    r.di1sub = w.d1.data();
    r.di2sub = w.d2.data();
    hazinteg(Baseline{Table<const std::int32_t>(w.splnum.data(), cnt.nspl), *a.spl,
                      Table<const double>(w.z.data(), cnt.ncoef)},
             sp, Table<double>(w.pred.data(), t), deriv, r, w, lv);
    a.haz.i1(u) = r.i1;
    a.haz.i2(u) = r.i2;
    const std::int64_t eqend = at.c;
    at.c += cnt.nspl;
    if (deriv) {
      double* g1 = &a.haz.di1(1 + (u - 1) * ldg);
      double* g2 = &a.haz.di2(1 + (u - 1) * ldg);
      if (a.haz.di1.size() < u * ldg || a.haz.di2.size() < u * ldg) bugstop(lv);
      dzero(static_cast<int>(ldg), g1);
      dzero(static_cast<int>(ldg), g2);
      EqCursor again = eqstart;
      he.g1 = g1;
      he.g2 = g2;
      he.skip2 = censor != 0 ? 1 : 0;
      evalmapeq(2, q, again, he);
      if (again.m != at.m || again.c != eqend) bugstop(lv);
    }
  }
}

void eqlogit(int mode, const EqCase& q, EqCursor& at, EqArrays& a) {
  intervalclass(mode, 0, a.nlogit, q, at, a, a.llogit, nullptr);
}

void eqprobit(int mode, const EqCase& q, EqCursor& at, EqArrays& a) {
  if (a.n01.size() < a.nprobit) bugstop(q.lv);
  intervalclass(mode, a.nlogit, a.nprobit, q, at, a, a.lprobit, a.n01.data());
}

void eqbinomial(int mode, const EqCase& q, EqCursor& at, EqArrays& a) {
  const std::int64_t n = a.nbinom;
  const std::int64_t base = at.c - 1;
  valcheck(q, at.c, 3 * n);
  at.c += 3 * n;
  for (std::int64_t u = 1; u <= n; ++u) {
    runnumber(q, at, u);
    mapeqeval(mode, {u, u, &a.binom, &a.lbinom}, q, at);
    if (mode != 1) continue;
    const auto k = static_cast<std::int32_t>(q.cv(base + u));
    const auto tr = static_cast<std::int32_t>(q.cv(base + 2 * n + u));
    if (k == 0 || k == tr) continue;
    *a.caselnl += (k == 1 || tr == k + 1) ? std::log(static_cast<double>(tr)) : logbinom(tr, k);
  }
}

int eqnegbin(int mode, const EqCase& q, EqCursor& at, EqArrays& a) {
  const InfoLevels lv = q.lv;
  const std::int64_t n = a.nnegbin;
  const std::int64_t base = at.c - 1;
  valcheck(q, at.c, 4 * n);
  at.c += 4 * n;
  for (std::int64_t u = 1; u <= n; ++u) {
    runnumber(q, at, u);
    const int form = static_cast<int>(q.cv(base + 2 * n + u));
    const double y = q.cv(base + u);
    if (mode == 1) {
      mapeqeval(1, {u, u, &a.nbdisp}, q, at);
      mapeqeval(1, {u, u, &a.nbinc, &a.lnegbin}, q, at);
      const double x = a.nbdisp.at(u, 0);
      double delta = 0.0;
      double p = 0.0;
      if (form == 1) {
        delta = x;
        if (delta <= 0.0) {
          dispfail(lv);
          return 1;
        }
        p = 1.0 / delta;
      } else if (form == 2) {
        delta = std::exp(x);
        p = 1.0 / delta;
      } else if (form == 3) {
        delta = std::exp(x);
        p = delta;
      } else {
        bugstop(lv);
      }
      a.nbdisp.at(u, 0) = delta;
      if (y == 1.0) {
        *a.caselnl += std::log(p);
      } else if (y == 2.0) {
        *a.caselnl += nblogcount2(p);
      } else if (y != 0.0) {
        *a.caselnl += (p >= nbbigsize ? lngammadiff(y, p) : lngamma(y + p) - lngamma(p)) -
                      lngamma(y + 1.0);
      }
    } else {
      const double delta = a.nbdisp.at(u, 0);
      double p = 0.0;
      if (form == 1 || form == 2) {
        p = 1.0 / delta;
      } else if (form == 3) {
        p = delta;
      } else {
        bugstop(lv);
      }
      double c = 0.0;
      if (y == 1.0) {
        c = 1.0 / p;
      } else if (y == 2.0) {
        c = nbdigcount2(p);
      } else if (y != 0.0) {
        c = p >= nbbigsize ? digammadiff(y, p) : digamma(y + p) - digamma(p);
      }
      double& t = a.nbdisp.wt(u, 0);
      if (form == 1) {
        t = t - c * p * p;
      } else if (form == 2) {
        t = (t - c * p * p) / p;
      } else {
        t = (t + c) * p;
      }
      mapeqeval(2, {u, u, &a.nbdisp}, q, at);
      mapeqeval(2, {u, u, &a.nbinc, &a.lnegbin}, q, at);
    }
  }
  return 0;
}

void eqpoisson(int mode, const EqCase& q, EqCursor& at, EqArrays& a) {
  const std::int64_t n = a.npois;
  valcheck(q, at.c, 2 * n);
  at.c += 2 * n;
  for (std::int64_t u = 1; u <= n; ++u) {
    runnumber(q, at, u);
    mapeqeval(mode, {u, u, &a.pois, &a.lpois}, q, at);
  }
}

void eqmultinom(int mode, const EqCase& q, EqCursor& at, EqArrays& a) {
  const std::int64_t n = a.nmnl;
  const std::int64_t base = at.c - 1;
  valcheck(q, at.c, 2 * n);
  at.c += 2 * n;
  std::int64_t e = 0;
  for (std::int64_t k = 1; k <= n; ++k) {
    runnumber(q, at, k);
    const auto neq = static_cast<std::int64_t>(q.cv(base + 2 * (k - 1) + 1));
    if (neq < 1 || e + neq > a.nmnleq) bugstop(q.lv);
    for (std::int64_t i = 1; i <= neq; ++i) {
      ++e;
      mapeqeval(mode, {e, e, &a.mnl, &a.lmnl}, q, at);
    }
  }
  if (e != a.nmnleq) bugstop(q.lv);
}

int eqdispatch(int mode, bool deriv, const EqCase& q, EqArrays& a) {
  const InfoLevels lv = q.lv;
  if (mode != 1 && mode != 2) bugstop(lv);
  EqCursor at;
  auto from = [&](int grp) {
    at.m = a.mapgroup[grp];
    at.c = a.cvgroup[grp];
  };
  auto reached = [&](std::int64_t m, std::int64_t c) {
    if (at.m != m || at.c != c) bugstop(lv);
  };
  auto mark = [&](int k) {
    if (mode == 1) a.cvclass[k] = at.c;
  };
  // Continuous first: its values lie in group 3.
  if (a.ncont > 0) {
    from(2);
    mark(4);
    eqcontin(mode, q, at, a);
    reached(a.mapgroup[3], a.cvgroup[3]);
  }
  from(0);
  mark(1);
  if (a.nhaz > 0) eqhazard(mode, deriv, q, at, a);
  reached(a.mapgroup[1], a.cvgroup[1]);
  mark(2);
  if (a.nlogit > 0) eqlogit(mode, q, at, a);
  mark(3);
  if (a.nprobit > 0) eqprobit(mode, q, at, a);
  reached(a.mapgroup[2], a.cvgroup[2]);
  from(3);
  mark(5);
  if (a.nbinom > 0) eqbinomial(mode, q, at, a);
  mark(6);
  if (a.nnegbin > 0 && eqnegbin(mode, q, at, a) != 0) return 1;
  mark(7);
  if (a.npois > 0) eqpoisson(mode, q, at, a);
  reached(a.mapgroup[4], a.cvgroup[4]);
  mark(8);
  if (a.nmnl > 0) eqmultinom(mode, q, at, a);
  reached(a.maplen + 1, a.cvlen + 1);

  // The element numbers of the one-element-per-outcome blocks of the probit
  // and continuous classes go beside their derivatives, where the
  // derivative pass finds them.
  if (mode == 1 && deriv && a.distflag.size() > 0 &&
      anynz(a.distflag.data(), static_cast<int>(a.distflag.size())) != 0) {
    auto copyblocks = [&](ClassLoads& ld) {
      for (std::int64_t d = 1; d <= ld.code.size(); ++d)
        if (ld.form(d) == LoadForm::selection && ld.rows >= 1) ld.block(d).copycolumns();
    };
    if (a.nprobit > 0) copyblocks(a.lprobit);
    if (a.ncont > 0) copyblocks(a.lcont);
  }
  return 0;
}

}  // namespace kez
