// The report of a failed indirect reference: the REFVAR value of a record
// matches no defined reference number, or is not a whole number. The report
// names the observation and shows the expression with its names, the
// record's values and the value, then ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/workspace.h"

namespace kez {

// kind 1: the value matches no reference number; kind 2: it is not an
// integer; any other kind is a fault of the caller (bugstop). dsno, id,
// obsno, nlev and b give the observation's context (b also locates the
// record's values). exprlen to varfirst are the printer's inputs for the
// expression at position pos; refval is the value shown as its result.
// word1 and word2 name the object ("parameter", "regressor set", ...), each
// taken in at most 32 characters. Writes on channel 8 when filelvl > 0 and
// on channel 6 when scrlvl > 0, and never returns.
[[noreturn]] void refvarerr(int kind, int dsno, int id, int obsno, int nlev, const int* b,
                            int filelvl, int scrlvl, std::int64_t exprlen, int exprnlev, int s,
                            int pos, const int* nodetab, const int* lvloff, int nvars,
                            const int* varcount, const int* varfirst, float refval,
                            Table<const float> exprcode, Table<const float> valvec,
                            const std::string* names, std::string_view word1,
                            std::string_view word2);

}  // namespace kez
