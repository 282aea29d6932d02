// The first pass: OPTION statements are read in full, DEFINE and MODEL
// statements only recognised and counted (with the dimensions of the
// distributions and the sizes of the matrices), and the STARTING VALUES
// entries counted up to the first one that cannot be read.
#include "estimate/ctl/pass1.h"

#include <limits>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/filehelp.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defmsgs.h"
#include "estimate/ctl/setup.h"
#include "estimate/ctl/stmtkinds.h"

namespace kez {

namespace {

constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();

// a + b for non-negative counts, held at the largest 64-bit value: a count
// that large can never be laid out, and the layout says so.
std::int64_t satadd(std::int64_t a, std::int64_t b) { return a > i64max - b ? i64max : a + b; }

class Pass1 {
 public:
  Pass1(CtlLine& c, RunSettings& set, Limits& lim, const OptionData& ds, SpecSize& sz)
      : c_(c), s_(set), lim_(lim), ds_(ds), z_(sz) {}
  void run();

 private:
  template <class F>
  [[noreturn]] void report(bool caret, F text) {
    ctlfail(c_, caret, {s_.fileinfolvl, s_.scrinfolvl}, text);
  }
  [[noreturn]] void normalerr() {
    report(true, [](int ch) { normalsyntax(ch, false); });
  }
  [[noreturn]] void mixtureerr() {
    report(true, [](int ch) { mixturesyntax(ch); });
  }
  [[noreturn]] void matrixerr() {
    report(true, [](int ch) { matrixsyntax(ch); });
  }
  [[noreturn]] void nostartvals() {
    report(false, [](int ch) {
      writeline(ch, "");
      writeline(ch,
                "ERROR:  kEZ did not read any starting values.  All model parameters must");
      writeline(ch, "be initialized with a \"starting values\" statement.  If you specified");
      writeline(ch, "such a statement, did you end the preceding statement with a semicolon?");
    });
  }

  // An integer after "DIM=" (or in a list); false when there is none. A
  // negative dimension or size is refused like a missing one.
  bool count(std::int64_t& v) {
    std::int32_t x = 0;
    int err = 0;
    rdinttok(c_, x, err);
    v = x;
    return err == 0 && x >= 0;
  }
  // Skips to the character after the next ';' outside quoted texts; false at
  // the end of the text.
  bool skip() {
    int eot = 0;
    skipto(c_, ';', eot);
    return eot == 0;
  }
  // Counts a distribution of dimension d (0 <= d < 2^31).
  void dimension(std::int64_t d) {
    if (d > z_.maxdim) z_.maxdim = d;
    const std::int64_t d2 = d * d;
    const std::int64_t d4 = d2 != 0 && d2 > i64max / d2 ? i64max : d2 * d2;
    z_.sumdim = satadd(z_.sumdim, d);
    z_.sumdim2 = satadd(z_.sumdim2, d2);
    z_.sumdim4 = satadd(z_.sumdim4, d4);
  }
  void normal();
  void mixture();
  void matrix();
  void startvals();
  bool skipgrid();

