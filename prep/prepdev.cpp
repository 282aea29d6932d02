// Pooling of the statistics of a name over the data structures in which it
// occurs, the settling of the deviation codes from the means, their
// subtraction from each observation of the second pass, the selection sort
// of 8-character names, and small routines on integer and real vectors.
#include "prep/prepdev.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/specials.h"
#include "numeric/sumstats.h"
#include "prep/prepmsg.h"
#include "prep/prepspace.h"
#include "prep/prepstats.h"

namespace kez {

namespace {

// Entries of one block: the names listed at level l of structure s, plus
// _branch2 at level 2.
int blocklen(const PrepState& st, int l, int s) {
  return st.sp.levcount(lvix(st, l, s)) + (l == 2 ? 1 : 0);
}

// A name as the 8 characters of the name table.
std::string name8(std::string_view name) {
  std::string r(name.substr(0, std::min<std::size_t>(name.size(), 8)));
  r.resize(8, ' ');
  return r;
}

void swapname8(std::string& a, std::string& b) { std::swap(a, b); }

}  // namespace

void crossstat(const PrepState& st, std::string_view name, std::int64_t& n, double& mean,
               double& sd, double& vmin, double& vmax, std::string& conflict) {
  const PrepSpace& sp = st.sp;
  const std::string want = name8(name);
  std::int64_t ntot = 0;
  // The pooled moments: count, mean and sum of squared deviations, joined
  // occurrence by occurrence (no sum of squares that cancels against the
  // squared mean).
  double pn = 0.0, pmean = 0.0, pm2 = 0.0;
  int firstlev = 0;  // level of the first occurrence
  int firstent = 0;  // the first occurrence
  bool anyvalue = false;
  double lo = 0.0, hi = 0.0;

  for (int s = 1; s <= st.nds; ++s) {
    for (int l = 2; l <= sp.depth(s); ++l) {
      const int fv = sp.firstvar(lvix(st, l, s));
      const int e = blocklen(st, l, s);
      for (int v = fv; v < fv + e; ++v) {
        if (prepname(st, v) != want) continue;
        if (firstlev == 0) {
          firstlev = l;
          firstent = v;
        } else if (l != firstlev) {
          conflict = want;
        }
        const std::int64_t nv = sp.nvals(v);
        ntot += nv;
        if (nv > 0) {
          const double sdv = sp.sumsq(v);
          const double m2v = nv > 1 ? static_cast<double>(nv - 1) * sdv * sdv : 0.0;
          mompool(pn, pmean, pm2, static_cast<double>(nv), sp.sums(v), m2v);
          // Only occurrences with values bound the pooled range: a block
          // that never occurred in the data has no minimum or maximum.
          if (!anyvalue || sp.mins(v) < lo) lo = sp.mins(v);
          if (!anyvalue || sp.maxs(v) > hi) hi = sp.maxs(v);
          anyvalue = true;
        }
      }
    }
  }

  n = ntot;
  if (ntot == 0) {
    // Nothing to pool: the occurrences' own statistics stand.
    mean = nodatamean();
    sd = dnan();
    vmin = firstent > 0 ? sp.mins(firstent) : 0.0;
    vmax = firstent > 0 ? sp.maxs(firstent) : 0.0;
    return;
  }
  const double nt = static_cast<double>(ntot);
  mean = pmean;
  vmin = lo;
  vmax = hi;
  if (ntot <= 1) {
    sd = dnan();
  } else if (lo == hi) {
    sd = 0.0;
  } else {
    sd = std::sqrt(std::max(0.0, pm2 / (nt - 1.0)));
  }
}

std::string crosspool(PrepState& st) {
  PrepSpace& sp = st.sp;
  std::string conflict(noconflict);
  for (int v = 1; v <= st.nvars; ++v) {
    if (sp.samename(v) != v) continue;
    std::int64_t n;
    double mean, sd, lo, hi;
    crossstat(st, prepname(st, v), n, mean, sd, lo, hi, conflict);
    if (n == 0) continue;
    // The pooled count is shown in the summary; it must fit its 32 bits.
    if (n > std::numeric_limits<std::int32_t>::max()) bugstop({1, 1});
    for (int w = v; w <= st.nvars; ++w) {
      if (sp.samename(w) != v) continue;
      sp.nvals(w) = static_cast<std::int32_t>(n);
      sp.sums(w) = mean;
      sp.sumsq(w) = sd;
      sp.mins(w) = lo;
      sp.maxs(w) = hi;
    }
  }
  return conflict;
}

void devfix(PrepState& st) {
  PrepSpace& sp = st.sp;
  const float code = devmean();

  // 1. Level-1 variables: their own mean.
  for (int v = 3; v <= st.nv1 + 2; ++v)
    if (sp.devcode(v) == code) sp.devcode(v) = static_cast<float>(sp.sums(v));

  // 2. Deeper levels: the own mean, or the pooled mean of a repeated name,
  // which every later entry of that name still waiting for its mean shares.
  for (int s = 1; s <= st.nds; ++s) {
    for (int l = 2; l <= sp.depth(s); ++l) {
      const int fv = sp.firstvar(lvix(st, l, s));
      const int e = blocklen(st, l, s);
      for (int v = fv; v < fv + e; ++v) {
        if (sp.devcode(v) != code) continue;
        if (st.crossmeans == 0 || sp.samename(v) != v) {
          sp.devcode(v) = static_cast<float>(sp.sums(v));
          continue;
        }
        std::int64_t n;
        double mean, sd, lo, hi;
        std::string ignored;
        crossstat(st, prepname(st, v), n, mean, sd, lo, hi, ignored);
        const float pooled = static_cast<float>(mean);
        sp.devcode(v) = pooled;
        for (int w = v + 1; w <= st.nvars; ++w)
          if (sp.samename(w) == v && sp.devcode(w) == code) sp.devcode(w) = pooled;
      }
    }
  }
}

int devapply(ObsEdit obs, const StructTabs& st, Table<const float> devcode) {
  const int nlev = st.nlev, k = obs.k, s = obs.s;
  if (obs.stidx.size() < k || obs.nodetab.size() < 2 * static_cast<std::int64_t>(s) ||
      (nlev > 1 && obs.lvloff.size() < static_cast<std::int64_t>(nlev - 1) * k))
    bugstop({1, 1});
  float* valvec = obs.valvec.data();
  const std::int64_t r = obs.valvec.size();
  const std::int32_t* nodetab = obs.nodetab.data();
  const float* code = devcode.data();
  // Subtracts the codes of entries fv .. fv + e - 1 from the values x; the
  // entry whose difference leaves the single range, else 0.
  auto subtract = [code](float* x, int fv, int e) {
    for (int i = 1; i <= e; ++i) {
      x[i - 1] -= code[fv + i - 2];
      if (!std::isfinite(x[i - 1])) return fv + i - 1;
    }
    return 0;
  };
  // _id, _one and the level-1 values. A block whose codes are all 0.0 is
  // left as it is.
  const int nlead = st.nvarlev(1) + 2;
  if (nlead > r || nlead > devcode.size()) bugstop({1, 1});
  if (!rallzero(code, nlead))
    if (const int v = subtract(valvec, 1, nlead)) return v;

  // Every branch of levels 2 and deeper, block by block.
  int b12[2] = {1, 0};
  for (int b = 1; b <= k; ++b) {
    const int sx = obs.stidx(b);
    if (sx < 1 || sx > st.nds) bugstop({1, 1});
    const std::int64_t col = static_cast<std::int64_t>(sx - 1) * nlev;
    b12[1] = b;
    for (int l = 2; l <= st.depth(sx); ++l) {
      const int e = st.nvarlev(col + l) + (l == 2 ? 1 : 0);
      const int fv = st.firstvar(col + l);
      if (fv < 1 || fv - 1 + static_cast<std::int64_t>(e) > devcode.size()) bugstop({1, 1});
      if (rallzero(code + (fv - 1), e)) continue;
      const int n = branchsize(2, b12, l, s, nodetab);
      const std::int64_t off = obs.lvloff(static_cast<std::int64_t>(nlev - 1) * (b - 1) + l - 1);
      if (n > 0 && (off < 0 || off + static_cast<std::int64_t>(n) * e > r)) bugstop({1, 1});
      for (int j = 1; j <= n; ++j)
        if (const int v = subtract(valvec + off + static_cast<std::int64_t>(j - 1) * e, fv, e))
          return v;
    }
  }
  return 0;
}

void devrange(const PrepState& st, int v, std::int64_t obsno, std::int32_t id) {
  std::string name(prepname(st, v));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const float code = st.sp.devcode(v);
  both([&](int ch) {
    writeline(ch, "");
    int col = 1;
    wraptext(ch, col, 72, true, false,
             "ERROR: the value of variable '" + name +
                 "' minus the value subtracted from it (dev=");
    msgreal(ch, col, 72, false, -8, code);
    wraptext(ch, col, 72, false, false,
             ") is beyond the range of single precision in observation ");
    msgint(ch, col, 72, false, obsno);
    wraptext(ch, col, 72, false, false, " (ID=");
    msgint(ch, col, 72, false, id);
    wraptext(ch, col, 72, false, true, ").");
  });
  endrun(1);
}

int sortnames8(std::string* names, int n, int distinct) {
  if (n < 1) return 0;
  // Selection: the first of the smallest remaining names comes forward.
  for (int i = 1; i < n; ++i) {
    int m = i;
    for (int j = i + 1; j <= n; ++j)
      if (names[j - 1] < names[m - 1]) m = j;
    if (m != i) swapname8(names[i - 1], names[m - 1]);
  }
  if (distinct == 0) return n;
  int u = 1;
  for (int i = 2; i <= n; ++i) {
    if (names[i - 1] != names[u - 1]) {
      ++u;
      if (u != i) names[u - 1] = names[i - 1];
    }
  }
  return u;
}

std::int32_t imin(const std::int32_t* x, std::int64_t n) {
  if (n <= 0) return 0;
  std::int32_t m = x[0];
  for (std::int64_t i = 1; i < n; ++i) m = std::min(m, x[i]);
  return m;
}

std::int64_t rcount(const float* x, std::int64_t n, float value) {
  std::int64_t c = 0;
  for (std::int64_t i = 0; i < n; ++i)
    if (x[i] == value) ++c;
  return c;
}

int requal(const float* x, const float* y, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i)
    if (!(x[i] == y[i])) return 0;
  return 1;
}

int rallzero(const float* x, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i)
    if (!(x[i] == 0.0f)) return 0;
  return 1;
}

}  // namespace kez
