// The setup of a run of the estimation program: the defaults of the run
// settings, the prescan of the control text and the summary of statement
// kinds shown before the run stops on an unknown statement.
#pragma once

#include "common/ctlcursor.h"
#include "common/infolevels.h"
#include "estimate/ctl/settings.h"

namespace kez {

// Gives every run setting its default (the info levels and the syntax
// version are left as they stand).
void setdefaults(RunSettings& set);

// Reads the whole cleaned control text (channel 4) once: the syntax version
// (an "OPTION VERSION=1;" statement), whether a model other than CONTINUOUS
// and TOBIT occurs (discrete = 1 while none was met), and the two info
// levels of the OPTION statements that the first pass will read, so that the
// messages of the data-set statement already follow them. Rewinds channel 4.
void ctlprescan(RunSettings& set, int& discrete, CtlLine& c);

// The summary of statement kinds, then the end of the run.
[[noreturn]] void syntaxstop(InfoLevels lv);

}  // namespace kez
