// The builders of the binary, ordered, censored Tobit and multinomial
// outcomes of a case: for every outcome the models give the observation,
// the outcome data are checked, the outcome is numbered within its class,
// its entry and bounds go to the mapped element list and the values of the
// case, its equations are mapped, and the summary statistics are fed.
#pragma once

#include <cstdint>

#include "estimate/data/passctx.h"
#include "estimate/data/valstats.h"

namespace kez {

// What the builders take from the run besides the pass context.
struct PrepRun {
  // N, the number of model parameters (the STARTING VALUES entries): a
  // threshold reference of N + 1 is an open upper end, and a size code
  // above N in absolute value is a matrix.
  std::int64_t npar = 0;
  // The summary-statistics records of the listed variables. The outcome
  // record of a multinomial model is fed whatever the info levels (it
  // decides the omitted category), the other records only under debugflag;
  // null only when no model has a statistics block to feed.
  StatRecs* stats = nullptr;
};

// The values an outcome hands to the statistics.
struct OutcomeVals {
  float y = 0.0f;                 // the outcome (Tobit: its censoring code)
  float first = 0.0f, second = 0.0f;  // ordered models: the two outcome categories,
                                      // or the lower and upper threshold values
};

// The logit family (family 1: types 41 and 42, class 2) or the probit
// family (family 0: types 43, 44 and the Tobit observations at or beyond a
// limit, class 3) of the case with role c.cs.role. `expected` is the
// family's outcome count that the outcome counts found for this case;
// firstrow is the draw-table row of the family's first outcome.
void prepbin(PassCtx& c, const PrepRun& r, int family, std::int64_t expected,
             std::int64_t firstrow);

// Codes one outcome of model m on the current record (its running number
// already in casevals): pos is the model's header word 2 (the threshold
// word, or a Tobit model's outcome word) and is left on the first word of
// the equation. Appends the outcome entry to mapmoel and, where the entry
// has them, the bounds to casevals. tobit is the record's entry of the
// first outcome pass (its y and limits); it is read for Tobit models only.
OutcomeVals prepoutcome(PassCtx& c, const PrepRun& r, int m, std::int64_t& pos,
                        const SelEntry& tobit);

// The multinomial-probit equations of the case, one outcome each, numbered
// on after the nprobit outcomes of the probit family; `expected` is the
// number of multinomial-probit equations the case has, and firstrow the
// draw-table row of the first of them.
void prepmnp(PassCtx& c, const PrepRun& r, std::int64_t nprobit, std::int64_t expected,
             std::int64_t firstrow);

// The multinomial-logit outcomes of the case (class 8): the fixed block of
// two words per outcome first, then the outcomes; `expected` is their number
// and firstrow the draw-table row of the first.
void prepmnl(PassCtx& c, const PrepRun& r, std::int64_t expected, std::int64_t firstrow);

}  // namespace kez
