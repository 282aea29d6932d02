// The state of the data pass, in four records by how long each lives: the
// run (the statement tables it reads, the run maxima, counters and the sum of
// weights it hands on), the observation being prepared (its tree and
// values, the record positions and the record view, and which records each
// model takes), the case being built (its values and mapped element list)
// and the outcome counts of one pass over the models.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/workspace.h"
#include "estimate/ctl/dsn.h"
#include "estimate/ctl/settings.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/data/datarec.h"
#include "estimate/data/evalexpr.h"
#include "estimate/data/obsread.h"
#include "estimate/data/pathwalk.h"
#include "estimate/data/scratch.h"
#include "estimate/data/valstats.h"

namespace kez {

// ---- the run ----------------------------------------------------------------------

// The largest counts of any case, which size the evaluation.
struct RunMaxima {
  std::int64_t total = 0;            // outcomes of one case (T; also the draw table's)
  std::array<std::int64_t, neqclass> cls{};  // per class; the probit family's
                                     // with the multinomial-probit equations
  std::int64_t mnlsum = 0;           // multinomial-logit equations of one case
  std::int64_t hazsub = 0;           // sub-records + 1 of a hazard outcome (2 without TIMEMARKS)
  std::int64_t durnodes = 0;         // duration-spline coefficients of one spell (all its splines)
  std::int64_t depth = 1;            // nesting depth of the draws
  std::int64_t work = 0;             // per-case evaluation work in doubles
};

// Counters of the observations.
struct ObsCounters {
  std::int64_t numer = 0;  // numerator cases
  std::int64_t denom = 0;  // denominator cases
  std::int64_t noout = 0;  // observations without outcomes
  // Observations that gave at least one case (a numerator case, or a
  // denominator case of role -2): the observations used, which the report
  // prints and the normalised weights divide by.
  std::int64_t used = 0;
};

// What the pass reads for the whole run and what it keeps over all
// observations.
struct PassRun {
  const SpecTabs& spec;   // the statement tables
  std::int64_t exprlen;   // words of exprcode in use
  const Limits& lim;
  const RunSettings& set;
  const DsnInfo& ds;      // the data set's description
  int nmodel;             // number of models
  int filelvl, scrlvl;    // FILE INFO LEVEL, SCREEN INFO LEVEL

  // The three data-structure frequency records.
  DsFreq dsfreq;

  RunMaxima max;
  ObsCounters counters;
  // The sum of the case weights: added up in double, handed on in single
  // precision (a single-precision sum would stop growing at 2^24).
  double sumwtacc = 0.0;
  float sumwt = 0.0f;

  // Per data structure and variable name: where the expressions found the
  // name (0 until first looked up), so that a name is searched once per
  // structure in the run, not at every record.
  mutable std::vector<std::int32_t> namecache;

  PassRun(const SpecTabs& t, std::int64_t len, const Limits& l, const RunSettings& s,
          const DsnInfo& d, int nmod)
      : spec(t), exprlen(len), lim(l), set(s), ds(d), nmodel(nmod),
        filelvl(s.fileinfolvl), scrlvl(s.scrinfolvl),
        namecache(static_cast<std::size_t>(std::max<std::int64_t>(d.head.nds, 0) *
                                           std::max<std::int64_t>(d.head.nvars, 0)),
                  0) {}

  void addweight(float w) {
    sumwtacc += w;
    sumwt = static_cast<float>(sumwtacc);
  }
};

// ---- the observation ------------------------------------------------------------

// What the first outcome pass of an observation found for one record of a
// model (a record of the model's data structure, in walk order): whether
// KEEP IF / DROP IF takes it and, for a Tobit model, its outcome and limits.
// Later passes over the same observation read this instead of evaluating
// again, so that a condition drawing UNIFORM() takes the same records.
struct SelEntry {
  float y = 0.0f, lower = 0.0f, upper = 0.0f;
  bool taken = false;
};

// The selection record of the observation: the entries of every model, model
// after model. The storage grows only when an observation has more records
// than any before it.
struct SelRecord {
  std::vector<SelEntry> entries;
  std::vector<std::int64_t> first;  // per model m, entries[first[m - 1] ..
                                    // first[m] - 1]; nmodel + 1 entries
  bool filled = false;              // the first pass has recorded this observation
};

// The observation being prepared.
struct PassObs {
  ObsData data;
  float weight = 1.0f;   // its case weight
  RecPos pos1;           // the record being visited (piece 9)
  RecPos pos2;           // a second position of the builders (piece 10)
  DataRec rec;           // the view over data and pos1 that the evaluator reads;
                         // a walk on pos2 is read through a copy whose pos
                         // and rank point at pos2's
  SelRecord sel;
  // The walk of the equation mapping over the records below an outcome's
  // record (hazard models with TIMEMARKS), bound on first use.
  RecPos posmap;
  std::vector<std::int32_t> posmapstore;
};

// ---- the case ---------------------------------------------------------------------

// The case being built: its role and its two value arrays with their fill
// counts. Appends are checked against the arrays' lengths (`vdimmax` and
// `maxnmapmoel`); one that does not fit ends the run with the limit report
// and the length needed.
struct PassCase {
  int role = 0;                 // caserole: 0, 1, -1 or -2
  Table<float> casevals;        // vdimmax
  std::int64_t nvals = 0;       // words in use
  Table<std::int32_t> mapmoel;  // maxnmapmoel
  std::int64_t nmap = 0;        // words in use
  int filelvl = 1, scrlvl = 1;

