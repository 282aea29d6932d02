// The summary statistics of the statement echo: moments rows and
// frequency tables of the records that the data pass filled, the per-model
// block of outcome and further variables, and the rows of the regressor and
// spline tables. Nothing here changes a record.
#include "estimate/run/echostats.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/channels.h"
#include "common/exprcode.h"
#include "common/fatal.h"
#include "common/fixfmt.h"
#include "common/numwriter.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modeltype.h"

namespace kez {

namespace {

// The marker of a free slot: freqcats ends a frequency record at a slot that holds count 0 with
// this value, and momentsrow reads it in val[0] as no observations.
constexpr float freeval = -99999.0f;

// True when v is a whole number that an integer field can hold.
bool whole(double v, std::int64_t& i) {
  // The bound keeps the cast to int64 in range, and NaN fails the negated test, so it is never
  // whole; 3.0 gives i = 3, while 2.5 returns false and leaves i alone.
  if (!(std::fabs(v) < 9.0e18) || v != std::floor(v)) return false;
  i = static_cast<std::int64_t>(v);
  return true;
}

// An integer in w columns when v is whole, else writereal's text.
std::string wholeor(double v, int w, int skip, int rw) {
  std::int64_t i = 0;
  // A whole value prints as an integer right-aligned in w columns, and any other value goes
  // through realtext with skip and rw.
  if (whole(v, i)) return inttext(i, w);
  return realtext(v, skip, rw, 0);
}

// A negative width gives an empty string rather than a huge one.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }
std::string dashes(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), '-'); }

// The column header shared by the moments rows, the hazard block and statshead; each caller writes
// its own label column before it.
const std::string momcols =
    blanks(6) + "#" + blanks(8) + "Mean" + blanks(5) + "Std Dev" + blanks(9) + "Min" + blanks(9) +
    "Max";

// The Tobit outcome types 1 to 5.
const char* const tobitlabel[] = {"outcome < lower limit", "outcome = lower limit",
                                  "uncensored outcome   ", "outcome = upper limit",
                                  "outcome > upper limit"};

// The mean and standard deviation of a moments record, in double precision
// from the running mean and sum of squared deviations that the record keeps
// beside its sums (no finite value overflows them, where the single-precision
// sum of squares would).
void meansd(const float* val, const std::int32_t* cnt, double n, double& mean, double& sd) {
  mean = 0.0;
  sd = 0.0;
  // Fewer than one observation, or a NaN count, leaves mean and sd at 0.
  if (!(n >= 1.0)) return;
  // Equal min and max mean every value is the same, so the mean is that value and the sd stays 0
  // without reading the running state.
  if (val[3] == val[4]) {
    mean = val[3];
    return;
  }
  // momload reads the running mean and m2 from the count slots; the sd is the sample one,
  // sqrt(m2/(n-1)) clamped at 0, so n = 3 with m2 = 8 gives 2.
  const MomState st = momload(cnt);
  mean = st.mean;
  if (n > 1.0) sd = std::sqrt(std::max(st.m2 / (n - 1.0), 0.0));
}

void momentsrow(int ch, const StatLabel& label, const float* val, const std::int32_t* cnt,
                int mode, std::int64_t nslot, int fl, int sl) {
  // The row reads val[0] to val[4], so a record of 4 or fewer slots prints nothing.
  if (nslot <= 4) return;
  if (label.width > 10) bugstop({fl, sl});
  const float n = val[0] == freeval ? 0.0f : val[0];
  double mean = 0.0, sd = 0.0;
  meansd(val, cnt, n, mean, sd);
  // Mode 1 writes the header first; its "|" sits one column past the padded label (3 + 8 + 1 = 12
  // blanks, or 3 + 10 + 1 = 14), matching the row's " |".
  if (mode == 1) {
    if (label.width == 8) {
      writeline(ch, "");
      writeline(ch, blanks(12) + "|" + momcols);
      writeline(ch, blanks(3) + dashes(9) + "+" + dashes(55));
    } else {
      writeline(ch, "");
      writeline(ch, blanks(14) + "|" + momcols);
      writeline(ch, blanks(3) + dashes(11) + "+" + dashes(55));
    }
  }
  // The label is cut to its width and then padded to it, so every row's "|" lines up with the
  // header.
  std::string lab(label.text.substr(0, std::min<std::size_t>(label.text.size(),
                                                             static_cast<std::size_t>(label.width))));
  lab.resize(static_cast<std::size_t>(label.width), ' ');
  std::string row = blanks(3) + lab + " |";
  // With no observations the row shows only a count of 0.
  if (!(n >= 1.0f)) {
    writeline(ch, row + inttext(0, 7));
    return;
  }
  std::int64_t in = 0;
  // A count that is not whole is printed as a real number rather than truncated.
  row += whole(n, in) ? inttext(in, 7) : realtext(n, 1, 8, 0);
  row += realtext(mean, 4, 8, 0);
  // With one observation the sd column holds only a "." at its right edge.
  row += n <= 1.0f ? blanks(11) + "." : realtext(sd, 4, 8, 0);
  row += wholeor(val[3], 12, 4, 8);
  row += wholeor(val[4], 12, 4, 8);
  writeline(ch, row);
}