  CtlLine& c_;
  RunSettings& s_;
  Limits& lim_;
  const OptionData& ds_;
  SpecSize& z_;
};

void Pass1::run() {
  // 1. The first line; the pre-processor always leaves one.
  rewindch(c_.ch);
  if (!nextline(c_)) ctlbug(c_, {s_.fileinfolvl, s_.scrinfolvl});
  // 2. Nothing counted yet.
  z_ = SpecSize{};
  // 3. Statement after statement.
  for (;;) {
    if (kwmatch(c_, "OPTION")) {
      rdoption(c_, s_, lim_, ds_);
      continue;
    }
    if (kwmatch(c_, "DEFINE")) {
      switch (matchdefine(c_)) {
        case DefKind::normal:
          normal();
          continue;  // the reading stopped at the start of a statement
        case DefKind::mixture:
          mixture();
          break;
        case DefKind::regset:
          z_.nregset += 1;
          break;
        case DefKind::spline:
          z_.nspline += 1;
          break;
        case DefKind::parameter:
        case DefKind::vector:
          z_.nparname += 1;
          break;
        case DefKind::matrix:
          matrix();
          break;
        case DefKind::ar:
        case DefKind::ma:
        case DefKind::arma:
        case DefKind::cumar:
        case DefKind::cumma:
        case DefKind::cumarma:
          z_.ndist += 1;
          dimension(1);
          break;
        case DefKind::none:
          break;
      }
    } else if (matchmodel(c_) != 0) {
      z_.nmodel += 1;
    } else if (matchstartvals(c_)) {
      startvals();
      return;
    }
    if (!skip()) nostartvals();
  }
}

// DEFINE NORMAL DISTRIBUTION; DIM = d; then the clauses up to the numbers of
// integration points, which are read so that the pass goes on after them.
void Pass1::normal() {
  z_.ndist += 1;
  std::int64_t d = 0;
  if (!kwmatch(c_, "DIM=") || !count(d)) normalerr();
  if (!skip()) normalerr();
  while (kwmatch(c_, "NAME =") || kwmatch(c_, "REF =") || kwmatch(c_, "RESTRICTION") ||
         kwmatch(c_, "SEARCH=")) {
    if (!skip()) normalerr();
  }
  if (kwmatch(c_, "NUMber of INTegration POINTS =")) {
    while (!kwmatch(c_, ";")) {
      std::int32_t v = 0;
      int err = 0;
      rdinttok(c_, v, err);
      if (err != 0) normalerr();
    }
  }
  dimension(d);
}

// A finite mixture has one dimension. Its DIM clause may be left out or
// stand among the others; the second pass checks that it says 1.
void Pass1::mixture() {
  z_.ndist += 1;
  std::int64_t d = 0;
  if (kwmatch(c_, "DIM=") && !count(d)) mixtureerr();
  dimension(1);
}

// DEFINE MATRIX name; DIMension = (rows, columns): its elements are
// parameters beside those of the STARTING VALUES.
void Pass1::matrix() {
  z_.nparname += 1;
  skip();
  std::int64_t rows = 0, cols = 0;
  if (!kwmatch(c_, "DIMension=") || !kwmatch(c_, "(") || !count(rows) || !count(cols) ||
      !kwmatch(c_, ")"))
    matrixerr();
  z_.nparext = satadd(z_.nparext, rows * cols);
}

// The STARTING VALUES entries: name, T/F string and value or GRID(min, max,
// num). Counting stops at the first entry whose name or T/F string cannot be
// read; the second pass reports it. A GRID entry that does not read is still
// an entry, counted up to its ')': the second pass then reaches it and shows
// where it is wrong, instead of finding too few entries for the parameters.
void Pass1::startvals() {
  z_.nstartval = 0;
  for (;;) {
    if (kwmatch(c_, ";")) return;
    int first = 0, last = -1;
    rdquoted(c_, first, last);
    if (first == 0) return;
    rdquoted(c_, first, last);
    if (first == 0) return;
    if (kwmatch(c_, "GRID(")) {
      z_.ngrid += 1;
      double lo = 0, hi = 0;
      std::int32_t num = 0;
      int err = 0;
      rdrealtok(c_, lo, err);
      if (err == 0) rdrealtok(c_, hi, err);
      if (err == 0) rdinttok(c_, num, err);
      if ((err != 0 || !kwmatch(c_, ")")) && !skipgrid()) {
        z_.nstartval += 1;
        z_.nparext += 1;
        return;
      }
    } else {
      rdquoted(c_, first, last);
      if (first == 0) return;
    }
    z_.nstartval += 1;
    z_.nparext += 1;
  }
}

// The rest of a GRID entry that does not read, through its ')'. False when
// the statement (its ';' read) or the text ends first.
bool Pass1::skipgrid() {
  for (;;) {
    if (kwmatch(c_, ";")) return false;
    int first = 0, last = -1, eot = 0;
    nexttok(c_, first, last, eot);
    if (eot != 0) return false;
    if (first == last && c_.at(first) == ')') return true;
  }
}

}  // namespace

void ctlpass1(CtlLine& c, RunSettings& set, Limits& lim, const OptionData& ds, SpecSize& sz) {
  Pass1(c, set, lim, ds, sz).run();
}

CtlFiles ctlfiles(CtlLine& c) {
  CtlFiles f;
  RunSettings set;
  setdefaults(set);
  set.fileinfolvl = 0;
  set.scrinfolvl = 0;
  Limits lim;
  SpecSize sz;
  // The reading is quiet until it returns, whichever way it leaves.
  struct Quiet {
    CtlLine& c;
    bool was;
    explicit Quiet(CtlLine& line) : c(line), was(line.quiet) { c.quiet = true; }
    ~Quiet() { c.quiet = was; }
  } quiet(c);
  try {
    // No data set yet: no name or count is checked against one.
    Pass1(c, set, lim, OptionData{}, sz).run();
    f.read = true;
    f.grid = sz.ngrid > 0;
    f.gridfile = trimname(set.gridfile);
    f.scratchfile = trimname(set.scratchfile);
  } catch (const CtlMiss&) {
    // The first pass proper stops at the same place, with its message.
  }
  rewindch(c.ch);
  return f;
}

}  // namespace kez
