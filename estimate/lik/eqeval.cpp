// The interpreters of the mapped element lists and their kernels. A mapped
// equation (its entries decoded by estimate/data/mapcode.h) is a run of
// terms, each a header and one item per building block. The values of the
// blocks of a term are kept as columns so that the derivative pass finds
// the product of a block's partners without forming the equation again.
#include "estimate/lik/eqeval.h"

#include <cmath>
#include <cstdlib>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "common/vecutil.h"
#include "estimate/data/mapcode.h"

namespace kez {

// ---- kernels ---------------------------------------------------------------

double prodvec(const double* x, int m) {
  double r = 1.0;
  for (int i = 0; i < m; ++i) r *= x[i];
  return r;
}

void addscaled(double a, const float* x, double* y, int n) {
  for (int i = 0; i < n; ++i) y[i] += a * static_cast<double>(x[i]);
}

void accprod(int m, int rows, std::int64_t stride, double* pred, const double* first, int sign) {
  if (m == 1) {
    if (sign > 0) {
      for (int t = 0; t < rows; ++t) pred[t] += first[t];
    } else {
      for (int t = 0; t < rows; ++t) pred[t] -= first[t];
    }
    return;
  }
  for (int t = 0; t < rows; ++t) {
    double p = 1.0;
    for (int k = 0; k < m; ++k) p *= first[t + k * stride];
    pred[t] += sign > 0 ? p : -p;
  }
}

namespace {

// The product at row t of the m columns from `first` (stride apart) other
// than column i (1-based).
inline double others(const double* first, std::int64_t stride, int m, int i, int t) {
  double p = 1.0;
  for (int k = 0; k < m; ++k)
    if (k != i - 1) p *= first[t + k * stride];
  return p;
}

}  // namespace

void termprodsum(const TermBlocks& b, double& g) {
  double sum = 0.0;
  for (int t = 0; t < b.rows; ++t)
    sum += b.m == 1 ? b.w[t] : b.w[t] * others(b.first, b.stride, b.m, b.i, t);
  g += sum;
}

void termprodvec(const TermBlocks& b, int n, const float* reg, double* g) {
  for (int t = 0; t < b.rows; ++t) {
    const double f = b.m == 1 ? b.w[t] : b.w[t] * others(b.first, b.stride, b.m, b.i, t);
    addscaled(f, reg + static_cast<std::int64_t>(t) * n, g, n);
  }
}

namespace {

// The product at row t of a factor's partner columns (1 for a lone factor).
inline double partners(const FactorArgs& a, int t) {
  return a.m <= 1 ? 1.0 : others(a.first, a.stride, a.m, a.i, t);
}

}  // namespace

void factorinner(const FactorArgs& a) {
  for (int t = 0; t < a.rows; ++t) {
    const float* x = a.reg + static_cast<std::int64_t>(t) * a.n;
    double sum = 0.0;
    for (int k = 0; k < a.n; ++k) sum += a.coef[k] * static_cast<double>(x[k]);
    a.out[t] = sum;
  }
}

void factorfill(const FactorArgs& a) { dfill(a.constant, a.out, a.rows); }

void factorgradvec(const FactorArgs& a) {
  const bool two = a.skip2 == 0;
  for (int t = 0; t < a.rows; ++t) {
    const double o = partners(a, t) * a.wscale;
    const float* x = a.reg + static_cast<std::int64_t>(t) * a.n;
    addscaled(a.w1[t] * o, x, a.g1, a.n);
    if (two) addscaled(a.w2[t] * o, x, a.g2, a.n);
  }
}

void factorgradsum(const FactorArgs& a) {
  const bool two = a.skip2 == 0;
  double s1 = 0.0;
  double s2 = 0.0;
  for (int t = 0; t < a.rows; ++t) {
    const double o = partners(a, t) * a.wscale;
    s1 += a.w1[t] * o;
    if (two) s2 += a.w2[t] * o;
  }
  *a.gs1 += s1;
  if (two) *a.gs2 += s2;
}

// ---- shared checks -----------------------------------------------------------

namespace {

// The stop of a code-4 distribution met twice in one outcome.
[[noreturn]] void sparsitystop(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR.  Kez always tries to gain efficiency by recognizing special cases");
    writeline(ch, "of model specifications.  In your current model, it was overly ambitious");
    writeline(ch, "and incorrectly determined that there was only one residual of a certain");
    writeline(ch, "distribution per outcome.  Please specify \"option sparsity=no\" in your");
    writeline(ch, "control file, so that Kez does not attempt to gain efficiency, and run");
    writeline(ch, "your model again.");
  });
  endrun(1);
}

