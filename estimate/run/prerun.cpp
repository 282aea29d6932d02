// The head of the output file: the header with the title and version boxes,
// the data structures and observation counts, the weighting sentence, the
// echo of the statements, the parameter counts and the starting values.
// Every block goes to the output file when FILE INFO LEVEL is above 3, then
// in full to the screen when SCREEN INFO LEVEL is above 3.
#include "estimate/run/prerun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/fixfmt.h"
#include "common/layout.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/reportkeys.h"
#include "common/runend.h"
#include "estimate/run/echospec.h"
#include "estimate/run/estround.h"

namespace kez {

namespace {

// The head of the report needs a level above this.
constexpr int headlevel = 3;

template <class F>
void eachdest(int fl, int sl, F&& group) {
  if (fl > headlevel) group(chout);
  if (sl > headlevel) group(chscreen);
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string padto(std::string s, std::size_t w) {
  if (s.size() < w) s.resize(w, ' ');
  return s;
}

// The start of the sentence on the observations, up to their first count:
// of all observations used, or of those in the data set when some are not.
std::string notelead(bool indataset) {
  return std::string(keynote) + (indataset ? " in the data set is " : " is ");
}

const std::string dsrule = std::string(11, '-') + "+" + std::string(18, '-');

// The outcome note of a row of the structure table.
std::string outcomenote(bool anyden, std::int64_t num, std::int64_t den) {
  if (anyden) {
    if (num == 0 && den == 0) return "   (all dropped)";
    return "   (" + std::to_string(num) + " outcomes in numerator, " + std::to_string(den) +
           " in denominator)";
  }
  if (num == 0) return "   (all dropped)";
  return "   (" + std::to_string(num) + " outcomes)";
}

}  // namespace

void writebanner(int ch, int versioncode, InfoLevels lv) {
  if (versioncode / 10 != 209) bugstop(lv);
  const std::string ind(21, ' ');
  writeline(ch, ind + "+--------------------------+");
  writeline(ch, ind + "|  Kez version:  2.09      |");
  writeline(ch, ind + "|  Multilevel ML models    |");
  writeline(ch, ind + "+--------------------------+");
}

void outheader(int versioncode, int creatorver, InfoLevels lv,
               const std::array<double, 4>& thr, const std::string& ctlname,
               const std::string& dsname, const std::string& title, const std::string& startdate,
               const std::string& createdate) {
  const std::string t = trimmed(title);
  eachdest(lv.filelvl, lv.scrlvl, [&](int ch) {
    // 1. The title box.
    if (!t.empty()) {
      const int b = static_cast<int>(t.size());
      const int w = std::max(b + 6, 72);
      const int l = (w - b - 2) / 2;
      const int r = w - b - l - 2;
      writeline(ch, std::string(static_cast<std::size_t>(w), '='));
      writeline(ch, "=" + std::string(static_cast<std::size_t>(l), ' ') + t +
                        std::string(static_cast<std::size_t>(r), ' ') + "=");
      writeline(ch, std::string(static_cast<std::size_t>(w), '='));
      writeline(ch, "");
    }
    // 2. The version box.
    writebanner(ch, versioncode, lv);
    // 3. The run's files.
    writeline(ch, "");
    writeline(ch, "Start of program:  " + startdate);
    writeline(ch, padto("Control file:", 19) + trimmed(ctlname));
    writeline(ch, padto(std::string(keydata), 19) + trimmed(dsname));
    writeline(ch, "     Created on:   " + createdate);
    const float ver = static_cast<float>(creatorver) * 0.01f;
    writeline(ch, "     Created by:   kezprep version" + fixtext(ver, 5, 2));
    // 4. The convergence rule; RPC is written "rss".
    writeline(ch, "");
    static const char* const crit[] = {"wgn <", "rfi <", "gn <", "rss <"};
    std::string c = "Converge if ";
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      if (!(thr[static_cast<std::size_t>(i)] > 0)) continue;
      if (any) c += " or ";
      c += crit[i] + realtext(thr[static_cast<std::size_t>(i)], 1, -8, 0);
      any = true;
    }
    writeline(ch, c);
  });
}

void obscount(const DataSummary& d, bool anyden, int nlev, int ch, int debugflag, InfoLevels lv) {
  const std::size_t nds = d.dsnum.size();
  std::int64_t t1 = 0, t2 = 0, t3 = 0;
  for (std::size_t s = 0; s < nds; ++s) {
    t1 += d.branches[s];
    t2 += d.numer[s];
    t3 += d.denom[s];
  }
  // 1.-3. The frequency table of the data structures.
  if (debugflag == 1 && nlev != 1 && nds > 0 && d.dsnum[0] != 0.0f) {
    for (float v : d.dsnum)
      if (v != std::floor(v)) bugstop(lv);
    writeline(ch, "");
    writeline(ch, "Frequency distribution of data structures:");
    writeline(ch, " STRUCTURE |   Freq.  Percent");
    writeline(ch, dsrule);
    // Rows in increasing order of structure number.
    double bound = -2147483647.0;
    for (;;) {
      std::size_t next = nds;
      for (std::size_t s = 0; s < nds; ++s)
        if (d.dsnum[s] > bound && (next == nds || d.dsnum[s] < d.dsnum[next])) next = s;
      if (next == nds) break;
      bound = d.dsnum[next];
      const float pct = static_cast<float>(d.branches[next]) * 100.0f / static_cast<float>(t1);
      writeline(ch, inttext(static_cast<std::int64_t>(d.dsnum[next]), 10) + " |" +
                        inttext(d.branches[next], 7) + fixtext(pct, 9, 2) +
                        outcomenote(anyden, d.numer[next], d.denom[next]));
    }
    writeline(ch, dsrule);
    std::string total = "     Total |" + inttext(t1, 7) + fixtext(100.0, 9, 2);
    if (anyden)
      total += "   (" + std::to_string(t2) + " outcomes in numerator, " + std::to_string(t3) +
               " in denominator)";
    else
      total += outcomenote(false, t2, 0);
    writeline(ch, total);
  }
  // 4. The sentence.
  writeline(ch, "");
  const std::int64_t N = d.nobs, U = d.nused;
  const bool single = nlev == 1, all = U == N;
  const char* const numden =
      " outcomes in the numerator of the likelihood function and ";
  const char* const den = " outcomes in the denominator.";
  if (anyden) {
    if (single && all)
      msg3int(ch, 72, true, notelead(false), U, "; they generated ", t2,
              numden, t3, den);
    else if (single)
      msg4int(ch, 72, true, notelead(true), N,
              ".  Of these, ", U, " are used in the estimation.  They generated ", t2, numden, t3,
              den);
    else if (all)
      msg4int(ch, 72, true, notelead(false), U,
              ", the number of level 2 branches ", t1, "; they generated ", t2, numden, t3, den);
    else
      msg5int(ch, 72, true, notelead(true), N,
              ".  Of these, ", U, " are used in the estimation.  They contain ", t1,
              " level 2 branches and generated ", t2, numden, t3, den);
  } else {
    if (single && all)
      msg2int(ch, 72, true, notelead(false), N, "; they generated ", t2,
              " outcomes.");
    else if (single)
      msg3int(ch, 72, true, notelead(true), N,
              ".  Of these, ", U, " are used in the estimation.  They generated ", t2,
              " outcomes.");
    else if (all)
      msg3int(ch, 72, true, notelead(false), N,
              ", the number of level 2 branches ", t1, "; they generated ", t2, " outcomes.");
    else
      msg4int(ch, 72, true, notelead(true), N,
              ".  Of these, ", U, " are used in the estimation.  They contain ", t1,
              " level 2 branches and generated ", t2, " outcomes.");
  }
}

float wtscale(const DataSummary& d, std::int32_t weightvar) {
  return weightvar < 0 ? static_cast<float>(d.nused) / d.sumwt : 1.0f;
}

void wtreport(const DataSummary& d, bool anyden, int nlev, std::int32_t weightvar,
              const std::vector<std::string>& lev1names, int debugflag, InfoLevels lv) {
  std::string name;
  if (weightvar != 0) {
    const auto k = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(weightvar)));
    if (k > lev1names.size()) bugstop(lv);
    name = trimmed(lev1names[k - 1]);
  }
  const double sum = d.sumwt;
  // Weights are never negative: a sum that is not above 0 leaves every
  // observation without weight, and no log-likelihood to maximise.
  const bool noweight = weightvar != 0 && !(sum > 0);
  const float scale = noweight ? 0.0f : wtscale(d, weightvar);
  eachdest(lv.filelvl, lv.scrlvl, [&](int ch) {
    obscount(d, anyden, nlev, ch, debugflag, lv);
    if (noweight) return;
    writeline(ch, "");
    if (weightvar == 0) {
      writeline(ch, "All observations are equally weighted.");
      return;
    }
    if (weightvar > 0) {
      msg1real(ch, 72, false, "Observations are weighted by variable '" + name +
                                  "'; the sum of weights is ",
               -(numwidth(sum) + 5), sum,
               ", the number of observations that are used in the estimation");
      writeint(ch, d.nused, 1, false);
      writeline(ch, ".");
      return;
    }
    // A normalized weight: one sentence wrapped at 72 columns, its numbers
    // (which hold no blanks) kept whole with the words that follow them.
    int col = 1;
    wraptext(ch, col, 72, true, true,
             "Observations are weighted by normalized variable '" + name +
                 "'; the sum of weights is " + realtext(sum, 0, -(numwidth(sum) + 5), 0) +
                 ", the number of observations that are used in the estimation " +
                 std::to_string(d.nused) + ", so weights are scaled by " +
                 realtext(scale, 0, -(numwidth(scale) + 6), 0) + ".");
  });
  if (!noweight) return;
  msgroute(lv, [&](int ch) {
    writeline(ch, "");
    int col = 1;
    wraptext(ch, col, 72, true, true,
             "ERROR: the weights of the observations used (variable '" + name +
                 "') sum to 0; no log-likelihood can be formed from them.");
  });
  endrun(1);
}

