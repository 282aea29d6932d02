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

// The node's outcomes (draw code at.cur) on the quick road, their log
// probabilities added into lnl and, with at.deriv, their derivatives by the
// linear predictors, bounds and probit deviations written where the general
// road writes them; span as nodecodes laid it out for the code (16 words).
// The probit outcomes are taken one by one: the caller checks that they are
// independent (or there is one). Returns the contribution code as lnlnode
// does (lnl not yet at the floor for -1).
std::int32_t lnlnodefast(const CaseView& c, CaseWork& w, NodeWork& nw, const NodeAt& at,
                         const std::int32_t* span, double& lnl, InfoLevels lv);

}  // namespace kez
