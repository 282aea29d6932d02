// Reading an output file of the estimation program: each line whole (up to
// 512 columns), fixed texts at fixed columns, the tokens of a line, the
// numbers in every form the report writer uses, and the scan over the round
// banners up to the first "Log Likelihood:" line. The readers of resgrid,
// update and chicmp are thin front ends on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/reportkeys.h"

namespace kez {

// An output file open on a channel, read line by line. `fail` is the
// program's read-error stop; it never returns.
struct OutReader {
  // The longest line a report can hold; a longer line is a read error,
  // found at its first column too many.
  static constexpr int width = 512;

  int ch = 0;
  std::string buf = std::string(width, ' ');  // the current line, blank-padded
  int col = 1;                                // the next column to look at
  std::int64_t line = 0;                      // the number of the current line
  int tokfirst = 0;  // the first column of the last number or integer read
  std::function<void()> fail;                 // [[noreturn]] in practice
  // The program's stop for a value that cannot be in a report (a number
  // that is not finite, a count out of range): the line, what the value
  // is, and its text. Without it such a value is a read error (fail), and
  // a standard error the reader does not keep is not judged.
  std::function<void(std::int64_t, std::string_view, std::string_view)> impossible;

  OutReader(int channel, std::function<void()> onfail) : ch(channel), fail(std::move(onfail)) {}

  // Stops on a value that cannot be: `what` names it, and its text runs
  // from tokfirst to the column before col.
  [[noreturn]] void refuse(std::string_view what);

  // Reads the next line (column 1); at the end of the file or on a read
  // error the program's stop.
  void next();
  // Reads the next line; false at the end of the file, on a read error and
  // at a line longer than width columns.
  bool tryNext();
  // The character in column c (1-based); a blank outside the line.
  char at(int c) const;
  // True when the text stands at the column of the current line (exact,
  // letter case counted).
  bool at(int c, std::string_view text) const;
  // Columns first to last (empty when last < first).
  std::string text(int first, int last) const;
  // The position of the last non-blank column; 0 for a blank line.
  int lastcol() const;
  // True when the current line holds nothing but blanks.
  bool blank() const { return lastcol() == 0; }
  // Reads lines until the text stands at the column.
  void find(int c, std::string_view text);

  // Tokens of the current line from the column on; they never read on.
  // A word: a run up to a blank, TAB or ";", or a lone ";". False at the end
  // of the line.
  bool word(int& first, int& last);
  // An integer; false (column unchanged) when none stands there.
  bool integer(std::int32_t& v);
  // A number in any form the report writer uses; false (column unchanged)
  // when none stands there.
  bool number(double& v);
  // Skips blanks, reading further lines while the line has nothing left;
  // false at the end of the file.
  bool skipon();
};

// A number in the forms the report writer uses: fixed ("-.25", "12345."),
// scientific with a letter ("1.2345E-06", also d or D), scientific with a
// three-digit exponent and no letter ("1.000000-120"), and the words "NaN",
// "Infinity" and "-Infinity". A finite text whose value overflows is not a
// number.
bool outnumber(std::string_view text, double& v);

// The number of parameters of a "Number of parameters in model:" line:
// columns 36 to 39 read again as an integer; false when they do not hold one.
bool npartext(const OutReader& r, std::int32_t& n);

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
// line), counting the banners. `other` sees every other line; `onround` is
// told of each converged round banner with the rounds counted so far.
RoundState roundscan(OutReader& r, SuccessBanner mode,
                     const std::function<void()>& other = nullptr,
                     const std::function<void(int)>& onround = nullptr);

// The log-likelihood of the current "Log Likelihood:" line: the number after
// the key text (further lines are read when the line ends there).
double rdloglik(OutReader& r);

// The observations used, from the "Note: the number of observations"
// sentence that is the current line ("Of these," and the count may stand on
// the following lines).
std::int64_t rdobsused(OutReader& r);

// ---- the three front ends -------------------------------------------------

// One row of a results table.
struct ResRow {
  std::string name;  // 8 characters, blank-padded
  bool free = false;
  double est = 0;
  double se = 0;        // free parameters only
  bool sedash = false;  // a free parameter whose standard error the report
                        // could not give ("------"); se is then NaN
};

// The results of a round are taken only from a whole round: the
// "Log Likelihood:" line ended by its line end, and the table of estimates
// after it through its last row and the line after that. A report cut
// anywhere inside them is a read error, never a shorter table or another
// number. From the current "Log Likelihood:" line, rdround reads the
// log-likelihood (when `withlnl`; NaN is a read error), the title line (columns 43 on, trailing blanks dropped,
// shown to `ontitle` before any row is read), the heading and the empty line
// under it, exactly npar rows numbered 1 to npar (with the standard errors
// of free parameters when `withse`; a free parameter without one is "?" or
// "------" in the report, and is taken as without one only when `withse` is
// false or the text is "------"), and the empty line that ends the table.
// `onrow` sees each row before it is kept (the caller may stop there).
struct RoundTable {
  double lnl = 0;
  std::string title;
  std::vector<ResRow> rows;
};
void rdround(OutReader& r, std::int32_t npar, bool withlnl, bool withse, RoundTable& t,
             const std::function<void(const std::string&)>& ontitle = nullptr,
             const std::function<void(std::size_t)>& onrow = nullptr);

// What the results-table program takes from a file.
struct ResFile {
  std::int64_t obsused = 0;
  std::int32_t lastcount = 0;  // parameters estimated in the last round
  std::int32_t npar = 0;
  RoundState state;
  double lnl = 0;
  std::string title;  // columns 43 on of the title line, trailing blanks dropped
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
// log-likelihood, the title and the rows of the whole table (rdround).
void rdresults(OutReader& r, ResFile& f, const ResHooks& hooks);

// What update takes from a file.
struct EstFile {
  std::int32_t npar = 0;
  RoundState state;
  std::vector<ResRow> rows;  // name, flag and estimate
};

// Reads the number of parameters (checked by `oncount` before anything else
// is read), the rounds (each converged round banner told to `onround`), and,
// after `onstate` has seen the rounds, the whole table (rdround).
// An estimate that is not finite is a read error: it could not start a run.
void rdestim(OutReader& r, EstFile& f, const std::function<void(std::int32_t)>& oncount,
             const std::function<void(int)>& onround,
             const std::function<void(const RoundState&)>& onstate);

// What chicmp takes from a file.
struct LnlFile {
  std::string dataset;    // the data set's name as the report gives it
  std::int64_t obsused = 0;
  std::int32_t npar = 0;              // parameters in the model
  std::vector<std::int32_t> counts;  // per round, from "Number of parameters estimated:"
  RoundState state;
  double lnl = 0;
};

// Reads the data set's name, the observations used, the number of parameters,
// the per-round counts (more than `maxcounts` is a read error), the rounds and
// the log-likelihood, which counts only when its table is whole (rdround).
void rdlnl(OutReader& r, LnlFile& f, int maxcounts);

}  // namespace kez
