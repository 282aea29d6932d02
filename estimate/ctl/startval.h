// The STARTING VALUES statement: for every parameter its name, the rounds in
// which it is estimated and its starting value (a number, a grid to search,
// or the value a DEFINE statement gave).
#pragma once

#include <cstdint>

#include "common/ctlcursor.h"
#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// The tables the statement fills, each at least as long as the number of
// parameters (the GRID tables: 2 x ngrid doubles, minima then maxima, and
// 4 x ngrid integers, parameter numbers, numbers of points and two working
// columns).
struct StartTabs {
  Table<double> parval;           // preset to navalue, or INITIAL = values
  Table<char> parname;            // 8 characters per parameter
  Table<std::int32_t> tfmask;     // bit r - 1: estimated in round r
  Table<std::int32_t> parmrange;  // domain codes, from the DEFINE statements
  Table<double> griddbl;
  Table<std::int32_t> gridint;
};

// Reads the parcount entries and the closing ';' from the cursor (just after
// "STARTING VALUES;"), checks the values against their domains and that at
// least one parameter is estimated. Returns the number of rounds; every
// error ends the run after its message.
int rdstartval(CtlLine& c, std::int64_t ngrid, std::int64_t parcount, StartTabs t,
               InfoLevels lv);

}  // namespace kez
