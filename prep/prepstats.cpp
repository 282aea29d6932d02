// Summary statistics of the raw values: accumulation over the observations
// of the first pass (every value taken from single to double precision
// first), and the means and standard deviations computed from the sums.
#include "prep/prepstats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/dstree.h"
#include "common/fatal.h"

namespace kez {

namespace {

// One value into the statistics of entry v (1-based). A NaN enters the sums
// but, failing both comparisons, never the minimum or the maximum.
inline void accumulate(int v, double x, std::int32_t* nval, double* sum, double* sumsq,
                       double* vmin, double* vmax) {
  std::int32_t& n = nval[v - 1];
  if (n == std::numeric_limits<std::int32_t>::max()) bugstop(1, 1);
  n += 1;
  sum[v - 1] += x;
  sumsq[v - 1] += x * x;
  if (x < vmin[v - 1]) vmin[v - 1] = x;
  if (x > vmax[v - 1]) vmax[v - 1] = x;
}

// Values of one branch of level l of a structure: its listed variables, plus
// _branch2 at level 2.
inline int blocksize(const std::int32_t* nv, int l) { return nv[l - 1] + (l == 2 ? 1 : 0); }

}  // namespace

void statacc(const float* valvec, int k, int s, const std::int32_t* nodetab,
             const std::int32_t* lvloff, const std::int32_t* stidx, int nlev, int nds,
             const std::int32_t* depth, const std::int32_t* nvarlev,
             const std::int32_t* firstvar, std::int64_t obsno, std::int32_t* nval, double* sum,
             double* sumsq, double* vmin, double* vmax, std::int32_t* brcount,
             std::int32_t* started, int& allstarted) {
  // _id, _one and the level-1 values lead the value vector.
  const int nlead = nvarlev[0] + 2;
  // Value at a 0-based position of the vector.
  auto value = [&](std::int64_t pos) { return static_cast<double>(valvec[pos]); };
  auto tab = [&](const std::int32_t* t, int st, int l) {
    return t[static_cast<std::int64_t>(st - 1) * nlev + l - 1];
  };
  auto offset = [&](int b, int l) {
    return lvloff[static_cast<std::int64_t>(nlev - 1) * (b - 1) + l - 2];
  };

  // 1. The first observation starts the minima and maxima of the leading entries.
  if (obsno == 1) {
    for (int v = 1; v <= nlead; ++v) vmin[v - 1] = vmax[v - 1] = value(v - 1);
  }

  // 2. The leading entries: one value each per observation.
  for (int v = 1; v <= nlead; ++v) accumulate(v, value(v - 1), nval, sum, sumsq, vmin, vmax);

  // 3. Branches per structure, and the start of the minima and maxima of
  // each block from the first branch in which it occurs.
  int b12[2] = {1, 0};  // branch numbers of levels 1 and 2
  for (int b = 1; b <= k; ++b) {
    const int st = stidx[b - 1];
    brcount[st - 1] += 1;
    if (allstarted) continue;
    b12[1] = b;
    for (int l = 2; l <= depth[st - 1]; ++l) {
      std::int32_t& flag = started[static_cast<std::int64_t>(st - 1) * (nlev - 1) + l - 2];
      if (flag != 0 || branchsize(2, b12, l, s, nodetab) < 1) continue;
      const int e = blocksize(nvarlev + static_cast<std::int64_t>(st - 1) * nlev, l);
      const int fv = tab(firstvar, st, l);
      const std::int64_t off = offset(b, l);
      for (int i = 1; i <= e; ++i) vmin[fv + i - 2] = vmax[fv + i - 2] = value(off + i - 1);
      flag = 1;
      // Every block of every structure started?
      int all = 1;
      for (int st2 = 1; st2 <= nds && all; ++st2) {
        for (int l2 = 2; l2 <= depth[st2 - 1]; ++l2) {
          if (started[static_cast<std::int64_t>(st2 - 1) * (nlev - 1) + l2 - 2] == 0) {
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
    const int st = stidx[b - 1];
    b12[1] = b;
    for (int l = 2; l <= depth[st - 1]; ++l) {
      const int n = branchsize(2, b12, l, s, nodetab);
      const int e = blocksize(nvarlev + static_cast<std::int64_t>(st - 1) * nlev, l);
      const int fv = tab(firstvar, st, l);
      const std::int64_t off = offset(b, l);
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= e; ++i) {
          accumulate(fv + i - 1, value(off + static_cast<std::int64_t>(j - 1) * e + (i - 1)),
                     nval, sum, sumsq, vmin, vmax);
        }
      }
    }
  }
}

void statfin(int nvars, int nds, int nlev, const std::int32_t* nvarlev,
             const std::int32_t* firstvar, std::int64_t nobs, const std::int32_t* nval,
             const std::int32_t* depth, double* sum, double* sumsq, const double* vmin,
             const double* vmax) {
  // 1. No observation: no variable has a value.
  if (nobs == 0) {
    for (int v = 1; v <= nvars; ++v) {
      sum[v - 1] = nodatamean();
      sumsq[v - 1] = dnan();
    }
    return;
  }

  // 2. One entry: the mean into sum, the standard deviation into sumsq.
  auto finish = [&](int v) {
    const std::int32_t count = nval[v - 1];
    if (count == 0) {
      // A block that never occurred in the data.
      sum[v - 1] = nodatamean();
      sumsq[v - 1] = dnan();
      return;
    }
    const double n = count;
    const bool constant = vmin[v - 1] == vmax[v - 1];
    const double mean = constant ? vmin[v - 1] : sum[v - 1] / n;
    double sd;
    if (count <= 1) {
      sd = dnan();
    } else if (constant) {
      sd = 0.0;
    } else {
      sd = std::sqrt(std::max(0.0, (sumsq[v - 1] / n - mean * mean) * n / (n - 1)));
    }
    sum[v - 1] = mean;
    sumsq[v - 1] = sd;
  };

  const int nlead = nvarlev[0] + 2;
  for (int v = 1; v <= nlead; ++v) finish(v);
  for (int st = 1; st <= nds; ++st) {
    const std::int32_t* nv = nvarlev + static_cast<std::int64_t>(st - 1) * nlev;
    for (int l = 2; l <= depth[st - 1]; ++l) {
      const int fv = firstvar[static_cast<std::int64_t>(st - 1) * nlev + l - 1];
      const int e = blocksize(nv, l);
      for (int i = 1; i <= e; ++i) finish(fv + i - 1);
    }
  }
}

}  // namespace kez
