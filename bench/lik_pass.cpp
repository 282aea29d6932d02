// Timing of the evaluation pass over the cases in memory. Every time is the
// median of the runs (a shared machine: compare figures of one sitting).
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
// The floors of (i), (w) and (n) are what a careful programmer's own loop
// computes from the same single-precision values in memory, built from
// these sources with the same flags as kez: no log per outcome, the product
// of the outcomes' probabilities at each node, the predictor x'b formed once
// per outcome, one log per group; with derivatives the case scores, gradient
// 1 and the outer products of matrix 1 as code 111 forms them, and set 2 on
// the unrestricted scale from set 1 once at the end of the pass (its factors
// are the same for every case). Each floor's results are compared with kez's
// and the largest relative differences printed.
// (i) The anchor: a random-intercept probit of 5,000 groups of 10 outcomes
// with 12 integration points, codes 100 and 111 against the floor.
// (w) The anchor's whole fit. kez's fit: the wall time of the kez program on
// the anchor's data set (made by kezprep beforehand, not counted), to
// OPTION CONVERGE = WGN < 1E-5 from b0 = b1 = 0, su = 1. The floor fit: the
// floor's own reading of the raw records into memory, then one floor pass
// with derivatives for each pass kez made with code 111 or code 11 (one a
// line "ITERATION" of its output file) and one floor pass without for each
// pass kez made with code 100 (one a line "NEW LN-L" of its step search).
// (n) A nested two-level random-intercept logit: 500 schools of 4 classes
// of 20 pupils, one regressor, school and class intercepts with 12 x 12
// points; codes 100 and 111 against the floor, and code 111 over code 100.
// (d) The data pass alone on the anchor's data with N outcomes, against
// kezprep on the same raw records (both in this process).
// (f) The random-intercept probit that bench/ri_probit.sh fits with kez and
// glmer: the data set bench.dat and control file bench.kez the script left
// in the folder given as the fourth argument; codes 100 and 111 at the
// control file's starting values.
// A or C with a: code 111 or code 100 alone (for a profiler).
//
// Build with -DKEZ_BENCH=ON; run build/bench/lik_pass [N] [runs] [parts]
// [folder], the parts as one word (e.g. arbi).
#include <algorithm>
#include <charconv>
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

#include <sys/resource.h>

#include "estimate/lik/accum.h"
#include "estimate/lik/eqcomp.h"
#include "numeric/gausshermite.h"
#include "tests/estimate/likharness.h"

namespace {

using namespace kez;

using Clock = std::chrono::steady_clock;

double secs(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> t) {
  if (t.empty()) return 0.0;
  std::sort(t.begin(), t.end());
  const std::size_t h = t.size() / 2;
  return t.size() % 2 == 1 ? t[h] : 0.5 * (t[h - 1] + t[h]);
}

// The median wall time of runs calls of f.
template <class F>
double timed(int runs, F&& f) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    const auto a = Clock::now();
    f();
    t.push_back(secs(a, Clock::now()));
  }
  return median(t);
}

// The median wall times of runs calls of f and of g, the calls alternating
// (so that a change in the machine's load falls on both).
template <class F, class G>
std::pair<double, double> timedpair(int runs, F&& f, G&& g) {
  std::vector<double> a, b;
  for (int r = 0; r < runs; ++r) {
    auto t = Clock::now();
    f();
    a.push_back(secs(t, Clock::now()));
    t = Clock::now();
    g();
    b.push_back(secs(t, Clock::now()));
  }
  return {median(a), median(b)};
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
// the letter "C" code 100 alone; with the passes against floors, each
// pass beside its floor.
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
    prog.build(w.pass().store, w.nparm(), 0, w.world().spec.t.distdim, InfoLevels{1, 1});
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
    const double t = timed(runs, [&] { e = w.eval(code, b); });
    std::printf("  code %d alone: pass %.4f s\n", code, t);
    return;
  }
  const double t100 = timed(runs, [&] { e = w.eval(100, b); });
  lk = e.lnl;
  const double p100 = timed(runs, [&] { lp = plain(x, y, b.data(), false, g1, g2, m1, m2); });
  std::printf("  code 100: pass %.4f s, plain loop %.4f s, ratio %.2f (target <= 2); lnl %.10g vs %.10g\n",
              t100, p100, t100 / p100, lk, lp);
  const double t111 = timed(runs, [&] { e = w.eval(111, b); });
  const double p111 = timed(runs, [&] { lp = plain(x, y, b.data(), true, g1, g2, m1, m2); });
  double gd = 0.0;
  for (int i = 0; i < 6; ++i) gd = std::max(gd, std::fabs(e.grad1[i] - g1[i]) / (1.0 + std::fabs(g1[i])));
  std::printf("  code 111: pass %.4f s, plain loop %.4f s, ratio %.2f (target <= 3); "
              "largest relative gradient difference %.2g\n",
              t111, p111, t111 / p111, gd);
}