// A parameter block p .. p + n - 1 inside the parameter slots.
inline void parcheck(const EqCase& q, std::int64_t p, std::int64_t n) {
  if (p < 1 || n < 0 || p + n - 1 > q.par.size() || q.par.size() != q.grad.size())
    bugstop(q.lv);
}

// n stored values from the running position.
inline void valcheck(const EqCase& q, std::int64_t c, std::int64_t n) {
  if (n < 0 || c < 1 || c + n - 1 > q.cv.size()) bugstop(q.lv);
}

// The draw element of a residual item.
inline Element element(const EqCase& q, const MapEntry& e) {
  const std::int32_t d = e.dist();
  const std::int32_t k = e.dim();
  const std::int32_t r = e.draw();
  if (e.kind != MapKind::resid || d < 1 || d > q.dim.size() || k < 1 || k > q.dim(d) || r < 1)
    bugstop(q.lv);
  return {d, (static_cast<std::int64_t>(r) - 1) * q.dim(d) + k};
}

}  // namespace

void loadelem(const EqCase& q, const Element& e, std::int64_t u, ClassLoads* ld, int sign,
              double v) {
  const InfoLevels lv = q.lv;
  if (ld == nullptr) bugstop(lv);
  LoadBlock b = ld->block(e.d);
  switch (b.form()) {
    case LoadForm::identity:
      return;
    case LoadForm::general:
      b.entry(u, e.k) += sign * v;
      return;
    case LoadForm::selection:
      if (b.column(u) != 0) sparsitystop(lv);
      b.select(u, e.k);
      b.coefref(u) += sign * v;
      return;
    default:
      bugstop(lv);
  }
}

namespace {

// The residual item re of outcome u's equation (as loadelem).
void loadresid(const EqCase& q, const MapEntry& re, std::int64_t u, ClassLoads* ld, int sign,
               double v) {
  loadelem(q, element(q, re), u, ld, sign, v);
}

}  // namespace

// ---- one outcome's equation ------------------------------------------------

namespace {

// The interpreter of one mapped equation: the state of its walk over the
// terms, one step per entry.
class EqWalk {
 public:
  EqWalk(int mode, const EqRow& r, EqCase q, EqCursor& at)
      : mode_(mode), r_(r), pm_(*r.pm), q_(q), at_(at),
        maxcol_(pm_.p.size() / pm_.stride - 1) {}

  void run() {
    if (mode_ == 1) pm_.at(r_.row, 0) = 0.0;
    for (;;) {
      const MapEntry e = mapentry(q_.map, at_.m);
      if (e.kind == MapKind::end || e.kind == MapKind::term) {
        if (mode_ == 1 && kind_ == mapc::ordinary) closeterm();
        if (e.kind == MapKind::end) {
          ++at_.m;
          return;
        }
        head(e);
        continue;
      }
      if (kind_ == 0) bug();
      item(e);
    }
  }

 private:
  [[noreturn]] void bug() const { bugstop(q_.lv); }

  // The next block column of the outcome's row.
  double& block() {
    ++j_;
    if (j_ > maxcol_) bug();
    return pm_.at(r_.row, j_);
  }

  // The product of the current term's m block values.
  double termvalue() const {
    double p = 1.0;
    for (int k = 0; k < m_; ++k) p *= pm_.at(r_.row, g_ + k);
    return p;
  }

  // An ordinary term is complete: its value goes into the predictor.
  void closeterm() {
    const double p = termvalue();
    pm_.at(r_.row, 0) += sign_ > 0 ? p : -p;
  }

