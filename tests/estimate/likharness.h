// Test support for the likelihood evaluation: a control text and a data set
// made by kezprep, read through setup, both passes and the data pass as a run
// reads them; then the evaluation pass over the cases in memory, and
// evaluations at given parameter vectors with any derivative-mode code.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "estimate/lik/evalfcn.h"
#include "estimate/lik/lnlpass.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/passfixture.h"

namespace kez::testutil {

// The results of one evaluation.
struct LikEval {
  CtlRun run;  // status and messages
  double lnl = 0.0;
  std::vector<double> grad1, grad2, mat1, mat2;
};

// One evaluation through pass with the first n parameters free, at the
// slots given with par over their first entries, messages to the screen
// at scrlvl.
inline LikEval evalpass(PassWorld& w, LnlPass& pass, std::int32_t n, std::vector<double> slots,
                        int code, const std::vector<double>& par, int scrlvl, int underflow) {
  LikEval e;
  const SpecTabs& s = w.spec.t;
  std::copy(par.begin(), par.end(), slots.begin());
  std::vector<std::int32_t> free(static_cast<std::size_t>(n), 1);
  const auto nn = static_cast<std::size_t>(n);
  std::vector<double> score(nn), g1(nn), g1w(nn), g2(nn), g2w(nn), m1(nn * nn), m2(nn * nn);
  auto tab = [](auto& v) {
    using T = typename std::remove_reference_t<decltype(v)>::value_type;
    return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
  };
  EvalSums sums;
  sums.score = tab(score);
  sums.grad1 = tab(g1);
  sums.grad1w = tab(g1w);
  sums.grad2 = tab(g2);
  sums.grad2w = tab(g2w);
  sums.mat1 = tab(m1);
  sums.mat2 = tab(m2);
  EvalSettings set;
  set.ensurepd = 1;
  e.run = w.program([&] {
    const EvalPoint at{n, n, tab(slots), Table<const std::int32_t>(s.parmrange.data(), n),
                       tab(free), Table<const double>(), {}};
    evalcode(pass, set, code, *w.ws, at, e.lnl, sums, EvalLevels{1, scrlvl, underflow});
  });
  e.grad1 = g1;
  e.grad2 = g2;
  e.mat1 = m1;
  e.mat2 = m2;
  return e;
}

class LikWorld {
 public:
  // Makes the data set `stem` from the kezprep control text and the raw
  // records (in data.txt), then reads the control text and runs the data
  // pass. A storelimit of 0 or more limits the bytes of the case store
  // (0: every case streamed from the scratch data set).
  LikWorld(const TempDir& t, const std::string& stem, const std::string& kzp,
           const std::string& raw, const std::string& control)
      : t_(t) {
    made_ = makedataset(t, stem, kzp, raw) == 0;
    if (made_) start(control, stem);
  }

  // The same over the data set stem.dat that the caller made.
  LikWorld(const TempDir& t, const std::string& stem, const std::string& control,
           std::int64_t storelimit = -1)
      : t_(t) {
    made_ = std::filesystem::exists(t.dir / (stem + ".dat"));
    if (made_) start(control, stem, storelimit);
  }

  // The fixture folder's data set (data.kzp over data.txt, made by
  // kezprep as data.dat) and control file (model.kez).
  LikWorld(const TempDir& t, const std::filesystem::path& folder, std::int64_t storelimit = -1)
      : t_(t) {
    for (const char* f : {"data.kzp", "data.txt"})
      std::filesystem::copy_file(folder / f, t.dir / f,
                                 std::filesystem::copy_options::overwrite_existing);
    made_ = prepdataset(t, "data") == 0;
    if (made_) start(slurp((folder / "model.kez").string()), "data", storelimit);
  }

  // Whether everything up to the evaluation pass went through; the
  // messages of the step that stopped otherwise.
  bool ready() const { return pass_ != nullptr; }
  std::string messages() const {
    if (!made_) return "the data set was not made";
    if (w_->ctl.status != 0) return w_->ctl.screen;
    if (r_.run.status != 0) return r_.run.screen;
    return setup_.screen;
  }

