// Timing of correlated probit blocks with all their derivatives: bivariate
// and trivariate rectangles (every corner computed), a fixed set of limits
// and correlation matrices, the same inputs on every run. Prints the median
// time per block over repeated runs, in microseconds.
//
// Build with -DKEZ_BENCH=ON; run build/bench/probit_blocks [runs] [2|3|a|t]
// (2 or 3 times one kind of block only; a times only the blocks of the set
// whose probability lies above the change to the tail-accurate method; t
// times instead blocks in the tails, of probability about 1e-16 to 1e-4,
// where that method takes over from the corners).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "numeric/mvprobit.h"
#include "testkit/probitblocks.h"

namespace {

using kez::testblocks::Blk;
using kez::testblocks::ordinaryblocks;
using kez::testblocks::tailblocks;

// The blocks of a set whose probability is at least the change of method.
std::vector<Blk> abovecut(const std::vector<Blk>& set) {
  std::vector<Blk> out;
  const double zero[3] = {0.0, 0.0, 0.0};
  for (const Blk& b : set) {
    double prob, dlim[6], dloc[3] = {0.0, 0.0, 0.0}, dS[9];
    std::int32_t status;
    kez::mvprobit(b.n, b.loc, zero, b.lim, b.S, prob, 0, dlim, dloc, dS, status);
    if (status == 0 && prob >= kez::mvptailcut(b.n)) out.push_back(b);
  }
  return out;
}

// The processor time of this thread in microseconds: on a shared machine it
// is far steadier than the wall clock.
double cpu_us() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec * 1e-3;
}

// Median over runs of the time per block, each run one pass over the set.
double median_us(const std::vector<Blk>& set, int runs, int reps, double& sink) {
  std::vector<double> t;
  const double zero[3] = {0.0, 0.0, 0.0};
  for (int run = 0; run < runs; ++run) {
    double t0 = cpu_us();
    for (int rep = 0; rep < reps; ++rep)
      for (const Blk& b : set) {
        double prob, dlim[6], dloc[3] = {0.0, 0.0, 0.0}, dS[9];
        std::int32_t status;
        kez::mvprobit(b.n, b.loc, zero, b.lim, b.S, prob, 1, dlim, dloc, dS, status);
        sink += prob + dS[1] + dloc[0];
      }
    double t1 = cpu_us();
    t.push_back((t1 - t0) / (double(reps) * double(set.size())));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  if (runs < 1) runs = 1;
  const char mode = argc > 2 ? argv[2][0] : ' ';
  const bool tails = mode == 't', above = mode == 'a';
  int which = argc > 2 && !tails && !above ? std::atoi(argv[2]) : 0;
  double sink = 0.0;
  std::vector<Blk> b2 = tails ? tailblocks(2) : ordinaryblocks(2, false),
                   b3 = tails ? tailblocks(3) : ordinaryblocks(3, false);
  if (tails) std::printf("blocks in the tails (probability about 1e-16 to 1e-4):\n");
  if (above) {
    b2 = abovecut(b2);
    b3 = abovecut(b3);
    std::printf("blocks above the change of method only:\n");
  }
  if (which != 3) {
    double m2 = median_us(b2, runs, 200, sink);
    std::printf("bivariate block with derivatives:  median %.3f us per block (%zu blocks, %d runs)\n",
                m2, b2.size(), runs);
  }
  if (which != 2) {
    double m3 = median_us(b3, runs, 2, sink);
    std::printf("trivariate block with derivatives: median %.3f us per block (%zu blocks, %d runs)\n",
                m3, b3.size(), runs);
  }
  std::printf("(checksum %.6g)\n", sink);
  return 0;
}
