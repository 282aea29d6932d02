// The model-equation code `meqcode`: per model a header of the type's words,
// then each right-hand side as terms ended by -99. A term is a header of two
// words (its kind, then sign x number of factors) and its factor items. One
// checked way in (the readers of MODEL statements) and one way through (the
// data pass and the report walk the terms with the same item lengths).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/pass2.h"

namespace kez {

namespace meq {
// The end of a right-hand side.
inline constexpr std::int32_t endcode = -99;
// Term kinds: the kind of a term's last factor.
inline constexpr std::int32_t ordinary = -3;   // parameter, regressor set or spline, variable
inline constexpr std::int32_t intresid = -4;   // integrated residual
inline constexpr std::int32_t durspline = -5;  // duration spline
inline constexpr std::int32_t resid = -7;      // residual
// First words of factor items.
inline constexpr std::int32_t fpar = 2;
inline constexpr std::int32_t fregset = 3;
inline constexpr std::int32_t fintres = 4;
inline constexpr std::int32_t fdurspl = 5;
inline constexpr std::int32_t fres = 7;
inline constexpr std::int32_t fregspl = 8;
inline constexpr std::int32_t fvar = 9;
// The draw kind of the standard normal residual item "7, 4".
inline constexpr std::int32_t stdnormal = 4;
}  // namespace meq

// Appends words after the meqlen words in use; a last word beyond maxmeno
// ends the run with the limit report, which names its index.
void meqput(Pass2& p, std::initializer_list<std::int32_t> words);

// Writes a header word at index i (which may lie beyond the words in use);
// beyond maxmeno the limit report names i.
void meqset(Pass2& p, std::int64_t i, std::int32_t value);

// The number of words of the factor item that starts at pos. A code that is
// no factor, or an item that runs past the code, is an internal fault.
std::int64_t meqitemlen(Table<const std::int32_t> code, std::int64_t pos, InfoLevels lv);

// One term of a right-hand side.
struct MeqTerm {
  std::int32_t kind = 0;   // meq::ordinary ... meq::resid, 0 for an empty side
  std::int32_t count = 0;  // number of factors
  std::int32_t sign = 1;   // -1 for a subtracted term
  std::int64_t first = 0;  // position of the first factor item
  std::int64_t next = 0;   // position after the term's last item
};

// Reads the term at pos. False at the end code (pos is left on it).
bool meqterm(Table<const std::int32_t> code, std::int64_t pos, MeqTerm& t, InfoLevels lv);

}  // namespace kez
