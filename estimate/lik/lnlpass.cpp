// One evaluation pass over the cases of the store.
#include "estimate/lik/lnlpass.h"

#include <algorithm>
#include <cmath>

#include "common/fatal.h"
#include "common/specials.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/ctl/restrict.h"
#include "estimate/data/loadblock.h"
#include "estimate/data/mapcode.h"
#include "estimate/lik/accum.h"
#include "numeric/symprod.h"

namespace kez {

namespace {

// Whether no class of the case loads a distribution.
bool loadsnone(const CaseView& c) {
  const Table<const std::int32_t> cc = c.clscode;
  for (std::int64_t i = 1; i <= cc.size(); ++i)
    if (cc(i) != encodeload(LoadForm::unused)) return false;
  return true;
}

}  // namespace

StorePass::StorePass(WorkSpace& ws, const PassSpec& spec, InfoLevels lv)
    : spec_(spec),
      dist_(distview(spec.t)),
      mat_(matview(spec.t, spec.sz.nparname, spec.sz.nstartval)),
      nslots_(spec.sz.nparext) {
  cov_.dims = covdims(dist_, mat_);
  carvepieces(
      ws, wscarverule, [&](auto&& piece) { covpieces(cov_, piece); }, lv);
  const SplineView spl = splview(spec.t);
  const bool streamed = spec.store.streamed();
  // Everything the layout takes from the cases, in one walk over them.
  EvalDims d;
  d.nslots = nslots_;
  d.ndist = spec.t.distdim.size();
  NodeDims nd;
  std::int64_t T = 1, D = 1;
  bool integ = false;  // some case integrates residuals
  const std::int64_t ndist = spec.t.distdim.size();
  spec.store.each(lv, [&](std::int64_t, const CaseView& c) {
    evaldimscase(d, c, spec.t.distdim, spl, lv);
    nodedimscase(nd, c, dist_, spec.contintflag);
    integ = integ || c.h->nintres() > 0;
    T = std::max(T, c.h->noutcomes());
    for (std::int64_t j = 1; j <= ndist; ++j) D = std::max<std::int64_t>(D, c.distlevel(j));
    return true;
  });
  carvecasework(ws, d, spl, work_, lv);
  // The autocorrelated distributions of the run, whose group values and
  // times head the continuous outcomes' values.
  for (std::int64_t j = 1; j <= spec.t.distcode.size(); ++j) {
    const int kind = distkind(spec.t.distcode(j));
    if (kind == distarma || kind == distcar) ++work_.a.narma;
  }
  // The equations of every case, compiled once, and the cases whose
  // equations load no distribution.
  // Streamed cases take the general road through the interpreter, their
  // lists formed case by case.
  if (streamed) spec_.interpret = true;
  if (!spec_.interpret) prog_.build(spec.store, nslots_, work_.a.narma, spec.t.distdim, lv);
  if (!streamed) {
    noloads_.assign(static_cast<std::size_t>(spec.store.nshapes()), 0);
    for (std::int64_t k = 1; k <= spec.store.size(); ++k)
      noloads_[spec.store.shape(k)] = loadsnone(spec.store.at(k)) ? 1 : 0;
  }
  nd.arma = work_.a.narma > 0;
  nd.contintflag = spec.contintflag;
  carvenodework(ws, d, nd, dist_, cov_, node_, lv);
  node_.fastroad = spec.nodefast;
  if (spec.integ != nullptr && integ) {
    const IntegTabs& g = *spec.integ;
    irun_.dv = &dist_;
    irun_.cov = &cov_;
    irun_.gh.nodes = g.nodes;
    irun_.gh.weights = g.weights;
    irun_.gh.offset = Table<const std::int32_t>(g.offset.data(), static_cast<std::int64_t>(g.offset.size()));
    irun_.limit = Table<const std::int32_t>(g.limit.data(), static_cast<std::int64_t>(g.limit.size()));
    irun_.haspoints =
        Table<const std::int32_t>(g.haspoints.data(), static_cast<std::int64_t>(g.haspoints.size()));
    irun_.intflag =
        Table<const std::int32_t>(g.intflag.data(), static_cast<std::int64_t>(g.intflag.size()));
    std::int64_t m = 1;
    for (std::int64_t j = 1; j <= ndist; ++j) m = std::max<std::int64_t>(m, spec.t.distdim(j));
    const IntegDims idims{T, ndist, static_cast<std::int64_t>(g.limit.size()), D, m,
                          integslots(d, spec.sz.sumdim2, cov_.dims.ncov, spec.contintflag == 1) +
                              node_.cond.slots};
    carveinteg(ws, idims, iwork_, lv);
    node_.integ = &irun_;
    node_.iwork = &iwork_;
    node_.plan = &plan_;
    node_.contint = spec.contintflag == 1;
  }
  carvepieces(
      ws, wscarverule,
      [&](auto&& piece) { piece(chain_, SpaceCount(chainworklen(static_cast<std::int32_t>(spec.sz.nstartval)))); },
      lv);
  layoutinverses(mat_);
  if (!streamed) {
    // Shapes are numbered as their first cases come.
    touchoff_.assign(1, 0);
    for (std::int64_t k = 1; k <= spec.store.size(); ++k) {
      if (spec.store.shape(k) + 1 == touchoff_.size()) touchcase(spec.store.at(k), lv);
    }
  }
  sparseinit(sacc_, static_cast<std::int32_t>(spec.sz.nstartval));
  if (!spec_.interpret && spec.direct) {
    // The slots that the derivatives of the covariances and of the
    // inverses write after a case: a case that touches one keeps the
    // general road.
    const std::int64_t nparm = spec.sz.nstartval;
    const std::int64_t nbar = std::max<std::int64_t>(nslots_, nparm) + 1;
    std::vector<std::uint8_t> barred(static_cast<std::size_t>(nbar), 0);
    auto bar = [&](std::int64_t first, std::int64_t cnt) {
      for (std::int64_t i = std::max<std::int64_t>(first, 1);
           i < first + cnt && i < static_cast<std::int64_t>(barred.size()); ++i)
        barred[static_cast<std::size_t>(i)] = 1;
    };
    for (std::int64_t d = 1; d <= spec.t.distcode.size(); ++d) {
      if (distkind(spec.t.distcode(d)) != distmixture) bar(spec.t.distpar1(d), spec.t.distnpar(d));
    }
    for (std::int64_t k = 1; k <= mat_.nobj; ++k) {
      const PvmSize sz = pvmdecode(mat_.pvmdim(k), mat_.npar);
      if (sz.matrix && sz.inverse) bar(mat_.pvmpar1(k), sz.count());
    }
    fast_.build(spec.store, prog_, nparm, noloads_, barred, touch_, touchoff_);
  }
}


void StorePass::layoutinverses(const MatView& mv) {
  const std::int64_t nparm = spec_.sz.nstartval;
  const std::int64_t ns = nslots_;
  std::vector<std::int32_t>& invof = invof_;
  invof.assign(static_cast<std::size_t>(std::max<std::int64_t>(ns - nparm, 0)), 0);
  {
    std::int64_t slot = nparm + 1;
    for (std::int64_t k = 1; k <= mv.nobj; ++k) {
      const PvmSize sz = pvmdecode(mv.pvmdim(k), mv.npar);
      if (!sz.matrix) continue;
      for (std::int64_t e = 0; e < sz.count(); ++e, ++slot) {
        if (sz.inverse && slot <= ns) invof[static_cast<std::size_t>(slot - nparm - 1)] = static_cast<std::int32_t>(k);
      }
    }
  }
  stamp_.assign(static_cast<std::size_t>(ns + 1), 0);
  stampno_ = 0;
}

void StorePass::touchcase(const CaseView& c, InfoLevels lv) {
  const SpecTabs& t = spec_.t;
  const MatView& mv = mat_;
  const std::int64_t nparm = spec_.sz.nstartval;
  const std::int64_t ns = nslots_;
  const std::vector<std::int32_t>& invof = invof_;
  const SplineView spl = splview(t);
  // A slot is listed once per case: stamp holds the last case that listed
  // it (a count of the cases listed, never reused).
  std::vector<std::int64_t>& stamp = stamp_;
  const std::int64_t kcase = ++stampno_;
  auto add = [&](std::int64_t p, std::int64_t cnt) {
    for (std::int64_t i = p; i < p + cnt; ++i) {
      if (i < 1 || i > ns) bugstop(lv);
      if (stamp[static_cast<std::size_t>(i)] == kcase) continue;
      stamp[static_cast<std::size_t>(i)] = kcase;
      touch_.push_back(static_cast<std::int32_t>(i));
    }
  };
  auto dist = [&](std::int32_t d) {
    if (d < 1 || d > t.distpar1.size()) bugstop(lv);
    if (distkind(t.distcode(d)) == distmixture) {
      // A finite mixture: its K points and K - 1 thresholds.
      if (spec_.integ == nullptr || spec_.integ->intflag[static_cast<std::size_t>(d - 1)] < 1)
        return;
      const Table<const std::int32_t> flags(spec_.integ->intflag.data(),
                                            static_cast<std::int64_t>(spec_.integ->intflag.size()));
      const std::int32_t k = spec_.integ->limit[static_cast<std::size_t>(lvlsize(d, t.distdim, flags) - 1)];
      const MixPar1 mp = decmixpar1(t.distpar1(d));
      add(mp.points, k);
      add(mp.weights, k - 1);
      return;
    }
    add(t.distpar1(d), t.distnpar(d));
  };
  {
    const Table<const std::int32_t>& map = c.mapmoel;
    mapwalk(
        map,
        [&](const MapEntry& e) {
          switch (e.kind) {
            case MapKind::thresholds: {  // 0 and nparm + 1 stand for open ends
              const std::int32_t lo = e.lower(), hi = e.upper();
              if (lo > 0) add(lo, 1);
              if (hi >= 1 && hi <= nparm) add(hi, 1);
              return;
            }
            case MapKind::par:
              add(e.param(), 1);
              return;
            case MapKind::inner:
              add(e.first(), e.nvals());
              return;
            case MapKind::resid:
              dist(e.dist());
              return;
            case MapKind::spline: {
              const std::int32_t sp = e.splineno();
              if (sp < 1 || sp > spl.splpar1.size()) bugstop(lv);
              add(spl.splpar1(sp), splcoef(spl, sp));
              return;
            }
            default:
              return;
          }
        },
        lv);
    // The elements of every matrix whose inverse the case uses.
    const std::size_t b = static_cast<std::size_t>(touchoff_.back());
    const std::size_t e = touch_.size();
    for (std::size_t a = b; a < e; ++a) {
      const std::int64_t s = touch_[a];
      if (s <= nparm) continue;
      const std::int32_t obj = invof[static_cast<std::size_t>(s - nparm - 1)];
      if (obj == 0) bugstop(lv);
      add(mv.pvmpar1(obj), pvmdecode(mv.pvmdim(obj), mv.npar).count());
    }
    std::sort(touch_.begin() + static_cast<std::ptrdiff_t>(b), touch_.end());
    touchoff_.push_back(static_cast<std::int64_t>(touch_.size()));
  }
}

namespace {

// Whether two cases have the same outcome counts and the same starts and
// lengths of their value and mapped lists (header words 2 to 24).
bool sameshape(const ScrHead& a, const ScrHead& b) {
  return std::equal(a.w.begin() + 1, a.w.begin() + 24, b.w.begin() + 1);
}

}  // namespace

// What a pass holds while it walks the cases.
struct StorePass::Run {
  const PassCall& call;
  Table<double> par;
  EvalSums& sums;
  double& lnl;
  bool deriv, inverses;
  const CovSwitch& sw;
  const AccumCtl& ctl;
  EqCase& q;
  // The last case bound that loads no distribution: a case of the same
  // counts and list starts that loads none either binds to the same arrays.
  const ScrHead* bound = nullptr;
  // The shape of the last case bound when it loads a distribution and is
  // held (-1: none): a case of the same shape only clears the loadings.
  std::int64_t loadshape = -1;
};

inline bool StorePass::general(Run& r, std::int64_t k, const CaseView& c, bool noloads,
                               const Table<const std::int32_t>& list) {
  const InfoLevels lv = r.call.lv;
  const std::int64_t shape = spec_.store.streamed() ? -1 : std::int64_t{spec_.store.shape(k)};
  if (!noloads && shape >= 0 && shape == r.loadshape) {
    clearloads(work_);
  } else if (!noloads || r.bound == nullptr || !sameshape(*r.bound, *c.h)) {
    bindcase(c, spec_.t.distdim, work_, lv, noloads);
    // A streamed case lives in buffers the next one reuses.
    r.bound = noloads && !spec_.store.streamed() ? c.h : nullptr;
    r.loadshape = noloads ? -1 : shape;
  }
  EqCase& q = r.q;
  q.map = c.mapmoel;
  q.cv = c.casevals;
  if (!spec_.interpret) q.comp = prog_.at(k);
  if (r.deriv) {
    for (std::int64_t i = 1; i <= cov_.dcov.size(); ++i) cov_.dcov(i) = 0.0;
  }
  CaseAdd add;
  add.casenum = k;
  add.id = c.id;
  add.casewt = c.weight;
  add.role = c.h->role();
  add.lnl = caselnl(add.role, lnlcase(c, work_, node_, q, r.deriv, lv, &list));
  if (!std::isfinite(add.lnl) && badid_ == 0) badid_ = add.id;
  // The scores of the inverse and covariance elements onto the parameters.
  if (r.deriv) {
    if (r.inverses) matparinvderiv(mat_, r.par, work_.grad, cov_.work, lv);
    distcovderiv(dist_, cov_, work_.grad, lv);
  }
  const std::int32_t nparm = r.call.nparm;
  add.score = Table<const double>(work_.grad.data(), nparm);
  lnlaccumsparse(decodemode(r.call.code), add, list, r.ctl, sacc_, r.sums, r.lnl, ufcount_);
  if (r.deriv) {
    for (std::int64_t e = 1; e <= list.size(); ++e) work_.grad(list(e)) = 0.0;
  }
  return isnand(add.lnl) == 0;
}

// The needs of every shape's mapped list for npar model parameters, formed
// once (the list of a shape is its cases' list).
void StorePass::shapeneeds(std::int32_t npar, InfoLevels lv) {
  if (needsnpar_ == npar) return;
  needs_.assign(static_cast<std::size_t>(spec_.store.nshapes()), MapNeeds{});
  std::vector<std::uint8_t> done(needs_.size(), 0);
  for (std::int64_t k = 1; k <= spec_.store.size(); ++k) {
    const std::uint32_t shape = spec_.store.shape(k);
    if (done[shape] != 0) continue;
    needs_[shape] = mapneeds(spec_.store.at(k).mapmoel, npar, lv);
    done[shape] = 1;
  }
  needsnpar_ = npar;
}

// Every case read from the scratch data set on the general road, its slots
// listed as it comes (kept out of line: the pass over the cases in memory
// stays as it is).
__attribute__((noinline)) bool StorePass::streamcases(Run& r) {
  const InfoLevels lv = r.call.lv;
  bool ok = true;
  node_.needs = nullptr;
  spec_.store.each(lv, [&](std::int64_t k, const CaseView& c) {
    touch_.clear();
    touchoff_.assign(1, 0);
    touchcase(c, lv);
    ok = general(r, k, c, loadsnone(c), touchlist(0));
    return ok;
  });
  return ok;
}

bool StorePass::lnlpass(WorkSpace& /*ws*/, const PassCall& call, double& lnl) {
  const InfoLevels lv = call.lv;
  const SpecTabs& t = spec_.t;
  EvalSums sums = call.sums;
  badid_ = 0;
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
  if (distcov(dist_, par, cov_, sw, lv)) return fail();
  // 3. The inverses of the matrices whose inverse is used.
  const bool inverses = nslots_ > call.nparm;
  if (inverses) matparinv(mat_, par, cov_.work, call.covwarn == 0, lv);
  // 4. Every parameter inside its domain, in the round's mask.
  if (chkrestrict(call.freeflag, call.parmrange, 1,
                  Table<const double>(par.data(), call.nparm), t.parname, lv) != 0)
    return fail();
  // The case gradient starts at zero over every slot (the steps above used
  // it as scratch); each case clears its own slots again after it is added,
  // so slots outside a case's list stay zero.
  if (deriv) {
    for (std::int64_t i = 1; i <= work_.grad.size(); ++i) work_.grad(i) = 0.0;
  }
  sparsestart(sacc_, call.code,
              ParmScale{call.nparm, call.n, call.parmrange, call.freeflag,
                        Table<const double>(par.data(), call.nparm), call.chol},
              sums.score, lv);
  // 5. The cases.
  AccumCtl ctl;
  ctl.wtfactor = spec_.wtfactor;
  ctl.lv = lv;
  ctl.underflow = call.underflow;
  bool ok = true;
  EqCase q;
  q.par = Table<const double>(par.data(), nslots_);
  q.grad = work_.grad;
  q.dim = t.distdim;
  q.npar = call.nparm;
  q.lv = lv;
  // The direct road holds for the model parameters it was built for.
  const bool direct = fast_.count() > 0 && fast_.nparm() == call.nparm;
  const DerivMode mode = decodemode(call.code);
  Run r{call, par, sums, lnl, deriv, inverses, sw, ctl, q};
  if (deriv && !spec_.store.streamed()) shapeneeds(call.nparm, lv);
  if (spec_.store.streamed()) ok = streamcases(r);
  // The cases held in memory.
  const std::int64_t nheld = spec_.store.streamed() ? 0 : spec_.store.size();
  for (std::int64_t k = 1; k <= nheld; ++k) {
    if (direct && fast_.direct(k)) {
      const CaseRec& rec = spec_.store.rec(k);
      CaseAdd add;
      add.casenum = k;
      add.id = rec.id;
      add.casewt = rec.wt;
      const FastCase fc = fast_.at(k, spec_.store, prog_, add.role);
      const Table<const std::int32_t> list = deriv ? touched(k) : Table<const std::int32_t>();
      add.lnl = caselnl(add.role, fast_.lnlcase(fc, par, work_.grad, list,
                                                ContribCtl{deriv, lv}, node_.evals));
      if (!std::isfinite(add.lnl) && badid_ == 0) badid_ = add.id;
      if (deriv || !lnlaccumplain(mode, add, ctl, lnl, ufcount_)) {
        add.score = Table<const double>(work_.grad.data(), call.nparm);
        lnlaccumsparse(mode, add, list, ctl, sacc_, sums, lnl, ufcount_);
      }
      if (deriv) {
        for (std::int64_t e = 1; e <= list.size(); ++e) work_.grad(list(e)) = 0.0;
      }
      if (isnand(add.lnl) != 0) {
        ok = false;
        break;
      }
      continue;
    }
    const std::uint32_t shape = spec_.store.shape(k);
    node_.needs = deriv ? &needs_[shape] : nullptr;
    if (!general(r, k, spec_.store.at(k), noloads_[shape] != 0, touchlist(shape))) {
      ok = false;
      break;
    }
  }
  // 6. The end of the pass.
  endaccum(call.code, call.n, sums);
  // A total of +Infinity overflowed, however finite its cases.
  if (!ok || lnl == dinf()) return fail();
  if (call.underflow != 0) floor_ = ufcount_;
  return true;
}

}  // namespace kez
