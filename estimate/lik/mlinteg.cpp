// The integration of one case over its residual draws.
#include "estimate/lik/mlinteg.h"

#include <algorithm>
#include <cmath>

#include "common/fatal.h"
#include "common/specials.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/data/mapcode.h"
#include "estimate/data/scratch.h"
#include "estimate/lik/evalwork.h"
#include "estimate/lik/lnlcase.h"
#include "estimate/lik/nodefast.h"

namespace kez {

std::int64_t integslots(const EvalDims& d, std::int64_t sumdim2, std::int64_t ncov,
                        bool contnodes) {
  std::int64_t n = 3 * d.lprows + d.rows[clbinom] + 2 * d.rows[clnegbin] + d.rows[clpoisson] +
                   d.rows[clmnl] + d.nslots + sumdim2 + ncov + d.rows[clprobit] * d.rows[clprobit];
  // The continuous means and covariance, and the probit shift's derivatives
  // by them, only when the continuous densities are formed at the nodes.
  if (contnodes)
    n += d.rows[clcontin] * (d.rows[clcontin] + 1) + d.rows[clprobit] * d.rows[clcontin];
  for (int cl = 1; cl <= neqclass; ++cl) n += d.loads[cl] + 1;
  return n;
}

void carveinteg(WorkSpace& ws, const IntegDims& dims, IntegWork& iw, InfoLevels levels) {
  const std::int64_t T = dims.T, ndist = dims.ndist, nint = dims.nint, D = dims.D, m = dims.m;
  const std::int64_t nslot = dims.nslot;
  iw.nslot = nslot;
  const SpaceCount t(std::max<std::int64_t>(T, 1)), nd(std::max<std::int64_t>(ndist, 1)),
      ni(std::max<std::int64_t>(nint, 1)), lv(D + 2), mm(std::max<std::int64_t>(m, 1));
  carvepieces(
      ws, wscarverule,
      [&](auto&& piece) {
        piece(iw.digtab, t * nd);
        piece(iw.digit, ni);
        piece(iw.dimuse, ni);
        piece(iw.path, lv);
        piece(iw.rem, nd);
        piece(iw.pos, nd);
        piece(iw.used, lv);
        piece(iw.A, lv);
        piece(iw.S, lv);
        piece(iw.M, lv);
        piece(iw.W, lv);
        piece(iw.e, ni);
        piece(iw.R, nd * mm * mm);
        piece(iw.fwork, mm * mm);
        piece(iw.Dfac, nslot > 0 ? nd * mm * mm * mm * mm : SpaceCount(1));
        piece(iw.zeros, mm);
        piece(iw.gA, SpaceCount(std::max<std::int64_t>(nslot, 1)) * lv);
        piece(iw.gS, SpaceCount(std::max<std::int64_t>(nslot, 1)) * lv);
        piece(iw.droff, nd);
        piece(iw.gnode, nd);
        piece(iw.wlist, SpaceCount(2) * SpaceCount(std::max<std::int64_t>(nslot, 1)) * lv);
        piece(iw.wcount, SpaceCount(2) * lv);
        piece(iw.wmark, SpaceCount(2) * SpaceCount(std::max<std::int64_t>(nslot, 1)) * lv);
      },
      {levels.filelvl, levels.scrlvl});
  // The derivative slots start at zero with empty lists; each case leaves
  // them so for the next.
  std::fill(iw.gA.data(), iw.gA.data() + iw.gA.size(), 0.0);
  std::fill(iw.gS.data(), iw.gS.data() + iw.gS.size(), 0.0);
  std::fill(iw.wcount.data(), iw.wcount.data() + iw.wcount.size(), 0);
  std::fill(iw.wmark.data(), iw.wmark.data() + iw.wmark.size(), char{0});
}

namespace {

// The derivative slots of one level and kind, with the list of those
// written since the level's draw began.
struct WrittenSlots {
  double* g;
  std::int32_t* list;
  std::int32_t* count;
  char* mark;

  void add(std::int64_t i) {
    if (mark[i] != 0) return;
    mark[i] = 1;
    list[(*count)++] = static_cast<std::int32_t>(i);
  }
  void addrange(std::int64_t first, std::int64_t n) {
    for (std::int64_t i = first; i < first + n; ++i) add(i);
  }
  // The slot of a derivative written through a pointer into g.
  void added(const double* p) { add(p - g); }
  // Every listed slot to zero; the list kept (the next node of the draw
  // writes the same slots).
  void zero() {
    for (std::int32_t k = 0; k < *count; ++k) g[list[k]] = 0.0;
  }
  // The list emptied (its slots already zero).
  void forget() {
    for (std::int32_t k = 0; k < *count; ++k) mark[list[k]] = 0;
    *count = 0;
  }
};

}  // namespace

namespace {

// One class's outcomes at a node of the quick road, the plan's span of
// them: the derivatives dp by their predictors into the sum's slots (times
// t), and chained by the loadings of the class's single-product terms into
// gd, per distribution, as the general chain adds them (outcome by
// outcome, those of derivative 0 passed over). NT terms, their running
// sums in registers through the loop; NT 0: the plan's count of them.
template <int NT>
void quickspan(const NodeClassPlan& cp, const double* dp, double* sumg, double t, double* gd) {
  const int nt = NT > 0 ? NT : cp.nterms;
  double g[NT > 0 ? NT : nodefastterms];
  const double* l[NT > 0 ? NT : nodefastterms];
  for (int j = 0; j < nt; ++j) {
    g[j] = gd[cp.terms[j].dist - 1];
    l[j] = cp.terms[j].load;
  }
  for (std::int64_t u = cp.lo; u <= cp.hi; ++u) {
    const double x = dp[u - 1];
    sumg[u - 1] += t * x;
    if (x == 0.0) continue;
    for (int j = 0; j < nt; ++j) g[j] += x * l[j][u - 1];
  }
  for (int j = 0; j < nt; ++j) gd[cp.terms[j].dist - 1] = g[j];
}

// The walk over one case.
class Walk {
 public:
  Walk(const CaseView& c, CaseWork& w, NodeWork& nw, const IntegAsk& ask, InfoLevels lv)
      : c_(c), w_(w), nw_(nw), run_(*nw.integ), iw_(*nw.iwork), par_(ask.par), npar_(ask.npar),
        indep_(ask.indep), deriv_(ask.deriv), lv_(lv),
        nd_(nw.integ->dv->distdim.size()), T_(c.drawcode.size()),
        loads_{nullptr, &w.a.lhaz, &w.a.llogit, &w.a.lprobit, &w.a.lcont,
               &w.a.lbinom, &w.a.lnegbin, &w.a.lpois, &w.a.lmnl},
        plan_(*nw.plan) {}

