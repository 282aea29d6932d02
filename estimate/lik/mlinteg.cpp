// The integration of one case over its residual draws.
#include "estimate/lik/mlinteg.h"

#include <algorithm>
#include <cmath>

#include "common/fatal.h"
#include "common/specials.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/data/scratch.h"
#include "estimate/lik/lnlcase.h"

namespace kez {

void carveinteg(WorkSpace& ws, std::int64_t T, std::int64_t ndist, std::int64_t nint,
                std::int64_t D, std::int64_t m, IntegWork& iw, int filelvl, int scrlvl) {
  const SpaceCount t(std::max<std::int64_t>(T, 1)), nd(std::max<std::int64_t>(ndist, 1)),
      ni(std::max<std::int64_t>(nint, 1)), lv(D + 2), mm(std::max<std::int64_t>(m, 1));
  carvepieces(
      ws, wscarverule,
      [&](auto&& piece) {
        piece(iw.digtab, t * nd);
        piece(iw.digit, ni);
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
      },
      filelvl, scrlvl);
}

namespace {

// The walk over one case.
class Walk {
 public:
  Walk(const CaseView& c, CaseWork& w, NodeWork& nw, const IntegRun& run, IntegWork& iw,
       Table<const double> par, bool indep, int fl, int sl)
      : c_(c), w_(w), nw_(nw), run_(run), iw_(iw), par_(par), indep_(indep), fl_(fl), sl_(sl),
        nd_(run.dv->distdim.size()), T_(c.drawcode.size()) {}

  enum class Next { evaluate, close, combine, done, nomatch, fail };

  bool run(double& lnl);

 private:
  std::int32_t level(std::int64_t d) const { return c_.distlevel(d); }
  std::int32_t parent(std::int64_t d) const { return c_.distlevel(nd_ + d); }
  std::int32_t dim(std::int64_t d) const { return run_.dv->distdim(d); }
  std::int32_t pos(std::int64_t d) const { return iw_.pos(d); }
  std::int32_t& dig(std::int64_t j, std::int64_t d) { return iw_.digtab((j - 1) * nd_ + d); }
  bool mixture(std::int64_t d) const { return distkind(run_.dv->distcode(d)) == distmixture; }

  // The draw code of the current draws.
  std::int32_t curcode() const {
    std::int64_t code = 0;
    for (std::int64_t d = 1; d <= nd_; ++d)
      if (level(d) > 0) code = code * (std::int64_t{c_.distdraws(d)} + 1) + iw_.rem(d);
    return static_cast<std::int32_t>(code);
  }
  bool codeused(std::int32_t code) const {
    for (std::int64_t j = 1; j <= T_; ++j)
      if (c_.drawcode(j) == code) return true;
    return false;
  }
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
  Next advance(int L);
  Next step(int& L);
  void combine(int L);
  void close(int L);

