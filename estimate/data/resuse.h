// Checks of how the models use the residual distributions, made by the data
// pass after every case and once at its end, and the Gauss-Hermite table
// that the integration reads.
#pragma once

#include <cstdint>

#include "common/workspace.h"

namespace kez {

// After a case: a distribution that serves as a non-integrated probit
// residual (distprobuse -1) may not be integrated in a continuous model, nor
// integrated anywhere in the case (distlevel above 0), nor, while it enters
// a continuous model without integration, be the only kind of probit use
// beside continuous models with integrated residuals. The first distribution
// that breaks a rule ends the run with that rule's message.
void chkprobres(int ndist, const std::int32_t* distprobuse, const std::int32_t* distcontuse,
                const std::int32_t* distlevel, int filelvl, int scrlvl);

// At the end of the pass: the distributions with integration points that
// continuous models use must all be integrated out of them, or none. Returns
// contintflag: 1 when they are, -1 when they are not, 0 when continuous
// models use none; a mixture of both ends the run with its message.
int chkcontres(int ndist, const std::int32_t* distdim, const std::int32_t* intpoints,
               const std::int32_t* distcontuse, int filelvl, int scrlvl);

// Fills the Gauss-Hermite table: nodes and weights of P slots (P the sum of
// the integration points of all residual dimensions) and the offset of each
// dimension's rule; dimensions with the same number of points share one
// rule, a dimension without points has none, slots no rule takes keep
// +Infinity.
void ghqtables(int ndim, const std::int32_t* intpoints, Table<double> nodes, Table<double> weights,
               Table<std::int32_t> offset, int filelvl, int scrlvl);

}  // namespace kez
