// The first pass over the control text: every OPTION statement is read, and
// what the statement tables will hold is counted so that the second pass can
// lay out its tables before it reads a single definition.
#pragma once

#include <string>

#include "common/ctlcursor.h"
#include "estimate/ctl/option.h"
#include "estimate/ctl/settings.h"

namespace kez {

// Reads the control text (channel of the cursor) from its first line up to
// the end of the STARTING VALUES statement. Every error ends the run.
void ctlpass1(CtlLine& c, RunSettings& set, Limits& lim, const OptionData& ds,
              SpecSize& sz);

// What the first pass reads of the files a run writes besides its report.
struct CtlFiles {
  bool read = false;  // the first pass reads the text without an error
  bool grid = false;  // the STARTING VALUES hold a GRID entry
  // The names of the last OPTION GRIDFILE and SCRATCHFILE (or SCRATCHDSN)
  // statements, blanks trimmed; "" for none.
  std::string gridfile, scratchfile;
};

// The first pass made quietly, before the data set is read and anything is
// written: the same reading of OPTION statements and STARTING VALUES (across
// line ends and quoted names, on the text the pre-processor cleaned of
// comments and macros), with no name or count checked against the data set,
// nothing written and nothing stopped. Where the first pass proper will stop
// on an error of the text, `read` is false and nothing else is set (a run
// that stops there writes neither file). Rewinds the channel.
CtlFiles ctlfiles(CtlLine& c);

}  // namespace kez