  // Ends the run unless n more words fit (the test in line: every append
  // makes it).
  void needvals(std::int64_t n) const {
    if (n < 0 || nvals + n > casevals.size()) overflow(false, n);
  }
  void needmap(std::int64_t n) const {
    if (n < 0 || nmap + n > mapmoel.size()) overflow(true, n);
  }
  void addval(float v) {
    needvals(1);
    casevals(++nvals) = v;
  }
  void addmap(std::int32_t w) {
    needmap(1);
    mapmoel(++nmap) = w;
  }

 private:
  // The end of a run whose n more words (map: of mapmoel, else of
  // casevals) do not fit.
  [[noreturn, gnu::cold]] void overflow(bool map, std::int64_t n) const;
};

// The residual draws of the case being built, with what lasts for the run
// beside them. The case-wide tables are reset by the class dispatcher before
// the builders run; the builders and the residual mapping fill them.
struct CaseResid {
  int ndist = 0;                     // distributions
  std::int64_t maxdraws = 0;         // capacity of a distribution's draw list
  // Per distribution i its draw codes at (i - 1) maxdraws + 1 ..; a code's
  // position is its draw number within the case.
  Table<std::int32_t> drawlist;      // ndist x maxdraws
  Table<std::int32_t> distdraws;     // ndist: draws of each distribution in the case
  Table<std::int32_t> intdimuse;     // residual dimensions: 1 when the case integrates it
  Table<std::int32_t> clscode;       // ndist x 8: class k at (k - 1) ndist + i (LoadForm)
  Table<std::int32_t> clsuse;        // ndist x 8: outcomes of class k drawing from i
  Table<std::int32_t> lastuser;      // ndist x 8: last outcome of class k that used i
  Table<std::int32_t> loadmark;      // ndist: a residual of i stood beside other blocks
  // The draw table, outcome after outcome: entry (j - 1) ndist + i is outcome
  // j's draw mark for distribution i (0 unused, +r integrated with draw r,
  // -r not integrated, last draw r); T x ndist, with room for T codes.
  Table<std::int32_t> drawtab;
  // Outcomes with an integrated residual (header word 11): stored as minus
  // its absolute value before each outcome is mapped.
  std::int64_t nintres = 0;

  // Run-wide: how the probit and the continuous families use each
  // distribution (+1 integrated, -1 not, 0 not yet).
  Table<std::int32_t> distprobuse, distcontuse;  // ndist each
  // Run-wide: the integration points of every residual dimension, the
  // statement tables' counts with the defaults the pass gives.
  Table<std::int32_t> intpoints;  // sumdim
  // Default integration points may be given (the first observation that
  // passes the selection).
  bool defaultpoints = false;
};

// ---- the outcome counts -----------------------------------------------------------

// The counts of one pass over the models, reset at the start of every pass.
struct PassOutcomes {
  std::array<std::int64_t, neqclass> cls{};  // per class, eqclass order
  std::int64_t mnp = 0;      // multinomial-probit outcomes
  std::int64_t mnlsum = 0;   // equations of the multinomial-logit outcomes
  std::int64_t mnpsum = 0;   // equations of the multinomial-probit outcomes
  std::int64_t numer = 0;    // outcomes of numerator models
  std::int64_t denom = 0;    // outcomes of denominator models
  std::int64_t total = 0;    // T: the classes with the multinomial-probit
                             // outcomes counted by their equations

  void reset() { *this = PassOutcomes{}; }
};

// ---- the whole ----------------------------------------------------------------------

struct PassCtx {
  PassRun run;
  PassObs obs;
  PassCase cs;
  CaseResid resid;
  PassOutcomes out;
  // Summary statistics of the regressor coefficients and splines (five
  // doubles each: count, sum, sum of squares, minimum, maximum), fed while
  // debugflag is set.
  Table<double> parstat;  // 5 x number of parameters
  Table<double> splstat;  // 5 x number of splines
  int freethresh = 0;     // 1 once a threshold names an estimated parameter

  PassCtx(const SpecTabs& t, std::int64_t len, const Limits& l, const RunSettings& s,
          const DsnInfo& d, int nmod)
      : run(t, len, l, s, d, nmod) {}
};

// Binds the pass to its storage: the two record positions (NLEV entries
// each), the case's value arrays, the count columns of the data-structure
// frequency records (3 x number of structures), and sizes the selection
// record's model index. The record view takes the data set's levels and
// names.
void passbind(PassCtx& c, Table<std::int32_t> pos1, Table<std::int32_t> pos2,
              Table<float> casevals, Table<std::int32_t> mapmoel,
              Table<std::int32_t> dsfreqcounts);

// Points the record view at the observation now held in c.obs.data.
void passobs(PassCtx& c);

// Sets the record view's data structure to model m's.
void passmodel(PassCtx& c, int m);

// The evaluator's inputs for model m's expressions.
ExprEnv modelenv(const PassRun& run, int m);

}  // namespace kez