void freqtable(int ch, const StatLabel& label, const float* val, const std::int32_t* cnt,
               std::int64_t nslot, int mode, int fl, int sl) {
  // Only the slots before the first free one are categories; the total is their sum.
  const std::int64_t k = freqcats(val, cnt, nslot);
  float total = 0.0f;
  for (std::int64_t i = 0; i < k; ++i) total += static_cast<float>(cnt[i]);
  std::int64_t itotal = 0;
  const std::string ttext = whole(total, itotal) ? inttext(itotal, 11) : realtext(total, 3, 8, 0);
  writeline(ch, "");
  if (mode == 2) {
    writeline(ch, "   Tobit outcome type    |       Freq.    Percent");
    writeline(ch, blanks(3) + dashes(22) + "+" + dashes(24));
  } else {
    std::string lab(label.text);
    // The label is right-aligned in 12 columns; a longer one gets no padding and pushes the "|"
    // right.
    writeline(ch, blanks(2) + blanks(12 - static_cast<int>(lab.size())) + lab +
                      " |       Freq.    Percent");
    writeline(ch, blanks(3) + dashes(12) + "+" + dashes(24));
  }
  // Rows in increasing order of value.
  bool started = false;
  float last = 0.0f;
  // The rows are printed by repeated selection: each round takes the smallest value above the last
  // one printed. Values 3, 1, 2 print as 1, 2, 3, and a value that repeats is printed once, after
  // which the loop breaks early.
  for (std::int64_t r = 0; r < k; ++r) {
    std::int64_t next = -1;
    for (std::int64_t i = 0; i < k; ++i) {
      if (started && !(val[i] > last)) continue;
      if (next < 0 || val[i] < val[next]) next = i;
    }
    if (next < 0) break;
    started = true;
    last = val[next];
    std::string row;
    if (mode == 2) {
      std::int64_t type = 0;
      // A Tobit outcome type must be a whole 1 to 5 because it indexes tobitlabel.
      if (!whole(val[next], type) || type < 1 || type > 5) bugstop({fl, sl});
      row = blanks(3) + tobitlabel[type - 1];
    } else {
      row = wholeor(val[next], 14, 6, 8);
    }
    // The percent is of the record's total; 3 of 12 gives 25.00.
    const float pct = 100.0f * static_cast<float>(cnt[next]) / total;
    writeline(ch, row + " |" + inttext(cnt[next], 11) + fixtext(pct, 12, 2));
  }
  if (mode == 2) {
    writeline(ch, blanks(3) + dashes(22) + "+" + dashes(24));
    writeline(ch, blanks(19) + "Total |" + ttext + fixtext(100.0, 12, 2));
  } else {
    writeline(ch, blanks(3) + dashes(12) + "+" + dashes(24));
    writeline(ch, blanks(9) + "Total |" + ttext + fixtext(100.0, 12, 2));
  }
}

// The outcome slots a model type uses.
int outslots(std::int32_t type) {
  // Hazard uses 4 slots (lower, upper, window, spell), ordered models and Tobit use 2, and other
  // single-outcome and count types use 1. The 0 returned for anything else stops echostats as an
  // internal bug.
  switch (modeltypeof(type)) {
    case ModelType::hazard:
      return 4;
    case ModelType::orderedlogit:
    case ModelType::orderedprobit:
    case ModelType::tobit:
      return 2;
    case ModelType::continuous:
    case ModelType::logit:
    case ModelType::probit:
    case ModelType::mnlogit:
    case ModelType::mnprobit:
      return 1;
    default:
      return iscount(modeltypeof(type)) ? 1 : 0;
  }
}

}  // namespace

// A slot with count 0 but any value other than freeval still counts as a category.
std::int64_t freqcats(const float* val, const std::int32_t* cnt, std::int64_t nslot) {
  for (std::int64_t i = 0; i < nslot; ++i)
    if (cnt[i] == 0 && val[i] == freeval) return i;
  return nslot;
}