  // A term header; in mode 2 the term's weight.
  void head(const MapEntry& e) {
    kind_ = e.termkind();
    if (kind_ != mapc::ordinary && kind_ != mapc::intresid && kind_ != mapc::resid) bug();
    sign_ = e.sign();
    m_ = e.blocks();
    if (m_ < 0) bug();
    g_ = j_ + 1;
    at_.m += e.len;
    if (mode_ != 2) return;
    w_ = kind_ == mapc::ordinary ? sign_ * pm_.wt(r_.row, 0) : m_ > 0 ? residweight() : 0.0;
    if (r_.row + pm_.stride <= pm_.w.size()) pm_.wt(r_.row, 1) = w_;
  }

  // The weight of a residual term with other blocks: the derivative by the
  // loading of its draw element.
  double residweight() const {
    const MapEntry re = mapfind(q_.map, at_.m, MapKind::resid);
    if (re.kind != MapKind::resid || r_.ld == nullptr) bug();
    const ClassLoads& ld = *r_.ld;
    const Element e = element(q_, re);
    const LoadView b = ld.block(e.d);
    if (b.form() == LoadForm::selection && b.column(r_.u) != e.k) bug();
    if (b.form() != LoadForm::general && b.form() != LoadForm::selection) bug();
    return sign_ * b.gradat(r_.u, e.k);
  }

  // The gradient terms of block j of the current term.
  TermBlocks blocks() const {
    TermBlocks b;
    b.m = m_;
    b.i = static_cast<int>(j_ - g_ + 1);
    b.stride = pm_.stride;
    b.first = &pm_.at(r_.row, g_);
    b.w = &w_;
    return b;
  }

  void item(const MapEntry& e) {
    switch (e.kind) {
      case MapKind::par: {
        const std::int32_t p = e.param();
        parcheck(q_, p, 1);
        double& b = block();
        if (mode_ == 1) {
          b = q_.par(p);
        } else {
          termprodsum(blocks(), q_.grad(p));
        }
        break;
      }
      case MapKind::inner: {
        const std::int32_t f = e.first();
        const std::int32_t n = e.nvals();
        parcheck(q_, f, n);
        valcheck(q_, at_.c, n);
        double& b = block();
        const float* x = n > 0 ? &q_.cv(at_.c) : nullptr;
        if (mode_ == 1) {
          double sum = 0.0;
          for (int i = 0; i < n; ++i) sum += q_.par(f + i) * static_cast<double>(x[i]);
          b = sum;
        } else if (n > 0) {
          termprodvec(blocks(), n, x, &q_.grad(f));
        }
        at_.c += n;
        break;
      }
      case MapKind::value: {
        valcheck(q_, at_.c, 1);
        double& b = block();
        if (mode_ == 1) b = q_.cv(at_.c);
        at_.c += 1;
        break;
      }
      case MapKind::stdnormal:
        // The standard normal residual stands alone in its term.
        if (kind_ == mapc::ordinary || m_ > 0 || (mode_ == 1 && r_.n01 == nullptr)) bug();
        if (mode_ == 1) *r_.n01 = 1.0;
        break;
      case MapKind::resid:
        if (kind_ == mapc::ordinary) bug();
        if (mode_ == 1) loadresid(q_, e, r_.u, r_.ld, sign_, termvalue());
        break;
      default:
        bug();
    }
    at_.m += e.len;
  }

  const int mode_;
  const EqRow& r_;
  PredMat& pm_;
  EqCase q_;
  EqCursor& at_;
  const std::int64_t maxcol_;  // the highest block column the matrix holds
  std::int64_t j_ = 0;         // block columns stored so far
  std::int32_t kind_ = 0;      // the current term's kind, sign and blocks
  int sign_ = 1;
  int m_ = 0;
  std::int64_t g_ = 1;  // its first block column
  double w_ = 0.0;      // its weight (mode 2)
};

// The interpreter, kept out of line: the compiled equations are the
// common road.
[[gnu::noinline]] void interpret(int mode, const EqRow& r, const EqCase& q, EqCursor& at) {
  EqWalk(mode, r, q, at).run();
}

}  // namespace

