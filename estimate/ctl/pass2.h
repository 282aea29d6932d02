// The second pass over the control text: the statement tables are laid
// out from the counts of the first pass, then every DEFINE and MODEL
// statement and the STARTING VALUES statement is handed to its reader, which
// fills them.
#pragma once

#include <cstdint>

#include "common/ctlcursor.h"
#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/dsn.h"
#include "estimate/ctl/settings.h"
#include "estimate/ctl/spectabs.h"

namespace kez {

// The running counts of the second pass, advanced by the readers.
struct Pass2Counts {
  std::int64_t exprlen = 0;    // words of exprcode in use
  std::int64_t narma = 0;      // AR, MA, ARMA and cumulative distributions
  std::int64_t ncholpar = 0;   // parameters searched through a Cholesky factor
  std::int64_t parcount = 0;   // parameters numbered by the DEFINE statements
  std::int64_t meqlen = 0;     // words of meqcode in use
  std::int64_t restrnext = 1;  // next free word of restrmap
  std::int64_t statfill = 0;   // entries of statvarlist in use
  // Statements read so far, checked against the first pass at the end.
  std::int64_t models = 0, dists = 0, regsets = 0, pardefs = 0, splines = 0;
  // A hazard model chooses a duration spline through a REFVAR expression.
  bool durrefvar = false;
};

// What every reader of the second pass is handed: the cursor, the settings
// (of which the readers may only change obslimit), the limits, the counts of
// the first pass, the data set's description, the tables and the counts of
// this pass.
struct Pass2 {
  CtlLine& c;
  RunSettings& set;
  const Limits& lim;
  const SpecSize& sz;
  const DsnInfo& ds;
  SpecTabs& t;
  Pass2Counts& n;

  int fl() const { return set.fileinfolvl; }
  int sl() const { return set.scrinfolvl; }
  InfoLevels lv() const { return {fl(), sl()}; }
  // The definitions read so far own more parameters than the STARTING
  // VALUES statement has entries: the run ends there with the count of all
  // of them, and until then only the definitions that own parameters are
  // read (their parameters numbered, nothing stored for them).
  bool startshort() const { return n.parcount > sz.nstartval; }
  // Ends the run on an error of the text: the current line with a caret
  // under the cursor's column, then the message, on the channels the info
  // levels choose.
  template <class F>
  [[noreturn]] void fail(F text) const {
    ctlfail(c, true, lv(), text);
  }
};

// What the second pass hands on to the later stages.
struct SpecOut {
  SpecTabs t;
  std::int64_t exprlen = 0, narma = 0, ncholpar = 0;
  int nrounds = 0;  // length of the T/F strings of the STARTING VALUES
};

// Lays out the tables after the bytes in use and reads the statements.
// Returns when the STARTING VALUES statement has been read and what was
// found agrees with the first pass; every error ends the run.
void ctlpass2(CtlLine& c, WorkSpace& ws, RunSettings& set, const Limits& lim,
              const SpecSize& sz, const DsnInfo& ds, SpecOut& out);

// The statement loop on tables already laid out: sets the tables' first
// contents, reads the control text from its first line up to the end of the
// STARTING VALUES statement. Returns the number of rounds.
int ctlstmts(Pass2& p);

// The end of a run on a statement that is not one: the line with a caret
// under the cursor's column, the message (with a note when the column holds
// a '#') and the summary of statements.
[[noreturn]] void unknownstmt(const CtlLine& c, InfoLevels lv);

}  // namespace kez
