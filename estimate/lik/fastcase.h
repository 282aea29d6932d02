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

namespace kez {

// One outcome of a case on the direct road: its class (probit or logit)
// and its interval: a threshold parameter at each end (0: the constant end
// below or an open end), or the position of the stored bounds among the
// case's values (0: none). The same for every case of a shape.
struct FastOut {
  std::int32_t lo = 0, hi = 0;
  std::int32_t bound = 0;
  std::int32_t probit = 0;
};

// A case on the direct road as the pass hands it over: its values, its
// compiled equations, and its outcomes here with their count.
struct FastCase {
  const float* cv = nullptr;
  const CompEq* eq = nullptr;
  const CompTerm* term = nullptr;
  const FastOut* out = nullptr;
  std::int32_t nout = 0;
};

class FastRoad {
 public:
  // Decides the road of every case of the store: the direct one when its
  // outcomes and lists are of the kind above, its equations compiled in
  // prog, every draw code 0, and every slot it touches a model parameter
  // (of nparm) that barred does not mark (barred[s] != 0: a slot the
  // derivatives of the covariances or inverses write). What decides the
  // road but the running numbers of the outcomes is the same for every
  // case of a shape: noloads[i] is 1 when no class of shape i loads a
  // distribution, its touched slots touch[touchoff[i]] on.
  void build(const CaseStore& s, const EqProgram& prog, std::int64_t nparm,
             const std::vector<std::uint8_t>& noloads, const std::vector<std::uint8_t>& barred,
             const std::vector<std::int32_t>& touch, const std::vector<std::int64_t>& touchoff);
  // Whether case k takes the direct road.
  bool direct(std::int64_t k) const { return direct_[static_cast<std::size_t>(k - 1)] != 0; }
  // Direct case k as the pass hands it over, and its role.
  FastCase at(std::int64_t k, const CaseStore& s, const EqProgram& prog, std::int32_t& role) const {
    const CaseRec& r = s.rec(k);
    const Shape& sh = shapes_[r.shape];
    const CompCase comp = prog.at(k);
    role = sh.role;
    return FastCase{r.vals, comp.eq, comp.term, outs_.data() + sh.out, sh.nout};
  }
  // Cases on the direct road.
  std::int64_t count() const { return ncases_; }
  // The model parameters the road was built for.
  std::int64_t nparm() const { return nparm_; }

  // The log-likelihood of direct case fc (NaN when the evaluation fails,
  // as at a predictor that is not finite; the log-zero floor when its
  // probability is 0) and, with ctl.deriv, its score in grad over its
  // touched slots (grad(s) for slot s), at the parameter slots par (slot s
  // at par(s)). evals counts the outcomes.
  double lnlcase(const FastCase& fc, Table<const double> par, Table<double> grad,
                 Table<const std::int32_t> touched, const ContribCtl& ctl,
                 std::int64_t& evals) const;

 private:
  // What the road of the cases of one shape needs: their outcomes in outs_
  // (nout < 0: the shape takes the general road) and role, and, while the
  // road is built, where the outcomes' running numbers lie in the values
  // (runs[run]) and the compiled equations of the shape's first case.
  struct Shape {
    std::uint32_t out = 0;
    std::int32_t nout = -1;
    std::int32_t role = 0;
    std::uint32_t run = 0;
    const CompEq* eq = nullptr;
  };
  bool runsmatch(const Shape& sh, const float* cv) const;
  std::vector<FastOut> outs_;
  std::vector<Shape> shapes_;
  std::vector<std::uint8_t> direct_;
  std::vector<std::int32_t> runs_;
  std::int64_t ncases_ = 0;
  std::int64_t nparm_ = 0;
};

inline double FastRoad::lnlcase(const FastCase& fc, Table<const double> parv, Table<double> gradv,
                                Table<const std::int32_t> touched, const ContribCtl& ctl,
                                std::int64_t& evals) const {
  // Slot s at par[s] and grad[s], as the compiled terms index them.
  const double* const par = parv.data() - 1;
  double* const grad = gradv.data() - 1;
  const bool deriv = ctl.deriv;
  const FastOut* o = fc.out;
  const std::int64_t n = fc.nout;
  const float* cv = fc.cv;
  evals += n;
  if (deriv) {
    for (std::int64_t a = 1; a <= touched.size(); ++a) grad[touched(a)] = 0.0;
  }
  double node = 0.0;
  double prod = 1.0;
  bool probits = false;
  std::int32_t code = 0;
  for (std::int64_t i = 0; i < n; ++i, ++o) {
    const CompEq& e = fc.eq[i];
    const CompTerm* t = fc.term + e.first;
    const float* x = cv + (e.c0 - 2);
    const double eta = comppred(t, t + e.nterms, par, x);
    // A predictor that overflowed fails the evaluation.
    if (!std::isfinite(eta)) {
      code = contribnan;
      break;
    }
    // A stored bound stands as it is read (an open end is infinite there).
    double lower = -dinf(), upper = dinf();
    if (o->bound > 0) {
      lower = static_cast<double>(cv[o->bound - 1]);
      upper = static_cast<double>(cv[o->bound]);
    }
    if (o->lo > 0) lower = par[o->lo];
    if (o->hi > 0) upper = par[o->hi];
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
      ProbitTerm pt;
      code = probitterm<true>(NormInterval{0.0, 1.0, bl, bu}, deriv, ctl.lv, pt);
      if (code != 0) break;
      if (pt.tail) [[unlikely]]
        node += pt.lnp;
      else
        mulprob(pt.p, node, prod);
      dl = pt.d.dlower;
      du = pt.d.dupper;
      dr = pt.d.dmean;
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
