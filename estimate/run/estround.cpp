// Estimation rounds: the layout of the optimiser's arrays, the free
// parameters of each round and the round loop with its final variance.
#include "estimate/run/estround.h"

#include <bit>
#include <cmath>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/run/optimize.h"

namespace kez {

int roundcount(Table<const std::int32_t> tfmask) {
  std::uint32_t m = 0;
  for (std::int64_t i = 1; i <= tfmask.size(); ++i)
    m = std::max(m, static_cast<std::uint32_t>(tfmask(i)));
  return static_cast<int>(std::bit_width(m));
}

std::int64_t freeinround(Table<const std::int32_t> tfmask, int k, Table<std::int32_t> flags) {
  const std::uint32_t b = std::uint32_t{1} << (k - 1);
  std::int64_t n = 0;
  for (std::int64_t i = 1; i <= tfmask.size(); ++i) {
    const bool free = (static_cast<std::uint32_t>(tfmask(i)) & b) != 0;
    if (flags.size() > 0) flags(i) = free ? 1 : 0;
    if (free) ++n;
  }
  return n;
}

std::int64_t nmaxof(Table<const std::int32_t> tfmask) {
  std::int64_t nmax = 0;
  for (int k = 1; k <= 32; ++k) {
    const std::int64_t n = freeinround(tfmask, k);
    if (n == 0) break;
    nmax = std::max(nmax, n);
  }
  return nmax;
}

void optlayout(WorkSpace& ws, std::int32_t nparm, std::int64_t parlen, std::int64_t nchol,
               Table<const std::int32_t> tfmask, InfoLevels lv, OptArrays& a) {
  const std::int64_t nmax = nmaxof(tfmask.sub(1, nparm));
  a.nmax = nmax;
  const SpaceCount mm = SpaceCount(nmax) * nmax;
  // Each run of one element type starts after one element of slack; the
  // arrays of a run follow one another.
  constexpr PlaceRule firstofrun{StartRule::skipone, 0};
  constexpr PlaceRule next{StartRule::firstwhole, 0};
  bool started = false;
  auto rule = [&] {
    const PlaceRule r = started ? next : firstofrun;
    started = true;
    return r;
  };
  auto doubles = [&](auto&& piece) {
    piece(a.chol, nchol);
    piece(a.score, nmax);
    piece(a.grad1, nmax);
    piece(a.grad1w, nmax);
    piece(a.grad2, nmax);
    piece(a.grad2w, nmax);
    piece(a.mat1, mm);
    piece(a.finhess, mm);
    piece(a.mat2, mm);
    piece(a.worka, mm);
    piece(a.workb, mm);
    piece(a.trial, parlen);
    piece(a.dir, nmax);
  };
  Layout lay(ws.workused());
  doubles([&](Table<double>&, SpaceCount n) { lay.add<double>(n, rule()); });
  started = false;
  lay.add<std::int32_t>(nparm, rule());
  started = false;
  lay.add<char>(SpaceCount(nmax) * 8, rule());
  ws.take(lay, lv);

  Layout again(lay.base());
  started = false;
  doubles([&](Table<double>& t, SpaceCount n) {
    t = ws.view(again.add<double>(n, rule()), lv);
  });
  started = false;
  a.freeflag = ws.view(again.add<std::int32_t>(nparm, rule()), lv);
  started = false;
  a.freenames = ws.view(again.add<char>(SpaceCount(nmax) * 8, rule()), lv);
}

void optcarve(WorkSpace& ws, std::int32_t nparm, std::int64_t parlen, std::int64_t nchol,
              Table<const std::int32_t> tfmask, InfoLevels lv, OptArrays& a) {
  optlayout(ws, nparm, parlen, nchol, tfmask, lv, a);
}

namespace {

[[noreturn]] void nonefree(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR:  none of the parameters is estimated.");
  });
  endrun(1);
}

}  // namespace

void roundsfree(Table<const std::int32_t> tfmask, int R, InfoLevels lv) {
  for (int k = 1; k <= R && k <= 32; ++k)
    if (freeinround(tfmask, k) == 0) nonefree(lv);
}

void roundparms(Table<const std::int32_t> tfmask, Table<std::int32_t> freeflag, int& k, int R,
                std::int32_t& nfree, InfoLevels lv) {
  if (k >= R || k >= 32) bugstop(lv);
  ++k;
  nfree = static_cast<std::int32_t>(freeinround(tfmask, k, freeflag));
  // roundsfree has found a free parameter in every round before the first.
  if (nfree == 0) bugstop(lv);
}

