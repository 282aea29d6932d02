// The building blocks of a model's right-hand side other than data
// variables: PARameter, RESidual and INTegrated RESidual, REGressor SET,
// REGressor SPLINE and DURation SPLINE. Each reader is called once its
// keyword has been matched and appends one factor item to meqcode (layouts
// in estimate/ctl/meqcode.h); every error ends the run after its message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "estimate/ctl/modelrhs.h"
#include "estimate/ctl/pass2.h"

namespace kez {

// What a right-hand side is compiled against: the model, the level of its
// outcome, and its data structure (levels, the structure's columns of
// values per level and first names, and its number for messages).
struct RhsModel {
  Pass2& p;
  std::int64_t m = 0;
  int outlevel = 0;
  ModelType type = ModelType::hazard;
  int nlev = 0;
  int dsno = 0;
  const int* varcount = nullptr;
  const int* varfirst = nullptr;
  // The compile-time context of messages: " for data structure <d>." or ".".
  std::string ctx;
};

// The context of model m, whose data structure has been read. A structure
// the data set does not describe is an internal fault.
RhsModel rhsmodel(Pass2& p, std::int64_t m, int outlevel, ModelType type);

// Compiles one expression from the cursor up to the delimiter (consumed) in
// the model's data structure, allowing variables down to level levreq, and
// records its variables in the model's statistics block when asked. Returns
// the expression's start in exprcode.
std::int32_t rhsexpr(RhsModel& md, int levreq, bool record, std::string_view delim);

// The capacity of the statistics list.
std::int64_t statcap(const Pass2& p);

// After "PARameter": a PARAMETER or VECTOR by name, an element of a MATRIX
// or of a matrix's inverse (which marks the matrix), or REFVAR.
void rdparref(RhsModel& md);

// After "RESidual" (intres false) or "INTegrated RESidual" (intres true):
// its draws and its reference. count is the current term's factor count;
// the residual states are checked and updated.
void rdresref(RhsModel& md, RhsStates& st, std::int32_t count, bool intres);

// After "REGressor SET": a set by name or REFVAR.
void rdregsetref(RhsModel& md);

// After "REGressor SPLINE": the variable and the spline by name or REFVAR.
void rdregsplref(RhsModel& md);

// After "DURation SPLINE": the origin and the spline by name or REFVAR,
// where the duration-spline state allows one.
void rddursplref(RhsModel& md, RhsStates& st);

}  // namespace kez
