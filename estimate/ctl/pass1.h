// The first pass over the control text: every OPTION statement is read, and
// what the statement tables will hold is counted so that the second pass can
// lay out its tables before it reads a single definition.
#pragma once

#include "common/ctlcursor.h"
#include "estimate/ctl/option.h"
#include "estimate/ctl/settings.h"

namespace kez {

// Reads the control text (channel of the cursor) from its first line up to
// the end of the STARTING VALUES statement. Every error ends the run.
void ctlpass1(CtlLine& c, RunSettings& set, Limits& lim, const OptionData& ds,
              SpecSize& sz);

}  // namespace kez
