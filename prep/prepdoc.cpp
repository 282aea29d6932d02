// The summary file of a data set: its head, the frequency table of the data
// structures, the statistics tables with their rows, the part pooled over the
// data structures and the closing notes of the run. Each line or block goes
// to the summary file first and then to the screen.
#include "prep/prepdoc.h"
#include "prep/prepmsg.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/fatal.h"
#include "common/fixfmt.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/specials.h"
#include "prep/prepdev.h"
#include "prep/prepspace.h"

namespace kez {

namespace {

// An integer right-aligned in w columns; a wider number is written whole.
void intfield(int ch, std::int64_t v, int w, bool lineend) {
  writeint(ch, v, std::max(0, w - ndigits(v)), lineend);
}

std::string rtrim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// A value with exactly two decimals, right-aligned in w columns (asterisks
// when it does not fit).
std::string fixed2(double v, int w) { return fixtext(v, w, 2); }

// The head line of a statistics table, for an N column of w characters.
void stathead(int ch, int w) {
  writeline(ch, "Variable" + std::string(static_cast<std::size_t>(std::max(0, w - 1)), ' ') +
                    "N       Mean    Std Dev        Min        Max");
}

// One entry's row with its statistics as they stand, its count being n.
void entryrow(const PrepState& st, int ch, int v, std::int64_t n, int w, float code) {
  const PrepSpace& sp = st.sp;
  statrow(ch, code, n, w, sp.sums(v), sp.sumsq(v), sp.mins(v), sp.maxs(v), prepname(st, v));
}

bool isbranch2(const PrepState& st, int v) { return prepname(st, v) == "_branch2"; }

// Entries 3 to NVARS, other than _branch2, whose minimum equals their maximum.
int constants(const PrepState& st) {
  int k = 0;
  for (int v = 3; v <= st.nvars; ++v)
    if (!isbranch2(st, v) && st.sp.mins(v) == st.sp.maxs(v)) ++k;
  return k;
}

const std::string rule60(60, '-');

}  // namespace

void statrow(int ch, float code, std::int64_t n, int w, double mean, double sd, double vmin,
             double vmax, std::string_view name) {
  std::string nm(name.substr(0, std::min<std::size_t>(name.size(), 8)));
  nm.resize(8, ' ');
  writetext(ch, nm, false);
  if (n == 0) {
    // No value: four dots in the columns of the statistics.
    intfield(ch, 0, 7, false);
    writetext(ch, "          .          .          .          .", true);
    return;
  }
  intfield(ch, n, w, false);
  writereal(ch, mean, 3, 8, 0, false);
  if (isnand(sd))
    writetext(ch, "       .   ", false);
  else
    writereal(ch, sd, 3, 8, 0, false);
  writereal(ch, vmin, 3, 8, 0, false);
  writereal(ch, vmax, 3, 8, 0, false);
  // The mark of the value subtracted from the variable.
  if (code == 0.0f)
    writetext(ch, "", true);
  else if (code == static_cast<float>(mean))
    writetext(ch, "  (dev=mean)", true);
  else
    msg1real(ch, 72, true, "  (dev=", -8, code, ")");
}

void dsfreq(std::string_view title, Table<const std::int32_t> numbers,
            Table<const std::int32_t> counts) {
  if (counts.size() != numbers.size()) bugstop({1, 1});
  const std::int64_t nds = numbers.size();
  std::int64_t total = 0;
  for (std::int64_t s = 1; s <= nds; ++s) total += counts(s);
  const std::string dashes = "  " + std::string(13, '-') + "+" + std::string(24, '-');
  std::string head(title.substr(0, std::min<std::size_t>(title.size(), 12)));
  head.insert(0, 12 - head.size(), ' ');

  both([&](int ch) { writeline(ch, ""); });
  both([&](int ch) { writeline(ch, "  " + head + " |      Freq.     Percent"); });
  both([&](int ch) { writeline(ch, dashes); });
  for (std::int64_t s = 1; s <= nds; ++s) {
    const float pct = static_cast<float>(counts(s)) * 100.0f / static_cast<float>(total);
    both([&](int ch) {
      intfield(ch, numbers(s), 14, false);
      writetext(ch, " |", false);
      intfield(ch, counts(s), 11, false);
      writetext(ch, fixed2(pct, 12), true);
    });
  }
  both([&](int ch) { writeline(ch, dashes); });
  both([&](int ch) {
    writetext(ch, "         Total |", false);
    intfield(ch, total, 11, false);
    writetext(ch, fixed2(100.0, 12), true);
  });
}

void prepdoc(const PrepState& st, std::int64_t nobs, std::string& date, int& nwidth) {
  const PrepSpace& sp = st.sp;
  date = fdatestr();

  // Width of the N column, from the largest count of any entry.
  std::int64_t nmax = nobs;
  for (int v = 1; v <= st.nvars; ++v) nmax = std::max<std::int64_t>(nmax, sp.nvals(v));
  const int w = ndigits(nmax) + 2;
  nwidth = w;

  // 1-2. The data set and when and by what it was made.
  both([&](int ch) { writeline(ch, "Documentation for '" + st.dsname + "'"); });
  const float version = static_cast<float>(st.prepversion / 10) * 0.01f;
  both([&](int ch) {
    writetext(ch, "Created on " + date + " with kezprep version", false);
    writereal(ch, version, 0, 5, 2, false);
    writetext(ch, ".", true);
  });

  // 3-4. The files it was made from.
  if (st.idflag != 0) {
    both([&](int ch) { writeline(ch, "ID file: '" + chname(chidfile) + "'"); });
  } else if (st.nascii > 1) {
    both([&](int ch) { writeline(ch, "(No separate ID file was used.)"); });
  }
  if (st.nascii == 1) {
    both([&](int ch) { writeline(ch, "Ascii data set: '" + chname(chascii + 1) + "'"); });
  } else if (st.nascii > 1) {
    both([&](int ch) { writeline(ch, "Ascii data sets: '" + chname(chascii + 1) + "'"); });
    for (int f = 2; f <= st.nascii; ++f)
      both([&](int ch) { writeline(ch, std::string(17, ' ') + "'" + chname(chascii + f) + "'"); });
  }

  // 5. Observations.
  both([&](int ch) { writeline(ch, ""); });
  both([&](int ch) {
    writetext(ch, "Number of observations:", false);
    intfield(ch, nobs, 8, true);
  });

  // 6-7. The largest branch counts, in an observation and in a branch.
  auto bmax = [&](int i, int j) {
    return sp.branchmax(static_cast<std::int64_t>(j - 2) * (st.nlev - 1) + i);
  };
  if (st.nlev > 1) {
    for (int l = 2; l <= st.nlev; ++l)
      both([&](int ch) {
        writetext(ch, "Maximum number of level", false);
        intfield(ch, l, 2, false);
        writetext(ch, " branches in any observation:", false);
        intfield(ch, bmax(1, l), 7, true);
      });
  }
  if (st.nlev > 2) {
    for (int i = 2; i <= st.nlev - 1; ++i)
      for (int j = i + 1; j <= st.nlev; ++j)
        both([&](int ch) {
          writetext(ch, "Maximum number of level", false);
          intfield(ch, j, 2, false);
          writetext(ch, " branches in any level", false);
          intfield(ch, i, 2, false);
          writetext(ch, " branch:", false);
          intfield(ch, bmax(i, j), 4, true);
        });
  }

  // 8. How often each declared structure occurred.
  if (sp.dsnum(1) != 0) dsfreq("STRUCTURE", sp.dsnum.sub(1, st.nds), sp.dsbranches.sub(1, st.nds));

  // The statistics tables, whole to the summary file and then to the screen.
  both([&](int ch) {
    // 1. Level 1: _id and the listed variables, one value per observation.
    writeline(ch, "");
    writeline(ch, rule60);
    writeline(ch, "");
    writeline(ch, "LEVEL 1 VARIABLES:");
    stathead(ch, w);
    entryrow(st, ch, 1, nobs, w, sp.devcode(1));
    for (int v = 3; v <= st.nv1 + 2; ++v) entryrow(st, ch, v, nobs, w, sp.devcode(v));

    // 2. Each structure's deeper levels (_branch2 has no row).
    for (int s = 1; s <= st.nds; ++s) {
      const int number = sp.dsnum(s);
      if (number != 0) {
        writeline(ch, "");
        writetext(ch, std::string(18, '-') + " DATA STRUCTURE ", false);
        writeint(ch, number, 0, false);
        const int tail = std::max(0, 25 - ndigits(number));
        writetext(ch, " " + std::string(static_cast<std::size_t>(tail), '-'), true);
      }
      for (int l = 2; l <= sp.depth(s); ++l) {
        const int count = sp.levcount(lvix(st, l, s));
        writeline(ch, " ");
        writetext(ch, "LEVEL ", false);
        writeint(ch, l, 0, false);
        if (count == 0) {
          writetext(ch, " VARIABLES:  none", true);
          continue;
        }
        writetext(ch, " VARIABLES:", true);
        stathead(ch, w);
        const int first = sp.firstvar(lvix(st, l, s)) + (l == 2 ? 1 : 0);
        for (int v = first; v < first + count; ++v)
          entryrow(st, ch, v, sp.nvals(v), w, sp.devcode(v));
      }
    }

    // 3. End of the tables.
    writeline(ch, "");
    writeline(ch, rule60);

    // 4. Variables without variation.
    const int k = constants(st);
    if (k == 0) {
      writeline(ch, "");
      writeline(ch, "NOTE: there is variation in all data variables.");
    } else {
      writeline(ch, " ");
      msg1int(ch, 72, true, st.nds == 1 ? "WARNING: there are " : "NOTE: there are ", k,
              " data variables without any variation.");
    }
  });
}

void crossdoc(const PrepState& st, int nwidth, std::string_view conflict) {
  const PrepSpace& sp = st.sp;

  // 1-2. Repeated names (_branch2 aside).
  std::vector<int> repeated;
  for (int v = 1; v <= st.nvars; ++v)
    if (sp.samename(v) == v && !isbranch2(st, v)) repeated.push_back(v);
  const int k = static_cast<int>(repeated.size());
  if (k == 0) {
    both([&](int ch) {
      writeline(ch, "");
      writeline(ch, "NOTE: all variable names are unique.");
    });
    return;
  }

  // 3. Their pooled statistics.
  both([&](int ch) { writeline(ch, " "); });
  both([&](int ch) {
    msg1int(ch, 72, true, "NOTE: the following ", k,
            " variables appear in multiple data structures.  Summary statistics across all "
            "data structures in which they appear:");
  });
  both([&](int ch) { writeline(ch, " "); });
  both([&](int ch) { stathead(ch, nwidth); });
  for (int v : repeated) both([&](int ch) { entryrow(st, ch, v, sp.nvals(v), nwidth, 0.0f); });

  // 4. Variables still without variation, each name once.
  std::vector<std::string> flat;
  for (int v = 3; v <= st.nvars; ++v)
    if (!isbranch2(st, v) && sp.mins(v) == sp.maxs(v)) flat.emplace_back(prepname(st, v));
  const int u = sortnames8(flat.data(), static_cast<int>(flat.size()), 1);
  both([&](int ch) { writeline(ch, " "); });
  both([&](int ch) {
    if (u == 0)
      writeline(ch, "NOTE: there is variation in all data variables.");
    else
      msg1int(ch, 72, true,
              "WARNING: after computing summary statistics across all data structures in "
              "which each variable appears, there are still ",
              u, " data variables without any variation.");
  });

  // 5. A name met at unequal levels.
  if (conflict != noconflict) {
    both([&](int ch) {
      writeline(ch, "");
      writeline(ch, "WARNING: there is at least one variable whose name appears at unequal");
      writeline(ch, "levels in multiple data structures.  One such variable is '" +
                        rtrim(conflict) + "'.");
    });
  }
}


}  // namespace kez
