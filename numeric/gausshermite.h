// Gauss-Hermite quadrature for the standard normal density: nodes and weights
// such that E f(Z) is about the sum of w(i) f(x(i)).
#pragma once

#include <cstdint>

namespace kez {

// The n-point rule, nodes ascending (most negative first), for 1 <= n <= 171.
// Mode 1 fills nodes(1..n) and weights(1..n); any other mode fills only the
// first h = (n+1)/2 of each (the non-positive half) and leaves the rest.
void ghnodes(std::int32_t mode, std::int32_t n, double* nodes, double* weights);

// The first h = (n+1)/2 roots of the Hermite polynomial of degree n for the
// weight exp(-t^2), each stored negated (so ascending), with their weights.
void ghroots(std::int32_t n, double* x, double* w);

// Newton refinement of one root x of p_n: at most 10 steps, ending early when
// a step is at most eps in absolute value. dpn and pn1 are p_n' and p_(n-1)
// of the last evaluation.
void ghnewton(double& x, std::int32_t n, double& dpn, double& pn1, double eps);

// p_n(x), p_n'(x) and p_(n-1)(x) by the three-term recurrence, for the
// Hermite polynomials scaled by 2^(-j).
void hermrec(double& pn, double& dpn, double& pn1, double x, std::int32_t n);

}  // namespace kez
