// Timing of the evaluation pass over the cases in memory.
//
// (a) A probit with N outcomes (1,000,000 by default) and five regressors:
// the raw data come from a fixed seed, kezprep makes the data set, the data
// pass fills the case store; then evaluations with code 100 and code 111
// are timed against a plain loop over the same values in memory computing
// the same sums (log-likelihood; gradients and outer products of both sets).
// (r) The same probit with its regressors as one regressor set (one inner
// product per outcome in place of five two-factor terms).
// (b) The pass over twenty logit models, each kept for one group of
// observations (N / 5 of them) and each with ten parameters of its own:
// 200 parameters, 10 touched by each case; code 111 against code 110.
// (s) The accumulation alone of cases that each touch 10 of 200 parameters
// (some of them members of an increasing vector or positive), with code 110
// and code 111, sparse, and the dense accumulation for reference.
//
// (i) A random-intercept probit of 5,000 groups of 10 outcomes with 12
// integration points, codes 100 and 111 against a plain loop.
// (f) The random-intercept probit that bench/ri_probit.sh fits with kez and
// glmer: the data set bench.dat and control file bench.kez the script left
// in the folder given as the fourth argument; codes 100 and 111 at the
// control file's starting values.
// A or C with a: code 111 or code 100 alone (for a profiler).
//
// Build with -DKEZ_BENCH=ON; run build/bench/lik_pass [N] [runs] [parts]
// [folder], the parts as one word (e.g. arbi).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/lik/accum.h"
#include "estimate/lik/eqcomp.h"
#include "tests/estimate/likharness.h"

namespace {

using Clock = std::chrono::steady_clock;

double secs(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

template <class F>
double best(int runs, F&& f) {
  double t = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto a = Clock::now();
    f();
    t = std::min(t, secs(a, Clock::now()));
  }
  return t;
}

double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
double dens(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI); }

// The plain loop: log-likelihood, and with derivs both gradients and both
// outer products (lower triangles), from floats in memory.
double plain(const std::vector<float>& x, const std::vector<float>& y, const double* b, bool derivs,
             std::vector<double>& g1, std::vector<double>& g2, std::vector<double>& m1,
             std::vector<double>& m2) {
  const std::size_t n = y.size();
  double lnl = 0.0;
  std::fill(g1.begin(), g1.end(), 0.0);
  std::fill(g2.begin(), g2.end(), 0.0);
  std::fill(m1.begin(), m1.end(), 0.0);
  std::fill(m2.begin(), m2.end(), 0.0);
  double s[6];
  for (std::size_t c = 0; c < n; ++c) {
    const float* xc = &x[c * 5];
    double z = b[0];
    for (int k = 0; k < 5; ++k) z += b[k + 1] * static_cast<double>(xc[k]);
    const double q = y[c] > 0.5f ? 1.0 : -1.0;
    const double p = phi(q * z);
    lnl += std::log(p);
    if (!derivs) continue;
    const double l = q * dens(z) / p;
    s[0] = l;
    for (int k = 0; k < 5; ++k) s[k + 1] = l * static_cast<double>(xc[k]);
    for (int i = 0; i < 6; ++i) {
      g1[i] += s[i];
      g2[i] += s[i];
      for (int j = i; j < 6; ++j) {
        m1[i * 6 + j] -= s[i] * s[j];
        m2[i * 6 + j] -= s[i] * s[j];
      }
    }
  }
  return lnl;
}

// The letter "A" times code 111 alone (for a profile of the derivative pass),
// the letter "C" code 100 alone.
bool only111 = false;
bool only100 = false;

