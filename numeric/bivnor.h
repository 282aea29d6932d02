// The standard bivariate normal distribution function, by Donnelly's
// Algorithm 462 (Owen's T series). The corner probability of the bivariate
// probit blocks and of the conditional terms of trivariate blocks.
#pragma once

namespace kez {

// P(X <= a, Y <= b) for standard normal X and Y with correlation r. a and b
// are finite. A correlation outside [-1, 1] is a fault of the caller: its
// value is written to the screen and the run ends through the internal-error
// stop. The result is clamped to [0, 1]; a NaN result is returned as NaN.
double bivnor(double a, double b, double r);

}  // namespace kez