// ---------------------------------------------------------------------------
// Floors: what a careful programmer's own loop computes from the same values
// in memory, built with the same flags as kez.

// Outcomes in groups (a group: the outcomes that one integrated residual
// draw covers), one regressor, as single-precision values.
struct Groups {
  std::vector<float> x, y;
  std::vector<std::size_t> start{0};  // first outcome of each group, then the end
  std::size_t groups() const { return start.size() - 1; }
  void add(float xv, float yv) {
    x.push_back(xv);
    y.push_back(yv);
  }
  void close() { start.push_back(y.size()); }
};

// The integration rule of a normal residual: standard nodes and weights.
struct Rule {
  std::vector<double> z, w;
};

Rule normalrule(int points) {
  Rule r;
  r.z.resize(static_cast<std::size_t>(points));
  r.w.resize(r.z.size());
  ghnodes(1, points, r.z.data(), r.w.data());
  return r;
}

// The sums of one floor pass: the log-likelihood; with derivatives
// gradient 1 and matrix 1 (minus the sum of the outer products of the case
// scores), and set 2 on the unrestricted scale, which is set 1 times the
// domain factor of each parameter (1, or its value for a positive one):
// formed once at the end, since the factors are the same for every case.
struct FloorSums {
  std::vector<double> factor;
  double lnl = 0.0;
  std::vector<double> g1, g2, m1, m2;
  explicit FloorSums(std::vector<double> f)
      : factor(std::move(f)), g1(factor.size()), g2(g1), m1(g1.size() * g1.size()), m2(m1) {}
  std::size_t n() const { return g1.size(); }
  void clear() {
    lnl = 0.0;
    for (auto* v : {&g1, &g2, &m1, &m2}) std::fill(v->begin(), v->end(), 0.0);
  }
  // One case's score: its gradient and the upper triangle of its outer product.
  void add(const double* s) {
    const std::size_t k = n();
    for (std::size_t i = 0; i < k; ++i) {
      g1[i] += s[i];
      for (std::size_t j = i; j < k; ++j) m1[i * k + j] -= s[i] * s[j];
    }
  }
  void finish() {
    const std::size_t k = n();
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = 0; j < i; ++j) m1[i * k + j] = m1[j * k + i];
      g2[i] = factor[i] * g1[i];
    }
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j < k; ++j) m2[i * k + j] = factor[i] * factor[j] * m1[i * k + j];
  }
};

// The largest relative difference between two values or vectors (0 where
// both are 0).
double reldiff(double a, double b) {
  const double s = std::max(std::fabs(a), std::fabs(b));
  return s == 0.0 ? 0.0 : std::fabs(a - b) / s;
}
double reldiff(const std::vector<double>& a, const std::vector<double>& b) {
  double d = a.size() == b.size() ? 0.0 : 1.0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    d = std::max(d, reldiff(a[i], b[i]));
  return d;
}

void printagreement(const testutil::LikEval& e, const FloorSums& f, bool derivs) {
  std::printf("    floor against kez, largest relative difference: lnl %.1e",
              reldiff(e.lnl, f.lnl));
  if (derivs) {
    std::printf(", gradient 1 %.1e, gradient 2 %.1e, matrix 1 %.1e, matrix 2 %.1e",
                reldiff(e.grad1, f.g1), reldiff(e.grad2, f.g2), reldiff(e.mat1, f.m1),
                reldiff(e.mat2, f.m2));
  }
  std::printf("\n");
}

