// The interpreters of the mapped element lists and their kernels. A mapped
// equation is a run of terms, each a header [kind, signed count] and one
// item per building block: [2, p] a parameter, [3, f, n] the inner product
// of parameters f .. f+n-1 with n stored values, [9] one stored value,
// [4 or 7, d, k, r] a residual element, [7, 9999] the standard normal
// residual, [5, s] a duration spline; -99 ends the equation. The values of
// the blocks of a term are kept as columns so that the derivative pass finds
// the product of a block's partners without forming the equation again.
#include "estimate/lik/eqeval.h"

#include <cmath>
#include <cstdlib>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "common/vecutil.h"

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

void termprod(int mode, int m, int i, int n, int rows, std::int64_t stride, const double* first,
              double* gvec, double* gscalar, const double* w, const float* reg, int filelvl,
              int scrlvl) {
  if (mode == 4) {
    double sum = 0.0;
    for (int t = 0; t < rows; ++t) sum += m == 1 ? w[t] : w[t] * others(first, stride, m, i, t);
    *gscalar += sum;
  } else if (mode == 2) {
    for (int t = 0; t < rows; ++t) {
      const double f = m == 1 ? w[t] : w[t] * others(first, stride, m, i, t);
      addscaled(f, reg + static_cast<std::int64_t>(t) * n, gvec, n);
    }
  } else {
    bugstop(filelvl, scrlvl);
  }
}

void factorderiv(int mode, const FactorArgs& a, int filelvl, int scrlvl) {
  const bool two = a.skip2 == 0;
  auto other = [&](int t) {
    return a.m <= 1 ? 1.0 : others(a.first, a.stride, a.m, a.i, t);
  };
  switch (mode) {
    case 1:
    case 3: {
      const int rows = mode == 1 ? a.rows : 1;
      for (int t = 0; t < rows; ++t) {
        const float* x = a.reg + static_cast<std::int64_t>(t) * a.n;
        double sum = 0.0;
        for (int k = 0; k < a.n; ++k) sum += a.coef[k] * static_cast<double>(x[k]);
        a.out[t] = sum;
      }
      return;
    }
    case 2:
    case 4: {
      const int rows = mode == 2 ? a.rows : 1;
      for (int t = 0; t < rows; ++t) {
        const double o = other(t) * a.wscale;
        const float* x = a.reg + static_cast<std::int64_t>(t) * a.n;
        addscaled(a.w1[t] * o, x, a.g1, a.n);
        if (two) addscaled(a.w2[t] * o, x, a.g2, a.n);
      }
      return;
    }
    case 5:
      dfill(a.constant, a.out, a.rows);
      return;
    case 7:
      a.out[0] = a.constant;
      return;
    case 6:
    case 8: {
      const int rows = mode == 6 ? a.rows : 1;
      double s1 = 0.0;
      double s2 = 0.0;
      for (int t = 0; t < rows; ++t) {
        const double o = other(t) * a.wscale;
        s1 += a.w1[t] * o;
        if (two) s2 += a.w2[t] * o;
      }
      *a.gs1 += s1;
      if (two) *a.gs2 += s2;
      return;
    }
    default:
      bugstop(filelvl, scrlvl);
  }
}

// ---- shared checks -----------------------------------------------------------

