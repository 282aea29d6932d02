// The seam between the estimation and the likelihood: one call that
// evaluates the log-likelihood over the scratch data set for a parameter
// vector and a derivative-mode code, writing into sums the caller owns. The
// program plugs in the likelihood evaluation; tests plug in their own. It
// lives with the likelihood, so that the optimiser and the report in
// estimate/run depend on estimate/lik and nothing here on them.
#pragma once

#include <cstdint>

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

class EvalSeam {
 public:
  virtual ~EvalSeam() = default;
  // One evaluation. derivmode: hundreds digit the log-likelihood, tens the
  // gradients, units the matrices (1 and 2 outer products, 3 and 4
  // forward-difference Hessians), negative without the correlation repair.
  // nparm: model parameters; n: free parameters; parval may be changed by
  // the repair; lnl receives NaN on failure whatever the code; chol holds
  // the Cholesky factors (empty when the caller passes none); saverec is the
  // evaluation layout's save record; underflow switches the warning on
  // cases whose likelihood underflows.
  virtual void evalfcn(int derivmode, WorkSpace& ws, std::int32_t nparm, std::int32_t n,
                       Table<double> parval, Table<const std::int32_t> parmrange,
                       Table<const std::int32_t> freeflag, double& lnl, Table<const double> chol,
                       EvalSums& sums, Table<const std::int32_t> saverec, int filelvl, int scrlvl,
                       int underflow) = 0;
  // The number of cases whose likelihood was at the log-zero floor in the
  // last evaluation with the underflow switch on.
  virtual std::int32_t floorcases() const { return 0; }
  // The ID of the first case whose log-likelihood was not a finite number
  // in the last evaluation (0: none, or not known).
  virtual std::int32_t badcase() const { return 0; }
};

}  // namespace kez
