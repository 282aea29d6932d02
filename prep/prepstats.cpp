// Summary statistics of the raw values: accumulation over the observations
// of the first pass (every value taken from single to double precision
// first, the moments updated value by value), and the means and standard
// deviations computed from them.
#include "prep/prepstats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/dstree.h"
#include "common/fatal.h"
#include "numeric/sumstats.h"

namespace kez {

namespace {

// The tables of the statistics as plain arrays, once their lengths are known
// to cover every entry the run names.
struct Acc {
  std::int32_t* nval;
  double *mean, *m2, *vmin, *vmax;
};

// One value into the statistics of entry v (1-based). A NaN enters the
// moments but, failing both comparisons, never the minimum or the maximum.
inline void accumulate(int v, double x, std::int32_t* nval, double* mean, double* m2,
                       double* vmin, double* vmax) {
  std::int32_t& n = nval[v - 1];
  if (n == std::numeric_limits<std::int32_t>::max()) bugstop({1, 1});
  n += 1;
  momadd(mean[v - 1], m2[v - 1], static_cast<double>(n), x, 1.0);
  if (x < vmin[v - 1]) vmin[v - 1] = x;
  if (x > vmax[v - 1]) vmax[v - 1] = x;
}

// Values of one branch of level l of a structure: its listed variables, plus
// _branch2 at level 2.
inline int blocksize(const std::int32_t* nv, int l) { return nv[l - 1] + (l == 2 ? 1 : 0); }

// The largest name-table entry the structure tables name: the last entry of
// the level-1 block and of every block of every structure.
std::int64_t lastentry(const StructTabs& st) {
  const int nlev = st.nlev;
  if (st.nds < 1 || st.depth.size() < st.nds ||
      st.nvarlev.size() < static_cast<std::int64_t>(nlev) * st.nds ||
      st.firstvar.size() < static_cast<std::int64_t>(nlev) * st.nds)
    bugstop({1, 1});
  std::int64_t last = static_cast<std::int64_t>(st.nvarlev(1)) + 2;
  for (int s = 1; s <= st.nds; ++s) {
    const std::int64_t row = static_cast<std::int64_t>(s - 1) * nlev;
    if (st.depth(s) > nlev) bugstop({1, 1});
    for (int l = 2; l <= st.depth(s); ++l)
      last = std::max<std::int64_t>(
          last, static_cast<std::int64_t>(st.firstvar(row + l)) + st.nvarlev(row + l) + (l == 2 ? 0 : -1));
  }
  return last;
}

// The statistics' tables, checked to hold n entries each.
Acc tables(VarStats& stats, std::int64_t n) {
  if (stats.nval.size() < n || stats.mean.size() < n || stats.m2.size() < n ||
      stats.vmin.size() < n || stats.vmax.size() < n)
    bugstop({1, 1});
  return {stats.nval.data(), stats.mean.data(), stats.m2.data(), stats.vmin.data(),
          stats.vmax.data()};
}

// The number of entries all five tables hold.
std::int64_t entries(const VarStats& stats) {
  return std::min({stats.nval.size(), stats.mean.size(), stats.m2.size(), stats.vmin.size(),
                   stats.vmax.size()});
}

}  // namespace

void statacc(const ObsView& obs, const StructTabs& st, std::int64_t obsno,
             VarStats stats, Table<std::int32_t> brcount, Table<std::int32_t> started,
             int& allstarted) {
  const int nlev = st.nlev, nds = st.nds, k = obs.k, s = obs.s;
  const std::int64_t nent = entries(stats);
  std::int32_t* const nval = stats.nval.data();
  double* const mean = stats.mean.data();
  double* const m2 = stats.m2.data();
  double* const vmin = stats.vmin.data();
  double* const vmax = stats.vmax.data();
  if (nds < 1 || st.depth.size() < nds ||
      st.nvarlev.size() < static_cast<std::int64_t>(nlev) * nds ||
      st.firstvar.size() < static_cast<std::int64_t>(nlev) * nds || brcount.size() < nds ||
      started.size() < static_cast<std::int64_t>(nds) * (nlev - 1) || obs.stidx.size() < k ||
      obs.nodetab.size() < 2 * static_cast<std::int64_t>(s) ||
      (nlev > 1 && obs.lvloff.size() < static_cast<std::int64_t>(nlev - 1) * k))
    bugstop({1, 1});
  const float* valvec = obs.valvec.data();
  const std::int64_t r = obs.valvec.size();
  const std::int32_t* nodetab = obs.nodetab.data();
  const std::int32_t* nvarlev = st.nvarlev.data();
  const std::int32_t* depth = st.depth.data();
  // _id, _one and the level-1 values lead the value vector.
  const int nlead = nvarlev[0] + 2;
  if (nlead > r || nlead > nent) bugstop({1, 1});
  auto tab = [&](Table<const std::int32_t> t, int sx, int l) {
    return t(static_cast<std::int64_t>(sx - 1) * nlev + l);
  };
  auto offset = [&](int b, int l) {
    return obs.lvloff(static_cast<std::int64_t>(nlev - 1) * (b - 1) + l - 1);
  };
  auto stidx = [&](int b) {
    const std::int32_t sx = obs.stidx(b);
    if (sx < 1 || sx > nds || depth[sx - 1] > nlev) bugstop({1, 1});
    return sx;
  };

  // 1. The first observation starts the minima and maxima of the leading entries.
  if (obsno == 1) {
    for (int v = 1; v <= nlead; ++v) vmin[v - 1] = vmax[v - 1] = valvec[v - 1];
  }

  // 2. The leading entries: one value each per observation.
  for (int v = 1; v <= nlead; ++v) accumulate(v, valvec[v - 1], nval, mean, m2, vmin, vmax);

  // 3. Branches per structure, and the start of the minima and maxima of
  // each block from the first branch in which it occurs.
  int b12[2] = {1, 0};  // branch numbers of levels 1 and 2
  for (int b = 1; b <= k; ++b) {
    const int sx = stidx(b);
    brcount(sx) += 1;
    if (allstarted) continue;
    b12[1] = b;
    for (int l = 2; l <= depth[sx - 1]; ++l) {
      std::int32_t& flag = started(static_cast<std::int64_t>(sx - 1) * (nlev - 1) + l - 1);
      if (flag != 0 || branchsize(2, b12, l, s, nodetab) < 1) continue;
      const int e = blocksize(nvarlev + static_cast<std::int64_t>(sx - 1) * nlev, l);
      const int fv = tab(st.firstvar, sx, l);
      const std::int64_t off = offset(b, l);
      if (fv < 1 || fv - 1 + static_cast<std::int64_t>(e) > nent || off < 0 || off + e > r)
        bugstop({1, 1});
      for (int i = 1; i <= e; ++i) vmin[fv + i - 2] = vmax[fv + i - 2] = valvec[off + i - 1];
      flag = 1;
      // Every block of every structure started?
      int all = 1;
      for (int s2 = 1; s2 <= nds && all; ++s2) {
        for (int l2 = 2; l2 <= depth[s2 - 1]; ++l2) {
          if (started(static_cast<std::int64_t>(s2 - 1) * (nlev - 1) + l2 - 1) == 0) {
            all = 0;
            break;
          }
        }
      }
      allstarted = all;
    }
  }

  // 4. Every value of every branch of levels 2 and below.
  for (int b = 1; b <= k; ++b) {
    const int sx = stidx(b);
    b12[1] = b;
    for (int l = 2; l <= depth[sx - 1]; ++l) {
      const int n = branchsize(2, b12, l, s, nodetab);
      const int e = blocksize(nvarlev + static_cast<std::int64_t>(sx - 1) * nlev, l);
      const int fv = tab(st.firstvar, sx, l);
      const std::int64_t off = offset(b, l);
      if (n > 0 && (fv < 1 || fv - 1 + static_cast<std::int64_t>(e) > nent || off < 0 ||
                    off + static_cast<std::int64_t>(n) * e > r))
        bugstop({1, 1});
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= e; ++i) {
          accumulate(fv + i - 1, valvec[off + static_cast<std::int64_t>(j - 1) * e + (i - 1)],
                     nval, mean, m2, vmin, vmax);
        }
      }
    }
  }
}

