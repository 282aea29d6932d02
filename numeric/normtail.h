// The normal distribution over an interval far in its tails, on the log
// scale: the log density, the Mills ratio, and the log probability of an
// interval with its derivatives by both limits, accurate in relative terms
// wherever the probability is a double and also where it is too small or the
// interval too narrow for the difference of two distribution functions.
// The probit-family contributions of the likelihood (probit, ordered
// probit, censored Tobit outcomes, the NORMPROB link) take their far-tail
// forms from here.
#pragma once

namespace kez {

// log phi(x), the log of the standard normal density, with x^2 carried to
// twice the working precision. -Infinity where x^2 overflows.
double lnnormpdf(double x);

// The Mills ratio Phi(-y) / phi(y), accurate relative to its value for
// every y: about 1/y for large y, +Infinity where phi(y) underflows for y
// far below 0. NaN gives NaN.
double millsratio(double y);

// The log probability of lo < Z < hi for a standard normal Z and its
// derivatives, all without forming the probability P = Phi(hi) - Phi(lo)
// itself.
struct NormLogInterval {
  double lnp = 0.0;     // log P; -Infinity when P is 0 (lo = hi)
  double dlo = 0.0;     // d log P / d lo = -phi(lo) / P (0 at an open lower limit)
  double dhi = 0.0;     // d log P / d hi = phi(hi) / P (0 at an open upper limit)
  double dshift = 0.0;  // dlo + dhi: both limits moved together
  double dscale = 0.0;  // lo dlo + hi dhi: both limits scaled together
};

// lo <= hi; lo may be -Infinity and hi +Infinity. log P comes from
// lnnormdiff (right to a few units in the last place of the log down to
// P = exp(-1e308) and for intervals of any width); the derivatives by each
// limit are the density at it over P, formed as the exponential of a
// difference of logs, so that they overflow only where their values do
// (an interval of width 1e-310 has derivatives of about 1e310: +-Infinity);
// dshift and dscale, which the differences of those two would lose for a
// narrow interval, are formed there from the width and the ratio of the two
// densities; dscale of an interval wider than 1 is lo dlo + hi dhi, right
// also where one limit is far out. With P = 0 (lo = hi) the derivatives
// are 0. A NaN argument gives NaN in every member.
NormLogInterval lnnorminterval(double lo, double hi);

}  // namespace kez
