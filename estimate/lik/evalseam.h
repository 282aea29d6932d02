// The seam between the estimation and the likelihood: one call that
// evaluates the log-likelihood over the scratch data set for a parameter
// vector and a request naming what it is to compute, writing into sums the
// caller owns. The program plugs in the likelihood evaluation; tests plug in
// their own. It lives with the likelihood, so that the optimiser and the
// report in estimate/run depend on estimate/lik and nothing here on them.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// The caller's result storage of one evaluation (besides the log-likelihood):
// packed over the free parameters, matrices n x n column-major.
struct EvalSums {
  Table<double> score;   // packed score of one case (scratch)
  Table<double> grad1;   // reported scale
  Table<double> grad1w;  // gradient 1 at a perturbed point (scratch)
  Table<double> grad2;   // the optimiser's unrestricted scale
  Table<double> grad2w;  // gradient 2 at a perturbed point (scratch)
  Table<double> mat1;
  Table<double> mat2;
};

// What one evaluation is asked for, by name. The evaluation entry turns a
// request into its derivative-mode code.
struct EvalRequest {
  // The gradients: none, the first set (on the reported scale) only, or
  // both sets (the second on the optimiser's unrestricted scale).
  enum class Grads { none, first, both };
  // The second-derivative matrices: none; minus the sums of the score
  // outer products, of both sets or of the first only; or forward-difference
  // Hessians of the gradients, of both sets or of the first only (they need
  // the gradients of the same sets).
  enum class Mats { none, outer, outerfirst, hessian, hessianfirst };

  bool lnl = true;  // the log-likelihood
  Grads grads = Grads::none;
  Mats mats = Mats::none;
  // The correlation repair as the settings have it; false: off for this
  // evaluation.
  bool repair = true;
  InfoLevels lv;  // message levels of the evaluation's warnings
  bool underflow = false;  // the warning on cases whose likelihood underflows

  // The log-likelihood alone.
  static EvalRequest loglik() { return {}; }
  // The log-likelihood (or not), both gradients and the matrices of both
  // sets, as outer products or as numerical Hessians.
  static EvalRequest bothsets(bool withlnl, bool numhess) {
    EvalRequest r;
    r.lnl = withlnl;
    r.grads = Grads::both;
    r.mats = numhess ? Mats::hessian : Mats::outer;
    return r;
  }
  // The first gradient and the first matrix only, as outer products or as
  // a numerical Hessian; no log-likelihood.
  static EvalRequest firstset(bool numhess) {
    EvalRequest r;
    r.lnl = false;
    r.grads = Grads::first;
    r.mats = numhess ? Mats::hessianfirst : Mats::outerfirst;
    return r;
  }
  EvalRequest& norepair() {
    repair = false;
    return *this;
  }
  EvalRequest& levels(InfoLevels levels, bool underflowwarn) {
    lv = levels;
    underflow = underflowwarn;
    return *this;
  }
};

// Where an evaluation is made: the parameter vector and the tables that
// describe it.
struct EvalPoint {
  std::int32_t nparm = 0;  // model parameters
  std::int32_t n = 0;      // free parameters
  // The parameter vector (inverse slots included); the correlation repair
  // may change it.
  Table<double> parval;
  Table<const std::int32_t> parmrange;
  Table<const std::int32_t> freeflag;
  // The Cholesky factors of the blocks searched through them (empty when
  // the caller passes none).
  Table<const double> chol;
  Table<const std::int32_t> saverec;  // the evaluation layout's save record
};

class EvalSeam {
 public:
  virtual ~EvalSeam() = default;
  // One evaluation of what req asks for at the point at. lnl receives NaN
  // on failure whatever the request; what the request does not ask for is
  // not touched.
  virtual void evalfcn(const EvalRequest& req, WorkSpace& ws, const EvalPoint& at, double& lnl,
                       EvalSums& sums) = 0;
  // The number of cases whose likelihood was at the log-zero floor in the
  // last evaluation with the underflow switch on.
  virtual std::int32_t floorcases() const { return 0; }
  // The ID of the first case whose log-likelihood was not a finite number
  // in the last evaluation (0: none, or not known).
  virtual std::int32_t badcase() const { return 0; }
};

}  // namespace kez
