// The standard bivariate normal distribution function, by Donnelly's
// Algorithm 462 (Owen's T series). The corner probability of the bivariate
// probit blocks and of the conditional terms of trivariate blocks.
#pragma once

#include <cmath>

namespace kez {

// Whether bivnor takes the correlation r: within [-1, 1], or NaN (which
// carries through to the result). A correlation outside the range is a fault
// of the caller, which checks it here and reports it itself.
inline bool bivnorcorr(double r) { return !(std::fabs(r) > 1.0); }

// P(X <= a, Y <= b) for standard normal X and Y with correlation r. a and b
// are finite; one beyond normflat (38.7) in magnitude is taken as the
// infinity on its side. The result is clamped to [0, 1]; a NaN result is
// returned as NaN, and so is the result for a correlation that bivnorcorr
// refuses.
double bivnor(double a, double b, double r);

}  // namespace kez