  PassWorld& world() { return *w_; }
  // Outcomes evaluated at nodes so far.
  std::int64_t evals() const { return pass_->evals(); }
  const PassOut& pass() const { return r_; }
  // The report's echo may turn the summary's statistics into means in place.
  PassOut& pass() { return r_; }
  std::int32_t nparm() const { return static_cast<std::int32_t>(w_->sz.nstartval); }
  // The starting values.
  std::vector<double> start() const {
    const SpecTabs& s = w_->spec.t;
    return std::vector<double>(s.parval.data(), s.parval.data() + w_->sz.nparext);
  }

  // One evaluation with every parameter free at par (its first nparm
  // entries; the rest of the slots are the run's own).
  LikEval eval(int code, const std::vector<double>& par, int underflow = 0) {
    return evalpass(*w_, *pass_, nparm(), start(), code, par, 1, underflow);
  }


 private:
  // Reads the control text over the data set stem.dat and runs the data
  // pass, then lays out the evaluation pass.
  // With a storelimit the scratch data set is kept as stream.scr and
  // reopened for every later step of the world (a step ends with its
  // channels closed).
  void start(const std::string& control, const std::string& stem, std::int64_t storelimit = -1) {
    w_ = std::make_unique<PassWorld>(
        t_, stem + ".dat",
        storelimit >= 0 ? "OPTION SCRATCHFILE = 'stream.scr';\n" + control : control);
    if (w_->ctl.status != 0) return;
    if (storelimit >= 0) r_.store.setlimit(storelimit);
    runpass(t_, *w_, r_, stem + ".dat");
    if (r_.run.status != 0) return;
    if (storelimit >= 0) w_->scratch = t_.file("stream.scr");
    const SpecTabs& t = w_->spec.t;
    integ_ = integtabs(t.distdim, r_.out.points(), r_.out.ruleoffsets(), r_.out.ghqnodes,
                       r_.out.ghqweights);
    const PassSpec spec{t, w_->sz, r_.store, 1.0f, &integ_, r_.out.contintflag};
    setup_ = w_->program(
        [&] { pass_ = std::make_unique<StorePass>(*w_->ws, spec, InfoLevels{1, 1}); });
  }

  const TempDir& t_;
  bool made_ = false;
  std::unique_ptr<PassWorld> w_;
  PassOut r_;
  CtlRun setup_;
  IntegTabs integ_;
  std::unique_ptr<StorePass> pass_;
};

// A second evaluation pass over a world's cases, its settings changed by
// edit (to compare the evaluation's roads), evaluated as LikWorld::eval
// evaluates the world's own.
class OtherPass {
 public:
  template <class Edit>
  OtherPass(LikWorld& w, Edit&& edit) : w_(w) {
    const SpecTabs& t = w.world().spec.t;
    const PassOut& r = w.pass();
    integ_ = integtabs(t.distdim, r.out.points(), r.out.ruleoffsets(), r.out.ghqnodes,
                       r.out.ghqweights);
    PassSpec spec{t, w.world().sz, r.store, 1.0f, &integ_, r.out.contintflag};
    edit(spec);
    setup_ =
        w.world().program(
            [&] { pass_ = std::make_unique<StorePass>(*w.world().ws, spec, InfoLevels{1, 1}); });
  }
  bool ready() const { return pass_ != nullptr; }
  std::string messages() const { return setup_.screen; }
  const StorePass& pass() const { return *pass_; }
  LikEval eval(int code, const std::vector<double>& par, int scrlvl = 1, int underflow = 0) {
    return evalpass(w_.world(), *pass_, w_.nparm(), w_.start(), code, par, scrlvl, underflow);
  }

