// Accumulation of the likelihood sums: the derivative-mode code and what each
// of its digits asks for, the zeroing of the requested sums, the adding of one
// weighted case (signed by its role, with the underflow warnings), the chain
// of a packed score to the optimiser's unrestricted coordinates, and the
// mirror of the outer-product matrices at the end of a pass.
#pragma once

#include <cstdint>
#include <vector>

#include "common/infolevels.h"
#include "common/specials.h"
#include "common/workspace.h"
#include "estimate/ctl/restrict.h"
#include "estimate/lik/evalseam.h"

namespace kez {

// A derivative-mode code read digit by digit. The sign switches the
// correlation repair off for one evaluation; the hundreds digit asks for the
// log-likelihood, the tens digit for the gradients (1 both, 2 the first),
// the units digit for the matrices (1 both and 2 the first as outer
// products, 3 both and 4 the first as forward-difference Hessians).
struct DerivMode {
  int code = 0;      // as given
  int abscode = 0;   // the code without its sign
  int hundreds = 0;  // abscode / 100
  int tens = 0;      // (abscode / 10) mod 10
  int units = 0;     // abscode mod 10
  bool repairoff() const { return code < 0; }
  bool lnl() const { return hundreds == 1; }
  // Derivatives at all: the last two digits are not 00.
  bool derivs() const { return abscode % 100 > 0; }
  bool grad1() const { return tens == 1 || tens == 2; }
  bool grad2() const { return tens == 1; }
  bool mat1() const { return units == 1 || units == 2; }
  bool mat2() const { return units == 1; }
  // The second set is formed only when neither the tens nor the units digit
  // is 2.
  bool set2() const { return tens != 2 && units != 2; }
  // A forward-difference Hessian (units 3 or 4).
  bool numhess() const { return units == 3 || units == 4; }
};

DerivMode decodemode(int code);

// The log of an underflowing likelihood: -745.1332191019411, the lowest
// argument whose exp is still the smallest positive subnormal double.
double getlnlzero();

// Zeroes what the code asks for: the log-likelihood (hundreds digit 1),
// gradient 1 (tens 1 or 2), gradient 2 (tens 1), matrix 1 (units 1 or 2) and
// matrix 2 (units 1), n entries or n x n. derivflag := 1 when the last two
// digits are not 00, else 0 (and no gradient or matrix is touched).
void zeroaccum(int code, std::int32_t n, int& derivflag, double& lnl, Table<double> grad1,
               Table<double> grad2, Table<double> mat1, Table<double> mat2);

// With gflag: g := g + w s. With mflag: M(j, i) := M(j, i) - w s(i) s(j) for
// j >= i (the lower triangle of the n x n column-major M). A weight of
// exactly 1.0 takes the plain sums, without the multiplication by w.
void addscore(std::int32_t n, Table<const double> s, Table<double> g, Table<double> m, double w,
              int gflag, int mflag);

// Derivatives by the elements of the Cholesky factor L of a q x q covariance
// from the derivatives din of a function by its standard deviations and
// correlations sdrho. All four vectors hold q(q+1)/2 values packed as the
// parameters of a normal distribution: the q diagonal entries, then the
// pairs (1,2), (1,3), ..., (1,q), (2,3), ... (L(r,w), w < r, at the place of
// the pair (w,r)). dout must not share storage with din.
void cholsdrho(std::int32_t q, Table<const double> l, Table<const double> sdrho,
               Table<const double> din, Table<double> dout);

// The parameters as the chain to the optimiser's coordinates reads them:
// nparm model parameters, n of them free in the round's mask freeflag, their
// domain codes parmrange and values parval, and the Cholesky factors chol
// of the Cholesky-searched distributions (empty when there are none).
struct ParmScale {
  std::int32_t nparm = 0;
  std::int32_t n = 0;
  Table<const std::int32_t> parmrange;
  Table<const std::int32_t> freeflag;
  Table<const double> parval;
  Table<const double> chol;
};

// The scratch that chainset2 needs for nparm model parameters.
inline std::int64_t chainworklen(std::int32_t nparm) {
  return 2 * static_cast<std::int64_t>(nparm);
}

// Chains a score packed over the free parameters of ps (in place) from the
// reported scale to the optimiser's unrestricted coordinates. First, when
// ps.chol is not empty, the block of every Cholesky-searched distribution (a run
// of code 5 and the correlations behind it) that is free goes through
// cholsdrho with the distribution's values and its block of chol (the blocks
// lie in parameter order, one per such distribution, free or fixed); then
// every free entry is multiplied by its domain factor, an increasing vector's
// members taking the sum over themselves and the members after them. The
// factor of the diagonal of a Cholesky block is its element L(r,r) of chol,
// the optimiser stepping in ln L(r,r). work holds chainworklen(nparm)
// doubles. A chol array too short for the blocks is a fault of the program.
void chainset2(const ParmScale& ps, Table<double> packed, Table<double> work, InfoLevels lv);

// Where a Cholesky-searched block lies: its first parameter, its dimension q
// (its standard deviations), its length q(q+1)/2 and the position of its
// factor in the Cholesky-factor array.
struct CholBlock {
  std::int32_t first = 0;
  std::int32_t q = 0;
  std::int32_t len = 0;
  std::int64_t cholpos = 0;
};

// The block that holds parameter i, if any (found = false otherwise).
bool findcholblock(std::int32_t nparm, Table<const std::int32_t> parmrange, std::int32_t i,
                   CholBlock& blk);

// Calls f(block) for every Cholesky-searched block in parameter order (its
// first parameter, dimension, length and place in the Cholesky-factor
// array), until f returns false.
template <class F>
void eachcholblock(std::int32_t nparm, Table<const std::int32_t> parmrange, F&& f) {
  std::int64_t w = 1;
  std::int32_t p = 1;
  while (p <= nparm) {
    if (parmrange(p) != domchol) {
      ++p;
      continue;
    }
    std::int32_t q = 0;
    while (p + q <= nparm && parmrange(p + q) == domchol) ++q;
    const auto len = static_cast<std::int32_t>(static_cast<std::int64_t>(q) * (q + 1) / 2);
    if (!f(CholBlock{p, q, len, w})) return;
    w += len;
    p += len;
  }
}

// What one case brings to the sums.
struct CaseAdd {
  std::int64_t casenum = 0;   // the case's number within the pass, from 1
  std::int32_t id = 0;        // the case ID
  float casewt = 1.0f;        // the case weight
  std::int32_t role = 0;      // 0 ordinary, 1 numerator, -1 its denominator, -2 lone denominator
  double lnl = 0.0;           // the case log-likelihood
  Table<const double> score;  // the case score over the model parameters
};

// The log-likelihood a case adds to the pass, or NaN where the case fails
// the evaluation. No probability exceeds 1 and no density is infinite at a
// point of the parameter space, so a case log-likelihood of +Infinity is an
// overflow: it fails as NaN does (the step search then halves past it,
// where it would otherwise take it as the best point yet). A denominator
// case (role below 0) whose likelihood is zero, at the log-zero floor,
// leaves the conditional likelihood of its observation undefined: the case
// fails, instead of entering at the floor, where it would cancel a
// numerator at the same floor into a log-likelihood of 0.
inline double caselnl(std::int32_t role, double lnl) {
  if (lnl == dinf()) return dnan();
  return role < 0 && lnl == lnlzero() ? dnan() : lnl;
}

// The evaluation's switches and levels for the cases of one pass.
struct AccumCtl {
  float wtfactor = 1.0f;  // the run's weight factor
  InfoLevels lv;
  int underflow = 0;  // non-zero: warn about cases whose likelihood underflows
};

// Adds one case into the sums of a pass run with the code `mode` (units 0,
// 1 or 2; the derivative flag is mode.derivs()): the log-likelihood total
// `total`, gradient 1 and 2, matrix 1 and 2 of sums, the packed score in
// sums.score (kept from a numerator case to its denominator case). The
// weight is wtfactor x casewt as a double product. A NaN case
// log-likelihood makes the total NaN and fills every requested gradient and
// matrix with NaN. ufcount is the underflow counter, which the caller keeps
// for the whole run; it restarts at the first case of a pass. work is
// chainset2's scratch (used only when the code asks for set 2).
void lnlaccum(const DerivMode& mode, const CaseAdd& c, const AccumCtl& ctl, const ParmScale& ps,
              EvalSums& sums, double& total, std::int32_t& ufcount, Table<double> work);

// ---- the sparse accumulation ----------------------------------------------
//
// A case touches few of the parameters: its score is zero elsewhere. The
// sparse accumulation gathers, adds and outer-multiplies only over the free
// parameters in the case's sorted list of touched parameter slots, and gives
// the same sums as lnlaccum. The packed score stays zero outside the list of
// the parameters it currently holds; that list is kept over from a numerator
// case to its denominator case (their union). For the second set the list is
// first widened by what the chain mixes: the earlier members of an
// increasing vector that a listed member belongs to, and the whole of a
// Cholesky block.

// What stays the same over one pass, laid out once for nparm parameters, and
// the packed score's current list.
struct SparseAcc {
  std::int32_t nparm = 0;
  std::int32_t n = 0;
  bool set2 = false;
  // The values and Cholesky factors of the pass (the Cholesky blocks of the
  // second set read them).
  Table<const double> parval;
  Table<const double> chol;
  // Per parameter: its free position, 0 when fixed.
  std::vector<std::int32_t> freepos;
  // Per free position k (index k - 1), for the second set: the positions
  // the chain mixes into k's entry lie in lo..hi (a Cholesky block, or the
  // vector's members up to k); run is the number of entries an increasing
  // vector's member sums (0: its own alone); fac its domain factor; blk its
  // Cholesky block (1-based), 0 none.
  std::vector<std::int32_t> lo, hi, run, blk;
  std::vector<double> fac;
  std::vector<std::int32_t> plain;  // 1: the chain leaves the entry as it is
  std::vector<CholBlock> blocks;      // free blocks; first is a free position here
  std::vector<std::int32_t> blkparm;  // per free block: its first parameter
  std::vector<std::int32_t> cur;  // the positions the packed score holds, ascending
  std::int32_t ncur = 0;
  std::vector<std::int32_t> tmp;  // merge scratch
  std::vector<double> chtmp;      // a block's score while cholsdrho replaces it
};

// Sizes the scratch for nparm parameters (once).
void sparseinit(SparseAcc& s, std::int32_t nparm);

// Starts a pass run with `code` over the parameters ps, whose values and
// Cholesky factors it keeps for the cases of the pass; when the code asks
// for derivatives: the free positions, and for the second set the domain
// factors, the sums of increasing vectors and the Cholesky blocks, as
// chainset2 forms them; and clears the packed score (ps.n entries). A chol
// array too short for the blocks is a fault of the program.
void sparsestart(SparseAcc& s, int code, const ParmScale& ps, Table<double> packed,
                 InfoLevels lv);

// addscore over the free positions pos (ascending) alone; the other entries
// of s are zero. Gives addscore's sums bit for bit.
void addscorelist(std::int32_t n, Table<const std::int32_t> pos, Table<const double> s,
                  Table<double> g, Table<double> mat, double w, int gflag, int mflag);

// lnlaccum for a case whose score is zero outside touched (its sorted
// parameter slots; those above nparm are passed over). Runs after
// sparsestart of the same pass, with the same code.
void lnlaccumsparse(const DerivMode& mode, const CaseAdd& c, Table<const std::int32_t> touched,
                    const AccumCtl& ctl, SparseAcc& s, EvalSums& sums, double& total,
                    std::int32_t& ufcount);

// lnlaccumsparse for a code that asks for no derivatives (m decoded from
// it), on its common road: a case log-likelihood that is a number, not at
// the log-zero floor when the warnings are asked for, of a known role.
// Returns false, having done nothing, for every other case, which
// lnlaccumsparse then takes.
inline bool lnlaccumplain(const DerivMode& m, const CaseAdd& c, const AccumCtl& ctl,
                          double& total, std::int32_t& ufcount) {
  if (c.lnl != c.lnl || (ctl.underflow != 0 && c.lnl == lnlzero())) return false;
  if (c.role < -2 || c.role > 1) return false;
  if (c.casenum == 1) ufcount = 0;
  const double w = static_cast<double>(ctl.wtfactor) * static_cast<double>(c.casewt);
  if (!m.lnl()) return true;
  if (c.role >= 0) {
    total += w * c.lnl;
  } else {
    total -= w * c.lnl;
  }
  return true;
}

// The end of a pass: mirrors the lower triangle of matrix 1 (units 1 or 2)
// and of matrix 2 (units 1) into the upper triangle.
void endaccum(int code, std::int32_t n, EvalSums& sums);

}  // namespace kez
