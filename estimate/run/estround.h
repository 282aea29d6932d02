// Estimation rounds: the optimiser's arrays laid out once in the work space,
// the free parameters of each round from the T/F masks, and the driver that
// runs the grid search, then round after round the optimiser, the final
// variance and the round report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/pass2.h"
#include "estimate/ctl/settings.h"
#include "estimate/run/gridsearch.h"
#include "estimate/run/optctx.h"

namespace kez {

// What the round report is handed at the end of a round.
struct RoundView {
  int k = 0;  // the round
  int R = 0;  // the number of rounds
  bool converged = false;
  double lnl = 0.0;
  // The numerical Hessian of the final variance was asked for and could not
  // be computed: the final Hessian holds nothing to report.
  bool hessfailed = false;
  // The final Hessian holds a numerical Hessian at the final values.
  bool finhess = false;
  // Free flags, sums, matrices, names. The report uses the matrices and the
  // names as its own work arrays: the next round forms them again.
  OptCtx* c = nullptr;
};

// The round report; empty: nothing is written.
using RoundReportFn = std::function<void(const RoundView&)>;

// The number of rounds: the bit length of the largest round mask.
int roundcount(Table<const std::int32_t> tfmask);

// The number of parameters free in round k (1 to 32: bit k - 1 of their
// masks); with flags (one per mask), each flag set to 1 or 0 besides.
std::int64_t freeinround(Table<const std::int32_t> tfmask, int k,
                         Table<std::int32_t> flags = Table<std::int32_t>());

// The largest number of free parameters of a round, counted round by round
// up to the first round with none.
std::int64_t nmaxof(Table<const std::int32_t> tfmask);

// Lays out the optimiser's arrays after the bytes in use (doubles, then the
// free flags, then the free names, each run on a fresh element of its type
// after one element of slack) and sets a's tables; wsfull when they do not
// fit. nparm parameters (masks in tfmask), a parameter vector of parlen
// doubles, nchol Cholesky factor elements.
void optlayout(WorkSpace& ws, std::int32_t nparm, std::int64_t parlen, std::int64_t nchol,
               Table<const std::int32_t> tfmask, InfoLevels lv, OptArrays& a);
// The same, for the main sequence: nmax comes back in a.nmax.
void optcarve(WorkSpace& ws, std::int32_t nparm, std::int64_t parlen, std::int64_t nchol,
              Table<const std::int32_t> tfmask, InfoLevels lv, OptArrays& a);

// Ends the run with the message of a round without free parameters when
// one of the rounds 1 to R has none.
void roundsfree(Table<const std::int32_t> tfmask, int R, InfoLevels lv);

// The next round: k := k + 1 and the free flags of round k from the masks;
// nfree counts them. Every round has one at least (estrounds checks all of
// them with roundsfree first): a round with none, or one beyond the last, is
// the internal-bug stop.
void roundparms(Table<const std::int32_t> tfmask, Table<std::int32_t> freeflag, int& k, int R,
                std::int32_t& nfree, InfoLevels lv);

// The estimation: the grid search when there are GRID entries, then the
// rounds. Returns when the last round is reported, a round failed to
// converge, or ITERATIONS is 0.
struct EstRounds {
  OptCtx& c;
  Table<const std::int32_t> tfmask;
  GridTabs grid;
  RoundReportFn report;
  Table<std::int32_t> gridcounters;  // the grid search's counters (2 ngrid)
};
void estrounds(EstRounds& e);

// The estimation on the tables of the second pass: nparm model parameters,
// the optimiser arrays of optcarve, the evaluation seam and its save record.
//
// The estimation moves the parameter values of spec (the grid search, then
// each round, leave their results there) and the grid search counts its
// points in the two working columns of spec's grid entries.
void estentry(WorkSpace& ws, EvalSeam& eval, const RunSettings& set, SpecOut& spec,
              std::int32_t nparm, const OptArrays& a, Table<const std::int32_t> saverec,
              int searchtype, const RoundReportFn& report);

}  // namespace kez