namespace {

bool allfinite(Table<const double> m, std::int64_t n) {
  for (std::int64_t i = 1; i <= n; ++i)
    if (!std::isfinite(m(i))) return false;
  return true;
}

// The numerical Hessian of gradient 1 at the final values into the final
// Hessian; false when it could not be computed.
bool finalhessian(OptCtx& c) {
  EvalSums s = c.sums();
  s.mat1 = c.a.finhess;
  s.mat2 = Table<double>();
  double scratch = 0.0;
  const EvalRequest req = c.withlevels(EvalRequest::firstset(true), false);
  c.eval.evalfcn(req, c.ws, c.point(c.parval, c.a.chol), scratch, s);
  const std::int64_t nn = static_cast<std::int64_t>(c.nfree) * c.nfree;
  return !isnand(scratch) && allfinite(c.a.finhess, nn);
}

}  // namespace

void estrounds(EstRounds& e) {
  OptCtx& c = e.c;
  // Every round must estimate something; a round that would not is found
  // here, before the grid search and the earlier rounds spend their time
  // on results that the run could not report.
  const int R = roundcount(e.tfmask.sub(1, c.nparm));
  roundsfree(e.tfmask.sub(1, c.nparm), R, c.lv());
  // 1. The grid search starts the estimation from its best point.
  if (e.grid.ngrid > 0) gridsearch(c, e.grid, e.gridcounters);
  // 2. The rounds.
  int k = 0;
  const bool huber = c.set.outon(OutOpt::huber);
  const bool numse = c.set.outon(OutOpt::numse);
  do {
    roundparms(e.tfmask.sub(1, c.nparm), c.a.freeflag, k, R, c.nfree, c.lv());
    // The names of the free parameters.
    std::int64_t f = 0;
    for (std::int32_t i = 1; i <= c.nparm; ++i) {
      if (c.a.freeflag(i) != 1) continue;
      for (int j = 1; j <= 8; ++j) c.a.freenames(f * 8 + j) = c.parname((i - 1) * 8 + j);
      ++f;
    }
    double lnl = 0.0;
    const bool conv = optimize(c, lnl) == 1;
    if (c.set.maxiter == 0) return;
    RoundView v;
    v.k = k;
    v.R = R;
    v.converged = conv;
    v.lnl = lnl;
    v.c = &c;
    // The final variance of the last round, or of a round that failed.
    if (!conv || k == R) {
      if (c.searchtype == 1) {
        if (c.m1numhess) {
          const std::int64_t nn = static_cast<std::int64_t>(c.nfree) * c.nfree;
          for (std::int64_t i = 1; i <= nn; ++i) c.a.finhess(i) = c.a.mat1(i);
          v.finhess = true;
        } else {
          v.finhess = finalhessian(c);
          v.hessfailed = !v.finhess;
        }
        if (numse) {
          double scratch = 0.0;
          EvalSums s = c.sums();
          s.mat2 = Table<double>();
          c.eval.evalfcn(c.withlevels(EvalRequest::firstset(false), false), c.ws,
                         c.point(c.parval, c.a.chol), scratch, s);
        }
      } else if (huber || numse) {
        v.finhess = finalhessian(c);
        v.hessfailed = !v.finhess;
      }
    }
    if (e.report) e.report(v);
    if (!conv) return;
  } while (k < R);
}

void estentry(WorkSpace& ws, EvalSeam& eval, const RunSettings& set, SpecOut& spec,
              std::int32_t nparm, const OptArrays& a, Table<const std::int32_t> saverec,
              int searchtype, const RoundReportFn& report) {
  OptCtx c(ws, eval, set);
  c.nparm = nparm;
  c.parval = spec.t.parval;
  c.parmrange = spec.t.parmrange;
  c.parname = spec.t.parname;
  c.saverec = saverec;
  c.a = a;
  c.searchtype = searchtype;
  const std::int64_t ng = spec.t.gridreal.size() / 2;
  Table<std::int32_t> gi = spec.t.gridint;
  const GridTabs grid{ng, gi.sub(1, 2 * ng), spec.t.gridreal};
  EstRounds e{c, spec.t.tfmask, grid, report, gi.sub(2 * ng + 1, 2 * ng)};
  estrounds(e);
}

}  // namespace kez