// kez's pass with codes 100 and 111 against a floor (floor(derivs, sums)),
// medians of runs, kez and the floor alternating; prints the times, the
// ratios against their targets (passtarget for each pass against its floor,
// codetarget, when above 0, for code 111 against code 100) and the agreement
// of the results.
template <class Floor>
void comparepasses(testutil::LikWorld& w, const std::vector<double>& b, int runs, FloorSums& f,
                   Floor&& floor, double passtarget, double codetarget) {
  testutil::LikEval e100, e111;
  if (only111 || only100) {
    const bool d = only111;
    const auto [t, tf] = timedpair(runs, [&] { e111 = w.eval(d ? 111 : 100, b); }, [&] { floor(d, f); });
    std::printf("  code %d alone: pass %.4f s, floor %.4f s, ratio %.2f\n", d ? 111 : 100, t, tf, t / tf);
    return;
  }
  const auto [t100, f100] =
      timedpair(runs, [&] { e100 = w.eval(100, b); }, [&] { floor(false, f); });
  std::printf("  code 100: pass %.4f s, floor %.4f s, ratio %.2f (target <= %g)\n", t100, f100,
              t100 / f100, passtarget);
  printagreement(e100, f, false);
  const auto [t111, f111] =
      timedpair(runs, [&] { e111 = w.eval(111, b); }, [&] { floor(true, f); });
  std::printf("  code 111: pass %.4f s, floor %.4f s, ratio %.2f (target <= %g)\n", t111, f111,
              t111 / f111, passtarget);
  printagreement(e111, f, true);
  std::printf("  code 111 / code 100: kez %.2f", t111 / t100);
  if (codetarget > 0) std::printf(" (target <= %g)", codetarget);
  std::printf(", floor %.2f\n", f111 / f100);
}

// (i) The anchor: a random-intercept probit, groups of 10 outcomes, one
// regressor, an intercept per group integrated with 12 points. Parameters
// b0, b1 and the residual's standard deviation su.
const double anchorbeta[3] = {0.3, 0.6, 0.8};

const char* const anchorkzp = "LEVEL 1 VAR = g;\nLEVEL 2 VAR = x y;\n";
const char* const anchorctl =
    "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
    "  NUMBER OF INTEGRATION POINTS = 12;\n"
    "PROBIT MODEL; OUTCOME = y;\n"
    "  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=_id, REF=u);\n"
    "STARTING VALUES; b0 T 0 b1 T 0 su T 1;\n";

// The anchor's data (a fixed seed): the groups in memory and the raw
// records (ID, g, x, y) that kezprep reads.
Groups anchordata(long ngroups, std::string& raw) {
  const int m = 10;
  std::mt19937_64 gen(4242);
  std::normal_distribution<double> nd(0.0, 1.0);
  const double* beta = anchorbeta;
  Groups d;
  std::ostringstream text;
  for (long c = 0; c < ngroups; ++c) {
    const double u = beta[2] * nd(gen);
    for (int i = 0; i < m; ++i) {
      const float v = static_cast<float>(std::round(nd(gen) * 1000.0) / 1000.0);
      const float out = beta[0] + beta[1] * v + u + nd(gen) > 0 ? 1.0f : 0.0f;
      d.add(v, out);
      text << c + 1 << " 0 " << v << ' ' << out << '\n';
    }
    d.close();
  }
  raw = text.str();
  return d;
}

// The anchor's floor: per group the predictors b0 + b1 x once; per node the
// product of the outcomes' probabilities, with derivatives the sums of the
// outcomes' d log p / d eta (and times x); the weighted sums over the nodes;
// one log per group; the group's score the weighted mean of the nodes'.
template <bool Derivs>
void anchorfloor(const Groups& d, const double* b, const Rule& r, FloorSums& out) {
  out.clear();
  const std::size_t K = r.z.size();
  std::vector<double> xb, q;
  for (std::size_t g = 0; g < d.groups(); ++g) {
    const std::size_t o = d.start[g], m = d.start[g + 1] - o;
    const float* x = &d.x[o];
    xb.resize(m);
    q.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
      q[i] = d.y[o + i] > 0.5f ? 1.0 : -1.0;
      xb[i] = b[0] + b[1] * static_cast<double>(x[i]);
    }
    double L = 0.0, s[3] = {0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < K; ++k) {
      const double u = b[2] * r.z[k];
      double P = 1.0, r0 = 0.0, r1 = 0.0;
      for (std::size_t i = 0; i < m; ++i) {
        const double eta = xb[i] + u;
        const double p = phi(q[i] * eta);
        P *= p;
        if constexpr (Derivs) {
          const double l = q[i] * dens(eta) / p;
          r0 += l;
          r1 += l * static_cast<double>(x[i]);
        }
      }
      const double wp = r.w[k] * P;
      L += wp;
      if constexpr (Derivs) {
        s[0] += wp * r0;
        s[1] += wp * r1;
        s[2] += wp * r0 * r.z[k];
      }
    }
    out.lnl += std::log(L);
    if constexpr (Derivs) {
      for (double& v : s) v /= L;
      out.add(s);
    }
  }
  if constexpr (Derivs) out.finish();
}

