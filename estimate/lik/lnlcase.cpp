// The likelihood of one case on the road without integration.
#include "estimate/lik/lnlcase.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/fatal.h"
#include "common/specials.h"
#include "estimate/data/scratch.h"
#include "estimate/lik/contcov.h"
#include "estimate/lik/contrib.h"
#include "estimate/lik/nodefast.h"
#include "numeric/corr.h"

namespace kez {

namespace {
// Whether the predictors of the n rows of m are finite numbers.
bool finiterows(const PredMat& m, std::int64_t n) {
  for (std::int64_t u = 1; u <= n; ++u)
    if (!std::isfinite(m.at(u, 0))) return false;
  return true;
}

// Whether every linear predictor the case's equations formed is a finite
// number: a parameter value far out (a trial step too far) can overflow
// one, which fails the evaluation rather than reaching a contribution. The
// hazard spells' interval predictors show in their two integrals, which
// are not numbers when a predictor is not.
bool predictorsfinite(const EqArrays& a) {
  for (std::int64_t u = 1; u <= a.nhaz; ++u)
    if (std::isnan(a.haz.i1(u)) || std::isnan(a.haz.i2(u))) return false;
  return finiterows(a.lp, a.nlogit + a.nprobit) && finiterows(a.cont, a.ncont) &&
         finiterows(a.binom, a.nbinom) && finiterows(a.nbinc, a.nnegbin) &&
         finiterows(a.nbdisp, a.nnegbin) && finiterows(a.pois, a.npois) &&
         finiterows(a.mnl, a.nmnleq);
}
}  // namespace

void nodedimscase(NodeDims& nd, const CaseView& c, const DistView& dv, int contintflag) {
  nd.T = std::max(nd.T, c.drawcode.size());
  nd.K = std::max(nd.K, closeddraws(c, dv));
  conddimscase(nd.cond, c, dv, contintflag);
}

void carvenodework(WorkSpace& ws, const EvalDims& d, const NodeDims& nd, const DistView& dv,
                   CovStore& cov, NodeWork& nw, InfoLevels lv) {
  const int contintflag = nd.contintflag;
  std::int64_t rows = 1;
  for (int cl = 1; cl <= neqclass; ++cl) rows = std::max(rows, d.rows[cl]);
  const SpaceCount p = SpaceCount(std::max<std::int64_t>(d.rows[clprobit], 1));
  const SpaceCount y = SpaceCount(std::max<std::int64_t>(d.rows[clcontin], 1));
  const SpaceCount ya = nd.arma ? y : SpaceCount(1);
  const std::int64_t T = nd.T;
  carvepieces(
      ws, wscarverule,
      [&](auto&& piece) {
        piece(nw.r, SpaceCount(rows));
        piece(nw.dr, SpaceCount(rows));
        piece(nw.S, p * p);
        piece(nw.dS, p * p);
        piece(nw.shift, p);
        piece(nw.block, SpaceCount(2) * p);
        piece(nw.cS, y * y);
        piece(nw.cdS, y * y);
        piece(nw.cwork, y * y);
        piece(nw.ce, y);
        piece(nw.cw, y);
        piece(nw.shift2, y);
        piece(nw.cA, ya * ya);
        piece(nw.cdA, ya * ya);
        piece(nw.xs, p * y);
        piece(nw.ncode, SpaceCount(T));
        piece(nw.ncount, SpaceCount(T));
        piece(nw.nspan, SpaceCount(T) * SpaceCount(16));
      },
      lv);
  // The closed form works only for probit outcomes, or for integrated draws
  // conditioned on the continuous residuals.
  const bool closed = d.rows[clprobit] > 0 || contintflag == -1;
  carveclosed(ws, d.rows[clprobit], closed ? d.rows[clcontin] : 0, closed ? nd.K : 0, nw.closed,
              lv);
  nw.condint = contintflag == -1;
  carvecond(ws, nd.cond, dv, contintflag, nw.cond, lv);
  nw.dist = &dv;
  nw.cov = &cov;
}

namespace {
// The outcome counts of the classes in the order of the draw codes.
void classcounts(const EqArrays& a, std::int64_t n[8]) {
  const std::int64_t k[8] = {a.nhaz,  a.nlogit,  a.nprobit, a.ncont,
                             a.nbinom, a.nnegbin, a.npois,   a.nmnl};
  for (int i = 0; i < 8; ++i) n[i] = k[i];
}
}  // namespace

void nodecodes(const CaseView& c, const EqArrays& a, NodeWork& nw) {
  const Table<const std::int32_t>& dc = c.drawcode;
  std::int64_t nk = 0;
  // Whether every outcome evaluated at the nodes has the same code (as in
  // a case of one integrated draw): then the codes need no sorting or
  // search.
  bool one = true;
  for (std::int64_t j = 1; j <= dc.size(); ++j)
    if (dc(j) != -1) {
      nw.ncode(++nk) = dc(j);
      one = one && dc(j) == nw.ncode(1);
    }
  // Every outcome at the nodes, all with the one code.
  const bool every = one && nk > 0 && nk == dc.size();
  if (one) {
    nk = std::min<std::int64_t>(nk, 1);
  } else {
    std::int32_t* first = nw.ncode.data();
    std::sort(first, first + nk);
    nk = std::unique(first, first + nk) - first;
  }
  nw.nk = nk;
  for (std::int64_t k = 1; k <= nk; ++k) {
    nw.ncount(k) = 0;
    for (int s = 0; s < 8; ++s) {
      nw.nspan(16 * (k - 1) + 2 * s + 1) = std::numeric_limits<std::int32_t>::max();
      nw.nspan(16 * (k - 1) + 2 * s + 2) = 0;
    }
  }
  std::int64_t n[8];
  classcounts(a, n);
  if (every) {
    // Each class's span is the whole class.
    for (int s = 0; s < 8; ++s) {
      if (n[s] <= 0) continue;
      nw.ncount(1) += n[s];
      nw.nspan(2 * s + 1) = 1;
      nw.nspan(2 * s + 2) = static_cast<std::int32_t>(n[s]);
    }
  } else {
    std::int64_t j = 0;
    for (int s = 0; s < 8; ++s)
      for (std::int32_t u = 1; u <= n[s]; ++u) {
        const std::int32_t code = dc(++j);
        const std::int64_t k = one ? (code == -1 ? 0 : 1) : nodecodeat(nw, code) + 1;
        if (k == 0) continue;
        ++nw.ncount(k);
        std::int32_t& lo = nw.nspan(16 * (k - 1) + 2 * s + 1);
        std::int32_t& hi = nw.nspan(16 * (k - 1) + 2 * s + 2);
        lo = std::min(lo, u);
        hi = std::max(hi, u);
      }
  }
  nw.fastcase = nw.fastroad && nodefastcase(c, a, nw);
}

std::int64_t nodecodeat(const NodeWork& nw, std::int32_t code) {
  const std::int32_t* first = nw.ncode.data();
  const std::int32_t* at = std::lower_bound(first, first + nw.nk, code);
  return at != first + nw.nk && *at == code ? at - first : -1;
}

namespace {

// The outcomes of draw code cur: how many, and at a node of the
// integration each class's span of them (16 words: first and last per
// class; null off the integration, where every outcome is evaluated).
std::int64_t nodeoutcomes(const CaseView& c, const NodeWork& nw, const NodeAt& at,
                          const std::int32_t*& span, InfoLevels lv) {
  const Table<const std::int32_t>& dc = c.drawcode;
  std::int64_t found = 0;
  span = nullptr;
  if (at.ns != nullptr) {
    const std::int64_t k = nodecodeat(nw, at.cur);
    if (k < 0) bugstop(lv);
    found = nw.ncount(k + 1);
    span = &nw.nspan(16 * k + 1);
  } else {
    for (std::int64_t j = 1; j <= dc.size(); ++j) found += dc(j) == at.cur ? 1 : 0;
  }
  if (found == 0) bugstop(lv);
  return found;
}

// A class's residual parts (in nw.r) for its outcomes u0 .. u1: zero, plus
// for every distribution with a current draw the loadings of that draw
// times its node values.
void residparts(NodeWork& nw, const ClassLoads& ld, const NodeState* ns, std::int64_t u0,
                std::int64_t u1) {
  double* rr = nw.r.data();
  std::fill(rr + u0 - 1, rr + u1, 0.0);
  if (ns == nullptr) return;
  const std::int64_t nd = ns->rem.size();
  for (std::int64_t dd = 1; dd <= nd; ++dd) {
    const std::int64_t k = ns->rem(dd);
    if (k <= 0 || ns->level(dd) <= 0 || ns->pos(dd) <= 0 || !ld.uses(dd)) continue;
    ld.block(dd).addresid(u0, u1, k, ns->distdim(dd), &ns->e(ns->pos(dd)), rr);
  }
}

// Under integration out of continuous models: the continuous outcomes'
// joint density at their node, given its residual parts, into lnf; then,
// with shift, the probit means' shift B S^-1 e from the node's continuous
// residuals.
void contnode(const CaseView& c, CaseWork& w, NodeWork& nw, const NodeAt& at, bool shift,
              double& lnf) {
  EqArrays& a = w.a;
  const std::int64_t P = a.nprobit, Y = a.ncont;
  residparts(nw, a.lcont, at.ns, 1, Y);
  for (std::int64_t u = 1; u <= Y; ++u) nw.shift2(u) = a.cont.p(u) + nw.r(u);
  mvnlogd(lnf, static_cast<int>(Y), c.casevals.data() + (a.cvclass[clcontin] - 1), nw.cS.data(),
          nw.shift2.data(), at.deriv ? 1 : 0, at.deriv ? 1 : 0, nw.cdS.data(), 1, &a.cont.w(1),
          nw.ce.data(), nw.cw.data(), nw.clogdet);
  if (!shift) return;
  const double* bsum = nw.closed.bt.data();  // P x Y, the cross blocks summed
  for (std::int64_t i = 1; i <= P; ++i) {
    double s = 0.0;
    for (std::int64_t l = 1; l <= Y; ++l) s += bsum[(l - 1) * P + i - 1] * nw.cw(l);
    nw.shift(i) = s;
  }
}

// The derivatives by the shift (those by the probit means) onto the
// node's continuous residuals, e = y - mean - r: the continuous means lose
// S^-1 B' dshift; xs := dshift e' carries those by B and S^-1.
void shiftgrad(CaseWork& w, NodeWork& nw) {
  EqArrays& a = w.a;
  const std::int64_t P = a.nprobit, Y = a.ncont;
  const double* bsum = nw.closed.bt.data();
  const double* dsh = &a.lp.w(a.nlogit + 1);
  for (std::int64_t l = 1; l <= Y; ++l) {
    double s = 0.0;
    for (std::int64_t i = 1; i <= P; ++i) s += bsum[(l - 1) * P + i - 1] * dsh[i - 1];
    nw.shift2(l) = s;
  }
  for (std::int64_t u = 1; u <= Y; ++u) {
    double s = 0.0;
    for (std::int64_t l = 1; l <= Y; ++l) s += nw.cS((l - 1) * Y + u) * nw.shift2(l);
    a.cont.w(u) -= s;
  }
  for (std::int64_t l = 1; l <= Y; ++l)
    for (std::int64_t i = 1; i <= P; ++i) nw.xs((l - 1) * P + i) = dsh[i - 1] * nw.ce(l);
}

}  // namespace

std::int32_t lnlnode(const CaseView& c, CaseWork& w, NodeWork& nw, const NodeAt& at, double& lnl,
                     InfoLevels lv) {
  EqArrays& a = w.a;
  const std::int32_t cur = at.cur;
  const bool deriv = at.deriv;
  std::int32_t code = 0;
  // 1. The current draw code must be one of the case's; at a node of the
  // integration, each class's outcomes with that code lie in a span of it
  // (the rest of the class is passed over).
  const Table<const std::int32_t>& dc = c.drawcode;
  const std::int32_t* span = nullptr;
  const std::int64_t found = nodeoutcomes(c, nw, at, span, lv);
  nw.evals += found;
  // A simple case's node takes the quick road (its probit outcomes each
  // alone).
  if (span != nullptr && nodefastat(nw, a, at.indep)) {
    nw.fastevals += found;
    NodePlan plan;
    nodeplan(c, w, nw, at, span, found, lv, plan);
    code = lnlnodefast(plan, lnl);
    if (code == -1) lnl = lnlzero();
    return code;
  }
  // Whether class s (0-based, in the order of the draw codes) has outcomes
  // of the code, and the span of its outcomes to form residual parts for.
  auto has = [&](int s) { return span == nullptr || span[2 * s] <= span[2 * s + 1]; };
  auto lo = [&](int s) -> std::int64_t { return span == nullptr ? 1 : span[2 * s]; };
  auto hi = [&](int s, std::int64_t n) -> std::int64_t { return span == nullptr ? n : span[2 * s + 1]; };
  // Each class's slice of the draw codes: the classes follow one another,
  // the continuous outcomes among them.
  std::int64_t off = 0;
  auto slice = [&](std::int64_t n) {
    const std::int32_t* p = n > 0 ? &dc(off + 1) : nullptr;
    off += n;
    return p;
  };
  const double* r = nw.r.data();
  // 3. A class's residual parts.
  auto resid = [&](const ClassLoads& ld, int s, std::int64_t n) {
    residparts(nw, ld, at.ns, lo(s), hi(s, n));
  };
  const float* cv = c.casevals.data();
  auto vals = [&](int k) { return cv + (a.cvclass[k] - 1); };
  const std::int64_t rs = a.lp.stride;
  auto done = [&]() {
    if (code == -1) lnl = lnlzero();
    return code != 0;
  };
  // 2. Under integration out of continuous models, the continuous outcomes
  // jointly at their node; then the probit means' shift from the node's
  // continuous residuals.
  const std::int64_t P = a.nprobit, Y = a.ncont;
  const bool contat = Y > 0 && nw.contnode && dc(a.nhaz + a.nlogit + P + 1) == cur;
  const bool shiftat = contat && nw.nodeshift;
  double lnfc = 0.0;  // added in the continuous outcomes' place among the classes
  if (contat) contnode(c, w, nw, at, shiftat, lnfc);
  // 4. The classes in their order.
  const std::int32_t* d = slice(a.nhaz);
  if (a.nhaz > 0 && has(0)) {
    resid(a.lhaz, 0, a.nhaz);
    likhazard(ClassDraws{Table<const std::int32_t>(d, a.nhaz), cur},
              HazardIn{w.dims.nslots, Table<const double>(r, a.nhaz),
                       Table<const double>(a.haz.i1.data(), a.nhaz),
                       Table<const double>(a.haz.i2.data(), a.nhaz),
                       Table<const double>(a.haz.di1.data(), w.dims.nslots * a.nhaz),
                       Table<const double>(a.haz.di2.data(), w.dims.nslots * a.nhaz),
                       Table<const float>(vals(1), 4 * a.nhaz)},
              HazardOut{Table<double>(nw.dr.data(), a.nhaz), Table<double>(w.grad.data(), w.dims.nslots)},
              deriv, lnl, code);
    if (done()) return code;
  }
  d = slice(a.nlogit);
  if (a.nlogit > 0 && has(1)) {
    resid(a.llogit, 1, a.nlogit);
    likologit(ClassDraws{Table<const std::int32_t>(d, a.nlogit), cur},
              LogitIn{Table<const double>(&a.bounds(1), a.nlogit),
                      Table<const double>(&a.bounds(rs + 1), a.nlogit), Table<const double>(r, a.nlogit)},
              LogitOut{Table<double>(&a.dbounds(1), a.nlogit), Table<double>(&a.dbounds(rs + 1), a.nlogit),
                       Table<double>(&a.lp.w(1), a.nlogit)},
              ContribCtl{deriv, lv}, at.ns != nullptr, lnl, code);
    if (done()) return code;
  }
  d = slice(a.nprobit);
  if (a.nprobit > 0 && has(2)) {
    const std::int64_t u = a.nlogit + 1;
    resid(a.lprobit, 2, a.nprobit);
    lnlprobit(ClassDraws{Table<const std::int32_t>(d, P), cur},
              ProbitIn{Table<const double>(&a.bounds(u), P), Table<const double>(&a.bounds(rs + u), P),
                       Table<const double>(nw.S.data(), P * P), Table<const double>(nw.shift.data(), P),
                       Table<const double>(r, P), Table<const std::int32_t>(nw.block.data(), P),
                       Table<const std::int32_t>(&nw.block(P + 1), P), at.indep},
              ProbitOut{Table<double>(&a.dbounds(u), P), Table<double>(&a.dbounds(rs + u), P),
                        Table<double>(&a.lp.w(u), P), Table<double>(nw.dS.data(), P * P)},
              ContribCtl{deriv, lv}, lnl, code);
    if (done()) return code;
  }
  if (shiftat && deriv) shiftgrad(w, nw);
  d = slice(a.ncont);
  if (contat) lnl += lnfc;
  d = slice(a.nbinom);
  if (a.nbinom > 0 && has(4)) {
    resid(a.lbinom, 4, a.nbinom);
    likbinom(ClassDraws{Table<const std::int32_t>(d, a.nbinom), cur},
             CountIn{Table<const double>(&a.binom.p(1), a.nbinom), Table<const double>(r, a.nbinom),
                     Table<const float>(vals(5), 3 * a.nbinom)},
             Table<double>(&a.binom.w(1), a.nbinom), ContribCtl{deriv, lv},
             lnl, code);
    if (done()) return code;
  }
  d = slice(a.nnegbin);
  if (a.nnegbin > 0 && has(5)) {
    resid(a.lnegbin, 5, a.nnegbin);
    liknegbin(ClassDraws{Table<const std::int32_t>(d, a.nnegbin), cur},
              CountIn{Table<const double>(&a.nbinc.p(1), a.nnegbin), Table<const double>(r, a.nnegbin),
                      Table<const float>(vals(6), 4 * a.nnegbin)},
              Table<const double>(&a.nbdisp.p(1), a.nnegbin),
              NegbinOut{Table<double>(&a.nbinc.w(1), a.nnegbin), Table<double>(&a.nbdisp.w(1), a.nnegbin)},
              ContribCtl{deriv, lv}, lnl, code);
    if (done()) return code;
  }
  d = slice(a.npois);
  if (a.npois > 0 && has(6)) {
    resid(a.lpois, 6, a.npois);
    lnlpoisson(ClassDraws{Table<const std::int32_t>(d, a.npois), cur},
               CountIn{Table<const double>(&a.pois.p(1), a.npois), Table<const double>(r, a.npois),
                       Table<const float>(vals(7), 2 * a.npois)},
               Table<double>(&a.pois.w(1), a.npois), deriv, lnl);
  }
  d = slice(a.nmnl);
  if (a.nmnl > 0 && has(7)) {
    residparts(nw, a.lmnl, at.ns, 1, a.nmnleq);
    likmnlogit(ClassDraws{Table<const std::int32_t>(d, a.nmnl), cur},
               CountIn{Table<const double>(&a.mnl.p(1), a.nmnleq), Table<const double>(r, a.nmnleq),
                       Table<const float>(vals(8), 2 * a.nmnl)},
               Table<double>(&a.mnl.w(1), a.nmnleq), ContribCtl{deriv, lv},
               lnl, code);
    if (done()) return code;
  }
  if (off != dc.size()) bugstop(lv);
  return code;
}

double lnlcase(const CaseView& c, CaseWork& w, NodeWork& nw, const EqCase& q, bool deriv,
               InfoLevels lv, const Table<const std::int32_t>* touched) {
  const ScrHead& h = *c.h;
  EqArrays& a = w.a;
  // Integrated residuals take the road of the integration, which gives the
  // log-likelihood alone so far.
  const bool integ = h.nintres() > 0;
  if (integ && nw.integ == nullptr) bugstop(lv);
  // 1. The case's sums start at zero.
  w.caselnl = 0.0;
  auto cleargrad = [&] {
    if (touched == nullptr) {
      for (std::int64_t i = 1; i <= w.grad.size(); ++i) w.grad(i) = 0.0;
    } else {
      for (std::int64_t e = 1; e <= touched->size(); ++e) w.grad((*touched)(e)) = 0.0;
    }
  };
  if (deriv) cleargrad();
  // 2. The linear predictors of every class.
  if (eqdispatch(1, deriv, q, a) != 0 || !predictorsfinite(a)) return dnan();
  // 3. The continuous outcomes: their residual covariance, and their joint
  // normal density once per case, with its derivatives by the linear
  // predictors (where the derivative pass reads them) and by S.
  const std::int64_t Y = a.ncont;
  nw.contnode = false;
  nw.nodeshift = false;
  ContIn ci;
  if (Y > 0) {
    if (nw.dist == nullptr || nw.cov == nullptr) bugstop(lv);
    ci.c = &c;
    ci.lc = &a.lcont;
    ci.dv = nw.dist;
    ci.cov = nw.cov;
    ci.ncont = Y;
    ci.par = q.par;
    ci.grad = w.grad;
    ci.cvcont = &c.casevals(a.cvclass[clcontin]);
    ci.awork = nw.cA;
    ci.dawork = nw.cdA;
    ci.lv = lv;
    ci.condint = nw.condint;
    if (contcov(ci, nw.cS, nw.clogdet, nw.cwork, lv)) return dnan();
    // Under integration out of continuous models, outcomes that use an
    // integrated draw get their density at every node.
    const std::int64_t first = h.ncls(clhazard) + h.ncls(cllogit) + h.ncls(clprobit) + 1;
    nw.contnode = nw.contint && integ && c.drawcode(first) != -1;
    if (!nw.contnode) {
      double lnf = 0.0;
      mvnlogd(lnf, static_cast<int>(Y), &c.casevals(a.cvclass[clcontin]), nw.cS.data(),
              &a.cont.p(1), deriv ? 1 : 0, deriv ? 1 : 0, nw.cdS.data(), 1, &a.cont.w(1),
              nw.ce.data(), nw.cw.data(), nw.clogdet);
      w.caselnl += lnf;
    }
  }
  // 4. The probit residuals that are not integrated: their deviations and
  // correlations, conditional means and blocks.
  const std::int64_t P = a.nprobit;
  ClosedIn cl;
  cl.c = &c;
  cl.lp = &a.lprobit;
  cl.lc = &a.lcont;
  cl.dv = nw.dist;
  cl.cov = nw.cov;
  cl.nprobit = P;
  cl.ncont = Y;
  cl.n01 = a.n01.data();
  cl.sinv = nw.cS.data();
  cl.e = nw.ce.data();
  cl.w = nw.cw.data();
  cl.contintflag = nw.condint ? -1 : (nw.contint ? 1 : 0);
  // Integrated draws that the continuous outcomes load are conditioned on
  // the continuous residuals.
  nw.cond.active = false;
  const bool cond = nw.condint && integ && Y > 0;
  if (cond) cl.cond = &nw.cond;
  // With the continuous densities at the nodes, the probit means' shift
  // follows the node's continuous residuals.
  cl.nodeshift = nw.contnode;
  cl.xs = nw.xs.data();
  ClosedOut co{nw.S, nw.shift, nw.block, true};
  if (P > 0 || cond) {
    if (lnlclosed(cl, co, nw.closed, lv) != 0) return dnan();
    nw.nodeshift = nw.contnode && nw.closed.cross;
    // The derivatives by the deviations and by the shift start at zero
    // (only a pass with derivatives reads them).
    if (deriv) {
      for (std::int64_t i = 1; i <= P * P; ++i) nw.dS(i) = 0.0;
      if (nw.nodeshift)
        for (std::int64_t i = 1; i <= P * Y; ++i) nw.xs(i) = 0.0;
    }
  }
  for (std::int64_t i = 1; i <= nw.r.size(); ++i) nw.r(i) = 0.0;
  // 5. Every outcome but the continuous ones once, at the single node (draw
  // code 0).
  double node = 0.0;
  std::int32_t code = 0;
  if (integ) {
    code = mlinteg(c, w, nw, IntegAsk{q.par, q.npar, co.indep, deriv}, node, lv);
  } else if (h.noutcomes() > Y) {
    code = lnlnode(c, w, nw, NodeAt{0, deriv, co.indep, nullptr}, node, lv);
  }
  if (code > 0) return dnan();
  if (code == -1) {
    if (deriv) cleargrad();
    return lnlzero();
  }
  const double lnl = w.caselnl + node;
  // 6. The derivative pass: the derivatives by the continuous residual
  // covariance onto the distributions' covariances and the loadings, then
  // those by the linear predictors and loadings onto the parameters.
  if (deriv && (P > 0 || cond)) {
    const ClosedGrad g{nw.dS,
                       P > 0 ? Table<const double>(&a.lp.w(a.nlogit + 1), P) : Table<const double>(),
                       nw.cdS, Y > 0 ? &a.cont.w(1) : nullptr};
    lnlclosedgrad(cl, co, g, nw.closed, lv);
  }
  if (deriv && Y > 0) contcovgrad(ci, nw.cdS, lv);
  if (deriv && eqdispatch(2, deriv, q, a) != 0) return dnan();
  return lnl;
}

}  // namespace kez
