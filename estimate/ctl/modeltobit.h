// The TOBIT MODEL and CONTINUOUS MODEL statements: a continuous outcome with
// a normal residual, censored at its limits in the Tobit model.
#pragma once

#include "estimate/ctl/pass2.h"

namespace kez {

// Reads one TOBIT MODEL statement (type 46) from the column after its ';'
// up to the ';' of its MODEL = clause; every Tobit model clears
// stdnormonly. Every error ends the run after its message.
void rdtobit(Pass2& p);

// Reads one CONTINUOUS MODEL statement (type 6) the same way.
void rdcontin(Pass2& p);

}  // namespace kez
