// Reading an output file of the estimation program: its lines as their first
// 80 columns, fixed texts at fixed columns, stepping back a line, the token
// routines on the line, and the scan over the round banners up to the first
// "Log Likelihood:" line. The readers of resgrid, update and chicmp are thin
// front ends on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ctlcursor.h"

namespace kez {

// An output file open on a channel, read line by line. `fail` is the
// program's end-of-file stop; it never returns.
struct OutReader {
  CtlLine line;                  // the current line, columns 1 to 80
  std::function<void()> fail;    // [[noreturn]] in practice

  OutReader(int ch, std::function<void()> onfail) : line(ch), fail(std::move(onfail)) {}

  // Reads the next line; at the end of the file or on a read error the
  // program's stop.
  void next();
  // Reads the next line; false at the end of the file or on a read error.
  bool tryNext();
  // Steps back one line and reads it again (its column back at 1).
  void again();
  // True when the text stands at the column of the current line (exact,
  // letter case counted).
  bool at(int col, std::string_view text) const;
  // True when the current line holds nothing but blanks.
  bool blank() const;
  // Reads lines until the text stands at the column.
  void find(int col, std::string_view text);
  // A cursor on the current line that never reads on (channel 0).
  CtlLine here(int col = 1) const;
};

// Key lines of the report.
inline constexpr std::string_view keynote = "Note: the number of observations";
inline constexpr std::string_view keynpar = "Number of parameters in model:";
inline constexpr std::string_view keyest = "Number of parameters estimated:";
inline constexpr std::string_view keylnl = "Log Likelihood:";

// The number of parameters of a "Number of parameters in model:" line:
// columns 36 to 39 read again as an integer; false when they do not hold one.
bool npartext(const CtlLine& l, std::int32_t& n);

// How the round scan counts the final success banner: as a round of its own
// (the results table), or as one round only when none was counted (update,
// chicmp).
enum class SuccessBanner { counts, setsone };

// What the round scan found.
struct RoundState {
  int rounds = 0;
  bool converged = false;  // a file without any banner has not converged
};

// Scans lines up to the first "Log Likelihood:" line (left as the current
// line), counting the banners. `other` sees every other line (it may read
// lines of its own); `onround` is told of each converged round banner with
// the rounds counted so far.
RoundState roundscan(OutReader& r, SuccessBanner mode,
                     const std::function<void()>& other = nullptr,
                     const std::function<void(int)>& onround = nullptr);

// The log-likelihood of the current "Log Likelihood:" line, read as two
// words and a number (further lines are read when it does not end there).
double rdloglik(OutReader& r);

// ---- the three front ends -------------------------------------------------

// One row of a results table.
struct ResRow {
  std::string name;  // 8 characters, blank-padded
  bool free = false;
  double est = 0;
  double se = 0;  // free parameters only
};

// What the results-table program takes from a file.
struct ResFile {
  std::int64_t obsused = 0;
  std::int32_t lastcount = 0;  // parameters estimated in the last round
  std::int32_t npar = 0;
  RoundState state;
  double lnl = 0;
  std::string title;  // columns 43 to 80 of the title line, trailing blanks dropped
  std::vector<ResRow> rows;
};

// Hooks of the results-table reader: the title is looked at before any row
// is read (the caller stops on a title it cannot use), and, when toomany is
// set, a table that grows past maxrows rows stops through it.
struct ResHooks {
  std::function<void(const ResFile&)> ontitle;
  std::size_t maxrows = 0;
  std::function<void()> toomany;
};

// Reads the file open on r: observations used, the counts, the rounds, the
// log-likelihood, the title and the rows up to the empty line that ends the
// table. The table rows are read on their own line (channel 0).
void rdresults(OutReader& r, ResFile& f, const ResHooks& hooks);

// What update takes from a file.
struct EstFile {
  std::int32_t npar = 0;
  RoundState state;
  std::vector<ResRow> rows;  // name, flag and estimate
};

// Reads the number of parameters (checked by `oncount` before anything else
// is read), the rounds (each converged round banner told to `onround`), and,
// after `onstate` has seen the rounds, exactly npar rows and the empty line.
void rdestim(OutReader& r, EstFile& f, const std::function<void(std::int32_t)>& oncount,
             const std::function<void(int)>& onround,
             const std::function<void(const RoundState&)>& onstate);

// What chicmp takes from a file.
struct LnlFile {
  std::vector<std::int32_t> counts;  // per round, from "Number of parameters estimated:"
  RoundState state;
  double lnl = 0;
};

// Reads the per-round counts (more than `maxcounts` is the internal-error
// stop), the rounds and the log-likelihood.
void rdlnl(OutReader& r, LnlFile& f, int maxcounts);

}  // namespace kez