void anchorfloor(bool derivs, const Groups& d, const double* b, const Rule& r, FloorSums& out) {
  if (derivs)
    anchorfloor<true>(d, b, r, out);
  else
    anchorfloor<false>(d, b, r, out);
}

void riprobit(long ngroups, int runs) {
  using namespace kez;
  std::string raw;
  const Groups d = anchordata(ngroups, raw);
  testutil::TempDir t;
  auto a = Clock::now();
  testutil::LikWorld w(t, "rip", anchorkzp, raw, std::string("DSN = rip;\n") + anchorctl);
  if (!w.ready()) {
    std::printf("setup failed: %s\n", w.messages().c_str());
    return;
  }
  std::printf("random-intercept probit: %ld groups of 10 outcomes, 12 points; setup %.2f s\n",
              ngroups, secs(a, Clock::now()));
  const Rule r = normalrule(12);
  const std::vector<double> b(anchorbeta, anchorbeta + 3);
  FloorSums f({1.0, 1.0, b[2]});
  comparepasses(
      w, b, runs, f, [&](bool derivs, FloorSums& s) { anchorfloor(derivs, d, b.data(), r, s); },
      1.5, 0.0);
}

// (w) The anchor's whole fit. kez: the wall time of the kez program fitting
// the anchor from its data set (kezprep's run apart); its passes counted
// from its output file: code 111 at the first iteration and code 11 at
// each later one (one line "ITERATION" each), code 100 at each value of the
// step search (one line "NEW LN-L" each). The floor fit: the floor's own
// reading of the raw records into memory, then as many floor passes with
// derivatives as kez made passes with codes 111 and 11, and as many
// without as kez made with code 100, at the data's true values.
Groups readraw(const std::string& path) {
  const std::string text = testutil::slurp(path);
  const char* p = text.data();
  const char* const end = p + text.size();
  auto field = [&](auto& v) {
    while (p < end && (*p == ' ' || *p == '\n')) ++p;
    p = std::from_chars(p, end, v).ptr;
  };
  Groups d;
  long id = 0, last = -1;
  float g = 0.0f, x = 0.0f, y = 0.0f;
  while (true) {
    field(id);
    if (p >= end) break;
    field(g);
    field(x);
    field(y);
    if (id != last && last >= 0) d.close();
    last = id;
    d.add(x, y);
  }
  if (last >= 0) d.close();
  return d;
}

// The counts of kez's passes in its output file.
struct FitCounts {
  int iterations = 0, stepvalues = 0;
  bool converged = false;
  std::string lastlnl;
};

FitCounts fitcounts(const std::string& out) {
  FitCounts c;
  std::istringstream in(testutil::slurp(out));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ITERATION ", 0) == 0) {
      ++c.iterations;
      c.lastlnl = line.substr(line.find_last_of(' ') + 1);
    }
    if (line.find("NEW LN-L") != std::string::npos) ++c.stepvalues;
    if (line.find("ESTIMATION CONVERGED SUCCESSFULLY") != std::string::npos) c.converged = true;
  }
  return c;
}

// The user and system seconds of the finished children of this process.
double childcpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto sec = [](const timeval& v) {
    return static_cast<double>(v.tv_sec) + 1e-6 * static_cast<double>(v.tv_usec);
  };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// Runs a program of ours in folder dir on stem (replacing its output files
