// The class dispatcher of the data pass: per case, the reset of the case's
// arrays, the builders of the eight equation classes in their fixed order
// with the starts of the five storage groups, and the adjustment of the class
// codes once every outcome is mapped.
#pragma once

#include "estimate/data/passctx.h"
#include "estimate/data/prepbin.h"
#include "estimate/data/scratch.h"

namespace kez {

// Builds the case of the current observation whose outcomes c.out counted
// (role c.cs.role): fills casevals, mapmoel, the draw table and the residual
// bookkeeping of c.resid, and the header words 2 to 17 and 19 to 24 of h.
// pr holds the number of parameters and the summary-statistics records the
// builders feed.
void obsmodels(PassCtx& c, ScrHead& h, const PrepRun& pr);

}  // namespace kez