void prtstats(int ch, const StatLabel& label, const float* val, const std::int32_t* cnt,
              std::int64_t nslot, int mode, InfoLevels lv) {
  if (label.width > 10) bugstop(lv);
  // cnt[0] chooses the printer: a negative count marks a moments record.
  if (nslot <= 1) return;
  if (cnt[0] < 0)
    momentsrow(ch, label, val, cnt, mode, nslot, lv.filelvl, lv.scrlvl);
  else
    freqtable(ch, label, val, cnt, nslot, mode, lv.filelvl, lv.scrlvl);
}

FreqSlot freqslot(const EchoCtx& c, std::int64_t k) {
  // The records lie as consecutive blocks of maxfreqcat slots, and 1-based slot k starts at (k -
  // 1) * N; with N = 20, k = 3 starts at 40.
  const std::int64_t N = c.d.maxfreqcat;
  if (k < 1 || k > c.d.maxstatvar) bugstop({c.fl, c.sl});
  // Records without slots read as an empty frequency table.
  static const float noval = freeval;
  static const std::int32_t nocnt = 0;
  // With no slots, a one-slot static record is returned; prtstats, given nslot below 2, prints
  // nothing for it.
  if (N < 1) return {&noval, &nocnt};
  if (k * N > c.d.freqval.size() || k * N > c.d.freqcnt.size()) bugstop({c.fl, c.sl});
  return {c.d.freqval.data() + (k - 1) * N, c.d.freqcnt.data() + (k - 1) * N};
}

std::string varname8(const EchoCtx& c, std::int64_t dsidx, std::int64_t code) {
  std::int64_t lev = 0, index = 0;
  // splitcode gives the level and index. col picks the dsvarfirst entry of that structure and
  // level: with nlev 2, dsidx 2 and lev 1, col is 3. pos is then the 1-based place in names.
  splitcode(code, c.d.nvars, lev, index);
  const std::int64_t col = (dsidx - 1) * c.d.nlev + lev;
  if (code < 1 || lev < 1 || lev > c.d.nlev || index < 1 || dsidx < 1 ||
      col > c.d.dsvarfirst.size() || c.d.names == nullptr)
    bugstop({c.fl, c.sl});
  const std::int64_t pos = c.d.dsvarfirst(col) + index - 1;
  if (pos < 1 || pos > static_cast<std::int64_t>(c.d.names->size())) bugstop({c.fl, c.sl});
  std::string nm = (*c.d.names)[static_cast<std::size_t>(pos - 1)];
  // Names are cut or padded to exactly 8 characters for the label field.
  nm.resize(8, ' ');
  return nm;
}