void mapeqeval(int mode, const EqRow& r, const EqCase& q, EqCursor& at) {
  if (r.row < 1 || r.row > r.pm->stride) bugstop(q.lv);
  if (q.comp.neq > 0) {
    // The case was compiled: this equation's entry must start where the
    // cursors stand.
    if (at.e >= q.comp.neq) bugstop(q.lv);
    const CompEq& ce = q.comp.eq[at.e++];
    if (ce.m0 != at.m || ce.c0 != at.c) bugstop(q.lv);
    if (ce.nterms >= 0) {
      runcomp(mode, r, q, ce);
      at.m += ce.dm;
      at.c += ce.dc;
      return;
    }
  }
  interpret(mode, r, q, at);
}

// ---- one hazard equation ---------------------------------------------------

namespace {

// The walk over one hazard equation of outcome u over the t intervals of
// its spell. Mode 1 forms the interval predictors, the ordinary columns,
// the residual and duration-spline factors, the coefficient combination and
// the loadings; mode 2 the derivatives of the two integrals by the
// parameters; mode 3 the loading derivatives onto the case gradient.
class HazEqWalk {
 public:
  HazEqWalk(int mode, EqCase q, EqCursor& at, const HazEq& e)
      : mode_(mode), q_(q), at_(at), e_(e), w_(*e.w), dm_(w_.dims), lp_(dm_.maxsub) {
    if (e.t < 1 || e.t > dm_.maxsub || e.u < 1 || e.u > dm_.maxhaz || e.u > e.h) bug();
    pr_ = w_.pred.data();
    rv_ = w_.resv.data() + (e.u - 1) * dm_.maxresf;
    dv_ = w_.durv.data();
    fa_.rows = e.t;
    fa_.stride = lp_;
    fa_.skip2 = e.skip2;
  }

  HazEqCount run() {
    if (mode_ == 1) dzero(e_.t, pr_);
    for (;;) {
      const MapEntry en = mapentry(q_.map, at_.m);
      if (en.kind == MapKind::end || en.kind == MapKind::term) {
        if (mode_ == 1 && kind_ == mapc::ordinary) accprod(m_, e_.t, lp_, pr_, pr_ + g_ * lp_, sign_);
        if (en.kind == MapKind::end) {
          ++at_.m;
          break;
        }
        head(en);
        continue;
      }
      if (kind_ == 0) bug();
      switch (en.kind) {
        case MapKind::par:
        case MapKind::inner:
        case MapKind::value:
          factor(en);
          break;
        case MapKind::resid:
          resid(en);
          break;
        case MapKind::spline:
          spline(en);
          break;
        default:
          bug();
      }
      at_.m += en.len;
    }
    cnt_.ncoef = mz_;
    return cnt_;
  }

 private:
  [[noreturn]] void bug() const { bugstop(q_.lv); }

  // The first coefficient of duration spline s, and the number of its
  // coefficients, checked against the combination's room.
  std::int32_t splinecoef(std::int32_t s, int& nc) const {
    const SplineView& spl = *e_.spl;
    if (s < 1 || s > spl.splpar1.size()) bug();
    nc = splcoef(spl, s);
    if (mz_ + nc > dm_.maxcoef) bug();
    const std::int32_t p0 = spl.splpar1(s);
    parcheck(q_, p0, nc);
    return p0;
  }

