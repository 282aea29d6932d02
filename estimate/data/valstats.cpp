// Summary statistics of the data that the models use. valsumm keeps one
// record of a variable: its distinct values with their counts while they fit
// in the record's slots, then its count, sum, sum of squares, minimum and
// maximum (all in single precision) with the running mean and sum of squared
// deviations in double precision, or nothing when the record is too small
// for the moments. The data-structure records count the structure
// number of each level-2 branch and of each record the models use.
#include "estimate/data/valstats.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/exprcode.h"
#include "common/fatal.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modeltype.h"
#include "numeric/sumstats.h"

namespace kez {

namespace {

// Record states, read from cnt(1).
constexpr std::int32_t momnew = -1;   // moments, no value yet
constexpr std::int32_t moments = -2;  // moments
constexpr std::int32_t givenup = -3;  // further values ignored

// Slots that the moments take.
constexpr int momslots = 5;

// A slot that holds no value yet.
bool isfree(float v, std::int32_t c) { return c == 0 && v == freeslot; }

// The running mean and sum of squared deviations of n values, x's w
// occurrences included (the update kezprep's statistics use too).
void addvalue(MomState& s, double n, double x, double w) { momadd(s.mean, s.m2, n, x, w); }

}  // namespace

MomState momload(const std::int32_t* cnt) {
  MomState s;
  std::memcpy(&s.mean, cnt + 1, sizeof s.mean);
  std::memcpy(&s.m2, cnt + 3, sizeof s.m2);
  return s;
}

void momstore(std::int32_t* cnt, MomState s) {
  std::memcpy(cnt + 1, &s.mean, sizeof s.mean);
  std::memcpy(cnt + 3, &s.m2, sizeof s.m2);
}

void valsumm(float x, float* val, std::int32_t* cnt, int n) {
  if (n <= 0) return;
  if (cnt[0] == momnew) {
    if (n < momslots) {
      cnt[0] = givenup;
      return;
    }
    val[0] = 1.0f;
    val[1] = x;
    val[2] = x * x;
    val[3] = x;
    val[4] = x;
    momstore(cnt, {x, 0.0});
    cnt[0] = moments;
    return;
  }
  if (cnt[0] == moments) {
    if (n < momslots) return;
    val[0] = val[0] + 1.0f;
    val[1] = val[1] + x;
    val[2] = val[2] + x * x;
    val[3] = std::min(val[3], x);
    val[4] = std::max(val[4], x);
    MomState s = momload(cnt);
    addvalue(s, static_cast<double>(val[0]), x, 1.0);
    momstore(cnt, s);
    return;
  }
  if (cnt[0] < 0) return;

  // The frequency form: the slot of x, or the first free one. A slot that
  // holds -99999 with a count is a value like any other.
  for (int i = 0; i < n; ++i) {
    if (isfree(val[i], cnt[i])) {
      val[i] = x;
      cnt[i] = 1;
      return;
    }
    if (val[i] == x) {
      cnt[i] += 1;
      return;
    }
  }
  // Every slot holds another value.
  if (n < momslots) {
    cnt[0] = givenup;
    return;
  }
  float c = 1.0f, sum = x, sumsq = x * x, lo = x, hi = x;
  MomState st;
  double dc = 0.0;
  for (int i = 0; i < n; ++i) {
    const float ci = static_cast<float>(cnt[i]);
    c = c + ci;
    sum = sum + ci * val[i];
    sumsq = sumsq + ci * (val[i] * val[i]);
    lo = std::min(lo, val[i]);
    hi = std::max(hi, val[i]);
    dc += cnt[i];
    addvalue(st, dc, val[i], cnt[i]);
  }
  addvalue(st, dc + 1.0, x, 1.0);
  val[0] = c;
  val[1] = sum;
  val[2] = sumsq;
  val[3] = lo;
  val[4] = hi;
  momstore(cnt, st);
  cnt[0] = moments;
}

void dsfreqadd(DsFreq& f, int j, std::int32_t sn) {
  const std::int64_t d = f.structs.size();
  if (j < 1 || j > 3 || f.counts.size() < 3 * d) bugstop({f.filelvl, f.scrlvl});
  const float want = static_cast<float>(sn);
  for (std::int64_t i = 1; i <= d; ++i) {
    if (f.structs(i) == want) {
      f.counts((j - 1) * d + i) += 1;
      return;
    }
  }
  bugstop({f.filelvl, f.scrlvl});
}

namespace {

// Whether the tables hold nrec records of n slots.
bool recsok(const StatRecs& sr) {
  if (sr.n < 0 || sr.nrec < 0) return false;
  if (sr.n == 0 || sr.nrec == 0) return true;
  if (sr.n > std::numeric_limits<int>::max()) return false;
  const std::int64_t need = sr.n * sr.nrec;
  return need / sr.nrec == sr.n && sr.val.size() >= need && sr.cnt.size() >= need;
}

// Value and count columns of record j (1-based).
float* valof(StatRecs& sr, std::int64_t j) { return sr.val.data() + (j - 1) * sr.n; }
std::int32_t* cntof(StatRecs& sr, std::int64_t j) { return sr.cnt.data() + (j - 1) * sr.n; }

}  // namespace

void statadd(StatRecs& sr, std::int64_t j, float x, InfoLevels lv) {
  if (!recsok(sr) || j < 1 || j > sr.nrec) bugstop(lv);
  valsumm(x, valof(sr, j), cntof(sr, j), static_cast<int>(sr.n));
}

void statsprep(StatRecs& sr, const SpecTabs& t, std::int64_t nmodel, InfoLevels lv) {
  if (!recsok(sr) || nmodel < 0 || nmodel > t.modeltype.size() ||
      nmodel > t.statvarptr.size() || nmodel > t.meqstart.size())
    bugstop(lv);
  // Every block lies inside the records, every Tobit header inside the
  // model-equation code, before anything is written.
  auto block = [&](std::int64_t m, std::int64_t& r, std::int64_t& q) {
    statvarblock(t.statvarptr(m), sr.nrec, r, q);
    if (q != 0 && (r < 1 || q < 0 || r + q - 1 > sr.nrec)) bugstop(lv);
  };
  auto word = [&](std::int64_t m, std::int64_t w) {
    const std::int64_t h = t.meqstart(m);
    if (h < 1 || h + w - 1 > t.meqcode.size()) bugstop(lv);
    return t.meqcode(h + w - 1);
  };
  // The Tobit header: whether it has a lower and an upper limit.
  auto tobitlims = [&](std::int64_t m, bool& lower, bool& upper) {
    lower = word(m, 3) == 1;
    upper = (lower ? word(m, 5) : word(m, 3)) == 2;
  };
  for (std::int64_t m = 1; m <= nmodel; ++m) {
    std::int64_t r = 0, q = 0;
    block(m, r, q);
    if (modeltypeof(t.modeltype(m)) == ModelType::tobit && q > 1) {
      bool lower = false, upper = false;
      tobitlims(m, lower, upper);
    }
  }

  // 1. Every slot free.
  const std::int64_t all = sr.n * sr.nrec;
  std::fill(sr.val.data(), sr.val.data() + all, freeslot);
  std::fill(sr.cnt.data(), sr.cnt.data() + all, 0);
  if (sr.n == 0) return;

  // 2. The models' blocks.
  auto startmoments = [&](std::int64_t j) { cntof(sr, j)[0] = momnew; };
  for (std::int64_t m = 1; m <= nmodel; ++m) {
    std::int64_t r = 0, q = 0;
    block(m, r, q);
    switch (modeltypeof(t.modeltype(m))) {
      case ModelType::hazard:  // the four duration slots
        if (q > 3) {
          for (std::int64_t j = r; j <= r + 3; ++j) startmoments(j);
        }
        break;
      case ModelType::continuous:  // the outcome
        if (q > 0) startmoments(r);
        break;
      case ModelType::tobit: {  // the censoring categories, then the outcomes between the limits
        if (q <= 1) break;
        bool lower = false, upper = false;
        tobitlims(m, lower, upper);
        float* val = valof(sr, r);
        auto preset = [&](std::int64_t i, float v) {
          if (i <= sr.n) val[i - 1] = v;
        };
        if (lower) {
          preset(1, 1.0f);
          preset(2, 2.0f);
          preset(3, 3.0f);
        }
        if (upper) {
          if (val[0] == 1.0f) {
            preset(4, 4.0f);
            preset(5, 5.0f);
          } else {
            preset(1, 3.0f);
            preset(2, 4.0f);
            preset(3, 5.0f);
          }
        }
        startmoments(r + 1);
        break;
      }
      default:
        break;
    }
  }
}

void statsvars(std::int64_t l, int v, Table<const std::int32_t> codes, StatRecs& sr,
               std::int64_t first, const DataRec& rec) {
  // Internal errors reach both the output file and the screen.
  constexpr int lvl = 1;
  if (l < 0 || l > codes.size() || v < 0 || !recsok(sr) || (l > 0 && first < 1) ||
      first - 1 + l > sr.nrec)
    bugstop({lvl, lvl});
  for (std::int64_t i = 1; i <= l; ++i) {
    const std::int64_t code = codes(i);
    if (code < 1) bugstop({lvl, lvl});
    std::int64_t codelev = 0, codeindex = 0;
    splitcode(code, v, codelev, codeindex);
    const int lev = static_cast<int>(codelev);
    const int index = static_cast<int>(codeindex);
    // The variable must be one that the record view can find.
    if (lev < 1 || lev > rec.nlev || index < 1 || rec.valvec == nullptr) bugstop({lvl, lvl});
    if (rec.varcount != nullptr && index > rec.varcount[lev - 1]) bugstop({lvl, lvl});
    if (lev >= 2 && (rec.pos == nullptr || rec.lvloff == nullptr || rec.pos[1] < 1 ||
                     rec.pos[1] > rec.k || (lev >= 3 && rec.varcount == nullptr)))
      bugstop({lvl, lvl});
    const std::int64_t at = rec.valpos(lev, index);
    if (at < 1 || at > rec.r) bugstop({lvl, lvl});
    const std::int64_t j = first + i - 1;
    valsumm(rec.valvec[at - 1], valof(sr, j), cntof(sr, j), static_cast<int>(sr.n));
  }
}

}  // namespace kez