 private:
  LikWorld& w_;
  IntegTabs integ_;
  CtlRun setup_;
  std::unique_ptr<StorePass> pass_;
};

// Two evaluations that must agree to the bit: the log-likelihood, both
// gradients and both matrices.
inline bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool samebits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
inline void expectsamebits(const LikEval& a, const LikEval& b, const std::string& where) {
  EXPECT_TRUE(samebits(a.lnl, b.lnl)) << where << ": " << a.lnl << " against " << b.lnl;
  EXPECT_TRUE(samebits(a.grad1, b.grad1)) << where << ": gradient 1";
  EXPECT_TRUE(samebits(a.grad2, b.grad2)) << where << ": gradient 2";
  EXPECT_TRUE(samebits(a.mat1, b.mat1)) << where << ": matrix 1";
  EXPECT_TRUE(samebits(a.mat2, b.mat2)) << where << ": matrix 2";
}

// The starting values of the parameters and the same moved by a small
// pattern.
inline std::vector<std::vector<double>> startandmoved(const LikWorld& w) {
  std::vector<double> x = w.start();
  x.resize(static_cast<std::size_t>(w.nparm()));
  std::vector<double> y = x;
  for (std::size_t i = 0; i < y.size(); ++i) y[i] += 0.05 * static_cast<double>(i % 3) - 0.03;
  return {x, y};
}

// The gradient of every parameter at x (code 120) against central
// differences of the log-likelihood (code 100), within 1e-6 relative; and
// the log-likelihood with derivatives equal to the one without.
inline void gradcheck(LikWorld& w, const std::vector<double>& x) {
  const LikEval e = w.eval(120, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  ASSERT_TRUE(std::isfinite(e.lnl)) << e.run.screen;
  EXPECT_EQ(e.lnl, w.eval(100, x).lnl);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double h = 1e-6 * std::max(1.0, std::fabs(x[i]));
    std::vector<double> up = x, dn = x;
    up[i] += h;
    dn[i] -= h;
    const double d = (w.eval(100, up).lnl - w.eval(100, dn).lnl) / (2 * h);
    EXPECT_NEAR(e.grad1[i], d, 1e-6 * std::max(1.0, std::fabs(d))) << "parameter " << i + 1;
  }
}

// A reference fixture of an independent computation (tests/fixtures/<sub>/
// <folder>): at each of its three parameter vectors the log-likelihood and
// every gradient element within tol relative (absolute near 0). Ref has the
// folder, npar, theta, lnl and grad of the reference headers.
template <class Ref>
void checkref(const Ref& ref, const char* sub, double tol) {
  auto close = [&](double got, double want, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), tol * std::max(1.0, std::fabs(want)))
        << what << ": " << got << " against " << want;
  };
  TempDir t;
  LikWorld w(t, std::filesystem::path(KEZ_FIXTURES) / sub / ref.folder);
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_EQ(w.nparm(), ref.npar);
  for (int k = 0; k < 3; ++k) {
    const std::vector<double> x(ref.theta[k], ref.theta[k] + ref.npar);
    const LikEval e = w.eval(120, x);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    const std::string at = std::string(ref.folder) + " vector " + char('a' + k);
    close(e.lnl, ref.lnl[k], at);
    for (int i = 0; i < ref.npar; ++i)
      close(e.grad1[static_cast<std::size_t>(i)], ref.grad[k][i],
            at + " gradient " + std::to_string(i + 1));
  }
}

// An evaluation against a reference: the log-likelihood right to lnltol of
// itself, and each of the n gradient entries to 1e-7 of itself or 1e-12 in
// absolute terms where it is near zero.
inline void expectnear(const LikEval& e, double lnl, double lnltol, const double* grad, int n) {
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_NEAR(e.lnl, lnl, lnltol * std::fabs(lnl));
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(e.grad1[static_cast<std::size_t>(i)], grad[i],
                std::max(1e-7 * std::fabs(grad[i]), 1e-12))
        << "gradient " << i + 1;
}

}  // namespace kez::testutil
