// Bivariate and trivariate normal rectangle probabilities accurate in
// relative terms far into the tails, on the log scale. The corner algorithms
// of bivnor and trivnor are accurate to about 1e-16 in absolute terms, which
// leaves no digits of a probability of 1e-20; these routines write the
// probability as a one-dimensional integral of a conditional probability,
//   P = integral over a1 < x < b1 of phi(x) P(rest in its box | X1 = x) dx,
// whose integrand is log-concave, and integrate it by an adaptive
// Gauss-Kronrod rule around the integrand's mode, with the integrand scaled
// by its largest value. They cost far more than the corner algorithms and are
// meant for the probabilities those cannot give.
#pragma once

#include <cstdint>

namespace kez {

// The accuracy the likelihood needs of a block's derivatives: the
// derivative of the log right to mvnreltol of itself, or to mvnabstol where
// it is near zero; an estimated error is accepted up to mvnmargin of that.
inline constexpr double mvnreltol = 1e-7;
inline constexpr double mvnabstol = 1e-12;
inline constexpr double mvnmargin = 0.25;

// Whether a derivative d of a block of probability prob, summed from terms
// whose error is estimated as err, keeps that accuracy. err is not a proven
// bound but an estimate calibrated by measurement against references
// computed at high precision: each caller charges its terms the errors they
// were measured to carry (the relative rounding of each argument of Phi,
// magnified by its square in the lower tail; about 1e-15 in absolute terms
// on the bivariate probabilities of a trivariate corner; 64 units in the
// last place on the Plackett terms; the rounding of the exponent of a
// density). A sum that cancels (a box narrow beside the scale on which the
// density changes, a conditional interval far in the upper tail) fails.
inline bool mvnsumok(double err, double d, double prob) {
  const double tol = mvnreltol * (d < 0.0 ? -d : d);
  const double floor = mvnabstol * prob;
  return err <= mvnmargin * (tol > floor ? tol : floor);
}

// The work of the last call of lnbvnrect, lntvnrect or mvnrecttail on this
// thread: the evaluations of the integrands at every level of nesting,
// summed over the integrals of the call (mvntailwork) and the largest of
// any one integral (mvntailpeak). Each integral of a block (its
// probability, and each of its derivatives that is an integral) has a
// bound of its own on that work, whatever the limits and correlations.
std::int64_t mvntailwork();
std::int64_t mvntailpeak();

// Sets the bound on the work of one integral for this thread and returns
// the one it replaces; 0 restores the built-in bound. For tests, which
// lower it to see a bound reached.
std::int64_t mvntailbound(std::int64_t bound);

// log Phi(x), accurate relative to its value for every x (-Infinity only
// where the exponent itself overflows).
double lnnormcdf(double x);

// log (Phi(hi) - Phi(lo)) for lo <= hi; lo may be -Infinity and hi
// +Infinity. -Infinity when lo = hi.
double lnnormdiff(double lo, double hi);

// log P(lo1 < X1 < hi1, lo2 < X2 < hi2) for standard normal X1, X2 with
// correlation r, |r| <= 1. A lower limit may be -Infinity, an upper one
// +Infinity; a finite limit beyond normflat (38.7) in magnitude is taken as
// the infinity on its side (so an interval beyond it on one side gives
// -Infinity). NaN for a NaN argument, and where the integral reached its
// bound on work before its tolerance. The same holds for lntvnrect.
double lnbvnrect(double lo1, double hi1, double lo2, double hi2, double r);

// log P(lo(i) < Xi < hi(i), i = 1..3) for standard normal variates with
// correlations r12, r13 and r23 forming a positive definite matrix. pguess,
// where positive, is an estimate of the probability (to within a factor of
// two): where it shows the block not too small beside its margins, the
// conditional boxes of the integrand come from their corners, at a fraction
// of the cost, and the result is checked to be as accurate.
double lntvnrect(const double* lo, const double* hi, double r12, double r13, double r23,
                 double pguess = 0.0);

// The rectangle probability of a block of n = 2 or 3 standardised variates
// and its derivatives, accurate in relative terms: z holds lower and upper
// limit of each variate (lower -Infinity allowed, upper finite), w (or
// nullptr) the exact width of each interval with two finite limits, formed
// before the limits were standardised, S the correlations in its lower
// triangle (n x n, column-major); a finite limit beyond normflat (38.7) in
// magnitude is taken at normflat. prob receives the probability; with
// derivflag, dz the derivative in each finite limit (entries of infinite
// ones are 0), the lower triangle of dS the derivative in each correlation
// (the rest of dS is 0), and dsh and dsc (each may be nullptr) the
// derivative in a move of both limits of each variate by t and in their
// scaling by 1 + t. On an interval narrow beside the scale on which the
// density changes these last two, and the correlation derivatives whose
// corner terms would cancel, come from integrals over the narrow
// dimensions instead of differences of terms at the limits; whole (or
// nullptr) tells for which variates the move and scaling did (elsewhere
// they are the sums of the terms at the limits, which the caller may form
// as it likes). pguess: as for lntvnrect. False where an integral reached
// its bound on work before its tolerance: prob and the derivatives are then
// not to be used.
bool mvnrecttail(int n, const double* z, const double* w, const double* S, double& prob,
                 int derivflag, double* dz, double* dS, double* dsh, double* dsc, bool* whole,
                 double pguess = 0.0);

}  // namespace kez
