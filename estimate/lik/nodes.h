// Integration nodes of the residual distributions: the residual values and
// the weight of one node of a distribution from its odometer digits (a
// Gauss-Hermite product rule through the Cholesky factor of a normal
// distribution's covariance, or the mass points of a finite mixture), the
// factor itself once per draw, the chains of both back onto what defines
// the node, and where a distribution's blocks lie in the per-case arrays.
//
// Nothing here allocates: the caller (the multilevel integration) owns the
// per-case arrays and hands in views of them.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// ---- what a node is made of --------------------------------------------------

// The Gauss-Hermite table of the run, scaled for the standard normal density
// (abscissae times sqrt 2, weights divided by sqrt pi, so that the weights
// of a rule sum to 1). offset(i) is the 0-based offset of residual dimension
// i's rule: digit k of dimension i has abscissa nodes(offset(i) + k) and
// weight weights(offset(i) + k).
struct GhqTab {
  Table<const double> nodes;
  Table<const double> weights;
  Table<const std::int32_t> offset;
};

// One normal dimension at position p, at its digit k: the node's weight,
// its value from the factor's one element R, and the derivative g by the
// value carried onto R (nodevalue and nodegrad, and the walk's steps
// through such a dimension, form them here).
inline double onedimweight(const GhqTab& gh, std::int32_t p, std::int32_t k) {
  return gh.weights(gh.offset(p) + k);
}
inline double onedimvalue(const GhqTab& gh, std::int32_t p, std::int32_t k, double R) {
  return 0.0 + R * gh.nodes(gh.offset(p) + k);
}
inline double onedimgrad(const GhqTab& gh, std::int32_t p, std::int32_t k, double g) {
  return g * gh.nodes(gh.offset(p) + k);
}

// The odometer of the integrated residual dimensions, by position: the digit
// of each dimension (1 .. limit; 0 no node), its limit (its number of
// integration points) and its active flag (1 when the case integrates it).
struct Odometer {
  Table<const std::int32_t> digit;
  Table<const std::int32_t> limit;
  Table<const std::int32_t> active;
};

// One distribution as a node sees it: its dimension, the position of its
// first residual dimension, and for a finite mixture the first parameters
// of its POINTS and WEIGHTS vectors (the thresholds q_1 < ... < q_(K-1)).
struct NodeDist {
  std::int32_t n = 0;
  std::int32_t pos = 0;
  bool mixture = false;
  std::int64_t points = 0;
  std::int64_t thresh = 0;
};

// The NodeDist of a distribution from its code, dimension, first-parameter
// word and the position of its first residual dimension.
NodeDist nodedist(std::int32_t distcode, std::int32_t dim, std::int32_t par1, std::int32_t pos);

// The number of the n flags from `active` on that are 1: the order m of the
// factor of a normal distribution whose dimensions have these flags.
std::int32_t nactive(std::int32_t n, const std::int32_t* active);

// The probability Phi(hi) - Phi(lo) of a finite mixture's class between the
// thresholds lo < hi (-Infinity below the first class, +Infinity above the
// last), right to 1e-12 relative wherever it is a normal double, also far
// in the tails where the difference of the two distribution functions
// keeps no digit. Weights of 1e-3 and more are that difference itself.
double mixclassweight(double lo, double hi);

// ---- nodevalue and nodegrad ----------------------------------------------------

// What nodevalue reads and writes besides the distribution and the tables.
// Arrays point at element 1 of the distribution's slice (element i is
// x[i - 1]).
struct NodeIO {
  // Mode 1.
  const double* R = nullptr;      // m x m upper factor of the active block (normal)
  const double* cmean = nullptr;  // n: conditional mean of the draw, or null
  double* e = nullptr;            // n: residual values at the node (out)
  double w = 1.0;                 // node weight (out)
  // Mode 2.
  const double* g = nullptr;      // n: derivative of the node log-likelihood by e, times t
  double h = 0.0;                 // the node likelihood without its weight (mixture)
  double* dR = nullptr;           // m x m: derivatives by the factor elements (normal)
  double* dmean = nullptr;        // n: derivatives by the conditional mean, or null
  Table<double> dpar;             // derivatives by the parameters (mixture)
};

