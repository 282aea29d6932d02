// DEFINE SPLINE: a named list of nodes that turns a variable, or the time
// since an origin, into piecewise-linear pieces with a coefficient each.
#pragma once

#include "estimate/ctl/pass2.h"

namespace kez {

// Reads the statement from the column after "SPLINE" up to its last ';':
// the name, then REFerence, NODEs, INTERCEPT and EFFECT clauses in any
// order. The nodes go to exprcode; the spline takes the next block of
// parameters. Every error ends the run.
void defspline(Pass2& p);

// True when the nodes of spline k rise strictly. Equal neighbours are a
// piece of length zero: a regressor spline takes them, the hazard integral
// of a duration spline cannot.
bool strictnodes(const Pass2& p, std::int64_t k);

// True when spline k has reference numbers (a REFVAR may choose it).
bool hasrefs(const Pass2& p, std::int64_t k);

// Ends the run with the node-order message after the caret echo.
[[noreturn]] void nodeorder(const Pass2& p);

}  // namespace kez
