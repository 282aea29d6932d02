// One evaluation pass over the cases of the store.
#include "estimate/lik/lnlpass.h"

#include "common/fatal.h"
#include "common/specials.h"
#include "estimate/ctl/restrict.h"
#include "estimate/lik/accum.h"
#include "numeric/symprod.h"

namespace kez {

StorePass::StorePass(WorkSpace& ws, const PassSpec& spec, int filelvl, int scrlvl)
    : spec_(spec),
      dist_(distview(spec.t)),
      mat_(matview(spec.t, spec.sz.nparname, spec.sz.nstartval)),
      nslots_(spec.sz.nparext) {
  cov_.dims = covdims(dist_, mat_);
  carvepieces(
      ws, wscarverule, [&](auto&& piece) { covpieces(cov_, piece); }, filelvl, scrlvl);
  const SplineView spl = splview(spec.t);
  const EvalDims d = evaldims(spec.store, spec.t.distdim, spl, nslots_, filelvl, scrlvl);
  carvecasework(ws, d, spl, work_, filelvl, scrlvl);
  carvenodework(ws, d, spec.store, dist_, cov_, node_, filelvl, scrlvl);
  carvepieces(
      ws, wscarverule,
      [&](auto&& piece) { piece(chain_, SpaceCount(chainworklen(static_cast<std::int32_t>(spec.sz.nstartval)))); },
      filelvl, scrlvl);
}

bool StorePass::lnlpass(WorkSpace& /*ws*/, const PassCall& call, double& lnl) {
  const int fl = call.filelvl, sl = call.scrlvl;
  const SpecTabs& t = spec_.t;
  EvalSums sums = call.sums;
  // 1. The sums the code asks for start at zero.
  int derivflag = 0;
  zeroaccum(call.code, call.n, derivflag, lnl, sums.grad1, sums.grad2, sums.mat1, sums.mat2);
  const bool deriv = derivflag != 0;
  auto fail = [&] {
    lnl = lnlfail();
    return false;
  };
  Table<double> par = call.parval;
  // 2. The covariance of every distribution.
  CovSwitch sw;
  sw.repair = call.ensurepd != 0;
  sw.quiet = call.covwarn == 0;
  if (distcov(1, dist_, par, work_.grad, cov_, sw, fl, sl)) return fail();
  // 3. The inverses of the matrices whose inverse is used.
  const bool inverses = nslots_ > call.nparm;
  if (inverses) matparinv(1, mat_, par, work_.grad, cov_.work, call.covwarn == 0, fl, sl);
  // 4. Every parameter inside its domain, in the round's mask.
  if (chkrestrict(call.freeflag, call.parmrange, 1,
                  Table<const double>(par.data(), call.nparm), t.parname, fl, sl) != 0)
    return fail();
  // 5. The cases.
  AccumCtl ctl;
  ctl.wtfactor = spec_.wtfactor;
  ctl.filelvl = fl;
  ctl.scrlvl = sl;
  ctl.underflow = call.underflow;
  bool ok = true;
  for (std::int64_t k = 1; k <= spec_.store.size(); ++k) {
    const CaseView c = spec_.store.at(k);
    bindcase(c, t.distdim, work_, fl, sl);
    EqCase q;
    q.map = c.mapmoel;
    q.cv = c.casevals;
    q.par = Table<const double>(par.data(), nslots_);
    q.grad = work_.grad;
    q.dim = t.distdim;
    q.npar = call.nparm;
    q.filelvl = fl;
    q.scrlvl = sl;
    if (deriv) {
      for (std::int64_t i = 1; i <= cov_.dcov.size(); ++i) cov_.dcov(i) = 0.0;
    }
    CaseAdd add;
    add.casenum = k;
    add.id = c.h->id();
    add.casewt = c.h->weight();
    add.role = c.h->role();
    add.lnl = lnlcase(c, work_, node_, q, deriv, fl, sl);
    // 5.8 The scores of the inverse and covariance elements onto the
    // parameters.
    if (deriv) {
      if (inverses) matparinv(2, mat_, par, work_.grad, cov_.work, true, fl, sl);
      distcov(2, dist_, par, work_.grad, cov_, sw, fl, sl);
    }
    add.score = Table<const double>(work_.grad.data(), call.nparm);
    lnlaccum(call.code, add, ctl, call.nparm, call.n, call.parmrange, call.freeflag,
             Table<const double>(par.data(), call.nparm), sums, lnl, call.chol, derivflag,
             ufcount_, chain_);
    if (isnand(add.lnl) != 0) {
      ok = false;
      break;
    }
  }
  // 6. The end of the pass.
  endaccum(call.code, call.n, sums);
  if (!ok) return fail();
  return true;
}

}  // namespace kez
