// Model equations evaluated per class: the interpreters of the mapped
// element lists (mapeqeval for one outcome, evalmapeq for one hazard spell),
// the class evaluators that walk the outcomes of each equation class, the
// dispatcher over the classes, and the small kernels they share. Mode 1
// forms the linear predictors, loadings, bounds and count constants from the
// parameters; mode 2 chains the derivatives by those quantities back onto
// the parameters through the same lists.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/loadblock.h"
#include "estimate/lik/eqcomp.h"
#include "estimate/lik/hazinteg.h"

namespace kez {

// The two running positions in mapmoel and casevals (1-based), shared by
// the evaluators of one case in dispatch order.
// e counts the equations met so far (their compiled form, when the case has
// one, is entry e of its list).
struct EqCursor {
  std::int64_t m = 1;
  std::int64_t c = 1;
  std::int32_t e = 0;
};

// What every evaluator reads of a case, and the case gradient it writes.
struct EqCase {
  Table<const std::int32_t> map;  // mapmoel
  Table<const float> cv;          // casevals
  Table<const double> par;        // parameter values (every slot)
  Table<double> grad;             // case gradient (same slots)
  Table<const std::int32_t> dim;  // distdim
  std::int32_t npar = 0;          // model parameters: npar + 1 is an open threshold
  InfoLevels lv;
  // The case's compiled equations (none: every equation is interpreted).
  CompCase comp;
};

// A predictor matrix with its weight matrix: rows x (1 + factor columns),
// column-major, entry (u, j) at u + j x stride; column 0 the linear
// predictors (and in the weights the derivatives by them).
struct PredMat {
  std::int64_t stride = 0;
  Table<double> p;
  Table<double> w;
  double at(std::int64_t u, std::int64_t j) const { return p(u + j * stride); }
  double& at(std::int64_t u, std::int64_t j) { return p(u + j * stride); }
  double wt(std::int64_t u, std::int64_t j) const { return w(u + j * stride); }
  double& wt(std::int64_t u, std::int64_t j) { return w(u + j * stride); }
};

// The hazard results of a case: the two stored integrals of every spell and
// their derivative columns by every parameter slot (slots x outcomes).
struct HazOut {
  Table<double> i1;
  Table<double> i2;
  Table<double> di1;
  Table<double> di2;
};

// Everything the class evaluators of one case work on.
struct EqArrays {
  // Outcome counts: the eight classes, the multinomial-logit models and
  // their equation sum; ARMA and CAR(1) distributions of the run.
  std::int64_t nhaz = 0, nlogit = 0, nprobit = 0, ncont = 0;
  std::int64_t nbinom = 0, nnegbin = 0, npois = 0, nmnl = 0, nmnleq = 0;
  std::int64_t narma = 0;
  // Logit and probit share one matrix (logit rows first), their bounds and
  // bound derivatives (row r: lower at r, upper at stride + r) and the
  // probit outcomes' N(0,1) flags.
  PredMat lp;
  Table<double> bounds, dbounds;
  Table<double> n01;
  PredMat cont, binom, nbdisp, nbinc, pois, mnl;
  ClassLoads lhaz, llogit, lprobit, lcont, lbinom, lnegbin, lpois, lmnl;
  // Hazard: the spline tables, the work arrays and the results.
  const SplineView* spl = nullptr;
  HazWork* hw = nullptr;
  HazOut haz;
  // The case log-likelihood, which receives the count constants.
  double* caselnl = nullptr;
  // The starts of the five storage groups in casevals and mapmoel and the
  // lengths of the two lists (header words 12-17 and 19-24).
  std::int64_t cvgroup[5] = {1, 1, 1, 1, 1};
  std::int64_t mapgroup[5] = {1, 1, 1, 1, 1};
  std::int64_t cvlen = 0, maplen = 0;
  // Where each class's values begin in casevals (class k at k, in the
  // order hazard, logit, probit, continuous, binomial, negative binomial,
  // Poisson, multinomial logit): set by the dispatch in mode 1 for the
  // contributions, which read the fixed blocks there.
  std::int64_t cvclass[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Per distribution: set when its residual derivatives are needed.
  Table<const std::int32_t> distflag;
};

// ---- kernels ---------------------------------------------------------------

// The product of m consecutive doubles (1 for m = 0).
double prodvec(const double* x, int m);
// y(i) := a x(i) + y(i), x single precision.
void addscaled(double a, const float* x, double* y, int n);
// pred(t) += sign x the product of the m columns from `first` at row t, for
// t = 1 .. rows (columns `stride` apart); m = 1 adds (subtracts) a column.
void accprod(int m, int rows, std::int64_t stride, double* pred, const double* first, int sign);
// One block of a term whose m blocks lie in columns `stride` apart from
// `first`, block i (1-based) being the one differentiated, over `rows` rows
// with row weights w.
struct TermBlocks {
  int m = 1;
  int i = 1;
  int rows = 1;
  std::int64_t stride = 1;
  const double* first = nullptr;
  const double* w = nullptr;
};
// Adds w x (product of the other blocks), summed over the rows, to g.
void termprodsum(const TermBlocks& b, double& g);
// Adds w x (product of the other blocks) x regressor k of the row to g[k],
// the n regressors of each row consecutive in reg.
void termprodvec(const TermBlocks& b, int n, const float* reg, double* g);

// The arguments of the factor kernels (a hazard equation's blocks over the
// rows of a spell). Columns are `stride` apart; the block's own column is
// index i of the m columns from `first`.
struct FactorArgs {
  int m = 1;
  int i = 1;
  int n = 0;
  int rows = 1;
  std::int64_t stride = 1;
  const double* coef = nullptr;
  double constant = 0.0;
  double* out = nullptr;
  const double* first = nullptr;
  double* g1 = nullptr;
  double* gs1 = nullptr;
  const double* w1 = nullptr;
  double* g2 = nullptr;
  double* gs2 = nullptr;
  const double* w2 = nullptr;
  int skip2 = 0;
  const float* reg = nullptr;
  // Multiplies every weight (the sign of the term).
  double wscale = 1.0;
};
// The kernels of a hazard equation's factors over the rows (one row for a
// factor of a residual or duration-spline term). factorinner: out(t) :=
// reg(t)' coef; factorfill: out(t) := constant; factorgradvec: g(k) += w(t)
// x (product of the other columns at t) x reg(t, k), both sets;
// factorgradsum: gs += w(t) x (product of the other columns at t), both
// sets. The second set is skipped when skip2 is not 0; wscale multiplies
// every weight.
void factorinner(const FactorArgs& a);
void factorfill(const FactorArgs& a);
void factorgradvec(const FactorArgs& a);
void factorgradsum(const FactorArgs& a);

// ---- interpreters ----------------------------------------------------------

// The row of one outcome's equation: its row of the predictor matrix, its
// loading row u, the class's loadings (null for an equation without
// residuals) and the slot that receives 1.0 when the equation holds N(0,1)
// (null where the class has no such flag).
struct EqRow {
  std::int64_t row = 0;
  std::int64_t u = 0;
  PredMat* pm = nullptr;
  ClassLoads* ld = nullptr;
  double* n01 = nullptr;
};

// One mapped equation. Mode 1 forms the predictor, the block columns and
// the loadings; mode 2 chains the derivative by the predictor
// (pm.wt(row, 0)) and by the loadings onto the parameters.
void mapeqeval(int mode, const EqRow& r, const EqCase& q, EqCursor& at);

// A residual element: its distribution d and its element k of the
// distribution's draws.
struct Element {
  std::int32_t d;
  std::int64_t k;
};

// Residual element e of outcome u's equation, in a term of sign `sign`
// whose other blocks multiply to v: its share of the class's loadings by the
// distribution's class code (0 the general block, 4 the one element of the
// outcome, 1 nothing).
void loadelem(const EqCase& q, const Element& e, std::int64_t u, ClassLoads* ld, int sign,
              double v);

// A compiled equation (see eqcomp.h) of row r. Mode 1 forms the predictor
// term by term, each term's value as the interpreter forms it, and the
// residuals' loadings; mode 2 adds each term's weight times its values to
// its parameters' gradients. The block columns are not kept: nothing but
// the interpreter's own derivative pass reads them.
[[gnu::always_inline]] inline void runcomp(int mode, const EqRow& r, const EqCase& q,
                                           const CompEq& ce) {
  const CompTerm* t = q.comp.term + ce.first;
  const CompTerm* end = t + ce.nterms;
  const double* par = q.par.data() - 1;
  const float* cv = q.cv.data() + (ce.c0 - 2);  // value val of the equation at cv[val]
  PredMat& pm = *r.pm;
  if (mode == 2) {
    Table<double> grad = q.grad;  // a view of the case gradient, to add into
    compgrad(t, end, grad.data() - 1, cv, pm.wt(r.row, 0));
    return;
  }
  if (ce.n01 != 0) {
    if (r.n01 == nullptr) bugstop(q.lv);
    *r.n01 = 1.0;
  }
  // The predictor term by term from zero, a residual term's loading as the
  // term comes (a general block's in line).
  double pred = 0.0;
  for (const CompTerm* c = t; c != end; ++c) {
    if (c->n != 0) {
      compadd(*c, par, cv, pred);
      continue;
    }
    const Element e{compresid(*c), c->slot};
    if (r.ld != nullptr && r.ld->form(e.d) == LoadForm::general) {
      r.ld->block(e.d).entry(r.u, e.k) += compsign(*c) * 1.0;
    } else {
      loadelem(q, e, r.u, r.ld, compsign(*c), 1.0);
    }
  }
  pm.at(r.row, 0) = pred;
}

// The duration splines a hazard equation met: their count and total number
// of coefficients.
struct HazEqCount {
  int nspl = 0;
  int ncoef = 0;
};

// One hazard equation: outcome u of h hazard outcomes over the t intervals
// of its spell, the class's loadings, the spline tables, the work arrays,
// and in mode 2 the two gradient blocks of the outcome (the second skipped
// when skip2 is not 0).
struct HazEq {
  std::int64_t h = 0;
  std::int64_t u = 0;
  int t = 0;
  ClassLoads* ld = nullptr;
  const SplineView* spl = nullptr;
  HazWork* w = nullptr;
  double* g1 = nullptr;
  double* g2 = nullptr;
  int skip2 = 0;
};

// Mode 1: interval predictors, ordinary columns, residual and spline factors,
// the coefficient combination and the loadings. Mode 2: after hazinteg, the
// derivatives of the two integrals by the parameters into g1 and g2. Mode 3:
// the loading derivatives onto the case gradient.
HazEqCount evalmapeq(int mode, const EqCase& q, EqCursor& at, const HazEq& e);

// ---- class evaluators ------------------------------------------------------

void eqcontin(int mode, const EqCase& q, EqCursor& at, EqArrays& a);
void eqhazard(int mode, bool deriv, const EqCase& q, EqCursor& at, EqArrays& a);
void eqlogit(int mode, const EqCase& q, EqCursor& at, EqArrays& a);
void eqprobit(int mode, const EqCase& q, EqCursor& at, EqArrays& a);
void eqbinomial(int mode, const EqCase& q, EqCursor& at, EqArrays& a);
// Returns 1 when a dispersion of the plain form is not above 0 (its message
// written), else 0.
int eqnegbin(int mode, const EqCase& q, EqCursor& at, EqArrays& a);
void eqpoisson(int mode, const EqCase& q, EqCursor& at, EqArrays& a);
void eqmultinom(int mode, const EqCase& q, EqCursor& at, EqArrays& a);

// Every class with outcomes in the case, in the order continuous, hazard,
// logit, probit, binomial, negative binomial, Poisson, multinomial logit,
// each from its storage group. Returns 1 when the evaluation of the case
// failed (the negative binomial dispersion), else 0.
int eqdispatch(int mode, bool deriv, const EqCase& q, EqArrays& a);

}  // namespace kez
