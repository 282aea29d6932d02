// What the outcome builders share: the words of a model's equation code,
// whether a model has a part in a case, its expressions evaluated on the
// current record and written back in messages, the context of a message and
// its sentence, and the end of the run after a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fatal.h"
#include "common/runend.h"
#include "estimate/data/passctx.h"

namespace kez::prepshare {

std::string_view trimmed(std::string_view t);

// Word i of meqcode; outside the table an internal error.
std::int32_t word(const PassRun& run, std::int64_t i);
inline std::int32_t word(const PassCtx& c, std::int64_t i) { return word(c.run, i); }

// Whether model m has a part in a case of the given role.
bool takes(const PassRun& run, int m, int role);

// n values of the expressions from exprcode word `first` on, for the
// current record of model m; an evaluation error (its message written)
// ends the run.
void evaln(const PassCtx& c, int m, std::int64_t first, int n, float* out);
float evalone(const PassCtx& c, int m, std::int64_t first);

// The levels of model m's data structure, for the expression printer.
int exprdepth(const PassCtx& c, int m);

// Writes the expression at exprcode word |p| with its names, the record's
// values and `result`, ending the line. A positive p is moved past the
// expression and its separator; ch -1 only moves it.
void echoexpr(int ch, const PassCtx& c, int m, int& p, float result);

// The context of messages about the current record of model m.
std::string context(const PassCtx& c, int m);

// A sentence of one piece, wrapped at 72 columns, after an empty line when
// it begins with "ERROR".
void sentence(int ch, std::string_view text);

// A message on both channels, then the end of the run.
template <class F>
[[noreturn]] void stop(const PassCtx& c, F&& group) {
  msgroute({c.run.filelvl, c.run.scrlvl}, group);
  endrun(1);
}

}  // namespace kez::prepshare
