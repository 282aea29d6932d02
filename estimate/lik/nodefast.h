// The quick road through the outcomes of one integration node: logit and
// probit intervals (binary or ordered, each outcome alone) and Poisson
// counts, class by class in one loop over the node's span of the case's
// outcomes, each outcome's residual part, probability and derivatives
// formed in place. Whether a case takes it is decided once per case; the
// general road of lnlnode stays for every other case.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "estimate/data/casestore.h"
#include "estimate/data/loadblock.h"
#include "estimate/lik/evalwork.h"
#include "estimate/lik/lnlcase.h"

namespace kez {

// The most distributions with integrated draws that load one class of a
// case on the quick road (a case with more takes the general road).
constexpr std::int64_t nodefastterms = 8;

// Whether the nodes of the current case can take the quick road: it has
// only logit, probit, Poisson and continuous outcomes, the continuous
// densities are formed once per case (not at the nodes, where they would
// shift the probit means), and no class is loaded by more than
// nodefastterms integrated distributions. a and nw as the case set-up left
// them (the closed form done); c for the distributions' nesting levels.
bool nodefastcase(const CaseView& c, const EqArrays& a, const NodeWork& nw);

// One integrated distribution's part of a class's residuals at the node:
// the loadings of its current draw k (general: the block's column of the
// draw's first dimension, n rows apart; selection: the column numbers,
// then n further on the coefficients) and the draw's node values e. Its
// fields have no defaults: a plan holds room for nodefastterms of them in
// every case's walk, and nodeplan fills those it uses.
struct ResidTerm {
  LoadForm form;
  const double* load;
  std::int64_t n, m, k;
  const double* e;
  std::int64_t dist;  // the distribution
};

// One class's outcomes of the node: the first and last of its span
// (1-based, class-local), their draw codes (0-based, class-local), the
// current code, the loadings of the current draws, and the switches of the
// call. The residual parts are formed in place and not kept: the general
// road forms its own.
struct SpanIn {
  std::int64_t lo = 1, hi = 0;
  const std::int32_t* draw = nullptr;
  std::int32_t cur = 0;
  const ResidTerm* terms = nullptr;
  int nterms = 0;
  bool scalar = false;
  bool deriv = false;
  InfoLevels lv;
};

// The interval outcomes' bounds relative to the predictor and their
// derivatives (row u at u - 1), the derivatives by the predictors, and for
// probit outcomes the deviations and correlations (n x n) with the
// derivatives by them, and the closed form's shift of the means.
struct IntervalIO {
  const double* lower = nullptr;
  const double* upper = nullptr;
  double* dlower = nullptr;
  double* dupper = nullptr;
  double* dpred = nullptr;
  std::int64_t n = 0;
  const double* S = nullptr;
  double* dS = nullptr;
  const double* shift = nullptr;
};

// The Poisson outcomes of the node (as lnlpoisson): xb their equation
// values, cv the class's case values (counts, then exposures), n the
// class's outcome count, dxb the derivatives by the predictors.
struct PoissonIO {
  const double* xb = nullptr;
  const float* cv = nullptr;
  std::int64_t n = 0;
  double* dxb = nullptr;
};

// The loop over a probit class's outcomes at a node, for one set of its
// switches.
using ProbitLoop = std::int32_t (*)(const SpanIn&, const IntervalIO&, double&);

// What the quick road needs of one class at the nodes of a draw code: the
// first and last of its outcomes with the code (none when lo > hi), the
// loadings of the current draws and whether each is a single product.
struct NodeClassPlan {
  std::int64_t lo = 1, hi = 0;
  ResidTerm terms[nodefastterms];
  int nterms = 0;
  bool scalar = false;
};

// The quick road's set-up for the nodes of one draw code (cur), made once
// per draw: it holds while only the nodes move (the node values it points
// at change, the draws and loadings do not). found: the outcomes with the
// code; cls: the logit, probit and Poisson classes.
struct NodePlan {
  std::int32_t cur = 0;
  std::int64_t found = 0;
  NodeClassPlan cls[3];
  // Every outcome in each class's span has the code.
  bool dense = false;
  // The caller reads no derivatives by the probit bounds and deviations
  // (set by planlean).
  bool lean = false;
  // The probit class's loop for the plan's switches (null: the class has
  // no outcomes at the node), and whether the class alone has outcomes
  // there (lnlnodefast then calls the loop straight). Set by planlean.
  ProbitLoop probitloop = nullptr;
  bool probitonly = false;
  // The loops' views of the case: each class's span (pointing into cls, so
  // that a plan is used where it was made), the logit and probit
  // intervals, the Poisson counts.
  SpanIn span[3];
  IntervalIO iv[2];
  PoissonIO pois;
  // The caller chains the node's derivatives from the plan (its own flag).
  bool chained = false;
};

// Whether every class of the plan with outcomes has single-product terms.
bool plansingle(const NodePlan& plan);

// Whether the current case's nodes take the quick road: its probit
// outcomes are taken one by one, so they must be independent (or one).
inline bool nodefastat(const NodeWork& nw, const EqArrays& a, bool indep) {
  return nw.fastcase && (a.nprobit <= 1 || indep);
}

// The plan of the nodes of draw code at.cur (at.ns the draws, at.deriv
// whether the nodes form derivatives) for case c with its arrays w and nw,
// from the node table's spans of the code (16 words) and its outcome count.
void nodeplan(const CaseView& c, CaseWork& w, NodeWork& nw, const NodeAt& at,
              const std::int32_t* span, std::int64_t found, InfoLevels lv, NodePlan& plan);

// The plan made lean or not (see NodePlan::lean); a plan is not lean when
// made.
void planlean(NodePlan& plan, bool lean);

// The node's outcomes of each class of the plan (lnlnodefast's work).
std::int32_t lnlnodeclasses(const NodePlan& plan, double& lnl);

// The node's outcomes on the quick road, as the plan has them: their log
// probabilities added into lnl and, with derivatives, their derivatives by
// the linear predictors, bounds and probit deviations written where the
// general road writes them. Returns the contribution code as lnlnode does
// (lnl not yet at the floor for -1).
inline std::int32_t lnlnodefast(const NodePlan& plan, double& lnl) {
  if (plan.probitonly) return plan.probitloop(plan.span[1], plan.iv[1], lnl);
  return lnlnodeclasses(plan, lnl);
}

}  // namespace kez
