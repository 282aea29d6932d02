// The entry of every evaluation: the derivative-mode code of a request, the
// check of the code, the base pass, and the forward-difference Hessian with
// one pass per free parameter, chained to the optimiser's coordinates and
// symmetrised.
#include "estimate/lik/evalfcn.h"

#include <vector>

#include "common/fatal.h"
#include "common/specials.h"
#include "numeric/cholesky.h"
#include "numeric/symprod.h"

namespace kez {

namespace {

// x - h as it is represented, and the step actually taken to reach it.
double backstep(double x, double h, double& taken) {
  volatile double xm = x - h;
  taken = x - xm;
  return xm;
}

}  // namespace

int derivcode(const EvalRequest& req) {
  using G = EvalRequest::Grads;
  using M = EvalRequest::Mats;
  const int hundreds = req.lnl ? 100 : 0;
  const int tens = req.grads == G::both ? 10 : req.grads == G::first ? 20 : 0;
  int units = 0;
  switch (req.mats) {
    case M::none: units = 0; break;
    case M::outer: units = 1; break;
    case M::outerfirst: units = 2; break;
    case M::hessian: units = 3; break;
    case M::hessianfirst: units = 4; break;
  }
  const int code = hundreds + tens + units;
  return req.repair ? code : -code;
}

void evalcode(LnlPass& pass, const EvalSettings& set, int derivmode, WorkSpace& ws,
              const EvalPoint& at, double& lnl, EvalSums& sums, EvalLevels levels) {
  const std::int32_t nparm = at.nparm, n = at.n;
  const Table<double> parval = at.parval;
  const Table<const std::int32_t> parmrange = at.parmrange, freeflag = at.freeflag;
  const Table<const double> chol = at.chol;
  const DerivMode m = decodemode(derivmode);
  const int repair = m.repairoff() ? 0 : set.ensurepd;
  int base = m.abscode;
  if (m.units > 2) {
    const int last2 = m.abscode % 100;
    if (last2 != 13 && last2 != 24) bugstop(levels.lv);
    base = m.abscode - m.units;
  }

  PassCall call;
  call.code = base;
  call.nparm = nparm;
  call.n = n;
  call.parval = parval;
  call.parmrange = parmrange;
  call.freeflag = freeflag;
  call.chol = chol;
  call.sums = sums;
  call.ensurepd = repair;
  call.covwarn = 1;
  call.lv = levels.lv;
  call.underflow = levels.underflow;
  bool ok = pass.lnlpass(ws, call, lnl);
  if (!m.numhess()) {
    if (!ok) lnl = lnlfail();
    return;
  }

  // The moved points: a copy of the parameter vector as the base pass left
  // it, and of the Cholesky factors, each differing from the base only in
  // the parameter being moved (and the factor of its block).
  std::vector<double> xv(parval.data(), parval.data() + parval.size());
  std::vector<double> lv(chol.data(), chol.data() + chol.size());
  Table<double> x(xv.data(), parval.size());
  Table<double> lmov(lv.data(), chol.size());

  PassCall moved = call;
  moved.code = base % 100;
  moved.parval = x;
  moved.chol = lmov;
  moved.sums = EvalSums{sums.score, sums.grad1w, {}, sums.grad2w, {}, {}, {}};
  moved.ensurepd = 0;
  moved.covwarn = 0;
  moved.underflow = 0;

  const bool two = m.units == 3;
  const std::int64_t ld = n;
  std::int32_t k = 0;
  for (std::int32_t i = 1; i <= nparm; ++i) {
    if (freeflag(i) != 1) continue;
    ++k;
    if (k > n) bugstop(levels.lv);
    CholBlock blk;
    const bool inblock = chol.size() > 0 && findcholblock(nparm, parmrange, i, blk);
    if (inblock && blk.cholpos + blk.len - 1 > chol.size())
      bugstop(levels.lv);
    const double xi = parval(i);
    const double h = fdstep(xi);
    bool done = false;
    for (int side = 1; side >= -1 && !done; side -= 2) {
      double step = h;
      x(i) = side > 0 ? xi + h : backstep(xi, h, step);
      bool fits = true;
      if (inblock) {
        std::int32_t flag = 0;
        cholpack(blk.q, &x(blk.first), &lmov(blk.cholpos), flag);
        fits = flag == 0;
      }
      if (fits) {
        double plnl = 0.0;
        if (pass.lnlpass(ws, moved, plnl)) {
          // Row k: the change of each gradient per unit of parameter i.
          for (std::int32_t j = 1; j <= n; ++j) {
            const double d1 = sums.grad1w(j) - sums.grad1(j);
            sums.mat1(k + (j - 1) * ld) = (side > 0 ? d1 : -d1) / step;
            if (two) {
              const double d2 = sums.grad2w(j) - sums.grad2(j);
              sums.mat2(k + (j - 1) * ld) = (side > 0 ? d2 : -d2) / step;
            }
          }
          done = true;
        }
      }
      x(i) = xi;
      if (inblock) {
        for (std::int32_t e = 0; e < blk.len; ++e) lmov(blk.cholpos + e) = chol(blk.cholpos + e);
      }
    }
    if (!done) {
      ok = false;
      for (std::int32_t j = 1; j <= n; ++j) {
        sums.mat1(k + (j - 1) * ld) = dnan();
        if (two) sums.mat2(k + (j - 1) * ld) = dnan();
      }
    }
  }

  if (two && n > 0) {
    // Rows of matrix 2 run over the parameters as reported, its columns
    // over the optimiser's coordinates: each column is a gradient on the
    // reported scale and takes the chain of the second set.
    std::vector<double> work(static_cast<std::size_t>(chainworklen(nparm)));
    Table<double> wt(work.data(), static_cast<std::int64_t>(work.size()));
    for (std::int32_t j = 1; j <= n; ++j) {
      chainset2(ParmScale{nparm, n, parmrange, freeflag, parval, chol},
                sums.mat2.sub((j - 1) * ld + 1, n), wt, levels.lv);
    }
  }
  symavg(n, sums.mat1.data());
  if (two) symavg(n, sums.mat2.data());
  if (!ok) lnl = lnlfail();
}

void evalfcn(LnlPass& pass, const EvalSettings& set, const EvalRequest& req, WorkSpace& ws,
             const EvalPoint& at, double& lnl, EvalSums& sums) {
  evalcode(pass, set, derivcode(req), ws, at, lnl, sums,
           EvalLevels{req.lv, req.underflow ? 1 : 0});
}

void PassSeam::evalfcn(const EvalRequest& req, WorkSpace& ws, const EvalPoint& at, double& lnl,
                       EvalSums& sums) {
  kez::evalfcn(pass_, set_, req, ws, at, lnl, sums);
}

}  // namespace kez