void probit(long n, int runs, bool regset) {
  using namespace kez;
  std::mt19937_64 gen(12345);
  std::normal_distribution<double> nd(0.0, 1.0);
  const double beta[6] = {0.2, 0.5, -0.3, 0.25, -0.4, 0.1};
  std::vector<float> x(static_cast<std::size_t>(n) * 5), y(static_cast<std::size_t>(n));
  std::ostringstream raw;
  for (long c = 0; c < n; ++c) {
    double z = beta[0];
    raw << c + 1;
    for (int k = 0; k < 5; ++k) {
      const float v = static_cast<float>(std::round(nd(gen) * 1000.0) / 1000.0);
      x[static_cast<std::size_t>(c) * 5 + k] = v;
      z += beta[k + 1] * v;
      raw << ' ' << v;
    }
    const float out = z + nd(gen) > 0 ? 1.0f : 0.0f;
    y[static_cast<std::size_t>(c)] = out;
    raw << ' ' << out << '\n';
  }
  testutil::TempDir t;
  auto a = Clock::now();
  testutil::LikWorld w(
      t, "prb", "LEVEL 1 VAR = x1 x2 x3 x4 x5 y;\n", raw.str(),
      regset ? "DSN = prb;\nDEFINE PARAMETER b0;\n"
               "DEFINE REGRESSOR SET xs; VAR = x1 x2 x3 x4 x5;\n"
               "PROBIT MODEL; OUTCOME = y;\n"
               "  MODEL = PAR b0 + REGSET xs;\n"
               "STARTING VALUES; b0 T 0 x1 T 0 x2 T 0 x3 T 0 x4 T 0 x5 T 0;\n"
             : "DSN = prb;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER b2;\n"
               "DEFINE PARAMETER b3;\nDEFINE PARAMETER b4;\nDEFINE PARAMETER b5;\n"
               "PROBIT MODEL; OUTCOME = y;\n"
               "  MODEL = PAR b0 + PAR b1 * x1 + PAR b2 * x2 + PAR b3 * x3\n"
               "  + PAR b4 * x4 + PAR b5 * x5;\n"
               "STARTING VALUES; b0 T 0 b1 T 0 b2 T 0 b3 T 0 b4 T 0 b5 T 0;\n");
  if (!w.ready()) {
    std::printf("setup failed: %s\n", w.messages().c_str());
    return;
  }
  std::printf("probit (%s): %ld outcomes, 5 regressors; data set and data pass %.2f s\n",
              regset ? "a regressor set" : "one parameter per regressor", n, secs(a, Clock::now()));
  {
    // What the compiled equations add to the cases held in memory.
    EqProgram prog;
    prog.build(w.pass().store, w.nparm(), 0, 1, 1);
    std::printf("  compiled equations: %lld compiled, %lld interpreted, %.1f MB (%.1f bytes a case)\n",
                static_cast<long long>(prog.compiled()), static_cast<long long>(prog.interpreted()),
                static_cast<double>(prog.bytes()) / 1e6,
                static_cast<double>(prog.bytes()) / static_cast<double>(n));
  }
  const std::vector<double> b(beta, beta + 6);
  std::vector<double> g1(6), g2(6), m1(36), m2(36);
  double lk = 0.0, lp = 0.0;
  testutil::LikEval e;
  if (only111 || only100) {
    const int code = only111 ? 111 : 100;
    const double t = best(runs, [&] { e = w.eval(code, b); });
    std::printf("  code %d alone: pass %.4f s\n", code, t);
    return;
  }
  const double t100 = best(runs, [&] { e = w.eval(100, b); });
  lk = e.lnl;
  const double p100 = best(runs, [&] { lp = plain(x, y, b.data(), false, g1, g2, m1, m2); });
  std::printf("  code 100: pass %.4f s, plain loop %.4f s, ratio %.2f (target <= 2); lnl %.10g vs %.10g\n",
              t100, p100, t100 / p100, lk, lp);
  const double t111 = best(runs, [&] { e = w.eval(111, b); });
  const double p111 = best(runs, [&] { lp = plain(x, y, b.data(), true, g1, g2, m1, m2); });
  double gd = 0.0;
  for (int i = 0; i < 6; ++i) gd = std::max(gd, std::fabs(e.grad1[i] - g1[i]) / (1.0 + std::fabs(g1[i])));
  std::printf("  code 111: pass %.4f s, plain loop %.4f s, ratio %.2f (target <= 3); "
              "largest relative gradient difference %.2g\n",
              t111, p111, t111 / p111, gd);
}

