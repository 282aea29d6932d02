// The quick road through the outcomes of one integration node. Each class's
// outcomes of the node lie in one span of the class; the loop over it forms
// an outcome's residual part from the loadings of the current draws, its
// probability and, with derivatives, those by its predictor and bounds,
// with the same operations in the same order as the general road's residual
// parts and contribution kernels, so that both roads give the same bits:
// the probabilities multiplied, one log per class and node.
#include "estimate/lik/nodefast.h"

#include <cmath>

#include "common/specials.h"
#include "estimate/data/loadblock.h"
#include "estimate/lik/contrib.h"

namespace kez {

namespace {

// The classes' places in the draw codes and in nodecodes' spans.
constexpr int slotlogit = 1, slotprobit = 2, slotpois = 6;

// The loadings of a class on the distributions that have a current draw at
// the node, in distribution order; their number (at most nodefastterms,
// which nodefastcase made sure of).
int residterms(const ClassLoads& ld, const NodeState& ns, ResidTerm* t) {
  int nt = 0;
  const std::int64_t nd = ns.rem.size();
  for (std::int64_t dd = 1; dd <= nd; ++dd) {
    const std::int64_t k = ns.rem(dd);
    if (k <= 0 || ns.level(dd) <= 0 || ns.pos(dd) <= 0 || !ld.uses(dd)) continue;
    const LoadView b = ld.block(dd);
    ResidTerm& x = t[nt++];
    x.form = b.form();
    x.n = ld.rows;
    x.m = ns.distdim(dd);
    x.k = k;
    x.load = b.load().data();
    if (x.form == LoadForm::general) x.load += (k - 1) * x.m * x.n;
    x.e = &ns.e(ns.pos(dd));
    x.dist = dd;
  }
  return nt;
}

// Outcome u's residual part: the terms' loadings times their node values,
// summed from zero term by term, dimension by dimension.
// With scalar set every term is a general block of a one-dimensional
// distribution (random intercepts, loaded or not): one product each.
[[gnu::always_inline]] inline double residpart(const ResidTerm* t, int nt, bool scalar,
                                               std::int64_t u) {
  double r = 0.0;
  if (scalar) {
    // One random intercept, or two nested ones, written out.
    if (nt == 1) return r + t[0].load[u - 1] * t[0].e[0];
    if (nt == 2) return (r + t[0].load[u - 1] * t[0].e[0]) + t[1].load[u - 1] * t[1].e[0];
    for (int j = 0; j < nt; ++j) r += t[j].load[u - 1] * t[j].e[0];
    return r;
  }
  for (int j = 0; j < nt; ++j) {
    const ResidTerm& x = t[j];
    switch (x.form) {
      case LoadForm::general:
        for (std::int64_t i = 0; i < x.m; ++i) r += x.load[i * x.n + u - 1] * x.e[i];
        break;
      case LoadForm::identity:
        if ((u - 1) / x.m + 1 == x.k) r += x.e[(u - 1) % x.m];
        break;
      case LoadForm::selection: {
        const auto p = static_cast<std::int64_t>(x.load[u - 1]);
        if (p > 0 && (p - 1) / x.m + 1 == x.k) r += x.load[x.n + u - 1] * x.e[(p - 1) % x.m];
        break;
      }
      default:
        break;
    }
  }
  return r;
}

// Logit-family outcome u (as likologit at a node): its probability into
// the node's product, the derivatives of log P by the bounds and r.
[[gnu::always_inline]] inline std::int32_t logitone(const IntervalIO& io, const SpanIn& s,
                                                    std::int64_t u, double r, double& lnl,
                                                    double& prod) {
  LogitIntervalDeriv d;
  const std::int32_t code =
      logitmul(LogitInterval{r, io.lower[u - 1], io.upper[u - 1]}, d, ContribCtl{s.deriv, s.lv},
               lnl, prod);
  if (code != 0 || !s.deriv) return code;
  io.dlower[u - 1] = d.dlower;
  io.dupper[u - 1] = d.dupper;
  io.dpred[u - 1] = d.dr;
  return 0;
}

// Probit-family outcome u alone, with its own deviation (as the general
// road's single outcomes). With Lean the derivatives by the bounds and the
// deviation are not written (nothing reads them).
template <bool Lean>
[[gnu::always_inline]] inline std::int32_t probitone(const IntervalIO& io, const SpanIn& s,
                                                     std::int64_t u, double r, double& lnl,
                                                     double& prod) {
  const std::int64_t d = (u - 1) + (u - 1) * io.n;
  ProbitTerm t;
  const double mean = io.shift[u - 1] + r, sd = io.S[d];
  const NormInterval x{mean, sd, io.lower[u - 1], io.upper[u - 1]};
  const std::int32_t code =
      sd == 1.0 ? probitterm<true>(x, s.deriv, s.lv, t) : probitterm<false>(x, s.deriv, s.lv, t);
  if (code != 0) return code;
  if (t.tail) [[unlikely]]
    lnl += t.lnp;
  else
    mulprob(t.p, lnl, prod);
  if (!s.deriv) return 0;
  if (!Lean) {
    io.dlower[u - 1] = t.d.dlower;
    io.dupper[u - 1] = t.d.dupper;
    io.dS[d] = t.d.dsd;
  }
  io.dpred[u - 1] = t.d.dmean;
  return 0;
}

// The interval outcomes of one class at the node, probit or logit; the
// product of their probabilities goes into lnl by its log at the end, as
// far as the outcomes went. Everything it calls is laid in line (the
// normal distribution function among it), so that the loop keeps its
// values in registers across the outcomes. With Plain the caller has made
// sure that every outcome of the span has the current code and that one
// random intercept loads them (one term, a single product); with Lean, that
// the derivatives by the probit bounds and deviations are not wanted.
template <bool Probit, bool Deriv, bool Plain, bool Lean = false>
[[gnu::flatten]] std::int32_t intervalspan(const SpanIn& in, const IntervalIO& io, double& lnl) {
  // The call's switches as constants of the loop.
  SpanIn s = in;
  s.deriv = Deriv;
  if (Plain) {
    s.nterms = 1;
    s.scalar = true;
  }
  double prod = 1.0;
  std::int32_t code = 0;
  for (std::int64_t u = s.lo; u <= s.hi; ++u) {
    if (!Plain && s.draw[u - 1] != s.cur) continue;
    const double r = residpart(s.terms, s.nterms, s.scalar, u);
    code = Probit ? probitone<Lean>(io, s, u, r, lnl, prod) : logitone(io, s, u, r, lnl, prod);
    if (code != 0) break;
  }
  if (prod != 1.0) lnl += std::log(prod);
  return code;
}

// The probit class's loop for its switches: derivatives, the plain span,
// and derivatives by the predictors alone.
ProbitLoop probitspan(bool deriv, bool plain, bool lean) {
  if (deriv) {
    if (plain) return lean ? intervalspan<true, true, true, true> : intervalspan<true, true, true>;
    return intervalspan<true, true, false>;
  }
  return plain ? intervalspan<true, false, true> : intervalspan<true, false, false>;
}

// The Poisson outcomes of the node (as lnlpoisson).
void poissonspan(const SpanIn& s, const PoissonIO& io, double& lnl) {
  for (std::int64_t u = s.lo; u <= s.hi; ++u) {
    if (s.draw[u - 1] != s.cur) continue;
    const double r = residpart(s.terms, s.nterms, s.scalar, u);
    const double y = io.cv[u - 1];
    double mu = 0.0;
    lnl += poissonterm(y, io.cv[io.n + u - 1], io.xb[u - 1] + r, mu);
    if (s.deriv) io.dxb[u - 1] = y - mu;
  }
}

// Whether one random intercept loads the class (one term, a single
// product).
bool oneintercept(const NodeClassPlan& cp) { return cp.scalar && cp.nterms == 1; }

// How many integrated distributions of the case load the class.
std::int64_t classterms(const CaseView& c, const ClassLoads& ld) {
  std::int64_t n = 0;
  for (std::int64_t d = 1; d <= ld.code.size(); ++d)
    if (c.distlevel(d) > 0 && ld.uses(d)) ++n;
  return n;
}

}  // namespace

bool nodefastcase(const CaseView& c, const EqArrays& a, const NodeWork& nw) {
  if (a.nhaz > 0 || a.nbinom > 0 || a.nnegbin > 0 || a.nmnl > 0) return false;
  if (a.ncont > 0 && (nw.contnode || nw.nodeshift)) return false;
  return classterms(c, a.llogit) <= nodefastterms && classterms(c, a.lprobit) <= nodefastterms &&
         classterms(c, a.lpois) <= nodefastterms;
}

namespace {

// The loops' views of the case for the plan's classes: each class's span
// and slice of the draw codes (the classes before it hold off outcomes),
// the logit and probit intervals, and the Poisson counts.
void planviews(const CaseView& c, CaseWork& w, NodeWork& nw, bool deriv, InfoLevels lv,
               NodePlan& plan) {
  EqArrays& a = w.a;
  const std::int64_t rs = a.lp.stride;
  const std::int64_t L = a.nlogit, P = a.nprobit;
  const std::int64_t off[3] = {0, L, L + P + a.ncont + a.nbinom + a.nnegbin};
  for (int k = 0; k < 3; ++k) {
    const NodeClassPlan& cp = plan.cls[k];
    SpanIn& s = plan.span[k];
    s = SpanIn{};
    s.cur = plan.cur;
    s.deriv = deriv;
    s.lv = lv;
    if (cp.lo > cp.hi) continue;
    s.lo = cp.lo;
    s.hi = cp.hi;
    s.draw = c.drawcode.data() + off[k];
    s.terms = cp.terms;
    s.nterms = cp.nterms;
    s.scalar = cp.scalar;
  }
  auto intervalio = [&](IntervalIO& io, std::int64_t first, std::int64_t n) {
    io = IntervalIO{};
    if (n == 0) return;
    io.lower = &a.bounds(first);
    io.upper = &a.bounds(rs + first);
    io.dlower = &a.dbounds(first);
    io.dupper = &a.dbounds(rs + first);
    io.dpred = &a.lp.w(first);
    io.n = n;
  };
  intervalio(plan.iv[0], 1, L);
  intervalio(plan.iv[1], L + 1, P);
  if (P > 0) {
    plan.iv[1].S = nw.S.data();
    plan.iv[1].dS = nw.dS.data();
    plan.iv[1].shift = nw.shift.data();
  }
  plan.pois = PoissonIO{};
  if (a.npois > 0)
    plan.pois = PoissonIO{&a.pois.p(1), c.casevals.data() + (a.cvclass[7] - 1), a.npois,
                          &a.pois.w(1)};
}

}  // namespace

void nodeplan(const CaseView& c, CaseWork& w, NodeWork& nw, const NodeAt& at,
              const std::int32_t* span, std::int64_t found, InfoLevels lv, NodePlan& plan) {
  const EqArrays& a = w.a;
  plan.cur = at.cur;
  plan.found = found;
  auto classplan = [&](int k, const ClassLoads& ld, std::int64_t n, NodeClassPlan& cp) {
    cp.lo = span[2 * k];
    cp.hi = span[2 * k + 1];
    if (n == 0 || cp.lo > cp.hi) {
      cp.lo = 1;
      cp.hi = 0;
      return;
    }
    cp.nterms = residterms(ld, *at.ns, cp.terms);
    cp.scalar = true;
    for (int j = 0; j < cp.nterms; ++j)
      cp.scalar = cp.scalar && cp.terms[j].form == LoadForm::general && cp.terms[j].m == 1;
  };
  classplan(slotlogit, a.llogit, a.nlogit, plan.cls[0]);
  classplan(slotprobit, a.lprobit, a.nprobit, plan.cls[1]);
  classplan(slotpois, a.lpois, a.npois, plan.cls[2]);
  // The spans of all the classes hold every outcome with the code, so they
  // hold nothing else when their widths add up to the outcomes found (asked
  // only where a class has one random intercept).
  plan.dense = false;
  bool one = false;
  for (const NodeClassPlan& cp : plan.cls)
    one = one || (cp.lo <= cp.hi && oneintercept(cp));
  if (one) {
    std::int64_t width = 0;
    for (int k = 0; k < 8; ++k)
      if (span[2 * k] <= span[2 * k + 1]) width += span[2 * k + 1] - span[2 * k] + 1;
    plan.dense = width == found;
  }
  planviews(c, w, nw, at.deriv, lv, plan);
  planlean(plan, false);
}

void planlean(NodePlan& plan, bool lean) {
  plan.lean = lean;
  const bool has[3] = {plan.cls[0].lo <= plan.cls[0].hi, plan.cls[1].lo <= plan.cls[1].hi,
                       plan.cls[2].lo <= plan.cls[2].hi};
  plan.probitloop = has[1] ? probitspan(plan.span[1].deriv,
                                        plan.dense && oneintercept(plan.cls[1]), lean)
                           : nullptr;
  plan.probitonly = has[1] && !has[0] && !has[2];
}

bool plansingle(const NodePlan& plan) {
  for (const NodeClassPlan& cp : plan.cls)
    if (cp.lo <= cp.hi && !cp.scalar) return false;
  return true;
}

std::int32_t lnlnodeclasses(const NodePlan& plan, double& lnl) {
  auto has = [&](int k) { return plan.cls[k].lo <= plan.cls[k].hi; };
  std::int32_t code = 0;
  if (has(0)) {
    code = plan.span[0].deriv ? intervalspan<false, true, false>(plan.span[0], plan.iv[0], lnl)
                              : intervalspan<false, false, false>(plan.span[0], plan.iv[0], lnl);
    if (code != 0) return code;
  }
  if (has(1)) {
    code = plan.probitloop(plan.span[1], plan.iv[1], lnl);
    if (code != 0) return code;
  }
  if (has(2)) poissonspan(plan.span[2], plan.pois, lnl);
  return 0;
}

}  // namespace kez