void writestart(std::int64_t g, std::int32_t n, Table<const std::int32_t> tfmask,
                Table<const char> parname, Table<const double> gridreal,
                Table<const double> parval, Table<const std::int32_t> gridint,
                Table<const std::int32_t> parmrange, InfoLevels lv) {
  const Table<const std::int32_t> masks = tfmask.sub(1, n);
  const int R = roundcount(masks);
  auto name = [&](std::int64_t i) { return std::string(parname.data() + (i - 1) * 8, 8); };
  eachdest(lv.filelvl, lv.scrlvl, [&](int ch) {
    // 1.-3. The counts.
    writeline(ch, "");
    writeline(ch, std::string(70, '='));
    writeline(ch, "");
    writeline(ch, std::string(keynpar) + inttext(n, 9));
    std::string t = std::string(keyest) + "    ";
    for (int k = 1; k <= 32; ++k) {
      const std::uint32_t bit = std::uint32_t{1} << (k - 1);
      std::int64_t c = 0;
      for (std::int64_t i = 1; i <= n; ++i)
        if (static_cast<std::uint32_t>(masks(i)) & bit) ++c;
      if (c == 0) break;
      t += (k > 1 ? ";" : "") + inttext(c, 4);
    }
    writetext(ch, t, false);
    writeline(ch, "");
    writeline(ch, "");
    writeline(ch, "Starting values:");
    writeline(ch, "     Name      Est?     Value");
    // 4.-5. One line per parameter.
    std::int64_t j = 1;     // the next unused GRID entry
    std::int64_t sds = 0;   // standard deviations of a Cholesky block not yet paired
    std::int64_t corr = 0;  // correlations of such blocks still to come
    for (std::int64_t i = 1; i <= n; ++i) {
      std::string row = inttextfit(i, 3) + "  " + name(i) + "   ";
      for (int k = 1; k <= R; ++k)
        row += (static_cast<std::uint32_t>(masks(i)) >> (k - 1)) & 1u ? 'T' : 'F';
      if (j <= g && gridint(j) == i) {
        writetext(ch, row, false);
        int col = static_cast<int>(row.size()) + 1;
        wraptext(ch, col, 72, true, false, "     grid(");
        msgreal(ch, col, 72, false, -8, gridreal(j));
        wraptext(ch, col, 72, false, false, ", ");
        msgreal(ch, col, 72, false, -8, gridreal(g + j));
        wraptext(ch, col, 72, false, false, ", ");
        msgint(ch, col, 72, false, gridint(g + j));
        wraptext(ch, col, 72, false, false, ")");
        row.clear();
        ++j;
      } else {
        // A value grown past its 14 columns keeps a blank after the letters.
        row += fixtextapart(parval(i), 14, 6);
      }
      const std::int32_t code = parmrange(i);
      if (code == 1) {
        row += "    (must be strictly positive)";
      } else if (code == 2) {
        row += "    (must be between -1 and 1)";
      } else if (code == 3) {
        row += "    (must be between 0 and 1)";
      } else if (code == 4 || code > 100) {
        row += "    (must be larger than " + (i > 1 ? trimmed(name(i - 1)) : std::string()) + ")";
      } else if (code == 5) {
        row += "    (must be strictly positive)";
        ++sds;
      } else if (code == 0 || code == 41) {
        if (sds > 0) {
          corr += sds * (sds - 1) / 2;
          sds = 0;
        }
        if (corr > 0) {
          row += "    (must be between -1 and 1)";
          --corr;
        }
      }
      writeline(ch, row);
    }
  });
}

