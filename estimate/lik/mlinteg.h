// The integration of one case over its residual draws, level by level of
// their nesting: an explicit walk (evaluate a node, close a level, combine a
// level into its parent, done) over the odometers of the integrated
// distributions, with the node sums of each level kept on the log scale
// relative to their largest term.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/distcov.h"
#include "estimate/lik/evalwork.h"
#include "estimate/lik/nodes.h"

namespace kez {

struct CaseWork;
struct NodeWork;

// What the integration reads for the whole run: the distributions, their
// covariances, the parameters (for finite mixtures), the Gauss-Hermite table
// and the numbers of points of the residual dimensions that have them, and
// per distribution whether its dimensions have points.
struct IntegRun {
  const DistView* dv = nullptr;
  const CovStore* cov = nullptr;
  GhqTab gh;
  // Per dimension of the distributions with points: its number of points
  // (0: none, never active) and whether it has them.
  Table<const std::int32_t> limit, haspoints;
  Table<const std::int32_t> intflag;  // per distribution
};

// The integration's scratch, laid out once for the largest case.
struct IntegWork {
  Table<std::int32_t> digtab;  // outcomes x distributions: the draw each outcome uses
  Table<std::int32_t> digit;   // per dimension of the distributions with points
  Table<std::int32_t> dimuse;  // the same: 1 where the case integrates it
  Table<std::int32_t> path;    // per level: its distribution
  Table<std::int32_t> rem;     // per distribution: the draw being integrated
  Table<std::int32_t> pos;     // per distribution: its first residual dimension with points
  Table<std::int32_t> used;    // per level: a node below contributed
  Table<double> A, S, M, W;    // per level (0 .. depth + 1)
  Table<double> e;             // node values, per residual dimension with points
  Table<double> R, fwork;      // per distribution its factor (max dim squared), scratch
  // With derivatives: per distribution the derivatives of its factor by its
  // covariance (max dim to the fourth) and the start of its factor
  // derivatives among the slots; a zero vector of the largest dimension;
  // per level the derivatives of the log accumulator and of the node sum
  // by every slot (nslot each, levels 1 .. depth + 2).
  Table<double> Dfac, zeros, gA, gS;
  // Per distribution, at a node of the quick road: the derivative by its
  // node value (one dimension) as the node's outcomes add it up.
  Table<double> gnode;
  Table<std::int64_t> droff;
  std::int64_t nslot = 0;
  // Per level, for the log accumulator's derivatives (gA) and for the node
  // sum's (gS): the slots written since the level's draw began, as a list
  // (nslot each, with its length) and a mark per slot, so that moving the
  // derivatives between levels touches only the slots that the outcomes
  // below use. Every slot off the lists holds zero.
  Table<std::int32_t> wlist, wcount;
  Table<char> wmark;
};

// The sizes of the scratch: at most T outcomes, ndist distributions, nint
// residual dimensions with points, nesting depth D, largest dimension m and
// nslot derivative slots of a case (0: without derivatives).
struct IntegDims {
  std::int64_t T = 0, ndist = 0, nint = 0, D = 0, m = 0, nslot = 0;
};

// Lays the scratch out for the sizes in dims.
void carveinteg(WorkSpace& ws, const IntegDims& dims, IntegWork& iw, InfoLevels levels);

// What the integration's derivative slots need of a case's mapped list
// (it depends on the list alone): whether a bound of an interval is a
// threshold parameter, and whether some residual term has factors other
// than its residual (the derivatives by its loadings are then carried).
struct MapNeeds {
  bool thresh = false;
  bool loadderiv = false;
};

// The needs of the mapped list map, npar the number of model parameters.
MapNeeds mapneeds(Table<const std::int32_t> map, std::int32_t npar, InfoLevels lv);

// What the integration of a case is asked for: the parameter values and
// the number of model parameters (npar + 1 stands for an open threshold in
// the case's mapped list), whether the probit outcomes' closed-form
// residuals are independent, and whether derivatives are formed.
struct IntegAsk {
  Table<const double> par;
  std::int32_t npar = 0;
  bool indep = true;
  bool deriv = false;
};

// The integrated log-likelihood of the case's outcomes other than those
// evaluated once per case, added into lnl. Returns 0 when done, -1 when
// the case has probability zero (every node of a level, at whatever depth,
// had probability zero; lnl is then unchanged), above 0 when the case
// fails (a covariance that cannot be factored, a failed contribution).
// The run's tables and the scratch are nw.integ and nw.iwork. With
// ask.deriv, the derivatives of the integrated log-likelihood are left where
// the derivative pass of the one-node road finds them: by the linear
// predictors and bounds in the classes' weights, by the loadings in their
// dload, by the parameters in the case gradient (hazard and finite-mixture
// parameters), by the covariance elements added into the covariance
// store's dcov, and by the probit deviations and correlations in nw.dS.
std::int32_t mlinteg(const CaseView& c, CaseWork& w, NodeWork& nw, const IntegAsk& ask,
                     double& lnl, InfoLevels lv);

// The number of derivative slots a case can need: the run maxima of the
// evaluation arrays, the parameter slots, the sum of the squared
// dimensions of the distributions and the covariance elements; with
// contnodes (continuous densities formed at the nodes) those of the
// continuous means and covariance too.
std::int64_t integslots(const EvalDims& d, std::int64_t sumdim2, std::int64_t ncov,
                        bool contnodes);

}  // namespace kez
