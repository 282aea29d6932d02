// DEFINE REGRESSOR SET: a named list of data variables or expressions, each
// with a coefficient of its own when the set is used in a model equation.
#pragma once

#include <cstdint>

#include "estimate/ctl/pass2.h"

namespace kez {

// The packed place of a regressor set: its first coefficient and the start
// of its list in exprcode, first x (maxxnode + 1) + start. False when the
// word would not fit in 32 bits.
bool regsetcode(std::int64_t firstcoef, std::int64_t start, std::int64_t maxxnode,
                std::int32_t& code);
void regsetplace(std::int32_t code, std::int64_t maxxnode, std::int64_t& firstcoef,
                 std::int64_t& start);

// Reads the statement from the column after "REGressor SET" up to the ';'
// that ends its VARiables list. Every error ends the run.
void defregset(Pass2& p);

}  // namespace kez