void prerunwrite(const RunSettings& set, const RunHead& head, DataSummary& d,
                 const SpecTabs& t, std::int32_t n, std::int64_t ngrid, std::int64_t maxdim,
                 Table<char> namesmat) {
  const int fl = set.fileinfolvl, sl = set.scrinfolvl;
  const std::array<double, 4> thr = set.convcrit;
  // Each section reaches the file as it is finished, so that a run stopped
  // by a signal later keeps the report's head.
  outheader(head.versioncode, head.creatorver, {fl, sl}, thr, head.ctlname, head.dsname,
            set.runtitle, head.startdate, head.createdate);
  flushch(chout);
  bool anyden = false;
  for (std::int64_t m = 1; m <= t.numden.size(); ++m)
    if (t.numden(m) != 0) anyden = true;
  wtreport(d, anyden, head.nlev, set.weightvar, head.lev1names, set.debugflag, {fl, sl});
  flushch(chout);
  echospec(t, n, maxdim, d, set, namesmat);
  flushch(chout);
  writestart(ngrid, n, t.tfmask, t.parname, t.gridreal, t.parval, t.gridint, t.parmrange, {fl, sl});
  flushch(chout);
}

void prerunrep(WorkSpace& ws, const RunSettings& set, const RunHead& head, DataSummary& d,
               const SpecTabs& t, std::int32_t n, std::int64_t ngrid, std::int64_t maxdim) {
  const int fl = set.fileinfolvl, sl = set.scrinfolvl;
  // One 4-byte cell past the bytes in use stays reserved.
  constexpr PlaceRule tight{StartRule::firstwhole, 0};
  Layout cell(ws.workused());
  cell.add<std::int32_t>(1, tight);
  ws.take(cell, {fl, sl});
  // The names matrix of the echo is only borrowed: the bytes in use stay
  // where the cell ends.
  const SpaceCount bytes = SpaceCount(8) * maxdim * maxdim;
  const SpaceCount need = SpaceCount(ws.workused()) + bytes + 2;
  if (!need.within(ws.worksize())) wsfull(ws.worksize(), need.value(), 0, {fl, sl});
  Layout borrowed(ws.workused());
  const Slot<char> s = borrowed.add<char>(bytes, tight);
  Table<char> names = ws.view(s, {fl, sl});
  prerunwrite(set, head, d, t, n, ngrid, maxdim, names);
}

}  // namespace kez