  enum class Next { evaluate, close, combine, done, nomatch, fail };

  std::int32_t run(double& lnl);

 private:
  std::int32_t level(std::int64_t d) const { return c_.distlevel(d); }
  std::int32_t parent(std::int64_t d) const { return c_.distlevel(nd_ + d); }
  std::int32_t dim(std::int64_t d) const { return run_.dv->distdim(d); }
  std::int32_t pos(std::int64_t d) const { return iw_.pos(d); }
  // Whether the case integrates each dimension (those without points never).
  Table<const std::int32_t> use() const { return iw_.dimuse; }
  std::int32_t& dig(std::int64_t j, std::int64_t d) { return iw_.digtab((j - 1) * nd_ + d); }
  bool mixture(std::int64_t d) const { return distkind(run_.dv->distcode(d)) == distmixture; }
  // d's draws are conditioned on the continuous residuals: the covariance
  // and mean of its current draw given them (and their derivatives' slots).
  bool cond(std::int64_t d) const { return nw_.cond.active && nw_.cond.voff(d) >= 0; }
  std::int64_t condv(std::int64_t d) const {
    const std::int64_t m = dim(d);
    return nw_.cond.voff(d) + (std::max<std::int32_t>(iw_.rem(d), 1) - 1) * m * m;
  }
  std::int64_t condi(std::int64_t d) const {
    return nw_.cond.ioff(d) + (std::max<std::int32_t>(iw_.rem(d), 1) - 1) * dim(d);
  }
  const double& condcov(std::int64_t d) const { return nw_.cond.V(condv(d) + 1); }
  const double& condmean(std::int64_t d) const { return nw_.cond.I(condi(d) + 1); }
  // The factor of d's covariance for its current draw.
  double* factor(std::int64_t d) { return &iw_.R((d - 1) * iw_.fwork.size() + 1); }

  // The draw code of the current draws.
  std::int32_t curcode() const {
    std::int64_t code = 0;
    for (std::int64_t d = 1; d <= nd_; ++d)
      if (level(d) > 0) code = code * (std::int64_t{c_.distdraws(d)} + 1) + iw_.rem(d);
    return static_cast<std::int32_t>(code);
  }
  bool codeused(std::int32_t code) const { return nodecodeat(nw_, code) >= 0; }
  // The digits of d's dimensions: 1 at the first node of a draw, 0 for the
  // pseudo-draw (inactive dimensions keep theirs and are passed over).
  void setdigits(std::int64_t d, std::int32_t v) {
    const std::int32_t p = pos(d);
    for (std::int32_t i = 0; i < dim(d); ++i) iw_.digit(p + i) = v;
  }
  // The factor of d's covariance (first node of a draw), its node values
  // and weight into level L.
  bool setnode(int L, bool first);
  Next walkfrom(int L);
  bool odometer(int L);
  Next advance(int L);
  Next step(int& L);
  std::int32_t evaluate(int L, std::int32_t code, const NodeState& ns, const NodePlan* plan,
                        bool& listed);
  std::int32_t drawnodes(int L, const NodeState& ns);
  std::int32_t onelevel(std::int64_t d, const NodeState& ns);
  std::int32_t finish(double& lnl);
  // A node's weight in its level's sum: t = W exp(A - M), and h = t / W.
  struct NodeWeight {
    bool in = false;  // the node has a probability above zero
    double t = 0.0, h = 0.0;
  };
  [[gnu::always_inline]] inline NodeWeight weigh(int L);
  [[gnu::always_inline]] inline void fold(int L, const NodeWeight& wt);
  void foldslots(int L, const NodeWeight& wt);
  void combine(int L) { fold(L, weigh(L)); }
  void close(int L);

