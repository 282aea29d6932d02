// The BINomial, NEGative BINomial and POISSON MODEL statements: an outcome,
// an exposure, and the right-hand side inside a link (with a dispersion
// first for the negative binomial model).
#pragma once

#include <cstdint>
#include <string_view>

#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/pass2.h"

namespace kez {

// The dispersion forms of a negative binomial model, its fourth header word.
namespace disp {
inline constexpr std::int32_t plain = 1;     // DISPERSION = terms
inline constexpr std::int32_t exp = 2;       // DISPERSION = EXP(terms)
inline constexpr std::int32_t oldscale = 3;  // SCALE = EXP(terms), version 1
}  // namespace disp

// Reads one statement of type binomial (given as binomlogistic), negative
// binomial or Poisson, named `name` in messages, from the column after its
// ';' up to the ")" and ";" of its link; the binomial model and the negative
// binomial model of the version-1 syntax store the type of their link.
// Every error ends the run after its message.
void rdcount(Pass2& p, ModelType type, std::string_view name);

}  // namespace kez
