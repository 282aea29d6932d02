// The data pass: every observation of the data set read once, its records
// selected per model, prepared as one case (two with denominator outcomes)
// and written to the scratch data set and the in-memory case store; then the
// draw table of the largest case and the Gauss-Hermite table laid out. The
// pass reads the statement tables and hands on what it computes in its own
// result (run values, draw and Gauss-Hermite tables with the rules'
// offsets) and in the data summary that the report reads (datasummary.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "estimate/ctl/dsn.h"
#include "estimate/ctl/settings.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/data/casestore.h"
#include "estimate/data/dataload.h"
#include "estimate/data/passctx.h"
#include "estimate/data/datasummary.h"

namespace kez {

// What the pass hands to the report and the evaluation. It owns what it
// computed beyond the pieces it laid out in the work space, so it moves but
// is not copied (its views would read the original).
struct PassResult {
  PassResult() = default;
  PassResult(const PassResult&) = delete;
  PassResult& operator=(const PassResult&) = delete;
  PassResult(PassResult&&) = default;
  PassResult& operator=(PassResult&&) = default;

  std::int64_t ncases = 0;   // cases written: numerator + denominator cases
  std::int64_t nobs = 0;     // the observation count less the observations without outcomes
  std::int64_t nintdim = 0;  // residual dimensions with integration points
  int contintflag = 0;       // 1 integrated out of continuous models, -1 not, 0 none
  int freethresh = 0;        // a threshold names an estimated parameter
  RunMaxima max;
  ObsCounters counters;
  float sumwt = 0.0f;
  PassPieces pieces;
  Table<std::int32_t> drawtab;  // T x (ndist + 1)
  Table<double> ghqnodes, ghqweights;  // P each
  // Per residual dimension: its integration points (the statement tables'
  // counts with the defaults the pass gave) and the offset of its
  // Gauss-Hermite rule in ghqnodes and ghqweights.
  std::vector<std::int32_t> intpoints;
  std::vector<std::int32_t> ghqoffset;

  Table<const std::int32_t> points() const { return view(intpoints); }
  Table<const std::int32_t> ruleoffsets() const { return view(ghqoffset); }

 private:
  static Table<const std::int32_t> view(const std::vector<std::int32_t>& v) {
    return {v.data(), static_cast<std::int64_t>(v.size())};
  }
};

// What the pass reads.
struct PassInput {
  const RunSettings& set;
  const Limits& lim;
  const SpecSize& sz;
  const SpecTabs& spec;
  std::int64_t exprlen;
  const DsnInfo& ds;
};

// Lays out the pass's pieces, runs the pass, lays out the draw table and
// the Gauss-Hermite table. The data set is open on channel 12 at its first
// observation; afterwards channel 12 is closed and the scratch data set on
// channel 13 rewound. The cases also go to the store (which turns to
// streaming them from channel 13 once they pass its limit); the data summary
// of the report is filled. Every error ends the run after its message.
void dataload(WorkSpace& ws, const PassInput& in, PassResult& out, CaseStore& store,
              DataSummary& summary);

}  // namespace kez