  // A term header; mode 2 forms a spline term's weights, mode 3 a residual
  // term's weight.
  void head(const MapEntry& en) {
    kind_ = en.termkind();
    if (kind_ != mapc::ordinary && kind_ != mapc::intresid && kind_ != mapc::durspline) bug();
    sign_ = en.sign();
    m_ = en.blocks();
    if (m_ < 0) bug();
    g_ = (kind_ == mapc::ordinary ? ccol_ : kind_ == mapc::intresid ? rcnt_ : dcnt_) + 1;
    at_.m += en.len;
    om1_ = om2_ = om_ = 0.0;
    if (mode_ == 2 && kind_ == mapc::durspline && m_ > 0) {
      const MapEntry se = mapfind(q_.map, at_.m, MapKind::spline);
      if (se.kind != MapKind::spline) bug();
      int nc = 0;
      const double* th = &q_.par(splinecoef(se.splineno(), nc));
      om1_ = sign_ * ddot(w_.m1.data() + mz_, th, nc);
      if (e_.skip2 == 0) om2_ = sign_ * ddot(w_.m2.data() + mz_, th, nc);
    }
    if (mode_ == 3 && kind_ == mapc::intresid && m_ > 0) {
      const MapEntry re = mapfind(q_.map, at_.m, MapKind::resid);
      if (re.kind != MapKind::resid || !re.integrated()) bug();
      const ClassLoads& ld = *e_.ld;
      const Element el = element(q_, re);
      const LoadView b = ld.block(el.d);
      if (b.form() != LoadForm::general || b.rows() != e_.h) bug();
      om_ = sign_ * b.gradat(e_.u, el.k);
    }
  }

  // A block's value: a parameter, an inner product, a stored value.
  void factor(const MapEntry& en) {
    std::int32_t p = 0;
    std::int32_t n = 0;
    if (en.kind == MapKind::par) {
      p = en.param();
      parcheck(q_, p, 1);
    } else if (en.kind == MapKind::inner) {
      p = en.first();
      n = en.nvals();
      parcheck(q_, p, n);
    }
    // Values: per interval for an ordinary regressor block, else once.
    const std::int64_t nv = en.kind == MapKind::value ? 1
                            : en.kind == MapKind::inner
                                ? (kind_ == mapc::ordinary ? std::int64_t{e_.t} * n : n)
                                : 0;
    valcheck(q_, at_.c, nv);
    const float* x = nv > 0 ? &q_.cv(at_.c) : nullptr;
    if (kind_ == mapc::ordinary) {
      column(en.kind, p, n, x);
    } else {
      single(en.kind, p, n, x);
    }
    at_.c += nv;
  }

  // A block of an ordinary term: a column over the intervals.
  void column(MapKind k, std::int32_t p, std::int32_t n, const float* x) {
    ++ccol_;
    if (ccol_ > dm_.maxcols) bug();
    fa_.m = m_;
    fa_.i = ccol_ - g_ + 1;
    fa_.first = pr_ + g_ * lp_;
    fa_.out = pr_ + ccol_ * lp_;
    fa_.n = n;
    fa_.reg = x;
    fa_.wscale = sign_;
    if (mode_ == 1) {
      if (k == MapKind::par) {
        fa_.constant = q_.par(p);
        factorfill(fa_);
      } else if (k == MapKind::inner) {
        fa_.coef = &q_.par(p);
        factorinner(fa_);
      } else {
        fa_.constant = x[0];
        factorfill(fa_);
      }
    } else if (mode_ == 2 && k != MapKind::value) {
      fa_.w1 = w_.d1.data();
      fa_.w2 = w_.d2.data();
      if (k == MapKind::par) {
        fa_.gs1 = e_.g1 + (p - 1);
        fa_.gs2 = e_.g2 + (p - 1);
        factorgradsum(fa_);
      } else if (n > 0) {
        fa_.g1 = e_.g1 + (p - 1);
        fa_.g2 = e_.g2 + (p - 1);
        factorgradvec(fa_);
      }
    }
  }

