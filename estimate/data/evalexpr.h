// The evaluator of compiled data expressions: KEEP IF / DROP IF conditions,
// outcomes, censoring and duration values, limits, regressors, spline
// variables, draw numbers and REFVAR references, evaluated on the record of
// the observation that the data pass is visiting, in single precision.
#pragma once

#include <cstdint>

#include "common/workspace.h"
#include "estimate/ctl/refvarerr.h"
#include "estimate/data/datarec.h"

namespace kez {

// What the evaluator needs besides the record: the compiled expressions, the
// level of the model whose record is visited (variables of deeper levels may
// not enter) and the info levels of its messages.
struct ExprEnv {
  Table<const float> exprcode;  // the compiled expressions
  std::int64_t exprlen = 0;     // words of exprcode in use
  int modellev = 1;             // the model's level (its outcome's level)
  int dsidx = 1;                // position of the model's data structure in the data set
  // Optional: per data structure (by position) and variable name number, the
  // code level x (NVARS + 1) + index found for a variable that the
  // expression names rather than codes by level (0: not yet looked up);
  // NVARS entries per structure. Null looks the name up at every record.
  std::int32_t* namecache = nullptr;
  int filelvl = 0, scrlvl = 0;  // FILE INFO LEVEL, SCREEN INFO LEVEL
};

// Evaluates expressions of exprcode from word `first` on until `count`
// values are produced (a SPLINE( yields several) and writes them to
// result(1..count). Returns 0 when done; above 0 when a variable could not be
// found or lies below the model's level: the message has been written and
// the caller ends the run (after a note of its own where it has one); 3 for
// a variable one level below the model's level, 4 for more than one, other
// values as the name lookup gives them. Every other error writes its
// message and ends the run here.
int evalexpr(int count, std::int64_t first, const ExprEnv& env, const DataRec& rec,
             Table<float> result);

// The record as the report of a failed indirect reference shows it: its
// context up to level ctxlev, the expression's codes read against nlev
// levels.
inline RefRecord refrecord(const DataRec& rec, int ctxlev, int nlev) {
  return {rec.dsno,     rec.id,       static_cast<int>(rec.obsno),
          ctxlev,       rec.pos,      nlev,
          rec.s,        rec.nodetab,  rec.lvlrow(),
          rec.nvars,    rec.varcount, rec.varfirst,
          Table<const float>(rec.valvec, rec.r), rec.names};
}

// The next number of the run's uniform generator, in [0, 1) in single
// precision. The sequence is the same in every run.
float uniformnext();

// Puts the uniform generator back at the start of its sequence (for tests:
// the programs never call it).
void uniformreset();

}  // namespace kez
