// The direct road of the evaluation pass: cases whose outcomes are all
// logit or probit intervals with compiled equations, no loaded residual
// (every probit residual the implicit N(0,1) one), no integration and no
// closed form. Their predictors, contributions and scores are formed here
// straight from the compiled terms, with the same arithmetic in the same
// order as the general road of the case, so that both give the same bits.
// The road is decided once per case when the pass is built.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/specials.h"
#include "common/workspace.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/contrib.h"
#include "estimate/lik/eqcomp.h"
#include "numeric/normal.h"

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
  std::int64_t k = 0;  // the case's number in the store
  std::int64_t cv = 0;
  std::int64_t eq = 0;  // its first compiled equation (from the first case's)
  std::int64_t out = 0;
  std::int32_t nout = 0;
  std::int32_t id = 0;
  std::int32_t role = 0;
  float wt = 1.0f;
};

// What the direct road reads of one pass: the values of the store's first
// case (those of every case lie at offsets from them), its compiled
// equations, and the parameter slots, slot s at par(s).
struct FastPass {
  const float* cv0 = nullptr;
  CompCase comp0;
  Table<const double> par;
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
  // as at a predictor that is not finite; the log-zero floor when its
  // probability is 0) and, with ctl.deriv, its score in grad over its
  // touched slots (grad(s) for slot s). evals counts the outcomes.
  double lnlcase(const FastCase& fc, const FastPass& pass, Table<double> grad,
                 Table<const std::int32_t> touched, const ContribCtl& ctl,
                 std::int64_t& evals) const;

 private:
  std::vector<FastOut> outs_;
  std::vector<FastCase> cases_;
  std::int64_t ncases_ = 0;
  std::int64_t nparm_ = 0;
};

inline double FastRoad::lnlcase(const FastCase& fc, const FastPass& pass, Table<double> gradv,
                                Table<const std::int32_t> touched, const ContribCtl& ctl,
                                std::int64_t& evals) const {
  // Slot s at par[s] and grad[s], as the compiled terms index them.
  const double* const par = pass.par.data() - 1;
  double* const grad = gradv.data() - 1;
  const CompCase& comp0 = pass.comp0;
  const bool deriv = ctl.deriv;
  const FastOut* o = outs_.data() + fc.out;
  const std::int64_t n = fc.nout;
  const float* cv = pass.cv0 + fc.cv;
  CompCase comp;
  comp.eq = comp0.eq + fc.eq;
  comp.term = comp0.term;
  evals += n;
  if (deriv) {
    for (std::int64_t a = 1; a <= touched.size(); ++a) grad[touched(a)] = 0.0;
  }
  double node = 0.0;
  double prod = 1.0;
  bool probits = false;
  std::int32_t code = 0;
  for (std::int64_t i = 0; i < n; ++i, ++o) {
    const CompEq& e = comp.eq[i];
    const CompTerm* t = comp.term + e.first;
    const float* x = cv + (e.c0 - 2);
    const double eta = comppred(t, t + e.nterms, par, x);
    // A predictor that overflowed fails the evaluation.
    if (!std::isfinite(eta)) {
      code = contribnan;
      break;
    }
    const double lower = o->lo > 0 ? par[o->lo] : o->lower;
    const double upper = o->hi > 0 ? par[o->hi] : o->upper;
    const double bl = std::isinf(lower) ? lower : lower - eta;
    const double bu = std::isinf(upper) ? upper : upper - eta;
    double dl = 0.0, du = 0.0, dr = 0.0;
    if (o->probit == 0) {
      double p = 0.0, lnp = 0.0;
      LogitIntervalDeriv d;
      ologitprob(p, lnp, LogitInterval{0.0, bl, bu}, d, ctl, code);
      if (code != 0) break;
      node += lnp;
      dl = d.dlower;
      du = d.dupper;
      dr = d.dr;
    } else {
      probits = true;
      double p = 0.0;
      NormIntervalDeriv d;
      probitint(p, NormInterval{0.0, 1.0, bl, bu}, d, ctl, code);
      if (code != 0) break;
      if (!(p > 0.0)) {
        code = -1;
        break;
      }
      mulprob(p, node, prod);
      if (deriv) {
        const double ip = 1.0 / p;
        dl = d.dlower * ip;
        du = d.dupper * ip;
        dr = d.dmean * ip;
      }
    }
    if (!deriv) continue;
    // The derivatives by the thresholds, then by the predictor.
    if (o->lo > 0) grad[o->lo] += dl;
    if (o->hi > 0) grad[o->hi] += du;
    compgrad(t, t + e.nterms, grad, x, dr);
  }
  if (code > 0) return dnan();
  if (code == -1) {
    if (deriv) {
      for (std::int64_t a = 1; a <= touched.size(); ++a) grad[touched(a)] = 0.0;
    }
    return lnlzero();
  }
  if (probits && prod != 1.0) node += std::log(prod);
  return 0.0 + node;
}

}  // namespace kez