// (i) A random-intercept probit: groups of 10 outcomes, one regressor, an
// intercept per group integrated with 12 points; the pass with code 100 and
// code 111 against a plain loop computing the same integrals (and the
// gradients and outer products of the groups' scores) from memory.
double plainri(const std::vector<float>& x, const std::vector<float>& y, int m, const double* b,
               const std::vector<double>& z, const std::vector<double>& wt, bool derivs,
               std::vector<double>& g, std::vector<double>& mat) {
  const std::size_t ng = y.size() / static_cast<std::size_t>(m);
  const std::size_t K = z.size();
  double lnl = 0.0;
  std::fill(g.begin(), g.end(), 0.0);
  std::fill(mat.begin(), mat.end(), 0.0);
  std::vector<double> lk(K), dk(K * 3);
  for (std::size_t c = 0; c < ng; ++c) {
    double top = -1e300;
    for (std::size_t k = 0; k < K; ++k) {
      const double u = b[2] * z[k];
      double l = 0.0, d0 = 0.0, d1 = 0.0;
      for (int i = 0; i < m; ++i) {
        const std::size_t o = c * static_cast<std::size_t>(m) + static_cast<std::size_t>(i);
        const double q = y[o] > 0.5f ? 1.0 : -1.0;
        const double eta = b[0] + b[1] * static_cast<double>(x[o]) + u;
        const double p = phi(q * eta);
        l += std::log(p);
        if (derivs) {
          const double r = q * dens(eta) / p;
          d0 += r;
          d1 += r * static_cast<double>(x[o]);
        }
      }
      lk[k] = l;
      dk[k * 3] = d0;
      dk[k * 3 + 1] = d1;
      dk[k * 3 + 2] = d0 * z[k];
      top = std::max(top, l);
    }
    double sum = 0.0, s[3] = {0, 0, 0};
    for (std::size_t k = 0; k < K; ++k) {
      const double t = wt[k] * std::exp(lk[k] - top);
      sum += t;
      if (derivs)
        for (int j = 0; j < 3; ++j) s[j] += t * dk[k * 3 + static_cast<std::size_t>(j)];
    }
    lnl += top + std::log(sum);
    if (!derivs) continue;
    for (int i = 0; i < 3; ++i) {
      s[i] /= sum;
      g[static_cast<std::size_t>(i)] += s[i];
    }
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) mat[static_cast<std::size_t>(i * 3 + j)] -= s[i] * s[j];
  }
  return lnl;
}

void riprobit(long ngroups, int runs) {
  using namespace kez;
  const int m = 10;
  std::mt19937_64 gen(4242);
  std::normal_distribution<double> nd(0.0, 1.0);
  const double beta[3] = {0.3, 0.6, 0.8};
  std::vector<float> x(static_cast<std::size_t>(ngroups * m)), y(x.size());
  std::ostringstream raw;
  for (long c = 0; c < ngroups; ++c) {
    const double u = beta[2] * nd(gen);
    for (int i = 0; i < m; ++i) {
      const std::size_t o = static_cast<std::size_t>(c * m + i);
      const float v = static_cast<float>(std::round(nd(gen) * 1000.0) / 1000.0);
      x[o] = v;
      const float out = beta[0] + beta[1] * v + u + nd(gen) > 0 ? 1.0f : 0.0f;
      y[o] = out;
      raw << c + 1 << " 0 " << v << ' ' << out << '\n';
    }
  }
  testutil::TempDir t;
  auto a = Clock::now();
  testutil::LikWorld w(t, "rip", "LEVEL 1 VAR = g;\nLEVEL 2 VAR = x y;\n", raw.str(),
                       "DSN = rip;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
                       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
                       "  NUMBER OF INTEGRATION POINTS = 12;\n"
                       "PROBIT MODEL; OUTCOME = y;\n"
                       "  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=_id, REF=u);\n"
                       "STARTING VALUES; b0 T 0 b1 T 0 su T 1;\n");
  if (!w.ready()) {
    std::printf("setup failed: %s\n", w.messages().c_str());
    return;
  }
  std::printf("random-intercept probit: %ld groups of %d outcomes, 12 points; setup %.2f s\n",
              ngroups, m, secs(a, Clock::now()));
  std::vector<double> z, wt;
  const PassResult& pr = w.pass().out;
  for (std::int64_t i = 1; i <= 12; ++i) {
    z.push_back(pr.ghqnodes(i));
    wt.push_back(pr.ghqweights(i));
  }
  const std::vector<double> b(beta, beta + 3);
  std::vector<double> g(3), mat(9);
  testutil::LikEval e;
  double lp = 0.0;
  const double t100 = best(runs, [&] { e = w.eval(100, b); });
  const double p100 = best(runs, [&] { lp = plainri(x, y, m, b.data(), z, wt, false, g, mat); });
  std::printf("  code 100: pass %.4f s, plain loop %.4f s, ratio %.2f (target <= 2); lnl %.10g vs %.10g\n",
              t100, p100, t100 / p100, e.lnl, lp);
  const double t111 = best(runs, [&] { e = w.eval(111, b); });
  const double p111 = best(runs, [&] { lp = plainri(x, y, m, b.data(), z, wt, true, g, mat); });
  double gd = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    gd = std::max(gd, std::fabs(e.grad1[i] - g[i]) / (1.0 + std::fabs(g[i])));
  std::printf("  code 111: pass %.4f s, plain loop %.4f s, ratio %.2f (target <= 3); "
              "largest relative gradient difference %.2g\n",
              t111, p111, t111 / p111, gd);
}

