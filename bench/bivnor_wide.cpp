// Timing of the bivariate normal function and of a bivariate probit block
// over the table of wide limits and extreme correlations the tests check
// (limits up to +-40, correlations from +-1e-15 to +-(1 - 1e-15)): the time
// of one call for every row, the worst row, and the worst against the
// median row in the same run.
//
// Build with -DKEZ_BENCH=ON; run build/bench/bivnor_wide [runs]. Each row is
// timed over runs passes of a few hundred calls and keeps its fastest pass
// (the least disturbed on a shared machine), in microseconds per call.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "numeric/bivnor.h"
#include "numeric/mvprobit.h"

namespace {

struct Row {
  double a, b, r, p;
};

const Row rows[] = {
#include "testkit/bvnwide.inc"
};

// The processor time of this thread in microseconds.
double cpu_us() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec * 1e-3;
}

// The fastest of `runs` passes of `reps` calls of f, per call.
template <class F>
double best_us(F f, int runs, int reps, double& sink) {
  double best = std::numeric_limits<double>::infinity();
  for (int run = 0; run < runs; ++run) {
    const double t0 = cpu_us();
    for (int rep = 0; rep < reps; ++rep) sink += f();
    best = std::min(best, (cpu_us() - t0) / reps);
  }
  return best;
}

// The probability below (a, b) as a block of two probit equations, with
// every derivative.
double block(const Row& w) {
  const double inf = std::numeric_limits<double>::infinity();
  const double lim[4] = {-inf, w.a, -inf, w.b};
  const double S[4] = {1.0, w.r, w.r, 1.0};
  const double zero[2] = {0.0, 0.0};
  double prob, dlim[4], dloc[2] = {0.0, 0.0}, dS[4];
  std::int32_t status;
  kez::mvprobit(2, zero, zero, lim, S, prob, 1, dlim, dloc, dS, status);
  return prob + dlim[1] + dS[1];
}

void report(const char* what, const std::vector<double>& t) {
  std::size_t worst = 0;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] > t[worst]) worst = i;
  std::vector<double> s = t;
  std::sort(s.begin(), s.end());
  const double median = s[s.size() / 2];
  std::printf("%s: worst %.3f us per call (a=%g b=%g r=%.17g), median %.3f us, worst/median %.1f\n",
              what, t[worst], rows[worst].a, rows[worst].b, rows[worst].r, median,
              t[worst] / median);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) runs = 1;
  double sink = 0.0;
  std::vector<double> tb, tk;
  for (const Row& w : rows) {
    tb.push_back(best_us([&] { return kez::bivnor(w.a, w.b, w.r); }, runs, 400, sink));
    tk.push_back(best_us([&] { return block(w); }, runs, 100, sink));
  }
  std::printf("%zu rows\n", tb.size());
  report("bivnor", tb);
  report("bivariate block with derivatives", tk);
  std::printf("(checksum %.6g)\n", sink);
  return 0;
}
