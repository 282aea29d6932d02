// The data pass of kezprep: every observation assembled from the raw data,
// described, counted into the statistics and written to the data set, then
// the trailer, the data set given its final name, and the closing notes.
#pragma once

#include <cstdint>

#include "prep/prepstate.h"

namespace kez {

// Runs the data pass on the tables read from the control file, with the
// input files open and the data set open on its temporary file. Returns
// after the closing notes with the data set in place and the summary file
// closed; every error ends the run, leaving an earlier data set as it was.
void prepdrive(PrepState& st);

// The closing notes: on the irrelevant values of rectangular records (when
// the check is on) and on IDs that were not in increasing order, to the
// summary file and the screen.
void irrnotes(int irrvalue, std::int64_t relequal, std::int64_t nobs, int irrcheck,
              int idsorted);

}  // namespace kez