// without a question), its screen to a log; its wall time, or a negative
// value when it failed. Adds its CPU time to cpu.
double runprog(const std::string& prog, const std::filesystem::path& dir, const std::string& stem,
               double& cpu) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + prog + "' -r " + stem + " > " + stem +
                          ".log 2>&1 < /dev/null";
  const double c0 = childcpu();
  const auto a = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double t = secs(a, Clock::now());
  cpu += childcpu() - c0;
  return rc == 0 ? t : -1.0;
}

void anchorfit(long ngroups, int runs) {
  using namespace kez;
  std::string raw;
  anchordata(ngroups, raw);
  testutil::TempDir t;
  testutil::put(t.file("raw.txt"), raw);
  testutil::put(t.file("fit.kzp"), std::string("ASCII DATA FILES = raw.txt;\n") + anchorkzp);
  testutil::put(t.file("fit.kez"), std::string("OPTION CONVERGE = WGN < 1E-5;\n"
                                                "OPTION ITERATIONS = 200;\nDSN = fit;\n") +
                                        anchorctl);
  double cpu = 0.0;
  const double tprep = runprog(KEZ_PREP_BIN, t.dir, "fit", cpu);
  bool failed = tprep < 0 || runprog(KEZ_BIN, t.dir, "fit", cpu) < 0;
  const FitCounts c = fitcounts(t.file("fit.out"));
  if (failed || !c.converged) {
    std::printf("the anchor's fit failed:\n%s\n", testutil::slurp(t.file("fit.log")).c_str());
    return;
  }
  Groups d;
  const Rule r = normalrule(12);
  const double* b = anchorbeta;
  FloorSums sums({1.0, 1.0, b[2]});
  const int with = c.iterations, without = c.stepvalues;
  std::vector<double> cpus, reads;
  const auto [tkez, tfloor] = timedpair(
      runs,
      [&] {
        cpu = 0.0;
        failed = runprog(KEZ_BIN, t.dir, "fit", cpu) < 0 || failed;
        cpus.push_back(cpu);
      },
      [&] {
        const auto a = Clock::now();
        d = readraw(t.file("raw.txt"));
        reads.push_back(secs(a, Clock::now()));
        for (int k = 0; k < with; ++k) anchorfloor(true, d, b, r, sums);
        for (int k = 0; k < without; ++k) anchorfloor(false, d, b, r, sums);
      });
  if (failed) {
    std::printf("a later run of the anchor's fit failed\n");
    return;
  }
  const double tread = median(reads);
  std::printf("anchor fit: %ld groups; kez %d iterations (code 111 once, code 11 %d times), "
              "%d step-search values (code 100); log-likelihood %s\n",
              ngroups, c.iterations, c.iterations - 1, c.stepvalues, c.lastlnl.c_str());
  std::printf("  kez (the whole program, kezprep apart) %.3f s wall, %.3f s CPU; floor fit %.3f s "
              "(reading the raw records %.3f s, %d passes with derivatives, %d without)\n",
              tkez, median(cpus), tfloor, tread, with, without);
  std::printf("  ratio kez / floor fit: %.2f wall, %.2f CPU (target <= 1.5)\n", tkez / tfloor,
              median(cpus) / tfloor);
  std::printf("  kezprep %.3f s (not counted)\n", tprep);
}

// (n) A nested two-level random-intercept logit: schools of 4 classes of 20
// pupils, one regressor, a school intercept (su) and a class intercept (sv)
// nested in it, each integrated with 12 points; codes 100 and 111 against a
// floor.
const double nestbeta[4] = {-0.3, 0.7, 0.6, 0.4};  // b0, b1, su, sv
const int nestclasses = 4, nestpupils = 20;

// The pupils grouped by class, the classes of a school consecutive; the raw
// records (ID = school, school, class, y, x) that kezprep reads.
Groups nesteddata(long schools, std::string& raw) {
  std::mt19937_64 gen(20261215);
  std::normal_distribution<double> nd(0.0, 1.0);
  std::uniform_real_distribution<double> ud(0.0, 1.0);
  const double* beta = nestbeta;
  Groups d;
  std::ostringstream text;
  text.precision(9);  // every value exact
  for (long s = 1; s <= schools; ++s) {
    const double u = beta[2] * nd(gen);
    for (int c = 1; c <= nestclasses; ++c) {
      const double v = beta[3] * nd(gen);
      for (int i = 0; i < nestpupils; ++i) {
        const float x = static_cast<float>(std::round((ud(gen) * 4.0 - 2.0) * 64.0) / 64.0);
        const double e = ud(gen);
        const float y = beta[0] + beta[1] * x + u + v + std::log(e / (1.0 - e)) > 0 ? 1.0f : 0.0f;
        d.add(x, y);
        text << s << ' ' << s << ' ' << c << ' ' << y << ' ' << x << '\n';
      }
      d.close();
    }
  }
  raw = text.str();
  return d;
}

