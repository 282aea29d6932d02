// The OPTION statement: one keyword and its value, changing one run setting
// or limit.
#pragma once

#include <cstdint>
#include <string>

#include "common/ctlcursor.h"
#include "estimate/ctl/settings.h"

namespace kez {

// What an OPTION statement may check against the data set: its number of
// observations and its level-1 variable names (8 characters each, `_id` and
// `_one` first). Without names the data set is not read yet, and nothing is
// checked against it.
struct OptionData {
  std::int32_t nobs = 0;
  const std::string* lev1names = nullptr;
  int nlev1 = 0;
  bool known() const { return lev1names != nullptr; }
};

// Reads one OPTION statement from the column just after the word OPTION up
// to and including its ';'. Every error ends the run after its message,
// routed by the info levels as they stand after the statement's own change
// (in a quiet reading, CtlMiss and nothing written).
void rdoption(CtlLine& c, RunSettings& set, Limits& lim, const OptionData& ds);

}  // namespace kez