namespace {

// The stop of a code-4 distribution met twice in one outcome.
[[noreturn]] void sparsitystop(int filelvl, int scrlvl) {
  msgroute(filelvl, scrlvl, [](int ch) {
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
    bugstop(q.filelvl, q.scrlvl);
}

// n stored values from the running position.
inline void valcheck(const EqCase& q, std::int64_t c, std::int64_t n) {
  if (n < 0 || c < 1 || c + n - 1 > q.cv.size()) bugstop(q.filelvl, q.scrlvl);
}

// The draw element of a residual item [code, d, k, r] at position i, and the
// offset of its distribution's block in the class loadings.
struct Element {
  std::int32_t d;
  std::int64_t k;
};
inline Element element(const EqCase& q, std::int64_t i) {
  const std::int32_t d = q.map(i + 1);
  const std::int32_t k = q.map(i + 2);
  const std::int32_t r = q.map(i + 3);
  if (d < 1 || d > q.dim.size() || k < 1 || k > q.dim(d) || r < 1) bugstop(q.filelvl, q.scrlvl);
  return {d, (static_cast<std::int64_t>(r) - 1) * q.dim(d) + k};
}

// The position of the residual item of the term whose items start at i
// (items 2, 3 and 9 are passed over).
inline std::int64_t findresid(const EqCase& q, std::int64_t i) {
  for (;;) {
    switch (q.map(i)) {
      case 2: i += 2; break;
      case 3: i += 3; break;
      case 9: i += 1; break;
      case 4:
      case 7: return i;
      default: bugstop(q.filelvl, q.scrlvl);
    }
  }
}

// The position of the duration-spline item of the term whose items start at i.
inline std::int64_t findspline(const EqCase& q, std::int64_t i) {
  for (;;) {
    switch (q.map(i)) {
      case 2: i += 2; break;
      case 3: i += 3; break;
      case 9: i += 1; break;
      case 5: return i;
      default: bugstop(q.filelvl, q.scrlvl);
    }
  }
}

// The residual item at position i of outcome u's equation, in a term of
// sign `sign` whose other blocks multiply to v: its share of the class's
// loadings by the distribution's class code (0 the general block, 4 the one
// element of the outcome, 1 nothing).
void loadresid(const EqCase& q, std::int64_t i, std::int64_t u, const ClassLoads* ld, int sign,
               double v) {
  const int fl = q.filelvl;
  const int sl = q.scrlvl;
  const Element e = element(q, i);
  if (ld == nullptr) bugstop(fl, sl);
  const LoadBlock b = ld->block(e.d);
  switch (b.form()) {
    case LoadForm::identity:
      return;
    case LoadForm::general:
      b.entry(u, e.k) += sign * v;
      return;
    case LoadForm::selection:
      if (b.column(u) != 0) sparsitystop(fl, sl);
      b.select(u, e.k);
      b.coefref(u) += sign * v;
      return;
    default:
      bugstop(fl, sl);
  }
}

// A compiled equation (see eqcomp.h). Mode 1 forms the predictor term by
// term, each term's value as the interpreter forms it, and the residuals'
// loadings; mode 2 adds each term's weight times its values to its
// parameters' gradients. The block columns are not kept: nothing but the
// interpreter's own derivative pass reads them.
inline void runcomp(int mode, std::int64_t row, std::int64_t u, const EqCase& q, const CompEq& ce,
                    const PredMat& pm, const ClassLoads* ld, double* n01) {
  const CompTerm* t = q.comp.term + ce.first;
  const CompTerm* end = t + ce.nterms;
  const double* par = q.par.data() - 1;
  const float* cv = q.cv.data() + (ce.c0 - 2);  // value val of the equation at cv[val]
  if (mode == 2) {
    compgrad(t, end, q.grad.data() - 1, cv, pm.wt(row, 0));
    return;
  }
  if (ce.n01 != 0) {
    if (n01 == nullptr) bugstop(q.filelvl, q.scrlvl);
    *n01 = 1.0;
  }
  // The residual terms' loadings, then the predictor from the others.
  for (const CompTerm* r = t; r != end; ++r)
    if (r->n == 0) loadresid(q, r->slot, u, ld, r->val != 0 ? -1 : 1, 1.0);
  pm.at(row, 0) = comppred(t, end, par, cv);
}

}  // namespace

// ---- one outcome's equation ------------------------------------------------

namespace {

// The interpreter of one mapped equation.
[[gnu::noinline]] void interpret(int mode, std::int64_t row, std::int64_t u, const EqCase& q,
                                 EqCursor& at, const PredMat& pm, const ClassLoads* ld,
                                 double* n01) {
  const int fl = q.filelvl;
  const int sl = q.scrlvl;
  const std::int64_t rs = pm.stride;
  // The columns of the blocks stored so far, and the highest one the matrix
  // holds.
  const std::int64_t maxcol = pm.p.size() / rs - 1;
  std::int64_t j = 0;
  int kind = 0;
  int sign = 1;
  int m = 0;
  std::int64_t g = 1;
  double w = 0.0;
  auto block = [&]() -> double& {
    ++j;
    if (j > maxcol) bugstop(fl, sl);
    return pm.at(row, j);
  };
  if (mode == 1) pm.at(row, 0) = 0.0;
  for (;;) {
    const std::int32_t wd = q.map(at.m);
    if (wd < 0) {
      if (mode == 1 && kind == -3) {
        double p = 1.0;
        for (int k = 0; k < m; ++k) p *= pm.at(row, g + k);
        pm.at(row, 0) += sign > 0 ? p : -p;
      }
      if (wd == -99) {
        ++at.m;
        return;
      }
      kind = wd;
      if (kind != -3 && kind != -4 && kind != -7) bugstop(fl, sl);
      const std::int32_t cnt = q.map(at.m + 1);
      sign = cnt < 0 ? -1 : 1;
      m = std::abs(cnt) - (kind == -3 ? 0 : 1);
      if (m < 0) bugstop(fl, sl);
      g = j + 1;
      at.m += 2;
      if (mode == 2) {
        if (kind == -3) {
          w = sign * pm.wt(row, 0);
        } else if (m > 0) {
          const std::int64_t i = findresid(q, at.m);
          if (q.map(i) == 7 && q.map(i + 1) == 9999) bugstop(fl, sl);
          if (ld == nullptr) bugstop(fl, sl);
          const Element e = element(q, i);
          const LoadBlock b = ld->block(e.d);
          if (b.form() == LoadForm::selection && b.column(u) != e.k) bugstop(fl, sl);
          if (b.form() != LoadForm::general && b.form() != LoadForm::selection) bugstop(fl, sl);
          w = sign * b.gradat(u, e.k);
        } else {
          w = 0.0;
        }
        if (row + rs <= pm.w.size()) pm.wt(row, 1) = w;
      }
      continue;
    }
    if (kind == 0) bugstop(fl, sl);
    switch (wd) {
      case 2: {
        const std::int32_t p = q.map(at.m + 1);
        parcheck(q, p, 1);
        double& b = block();
        if (mode == 1) {
          b = q.par(p);
        } else {
          termprod(4, m, static_cast<int>(j - g + 1), 0, 1, rs, &pm.at(row, g), nullptr,
                   &q.grad(p), &w, nullptr, fl, sl);
        }
        at.m += 2;
        break;
      }
      case 3: {
        const std::int32_t f = q.map(at.m + 1);
        const std::int32_t n = q.map(at.m + 2);
        parcheck(q, f, n);
        valcheck(q, at.c, n);
        double& b = block();
        const float* x = n > 0 ? &q.cv(at.c) : nullptr;
        if (mode == 1) {
          double sum = 0.0;
          for (int i = 0; i < n; ++i) sum += q.par(f + i) * static_cast<double>(x[i]);
          b = sum;
        } else if (n > 0) {
          termprod(2, m, static_cast<int>(j - g + 1), n, 1, rs, &pm.at(row, g), &q.grad(f),
                   nullptr, &w, x, fl, sl);
        }
        at.c += n;
        at.m += 3;
        break;
      }
      case 9: {
        valcheck(q, at.c, 1);
        double& b = block();
        if (mode == 1) b = q.cv(at.c);
        at.c += 1;
        at.m += 1;
        break;
      }
      case 4:
      case 7: {
        if (kind == -3) bugstop(fl, sl);
        if (wd == 7 && q.map(at.m + 1) == 9999) {
          // The standard normal residual stands alone in its term.
          if (m > 0 || (mode == 1 && n01 == nullptr)) bugstop(fl, sl);
          if (mode == 1) *n01 = 1.0;
          at.m += 2;
          break;
        }
        if (mode == 1) {
          double v = 1.0;
          for (int k = 0; k < m; ++k) v *= pm.at(row, g + k);
          loadresid(q, at.m, u, ld, sign, v);
        }
        at.m += 4;
        break;
      }
      default:
        bugstop(fl, sl);
    }
  }
}

}  // namespace

void mapeqeval(int mode, std::int64_t row, std::int64_t u, const EqCase& q, EqCursor& at,
               const PredMat& pm, const ClassLoads* ld, double* n01) {
  if (row < 1 || row > pm.stride) bugstop(q.filelvl, q.scrlvl);
  if (q.comp.neq > 0) {
    // The case was compiled: this equation's entry must start where the
    // cursors stand.
    if (at.e >= q.comp.neq) bugstop(q.filelvl, q.scrlvl);
    const CompEq& ce = q.comp.eq[at.e++];
    if (ce.m0 != at.m || ce.c0 != at.c) bugstop(q.filelvl, q.scrlvl);
    if (ce.nterms >= 0) {
      runcomp(mode, row, u, q, ce, pm, ld, n01);
      at.m += ce.dm;
      at.c += ce.dc;
      return;
    }
  }
  interpret(mode, row, u, q, at, pm, ld, n01);
}

// ---- one hazard equation ---------------------------------------------------

HazEqCount evalmapeq(int mode, std::int64_t h, std::int64_t u, int t, const EqCase& q,
                     EqCursor& at, const ClassLoads& ld, const SplineView& spl, HazWork& w,
                     double* g1, double* g2, int skip2) {
  const int fl = q.filelvl;
  const int sl = q.scrlvl;
  const HazDims& dm = w.dims;
  if (t < 1 || t > dm.maxsub || u < 1 || u > dm.maxhaz || u > h) bugstop(fl, sl);
  const std::int64_t lp = dm.maxsub;  // column stride of the interval matrix
  double* pr = w.pred.data();
  double* rv = w.resv.data() + (u - 1) * dm.maxresf;
  double* dv = w.durv.data();
  double* z = w.z.data();
  HazEqCount cnt;
  int ccol = 0;  // ordinary columns
  int rcnt = 0;  // residual factors
  int dcnt = 0;  // duration-spline factors
  int mz = 0;    // coefficients of the combination so far
  int kind = 0;
  int sign = 1;
  int m = 0;
  int g = 1;
  double om1 = 0.0;  // weights of a spline term's other blocks
  double om2 = 0.0;
  double om = 0.0;   // weight of a residual term's other blocks (mode 3)
  if (mode == 1) dzero(t, pr);

  FactorArgs fa;
  fa.rows = t;
  fa.stride = lp;
  fa.skip2 = skip2;
  for (;;) {
    const std::int32_t wd = q.map(at.m);
    if (wd < 0) {
      if (mode == 1 && kind == -3) accprod(m, t, lp, pr, pr + g * lp, sign);
      if (wd == -99) {
        ++at.m;
        break;
      }
      kind = wd;
      if (kind != -3 && kind != -4 && kind != -5) bugstop(fl, sl);
      const std::int32_t c = q.map(at.m + 1);
      sign = c < 0 ? -1 : 1;
      m = std::abs(c) - (kind == -3 ? 0 : 1);
      if (m < 0) bugstop(fl, sl);
      g = (kind == -3 ? ccol : kind == -4 ? rcnt : dcnt) + 1;
      at.m += 2;
      om1 = om2 = om = 0.0;
      if (mode == 2 && kind == -5 && m > 0) {
        const std::int64_t i = findspline(q, at.m);
        const std::int32_t s = q.map(i + 1);
        if (s < 1 || s > spl.splpar1.size()) bugstop(fl, sl);
        const int nc = splcoef(spl, s);
        if (mz + nc > dm.maxcoef) bugstop(fl, sl);
        parcheck(q, spl.splpar1(s), nc);
        const double* th = &q.par(spl.splpar1(s));
        om1 = sign * ddot(w.m1.data() + mz, th, nc);
        if (skip2 == 0) om2 = sign * ddot(w.m2.data() + mz, th, nc);
      }
      if (mode == 3 && kind == -4 && m > 0) {
        const std::int64_t i = findresid(q, at.m);
        if (q.map(i) != 4) bugstop(fl, sl);
        const Element e = element(q, i);
        const LoadBlock b = ld.block(e.d);
        if (b.form() != LoadForm::general || b.rows() != h) bugstop(fl, sl);
        om = sign * b.gradat(u, e.k);
      }
      continue;
    }
    if (kind == 0) bugstop(fl, sl);
    switch (wd) {
      case 2:
      case 3:
      case 9: {
        // The block's value: a parameter, an inner product, a stored value.
        std::int32_t p = 0;
        std::int32_t n = 0;
        if (wd == 2) {
          p = q.map(at.m + 1);
          parcheck(q, p, 1);
        } else if (wd == 3) {
          p = q.map(at.m + 1);
          n = q.map(at.m + 2);
          parcheck(q, p, n);
        }
        // Values: per interval for an ordinary regressor block, else once.
        const std::int64_t nv = wd == 9 ? 1 : (wd == 3 ? (kind == -3 ? std::int64_t{t} * n : n) : 0);
        valcheck(q, at.c, nv);
        const float* x = nv > 0 ? &q.cv(at.c) : nullptr;
        if (kind == -3) {
          ++ccol;
          if (ccol > dm.maxcols) bugstop(fl, sl);
          fa.m = m;
          fa.i = ccol - g + 1;
          fa.first = pr + g * lp;
          fa.out = pr + ccol * lp;
          fa.n = n;
          fa.reg = x;
          fa.wscale = sign;
          if (mode == 1) {
            if (wd == 2) {
              fa.constant = q.par(p);
              factorderiv(5, fa, fl, sl);
            } else if (wd == 3) {
              fa.coef = &q.par(p);
              factorderiv(1, fa, fl, sl);
            } else {
              fa.constant = x[0];
              factorderiv(5, fa, fl, sl);
            }
          } else if (mode == 2 && wd != 9) {
            fa.w1 = w.d1.data();
            fa.w2 = w.d2.data();
            if (wd == 2) {
              fa.gs1 = g1 + (p - 1);
              fa.gs2 = g2 + (p - 1);
              factorderiv(6, fa, fl, sl);
            } else if (n > 0) {
              fa.g1 = g1 + (p - 1);
              fa.g2 = g2 + (p - 1);
              factorderiv(2, fa, fl, sl);
            }
          }
        } else {
          // A residual or duration-spline factor: one value.
          double* fv = kind == -4 ? rv : dv;
          int& fc = kind == -4 ? rcnt : dcnt;
          ++fc;
          if (fc > (kind == -4 ? dm.maxresf : dm.maxdurf)) bugstop(fl, sl);
          if (mode == 1) {
            if (wd == 2) {
              fv[fc - 1] = q.par(p);
            } else if (wd == 3) {
              double sum = 0.0;
              for (int i = 0; i < n; ++i) sum += q.par(p + i) * static_cast<double>(x[i]);
              fv[fc - 1] = sum;
            } else {
              fv[fc - 1] = x[0];
            }
          } else if (wd != 9 && ((mode == 2 && kind == -5) || (mode == 3 && kind == -4))) {
            FactorArgs fb;
            fb.m = m;
            fb.i = fc - g + 1;
            fb.stride = 1;
            fb.first = fv + (g - 1);
            fb.n = n;
            fb.reg = x;
            fb.skip2 = mode == 3 ? 1 : skip2;
            const double wa = mode == 3 ? om : om1;
            const double wb = om2;
            fb.w1 = &wa;
            fb.w2 = &wb;
            double* gg1 = mode == 3 ? &q.grad(1) : g1;
            if (wd == 2) {
              fb.gs1 = gg1 + (p - 1);
              fb.gs2 = g2 != nullptr ? g2 + (p - 1) : nullptr;
              factorderiv(8, fb, fl, sl);
            } else if (n > 0) {
              fb.g1 = gg1 + (p - 1);
              fb.g2 = g2 != nullptr ? g2 + (p - 1) : nullptr;
              factorderiv(4, fb, fl, sl);
            }
          }
        }
        at.c += nv;
        at.m += wd == 2 ? 2 : wd == 3 ? 3 : 1;
        break;
      }
      case 4: {
        if (kind != -4) bugstop(fl, sl);
        if (mode == 1) {
          const Element e = element(q, at.m);
          const LoadBlock b = ld.block(e.d);
          if (b.form() != LoadForm::general || b.rows() != h) bugstop(fl, sl);
          const double v = m == 0 ? 1.0 : prodvec(rv + (g - 1), m);
          b.entry(u, e.k) += sign * v;
        }
        at.m += 4;
        break;
      }
      case 5: {
        if (kind != -5) bugstop(fl, sl);
        const std::int32_t s = q.map(at.m + 1);
        if (s < 1 || s > spl.splpar1.size()) bugstop(fl, sl);
        const int nc = splcoef(spl, s);
        if (mz + nc > dm.maxcoef || cnt.nspl + 1 > dm.maxrefs) bugstop(fl, sl);
        const std::int32_t p0 = spl.splpar1(s);
        parcheck(q, p0, nc);
        const double f = sign * (m > 0 ? prodvec(dv + (g - 1), m) : 1.0);
        if (mode == 1) {
          w.splnum(cnt.nspl + 1) = s;
          dscale(&q.par(p0), f, z + mz, nc);
        } else if (mode == 2) {
          daxpy(w.m1.data() + mz, g1 + (p0 - 1), f, nc);
          if (skip2 == 0) daxpy(w.m2.data() + mz, g2 + (p0 - 1), f, nc);
        }
        ++cnt.nspl;
        mz += nc;
        at.m += 2;
        break;
      }
      default:
        bugstop(fl, sl);
    }
  }
  cnt.ncoef = mz;
  return cnt;
}

}  // namespace kez
