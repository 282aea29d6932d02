// The right-hand side of a model equation: building blocks joined by "+",
// "-" and "*", compiled into terms of the model-equation code and ended by
// -99 (layout in estimate/ctl/meqcode.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/pass2.h"

namespace kez {

// Which residual and spline blocks a model allows, passed in by the MODEL
// reader and read back afterwards.
struct RhsStates {
  // Residuals: -1 not allowed, 0 none yet, 1 a residual of a defined
  // distribution used, 2 the standard N(0,1) residual used, 99 allowed
  // without bookkeeping.
  std::int32_t res = 0;
  // Integrated residuals: -1 not allowed, 99 allowed without bookkeeping,
  // else set to 1 when one is used.
  std::int32_t intres = 0;
  // Duration splines: -1 not allowed, 0 allowed (1 once used), 99 allowed.
  std::int32_t dur = 0;
};

// What the messages of a right-hand side name: the text written before it
// in the syntax help ("MODEL = "), the model-type name ("hazard"), and the
// terminator that ends it (";" or ");").
struct RhsTexts {
  std::string_view prefix;
  std::string_view tname;
  std::string_view term;
};

// Compiles one right-hand side of model m (type `type`, its outcome at level
// outlevel, 0 when the outcome has not been read) from the cursor up to and
// including the terminator, appending its terms to meqcode and the data
// variables it uses to the model's statistics block. An empty side (the
// terminator at once) is the index 0 unless emptyok is false, when it is a
// syntax error. Every error ends the run.
void rdmodelrhs(Pass2& p, std::int64_t m, int outlevel, ModelType type, RhsStates& st,
                const RhsTexts& texts, bool emptyok = true);

}  // namespace kez
