// What the status of a correlated probit block (numeric/mvprobit) means to
// the run: the message of a failed evaluation, or the end of the run.
#pragma once

#include <cstdint>

#include "common/infolevels.h"

namespace kez {

// Writes the message of an mvprobit status by the two info levels: a zero
// deviation and a trivariate correlation matrix that is not positive
// definite fail the evaluation (the caller goes on with the status), as
// does a block whose tail method reached its bound on work (mvpbound),
// without a message; a block of another order than 2 or 3 ends the run
// with its message, an equation without a finite limit through the
// internal-error stop, and a correlation outside [-1, 1] (prob, as
// mvprobit leaves it for that status) by its value on the screen, whatever
// the levels, then the internal-error stop on the screen only. Success and
// a probability of zero write nothing.
void probitstatus(std::int32_t status, InfoLevels lv, double prob);

}  // namespace kez