void echostats(int ch, const EchoCtx& c, std::int64_t m) {
  const SpecTabs& t = c.t;
  const std::int64_t cap = c.d.maxstatvar;
  std::int64_t s = 0, n = 0;
  // statvarblock gives the block's first slot s and its length n; a model with no block prints
  // nothing.
  statvarblock(t.statvarptr(m), cap, s, n);
  if (n == 0) return;
  const std::int32_t type = t.modeltype(m);
  const int used = outslots(type);
  if (used == 0) bugstop({c.fl, c.sl});
  const std::int64_t N = c.d.maxfreqcat;
  writeline(ch, "");
  writeline(ch, "   Summary statistics of the outcome and selected variables:");
  auto slot = [&](std::int64_t k) { return freqslot(c, k); };
  // The four hazard rows use 10-column labels and mode 0, because the "censor" header is written
  // here.
  if (modeltypeof(type) == ModelType::hazard) {
    writeline(ch, "");
    writeline(ch, "   Hazard spell durations (for noncensored spells, lower and upper");
    writeline(ch, "   duration variables and their difference; for censored spells,");
    writeline(ch, "   spell duration):");
    writeline(ch, "");
    writeline(ch, blanks(7) + "censor |" + momcols);
    writeline(ch, blanks(3) + dashes(11) + "+" + dashes(55));
    const char* const labels[] = {"  / lower", "0 - upper", "  \\ window", "1 - spell"};
    for (int i = 0; i < 4; ++i) {
      const FreqSlot f = slot(s + i);
      prtstats(ch, {labels[i], 10}, f.val, f.cnt, N, 0, {c.fl, c.sl});
    }
  } else if (isordered(modeltypeof(type))) {
    const FreqSlot f1 = slot(s), f2 = slot(s + 1);
    prtstats(ch, {"outcome1", 8}, f1.val, f1.cnt, N, 1, {c.fl, c.sl});
    // The second ordered outcome gets its own header only when the first was a frequency table;
    // after a moments row it continues under that row's header.
    prtstats(ch, {"outcome2", 8}, f2.val, f2.cnt, N, f1.cnt[0] < 0 ? 0 : 1, {c.fl, c.sl});
  } else if (modeltypeof(type) == ModelType::tobit) {
    // The outcome types, with the count of uncensored outcomes taken from
    // their moments; then the moments themselves.
    const FreqSlot f1 = slot(s), f2 = slot(s + 1);
    // Tobit keeps the type frequencies in the first slot and the uncensored outcome's moments in
    // the second. The first record is copied so the type-3 count can be replaced without changing
    // it. The clamp's top is the largest float below 2^31, so the cast cannot overflow.
    const bool moments = f2.cnt[0] < 0;
    std::vector<float> val(f1.val, f1.val + N);
    std::vector<std::int32_t> cnt(f1.cnt, f1.cnt + N);
    if (moments && cnt[0] >= 0) {
      const float n3 = f2.val[0] == freeval ? 0.0f : f2.val[0];
      const std::int64_t k = freqcats(val.data(), cnt.data(), N);
      for (std::int64_t i = 0; i < k; ++i)
        if (val[static_cast<std::size_t>(i)] == 3.0f)
          cnt[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
              std::clamp(n3, 0.0f, 2147483520.0f));
    }
    prtstats(ch, {"", 8}, val.data(), cnt.data(), N, 2, {c.fl, c.sl});
    if (moments) {
      writeline(ch, "");
      writeline(ch, "   Uncensored outcomes:");
      prtstats(ch, {"outcome", 8}, f2.val, f2.cnt, N, 1, {c.fl, c.sl});
    }
  } else {
    const FreqSlot f = slot(s);
    prtstats(ch, {"outcome", 8}, f.val, f.cnt, N, 1, {c.fl, c.sl});
  }
  // The further variables: frequency tables first, then moments rows under
  // one header.
  if (s + n - 1 > t.statvarlist.size()) bugstop({c.fl, c.sl});
  const std::int64_t dsidx = t.modeldsidx(m);
  // The further variables start after the model's outcome slots. Frequency tables are printed in
  // this loop; moments records are skipped and printed by the next loop, with a header only before
  // the first row.
  for (std::int64_t k = s + used; k <= s + n - 1; ++k) {
    if (t.statvarlist(k) < 1) bugstop({c.fl, c.sl});
    const FreqSlot f = slot(k);
    if (f.cnt[0] < 0) continue;
    const std::string nm = varname8(c, dsidx, t.statvarlist(k));
    writeline(ch, "");
    prtstats(ch, {nm, 8}, f.val, f.cnt, N, 3, {c.fl, c.sl});
  }
  bool first = true;
  for (std::int64_t k = s + used; k <= s + n - 1; ++k) {
    const FreqSlot f = slot(k);
    if (f.cnt[0] >= 0) continue;
    const std::string nm = varname8(c, dsidx, t.statvarlist(k));
    prtstats(ch, {nm, 8}, f.val, f.cnt, N, first ? 1 : 0, {c.fl, c.sl});
    first = false;
  }
}

void statshead(int ch, bool regset) {
  writeline(ch, "");
  writeline(ch, blanks(3) + dashes(9) + "+" + dashes(17) + "  Summary statistics  " + dashes(16));
  // For a regressor set, the label column is headed "name"; for a spline it is left blank.
  writeline(ch, (regset ? blanks(3) + "name" + blanks(5) + "|" : blanks(12) + "|") + momcols);
  writeline(ch, blanks(3) + dashes(9) + "+" + dashes(55));
}

void statsrow(int ch, std::string_view label, const double* rec) {
  const double cnt = rec[0];
  const std::int64_t n =
      std::fabs(cnt) < 9.0e18 ? static_cast<std::int64_t>(cnt) : 0;  // the fraction dropped
  std::string row = std::string(label) + inttext(n, 7);
  // A row with no observations shows only its label and count.
  if (n < 1) {
    writeline(ch, row);
    return;
  }
  row += realtext(rec[1], -4, 9, 0);
  // With one observation the sd column shows "." instead of rec[2].
  row += n > 1 ? realtext(rec[2], -4, 9, 0) : blanks(11) + ".";
  row += realtext(rec[3], -4, 9, 0);
  row += realtext(rec[4], -4, 9, 0);
  writeline(ch, row);
}

}  // namespace kez
