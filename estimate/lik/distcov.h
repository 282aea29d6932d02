// Distribution covariances and DEFINE MATRIX inverses: what an evaluation
// pass builds from the parameters before it reads the cases (distcov,
// matparinv), and the chains that carry each case's score from the
// covariance elements and the inverse elements back onto the parameters
// (distcovderiv, matparinvderiv). The positive-definiteness repair shrinks
// correlations in the caller's parameter vector.
//
// In a pass: distcov once before the cases (a failure makes the pass NaN
// without reading a case); matparinv when there are inverse slots; then
// after every case, with derivatives, matparinvderiv and distcovderiv add
// into the case score by the parameters.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/spectabs.h"

namespace kez {

// ---- what the routines read of the statement tables -------------------------

// The distributions: code, dimension, first parameter, start of the
// restriction map (0 without one) in restrmap, and the parameter names
// (8 characters each).
struct DistView {
  Table<const std::int32_t> distcode;
  Table<const std::int32_t> distdim;
  Table<const std::int32_t> distpar1;
  Table<const std::int32_t> distrestr;
  Table<const std::int32_t> restrmap;
  Table<const char> parname;
};
DistView distview(const SpecTabs& t);

// The DEFINE PARAMETER, VECTOR and MATRIX objects: their count, first
// parameters, size codes (pvmdim) and names (12 characters each), and N, the
// number of model parameters (the STARTING VALUES entries, the N of the size
// codes). The inverse slots follow parameter N: one slot of rows x columns
// doubles, column-major, for every MATRIX in definition order, filled only
// for the matrices whose inverse is used (positive size code).
struct MatView {
  std::int64_t nobj = 0;
  std::int64_t npar = 0;
  Table<const std::int32_t> pvmpar1;
  Table<const std::int32_t> pvmdim;
  Table<const char> pvmname;
};
MatView matview(const SpecTabs& t, std::int64_t nobj, std::int64_t npar);

// ---- the covariance storage ------------------------------------------------
//
// For every distribution k in order, an n x n block of doubles (n =
// distdim(k)), column-major: element (i, j) of distribution k is
// cov(covoffset(d, k) + i + (j - 1) n). Finite mixtures keep their block,
// which is never filled. dcov has the same layout and holds the case score
// by the covariance elements (written by the case likelihood; distcovderiv
// reads it and leaves it as it is). work is scratch of the routines below.

struct CovDims {
  std::int64_t ncov = 0;    // sum of n^2 over all distributions
  std::int64_t maxdim = 0;  // largest n of a distribution that is not a mixture
  std::int64_t maxinv = 0;  // largest order of a matrix whose inverse is used
  std::int64_t nwork() const {
    const std::int64_t m = maxdim > maxinv ? maxdim : maxinv;
    return m * m > 1 ? m * m : 1;
  }
};
CovDims covdims(const DistView& d, const MatView& m);

// The 0-based offset of distribution k's block (the sum of n^2 over the
// distributions before it).
std::int64_t covoffset(const DistView& d, std::int64_t k);

struct CovStore {
  CovDims dims;
  Table<double> cov;
  Table<double> dcov;
  Table<double> work;
};

// The piece list of the covariance storage (see carvepieces).
template <class F>
void covpieces(CovStore& s, F&& piece) {
  piece(s.cov, s.dims.ncov);
  piece(s.dcov, s.dims.ncov);
  piece(s.work, s.dims.nwork());
}

// ---- switches of one pass ----------------------------------------------------

struct CovSwitch {
  // The repair: ENSURE POSITIVE DEFINITE on and a derivative-mode code that
  // is not negative. Off, a matrix that is not positive definite fails the
  // pass.
  bool repair = true;
  // No warnings, matrix prints or notes (the perturbed passes of a
  // numerical Hessian). Errors that end the run are written all the same.
  bool quiet = false;
};

// ---- the routines ----------------------------------------------------------

// The covariance of every distribution that is not a finite mixture into
// s.cov, from par (all parameter slots), repaired when the switch allows;
// returns true on failure (a matrix that is not positive definite with the
// repair off), when the pass must give NaN. The repair multiplies the
// distribution's free correlations in par by 0.999 until its correlation
// matrix is positive definite, and ends the run after the 10000th shrink.
// For AR, MA, ARMA and cumulative AR(1) distributions the block is 1 x 1,
// the variance of the innovation, whose standard deviation is the parameter
// after the p autoregressive coefficients.
bool distcov(const DistView& d, Table<double> par, CovStore& s, const CovSwitch& sw,
             InfoLevels lv);

// Adds the chain of the case score by the covariance elements (s.dcov) onto
// the distribution parameters into grad (all slots), from the covariances
// that distcov left in s.cov; s.work is scratch.
void distcovderiv(const DistView& d, CovStore& s, Table<double> grad, InfoLevels lv);

// The number of free standard deviations and free correlations of an n x n
// pattern (map empty or marked unrestricted: n and n(n - 1)/2). A map holds
// for element (row j, column i), j >= i, at (i - 1) n + j the code
// (n + 1) c + r of the element (r, c) that supplies its value; an element
// that names itself owns a parameter. Its first word 0 marks a map without
// restrictions. The upper triangle of a map is not read.
void countfree(std::int64_t n, Table<const std::int32_t> map, std::int64_t& nfreediag,
               std::int64_t& nfreeoff);

// m (n x n) := the symmetric matrix with the standard deviations on the
// diagonal and the correlations off it, from the parameters par (the free
// standard deviations, then the free correlations column by column below
// the diagonal) and the map.
void fillcov(std::int64_t n, Table<const std::int32_t> map, Table<const double> par,
             Table<double> m);

// Adds the derivatives by the elements of m (n x n) into grad (the positions
// of fillcov's par): a standard deviation the derivative of its diagonal
// element, a correlation those of both symmetric elements, and every
// element's to the parameter of the element that supplies it; m is used as
// scratch.
void fillcovderiv(std::int64_t n, Table<const std::int32_t> map, Table<double> m,
                  Table<double> grad);

// a (n x n, standard deviations and correlations) becomes the covariance in
// place: s_i r_ij s_j off the diagonal, s_i^2 on it.
void sdrho2cov(std::int64_t n, Table<double> a);

// From the covariance a (n x n) and the derivatives g by its elements, d
// receives the derivatives by the standard deviations (diagonal) and by the
// correlations (each element (i, j) separately).
void sdrho2covderiv(std::int64_t n, Table<const double> a, Table<const double> g,
                    Table<double> d);

// The standard-deviation and correlation matrix of one distribution into m
// (n x n), with the near-zero warning and, when it is not positive definite,
// the warning, the matrix print, the repair of the free correlations in par
// and the closing note; names holds the parameters' 8-character names, work
// n x n scratch. Returns true on failure (not positive definite with the
// repair off).
bool ensurepd(std::int64_t n, Table<const std::int32_t> map, Table<double> par,
              Table<const char> names, Table<double> m, Table<double> work, const CovSwitch& sw,
              InfoLevels lv);

// The inverse of every matrix whose inverse is used into its slot of par
// (the slots follow the model parameters, one per matrix in definition
// order). A singular matrix ends the run; a determinant whose log is below
// -10 warns (above level 2, unless quiet). work holds maxinv^2 doubles.
void matparinv(const MatView& mv, Table<double> par, Table<double> work, bool quiet,
               InfoLevels lv);

// Chains the case score by the inverse elements (grad at the slots) onto
// the matrix elements, from the inverses that matparinv left in par: with V
// the inverse and G those scores, grad at element (i, j) decreases by the
// sum over k and l of V(k, i) G(k, l) V(j, l). work holds maxinv^2 doubles.
void matparinvderiv(const MatView& mv, Table<const double> par, Table<double> grad,
                    Table<double> work, InfoLevels lv);

}  // namespace kez
