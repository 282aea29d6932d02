// The top of the estimation program: the run sequence of kez, widekez and
// maxkez (which differ only in the size of their work space), the start of
// the run, the command line and the closing line. Each phase reads what the
// phases before it laid out and keeps what it computes in a result of its
// own (EstState holds them all): the data pass's result and data summary,
// the integrated dimensions, the optimiser's arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/editions.h"
#include "common/workspace.h"
#include "estimate/ctl/pass2.h"
#include "estimate/ctl/settings.h"
#include "estimate/ctl/setupdrv.h"
#include "estimate/data/casestore.h"
#include "estimate/data/datapass.h"
#include "estimate/run/prerun.h"

namespace kez {

// The residual dimensions that have integration points, in their order:
// the number of points of each and the offset of its Gauss-Hermite rule.
struct PointDims {
  std::vector<std::int32_t> points, ruleoffsets;
};

// The dimensions of points (per residual dimension) whose number is not 0,
// with their rule offsets (per residual dimension, as the data pass hands
// them on). Both inputs are only read.
PointDims pointdims(Table<const std::int32_t> points, Table<const std::int32_t> offsets);

// What the main sequence holds and hands down to its phases.
struct EstState {
  explicit EstState(std::int64_t worksize) : ws(worksize) {}

  int versioncode = 209;  // 2095 from the start of the run
  double starttime = 0;   // wall-clock seconds at the start, then elapsed
  std::string startdate;  // 24 characters
  std::string ctlname;    // the control file, as found on disk

  RunSettings set;
  Limits lim;
  SpecSize sz;
  SetupOut setup;
  WorkSpace ws;
  SpecOut spec;
  // The data pass: its results, the cases it prepared and the data summary
  // of the report.
  PassResult pass;
  CaseStore cases;
  DataSummary summary;
  // The integrated dimensions, kept after the pre-run report.
  PointDims intdims;
};

// The run sequence, once, top to bottom. Returns the exit status of a normal
// end; every fatal end leaves through endrun.
int estmain(EstState& st, const std::vector<std::string>& args);
int estmain(const std::vector<std::string>& args, std::int64_t worksize);

// The start of the run: the clock and the date, then the command line.
void startup(EstState& st, const std::vector<std::string>& args);

// The command line: resolves the control file, derives the output name, runs
// the pre-processor and opens the output file. Returns only when channel 4
// holds the cleaned control text and channel 8 is open.
void cmdline(EstState& st, const std::vector<std::string>& args);

// The closing line: the whole seconds since the start of the run.
void elapsed(EstState& st);

}  // namespace kez