  const CaseView& c_;
  CaseWork& w_;
  NodeWork& nw_;
  const IntegRun& run_;
  IntegWork& iw_;
  Table<const double> par_;
  bool indep_;
  int fl_, sl_;
  std::int64_t nd_, T_;
  int cur_ = 1;   // the deepest level the path has reached
  bool zero_[64] = {};  // per level: a node's probability is zero
};

bool Walk::setnode(int L, bool first) {
  const std::int64_t d = iw_.path(L);
  const std::int32_t p = pos(d);
  const std::int32_t n = dim(d);
  const NodeDist nd = nodedist(run_.dv->distcode(d), n, run_.dv->distpar1(d), p);
  double* R = &iw_.R((d - 1) * iw_.fwork.size() + 1);
  if (first && iw_.digit(p) != 0 && !nd.mixture) {
    FacWork f;
    f.R = R;
    f.work = iw_.fwork.data();
    const double* cov = &run_.cov->cov(covoffset(*run_.dv, d) + 1);
    if (intcovfac(1, n, &c_.intdimuse(p), cov, n, false, f, nullptr, nullptr, fl_, sl_))
      return false;
  }
  const Odometer od{iw_.digit, run_.limit, c_.intdimuse};
  NodeIO io;
  io.R = R;
  io.e = &iw_.e(p);
  nodevalue(1, nd, od, run_.gh, par_, io);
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
    if (c_.intdimuse(p + i) == 1 && iw_.digit(p + i) > 1) first = false;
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

// The next node of level L's odometer, the last active dimension fastest.
Walk::Next Walk::advance(int L) {
  const std::int64_t d = iw_.path(L);
  const std::int32_t p = pos(d);
  if (iw_.digit(p) == 0) return Next::close;
  bool any = false;
  for (std::int32_t i = dim(d) - 1; i >= 0; --i) {
    if (c_.intdimuse(p + i) != 1) continue;
    if (iw_.digit(p + i) == 0) return Next::close;
    if (iw_.digit(p + i) < run_.limit(p + i)) {
      ++iw_.digit(p + i);
      for (std::int32_t j = i + 1; j < dim(d); ++j)
        if (c_.intdimuse(p + j) == 1) iw_.digit(p + j) = 1;
      any = true;
      break;
    }
  }
  if (!any) return Next::close;
  const Next n = walkfrom(L);
  if (n == Next::nomatch) bugstop(fl_, sl_);
  return n;
}

// A node of level L into its level's sum, on the log scale relative to
// the largest term.
void Walk::combine(int L) {
  const int below = L + 1;
  if (iw_.used(below) != 0 && !zero_[below]) {
    const double a = iw_.A(below);
    if (iw_.S(L) == 0.0 || a > iw_.M(L) || std::isnan(a)) {
      if (iw_.S(L) != 0.0) iw_.S(L) *= std::exp(iw_.M(L) - a);
      iw_.M(L) = a;
    }
    iw_.S(L) += iw_.W(L) * std::exp(a - iw_.M(L));
  }
  iw_.A(below) = 0.0;
  iw_.used(below) = 0;
  zero_[below] = false;
}

// Level L closed for its current draw.
void Walk::close(int L) {
  if (iw_.S(L) > 0.0 || std::isnan(iw_.S(L)))
    iw_.A(L) += iw_.M(L) + std::log(iw_.S(L));
  else
    iw_.A(L) += lnlzero();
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

bool Walk::run(double& lnl) {
  std::int32_t D = 1;
  for (std::int64_t d = 1; d <= nd_; ++d) D = std::max(D, level(d));
  if (D + 2 > static_cast<std::int32_t>(sizeof(zero_)) || iw_.A.size() < D + 2)
    bugstop(fl_, sl_);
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
  if (first == 0) bugstop(fl_, sl_);
  iw_.path(1) = static_cast<std::int32_t>(first);
  std::int32_t most = 0;
  for (std::int64_t j = 1; j <= T_; ++j) most = std::max(most, dig(j, first));
  iw_.rem(first) = most;
  setdigits(first, most > 0 ? 1 : 0);
  NodeState ns;
  ns.rem = iw_.rem;
  ns.level = Table<const std::int32_t>(&c_.distlevel(1), nd_);
  ns.pos = iw_.pos;
  ns.distdim = run_.dv->distdim;
  ns.e = iw_.e;
  int L = 1;
  Next n = walkfrom(1);
  while (n == Next::nomatch) n = step(L);
  // 3. The walk.
  for (;;) {
    switch (n) {
      case Next::fail:
        return false;
      case Next::evaluate: {
        L = cur_;
        double node = 0.0;
        const std::int32_t code =
            lnlnode(c_, w_, nw_, curcode(), false, indep_, node, fl_, sl_, &ns);
        if (code > 0) return false;
        if (code == -1) {
          zero_[L + 1] = true;
        } else {
          iw_.A(L + 1) += node;
        }
        iw_.used(L + 1) = 1;
        combine(L);
        n = advance(L);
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
        lnl += iw_.A(1);
        return true;
      case Next::nomatch:
        bugstop(fl_, sl_);
    }
  }
}

}  // namespace

bool mlinteg(const CaseView& c, CaseWork& w, NodeWork& nw, const IntegRun& run, IntegWork& iw,
             Table<const double> par, bool indep, double& lnl, int filelvl, int scrlvl) {
  Walk walk(c, w, nw, run, iw, par, indep, filelvl, scrlvl);
  return walk.run(lnl);
}

}  // namespace kez