void statfin(int nvars, const StructTabs& st, std::int64_t nobs, VarStats stats) {
  const Acc a = tables(stats, nvars);
  // 1. No observation: no variable has a value.
  if (nobs == 0) {
    for (int v = 1; v <= nvars; ++v) {
      a.mean[v - 1] = nodatamean();
      a.m2[v - 1] = dnan();
    }
    return;
  }
  if (lastentry(st) > nvars) bugstop({1, 1});

  // 2. One entry: the standard deviation into m2; a constant variable's
  // mean is its value.
  auto finish = [&](int v) {
    const std::int32_t count = a.nval[v - 1];
    if (count == 0) {
      // A block that never occurred in the data.
      a.mean[v - 1] = nodatamean();
      a.m2[v - 1] = dnan();
      return;
    }
    const double n = count;
    const bool constant = a.vmin[v - 1] == a.vmax[v - 1];
    double sd;
    if (count <= 1) {
      sd = dnan();
    } else if (constant) {
      sd = 0.0;
    } else {
      sd = std::sqrt(std::max(0.0, a.m2[v - 1] / (n - 1)));
    }
    if (constant) a.mean[v - 1] = a.vmin[v - 1];
    a.m2[v - 1] = sd;
  };

  const int nlev = st.nlev;
  const int nlead = st.nvarlev(1) + 2;
  for (int v = 1; v <= nlead; ++v) finish(v);
  for (int s = 1; s <= st.nds; ++s) {
    const std::int64_t row = static_cast<std::int64_t>(s - 1) * nlev;
    for (int l = 2; l <= st.depth(s); ++l) {
      const int fv = st.firstvar(row + l);
      const int e = st.nvarlev(row + l) + (l == 2 ? 1 : 0);
      for (int i = 1; i <= e; ++i) finish(fv + i - 1);
    }
  }
}

}  // namespace kez
