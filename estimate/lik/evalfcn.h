// The entry of every evaluation of the likelihood: a request is turned into
// its derivative-mode code, the code is checked and reduced to the code of
// one pass over the cases, the pass is
// run, and a forward-difference Hessian of the gradients takes one further
// pass per free parameter. The pass itself is handed in (LnlPass), so that
// the evaluation over the scratch data set and the evaluators of tests plug
// into the same entry.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/lik/accum.h"
#include "estimate/lik/evalseam.h"

namespace kez {

// What one pass over the cases is given.
struct PassCall {
  int code = 0;  // units digit 0, 1 or 2
  std::int32_t nparm = 0;
  std::int32_t n = 0;
  // The parameter vector (inverse slots included); the correlation repair
  // may shrink correlations in it.
  Table<double> parval;
  Table<const std::int32_t> parmrange;
  Table<const std::int32_t> freeflag;
  // The Cholesky factors of the Cholesky-searched blocks at parval (empty
  // when there are none), for the chain of the second set.
  Table<const double> chol;
  // score: the packed score (scratch); grad1, grad2, mat1, mat2: the sums the
  // code asks for. grad1w and grad2w are not part of a pass.
  EvalSums sums;
  int ensurepd = 0;  // correlation repair: 1 on, 0 off
  int covwarn = 1;   // covariance warnings: 1 written, 0 not
  InfoLevels lv;
  int underflow = 0;  // underflow warnings: non-zero on
};

// One pass over the cases at call.parval. It zeroes and fills what the code
// asks for (log-likelihood into lnl, gradients and matrices into
// call.sums). It returns true when it succeeded and false when it failed:
// a parameter outside its domain, a covariance that is not positive
// definite and not repaired, a case whose log-likelihood is NaN. A failed
// pass has also written lnlfail() into lnl, whatever the code.
class LnlPass {
 public:
  virtual ~LnlPass() = default;
  virtual bool lnlpass(WorkSpace& ws, const PassCall& call, double& lnl) = 0;
  // Cases at the log-zero floor in the last pass with the underflow switch on.
  virtual std::int32_t floorcases() const { return 0; }
  // The ID of the first case of the last pass whose log-likelihood was not
  // a finite number (0: none).
  virtual std::int32_t badcase() const { return 0; }
};

// The evaluation layout's settings that an evaluation reads.
struct EvalSettings {
  int ensurepd = 0;  // ENSURE POSITIVE DEFINITE: the correlation repair on (1) or off (0)
};

// The derivative-mode code of a request: the hundreds digit the
// log-likelihood, the tens the gradients (1 both sets, 2 the first), the
// units the matrices (1 and 2 outer products of both sets or the first, 3
// and 4 forward-difference Hessians of both or the first), negative without
// the correlation repair.
int derivcode(const EvalRequest& req);

// The message levels of an evaluation and its underflow-warning switch
// (non-zero on).
struct EvalLevels {
  InfoLevels lv;
  int underflow = 0;
};

// One evaluation with the derivative-mode code derivmode (see DerivMode) at
// the point at. Units 3 and 4 are allowed only as the last two digits 13 and
// 24; any other code with a units digit above 2 stops the run as an
// internal error. A negative code runs without the correlation repair. lnl
// becomes lnlfail() when a pass fails, whatever the code; a field the code
// does not ask for is not touched.
//
// Forward-difference Hessians (units 3 and 4): after the base pass, free
// parameter k (in parameter order) is moved by h = fdstep(x) in a copy of
// the parameter vector that differs from the base only there, and a pass
// with the code's gradients only (10 or 20) runs into sums.grad1w and
// sums.grad2w, without the repair, without covariance warnings and without
// underflow warnings; row k of matrix 1 (and of matrix 2 for units 3) is
// the difference of the gradients over h. Where the moved parameter belongs
// to a Cholesky-searched block, the pass gets the factor of the moved
// block. When x + h fails (the pass fails, or the moved block has no
// factor), the row is formed from x - h; when both fail, the row is NaN and
// so is lnl. Each column of matrix 2 is then chained to the optimiser's
// coordinates (chainset2), and both matrices are made symmetric by
// averaging. The caller's parval is left as the base pass left it.
void evalcode(LnlPass& pass, const EvalSettings& set, int derivmode, WorkSpace& ws,
              const EvalPoint& at, double& lnl, EvalSums& sums, EvalLevels levels);

// One evaluation of what req asks for: evalcode with the request's code and
// levels.
void evalfcn(LnlPass& pass, const EvalSettings& set, const EvalRequest& req, WorkSpace& ws,
             const EvalPoint& at, double& lnl, EvalSums& sums);

// The evaluation seam over a pass: the settings are given here (the save
// record of the layout is not read).
class PassSeam : public EvalSeam {
 public:
  PassSeam(LnlPass& pass, EvalSettings set) : pass_(pass), set_(set) {}
  void evalfcn(const EvalRequest& req, WorkSpace& ws, const EvalPoint& at, double& lnl,
               EvalSums& sums) override;
  std::int32_t floorcases() const override { return pass_.floorcases(); }
  std::int32_t badcase() const override { return pass_.badcase(); }

 private:
  LnlPass& pass_;
  EvalSettings set_;
};

}  // namespace kez
