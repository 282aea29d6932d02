// Test support for the estimation routines: a small parameter table, the
// optimiser's arrays laid out in a work space of their own, and evaluators
// that record every derivative-mode code they are given. The generic
// evaluator follows the evaluation's rules for each code from a model that
// gives each case's log-likelihood and score: sums of the weighted cases,
// minus the sums of score outer products, or forward-difference Hessians of
// the gradient (one further pass per free parameter, symmetrised).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/lik/evalfcn.h"
#include "estimate/run/estround.h"
#include "estimate/run/optctx.h"

namespace kez::testutil {

// An evaluator that records the codes and hands each call to a function.
struct RecEval : EvalSeam {
  using Fn = std::function<void(int code, Table<double> x, Table<const std::int32_t> freeflag,
                                std::int32_t n, double& lnl, EvalSums& s)>;
  std::vector<int> codes;
  Fn fn;
  void evalfcn(const EvalRequest& req, WorkSpace&, const EvalPoint& at, double& lnl,
               EvalSums& s) override {
    const int code = derivcode(req);
    codes.push_back(code);
    if (fn) fn(code, at.parval, at.freeflag, at.n, lnl, s);
  }
};

// A model of cases: the number of cases and, for case i at x, its
// log-likelihood and its score by every parameter (npar entries).
struct CaseModel {
  int ncase = 0;
  std::function<double(int i, Table<const double> x, std::vector<double>& score)> lik;
};

// The evaluation's rules for a derivative-mode code over a case model.
// Parameters are unrestricted, so both sets are the same. failat(code, x)
// may fail a pass.
inline void modeleval(const CaseModel& m, int code, Table<double> x,
                      Table<const std::int32_t> freeflag, std::int32_t n, double& lnl, EvalSums& s,
                      const std::function<bool(int, Table<const double>)>& failat = {}) {
  const int a = std::abs(code);
  const int units = a % 10;
  const std::int64_t np = freeflag.size();
  std::vector<double> sc(static_cast<std::size_t>(np));
  // One pass with a code without units 3/4, into the given gradients.
  auto pass = [&](int pc, Table<double> g1, Table<double> g2, Table<double> m1, Table<double> m2) {
    const int pu = pc % 10, pt = (pc / 10) % 10, ph = pc / 100;
    if (ph == 1) lnl = 0.0;
    if (pt == 1 || pt == 2)
      for (int k = 1; k <= n; ++k) g1(k) = 0.0;
    if (pt == 1)
      for (int k = 1; k <= n; ++k) g2(k) = 0.0;
    if (pu == 1 || pu == 2)
      for (int k = 1; k <= n * n; ++k) m1(k) = 0.0;
    if (pu == 1)
      for (int k = 1; k <= n * n; ++k) m2(k) = 0.0;
    if (failat && failat(pc, x)) {
      lnl = dnan();
      return false;
    }
    for (int i = 1; i <= m.ncase; ++i) {
      const double l = m.lik(i, x, sc);
      if (ph == 1) lnl += l;
      std::vector<double> p;
      for (std::int64_t j = 1; j <= np; ++j)
        if (freeflag(j) == 1) p.push_back(sc[static_cast<std::size_t>(j - 1)]);
      for (int k = 1; k <= n; ++k) {
        if (pt == 1 || pt == 2) g1(k) += p[static_cast<std::size_t>(k - 1)];
        if (pt == 1) g2(k) += p[static_cast<std::size_t>(k - 1)];
      }
      for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) {
          const double o = p[static_cast<std::size_t>(k - 1)] * p[static_cast<std::size_t>(j - 1)];
          if (pu == 1 || pu == 2) m1(k + (j - 1) * n) -= o;
          if (pu == 1) m2(k + (j - 1) * n) -= o;
        }
    }
    return true;
  };
  if (units <= 2) {
    pass(a, s.grad1, s.grad2, s.mat1, s.mat2);
    return;
  }
  const int base = a - units;
  bool ok = pass(base, s.grad1, s.grad2, s.mat1, s.mat2);
  int k = 0;
  for (std::int64_t i = 1; i <= np; ++i) {
    if (freeflag(i) != 1) continue;
    ++k;
    const double xi = x(i);
    const double h = fdstep(xi);
    x(i) = xi + h;
    double keep = lnl;
    ok = pass(base % 100, s.grad1w, s.grad2w, Table<double>(), Table<double>()) && ok;
    if (ok) lnl = keep;
    for (int j = 1; j <= n; ++j) {
      s.mat1(k + (j - 1) * n) = (s.grad1w(j) - s.grad1(j)) / h;
      if (units == 3) s.mat2(k + (j - 1) * n) = (s.grad2w(j) - s.grad2(j)) / h;
    }
    x(i) = xi;
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j < i; ++j) {
      auto sym = [&](Table<double> M) {
        const double v = (M(i + (j - 1) * n) + M(j + (i - 1) * n)) * 0.5;
        M(i + (j - 1) * n) = v;
        M(j + (i - 1) * n) = v;
      };
      sym(s.mat1);
      if (units == 3) sym(s.mat2);
    }
  if (!ok) lnl = dnan();
}

// A run of the estimation routines on np parameters.
struct OptRun {
  std::unique_ptr<WorkSpace> ws = std::make_unique<WorkSpace>(1 << 20);
  RunSettings set;
  std::vector<double> parval;
  std::vector<std::int32_t> parmrange, tfmask, saverec = std::vector<std::int32_t>(119);
  std::string names;
  RecEval ev;
  std::unique_ptr<OptCtx> c;
  std::string file, screen;
  int status = 0;

  // Parameters named by `nm` (8 characters each), all estimated in round 1
  // unless masks are given.
  OptRun(std::vector<double> values, std::vector<std::int32_t> codes, std::string nm,
         std::vector<std::int32_t> masks = {}, std::int64_t nchol = 0)
      : parval(std::move(values)), parmrange(std::move(codes)), names(std::move(nm)) {
    const auto np = static_cast<std::int32_t>(parval.size());
    tfmask = masks.empty() ? std::vector<std::int32_t>(parval.size(), 1) : masks;
    set.convcrit = {0.1, -1, -1, -1};
    set.steprange = {-10, 4, 0};
    set.fileinfolvl = 5;
    set.scrinfolvl = 0;
    set.outopts = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    set.maxiter = 40;
    c = std::make_unique<OptCtx>(*ws, ev, set);
    c->nparm = np;
    c->parval = Table<double>(parval.data(), np);
    c->parmrange = Table<const std::int32_t>(parmrange.data(), np);
    c->parname = Table<const char>(names.data(), static_cast<std::int64_t>(names.size()));
    c->saverec = Table<const std::int32_t>(saverec.data(), 119);
    optlayout(*ws, np, np, nchol, Table<const std::int32_t>(tfmask.data(), np), {1, 1}, c->a);
  }
  Table<const std::int32_t> masks() const {
    return Table<const std::int32_t>(tfmask.data(), static_cast<std::int64_t>(tfmask.size()));
  }
  // Makes every parameter free (round 1 of masks all 1).
  void allfree() {
    c->nfree = 0;
    for (std::int64_t i = 1; i <= c->nparm; ++i) {
      c->a.freeflag(i) = 1;
      ++c->nfree;
    }
  }
  // Runs body as a program with channels 8 and 6 captured.
  void run(const std::function<void()>& body) {
    file.clear();
    screen.clear();
    status = runprogram([&] {
      attachoutput(chout, &file);
      attachoutput(chscreen, &screen);
      body();
      return 0;
    });
    resetstdchannels();
  }
};

}  // namespace kez::testutil
