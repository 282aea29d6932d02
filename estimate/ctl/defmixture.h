// DEFINE FINITE MIXTURE DISTRIBUTION: a one-dimensional residual that takes
// one of P support points, each with its probability; points and
// probabilities are the parameters of two increasing vectors defined before.
#pragma once

#include "estimate/ctl/pass2.h"

namespace kez {

// Reads the statement from the column after "FINite MIXture DISTribution;"
// up to its last ';': DIMension, NAME, POINTS, WEIGHTS and FORM clauses in
// any order. The distribution takes no parameters of its own: its codes
// name the two vectors and their first parameters. Every error ends the
// run.
void defmixture(Pass2& p);

}  // namespace kez
