// Hazard integrals and duration splines: the log-survival of a hazard spell at
// its time marks, from a baseline of duration splines (piecewise log-linear in
// the time since each spline's origin) times the exponential of the linear
// predictor of each sub-record, with the derivatives by the spline
// coefficients and by the sub-record predictors.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/layout.h"
#include "common/workspace.h"

namespace kez {

// The spline definitions the baseline reads (views of the statement
// tables): type (1 full effect, 2 full effect with intercept, 3 right effect,
// 4 right effect with intercept), node count, start of the nodes in exprcode,
// first coefficient.
struct SplineView {
  Table<const std::int32_t> spltype;
  Table<const std::int32_t> splnnode;
  Table<const std::int32_t> splnode1;
  Table<const std::int32_t> splpar1;
  Table<const float> exprcode;
};

// The coefficients of duration spline s: one per node and the slope, and the
// intercept of the types that have one.
inline int splcoef(const SplineView& spl, std::int32_t s) {
  return spl.splnnode(s) + 1 + ((spl.spltype(s) == 2 || spl.spltype(s) == 4) ? 1 : 0);
}

// The sizes from which the hazard work arrays are laid out, all run maxima
// over every hazard outcome that the data pass admitted:
// sub-records of a spell, time marks of a spell (E + 1), ordinary factor
// columns, residual and duration-spline factors of a hazard equation,
// hazard outcomes of a case, duration-spline references and coefficients of
// a hazard equation, and duration-spline nodes of a spell (all splines).
struct HazDims {
  std::int64_t maxsub = 1;
  std::int64_t maxmarks = 2;
  std::int64_t maxcols = 0;
  std::int64_t maxresf = 0;
  std::int64_t maxdurf = 0;
  std::int64_t maxhaz = 1;
  std::int64_t maxrefs = 1;
  std::int64_t maxcoef = 1;
  std::int64_t maxnodes = 0;
  // The breakpoint list: spell start, every node inside the spell and every
  // right-effect origin inside it.
  std::int64_t maxbreaks() const { return 1 + maxnodes + maxrefs; }
};

// The hazard work arrays of one case, laid out with the evaluation arrays.
struct HazWork {
  HazDims dims;
  // Baseline: breakpoints, log-hazard, cumulative baseline, slope, and their
  // derivatives by the coefficients (maxcoef x maxbreaks, column-major).
  Table<float> bp;
  Table<double> v, u, s, dv, du, ds;
  // Minus the integrated baseline at the time marks and its derivatives
  // (maxcoef x maxmarks).
  Table<double> g, dg;
  // One outcome's equation: interval predictors and ordinary columns
  // (maxsub x (1 + maxcols)), duration-spline factors, coefficient
  // combination, weights by interval and by coefficient (two sets each),
  // and the list of its duration splines.
  Table<double> pred, durv, z, d1, d2, m1, m2;
  Table<std::int32_t> splnum;
  // Residual factors of every hazard outcome of the case (maxresf per
  // outcome): they live from the values to the derivative pass.
  Table<double> resv;
};

// The piece list of the hazard work (see carvepieces).
template <class F>
void hazpieces(HazWork& w, F&& piece) {
  const HazDims& d = w.dims;
  const SpaceCount nb = d.maxbreaks();
  piece(w.bp, nb);
  piece(w.v, nb);
  piece(w.u, nb);
  piece(w.s, nb);
  piece(w.dv, SpaceCount(d.maxcoef) * nb);
  piece(w.du, SpaceCount(d.maxcoef) * nb);
  piece(w.ds, SpaceCount(d.maxcoef) * nb);
  piece(w.g, d.maxmarks);
  piece(w.dg, SpaceCount(d.maxcoef) * d.maxmarks);
  piece(w.pred, SpaceCount(d.maxsub) * (SpaceCount(1) + d.maxcols));
  piece(w.durv, SpaceCount(d.maxdurf) + 1);
  piece(w.z, d.maxcoef);
  piece(w.d1, d.maxsub);
  piece(w.d2, d.maxsub);
  piece(w.m1, d.maxcoef);
  piece(w.m2, d.maxcoef);
  piece(w.resv, SpaceCount(d.maxhaz) * (SpaceCount(d.maxresf) + 1));
  piece(w.splnum, d.maxrefs);
}

// Lays the hazard work out after the bytes in use (wsfull when it does not
// fit).
void carvehazwork(WorkSpace& ws, HazWork& w, const HazDims& dims, InfoLevels lv);

// One spell. censor 1 censored, 0 event; n sub-records; S the position of
// d1 among the time marks (-j when d1 was inserted at j); E the position of
// the spell's end; marks T(0 .. E) (marks(1) = T(0) = 0); origins of the
// nref duration-spline references.
struct Spell {
  int censor = 1;
  int n = 1;
  int s = 1;
  int e = 1;
  const float* marks = nullptr;
  const float* origins = nullptr;
};

// The two stored integrals of a spell and their derivatives: by the P
// coefficients (di1, di2) and by the n sub-record predictors (di1sub,
// di2sub). Censored: I1 the log-survival to the end, I2 = 0. Event: I1 to
// d1, I2 to the end (not positive); but where the event's window (d1, d2]
// holds less than a thousandth of the hazard before it, which I2 - I1
// would lose, I2 is minus the log-survival over the window alone (so
// positive), integrated over the window itself, with its derivatives.
struct HazResult {
  double i1 = 0.0;
  double i2 = 0.0;
  double* di1 = nullptr;
  double* di2 = nullptr;
  double* di1sub = nullptr;
  double* di2sub = nullptr;
};

// The baseline of one hazard equation: its duration-spline references
// (splnum(r) the spline of reference r, nref of them), the spline
// definitions, and the P coefficients coef in reference order.
struct Baseline {
  Table<const std::int32_t> splnum;
  const SplineView& spl;
  Table<const double> coef;
};

// The integrals of spell sp on the baseline b; pred(1 .. n) the sub-record
// predictors, replaced by their exponentials.
void hazinteg(const Baseline& b, const Spell& sp, Table<double> pred, bool deriv,
              HazResult& out, HazWork& w, InfoLevels lv);

// Minus the integrated baseline at the spell's marks T(0 .. E) into w.g,
// with its derivatives by the coefficients into w.dg (P x (E + 1), leading
// dimension maxcoef).
// Returns the breakpoint count.
int hazspline(const Baseline& b, const Spell& sp, bool deriv, HazWork& w, InfoLevels lv);

// The breakpoints of the spell up to its end `tend`, the log-hazard and slope
// at each, and the cumulative baseline; origins(1 .. nref) those of the
// references. Returns the breakpoint count.
int dsplcum(const Baseline& b, const float* origins, float tend, bool deriv, HazWork& w,
            InfoLevels lv);

// The integrated baseline at the marks T(0 .. E), from the nb breakpoints.
void dsplval(const float* marks, int e, int nb, int p, bool deriv, HazWork& w, InfoLevels lv);

// Inserts value into the ascending list(1 .. count) unless it is present;
// the count then grows by one. A full list (count = cap) is a fault of the
// program.
void insortr(float value, float* list, int& count, int cap, InfoLevels lv);

// Advances the node position `k` and the coefficient position `c` past the
// nodes nodes(k .. last) that are not positive.
void skipnonpos(int& k, int& c, int last, const float* nodes);

// The segment integral expm1(x)/s for x = s L (L when the slope is 0), and
// (x e^x - expm1 x) / x^2, the factor of the slope derivative (1/2 at 0).
double segint(double s, double len);
double slopefac(double x);

}  // namespace kez
