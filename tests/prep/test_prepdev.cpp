// Statistics pooled over the data structures in which a name occurs, the
// settling of the deviation codes, their subtraction from the observations of
// the second pass, and the sorting of names.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/runend.h"
#include "common/dstree.h"
#include "dsimage.h"
#include "prep/prepargs.h"
#include "prep/prepctl.h"
#include "prep/prepdev.h"
#include "prep/prepspace.h"
#include "prep/prepstats.h"
#include "preptest.h"
#include "statfixture.h"

using namespace kez;
using dsimage::ctab;
using dsimage::structs;
using dsimage::tab;

namespace {

using I32 = std::int32_t;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

std::vector<float> codes(const PrepState& st) {
  return std::vector<float>(st.sp.devcode.data(), st.sp.devcode.data() + st.nvars);
}

}  // namespace

TEST(CrossStat, PoolsEveryOccurrenceOfAName) {
  PrepState st;
  statfixture::threestructures(st);
  struct Case {
    const char* name;
    std::int64_t n;
    double mean, sd, vmin, vmax;
    bool conflict;
  };
  const Case cases[] = {
      // x: 1 2 3 and 5 7; its entry in structure 7 has no value and no range.
      {"x", 5, 3.6, std::sqrt(5.8), 1, 7, false},
      // z: 4 at level 3, 6 8 at level 2; a single value has no standard
      // deviation of its own but counts in the pooled one.
      {"z", 3, 6, 2, 4, 8, true},
      // v: constant where it has values.
      {"v", 2, 9, 0, 9, 9, false},
      // A name of one structure only.
      {"w", 2, -2, std::sqrt(0.5), -2.5, -1.5, false},
      // _branch2 over structures 4 and 12: 1 2 1 and 1 1.
      {"_branch2", 5, 1.2, std::sqrt(0.2), 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string conflict(noconflict);
    std::int64_t n;
    double mean, sd, lo, hi;
    crossstat(st, c.name, n, mean, sd, lo, hi, conflict);
    EXPECT_EQ(n, c.n);
    EXPECT_NEAR(mean, c.mean, 1e-14);
    EXPECT_NEAR(sd, c.sd, 1e-14);
    EXPECT_EQ(lo, c.vmin);
    EXPECT_EQ(hi, c.vmax);
    EXPECT_EQ(conflict, c.conflict ? "z       " : std::string(noconflict));
  }
  // A name with no value anywhere.
  std::string conflict(noconflict);
  std::int64_t n;
  double mean, sd, lo, hi;
  crossstat(st, "nothere", n, mean, sd, lo, hi, conflict);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(bits(mean), bits(nodatamean()));
  EXPECT_TRUE(std::isnan(sd));
}

TEST(CrossStat, MeanLargeAgainstTheSpread) {
  // x held as 16777216 and 16777220 in structure 4 and as 16777220 in
  // structure 12 (16777217, 16777219, 16777220 as read): pooled mean
  // 50331656 / 3, standard deviation sqrt(16 / 3).
  PrepState st;
  statfixture::threestructures(st);
  st.sp.sums(6) = 16777218;
  st.sp.sumsq(6) = std::sqrt(8.0);
  st.sp.mins(6) = 16777216;
  st.sp.maxs(6) = 16777220;
  st.sp.nvals(10) = 1;
  st.sp.sums(10) = 16777220;
  st.sp.sumsq(10) = dnan();
  st.sp.mins(10) = st.sp.maxs(10) = 16777220;
  st.sp.nvals(6) = 2;
  std::string conflict(noconflict);
  std::int64_t n;
  double mean, sd, lo, hi;
  crossstat(st, "x", n, mean, sd, lo, hi, conflict);
  EXPECT_EQ(n, 3);
  EXPECT_NEAR(mean, 50331656.0 / 3, 1e-8);
  EXPECT_NEAR(sd, 2.309401076758503, 1e-12);
  EXPECT_EQ(lo, 16777216);
  EXPECT_EQ(hi, 16777220);
}

TEST(CrossPool, RepeatedNamesReceiveThePooledStatistics) {
  PrepState st;
  statfixture::threestructures(st);
  EXPECT_EQ(crosspool(st), "z       ");
  const auto& sp = st.sp;
  for (int v : {6, 10, 15}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(sp.nvals(v), 5);
    EXPECT_NEAR(sp.sums(v), 3.6, 1e-14);
    EXPECT_NEAR(sp.sumsq(v), std::sqrt(5.8), 1e-14);
    // The structure in which x never occurred does not drag the minimum to 0.
    EXPECT_EQ(sp.mins(v), 1.0);
    EXPECT_EQ(sp.maxs(v), 7.0);
  }
  for (int v : {5, 9, 14}) {
    EXPECT_EQ(sp.nvals(v), 5);
    EXPECT_EQ(sp.mins(v), 1.0);
    EXPECT_EQ(sp.maxs(v), 2.0);
  }
  for (int v : {8, 11}) {
    EXPECT_EQ(sp.nvals(v), 3);
    EXPECT_EQ(sp.sums(v), 6.0);
  }
  for (int v : {13, 16}) {
    EXPECT_EQ(sp.nvals(v), 2);
    EXPECT_EQ(bits(sp.sumsq(v)), bits(0.0));
    EXPECT_EQ(sp.mins(v), 9.0);
  }
  // Names of one structure keep their own.
  EXPECT_EQ(sp.nvals(7), 3);
  EXPECT_EQ(sp.sums(7), 2.5);
  EXPECT_EQ(sp.nvals(12), 2);
  EXPECT_EQ(sp.sums(12), -2.0);
}

TEST(CrossPool, NameWithoutValuesKeepsItsStatistics) {
  PrepState st;
  statfixture::threestructures(st);
  st.sp.nvals(13) = 0;
  st.sp.sums(13) = nodatamean();
  st.sp.sumsq(13) = dnan();
  st.sp.mins(13) = st.sp.maxs(13) = 0.0;
  // No name at unequal levels once z occurs in one structure only.
  st.sp.samename(8) = st.sp.samename(11) = 0;
  EXPECT_EQ(crosspool(st), std::string(noconflict));
  for (int v : {13, 16}) {
    EXPECT_EQ(st.sp.nvals(v), 0);
    EXPECT_EQ(bits(st.sp.sums(v)), bits(nodatamean()));
  }
}

TEST(DevFix, OwnOrPooledMeans) {
  const float m = devmean();
  // Codes before: age, y, w and the x and v entries of structures 4 and 12
  // wait for their mean; z of structure 4 has (D=2.5); sex and the x of
  // structure 7 have (A); _branch2 is never centred.
  //                       _id _one age  sex _b2  x   y   z     _b2 x   z   w   v   _b2 x  v
  const std::vector<float> before = {0, 0, m, 0, 0, m, m, 2.5f, 0, m, m, m, m, 0, 0, m};
  struct Case {
    int crossmeans;
    std::vector<float> after;
  };
  const Case cases[] = {
      // Pooled: x of structures 4 and 12 on 3.6, v of 12 and 7 on 9; z of
      // structure 12 follows an entry that was not waiting, so takes its own.
      {1, {0, 0, 30, 0, 0, 3.6f, 2.5f, 2.5f, 0, 3.6f, 7, -2, 9, 0, 0, 9}},
      // Each on its own mean; v of structure 7 has none (and so 0).
      {0, {0, 0, 30, 0, 0, 2, 2.5f, 2.5f, 0, 6, 7, -2, 9, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crossmeans);
    PrepState st;
    statfixture::threestructures(st);
    st.crossmeans = c.crossmeans;
    for (int v = 1; v <= st.nvars; ++v) st.sp.devcode(v) = before[v - 1];
    devfix(st);
    EXPECT_EQ(codes(st), c.after);
    // The statistics stay per structure.
    EXPECT_EQ(st.sp.sums(6), 2.0);
    EXPECT_EQ(st.sp.nvals(10), 2);
  }
}

TEST(DevApply, EveryBranchOfEveryLevel) {
  // One structure of depth 3: level 1 c, level 2 p, level 3 q1 q2. Two
  // level-2 branches with 2 and 1 level-3 branches.
  const int nlev = 3, bspace = 4, k = 2, s = 4;
  const std::vector<I32> depth = {3}, nvarlev = {1, 1, 2}, firstvar = {1, 4, 6}, stidx = {1, 1};
  const std::vector<float> code = {0, 0, 1, 0, 10, 100, 1000};
  std::vector<I32> sub(bspace * k, 0);
  sub[0] = 2;
  sub[bspace] = 1;
  std::vector<I32> nodetab(2 * s), lvloff((nlev - 1) * k);
  const StructTabs sts = structs(nlev, depth, nvarlev, firstvar);
  nodetable(sts, bspace, k, s, ctab(sub), ctab(stidx), Table<I32>(nodetab.data(), 2 * s));
  mklvloff(sts, bspace, k, ctab(sub), ctab(stidx), Table<I32>(lvloff.data(), (nlev - 1) * k));
  std::vector<float> val = {5, 1, 3, 1, 20, 200, 2000, 300, 3000, 2, 40, 400, 4000};
  const ObsEdit obs{k, s, tab(val), ctab(nodetab), ctab(lvloff), ctab(stidx)};
  EXPECT_EQ(devapply(obs, sts, ctab(code)), 0);
  EXPECT_EQ(val, (std::vector<float>{5, 1, 2, 1, 10, 100, 1000, 200, 2000, 2, 30, 300, 3000}));

  // A difference beyond the single range names its entry, q2, wherever it
  // lies: here in the second level-3 branch of the first level-2 branch.
  const std::vector<float> wide = {0, 0, 1, 0, 10, 100, 3e38f};
  val = {5, 1, 3, 1, 20, 200, -2e37f, 300, -1e38f, 2, 40, 400, 4000};
  EXPECT_EQ(devapply(obs, sts, ctab(wide)), 7);
}

namespace {

// Reads the control text into the tables, as the program does before its
// data pass.
int readdevctl(PrepState& st, const std::string& text, std::string& screen) {
  preptest::put("run.kzp", text);
  preptest::put("a.txt", "1 0.1 0.3 3 7\n1 0.1 0.3 4 8\n2 0.1 0.3 5 9\n");
  int status = runprogram([&] {
    attachoutput(chscreen, &screen);
    st.prepversion = 2095;
    prepargs(st, {"run"});
    prepscan(st);
    prepspace(st);
    prepinit(st);
    prepctl(st);
    return 0;
  });
  resetstdchannels();
  return status;
}

// The run's structure tables and statistics.
StructTabs runtabs(const PrepState& st) {
  return {st.nlev, st.nds, st.sp.depth, st.sp.levcount, st.sp.firstvar};
}
VarStats runstats(PrepState& st) {
  return {st.sp.nvals, st.sp.sums, st.sp.sumsq, st.sp.mins, st.sp.maxs};
}

// One observation of a two-level run with one structure: its value vector,
// the number of branches, node table and level offsets in the run's tables.
void assemble(PrepState& st, const std::vector<float>& values, int k) {
  auto& sp = st.sp;
  for (std::size_t i = 0; i < values.size(); ++i) sp.dsvalvec(static_cast<int>(i) + 1) = values[i];
  for (int b = 1; b <= k; ++b) sp.brdsidx(b) = 1;
  nodetable(runtabs(st), st.maxbranch, k, k + 2, sp.subcounts, sp.brdsidx, sp.dsnodetab);
  mklvloff(runtabs(st), st.maxbranch, k, sp.subcounts, sp.brdsidx, sp.dslvloff);
}

// The observation assembled last: k branches, its first r values.
ObsEdit assembled(PrepState& st, int k, std::int64_t r) {
  auto& sp = st.sp;
  return {k, k + 2, sp.dsvalvec.sub(1, r), sp.dsnodetab.sub(1, 2 * (k + 2)),
          sp.dslvloff.sub(1, (st.nlev - 1) * k), sp.brdsidx.sub(1, k)};
}

}  // namespace

TEST(Deviations, ConstantsBecomeExactZerosAndBranchNumbersStay) {
  preptest::WorkDir wd;
  PrepState st;
  std::string screen;
  ASSERT_EQ(readdevctl(st,
                       "ASCII DATA FILES = a.txt;\n"
                       "OPTION DEVIATIONS;\n"
                       "LEVEL 1 VAR = c;\n"
                       "LEVEL 2 VAR = p q(D=2.5) r(A);\n",
                       screen),
            0)
      << screen;
  // _id _one c _branch2 p q r: the branch number is not centred.
  EXPECT_EQ(codes(st), (std::vector<float>{0, 0, devmean(), 0, devmean(), 2.5f, 0}));
  ASSERT_EQ(st.deviations, 1);
  auto& sp = st.sp;

  // First pass: two observations with 2 and 1 level-2 branches; c and p are
  // constant at values that have no exact binary form.
  const std::vector<std::vector<float>> obs = {
      {1, 1, 0.1f, 1, 0.3f, 3, 7, 2, 0.3f, 4, 8},
      {2, 1, 0.1f, 1, 0.3f, 5, 9},
  };
  const int ks[] = {2, 1};
  int allstarted = 0;
  for (int o = 0; o < 2; ++o) {
    assemble(st, obs[o], ks[o]);
    statacc(assembled(st, ks[o], static_cast<std::int64_t>(obs[o].size())), runtabs(st), o + 1,
            runstats(st), sp.dsbranches, sp.started, allstarted);
  }
  statfin(st.nvars, runtabs(st), 2, runstats(st));
  devfix(st);
  EXPECT_EQ(codes(st), (std::vector<float>{0, 0, 0.1f, 0, 0.3f, 2.5f, 0}));

  // Second pass: the constants are stored as exact zeros, q minus 2.5, r and
  // the branch numbers as read.
  const std::vector<std::vector<float>> want = {
      {1, 1, 0, 1, 0, 0.5f, 7, 2, 0, 1.5f, 8},
      {2, 1, 0, 1, 0, 2.5f, 9},
  };
  for (int o = 0; o < 2; ++o) {
    SCOPED_TRACE(o);
    assemble(st, obs[o], ks[o]);
    devapply(assembled(st, ks[o], static_cast<std::int64_t>(obs[o].size())), runtabs(st),
             sp.devcode);
    std::vector<float> got(sp.dsvalvec.data(), sp.dsvalvec.data() + want[o].size());
    EXPECT_EQ(got, want[o]);
    for (float x : {got[2], got[4]}) EXPECT_EQ(std::bit_cast<std::uint32_t>(x), 0u);
  }
}

TEST(Deviations, OnlyAbsoluteVariablesLeaveDeviationsOff) {
  // Under the option, a multi-level run whose variables are all marked (A)
  // centres nothing: the branch numbers do not count.
  preptest::WorkDir wd;
  PrepState st;
  std::string screen;
  ASSERT_EQ(readdevctl(st,
                       "ASCII DATA FILES = a.txt;\n"
                       "OPTION DEVIATIONS;\n"
                       "LEVEL 1 VAR = c(A);\n"
                       "DATA STRUCTURE = 1;\n"
                       "LEVEL 2 VAR = p(A) q(A) r(A);\n"
                       "DATA STRUCTURE = 2;\n"
                       "LEVEL 2 VAR = s(A);\n",
                       screen),
            0)
      << screen;
  EXPECT_EQ(codes(st), std::vector<float>(9, 0.0f));
  EXPECT_EQ(st.deviations, 0);
}

TEST(SortNames8, AscendingAndDistinct) {
  struct Case {
    std::vector<std::string> in;
    int distinct;
    std::vector<std::string> out;
    int n;
  };
  const Case cases[] = {
      {{"b       ", "a       ", "c       ", "a       "},
       1,
       {"a       ", "b       ", "c       "},
       3},
      {{"b       ", "a       ", "c       ", "a       "},
       0,
       {"a       ", "a       ", "b       ", "c       "},
       4},
      // Character order: capitals, then '_', then small letters; a shorter
      // name before its extensions.
      {{"abc     ", "_x      ", "ab      ", "Zeta    ", "abc     "},
       1,
       {"Zeta    ", "_x      ", "ab      ", "abc     "},
       4},
      {{}, 1, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = c.in;
    const int n = sortnames8(names.data(), static_cast<int>(names.size()), c.distinct);
    EXPECT_EQ(n, c.n);
    names.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(names, c.out);
  }
}
