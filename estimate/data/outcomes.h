// Record selection and outcome counts of the data pass: which records of the
// observation each model takes (its DATA STRUCTURE and KEEP IF / DROP IF),
// how many outcomes of each equation class they give, and from these the
// role of the case to build; the Tobit limits of a record; and the walk over
// the records the first pass took, for the builders.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/passctx.h"

namespace kez {

// Walks every model over the records of the observation in c.obs (the record
// view set by passobs) and counts the outcomes into c.out, with the case role
// c.cs.role in and out: called with role 0 for a new observation, it records
// what each record gave (selection, Tobit values) in c.obs.sel, counts the
// observation's data-structure frequencies, adds its weight when it yields a
// case, and sets the role 0 (a numerator case), 1 (a numerator case followed
// by a denominator case) or -2 (a denominator case only); called again after
// a role-1 case, it counts the denominator case from the recorded selection
// and sets the role -1. Keeps the run maxima and counters of c.run. Returns
// 0, or -1 when the observation has no outcomes.
int obsoutcomes(PassCtx& c);

// Where the words of a Tobit model's header lie: pos is the header's word 2
// (the outcome expression's start); lower and upper are the starts of the
// limit expressions (0 when the limit is not given); next is the word after
// the header.
struct TobitHead {
  std::int32_t youtcome = 0, lower = 0, upper = 0;
  std::int64_t next = 0;
};
TobitHead tobithead(Table<const std::int32_t> meqcode, std::int64_t pos, InfoLevels lv);

// The outcome y and the limits of the current record of Tobit model m (the
// record view set for the model by passmodel), pos the header's word 2 in
// meqcode, moved past the limits. A limit not given is the largest single
// real (negated for the lower one). A lower limit at or above the upper
// limit ends the run with its message; so does an evaluation error.
void tobitlim(const PassRun& run, const DataRec& rec, int m, std::int64_t& pos, float& y,
              float& lower, float& upper);

// A walk over the records of one model that the first outcome pass of the
// observation took; start with a fresh one.
struct SelWalk {
  std::int64_t state = 0;  // the record walk's state
  std::int64_t next = 0;   // next entry of the selection record
  std::int64_t end = -1;   // past the model's entries; -1 before the start
};

// The next record of model m that the first pass took, in the walk's order:
// positions rp (c.obs.pos1 or pos2) are set to it and its entry is returned
// (the Tobit outcome and limits as they were found); null when no record is
// left. A walk that does not meet the recorded records is an internal fault.
const SelEntry* selnext(PassCtx& c, int m, RecPos& rp, SelWalk& w);

}  // namespace kez