void riprobitfile(const std::string& dir, int runs) {
  using namespace kez;
  namespace fs = std::filesystem;
  const fs::path from(dir);
  if (!fs::exists(from / "bench.dat") || !fs::exists(from / "bench.kez")) {
    std::printf("no bench.dat and bench.kez in %s\n", dir.c_str());
    return;
  }
  testutil::TempDir t;
  fs::copy_file(from / "bench.dat", t.dir / "bench.dat");
  testutil::LikWorld w(t, "bench", testutil::slurp((from / "bench.kez").string()));
  if (!w.ready()) {
    std::printf("setup failed: %s\n", w.messages().c_str());
    return;
  }
  // At the control file's starting values.
  testutil::LikEval e;
  const double t100 = best(runs, [&] { e = w.eval(100, {}); });
  const double t111 = best(runs, [&] { e = w.eval(111, {}); });
  std::printf("random-intercept probit of %s: code 100 pass %.4f s, code 111 pass %.4f s; "
              "lnl %.6f\n",
              dir.c_str(), t100, t111, e.lnl);
}

// (b) The pass over a model of 200 parameters whose cases touch 10 each:
// twenty logit models, each kept for one group of observations, with an
// intercept and nine regressors of its own.
void groups200(long nobs, int runs) {
  using namespace kez;
  const int ng = 20, nx = 9;
  std::mt19937_64 gen(4242);
  std::normal_distribution<double> nd(0.0, 1.0);
  std::ostringstream raw, ctl;
  for (long c = 0; c < nobs; ++c) {
    const int g = 1 + static_cast<int>(c % ng);
    raw << c + 1 << ' ' << g;
    double z = 0.1 * (g % 5) - 0.2;
    for (int k = 1; k <= nx; ++k) {
      const double v = std::round(nd(gen) * 1000.0) / 1000.0;
      z += 0.05 * ((k + g) % 7 - 3) * v;
      raw << ' ' << v;
    }
    raw << ' ' << (z + nd(gen) > 0 ? 1 : 0) << '\n';
  }
  std::string kzp = "LEVEL 1 VAR = g";
  for (int k = 1; k <= nx; ++k) kzp += " x" + std::to_string(k);
  kzp += " y;\n";
  ctl << "DSN = grp;\nOPTION MAXIMUM SPECIFICATION SPACE = 20000;\n";
  auto name = [](int g, int k) {
    char b[16];
    std::snprintf(b, sizeof b, "a%02d_%d", g, k);
    return std::string(b);
  };
  for (int g = 1; g <= ng; ++g)
    for (int k = 0; k <= nx; ++k) ctl << "DEFINE PARAMETER " << name(g, k) << ";\n";
  for (int g = 1; g <= ng; ++g) {
    ctl << "LOGIT MODEL; KEEP IF g == " << g << "; OUTCOME = y;\n  MODEL = PAR " << name(g, 0);
    for (int k = 1; k <= nx; ++k) ctl << "\n  + PAR " << name(g, k) << " * x" << k;
    ctl << ";\n";
  }
  ctl << "STARTING VALUES;\n";
  for (int g = 1; g <= ng; ++g)
    for (int k = 0; k <= nx; ++k) ctl << "  " << name(g, k) << " T 0.01\n";
  ctl << ";\n";
  testutil::TempDir t;
  const auto a = Clock::now();
  testutil::LikWorld w(t, "grp", kzp, raw.str(), ctl.str());
  if (!w.ready()) {
    std::printf("setup failed: %s\n", w.messages().c_str());
    return;
  }
  std::printf("groups: %ld observations, %d parameters, 10 touched by each case; setup %.2f s\n",
              nobs, w.nparm(), secs(a, Clock::now()));
  const std::vector<double> b(static_cast<std::size_t>(w.nparm()), 0.01);
  testutil::LikEval e;
  const double t100 = best(runs, [&] { e = w.eval(100, b); });
  const double t110 = best(runs, [&] { e = w.eval(110, b); });
  const double t111 = best(runs, [&] { e = w.eval(111, b); });
  std::printf("  code 100 %.4f s, code 110 %.4f s, code 111 %.4f s; 111 / 110 = %.2f (target <= 1.5)\n",
              t100, t110, t111, t111 / t110);
}

