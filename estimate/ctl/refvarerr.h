// The report of a failed indirect reference: the REFVAR value of a record
// matches no defined reference number, or is not a whole number. The report
// names the observation and shows the expression with its names, the
// record's values and the value, then ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// The record the reference was evaluated on: the observation's context
// (data structure, ID, observation number, and the record's branch b per
// level, shown up to level ctxlev) and what the expression printer needs to
// show the names and values of the expression's variables.
struct RefRecord {
  int dsno = 0;
  int id = 0;
  int obsno = 0;
  int ctxlev = 0;                      // levels of the context shown
  const int* b = nullptr;              // the record's branch per level
  int nlev = 0;                        // levels the expression's codes refer to
  int s = 0;                           // nodes of the observation's tree
  const int* nodetab = nullptr;        // its child counts and first children
  const int* lvloff = nullptr;         // the record's row of level offsets
  int nvars = 0;                       // names in the data set
  const int* varcount = nullptr;       // the structure's values per level
  const int* varfirst = nullptr;       // its first names per level
  Table<const float> valvec;           // the observation's values
  const std::string* names = nullptr;  // the data set's 8-character names
};

// The REFVAR expression: the store with its words in use, the position of
// the expression's first word, and its value shown as the result.
struct RefExpr {
  Table<const float> code;
  std::int64_t len = 0;
  int pos = 0;
  float value = 0.0f;
};

// What failed. kind 1: the value matches no reference number; kind 2: it is
// not an integer; any other kind is a fault of the caller (bugstop). word1
// and word2 name the object ("parameter", "regressor set", ...), each taken
// in at most 32 characters.
struct RefFault {
  int kind = 0;
  std::string_view word1;
  std::string_view word2;
};

// Writes the report on channel 8 when filelvl > 0 and on channel 6 when
// scrlvl > 0, and never returns.
[[noreturn]] void refvarerr(const RefFault& fault, const RefRecord& rec, const RefExpr& expr,
                            InfoLevels lv);

}  // namespace kez
