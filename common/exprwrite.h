// The expression printer: writes one compiled expression of `exprcode` back
// as text, with the variables' names, with their values in the current
// record, and with the expression's result, in any combination. It can also
// measure an expression or step over it without writing.
#pragma once

#include <cstdint>
#include <string>

#include "common/workspace.h"

namespace kez {

// Writes the expression that starts at word |pos| of exprcode on channel ch.
// mode is three decimal digits: hundreds 1 the names form, tens 1 the values
// form, units 1 the result (111 gives "AGE*2+1 = 35*2+1 = 71"). A negative
// channel writes nothing.
//
// exprlen bounds the walk; nlev, nvars, varcount, varfirst, names and dsno
// describe the data structure (level lookup of plain codes, the names of
// level-coded ones); s, nodetab, b, lvloff and valvec locate the values of the
// current record (the values form only; names-only callers may pass null
// pointers and an empty table).
//
// A positive pos is advanced to the first word after the expression's
// separator or end tag; a negative one is left unchanged. With lineend the
// line is ended after the expression (on a channel that is not negative);
// otherwise it stays open. count: when 0 or more on entry it receives the
// number of characters written, or that would be written on a negative
// channel; when negative it is left alone. result is the value the units
// digit prints.
//
// A malformed expression (an unknown operator code, a walk past exprlen)
// stops through bugstop; a plain code whose name no level holds ends the run
// after the lookup's message.
void writeexpr(int mode, int ch, std::int64_t exprlen, int nlev, int s, int& pos,
               const int* nodetab, const int* b, const int* lvloff, bool lineend, int nvars,
               const int* varcount, const int* varfirst, int& count, float result,
               Table<const float> exprcode, Table<const float> valvec, const std::string* names,
               int dsno);

}  // namespace kez
