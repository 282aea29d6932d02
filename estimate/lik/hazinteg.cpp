// Hazard integrals and duration splines. The baseline of a spell is merged
// from its duration splines into one list of breakpoints (the spell start,
// every node inside the spell, every right-effect origin inside it); between
// two breakpoints the log-hazard is linear, so each segment integrates
// exactly to exp(v) expm1(sL)/s. The slope derivative of a segment goes
// through (x e^x - expm1 x)/x^2, x = sL, which a short series gives near
// x = 0, where a plain difference of exponentials would lose most digits.
#include "estimate/lik/hazinteg.h"

#include <cmath>

#include "common/fatal.h"
#include "common/vecutil.h"

namespace kez {

void carvehazwork(WorkSpace& ws, HazWork& w, const HazDims& dims, InfoLevels lv) {
  w.dims = dims;
  carvepieces(
      ws, wscarverule, [&](auto&& piece) { hazpieces(w, piece); }, lv);
}

double segint(double s, double len) {
  const double x = s * len;
  // x is 0 only for a zero slope (or one so small that x underflows): the
  // segment then integrates to its length.
  if (x == 0.0) return len;
  return std::expm1(x) / s;
}

double slopefac(double x) {
  if (std::fabs(x) < 1e-3) {
    // Sum over n >= 2 of (n - 1)/n! x^(n-2); the omitted terms are below
    // 1e-18 relative for |x| < 1e-3.
    return 0.5 + x * (1.0 / 3.0 + x * (1.0 / 8.0 + x * (1.0 / 30.0 + x * (1.0 / 144.0 +
                                                                            x / 840.0))));
  }
  return (x * std::exp(x) - std::expm1(x)) / (x * x);
}

void insortr(float value, float* list, int& count, int cap, InfoLevels lv) {
  int i = count;
  for (int k = 0; k < count; ++k) {
    if (list[k] == value) return;
    if (list[k] > value) {
      i = k;
      break;
    }
  }
  if (count >= cap) bugstop(lv);
  for (int k = count; k > i; --k) list[k] = list[k - 1];
  list[i] = value;
  ++count;
}

void skipnonpos(int& k, int& c, int last, const float* nodes) {
  while (k <= last && nodes[k - 1] <= 0.0f) {
    ++k;
    ++c;
  }
}

namespace {

// Spline type codes.
bool hasintercept(int type) { return type == 2 || type == 4; }
bool righteffect(int type) { return type == 3 || type == 4; }

}  // namespace

namespace {

// The breakpoints of the spell up to tend into w.bp (the spell start, every
// node inside the spell, every right-effect origin inside it), ascending;
// returns their count.
int breakpoints(const Baseline& b, const float* origins, float tend, HazWork& w,
                InfoLevels lv) {
  const auto nref = static_cast<int>(b.splnum.size());
  const std::int32_t* splnum = b.splnum.data();
  const SplineView& spl = b.spl;
  const int cap = static_cast<int>(w.dims.maxbreaks());
  float* bp = w.bp.data();
  int nb = 1;
  bp[0] = 0.0f;
  bool atstart = false;
  for (int r = 0; r < nref; ++r) {
    const int sn = splnum[r];
    const int type = spl.spltype(sn);
    const int nk = spl.splnnode(sn);
    if (nk < 0) bugstop(lv);
    // The whole node list lies in the code (checked on its last node).
    const float* nodes = nk > 0 ? &spl.exprcode(spl.splnode1(sn)) : nullptr;
    if (nk > 0 && (&spl.exprcode(spl.splnode1(sn) + nk - 1) != nodes + nk - 1 ||
                   !isincr(nodes, nk)))
      bugstop(lv);
    const float wo = origins[r];
    if (!righteffect(type) || wo >= 0.0f) atstart = true;
    if (righteffect(type) && wo < 0.0f && -wo < tend) insortr(-wo, bp, nb, cap, lv);
    for (int k = 0; k < nk; ++k) {
      const float t = nodes[k] - wo;
      if (t >= tend) break;
      if (t > 0.0f) insortr(t, bp, nb, cap, lv);
    }
  }
  if (!atstart) bugstop(lv);
  return nb;
}

}  // namespace

int dsplcum(const Baseline& b, const float* origins, float tend, bool deriv, HazWork& w,
            InfoLevels lv) {
  const auto nref = static_cast<int>(b.splnum.size());
  const std::int32_t* splnum = b.splnum.data();
  const SplineView& spl = b.spl;
  const auto p = static_cast<int>(b.coef.size());
  const double* coef = b.coef.data();
  const std::int64_t ld = w.dims.maxcoef;
  const float* bp = w.bp.data();
  // 1. Breakpoints.
  const int nb = breakpoints(b, origins, tend, w, lv);

  // 2. Start values: the log-hazard just after each breakpoint holds the
  // jumps there (v_1 the log-hazard at the start), the slopes of every
  // segment, and their derivatives.
  double* v = w.v.data();
  double* u = w.u.data();
  double* s = w.s.data();
  dzero(nb, v);
  dzero(nb, u);
  dzero(nb, s);
  double* dv = w.dv.data();
  double* du = w.du.data();
  double* ds = w.ds.data();
  if (deriv) {
    for (int j = 0; j < nb; ++j) {
      dzero(p, dv + j * ld);
      dzero(p, du + j * ld);
      dzero(p, ds + j * ld);
    }
  }
  int cp = 0;  // coefficients used so far
  for (int r = 0; r < nref; ++r) {
    const int sn = splnum[r];
    const int type = spl.spltype(sn);
    const int nk = spl.splnnode(sn);
    const float* nodes = nk > 0 ? &spl.exprcode(spl.splnode1(sn)) : nullptr;
    const float wo = origins[r];
    const double wd = wo;
    const int ic = hasintercept(type) ? 1 : 0;
    if (cp + ic + nk + 1 > p) bugstop(lv);
    const int c0 = cp;            // the intercept, when there is one
    const int cb = cp + ic;       // slope b_0; b_k at cb + k
    int jstart = 1;               // the breakpoint where the spline begins
    if (!righteffect(type) || wo >= 0.0f) {
      if (ic) {
        v[0] += coef[c0];
        if (deriv) dv[c0] += 1.0;
      }
      if (wo > 0.0f) {
        // From the origin (spell time -w) forward to the spell start.
        int k = 1;
        int c = 0;
        skipnonpos(k, c, nk, nodes);
        double prev = 0.0;
        while (k <= nk && nodes[k - 1] < wo) {
          const double len = static_cast<double>(nodes[k - 1]) - prev;
          v[0] += len * coef[cb + c];
          if (deriv) dv[cb + c] += len;
          prev = nodes[k - 1];
          ++k;
          ++c;
        }
        const double len = wd - prev;
        v[0] += len * coef[cb + c];
        if (deriv) dv[cb + c] += len;
      } else if (wo < 0.0f) {
        // Full effect before its origin: backwards from the origin to the
        // spell start, piece by piece of the node intervals.
        for (int k = 0; k <= nk; ++k) {
          const double lo = k == 0 ? -HUGE_VAL : static_cast<double>(nodes[k - 1]);
          const double hi = k == nk ? HUGE_VAL : static_cast<double>(nodes[k]);
          const double len = std::fmin(hi, 0.0) - std::fmax(lo, wd);
          if (len > 0.0) {
            v[0] -= len * coef[cb + k];
            if (deriv) dv[cb + k] -= len;
          }
        }
      }
    } else {
      // Right effect whose origin lies inside the spell: nothing before it,
      // the intercept as a jump at its breakpoint.
      int pos = 0;
      if (rfind(-wo, bp, nb, pos) == 0) bugstop(lv);
      jstart = pos;
      if (ic) {
        v[pos - 1] += coef[c0];
        if (deriv) dv[(pos - 1) * ld + c0] += 1.0;
      }
    }
    // Slopes: segment j has the slope of the node interval that holds its
    // start, that is slope b_k with k the number of nodes at or before it
    // (a node exactly at the spell start switches slopes there).
    int k = 0;
    for (int j = jstart; j <= nb; ++j) {
      while (k < nk && static_cast<float>(nodes[k] - wo) <= bp[j - 1]) ++k;
      s[j - 1] += coef[cb + k];
      if (deriv) ds[(j - 1) * ld + cb + k] += 1.0;
    }
    cp += ic + nk + 1;
  }
  if (cp != p) bugstop(lv);

  // 3. Integration over the segments.
  for (int j = 1; j < nb; ++j) {
    const double len = static_cast<float>(bp[j] - bp[j - 1]);
    const double sl = s[j - 1];
    const double ev = std::exp(v[j - 1]);
    const double e1 = segint(sl, len);
    v[j] += v[j - 1] + sl * len;
    u[j] = u[j - 1] + ev * e1;
    if (deriv) {
      const double h = ev * len * len * slopefac(sl * len);
      const double* dvp = dv + (j - 1) * ld;
      const double* dup = du + (j - 1) * ld;
      const double* dsp = ds + (j - 1) * ld;
      double* dvj = dv + j * ld;
      double* duj = du + j * ld;
      for (int c = 0; c < p; ++c) {
        dvj[c] += dvp[c] + len * dsp[c];
        duj[c] = dup[c] + ev * e1 * dvp[c] + h * dsp[c];
      }
    }
  }
  return nb;
}

void dsplval(const float* marks, int e, int nb, int p, bool deriv, HazWork& w, InfoLevels lv) {
  const std::int64_t ld = w.dims.maxcoef;
  const float* bp = w.bp.data();
  const double* v = w.v.data();
  const double* u = w.u.data();
  const double* s = w.s.data();
  if (marks[1] < bp[0]) bugstop(lv);
  double* g = w.g.data();
  double* dg = w.dg.data();
  int i = 0;  // 0-based: breakpoint i + 1
  for (int jm = 0; jm <= e; ++jm) {
    const float t = marks[jm];
    if (t < bp[0]) bugstop(lv);
    // The marks ascend, so the breakpoint search goes on from the last one.
    while (i + 1 < nb && bp[i + 1] <= t) ++i;
    while (i > 0 && bp[i] > t) --i;
    double* dgj = dg + jm * ld;
    if (t == bp[i]) {
      g[jm] = -u[i];
      if (deriv)
        for (int c = 0; c < p; ++c) dgj[c] = -w.du.data()[i * ld + c];
      continue;
    }
    const double d = static_cast<float>(t - bp[i]);
    const double ev = std::exp(v[i]);
    const double a = ev * segint(s[i], d);
    g[jm] = -(u[i] + a);
    if (deriv) {
      const double h = ev * d * d * slopefac(s[i] * d);
      const double* dui = w.du.data() + i * ld;
      const double* dvi = w.dv.data() + i * ld;
      const double* dsi = w.ds.data() + i * ld;
      for (int c = 0; c < p; ++c) dgj[c] = -(dui[c] + dvi[c] * a + dsi[c] * h);
    }
  }
}

int hazspline(const Baseline& b, const Spell& sp, bool deriv, HazWork& w, InfoLevels lv) {
  const HazDims& d = w.dims;
  const std::int64_t nref = b.splnum.size(), p = b.coef.size();
  const int e = sp.e;
  if (nref < 1 || nref > d.maxrefs || p > d.maxcoef || e < 1 || e + 1 > d.maxmarks)
    bugstop(lv);
  const int nb = dsplcum(b, sp.origins, sp.marks[e], deriv, w, lv);
  dsplval(sp.marks, e, nb, static_cast<int>(p), deriv, w, lv);
  return nb;
}

namespace {

// Minus the integral of the baseline over (t0, t1], taken piece by piece of
// the segments between the nb breakpoints, each piece from the log-hazard at
// its own start (so that a small hazard late in a spell is not lost against
// the hazard before it). With dw its derivatives by the p coefficients,
// times scale, are added into dw.
double windowint(float t0, float t1, int nb, int p, double scale, double* dw, const HazWork& w) {
  const std::int64_t ld = w.dims.maxcoef;
  const float* bp = w.bp.data();
  const double* v = w.v.data();
  const double* s = w.s.data();
  int i = 0;
  while (i + 1 < nb && bp[i + 1] <= t0) ++i;
  double sum = 0.0;
  for (; i < nb; ++i) {
    const float lo = bp[i] > t0 ? bp[i] : t0;
    const bool last = i + 1 >= nb || bp[i + 1] >= t1;
    const float hi = last ? t1 : bp[i + 1];
    if (hi > lo) {
      const double off = static_cast<float>(lo - bp[i]);
      const double len = static_cast<float>(hi - lo);
      const double ev = std::exp(v[i] + s[i] * off);
      const double a = ev * segint(s[i], len);
      sum += a;
      if (dw != nullptr) {
        const double h = ev * len * len * slopefac(s[i] * len);
        const double* dvi = w.dv.data() + i * ld;
        const double* dsi = w.ds.data() + i * ld;
        for (int c = 0; c < p; ++c) dw[c] -= scale * ((dvi[c] + off * dsi[c]) * a + dsi[c] * h);
      }
    }
    if (last) break;
  }
  return -sum;
}

// Below this share of the hazard before it, a window's hazard is taken
// over the window itself (I2 - I1 would keep fewer than 13 digits of it).
constexpr double windowshare = 1e-3;

}  // namespace

void hazinteg(const Baseline& b, const Spell& sp, Table<double> predv, bool deriv,
              HazResult& out, HazWork& w, InfoLevels lv) {
  const auto p = static_cast<int>(b.coef.size());
  double* pred = predv.data();
  const int n = sp.n;
  const int e = sp.e;
  const int j = sp.s < 0 ? -sp.s : sp.s;  // the mark of d1
  if (n < 1 || n > w.dims.maxsub || j > e || (sp.censor != 0 && sp.censor != 1))
    bugstop(lv);
  if (predv.size() < n) bugstop(lv);
  // 1. Exponentials of the predictors.
  expvec(pred, pred, n);
  // 2. The baseline at the marks.
  const int nb = hazspline(b, sp, deriv, w, lv);
  const double* g = w.g.data();
  const double* dg = w.dg.data();
  const std::int64_t ld = w.dims.maxcoef;
  if (deriv) {
    dzero(p, out.di1);
    dzero(p, out.di2);
    dzero(n, out.di1sub);
    dzero(n, out.di2sub);
  }
  // 3-5. Interval by interval: its sub-record (the intervals on either side
  // of an inserted d1 share one), its share of the log-survival, and where
  // the share goes.
  double i1 = 0.0;
  double i2 = 0.0;
  const bool event = sp.censor == 0;
  for (int l = 1; l <= e; ++l) {
    const int sub = (sp.s < 0 && l > j) ? l - 1 : l;
    if (sub > n) bugstop(lv);
    const double ex = pred[sub - 1];
    const double ul = (g[l] - g[l - 1]) * ex;
    const bool first = !event || l <= j;  // counts towards I1
    if (first) i1 += ul;
    if (event) i2 += ul;
    if (deriv) {
      const double* dgl = dg + l * ld;
      const double* dgp = dg + (l - 1) * ld;
      if (first) {
        for (int c = 0; c < p; ++c) out.di1[c] += (dgl[c] - dgp[c]) * ex;
        out.di1sub[sub - 1] += ul;
      }
      if (event) {
        for (int c = 0; c < p; ++c) out.di2[c] += (dgl[c] - dgp[c]) * ex;
        out.di2sub[sub - 1] += ul;
      }
    }
  }
  // An event whose window holds little hazard against the hazard before it
  // would be lost in I2 - I1: its window is integrated over itself and
  // stored instead, as minus its log-survival (a positive I2 says so).
  if (event) {
    double wv = 0.0;
    for (int l = j + 1; l <= e; ++l) {
      const int sub = sp.s < 0 ? l - 1 : l;
      wv += windowint(sp.marks[l - 1], sp.marks[l], nb, p, 0.0, nullptr, w) * pred[sub - 1];
    }
    if (std::fabs(wv) < windowshare * std::fabs(i1)) {
      i2 = -wv;
      if (deriv) {
        dzero(p, out.di2);
        dzero(n, out.di2sub);
        for (int l = j + 1; l <= e; ++l) {
          const int sub = sp.s < 0 ? l - 1 : l;
          const double ex = pred[sub - 1];
          out.di2sub[sub - 1] -= windowint(sp.marks[l - 1], sp.marks[l], nb, p, -ex, out.di2, w) * ex;
        }
      }
    }
  }
  out.i1 = i1;
  out.i2 = i2;
}

}  // namespace kez
