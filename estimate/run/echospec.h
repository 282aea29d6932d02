// The echo of the statements: the definitions and models written back
// from the statement tables, with the summary statistics of the data
// pass when debugflag is set.
#pragma once

#include <cstdint>

#include "common/workspace.h"
#include "estimate/ctl/settings.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/run/echomodel.h"
#include "estimate/run/echostats.h"
#include "estimate/run/prerun.h"

namespace kez {

// The echo of every definition and model. n parameters; the statistics,
// the limits and the data set's names come with the data summary (its echo
// record); namesmat is a scratch matrix of 8-character names, maxdim x
// maxdim, for the covariance names of one distribution at a time. Levels,
// debugflag, PROFICIENCY and OPTION VERSION come from the settings; under
// debugflag the summary's parameter and spline statistics are turned into
// means and standard deviations in place. A multinomial probit model
// without an omitted category ends the run after the echo unless
// PROFICIENCY is GURU, whatever the levels.
void echospec(const SpecTabs& t, std::int32_t n, std::int64_t maxdim, DataSummary& stats,
              const RunSettings& set, Table<char> namesmat);

// The four sections of definitions; each writes nothing without
// definitions.
void echoparm(int ch, const EchoCtx& c);
void echoregset(int ch, const EchoCtx& c, int debugflag);
void echospline(int ch, const EchoCtx& c, int debugflag);
void echodist(int ch, const EchoCtx& c, std::int64_t maxdim, Table<char> namesmat);

// "   ref=" and the n numbers of list, then ";"; nothing when n is 0.
void prtreflist(int ch, std::int64_t n, const std::int32_t* list);

}  // namespace kez
