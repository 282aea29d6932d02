// Probabilities of blocks of two or three correlated probit equations: the
// probability that the latent normal variates fall together into their
// intervals, with derivatives in the limits, locations, deviations and
// correlations. Like every kernel of the numerical library it writes no
// message and ends no run: its status says what went wrong.
#pragma once

#include <cstdint>

namespace kez {

// Probability of a block of n = 2 or 3 correlated normal variates.
//   lim   2n limits: lower of equation o at 2o-1, upper at 2o; a lower limit
//         may be -Infinity, an upper +Infinity (not both for one equation).
//   S     n x n, column-major: deviations on the diagonal, correlations off
//         it (the lower triangle is read). Never changed.
//   loc1, loc2  two location terms per equation, subtracted from the limits.
// A standardised limit beyond normflat (38.7) in magnitude, one that
// overflows included, is taken as the infinity on its side (at normflat,
// where the corners and the tail method compute it as that infinity).
// With derivflag nonzero: dlim(2n) receives the derivative in each finite
// limit, dloc(n) has the derivative in each location ADDED, dS(n x n) the
// derivative in each deviation and, in both triangles, half the derivative
// in each correlation. The derivatives are in closed form, except on the
// tail-accurate method (below), where those in a location or a deviation
// of an interval narrow enough for its two per-limit terms to cancel are
// the derivatives of the probability for the interval moved or scaled
// whole, integrated over it, and those in a correlation whose corner terms
// cancel are integrated over the narrow dimensions. A bivariate
// correlation of exactly +-1 gives the limits of the derivatives as |r|
// tends to 1 (in r: 0, or +Infinity for a corner on the line the variates
// then lie on); a trivariate one gives status 4.
// status: one of the codes below. Nothing is written: the caller turns a
// failure into its message (the likelihood's probitstatus).
void mvprobit(std::int32_t n, const double* loc1, const double* loc2, const double* lim,
              const double* S, double& prob, std::int32_t derivflag, double* dlim, double* dloc,
              double* dS, std::int32_t& status);

// The statuses of mvprobit. The first four and mvpbound are the
// evaluation's own: a failure of the case (above 0) or a probability of
// zero (-1); mvpbound says that the method accurate in relative terms
// reached a bound on its work before its tolerance, so that prob and the
// derivatives are not to be used. The other three are faults the run
// cannot go on from: an order other than 2 or 3 (after every equation has
// been checked for a zero deviation), an equation whose two limits are
// both infinite (a fault of the caller), and a correlation outside [-1, 1]
// met by a corner (prob then holds it, with the sign of the reflected
// variates; a trivariate block gives its strongest).
inline constexpr std::int32_t mvpsuccess = 0;
inline constexpr std::int32_t mvpzerosd = 1;        // a deviation is zero
inline constexpr std::int32_t mvpnotpd = 4;         // trivariate correlations not positive definite
inline constexpr std::int32_t mvpnotpositive = -1;  // the probability is not positive
inline constexpr std::int32_t mvporder = 5;         // a block of another order
inline constexpr std::int32_t mvpnolimit = 6;       // an equation without a finite limit
inline constexpr std::int32_t mvpbadcorr = 7;       // a correlation outside [-1, 1]
inline constexpr std::int32_t mvpbound = 8;         // the tail method reached its bound on work

// Below these probabilities a block of two (three) equations and its
// derivatives come from the method accurate in relative terms (mvnrecttail)
// instead of the corners, which are accurate in absolute terms only. Over
// random boxes and correlations the bivariate corners kept the log of the
// probability to 1e-9 of itself down to about 1e-7 (at worst 3.7e-11 of
// it between 1e-6 and 1e-5); the trivariate ones, whose Plackett integral
// carries errors up to about 1e-12, down to 1e-4 (at worst 1.3e-10 between
// 1e-4 and 1e-3, but 2.7e-8 between 1e-5 and 1e-4). Derivatives whose
// corner terms cancel are judged block by block (mvnsumok).
inline constexpr double mvptailcut2 = 1e-6;
inline constexpr double mvptailcut3 = 1e-4;
inline double mvptailcut(int n) { return n == 2 ? mvptailcut2 : mvptailcut3; }

// One corner of a bivariate block: adds (sign +1) or subtracts (sign -1) the
// probability below the standardised limits z(i) of equation 1 and z(j + 2)
// of equation 2 (1 the lower, 2 the upper), and with derivflag its
// derivatives into dz and dS(2,1). A corner with a -Infinity limit is empty;
// a correlation outside [-1, 1] makes prob NaN.
void biprobit(int i, int j, const double* z, const double* S, double& prob, std::int32_t derivflag,
              double* dz, double* dS, int sign);

// One corner of a trivariate block, like biprobit, with z(k + 4) for
// equation 3. status = 3 when the correlation matrix is not positive
// definite, mvpbadcorr when its determinant passes but a correlation lies
// outside [-1, 1] (nothing is added).
void triprobit(int i, int j, int k, const double* z, const double* S, double& prob,
               std::int32_t derivflag, double* dz, double* dS, int sign, std::int32_t& status);

}  // namespace kez
