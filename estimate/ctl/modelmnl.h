// The Multinomial LOGIsTic and Multinomial PROBIT MODEL statements: one
// outcome and one equation per alternative of interest.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/pass2.h"

namespace kez {

// Reads one statement of type 71 (multinomial logit) or 72 (multinomial
// probit) from the column after its ';' up to the ';' of its last MODEL n =
// clause. Every error ends the run after its message.
void rdmultinom(Pass2& p, ModelType type);

// The end of a statement whose equations have been read, each alternative
// number written just before its terms at the places alts: the number of
// equations and the alternative numbers into the header, the check that no
// alternative comes twice, and for type 72 the pointer to each equation's
// terms.
void mnlfinish(Pass2& p, std::int64_t m, ModelType type, const std::vector<std::int64_t>& alts);

}  // namespace kez