// The residual values io.e and the weight io.w of distribution d's node at
// the current digits. A digit of 0 in the first dimension is the
// pseudo-node: weight 1 and every residual 0. A finite mixture with digit k
// has the k-th point as its residual and weight Phi(q_k) - Phi(q_(k-1))
// (Phi(q_0) = 0, Phi(q_K) = 1). A normal distribution takes the product of
// the rule weights of its active dimensions and e = R'z over them, z the
// abscissae of their digits; inactive dimensions keep 0. io.cmean, when
// given, is added to the residuals of a node that is not the pseudo-node.
void nodevalue(const NodeDist& d, const Odometer& od, const GhqTab& gh, Table<const double> par,
               NodeIO& io);

// At a node whose contribution t was just added to its level: adds g_i z_j
// into dR(j, i) for the active j <= i (normal; and g into dmean when dmean
// is given), or, for a mixture with digit k, g into the derivative of the
// k-th point, phi(q_k) h into that of q_k (k < K) and -phi(q_(k-1)) h into
// that of q_(k-1) (k > 1). The pseudo-node adds nothing.
void nodegrad(const NodeDist& d, const Odometer& od, const GhqTab& gh, Table<const double> par,
              NodeIO& io);

// ---- intcovfac -----------------------------------------------------------------

// The arrays of one normal distribution's factor (caller-owned). work holds
// n x n doubles, R m x m and, with derivatives, D m^4 (see cholderiv).
struct FacWork {
  double* R = nullptr;
  double* D = nullptr;
  double* work = nullptr;
};

// The upper Cholesky factor R (R'R = the covariance of the active
// dimensions, m x m, zeros below the diagonal) of the n x n covariance block
// cov (column-major with leading dimension ld, so that a draw's diagonal
// block can be read where it lies in a larger matrix), with the derivatives
// of R by the covariance elements in f.D when deriv is set. Returns true
// when a pivot is not positive, after the failure message on the channels
// the info levels choose.
bool intcovfac(std::int32_t n, const std::int32_t* active, const double* cov, std::int64_t ld,
               bool deriv, const FacWork& f, InfoLevels lv);

// After intcovfac with deriv set (whose f.D it reads): from the derivatives
// dR by the factor elements (m x m), adds the derivatives by the covariance
// elements into dcov (n x n, leading dimension ld): each off-diagonal
// pair's derivative is split equally between its two places, and inactive
// rows and columns receive nothing. f.work is overwritten.
void intcovgrad(std::int32_t n, const std::int32_t* active, std::int64_t ld, const FacWork& f,
                const double* dR, double* dcov);

// The failure message of intcovfac, on the channels the info levels choose.
void covfacmsg(InfoLevels lv);

// ---- where a distribution's blocks lie --------------------------------------

// The offsets of distribution d's blocks in the per-case arrays. The sums
// run over the distributions before d that the case integrates (nesting
// level above 0), finite mixtures included; offsets are 0-based.
struct LvlBlocks {
  std::int32_t n = 0;          // dimension of d
  std::int32_t pos = 0;        // position of its first residual dimension (lvlsize)
  std::int64_t dims = 0;       // sum of the dimensions
  std::int64_t squares = 0;    // sum of their squares (factors, factor derivatives)
  std::int64_t fourths = 0;    // sum of their fourth powers (derivatives of the factors)
  std::int64_t ld = 0;         // K = n x draws in the case: order of d's matrix over its draws
  std::int64_t stack = 0;      // sum of K: start of d's conditional mean
  std::int64_t stacksq = 0;    // sum of K^2: start of d's matrix over its draws
  std::int64_t drawmean = 0;   // start of the current draw's mean: stack + (j - 1) n
  std::int64_t drawcov = 0;    // element (1, 1) of the current draw's diagonal block:
                               // stacksq + (j - 1) n (K + 1)
};

// The blocks of d at its current draw j (draws 0 and 1 share the first
// draw's block). distlevel holds the nesting levels of the case's
// distributions (element k for distribution k); intflag is the run's flag
// that a distribution's dimensions are residual dimensions with integration
// points (at least 1).
LvlBlocks lvloffsets(std::int64_t d, Table<const std::int32_t> distdim,
                     Table<const std::int32_t> intflag, Table<const std::int32_t> distlevel,
                     Table<const std::int32_t> distdraws, std::int32_t j);

// 1 + the sum of the dimensions of the distributions before d whose flag is
// at least 1: the position of d's first residual dimension.
std::int32_t lvlsize(std::int64_t d, Table<const std::int32_t> distdim,
                     Table<const std::int32_t> intflag);

}  // namespace kez