// The nested floor, per school: the predictors b0 + b1 x once per pupil; for
// each school node, for each class the weighted sum over the class nodes of
// the product of the pupils' probabilities, its log, the sum over the
// classes and the exp back; the weighted sum over the school nodes and one
// log per school. With derivatives the same sums carry the sums of the
// pupils' d log p / d eta (and times x, and times the class node), and the
// school's score is their weighted mean.
template <bool Derivs>
void nestedfloor(const Groups& d, const double* b, const Rule& r, FloorSums& out) {
  out.clear();
  const std::size_t K = r.z.size();
  std::vector<double> xb, q;
  for (std::size_t c0 = 0; c0 < d.groups(); c0 += nestclasses) {
    const std::size_t o = d.start[c0], m = d.start[c0 + nestclasses] - o;
    const float* x = &d.x[o];
    xb.resize(m);
    q.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
      q[i] = d.y[o + i] > 0.5f ? 1.0 : -1.0;
      xb[i] = b[0] + b[1] * static_cast<double>(x[i]);
    }
    double L = 0.0, s[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < K; ++k) {
      const double u = b[2] * r.z[k];
      double sumlog = 0.0, dk[3] = {0.0, 0.0, 0.0};  // d log / d (b0, b1, sv)
      for (std::size_t c = c0; c < c0 + nestclasses; ++c) {
        const std::size_t a = d.start[c] - o, e = d.start[c + 1] - o;
        double Lc = 0.0, t[3] = {0.0, 0.0, 0.0};
        for (std::size_t j = 0; j < K; ++j) {
          const double uv = u + b[3] * r.z[j];
          double P = 1.0, r0 = 0.0, r1 = 0.0;
          for (std::size_t i = a; i < e; ++i) {
            const double p = 1.0 / (1.0 + std::exp(-q[i] * (xb[i] + uv)));
            P *= p;
            if constexpr (Derivs) {
              const double l = q[i] * (1.0 - p);
              r0 += l;
              r1 += l * static_cast<double>(x[i]);
            }
          }
          const double wp = r.w[j] * P;
          Lc += wp;
          if constexpr (Derivs) {
            t[0] += wp * r0;
            t[1] += wp * r1;
            t[2] += wp * r0 * r.z[j];
          }
        }
        sumlog += std::log(Lc);
        if constexpr (Derivs)
          for (int h = 0; h < 3; ++h) dk[h] += t[h] / Lc;
      }
      const double Lk = r.w[k] * std::exp(sumlog);
      L += Lk;
      if constexpr (Derivs) {
        s[0] += Lk * dk[0];
        s[1] += Lk * dk[1];
        s[2] += Lk * dk[0] * r.z[k];
        s[3] += Lk * dk[2];
      }
    }
    out.lnl += std::log(L);
    if constexpr (Derivs) {
      for (double& v : s) v /= L;
      out.add(s);
    }
  }
  if constexpr (Derivs) out.finish();
}

