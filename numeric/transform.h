// Derivatives of the domain transformations of restricted parameters (model
// value as a function of the optimiser's unconstrained value), the chain rule
// that turns model-scale gradients into unconstrained ones, and the position
// of a cell in a mixed-radix array.
#pragma once

#include <cstdint>

namespace kez {

// d(model value)/d(unconstrained value) of parameter i (1-based) from its
// domain code: 0 and 41 give 1, 1 and 5 give v(i), 2 (-1, 1) and 3 (0, 1)
// the derivatives of their arctangent maps, 4 (later element of an
// increasing vector) v(i) - v(i-1); any other code gives 0.
double transfac(std::int32_t i, std::int32_t n, const double* v, const std::int32_t* code);

// Chain rule from gradients in the model values to gradients in the
// unconstrained values. gin and gout are packed over the free parameters
// (entry k for the k-th parameter with free(i) set) and may be the same
// array; v, code and free run over all n parameters. spare is not read.
void dtransf(std::int32_t n, std::int32_t spare, const double* gin, double* gout,
             const double* v, const std::int32_t* code, const std::int32_t* free);

// 1 + the sum of digit(i) * stride(i) over i = 1..n-1 with flag(i) > 0.
std::int32_t mixidx(std::int32_t n, const std::int32_t* flag, const std::int32_t* digit,
                    const std::int32_t* stride);

}  // namespace kez
