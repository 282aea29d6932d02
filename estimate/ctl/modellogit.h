// The LOGIsTic, ORDered LOGIsTic, PROBIT and ORDered PROBIT MODEL
// statements: the outcome with its threshold, or the thresholds from data,
// and the right-hand side; a probit model without a residual of its own
// gets the standard normal one.
#pragma once

#include <cstdint>
#include <string_view>

#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/pass2.h"

namespace kez {

// The threshold codes, the second header word of these models.
namespace thr {
inline constexpr std::int32_t ordered = -61;  // ordered, THRESHOLDS = operand
inline constexpr std::int32_t datavars = -62; // ordered, THRESHOLD VARS
inline constexpr std::int32_t binary = -63;   // binary, THRESHOLD = operand
inline constexpr std::int32_t none = -64;     // binary without a threshold
}  // namespace thr

// Reads one statement of the logit family (logit, ordered logit, probit,
// ordered probit), named `name` in messages, from the column after
// its ';' up to the ';' of its MODEL = clause; clears stdnormonly unless the
// model's only residual is the standard normal one. Every error ends the run
// after its message.
void rdlogitprob(Pass2& p, ModelType type, std::string_view name);

}  // namespace kez