  // A block of a residual or duration-spline term: one value.
  void single(MapKind k, std::int32_t p, std::int32_t n, const float* x) {
    const bool res = kind_ == mapc::intresid;
    double* fv = res ? rv_ : dv_;
    int& fc = res ? rcnt_ : dcnt_;
    ++fc;
    if (fc > (res ? dm_.maxresf : dm_.maxdurf)) bug();
    if (mode_ == 1) {
      if (k == MapKind::par) {
        fv[fc - 1] = q_.par(p);
      } else if (k == MapKind::inner) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += q_.par(p + i) * static_cast<double>(x[i]);
        fv[fc - 1] = sum;
      } else {
        fv[fc - 1] = x[0];
      }
      return;
    }
    if (k == MapKind::value || !((mode_ == 2 && !res) || (mode_ == 3 && res))) return;
    FactorArgs fb;
    fb.m = m_;
    fb.i = fc - g_ + 1;
    fb.stride = 1;
    fb.first = fv + (g_ - 1);
    fb.n = n;
    fb.reg = x;
    fb.skip2 = mode_ == 3 ? 1 : e_.skip2;
    const double wa = mode_ == 3 ? om_ : om1_;
    const double wb = om2_;
    fb.w1 = &wa;
    fb.w2 = &wb;
    double* gg1 = mode_ == 3 ? &q_.grad(1) : e_.g1;
    double* g2 = e_.g2;
    if (k == MapKind::par) {
      fb.gs1 = gg1 + (p - 1);
      fb.gs2 = g2 != nullptr ? g2 + (p - 1) : nullptr;
      factorgradsum(fb);
    } else if (n > 0) {
      fb.g1 = gg1 + (p - 1);
      fb.g2 = g2 != nullptr ? g2 + (p - 1) : nullptr;
      factorgradvec(fb);
    }
  }

  // An integrated residual: its loading (mode 1).
  void resid(const MapEntry& en) {
    if (kind_ != mapc::intresid || !en.integrated()) bug();
    if (mode_ != 1) return;
    ClassLoads& ld = *e_.ld;
    const Element el = element(q_, en);
    LoadBlock b = ld.block(el.d);
    if (b.form() != LoadForm::general || b.rows() != e_.h) bug();
    const double v = m_ == 0 ? 1.0 : prodvec(rv_ + (g_ - 1), m_);
    b.entry(e_.u, el.k) += sign_ * v;
  }

  // A duration spline: its coefficients in the combination (mode 1), the
  // weights onto them (mode 2).
  void spline(const MapEntry& en) {
    if (kind_ != mapc::durspline) bug();
    const std::int32_t s = en.splineno();
    int nc = 0;
    const std::int32_t p0 = splinecoef(s, nc);
    if (cnt_.nspl + 1 > dm_.maxrefs) bug();
    const double f = sign_ * (m_ > 0 ? prodvec(dv_ + (g_ - 1), m_) : 1.0);
    if (mode_ == 1) {
      w_.splnum(cnt_.nspl + 1) = s;
      dscale(&q_.par(p0), f, w_.z.data() + mz_, nc);
    } else if (mode_ == 2) {
      daxpy(w_.m1.data() + mz_, e_.g1 + (p0 - 1), f, nc);
      if (e_.skip2 == 0) daxpy(w_.m2.data() + mz_, e_.g2 + (p0 - 1), f, nc);
    }
    ++cnt_.nspl;
    mz_ += nc;
  }

  const int mode_;
  EqCase q_;
  EqCursor& at_;
  const HazEq& e_;
  HazWork& w_;
  const HazDims& dm_;
  const std::int64_t lp_;  // column stride of the interval matrix
  double* pr_ = nullptr;   // interval predictors, then the ordinary columns
  double* rv_ = nullptr;   // this outcome's residual factors
  double* dv_ = nullptr;   // duration-spline factors
  FactorArgs fa_;
  HazEqCount cnt_;
  int ccol_ = 0;  // ordinary columns
  int rcnt_ = 0;  // residual factors
  int dcnt_ = 0;  // duration-spline factors
  int mz_ = 0;    // coefficients of the combination so far
  std::int32_t kind_ = 0;
  int sign_ = 1;
  int m_ = 0;
  int g_ = 1;
  double om1_ = 0.0;  // weights of a spline term's other blocks
  double om2_ = 0.0;
  double om_ = 0.0;   // weight of a residual term's other blocks (mode 3)
};

}  // namespace

HazEqCount evalmapeq(int mode, const EqCase& q, EqCursor& at, const HazEq& e) {
  if (e.w == nullptr || e.spl == nullptr || e.ld == nullptr) bugstop(q.lv);
  return HazEqWalk(mode, q, at, e).run();
}

}  // namespace kez
