// What the estimation routines share during a run: the optimiser's arrays,
// laid out once in the work space, and the context of the evaluations (the
// parameter tables, the settings, the evaluation seam and its save record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/settings.h"
#include "estimate/lik/evalseam.h"

namespace kez {

// The optimiser's arrays. Vectors hold nmax elements and matrices nmax x
// nmax; a round uses the leading nfree elements and nfree x nfree matrices
// (column-major, leading dimension nfree).
struct OptArrays {
  std::int64_t nmax = 0;
  Table<double> chol;            // Cholesky factors of the blocks searched through them
  Table<double> score;           // score of one case (the evaluation's scratch)
  Table<double> grad1;           // gradient, reported scale
  Table<double> grad1w;          // gradient 1 at a perturbed point
  Table<double> grad2;           // gradient, unrestricted scale
  Table<double> grad2w;          // gradient 2 at a perturbed point
  Table<double> mat1;            // second derivatives, reported scale
  Table<double> finhess;         // numerical Hessian kept for the round report
  Table<double> mat2;            // second derivatives, unrestricted scale
  Table<double> worka;           // eigenvalues and inverses
  Table<double> workb;           // result of the LU inverse
  Table<double> trial;           // trial parameter vector (whole parameter vector)
  Table<double> dir;             // search direction
  Table<std::int32_t> freeflag;  // 1 for a parameter estimated in the round
  Table<char> freenames;         // 8 characters per free parameter

  EvalSums sums() const { return {score, grad1, grad1w, grad2, grad2w, mat1, mat2}; }
};

struct OptCtx {
  OptCtx(WorkSpace& w, EvalSeam& e, const RunSettings& s) : ws(w), eval(e), set(s) {}
  WorkSpace& ws;
  EvalSeam& eval;
  const RunSettings& set;  // levels, outopts, convcrit, steprange, maxiter, gridfile
  std::int32_t nparm = 0;  // model parameters
  Table<double> parval;    // the parameter vector, inverse slots included
  Table<const std::int32_t> parmrange;
  Table<const char> parname;          // 8 characters per parameter
  Table<const std::int32_t> saverec;  // the evaluation layout's save record
  OptArrays a;
  std::int32_t nfree = 0;
  int searchtype = 0;  // 0 outer products, 1 numerical Hessian, 2 fallback
  // Whether matrix 1 holds a numerical Hessian evaluated at the parameter
  // values as they stand (set by the optimiser's evaluations).
  bool m1numhess = false;
  // The values of the convergence criteria at the last iterate (set by the
  // optimiser; the thresholds are the settings' convcrit).
  CritValues criteria{};
  // Set by the optimiser at every iterate: matrix 1 is singular within
  // rounding; the gradient has a component, beyond rounding, along a
  // direction in which it is (the point is no maximum); and the smallest
  // absolute eigenvalue of matrix 1.
  bool singularm1 = false;
  bool singulargrad = false;
  double smallesteig = 0.0;
  // Pivots and row scales of the LU inverse, sized once per round.
  std::vector<std::int32_t> lupiv;
  std::vector<double> luscale;
  // The scales of matrix 1 in the test of its rank, sized with them.
  std::vector<double> nullscale;

  int fl() const { return set.fileinfolvl; }
  int sl() const { return set.scrinfolvl; }
  InfoLevels lv() const { return {fl(), sl()}; }
  EvalSums sums() const { return a.sums(); }
  // Whether the search type asks for numerical Hessians (else outer
  // products).
  bool numhess() const { return searchtype == 1; }
  // The point v with the run's tables and free flags, and the Cholesky
  // factors chol (empty: none).
  EvalPoint point(Table<double> v, Table<const double> chol) const {
    return EvalPoint{nparm, nfree, v, parmrange, a.freeflag, chol, saverec};
  }
  // One evaluation at v into the optimiser's sums.
  void evaluate(const EvalRequest& req, Table<double> v, Table<const double> chol, double& lnl) {
    EvalSums s = sums();
    eval.evalfcn(req, ws, point(v, chol), lnl, s);
  }
  // What the optimiser asks of an evaluation, with its levels and the
  // underflow warning on or off.
  EvalRequest withlevels(EvalRequest req, bool underflow) const {
    return req.levels(lv(), underflow);
  }
  // The 8-character name of parameter i.
  std::string name8(std::int64_t i) const { return std::string(parname.data() + (i - 1) * 8, 8); }
};

// Writes a line group to the output file when FILE INFO LEVEL is above t and
// then to the screen when SCREEN INFO LEVEL is above t.
template <class F>
void routeabove(const OptCtx& c, int t, F&& group) {
  if (c.fl() > t) group(8);
  if (c.sl() > t) group(6);
}

}  // namespace kez
