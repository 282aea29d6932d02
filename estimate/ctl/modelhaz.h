// The HAZARD MODEL statement: censoring, durations, an optional time-marks
// variable and the right-hand side, which may hold duration splines and
// integrated residuals.
#pragma once

#include "estimate/ctl/pass2.h"

namespace kez {

// Reads one HAZARD MODEL statement from the column after its ';' up to the
// ';' of its MODEL = clause. Every error ends the run after its message.
void rdhazard(Pass2& p);

}  // namespace kez