// (b) 200 parameters, each case touching 10 (a run of 10 from a random
// start, so that some cases reach an increasing vector's members).
void sparse200(int runs) {
  using namespace kez;
  const std::int32_t nparm = 200, ncase = 100000, per = 10;
  std::vector<std::int32_t> range(nparm, 0), freeflag(nparm, 1);
  std::vector<double> val(nparm, 0.5);
  for (std::int32_t i = 0; i < 10; ++i) {  // parameters 101..110: an increasing vector
    range[static_cast<std::size_t>(100 + i)] = i == 0 ? 41 : 4;
    val[static_cast<std::size_t>(100 + i)] = 0.1 * i;
  }
  for (std::int32_t i = 150; i < 200; ++i) range[static_cast<std::size_t>(i)] = 1;
  std::mt19937 gen(7);
  std::vector<std::int32_t> lists;
  std::vector<double> scores(static_cast<std::size_t>(ncase) * nparm, 0.0);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::int32_t c = 0; c < ncase; ++c) {
    const std::int32_t s = 1 + static_cast<std::int32_t>(gen() % (nparm - per + 1));
    for (std::int32_t k = 0; k < per; ++k) {
      lists.push_back(s + k);
      scores[static_cast<std::size_t>(c) * nparm + static_cast<std::size_t>(s + k - 1)] = u(gen);
    }
  }
  const auto nn = static_cast<std::size_t>(nparm);
  std::vector<double> score(nn), g1(nn), g2(nn), m1(nn * nn), m2(nn * nn), work(2 * nn);
  EvalSums sums;
  auto T = [](std::vector<double>& v) { return Table<double>(v.data(), static_cast<std::int64_t>(v.size())); };
  auto C = [](const std::vector<std::int32_t>& v) {
    return Table<const std::int32_t>(v.data(), static_cast<std::int64_t>(v.size()));
  };
  sums.score = T(score);
  sums.grad1 = T(g1);
  sums.grad2 = T(g2);
  sums.mat1 = T(m1);
  sums.mat2 = T(m2);
  SparseAcc acc;
  sparseinit(acc, nparm);
  const Table<const double> pv(val.data(), nparm);
  auto pass = [&](int code, bool sparse) {
    int df = 0;
    double lnl = 0.0;
    zeroaccum(code, nparm, df, lnl, sums.grad1, sums.grad2, sums.mat1, sums.mat2);
    const ParmScale ps{nparm, nparm, C(range), C(freeflag), pv, {}};
    const DerivMode mode = decodemode(code);
    if (sparse) sparsestart(acc, code, ps, sums.score, InfoLevels{});
    AccumCtl ctl;
    std::int32_t uf = 0;
    for (std::int32_t c = 0; c < ncase; ++c) {
      CaseAdd add;
      add.casenum = c + 1;
      add.lnl = -0.5;
      add.score = Table<const double>(&scores[static_cast<std::size_t>(c) * nparm], nparm);
      if (sparse) {
        lnlaccumsparse(mode, add, Table<const std::int32_t>(&lists[static_cast<std::size_t>(c) * per], per),
                       ctl, acc, sums, lnl, uf);
      } else {
        lnlaccum(mode, add, ctl, ps, sums, lnl, uf, T(work));
      }
    }
    endaccum(code, nparm, sums);
  };
  const double s110 = best(runs, [&] { pass(110, true); });
  const double s111 = best(runs, [&] { pass(111, true); });
  const double d110 = best(runs, [&] { pass(110, false); });
  const double d111 = best(runs, [&] { pass(111, false); });
  std::printf("accumulation, %d cases touching %d of %d parameters:\n", ncase, per, nparm);
  std::printf("  sparse: code 110 %.4f s, code 111 %.4f s, ratio %.2f (target <= 1.5)\n", s110, s111,
              s111 / s110);
  std::printf("  dense:  code 110 %.4f s, code 111 %.4f s, ratio %.2f\n", d110, d111, d111 / d110);
}

long nout = 1000000;
int nruns = 3;
// Which to time: a probit (A: its code 111 alone), r the probit with a
// regressor set, b groups, s the accumulation alone, i the random-intercept
// probit.
std::string part = "arbs";
std::string benchdir;  // (f)

// The harness's temporary folders are named after the running test.
}  // namespace

TEST(LikPassBench, Run) {
  only111 = part.find('A') != std::string::npos;
  only100 = part.find('C') != std::string::npos;
  if (nout > 0 && (part.find('a') != std::string::npos || only111 || only100))
    probit(nout, nruns, false);
  if (nout > 0 && part.find('r') != std::string::npos) probit(nout, nruns, true);
  if (part.find('b') != std::string::npos) groups200(nout / 5, nruns);
  if (part.find('s') != std::string::npos) sparse200(nruns);
  if (part.find('i') != std::string::npos) riprobit(5000, nruns);
  if (part.find('f') != std::string::npos) riprobitfile(benchdir, nruns);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) nout = std::atol(argv[1]);
  if (argc > 2) nruns = std::atoi(argv[2]);
  if (argc > 3) part = argv[3];
  if (argc > 4) benchdir = argv[4];
  return RUN_ALL_TESTS();
}
