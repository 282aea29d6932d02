// The integration of one case over its residual draws, level by level of
// their nesting: an explicit walk (evaluate a node, close a level, combine a
// level into its parent, done) over the odometers of the integrated
// distributions, with the node sums of each level kept on the log scale
// relative to their largest term.
#pragma once

#include <cstdint>

#include "common/workspace.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/distcov.h"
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
  Table<const std::int32_t> limit;    // per residual dimension with points
  Table<const std::int32_t> intflag;  // per distribution
};

// The integration's scratch, laid out once for the largest case.
struct IntegWork {
  Table<std::int32_t> digtab;  // outcomes x distributions: the draw each outcome uses
  Table<std::int32_t> digit;   // per residual dimension with points
  Table<std::int32_t> path;    // per level: its distribution
  Table<std::int32_t> rem;     // per distribution: the draw being integrated
  Table<std::int32_t> pos;     // per distribution: its first residual dimension with points
  Table<std::int32_t> used;    // per level: a node below contributed
  Table<double> A, S, M, W;    // per level (0 .. depth + 1)
  Table<double> e;             // node values, per residual dimension with points
  Table<double> R, fwork;      // per distribution its factor (max dim squared), scratch
};

// Lays the scratch out for at most T outcomes, ndist distributions, nint
// residual dimensions with points, nesting depth D and largest dimension m.
void carveinteg(WorkSpace& ws, std::int64_t T, std::int64_t ndist, std::int64_t nint,
                std::int64_t D, std::int64_t m, IntegWork& iw, int filelvl, int scrlvl);

// The integrated log-likelihood of the case's outcomes other than those
// evaluated once per case, added into lnl. Returns false when the case
// fails (a covariance that cannot be factored, a failed contribution).
// indep: the probit outcomes' closed-form residuals are independent.
bool mlinteg(const CaseView& c, CaseWork& w, NodeWork& nw, const IntegRun& run, IntegWork& iw,
             Table<const double> par, bool indep, double& lnl, int filelvl, int scrlvl);

}  // namespace kez
