// Parameter domain checks: the values of the parameters against the domain
// code of each (positive, a correlation, a probability, an increasing vector,
// a normal distribution searched through its Cholesky factor) and against
// the rounds in which each is estimated.
#pragma once

#include <cstdint>
#include <string>

#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// Domain codes of `parmrange`.
inline constexpr std::int32_t domfree = 0;    // no requirement
inline constexpr std::int32_t dompos = 1;     // x > 0
inline constexpr std::int32_t domcorr = 2;    // |x| < 1
inline constexpr std::int32_t domprob = 3;    // 0 < x < 1
inline constexpr std::int32_t domincr1 = 41;  // first element of an increasing vector
inline constexpr std::int32_t domincr = 4;    // later element: above the one before
inline constexpr std::int32_t domchol = 5;    // standard deviation, Cholesky search

// Checks the n = values.size() parameters: masks holds one integer per
// parameter, bit r - 1 set when it is estimated in round r; `rounds` rounds
// are tested. Returns 0 when every parameter passes; 1 after the message of
// the first violation (to channel 8 when filelvl is above 0, to channel 6
// when scrlvl is above 0). names holds the parameter names, 8 characters
// each (`parname`).
int chkrestrict(Table<const std::int32_t> masks, Table<const std::int32_t> parmrange, int rounds,
                Table<const double> values, Table<const char> names, InfoLevels lv);

}  // namespace kez
