// The builders of the continuous group (continuous outcomes and Tobit
// observations strictly between their limits, with the units and times of
// their autocorrelated residuals) and of the three count classes (binomial,
// negative binomial, Poisson) of a case.
#pragma once

#include <cstdint>

#include "estimate/data/passctx.h"
#include "estimate/data/valstats.h"

namespace kez {

// The continuous group of the case with role c.cs.role: the fixed block of
// n(2q + 1) + 1 words (n = `expected`, the continuous count the outcome
// counts found; q the run's ARMA and CAR(1) distributions): the outcomes,
// per autocorrelated distribution the row of unit identifiers and the row of
// time values, and n; then each outcome's mapped equation. firstrow is the
// draw-table row of the first continuous outcome; stats holds the
// summary-statistics records fed under debugflag (null when no model lists
// any). Every refusal ends the run after its message.
void prepcont(PassCtx& c, StatRecs* stats, std::int64_t expected, std::int64_t firstrow);

// One count class of the case: cls is clbinom, clnegbin (either syntax) or
// clpoisson, with `expected` outcomes. The
// class's fixed block is stored by rows of n words (outcome, then the
// class's link or variant, header word and exposure), then each outcome's
// running number and mapped equations. firstrow is the draw-table row of
// the class's first outcome.
void prepcount(PassCtx& c, StatRecs* stats, int cls, std::int64_t expected,
               std::int64_t firstrow);

}  // namespace kez
