// The echo of the specification: the definitions and models written back
// from the specification tables, with the summary statistics of the data
// pass when debugflag is set.
#pragma once

#include <cstdint>

#include "common/workspace.h"
#include "estimate/ctl/settings.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/run/prerun.h"

namespace kez {

// The echo of every definition and model. n parameters; the statistics come
// from the data pass; namesmat is a scratch matrix of 8-character names,
// maxdim x maxdim, for the covariance names of one distribution at a time.
// Levels, debugflag, PROFICIENCY and OPTION VERSION come from the settings.
void echospec(const SpecTabs& t, std::int32_t n, std::int64_t maxdim, const DataSummary& stats,
              const RunSettings& set, Table<char> namesmat);

}  // namespace kez
