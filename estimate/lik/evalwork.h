// The arrays the model equations of one case are evaluated in: their sizes,
// run maxima over every prepared case (found once by walking each case's
// mapped lists), their place in the work space, and their binding to one
// case (its outcome counts, storage groups, class codes and the starts of
// its loading blocks).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/fatal.h"
#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/data/casestore.h"
#include "estimate/data/scratch.h"
#include "estimate/lik/eqeval.h"
#include "estimate/lik/hazinteg.h"

namespace kez {

// The integration tables of the run, kept for the residual dimensions that
// have integration points, in order: per distribution whether its
// dimensions have points, per such dimension its number of points and the
// offset of its Gauss-Hermite rule; the rules' abscissae and weights.
// limit, offset and haspoints run over every dimension of the distributions
// that have points in some dimension (haspoints: 1 where the dimension has
// its own, and is then among the dimensions a case's intdimuse lists).
struct IntegTabs {
  std::vector<std::int32_t> intflag, limit, offset, haspoints;
  Table<const double> nodes, weights;
};

// The integration tables from the per-dimension numbers of points and rule
// offsets of every residual dimension.
IntegTabs integtabs(Table<const std::int32_t> distdim, Table<const std::int32_t> intpoints,
                    Table<const std::int32_t> ghqoffset, Table<const double> nodes,
                    Table<const double> weights);

// The duration-spline definitions of the statement tables.
SplineView splview(const SpecTabs& t);

// The largest demands of one case, over all cases.
struct EvalDims {
  std::int64_t nslots = 0;  // parameter slots of the case gradient
  std::int64_t ndist = 0;
  // Per class k (1 to 8): its outcomes in one case (class 8: the
  // multinomial-logit equations), and the entries of its loading blocks.
  std::array<std::int64_t, neqclass + 1> rows{};
  std::array<std::int64_t, neqclass + 1> loads{};
  std::int64_t lprows = 0;  // logit and probit outcomes of one case together
  std::int64_t blocks = 0;  // factor blocks of one equation
  HazDims haz;
};

// The shape of one case's equations, as its mapped list gives it: the
// blocks of its largest equation and the demands of its hazard equations
// and spells. Adds them into d (taking maxima).
void caseshape(const CaseView& c, const SplineView& spl, EvalDims& d, InfoLevels lv);

// Widens the run maxima d (nslots and ndist set) by case c.
void evaldimscase(EvalDims& d, const CaseView& c, Table<const std::int32_t> distdim,
                  const SplineView& spl, InfoLevels lv);

// The run maxima over every case of the store.
EvalDims evaldims(const CaseStore& s, Table<const std::int32_t> distdim, const SplineView& spl,
                  std::int64_t nslots, InfoLevels lv);

// The evaluation arrays of one case, laid out once for the largest.
struct CaseWork {
  EvalDims dims;
  EqArrays a;
  SplineView spl;
  HazWork hw;
  double caselnl = 0.0;
  Table<double> grad;  // the case gradient over the parameter slots
  // Per class k: the start of each distribution's loading block (0-based
  // offsets, entry 1 at start + 1), the loadings and their derivatives.
  std::array<Table<std::int64_t>, neqclass + 1> start;
  std::array<Table<double>, neqclass + 1> load, dload;
  // Predictor matrices and their weights (rows x (1 + blocks)).
  Table<double> lpp, lpw, contp, contw, binp, binw, nbdp, nbdw, nbip, nbiw, poip, poiw, mnlp,
      mnlw;
  Table<double> bounds, dbounds, n01;
  Table<double> i1, i2, di1, di2;
};

// Lays the arrays out after the bytes in use (wsfull when they do not fit).
void carvecasework(WorkSpace& ws, const EvalDims& d, const SplineView& spl, CaseWork& w,
                   InfoLevels lv);

// Binds the arrays to case c: its counts, the starts of its storage groups,
// the class codes of every distribution and the starts of the loading
// blocks (a general block holds class outcomes x dimension x draws entries,
// a one-element-per-outcome block two per outcome); zeroes the loadings and
// their derivatives. noloads says that every class code of the case is -1
// (no loading block at all), which spares the layout and the clearing.
void bindcase(const CaseView& c, Table<const std::int32_t> distdim, CaseWork& w, InfoLevels lv,
              bool noloads = false);

// Zeroes the loadings and their derivatives of the case bound last, for a
// case of the same shape (the same counts, class codes and draws), whose
// layout bindcase would give again.
void clearloads(CaseWork& w);

}  // namespace kez