void nestedlogit(long schools, int runs) {
  using namespace kez;
  std::string raw;
  const Groups d = nesteddata(schools, raw);
  testutil::TempDir t;
  auto a = Clock::now();
  testutil::LikWorld w(t, "nest", "LEVEL 1 VAR = sch;\nLEVEL 2 VAR = cls y x;\n", raw,
                       "DSN = nest;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
                       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 12;\n"
                       "  NAME = u;\n"
                       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 12;\n"
                       "  NAME = v;\n"
                       "LOGIT MODEL; OUTCOME = y;\n"
                       "  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=_id, REF=u)\n"
                       "        + INTRES(DRAW=cls, REF=v);\n"
                       "STARTING VALUES; b0 T 0 b1 T 0 su T 0.5 sv T 0.5;\n");
  if (!w.ready()) {
    std::printf("setup failed: %s\n", w.messages().c_str());
    return;
  }
  std::printf("nested random-intercept logit: %ld schools of %d classes of %d pupils, 12 x 12 "
              "points; setup %.2f s\n",
              schools, nestclasses, nestpupils, secs(a, Clock::now()));
  const Rule r = normalrule(12);
  const std::vector<double> b(nestbeta, nestbeta + 4);
  FloorSums f({1.0, 1.0, b[2], b[3]});
  comparepasses(
      w, b, runs, f,
      [&](bool derivs, FloorSums& s) {
        if (derivs)
          nestedfloor<true>(d, b.data(), r, s);
        else
          nestedfloor<false>(d, b.data(), r, s);
      },
      3.0, 2.0);
}

// (d) The data pass alone on the anchor's data with N outcomes (N / 10
// groups): kezprep's main in this process turning the raw records into the
// data set, against the data pass that kez runs after reading its control
// file (the data set read, every group prepared as one case, written to the
// scratch data set and kept in the case store). Reading the control file is
// not timed. Medians of runs, each in a fresh folder.
void datapass(long nout, int runs) {
  using namespace kez;
  const long ngroups = nout / 10;
  std::string raw;
  anchordata(ngroups, raw);
  std::vector<double> prep, pass;
  for (int k = 0; k < runs; ++k) {
    testutil::TempDir t;
    auto a = Clock::now();
    if (testutil::makedataset(t, "rip", anchorkzp, raw) != 0) {
      std::printf("kezprep failed\n");
      return;
    }
    prep.push_back(secs(a, Clock::now()));
    testutil::PassWorld w(t, "rip.dat", std::string("DSN = rip;\n") + anchorctl);
    testutil::PassOut r;
    a = Clock::now();
    testutil::runpass(t, w, r, "rip.dat");
    pass.push_back(secs(a, Clock::now()));
    if (r.run.status != 0) {
      std::printf("the data pass failed: %s\n", r.run.screen.c_str());
      return;
    }
  }
  const double tp = median(prep), td = median(pass);
  const double n = static_cast<double>(ngroups) * 10.0;
  std::printf("data pass: %ld groups of 10 outcomes (%.0f outcomes), median of %d runs\n", ngroups,
              n, runs);
  std::printf("  kezprep (raw records to data set, in this process) %.4f s, %.1f ns an outcome\n",
              tp, tp / n * 1e9);
  std::printf("  kez's data pass (data set to scratch data set and case store) %.4f s, %.1f ns an "
              "outcome\n",
              td, td / n * 1e9);
  std::printf("  ratio data pass / kezprep %.2f\n", td / tp);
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
  const double t100 = timed(runs, [&] { e = w.eval(100, {}); });
  const double t111 = timed(runs, [&] { e = w.eval(111, {}); });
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
  const double t100 = timed(runs, [&] { e = w.eval(100, b); });
  const double t110 = timed(runs, [&] { e = w.eval(110, b); });
  const double t111 = timed(runs, [&] { e = w.eval(111, b); });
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
  const double s110 = timed(runs, [&] { pass(110, true); });
  const double s111 = timed(runs, [&] { pass(111, true); });
  const double d110 = timed(runs, [&] { pass(110, false); });
  const double d111 = timed(runs, [&] { pass(111, false); });
  std::printf("accumulation, %d cases touching %d of %d parameters:\n", ncase, per, nparm);
  std::printf("  sparse: code 110 %.4f s, code 111 %.4f s, ratio %.2f (target <= 1.5)\n", s110, s111,
              s111 / s110);
  std::printf("  dense:  code 110 %.4f s, code 111 %.4f s, ratio %.2f\n", d110, d111, d111 / d110);
}

long nout = 1000000;
int nruns = 3;
// Which to time: a probit (A: its code 111 alone), r the probit with a
// regressor set, b groups, s the accumulation alone, i the random-intercept
// probit, w its whole fit, n the nested logit, d the data pass.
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
  if (part.find('w') != std::string::npos) anchorfit(5000, nruns);
  if (part.find('n') != std::string::npos) nestedlogit(500, nruns);
  if (part.find('d') != std::string::npos) datapass(nout, nruns);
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
