// Summary statistics: accumulation over assembled observations (blocks whose
// minima and maxima start from the first branch that has them, branch counts
// per structure) and the means and standard deviations, with the markers for
// variables that have no value or a single one; means large against the
// spread, and generated data against exact moments.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/specials.h"
#include "common/dstree.h"
#include "dsimage.h"
#include "prep/prepstats.h"

using namespace kez;
using dsimage::ctab;
using dsimage::structs;
using dsimage::tab;

namespace {

using I32 = std::int32_t;

std::uint64_t bitsof(double x) { return std::bit_cast<std::uint64_t>(x); }

// A run of three levels and three data structures:
//   structure 1, depth 3: level-2 variable p, level-3 variable q;
//   structure 2, depth 2: level-2 variable w (never in the data);
//   structure 3, depth 2: level-2 variable u.
// Name table: 1 _id, 2 _one, 3 c, 4 a, 5 _branch2, 6 p, 7 q, 8 _branch2,
// 9 w, 10 _branch2, 11 u.
struct StatRun {
  static constexpr int nlev = 3, nds = 3, nvars = 11, bspace = 4;
  std::vector<I32> depth = {3, 2, 2};
  std::vector<I32> nvarlev = {2, 1, 1, 2, 1, 0, 2, 1, 0};
  std::vector<I32> firstvar = {1, 5, 7, 1, 8, 10, 1, 10, 12};
  std::vector<I32> nval = std::vector<I32>(nvars, 0), brcount = std::vector<I32>(nds, 0),
                   started = std::vector<I32>(nds * (nlev - 1), 0);
  std::vector<double> mean = std::vector<double>(nvars, 0.0), m2 = mean, vmin = mean, vmax = mean;
  int allstarted = 0;
  std::int64_t nobs = 0;

  // One observation: its value vector and, per branch, the structure index
  // and the number of level-3 branches (every structure is at most 3 deep,
  // so S = K + 2).
  void add(std::vector<float> values, std::vector<I32> stidx, std::vector<I32> n3) {
    const int k = static_cast<int>(stidx.size());
    const int s = k + 2;
    std::vector<I32> sub(static_cast<std::size_t>(bspace) * k, 0);
    for (int b = 0; b < k; ++b) sub[b * bspace] = n3[b];
    std::vector<I32> nodetab(2 * s), lvloff((nlev - 1) * k);
    const StructTabs sts = structs(nlev, depth, nvarlev, firstvar);
    nodetable(sts, bspace, k, s, ctab(sub), ctab(stidx), Table<I32>(nodetab.data(), 2 * s));
    mklvloff(sts, bspace, k, ctab(sub), ctab(stidx), Table<I32>(lvloff.data(), (nlev - 1) * k));
    ++nobs;
    statacc(ObsView{k, s, ctab(values), ctab(nodetab), ctab(lvloff), ctab(stidx)}, sts, nobs,
            stats(), tab(brcount), tab(started), allstarted);
  }
  void finish() { statfin(nvars, structs(nlev, depth, nvarlev, firstvar), nobs, stats()); }
  VarStats stats() { return {tab(nval), tab(mean), tab(m2), tab(vmin), tab(vmax)}; }
};

// Three observations:
//   ID 1: c 0.1, a 2; a structure-1 branch (p 10) without level-3 branches;
//   ID 2: c 0.1, a 4; structure-1 branches (p 20; q 6, 8) and (p 30; q 5);
//   ID 6: c 0.1, a 9; a structure-3 branch (u 7).
StatRun threeobs() {
  StatRun run;
  run.add({1, 1, 0.1f, 2, 1, 10}, {1}, {0});
  run.add({2, 1, 0.1f, 4, 1, 20, 6, 8, 2, 30, 5}, {1, 1}, {2, 1});
  run.add({6, 1, 0.1f, 9, 1, 7}, {3}, {0});
  return run;
}

}  // namespace

