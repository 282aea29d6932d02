// The closed form of the probit outcomes' residuals that are not integrated
// out: their joint covariance from every distribution that loads them,
// conditional on the continuous outcomes' residuals where a distribution
// loads both, turned into standard deviations and correlations, with the
// blocks of correlated outcomes (at most three each) and the conditional
// shift of their means (lnlclosed); and the chain of the derivatives that the
// contributions produced back onto the covariances, the loadings, the
// continuous residual covariance and the continuous linear predictors
// (lnlclosedgrad).
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/distcov.h"
#include "estimate/lik/eqeval.h"

namespace kez {

struct CondWork;

// What the closed form reads of the case and the run.
struct ClosedIn {
  const CaseView* c = nullptr;
  // The probit and the continuous outcomes' loadings; mode 2 adds into
  // their dload.
  ClassLoads* lp = nullptr;
  ClassLoads* lc = nullptr;
  const DistView* dv = nullptr;
  CovStore* cov = nullptr;  // covariances; mode 2 adds into its dcov
  std::int64_t nprobit = 0, ncont = 0;
  const double* n01 = nullptr;  // per probit outcome: 1.0 when its residual is the implicit one
  // The continuous outcomes (ncont > 0): S^-1 (ncont x ncont), the residuals
  // e = y - mean and w = S^-1 e.
  const double* sinv = nullptr;
  const double* e = nullptr;
  const double* w = nullptr;
  // Residuals integrated out of continuous models (1), not (-1), none (0).
  int contintflag = 0;
  // The draws conditioned on the continuous residuals (contintflag -1):
  // their arrays, or null.
  CondWork* cond = nullptr;
  // The shift is formed at every node from the node's continuous residuals
  // (they are integrated out of the continuous outcomes at the nodes): mode
  // 1 leaves it at zero and keeps the summed cross block in the scratch's
  // bt; mode 2 reads xs (P x Y), the integrated derivatives by the shift
  // times the node's e', in place of dshift.
  bool nodeshift = false;
  const double* xs = nullptr;
};

// The draws of integrated distributions that continuous outcomes load
// without integrating them, conditioned on the case's continuous residuals:
// per such distribution and draw its covariance given them (m x m) and its
// mean given them (m), the derivatives of the integrated log-likelihood by
// both (filled by the integration), and the scratch of one draw's cross
// block with the continuous outcomes and that block times S^-1 (m x Y
// each). The blocks lie distribution after distribution, draw after draw;
// voff and ioff hold each distribution's first (0-based; -1 when the case
// does not condition it).
struct CondWork {
  Table<double> V, I, dV, dI, G, GS;
  Table<std::int64_t> voff, ioff;
  bool active = false;     // the current case conditions some draw
  std::int64_t nv = 0, ni = 0;  // the current case's lengths of V and I
  std::int64_t slots = 0;  // derivative slots the integration needs for dV and dI
};

// Whether the case conditions distribution d's draws on its continuous
// residuals: d is a normal distribution the case integrates and its
// continuous outcomes load it.
bool conddist(const CaseView& c, const DistView& dv, std::int64_t d);

// The largest demands of the conditional continuous residuals over the
// cases: value and vector elements, outcomes and dimension.
struct CondDims {
  std::int64_t nv = 0, ni = 0, y = 0, m = 0;
};
// Widens cd by case c (contintflag -1; otherwise nothing to widen).
void conddimscase(CondDims& cd, const CaseView& c, const DistView& dv, int contintflag);

// Lays CondWork out for the largest case (contintflag -1; with another flag
// the arrays are empty).
void carvecond(WorkSpace& ws, const CondDims& cd, const DistView& dv, int contintflag,
               CondWork& cw, InfoLevels lv);

// Scratch of the closed form, for the largest case: per distribution its
// probit loadings (P x K) and continuous loadings (Y x K) made dense, the
// product of the first with the draws' covariance, a cross block (P x Y),
// their sum over the distributions and a further one, the derivatives of the loadings and of the cross block,
// and the derivative by S^-1 (Y x Y), K the largest number of draw elements
// (dimension times draws) of a distribution in a case.
struct ClosedWork {
  Table<double> lp, lc, lps, b, bt, t, dlp, dlc, db, dsinv, dw;
  // Mode 1 found a distribution that loads probit and continuous outcomes.
  bool cross = false;
};

// The sizes of the scratch: P probit and Y continuous outcomes, K draw
// elements.
void carveclosed(WorkSpace& ws, std::int64_t P, std::int64_t Y, std::int64_t K, ClosedWork& cw,
                 InfoLevels lv);

// The largest number of draw elements of a distribution that loads probit
// outcomes without being integrated, over the case.
std::int64_t closeddraws(const CaseView& c, const DistView& dv);

// The closed form's results: E (P x P) the standard deviations and
// correlations of the probit residuals that are not integrated, shift (P)
// their conditional means, block (P, then P links) the block numbers of
// correlated outcomes, indep whether E is diagonal.
struct ClosedOut {
  Table<double> E;
  Table<double> shift;
  Table<std::int32_t> block;
  bool indep = true;
};

// What the derivative pass reads and adds into: the derivatives by the
// standard deviations and correlations (the correlations' halved in both
// triangles; overwritten), by the shift, and, added into, by S and by the
// continuous linear predictors.
struct ClosedGrad {
  Table<double> dE;
  Table<const double> dshift;
  Table<double> dS;
  double* dmean = nullptr;
};

// E := the covariance of the probit residuals that are not integrated,
// conditional on the continuous residuals, then standard deviations on its
// diagonal (1 for an outcome with the implicit residual) and correlations
// off it; shift := their conditional means; the blocks of correlated
// outcomes; indep. With in.cond (continuous outcomes loading integrated
// draws without integrating them), also the conditional covariance and
// mean of each such draw given the continuous residuals, in in.cond, with
// or without probit outcomes. Returns 0, 1 (correlated blocks larger than
// three: message), 2 (a singular covariance: message) or 3 (a covariance
// that is not finite).
int lnlclosed(const ClosedIn& in, ClosedOut& out, ClosedWork& cw, InfoLevels lv);

// The derivative pass, with out as lnlclosed left it: adds the derivatives
// by the distributions' covariances into cov->dcov, by the loadings into
// the classes' dload, by S into g.dS and by the continuous linear
// predictors into g.dmean; with in.cond, first the derivatives by the
// conditioned draws' covariances and means (in.cond->dV, dI) the same way.
void lnlclosedgrad(const ClosedIn& in, const ClosedOut& out, const ClosedGrad& g,
                   ClosedWork& cw, InfoLevels lv);

}  // namespace kez
