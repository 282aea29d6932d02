// The direct road of the evaluation pass: cases whose outcomes are all
// logit or probit intervals with compiled equations, no loaded residual
// (every probit residual the implicit N(0,1) one), no integration and no
// closed form. Their predictors, contributions and scores are formed here
// straight from the compiled terms, with the same arithmetic in the same
// order as the general road of the case, so that both give the same bits.
// The road is decided once per case when the pass is built.
#pragma once

#include <cstdint>
#include <vector>

#include "common/workspace.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/eqcomp.h"

namespace kez {

// One outcome of a case on the direct road: its class (probit or logit),
// its equation among the case's compiled ones, and its interval: a
// threshold parameter at each end (0: the constant end below, an open end
// or a stored bound).
struct FastOut {
  double lower = 0.0, upper = 0.0;
  std::int32_t lo = 0, hi = 0;
  std::int32_t probit = 0;
  std::int32_t pad = 0;
};

// A case on the direct road: where its values lie (from those of the
// store's first case), its first outcome here and their count, and what the
// accumulation reads of its header.
struct FastCase {
  std::int64_t k = 0;   // the case's number in the store
  std::int64_t cv = 0;
  std::int64_t eq = 0;  // its first compiled equation (from the first case's)
  std::int64_t out = 0;
  std::int32_t nout = 0;
  std::int32_t id = 0;
  std::int32_t role = 0;
  float wt = 1.0f;
};

class FastRoad {
 public:
  // Decides the road of every case of the store: the direct one when its
  // outcomes and lists are of the kind above, its equations compiled in
  // prog, every draw code 0, and every slot it touches a model parameter
  // (of nparm) that barred does not mark (barred[s] != 0: a slot the
  // derivatives of the covariances or inverses write). noloads[k - 1] is 1
  // when no class of case k loads a distribution.
  void build(const CaseStore& s, const EqProgram& prog, std::int64_t nparm,
             const std::vector<std::uint8_t>& noloads, const std::vector<std::uint8_t>& barred,
             const std::vector<std::int32_t>& touch, const std::vector<std::int64_t>& touchoff);
  // The cases on the direct road, in store order.
  const FastCase* cases() const { return cases_.data(); }
  // Cases on the direct road.
  std::int64_t count() const { return ncases_; }
  // The model parameters the road was built for.
  std::int64_t nparm() const { return nparm_; }

  // The log-likelihood of direct case fc (NaN when the evaluation fails,
  // the log-zero floor when its probability is 0) and, with deriv, its
  // score in grad over its touched slots (grad[s] for slot s). cv0 holds
  // the values of the store's first case, comp0 its compiled equations,
  // par[s] the value of slot s. evals counts the outcomes.
  double lnlcase(const FastCase& fc, const float* cv0, const CompCase& comp0, const double* par,
                 double* grad, Table<const std::int32_t> touched, bool deriv, std::int64_t& evals,
                 int filelvl, int scrlvl) const;

 private:
  std::vector<FastOut> outs_;
  std::vector<FastCase> cases_;
  std::int64_t ncases_ = 0;
  std::int64_t nparm_ = 0;
};

}  // namespace kez