TEST(StatAcc, MomentsCountsAndBlockStarts) {
  StatRun run = threeobs();
  EXPECT_EQ(run.nval, (std::vector<I32>{3, 3, 3, 3, 3, 3, 3, 0, 0, 1, 1}));
  EXPECT_EQ(run.brcount, (std::vector<I32>{3, 0, 1}));
  // The running means and sums of squared deviations: _id 1 2 6, _one, c
  // 0.1 three times, a 2 4 9, _branch2 1 1 2, p 10 20 30, q 6 8 5, nothing
  // for w and its _branch2, one value for the last two.
  const std::vector<double> mean = {3, 1, double(0.1f), 5, 4.0 / 3, 20, 19.0 / 3, 0, 0, 1, 7};
  const std::vector<double> m2 = {14, 0, 0, 26, 2.0 / 3, 200, 14.0 / 3, 0, 0, 0, 0};
  for (int v = 0; v < StatRun::nvars; ++v) {
    EXPECT_NEAR(run.mean[v], mean[v], 1e-14 * std::fabs(mean[v])) << v + 1;
    EXPECT_NEAR(run.m2[v], m2[v], 1e-13 * m2[v]) << v + 1;
  }
  // q first occurs in the second observation: its range starts there, not
  // at the zero the tables start with. w never occurs and keeps the zeros.
  EXPECT_EQ(run.vmin, (std::vector<double>{1, 1, 0.1f, 2, 1, 10, 5, 0, 0, 1, 7}));
  EXPECT_EQ(run.vmax, (std::vector<double>{6, 1, 0.1f, 9, 2, 30, 8, 0, 0, 1, 7}));
  // Started: structure 1 at levels 2 and 3, structure 3 at level 2; the
  // blocks of structure 2 never.
  EXPECT_EQ(run.started, (std::vector<I32>{1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(run.allstarted, 0);
}

TEST(StatAcc, StartedBlocksKeepTheirRange) {
  // One structure; once its two blocks are started, later branches only
  // widen their ranges.
  StatRun run;
  run.depth = {3, 0, 0};
  run.add({1, 1, 0.5f, 3, 1, 10, 4}, {1}, {1});
  EXPECT_EQ(run.allstarted, 1);
  EXPECT_EQ(run.started, (std::vector<I32>{1, 1, 0, 0, 0, 0}));
  run.add({2, 1, 0.5f, 3, 1, -10, -4, 7}, {1}, {2});
  EXPECT_EQ(run.vmin[5], -10);
  EXPECT_EQ(run.vmax[5], 10);
  EXPECT_EQ(run.vmin[6], -4);
  EXPECT_EQ(run.vmax[6], 7);
}

TEST(StatAcc, NaNNeverEntersTheRange) {
  StatRun run;
  run.depth = {2, 0, 0};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  run.add({1, 1, 0.5f, 3, 1, 10}, {1}, {0});
  run.add({2, 1, nan, 3, 1, 12}, {1}, {0});
  EXPECT_EQ(run.vmin[2], 0.5f);
  EXPECT_EQ(run.vmax[2], 0.5f);
  EXPECT_TRUE(std::isnan(run.mean[2]));
  EXPECT_EQ(run.nval[2], 2);
}

TEST(StatFin, MeansAndStandardDeviations) {
  StatRun run = threeobs();
  run.finish();
  const double nodata = nodatamean();
  struct Row {
    int v;
    double mean, sd;  // sd < 0: the NaN
  };
  const Row rows[] = {
      {1, 3, std::sqrt(7.0)},         // _id 1, 2, 6
      {2, 1, 0},                      // _one
      {3, 0.1f, 0},                   // c: constant, mean exactly its value
      {4, 5, std::sqrt(13.0)},        // a 2, 4, 9
      {5, 4.0 / 3.0, std::sqrt(1.0 / 3.0)},  // _branch2 1, 1, 2
      {6, 20, 10},                    // p 10, 20, 30
      {7, 19.0 / 3.0, std::sqrt(7.0 / 3.0)},  // q 6, 8, 5
      {8, nodata, -1},                // no value
      {9, nodata, -1},
      {10, 1, -1},                    // a single value
      {11, 7, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v);
    if (r.mean == nodata || r.v == 3 || r.v == 2) {
      EXPECT_EQ(bitsof(run.mean[r.v - 1]), bitsof(r.mean));
    } else {
      EXPECT_DOUBLE_EQ(run.mean[r.v - 1], r.mean);
    }
    if (r.sd < 0) {
      EXPECT_EQ(bitsof(run.m2[r.v - 1]), bitsof(dnan()));
    } else if (r.sd == 0) {
      EXPECT_EQ(bitsof(run.m2[r.v - 1]), bitsof(0.0));
    } else {
      EXPECT_DOUBLE_EQ(run.m2[r.v - 1], r.sd);
    }
  }
  EXPECT_EQ(bitsof(nodata), 0x000015B3000015B3u);
  // Minima and maxima are left as gathered.
  EXPECT_EQ(run.vmin[6], 5);
  EXPECT_EQ(run.vmax[6], 8);
}

TEST(StatFin, NoObservations) {
  StatRun run;
  run.finish();
  for (int v = 0; v < StatRun::nvars; ++v) {
    EXPECT_EQ(bitsof(run.mean[v]), bitsof(nodatamean())) << v + 1;
    EXPECT_EQ(bitsof(run.m2[v]), bitsof(dnan())) << v + 1;
    EXPECT_EQ(run.vmin[v], 0.0);
  }
}

namespace {

// One observation per value: the values go to the level-1 variable c
// (entry 3) of a run of StatRun's shape.
StatRun momrun(const std::vector<float>& xs) {
  StatRun run;
  run.depth = {2, 0, 0};
  for (std::size_t i = 0; i < xs.size(); ++i)
    run.add({static_cast<float>(i + 1), 1, xs[i], 3, 1, 10}, {1}, {0});
  run.finish();
  return run;
}

// The values of moments_oracle.py: float(base + (r mod span) * step) with r
// from a 64-bit linear congruential generator.
std::vector<float> momvalues(std::uint64_t seed, int n, double base, double step,
                             std::uint64_t span) {
  std::vector<float> xs;
  std::uint64_t state = seed;
  for (int i = 0; i < n; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t r = state >> 33;
    xs.push_back(static_cast<float>(base + static_cast<double>(r % span) * step));
  }
  return xs;
}

}  // namespace

TEST(StatFin, MeanLargeAgainstTheSpread) {
  // 16777217, 16777219 and 16777220 are held as 16777216, 16777220 and
  // 16777220: mean 50331656 / 3, variance 16 / 3. Dates as yyyymmdd: three
  // days of one month, held as 20240300, 20240302 and 20240304.
  struct {
    std::vector<float> xs;
    double mean, sd;
  } const cases[] = {
      {{16777217.0f, 16777219.0f, 16777220.0f}, 50331656.0 / 3, std::sqrt(16.0 / 3)},
      {{20240301.0f, 20240302.0f, 20240305.0f}, 20240302.0, 2.0},
  };
  for (const auto& c : cases) {
    const StatRun run = momrun(c.xs);
    EXPECT_NEAR(run.mean[2], c.mean, 1e-15 * c.mean);
    EXPECT_NEAR(run.m2[2], c.sd, 1e-9 * c.sd);
  }
}

TEST(StatFin, GeneratedDataAgainstExactMoments) {
  // Exact means and standard deviations (divisor n - 1) of the stored
  // single-precision values, from tests/prep/moments_oracle.py.
  struct {
    const char* name;
    std::uint64_t seed;
    int n;
    double base, step;
    std::uint64_t span;
    double mean, sd;
  } const sets[] = {
      {"dates", 11, 200, 19500101.0, 1.0, 700000, 1.984688542e+7, 2.0098222446109569e+5},
      {"near2to24", 12, 200, 16777216.0, 1.0, 8, 1.677721959e+7, 2.6772632843012166},
      {"billions", 13, 200, 1000000000.0, 64.0, 100, 1.00000327808e+9, 1.9349305971218689e+3},
      {"wide", 14, 200, -1e+30, 1e+25, 200000, -1.761110033954971e+28, 5.8719129598918117e+29},
      {"small", 15, 200, 1e-06, 1e-09, 1000, 1.4894150007194185e-6, 2.9484185671982774e-7},
      {"huge", 16, 200, 3e+38, 1e+36, 40, 3.1744000000841975e+38, 1.2006129169632196e+37},
      {"negative", 17, 200, -123456.789, 0.001, 10, -1.234567841015625e+5, 3.7706114748559452e-3},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.name);
    const StatRun run = momrun(momvalues(s.seed, s.n, s.base, s.step, s.span));
    EXPECT_EQ(run.nval[2], s.n);
    // Both far inside the seven digits a report prints. (The sum of
    // squares less the squared mean misses the standard deviation by 2e-2
    // near 2^24 and by 2e-4 at a billion, relative.)
    EXPECT_NEAR(run.mean[2], s.mean, 1e-14 * std::fabs(s.mean));
    EXPECT_NEAR(run.m2[2], s.sd, 1e-9 * s.sd);
  }
}
