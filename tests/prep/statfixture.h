// A hand-filled kezprep run after its first pass, for the tests of the
// pooled statistics, the deviation codes and the summary file: three levels,
// three declared data structures, finished statistics of known raw values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/specials.h"
#include "prep/prepspace.h"
#include "prep/prepstate.h"
#include "prep/prepstats.h"

namespace statfixture {

using kez::PrepState;

// One entry's finished statistics.
struct Stat {
  const char* name;
  int n;
  double mean, sd, vmin, vmax;
};

// Lays out the scratch space for the counts already in st, with small maxima.
inline void layout(PrepState& st) {
  st.maxl2 = 10;
  st.maxdata = 100;
  st.maxbranch = 10;
  kez::prepspace(st);
  kez::prepinit(st);
}

// Name table, counts and statistics of entries 1..stats.size().
inline void fill(PrepState& st, const std::vector<Stat>& stats) {
  for (int v = 1; v <= static_cast<int>(stats.size()); ++v) {
    const Stat& e = stats[v - 1];
    kez::setprepname(st, v, e.name);
    st.sp.nvals(v) = e.n;
    st.sp.sums(v) = e.mean;
    st.sp.sumsq(v) = e.sd;
    st.sp.mins(v) = e.vmin;
    st.sp.maxs(v) = e.vmax;
  }
}

// Level-variable counts and first-variable indices of structure s, level 1
// first.
inline void structure(PrepState& st, int s, int number, int depth, std::vector<int> counts,
                      std::vector<int> first, int branches) {
  st.sp.dsnum(s) = number;
  st.sp.depth(s) = depth;
  st.sp.dsbranches(s) = branches;
  for (int l = 1; l <= st.nlev; ++l) {
    st.sp.levcount(kez::lvix(st, l, s)) = counts[l - 1];
    st.sp.firstvar(kez::lvix(st, l, s)) = first[l - 1];
  }
}

// Three observations with IDs 1, 2 and 5, level-1 variables age and sex;
//   structure 4 (depth 3, 3 branches): level 2 x y, level 3 z;
//   structure 12 (depth 2, 2 branches): level 2 x z w v;
//   structure 7 (depth 2, never in the data): level 2 x v.
// Raw values: age 20 30 40; sex 1 1 1; structure 4: x 1 2 3, y 1.5 2.5 3.5,
// z 4 (a single level-3 branch); structure 12: x 5 7, z 6 8, w -1.5 -2.5,
// v 9 9. So x is 1 2 3 5 7 over all structures (mean 3.6, variance 5.8),
// z is 4 6 8 (mean 6, standard deviation 2) and met at levels 3 and 2.
inline constexpr int nvars3 = 16;
inline void threestructures(PrepState& st) {
  st.nds = 3;
  st.nlev = 3;
  st.nvars = nvars3;
  st.nv1 = 2;
  layout(st);
  const double nd = kez::nodatamean(), nan = kez::dnan();
  fill(st, {
               {"_id", 3, 8.0 / 3.0, 2.0816659994661326, 1, 5},
               {"_one", 3, 1, 0, 1, 1},
               {"age", 3, 30, 10, 20, 40},
               {"sex", 3, 1, 0, 1, 1},
               {"_branch2", 3, 4.0 / 3.0, 0.57735026918962573, 1, 2},  // 5
               {"x", 3, 2, 1, 1, 3},
               {"y", 3, 2.5, 1, 1.5, 3.5},
               {"z", 1, 4, nan, 4, 4},
               {"_branch2", 2, 1, 0, 1, 1},  // 9
               {"x", 2, 6, 1.4142135623730951, 5, 7},
               {"z", 2, 7, 1.4142135623730951, 6, 8},
               {"w", 2, -2, 0.70710678118654757, -2.5, -1.5},
               {"v", 2, 9, 0, 9, 9},
               {"_branch2", 0, nd, nan, 0, 0},  // 14
               {"x", 0, nd, nan, 0, 0},
               {"v", 0, nd, nan, 0, 0},
           });
  structure(st, 1, 4, 3, {2, 2, 1}, {1, 5, 8}, 3);
  structure(st, 2, 12, 2, {2, 4, 0}, {1, 9, 14}, 2);
  structure(st, 3, 7, 2, {2, 2, 0}, {1, 14, 17}, 0);
  // Repeated names point at their first entry.
  for (int v : {5, 9, 14}) st.sp.samename(v) = 5;
  for (int v : {6, 10, 15}) st.sp.samename(v) = 6;
  for (int v : {8, 11}) st.sp.samename(v) = 8;
  for (int v : {13, 16}) st.sp.samename(v) = 13;
  // Largest numbers of level-2 branches in an observation, of level-3
  // branches in an observation and in a level-2 branch.
  st.sp.branchmax(1) = 2;
  st.sp.branchmax(3) = 1;
  st.sp.branchmax(4) = 1;
  st.crossmeans = 1;
}

}  // namespace statfixture