  const CaseView& c_;
  CaseWork& w_;
  NodeWork& nw_;
  const IntegRun& run_;
  IntegWork& iw_;
  Table<const double> par_;
  std::int32_t npar_;
  bool indep_, deriv_;
  InfoLevels lv_;
  // The derivative slots of the case: where each kind begins (0-based).
  std::int64_t olp_ = 0, olo_ = 0, oup_ = 0, obi_ = 0, onbi_ = 0, onbd_ = 0, opo_ = 0, omn_ = 0;
  std::int64_t old_[neqclass + 1] = {}, ograd_ = 0, odr_ = 0, odcov_ = 0, opds_ = 0, ns_ = 0;
  // The logit and probit bounds' derivatives are carried (nlb_ = their
  // outcome count) only when a bound of the case is a threshold parameter:
  // the derivative pass reads no other.
  std::int64_t nlb_ = 0;
  std::int64_t oct_ = 0, ocs_ = 0;  // continuous means and S, when evaluated at nodes
  // The probit deviations and correlations carried: none when every probit
  // residual is the implicit N(0,1) one (nothing then depends on them).
  std::int64_t npds_ = 0;
  std::int64_t odv_ = 0, odi_ = 0;  // conditioned draws' covariances and means
  std::int64_t oxs_ = 0;            // the probit shift's derivatives times e', when formed there
  double* gA(int L) { return &iw_.gA((L - 1) * iw_.nslot + 1); }
  double* gS(int L) { return &iw_.gS((L - 1) * iw_.nslot + 1); }
  // The written slots of level L's log accumulator and of its node sum;
  // those of the first levels as clearslots laid them out for the case.
  WrittenSlots writtenA(int L) { return L <= cachedlevels ? wa_[L] : written(0, L, gA(L)); }
  WrittenSlots writtenS(int L) { return L <= cachedlevels ? ws_[L] : written(1, L, gS(L)); }
  WrittenSlots written(int kind, int L, double* g) {
    const std::int64_t k = std::int64_t{kind} * iw_.A.size() + L - 1;
    return WrittenSlots{g, &iw_.wlist(k * iw_.nslot + 1), &iw_.wcount(k + 1),
                        &iw_.wmark(k * iw_.nslot + 1)};
  }
  // Every level's derivative slots back to zero, their lists emptied (the
  // first one of a walk with derivatives).
  void clearslots() {
    for (int L = 1; L <= iw_.A.size(); ++L) {
      const WrittenSlots a = written(0, L, gA(L)), s = written(1, L, gS(L));
      if (L <= cachedlevels) {
        wa_[L] = a;
        ws_[L] = s;
      }
      for (WrittenSlots w : {a, s}) {
        w.zero();
        w.forget();
      }
    }
  }
  // The node's outcomes of class s (0-based, in the order of the draw
  // codes), f(u) for each u of its span of n; every u without a span.
  void spanrange(int s, std::int64_t n, std::int64_t& lo, std::int64_t& hi) const {
    lo = span_ == nullptr ? 1 : span_[2 * s];
    hi = span_ == nullptr ? n : std::min<std::int64_t>(span_[2 * s + 1], n);
  }
  template <class F>
  void spanof(int s, std::int64_t n, F&& f) const {
    if (n <= 0) return;
    std::int64_t lo = 0, hi = 0;
    spanrange(s, n, lo, hi);
    for (std::int64_t u = lo; u <= hi; ++u) f(u);
  }
  void slots();
  void nodederiv(int L, const NodeState& ns, double t, bool listed, const NodePlan* chain);
  void quickderiv(int L, const NodeState& ns, double t, bool listed, const NodePlan& chain);
  [[gnu::always_inline]] inline void onedimfactor(std::int64_t d, double ge, WrittenSlots out);
  void quickpreds(const NodePlan& plan, WrittenSlots sum, double t, bool listed);
  bool chainsat(const NodePlan& plan) const;
  bool quietcase() const;
  void writeback();
  // The node's derivative outputs cleared before it is evaluated. written:
  // the node's loops write the derivative by the predictor of every outcome
  // in the classes' spans (a dense plan of the quick road), which then need
  // no clearing.
  void clearnode(bool written) {
    // A quiet case's node has nothing else to clear (the quick road has
    // neither of the other classes, the spans neither continuous densities
    // nor a shift at the nodes).
    if (written && quiet_) return;
    EqArrays& a = w_.a;
    const std::int64_t rs = a.lp.stride;
    if (!written) {
      spanof(1, a.nlogit, [&](std::int64_t u) { a.lp.w(u) = 0.0; });
      spanof(2, a.nprobit, [&](std::int64_t u) { a.lp.w(a.nlogit + u) = 0.0; });
      spanof(6, a.npois, [&](std::int64_t u) { a.pois.w(u) = 0.0; });
    }
    if (nlb_ > 0) {
      auto clearbounds = [&](std::int64_t u) {
        if (u <= nlb_) a.dbounds(u) = a.dbounds(rs + u) = 0.0;
      };
      spanof(1, a.nlogit, clearbounds);
      spanof(2, a.nprobit, [&](std::int64_t u) { clearbounds(a.nlogit + u); });
    }
    spanof(4, a.nbinom, [&](std::int64_t u) { a.binom.w(u) = 0.0; });
    spanof(5, a.nnegbin, [&](std::int64_t u) { a.nbinc.w(u) = a.nbdisp.w(u) = 0.0; });
    for (std::int64_t u = 1; u <= a.nmnleq; ++u) a.mnl.w(u) = 0.0;
    for (std::int64_t u = 1; u <= a.nhaz; ++u) nw_.dr(u) = 0.0;
    if (parderiv_)
      for (std::int64_t i = 1; i <= w_.grad.size(); ++i) w_.grad(i) = 0.0;
    for (std::int64_t i = 1; i <= npds_; ++i) nw_.dS(i) = 0.0;
    if (nw_.contnode) {
      for (std::int64_t u = 1; u <= a.ncont; ++u) a.cont.w(u) = 0.0;
      for (std::int64_t i = 1; i <= a.ncont * a.ncont; ++i) nw_.cdS(i) = 0.0;
    }
    if (nw_.nodeshift)
      for (std::int64_t i = 1; i <= a.nprobit * a.ncont; ++i) nw_.xs(i) = 0.0;
  }
  ClassLoads* loads(int cl) const { return loads_[cl]; }
  // The spans of the outcomes of draw code cur; none (every outcome) where
  // the node's evaluation reads derivatives of outcomes at other nodes (the
  // continuous densities and the probit shift formed at the nodes,
  // conditioned draws).
  const std::int32_t* nodespans(std::int32_t cur) const {
    if (nw_.contnode || nw_.nodeshift || nw_.cond.active) return nullptr;
    const std::int64_t k = nodecodeat(nw_, cur);
    return k < 0 ? nullptr : &nw_.nspan(16 * k + 1);
  }
  std::int64_t nd_, T_;
  ClassLoads* const loads_[neqclass + 1];  // each class's loadings, by class code
  int cur_ = 1;   // the deepest level the path has reached
  // At the node being evaluated: each class's span of its outcomes (first
  // and last, 16 words, as the node table gives them).
  const std::int32_t* span_ = nullptr;
  // Derivatives by parameter slots arise at nodes (hazard outcomes, finite
  // mixtures); the case integrates a finite mixture.
  bool parderiv_ = false;
  bool mixed_ = false;
  // Some residual term of the case has factors other than its residual:
  // the derivatives by its loadings are carried.
  bool loadderiv_ = true;
  // The case's nodes write no derivative slots but those of its quick
  // road's classes by their predictors and those of one-dimensional normal
  // draws' factors (see quickderiv).
  bool quiet_ = false;
  bool zero_[64];  // per level: a node's probability is zero (run sets those it uses)
  // The written slots of levels 1 .. cachedlevels (set by clearslots).
  static constexpr int cachedlevels = 4;
  WrittenSlots wa_[cachedlevels + 1], ws_[cachedlevels + 1];
  NodePlan& plan_;  // the quick road's, for the current draw
};

bool Walk::setnode(int L, bool first) {
  const std::int64_t d = iw_.path(L);
  const std::int32_t p = pos(d);
  const std::int32_t n = dim(d);
  const NodeDist nd = nodedist(run_.dv->distcode(d), n, run_.dv->distpar1(d), p);
  double* R = factor(d);
  if (first && iw_.digit(p) != 0 && !nd.mixture) {
    FacWork f;
    f.R = R;
    f.work = iw_.fwork.data();
    const std::int64_t m4 = iw_.Dfac.size() / nd_;
    f.D = deriv_ ? &iw_.Dfac((d - 1) * m4 + 1) : nullptr;
    const double* cov = cond(d) ? &condcov(d) : &run_.cov->cov(covoffset(*run_.dv, d) + 1);
    if (intcovfac(n, &use()(p), cov, n, deriv_, f, lv_)) return false;
  }
  const Odometer od{iw_.digit, run_.limit, use()};
  NodeIO io;
  io.R = R;
  io.e = &iw_.e(p);
  if (cond(d) && iw_.digit(p) != 0) io.cmean = &condmean(d);
  nodevalue(nd, od, run_.gh, par_, io);
  iw_.W(L) = io.w;
  return true;
}

// From level L, whose node has just changed: its node, then down to the
// deepest level below it, each level's first node.
Walk::Next Walk::walkfrom(int L) {
  const std::int64_t d = iw_.path(L);
  const std::int32_t p = pos(d);
  bool first = true;
  for (std::int32_t i = 0; i < dim(d); ++i)
    if (use()(p + i) == 1 && iw_.digit(p + i) > 1) first = false;
  if (!setnode(L, first)) return Next::fail;
  int LL = L;
  for (;;) {
    const std::int64_t up = iw_.path(LL);
    std::int64_t child = 0;
    for (std::int64_t k = 1; k <= nd_ && child == 0; ++k)
      if (level(k) == LL + 1 && parent(k) == up) child = k;
    if (child == 0) break;
    ++LL;
    iw_.path(LL) = static_cast<std::int32_t>(child);
    // The largest draw of the child among the outcomes that match the
    // draws of the path above it.
    std::int32_t most = 0;
    for (std::int64_t j = 1; j <= T_; ++j) {
      if (c_.drawcode(j) == -1) continue;
      bool match = true;
      for (int l = 1; l < LL && match; ++l) match = dig(j, iw_.path(l)) == iw_.rem(iw_.path(l));
      if (match) most = std::max(most, dig(j, child));
    }
    iw_.rem(child) = most;
    setdigits(child, most > 0 ? 1 : 0);
    if (!setnode(LL, true)) return Next::fail;
  }
  cur_ = LL;
  return codeused(curcode()) ? Next::evaluate : Next::nomatch;
}

// The next node of level L's odometer, the last active dimension fastest;
// false when the draw's nodes are done.
bool Walk::odometer(int L) {
  const std::int64_t d = iw_.path(L);
  const std::int32_t p = pos(d);
  if (iw_.digit(p) == 0) return false;
  for (std::int32_t i = dim(d) - 1; i >= 0; --i) {
    if (use()(p + i) != 1) continue;
    if (iw_.digit(p + i) == 0) return false;
    if (iw_.digit(p + i) < run_.limit(p + i)) {
      ++iw_.digit(p + i);
      for (std::int32_t j = i + 1; j < dim(d); ++j)
        if (use()(p + j) == 1) iw_.digit(p + j) = 1;
      return true;
    }
  }
  return false;
}

// Level L's next node and the first nodes below it.
Walk::Next Walk::advance(int L) {
  if (!odometer(L)) return Next::close;
  const Next n = walkfrom(L);
  if (n == Next::nomatch) bugstop(lv_);
  return n;
}

// A node of level L into its level's sum, on the log scale relative to
// the largest term: the sum (and its derivative slots) rescaled when the
// node is the largest so far, then the node's term added.
inline Walk::NodeWeight Walk::weigh(int L) {
  const int below = L + 1;
  NodeWeight wt;
  if (iw_.used(below) == 0 || zero_[below]) return wt;
  const double a = iw_.A(below);
  if (iw_.S(L) == 0.0 || a > iw_.M(L) || std::isnan(a)) {
    if (iw_.S(L) != 0.0) {
      const double f = std::exp(iw_.M(L) - a);
      iw_.S(L) *= f;
      if (deriv_) {
        WrittenSlots sum = writtenS(L);
        for (std::int32_t k = 0; k < *sum.count; ++k) sum.g[sum.list[k]] *= f;
      }
    }
    iw_.M(L) = a;
  }
  wt.in = true;
  // The largest term so far is its own scale (exp of 0 is 1 exactly).
  const double z = a - iw_.M(L);
  wt.h = z == 0.0 ? 1.0 : std::exp(z);
  wt.t = iw_.W(L) * wt.h;
  iw_.S(L) += wt.t;
  return wt;
}

// The derivative slots of the node below level L (weighed by wt) into the
// level's sum and back to zero; the level below emptied for the next node.
inline void Walk::fold(int L, const NodeWeight& wt) {
  const int below = L + 1;
  if (deriv_) foldslots(L, wt);
  iw_.A(below) = 0.0;
  iw_.used(below) = 0;
  zero_[below] = false;
}

// fold's derivative slots.
void Walk::foldslots(int L, const NodeWeight& wt) {
  WrittenSlots from = writtenA(L + 1);
  if (wt.in) {
    WrittenSlots sum = writtenS(L);
    for (std::int32_t k = 0; k < *from.count; ++k) {
      const std::int32_t i = from.list[k];
      sum.g[i] += wt.t * from.g[i];
      from.g[i] = 0.0;
      sum.add(i);
    }
    // The weight of a finite mixture's node depends on its thresholds.
    const std::int64_t d = iw_.path(L);
    if (mixed_ && mixture(d) && iw_.digit(pos(d)) != 0) {
      const Odometer od{iw_.digit, run_.limit, use()};
      NodeIO io;
      io.g = iw_.zeros.data();
      io.h = wt.h;
      io.dpar = Table<double>(sum.g + ograd_, w_.dims.nslots);
      nodegrad(nodedist(run_.dv->distcode(d), dim(d), run_.dv->distpar1(d), pos(d)), od,
                run_.gh, par_, io);
      sum.addrange(ograd_, w_.dims.nslots);
    }
  } else {
    from.zero();
  }
}

// Level L closed for its current draw.
void Walk::close(int L) {
  // A level where every node has probability zero passes that up as a
  // flag: the parent's node then adds nothing (and the case, at level 1,
  // is at the log-zero floor).
  const bool some = iw_.S(L) > 0.0 || std::isnan(iw_.S(L));
  if (some)
    iw_.A(L) += iw_.M(L) + std::log(iw_.S(L));
  else
    zero_[L] = true;
  if (deriv_) {
    WrittenSlots acc = writtenA(L);
    WrittenSlots sum = writtenS(L);
    double* ga = acc.g;
    if (some) {
      for (std::int32_t k = 0; k < *sum.count; ++k) {
        const std::int32_t i = sum.list[k];
        ga[i] += sum.g[i] / iw_.S(L);
        acc.add(i);
      }
      // The derivatives by the factor of L's distribution onto its
      // covariance elements.
      const std::int64_t d = iw_.path(L);
      if (!mixture(d) && iw_.droff(d) >= 0) {
        const std::int32_t n = dim(d);
        FacWork f;
        f.R = factor(d);
        f.work = iw_.fwork.data();
        f.D = &iw_.Dfac((d - 1) * (iw_.Dfac.size() / nd_) + 1);
        const std::int64_t nn = std::int64_t{n} * n;
        double* dr = ga + odr_ + iw_.droff(d);
        const std::int64_t covat = cond(d) ? odv_ + condv(d) : odcov_ + covoffset(*run_.dv, d);
        intcovgrad(n, &use()(pos(d)), n, f, dr, ga + covat);
        acc.addrange(covat, nn);
        std::fill(dr, dr + nn, 0.0);
      }
    }
    // The draw of L is done: its node sum's slots and those of the level
    // below start again empty.
    sum.zero();
    sum.forget();
    writtenA(L + 1).forget();
  }
  iw_.used(L) = 1;
  iw_.S(L) = 0.0;
  iw_.M(L) = 0.0;
}

// After level L was closed: the next draw, the next sibling, or up.
Walk::Next Walk::step(int& L) {
  for (;;) {
    const std::int64_t d = iw_.path(L);
    bool next = false;
    if (iw_.rem(d) > 0) {
      --iw_.rem(d);
      bool later = false;
      if (iw_.rem(d) == 0)
        for (std::int64_t k = 1; k < d && !later; ++k)
          later = level(k) == level(d) && parent(k) == parent(d);
      if (!later) {
        setdigits(d, iw_.rem(d) > 0 ? 1 : 0);
        const Next n = walkfrom(L);
        if (n == Next::nomatch) continue;
        return n;
      }
      next = true;
    }
    if (iw_.rem(d) == 0 || next) {
      std::int64_t sib = 0;
      for (std::int64_t k = d + 1; k <= nd_ && sib == 0; ++k)
        if (level(k) == level(d) && parent(k) == parent(d)) sib = k;
      if (sib != 0) {
        iw_.path(L) = static_cast<std::int32_t>(sib);
        iw_.rem(sib) = c_.distdraws(sib);
        setdigits(sib, 1);
        const Next n = walkfrom(L);
        if (n == Next::nomatch) continue;
        return n;
      }
    }
    if (L == 1) return Next::done;
    --L;
    if (iw_.used(L + 1) != 0) return Next::combine;
  }
}

// The derivative slots of the case.
void Walk::slots() {
  const EqArrays& a = w_.a;
  const std::int64_t lp = a.nlogit + a.nprobit;
  const MapNeeds needs = nw_.needs != nullptr ? *nw_.needs : mapneeds(c_.mapmoel, npar_, lv_);
  loadderiv_ = needs.loadderiv;
  nlb_ = needs.thresh ? lp : 0;
  std::int64_t o = 0;
  olp_ = o;
  o += lp;
  olo_ = o;
  o += nlb_;
  oup_ = o;
  o += nlb_;
  obi_ = o;
  o += a.nbinom;
  onbi_ = o;
  o += a.nnegbin;
  onbd_ = o;
  o += a.nnegbin;
  opo_ = o;
  o += a.npois;
  omn_ = o;
  o += a.nmnleq;
  for (int cl = 1; cl <= neqclass; ++cl) {
    old_[cl] = o;
    o += loads(cl)->dload.size();
  }
  ograd_ = o;
  o += w_.dims.nslots;
  odr_ = o;
  std::int64_t r = 0;
  for (std::int64_t d = 1; d <= nd_; ++d) {
    iw_.droff(d) = -1;
    if (level(d) > 0 && !mixture(d)) {
      iw_.droff(d) = r;
      r += std::int64_t{dim(d)} * dim(d);
    }
  }
  o += r;
  odcov_ = o;
  o += run_.cov->dims.ncov;
  opds_ = o;
  bool implicit = true;
  for (std::int64_t u = 1; u <= a.nprobit && implicit; ++u) implicit = a.n01(u) == 1.0;
  npds_ = implicit ? 0 : a.nprobit * a.nprobit;
  o += npds_;
  oct_ = o;
  ocs_ = o;
  if (nw_.contnode) {
    o += a.ncont;
    ocs_ = o;
    o += a.ncont * a.ncont;
  }
  odv_ = o;
  odi_ = o;
  if (nw_.cond.active) {
    o += nw_.cond.nv;
    odi_ = o;
    o += nw_.cond.ni;
  }
  oxs_ = o;
  if (nw_.nodeshift) o += a.nprobit * a.ncont;
  ns_ = o;
  if (ns_ > iw_.nslot) bugstop(lv_);
}

// After a node's evaluation, t its weight in level L's sum: the
// derivatives that each slot takes once at a node go straight into the
// sum, times t (listed: the node's slots are on the sum's list already,
// as an earlier node of the draw put them there); the loadings'
// derivatives and, through the node values, those of the factors and of
// finite-mixture points, which add up over the node's outcomes, into the
// slots of the level below, which fold then weighs into the sum. chain:
// the quick road's plan, where it chains the node's outcomes (chainsat);
// none: they are chained class by class.
void Walk::nodederiv(int L, const NodeState& ns, double t, bool listed, const NodePlan* chain) {
  if (chain != nullptr && quiet_) {
    quickderiv(L, ns, t, listed, *chain);
    return;
  }
  EqArrays& a = w_.a;
  WrittenSlots out = writtenA(L + 1);
  double* g = out.g;
  WrittenSlots sum = writtenS(L);
  auto put = [&](std::int64_t slot, double x) {
    sum.g[slot] += t * x;
    if (!listed) sum.add(slot);
  };
  const std::int64_t rs = a.lp.stride;
  auto putlp = [&](std::int64_t u) {
    if (chain == nullptr) put(olp_ + u - 1, a.lp.w(u));
    if (u <= nlb_) {
      put(olo_ + u - 1, a.dbounds(u));
      put(oup_ + u - 1, a.dbounds(rs + u));
    }
  };
  if (chain != nullptr) {
    for (std::int64_t d = 1; d <= nd_; ++d) iw_.gnode(d) = 0.0;
    quickpreds(*chain, sum, t, listed);
  }
  if (chain == nullptr || nlb_ > 0) {
    spanof(1, a.nlogit, putlp);
    spanof(2, a.nprobit, [&](std::int64_t u) { putlp(a.nlogit + u); });
  }
  spanof(4, a.nbinom, [&](std::int64_t u) { put(obi_ + u - 1, a.binom.w(u)); });
  spanof(5, a.nnegbin, [&](std::int64_t u) {
    put(onbi_ + u - 1, a.nbinc.w(u));
    put(onbd_ + u - 1, a.nbdisp.w(u));
  });
  if (chain == nullptr)
    spanof(6, a.npois, [&](std::int64_t u) { put(opo_ + u - 1, a.pois.w(u)); });
  for (std::int64_t u = 1; u <= a.nmnleq; ++u) put(omn_ + u - 1, a.mnl.w(u));
  // Node values of finite mixtures also write the parameter slots.
  if (parderiv_)
    for (std::int64_t i = 1; i <= w_.dims.nslots; ++i) {
      g[ograd_ + i - 1] += w_.grad(i);
      out.add(ograd_ + i - 1);
    }
  for (std::int64_t i = 1; i <= npds_; ++i) put(opds_ + i - 1, nw_.dS(i));
  if (nw_.contnode) {
    for (std::int64_t u = 1; u <= a.ncont; ++u) put(oct_ + u - 1, a.cont.w(u));
    for (std::int64_t i = 1; i <= a.ncont * a.ncont; ++i) put(ocs_ + i - 1, nw_.cdS(i));
  }
  if (nw_.nodeshift)
    for (std::int64_t i = 1; i <= a.nprobit * a.ncont; ++i) put(oxs_ + i - 1, nw_.xs(i));
  // The derivatives by each class's predictors (by the residual parts).
  // Outcome u's at [u - 1].
  auto dpreds = [&](int cl) -> const double* {
    switch (cl) {
      case clhazard: return nw_.dr.data();
      case cllogit: return a.lp.w.data();
      case clprobit: return a.lp.w.data() + a.nlogit;
      case clbinom: return a.binom.w.data();
      case clnegbin: return a.nbinc.w.data();
      case clpoisson: return a.pois.w.data();
      case clmnl: return a.mnl.w.data();
      case clcontin: return a.cont.w.data();
      default: return nullptr;
    }
  };
  for (std::int64_t d = 1; d <= nd_; ++d) {
    const std::int64_t k = ns.rem(d);
    if (k <= 0 || level(d) <= 0) continue;
    const std::int64_t m = dim(d);
    const double* e = &iw_.e(pos(d));
    double ge[64];
    if (m > 64) bugstop(lv_);
    std::fill(ge, ge + m, 0.0);
    // On the quick road only single-product terms load the node's classes.
    if (chain != nullptr && m == 1) ge[0] = iw_.gnode(d);
    for (int cl = 1; cl <= neqclass && chain == nullptr; ++cl) {
      if (cl == clcontin && !nw_.contnode) continue;
      const ClassLoads& ld = *loads(cl);
      if (!ld.uses(d)) continue;
      GradBlock b = ld.block(d, Table<double>(g + old_[cl], ld.dload.size()));
      // The outcome classes over the node's span; the hazard spells and
      // the multinomial equations all.
      std::int64_t u0 = 1, u1 = ld.rows;
      if (cl != clhazard && cl != clmnl && cl != clcontin) spanrange(cl - 1, ld.rows, u0, u1);
      b.chainresids(u0, u1, k, m, e, dpreds(cl), ge, loadderiv_,
                    [&](const double* p) { out.added(p); });
    }
    // Through the node values onto the factor or the mixture's points; one
    // normal dimension as nodegrad takes it.
    if (m == 1 && !cond(d) && !(mixed_ && mixture(d))) {
      onedimfactor(d, ge[0], out);
      continue;
    }
    const Odometer od{iw_.digit, run_.limit, use()};
    NodeIO io;
    io.g = ge;
    io.h = 0.0;
    io.dR = iw_.droff(d) >= 0 ? g + odr_ + iw_.droff(d) : nullptr;
    if (io.dR != nullptr) out.addrange(odr_ + iw_.droff(d), m * m);
    if (cond(d)) {
      io.dmean = g + odi_ + condi(d);
      out.addrange(odi_ + condi(d), m);
    }
    io.dpar = Table<double>(g + ograd_, w_.dims.nslots);
    if (mixed_ && mixture(d)) out.addrange(ograd_, w_.dims.nslots);
    nodegrad(nodedist(run_.dv->distcode(d), dim(d), run_.dv->distpar1(d), pos(d)), od,
              run_.gh, par_, io);
  }
}

// nodederiv of a chained node of a quiet case: the classes' derivatives by
// their predictors into the sum, then through the node value of each
// current draw (of one normal dimension) onto its factor, as nodederiv's
// steps for such a node are.
void Walk::quickderiv(int L, const NodeState& ns, double t, bool listed, const NodePlan& chain) {
  WrittenSlots out = writtenA(L + 1);
  // The current draws' chained sums from zero (quickpreds adds to no
  // other).
  for (std::int64_t d = 1; d <= nd_; ++d)
    if (ns.rem(d) > 0 && level(d) > 0) iw_.gnode(d) = 0.0;
  quickpreds(chain, writtenS(L), t, listed);
  for (std::int64_t d = 1; d <= nd_; ++d)
    if (ns.rem(d) > 0 && level(d) > 0) onedimfactor(d, iw_.gnode(d), out);
}

// The node's derivative ge by the node value of d's current draw (one
// normal dimension) onto its factor's slot among out.
inline void Walk::onedimfactor(std::int64_t d, double ge, WrittenSlots out) {
  const std::int64_t at = odr_ + iw_.droff(d);
  out.addrange(at, 1);
  const std::int32_t p = pos(d);
  if (iw_.digit(p) != 0 && use()(p) == 1) out.g[at] += onedimgrad(run_.gh, p, iw_.digit(p), ge);
}

// The quick road's node, every term a single product: each class's
// derivatives by its predictors into level L's sum (times t), and chained
// into iw_.gnode, per distribution, class by class in the order of the
// general chain.
void Walk::quickpreds(const NodePlan& plan, WrittenSlots sum, double t, bool listed) {
  // The derivatives by the predictors where the plan's loops wrote them.
  const double* const dp[3] = {plan.iv[0].dpred, plan.iv[1].dpred, plan.pois.dxb};
  const std::int64_t base[3] = {olp_, olp_ + w_.a.nlogit, opo_};
  double* gd = iw_.gnode.data();
  for (int k = 0; k < 3; ++k) {
    const NodeClassPlan& cp = plan.cls[k];
    if (cp.lo > cp.hi) continue;
    double* sumg = sum.g + base[k];
    switch (cp.nterms) {
      case 1: quickspan<1>(cp, dp[k], sumg, t, gd); break;
      case 2: quickspan<2>(cp, dp[k], sumg, t, gd); break;
      default: quickspan<0>(cp, dp[k], sumg, t, gd); break;
    }
    if (!listed) sum.addrange(base[k] + cp.lo - 1, cp.hi - cp.lo + 1);
  }
}

// Whether the quick road's node can be chained by quickpreds, as the
// general chain would: with derivatives, none by the loadings, every term
// a single product, the node's spans known, and each current draw's
// distribution at a position among the node values (so that the plan has
// every term the general chain takes).
bool Walk::chainsat(const NodePlan& plan) const {
  if (!deriv_ || loadderiv_ || span_ == nullptr || !plansingle(plan)) return false;
  for (std::int64_t d = 1; d <= nd_; ++d)
    if (iw_.rem(d) > 0 && level(d) > 0 && pos(d) <= 0) return false;
  return true;
}

// Whether the case is quiet (after slots): no bounds, deviations or
// parameter slots at its nodes (parderiv_: no hazard, no finite mixture),
// and every integrated draw of one dimension. The quick road has no other
// classes, and a chained node has its spans, so neither continuous
// densities at the nodes nor conditioned draws.
bool Walk::quietcase() const {
  if (nlb_ > 0 || npds_ > 0 || parderiv_) return false;
  for (std::int64_t d = 1; d <= nd_; ++d)
    if (level(d) > 0 && dim(d) != 1) return false;
  return true;
}

// The derivatives of the integrated log-likelihood where the derivative
// pass reads them.
void Walk::writeback() {
  EqArrays& a = w_.a;
  const double* g = gA(1);
  const std::int64_t rs = a.lp.stride;
  const std::int64_t lp = a.nlogit + a.nprobit;
  for (std::int64_t u = 1; u <= lp; ++u) {
    a.lp.w(u) = g[olp_ + u - 1];
    a.dbounds(u) = u <= nlb_ ? g[olo_ + u - 1] : 0.0;
    a.dbounds(rs + u) = u <= nlb_ ? g[oup_ + u - 1] : 0.0;
  }
  for (std::int64_t u = 1; u <= a.nbinom; ++u) a.binom.w(u) = g[obi_ + u - 1];
  for (std::int64_t u = 1; u <= a.nnegbin; ++u) {
    a.nbinc.w(u) = g[onbi_ + u - 1];
    a.nbdisp.w(u) = g[onbd_ + u - 1];
  }
  for (std::int64_t u = 1; u <= a.npois; ++u) a.pois.w(u) = g[opo_ + u - 1];
  for (std::int64_t u = 1; u <= a.nmnleq; ++u) a.mnl.w(u) = g[omn_ + u - 1];
  for (int cl = 1; cl <= neqclass; ++cl) {
    if (cl == clcontin && !nw_.contnode) continue;
    ClassLoads& ld = *loads(cl);
    for (std::int64_t i = 1; i <= ld.dload.size(); ++i) {
      // Element numbers of one-element-per-outcome blocks stay as they are.
      ld.dload(i) += g[old_[cl] + i - 1];
    }
  }
  for (std::int64_t i = 1; i <= w_.dims.nslots; ++i) w_.grad(i) = g[ograd_ + i - 1];
  for (std::int64_t i = 1; i <= run_.cov->dims.ncov; ++i) nw_.cov->dcov(i) += g[odcov_ + i - 1];
  const std::int64_t nds = a.nprobit * a.nprobit;
  for (std::int64_t i = 1; i <= std::min(npds_, nds); ++i) nw_.dS(i) = g[opds_ + i - 1];
  if (nds > npds_) std::fill(&nw_.dS(npds_ + 1), &nw_.dS(npds_ + 1) + (nds - npds_), 0.0);
  if (nw_.contnode) {
    for (std::int64_t u = 1; u <= a.ncont; ++u) a.cont.w(u) = g[oct_ + u - 1];
    for (std::int64_t i = 1; i <= a.ncont * a.ncont; ++i) nw_.cdS(i) = g[ocs_ + i - 1];
  }
  if (nw_.cond.active) {
    for (std::int64_t i = 1; i <= nw_.cond.nv; ++i) nw_.cond.dV(i) = g[odv_ + i - 1];
    for (std::int64_t i = 1; i <= nw_.cond.ni; ++i) nw_.cond.dI(i) = g[odi_ + i - 1];
  }
  if (nw_.nodeshift)
    for (std::int64_t i = 1; i <= a.nprobit * a.ncont; ++i) nw_.xs(i) = g[oxs_ + i - 1];
}

std::int32_t Walk::run(double& lnl) {
  std::int32_t D = 1;
  for (std::int64_t d = 1; d <= nd_; ++d) D = std::max(D, level(d));
  if (D + 2 > static_cast<std::int32_t>(sizeof(zero_)) || iw_.A.size() < D + 2)
    bugstop(lv_);
  // The position of each integrated distribution's first dimension.
  for (std::int64_t d = 1; d <= nd_; ++d)
    iw_.pos(d) = run_.intflag(d) >= 1 && level(d) > 0 ? lvlsize(d, run_.dv->distdim, run_.intflag)
                                                      : 0;
  // 1. The digit table.
  for (std::int64_t j = 1; j <= T_; ++j) {
    std::int64_t code = c_.drawcode(j);
    for (std::int64_t d = nd_; d >= 1; --d) {
      dig(j, d) = 0;
      if (code == -1 || level(d) <= 0) continue;
      const std::int64_t radix = std::int64_t{c_.distdraws(d)} + 1;
      dig(j, d) = static_cast<std::int32_t>(code % radix);
      code /= radix;
    }
  }
  for (std::int64_t d = 1; d <= nd_; ++d) iw_.rem(d) = 0;
  for (std::int64_t i = 1; i <= iw_.digit.size(); ++i) iw_.digit(i) = 0;
  // The case's dimension use over the dimensions with points, spread over
  // every dimension of the distributions that have points.
  const std::int64_t nint = run_.haspoints.size();
  if (nint > iw_.dimuse.size()) bugstop(lv_);
  std::int64_t q = 0;
  for (std::int64_t i = 1; i <= nint; ++i) {
    iw_.dimuse(i) = 0;
    if (run_.haspoints(i) == 0) continue;
    if (++q > c_.intdimuse.size()) bugstop(lv_);
    iw_.dimuse(i) = c_.intdimuse(q);
  }
  if (q != c_.intdimuse.size()) bugstop(lv_);
  if (deriv_) {
    slots();
    clearslots();
    parderiv_ = w_.a.nhaz > 0;
    for (std::int64_t d = 1; d <= nd_; ++d)
      if (level(d) > 0 && mixture(d)) parderiv_ = mixed_ = true;
    quiet_ = quietcase();
  }
  for (int l = 0; l <= D + 1; ++l) {
    iw_.A(l + 1) = 0.0;
    iw_.S(l + 1) = 0.0;
    iw_.M(l + 1) = 0.0;
    iw_.used(l + 1) = 0;
    zero_[l] = false;
  }
  // 2. The start: the first distribution of level 1 at its largest draw.
  std::int64_t first = 0;
  for (std::int64_t d = 1; d <= nd_ && first == 0; ++d)
    if (level(d) == 1) first = d;
  if (first == 0) bugstop(lv_);
  iw_.path(1) = static_cast<std::int32_t>(first);
  std::int32_t most = 0;
  for (std::int64_t j = 1; j <= T_; ++j) most = std::max(most, dig(j, first));
  iw_.rem(first) = most;
  setdigits(first, most > 0 ? 1 : 0);
  nodecodes(c_, w_.a, nw_);
  NodeState ns;
  ns.rem = iw_.rem;
  ns.level = Table<const std::int32_t>(&c_.distlevel(1), nd_);
  ns.pos = iw_.pos;
  ns.distdim = run_.dv->distdim;
  ns.e = iw_.e;
  std::int64_t integrated = 0;
  for (std::int64_t d = 1; d <= nd_; ++d)
    if (level(d) > 0) ++integrated;
  if (integrated == 1) {
    const std::int32_t code = onelevel(first, ns);
    return code != 0 ? code : finish(lnl);
  }
  int L = 1;
  Next n = walkfrom(1);
  while (n == Next::nomatch) n = step(L);
  // 3. The walk.
  for (;;) {
    switch (n) {
      case Next::fail:
        return 1;
      case Next::evaluate: {
        L = cur_;
        const std::int32_t code = drawnodes(L, ns);
        if (code > 0) return code;
        n = Next::close;
        break;
      }
      case Next::close:
        close(L);
        n = step(L);
        break;
      case Next::combine:
        combine(L);
        n = advance(L);
        break;
      case Next::done:
        return finish(lnl);
      case Next::nomatch:
        bugstop(lv_);
    }
  }
}

// The node of the current draws (draw code `code`, its spans set) into
// level L + 1, then into level L's sum; listed: an earlier node of the
// draw has put its slots on the sum's list (set once this one has).
std::int32_t Walk::evaluate(int L, std::int32_t code, const NodeState& ns, const NodePlan* plan,
                            bool& listed) {
  const NodePlan* chain = plan != nullptr && plan->chained ? plan : nullptr;
  double node = 0.0;
  if (deriv_) clearnode(plan != nullptr && plan->dense && span_ != nullptr);
  std::int32_t rc = 0;
  if (plan != nullptr) {
    nw_.evals += plan->found;
    nw_.fastevals += plan->found;
    rc = lnlnodefast(*plan, node);
  } else {
    rc = lnlnode(c_, w_, nw_, NodeAt{code, deriv_, indep_, &ns}, node, lv_);
  }
  if (rc > 0) return rc;
  iw_.used(L + 1) = 1;
  if (rc == -1) {
    zero_[L + 1] = true;
    combine(L);
    return 0;
  }
  iw_.A(L + 1) += node;
  const NodeWeight wt = weigh(L);
  if (deriv_) {
    nodederiv(L, ns, wt.t, listed, chain);
    listed = true;
  }
  fold(L, wt);
  return 0;
}

// The nodes of level L's current draw, the deepest level of the path, from
// the node set last to the draw's last (the draw code stays while only
// L's node moves); 0, or the code of a failure.
std::int32_t Walk::drawnodes(int L, const NodeState& ns) {
  const std::int32_t code = curcode();
  if (deriv_) span_ = nodespans(code);
  // The quick road's set-up, once for the draw.
  NodePlan& plan = plan_;
  const bool quick = nodefastat(nw_, w_.a, indep_);
  if (quick) {
    const std::int64_t k = nodecodeat(nw_, code);
    if (k < 0) bugstop(lv_);
    nodeplan(c_, w_, nw_, NodeAt{code, deriv_, indep_, &ns}, &nw_.nspan(16 * k + 1),
             nw_.ncount(k + 1), lv_, plan);
    plan.chained = chainsat(plan);
    planlean(plan, nlb_ == 0 && npds_ == 0);
  }
  bool listed = false;
  // A draw of one normal dimension with points steps through its nodes
  // here: nodevalue's weight and node value, in the odometer's order.
  const std::int64_t d = iw_.path(L);
  const std::int32_t p = pos(d);
  const bool onedim = dim(d) == 1 && !mixture(d) && !cond(d) && use()(p) == 1 && iw_.digit(p) != 0;
  for (;;) {
    const std::int32_t rc = evaluate(L, code, ns, quick ? &plan : nullptr, listed);
    if (rc > 0) return rc;
    if (onedim) {
      std::int32_t& k = iw_.digit(p);
      if (k >= run_.limit(p)) return 0;
      ++k;
      iw_.W(L) = onedimweight(run_.gh, p, k);  // nodevalue's 1 times the weight
      iw_.e(p) = onedimvalue(run_.gh, p, k, *factor(d));
      continue;
    }
    if (!odometer(L)) return 0;
    if (!setnode(L, false)) return 1;
  }
}

// The walk of a case with one integrated distribution d (at level 1, no
// level below): its draws from the largest down, then the pseudo-draw,
// each draw's nodes into level 1 and the level closed after it; a draw
// without outcomes is passed over once its first node is set (a
// pseudo-draw without outcomes at once). The steps are the general walk's,
// in its order.
std::int32_t Walk::onelevel(std::int64_t d, const NodeState& ns) {
  cur_ = 1;
  for (;;) {
    const bool used = codeused(curcode());
    // The pseudo-draw's node (every digit 0) forms no factor and cannot
    // fail: without outcomes, the last step of the walk, it is not set.
    if ((used || iw_.rem(d) > 0) && !setnode(1, true)) return 1;
    if (used) {
      const std::int32_t rc = drawnodes(1, ns);
      if (rc > 0) return rc;
      close(1);
    }
    if (iw_.rem(d) == 0) return 0;
    --iw_.rem(d);
    setdigits(d, iw_.rem(d) > 0 ? 1 : 0);
  }
}

// The case's log-likelihood and, with derivatives, its slots written back.
std::int32_t Walk::finish(double& lnl) {
  if (zero_[1]) return -1;
  lnl += iw_.A(1);
  if (deriv_) writeback();
  return 0;
}

}  // namespace

MapNeeds mapneeds(Table<const std::int32_t> map, std::int32_t npar, InfoLevels lv) {
  MapNeeds n;
  mapwalk(
      map,
      [&](const MapEntry& e) {
        if (e.kind == MapKind::thresholds && (e.lower() > 0 || e.upper() <= npar)) n.thresh = true;
        // A residual term with other factors reads the derivative by its
        // loading; a bare one reads none.
        if (e.kind == MapKind::term && (e.termkind() == mapc::intresid || e.termkind() == mapc::resid) &&
            e.blocks() != 0)
          n.loadderiv = true;
      },
      lv);
  return n;
}

std::int32_t mlinteg(const CaseView& c, CaseWork& w, NodeWork& nw, const IntegAsk& ask,
                     double& lnl, InfoLevels lv) {
  if (nw.integ == nullptr || nw.iwork == nullptr || nw.plan == nullptr)
    bugstop(lv);
  Walk walk(c, w, nw, ask, lv);
  return walk.run(lnl);
}

}  // namespace kez
