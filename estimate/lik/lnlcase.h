// The likelihood of one case: its model equations, then its outcomes'
// contributions at the single node of a case without integrated residuals,
// then the derivative pass that chains the contributions' derivatives back
// onto the parameters.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/closed.h"
#include "estimate/lik/distcov.h"
#include "estimate/lik/eqeval.h"
#include "estimate/lik/mlinteg.h"
#include "estimate/lik/evalwork.h"

namespace kez {

struct NodePlan;

// The scratch of the node evaluation, laid out once for the largest case:
// the residual parts of the outcomes (zero where nothing is integrated),
// the hazard spells' derivatives by theirs, the deviation and correlation
// matrix of the probit outcomes (P x P) with its derivatives, their
// conditional shift and block numbers (P), then the links from each
// member of a block to the next (P).
struct NodeWork {
  // The integrated case's outcomes by draw code, built once per case
  // (nodecodes): its distinct codes ascending (nk of them), per code the
  // number of outcomes and per class (hazard, logit, probit, continuous,
  // binomial, negative binomial, Poisson, multinomial logit) the first and
  // last of its outcomes with that code (class-local; first > last: none).
  Table<std::int32_t> ncode, ncount, nspan;
  std::int64_t nk = 0;
  Table<double> r, dr;
  Table<double> S, dS, shift;
  Table<std::int32_t> block;
  // The continuous outcomes: their residual covariance (then its inverse),
  // the derivative by it, scratch of the inverse, the residuals and S^-1 e;
  // the distributions' covariances, into whose derivatives the case's go.
  Table<double> cS, cdS, cwork, ce, cw, shift2, cA, cdA;
  // Under integration out of continuous models, beside a residual that the
  // probit and continuous outcomes share without integrating it: the
  // probit means' shift B S^-1 e is formed at every node from the node's
  // continuous residuals e; xs (P x Y) takes the derivatives by the shift
  // times e' (at a node, then integrated like the other derivatives).
  Table<double> xs;
  const DistView* dist = nullptr;
  CovStore* cov = nullptr;
  // The closed form of the probit residuals that are not integrated.
  ClosedWork closed;
  // The integration over the residual draws (absent: no case integrates).
  const IntegRun* integ = nullptr;
  IntegWork* iwork = nullptr;
  // The quick road's plan of the walk's current draw (kept here so that a
  // case's walk does not lay one out).
  NodePlan* plan = nullptr;
  // Outcomes evaluated at nodes, counted over the run, and those of them on
  // the quick road.
  std::int64_t evals = 0, fastevals = 0;
  // The nodes of simple cases may take the quick road (off: every node the
  // general road, to compare the two), and the current case's do
  // (nodecodes decides).
  bool fastroad = true;
  bool fastcase = false;
  // The run integrates residuals out of continuous models (their density is
  // then formed at every node), and the current case's log det S.
  bool contint = false;
  bool contnode = false;
  // The run's continuous outcomes use integrated residuals without
  // integrating them out (the draws are then conditioned on them), and the
  // conditioned draws of the current case.
  bool condint = false;
  CondWork cond;
  bool nodeshift = false;
  double clogdet = 0.0;
  // What the integration's derivative slots need of the current case's
  // mapped list, where the pass knows it for the case's shape (null: the
  // walk reads the list).
  const MapNeeds* needs = nullptr;
};

// What the node scratch needs of the cases: the most outcomes of a case,
// the most draw elements of the closed form, the conditional residuals.
struct NodeDims {
  std::int64_t T = 1, K = 0;
  CondDims cond;
  // The run has autocorrelated distributions (their covariance blocks are
  // formed in scratch of the continuous outcomes' size).
  bool arma = false;
  // Residuals integrated out of continuous models (1), not (-1), none (0).
  int contintflag = 0;
};
// Widens nd by case c (contintflag as for carvenodework).
void nodedimscase(NodeDims& nd, const CaseView& c, const DistView& dv, int contintflag);

// Lays the node scratch out after the bytes in use (wsfull when it does
// not fit), for the largest case (nd); binds the distributions and their
// covariances.
void carvenodework(WorkSpace& ws, const EvalDims& d, const NodeDims& nd, const DistView& dv,
                   CovStore& cov, NodeWork& nw, InfoLevels lv);

// Where the integration stands at a node: per distribution its current draw
// (0 none), its nesting level in the case and the position of its first
// residual dimension among those with points (0 when it has none), the
// distributions' dimensions, and the node values by position.
struct NodeState {
  Table<const std::int32_t> rem, level, pos, distdim;
  Table<const double> e;
};

// Adds to lnl the contributions of the case's outcomes whose draw code is
// cur, class by class in the order hazard, logit family, probit family,
// binomial, negative binomial, Poisson, multinomial logit (continuous
// outcomes are evaluated once per case outside the node, or, when their
// densities are formed at the nodes, first, at their node, followed there
// by the probit means' shift from their residuals), with their
// derivatives by the linear predictors left where the derivative pass of
// the equations reads them; hazard parameter derivatives go into grad.
// Returns the contribution code: 0 done, -1 a probability of zero (lnl is
// then at the log-zero floor), above 0 a failed evaluation. With at.ns, each
// class's residual parts are the loadings of the current draws times the
// node values; without, they are zero.
// The outcome table by draw code of an integrated case (NodeWork's ncode,
// ncount, nspan), from its draw codes and class counts; and whether the
// case's nodes take the quick road (after the case's closed form).
void nodecodes(const CaseView& c, const EqArrays& a, NodeWork& nw);
// The position (0-based) of code among the case's codes, or -1.
std::int64_t nodecodeat(const NodeWork& nw, std::int32_t code);

// What a node evaluation is asked for: the current draw code, whether
// derivatives are formed, whether the probit outcomes' closed-form
// residuals are independent, and at a node of the integration its state
// (null on the one-node road).
struct NodeAt {
  std::int32_t cur = 0;
  bool deriv = false;
  bool indep = true;
  const NodeState* ns = nullptr;
};

std::int32_t lnlnode(const CaseView& c, CaseWork& w, NodeWork& nw, const NodeAt& at, double& lnl,
                     InfoLevels lv);

// The case log-likelihood (NaN when the evaluation fails, the log-zero
// floor when the case has probability 0) and, with deriv, the case score
// over the parameter slots in w.grad. q holds the case's lists and the
// parameter values. With touched, the slots the case touches (every other
// slot of w.grad is zero and stays so), only those are cleared; without it,
// all of w.grad.
double lnlcase(const CaseView& c, CaseWork& w, NodeWork& nw, const EqCase& q, bool deriv,
               InfoLevels lv, const Table<const std::int32_t>* touched = nullptr);

}  // namespace kez
