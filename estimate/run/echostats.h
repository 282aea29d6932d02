// The summary statistics of the statement echo: what the data pass saw
// of the data that the models use, printed after each regressor set, each
// spline and each MODEL statement, from the records of the data summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/data/datasummary.h"
#include "estimate/data/valstats.h"

namespace kez {

// What every printer of the echo reads: the tables, the number of
// parameters N (the STARTING VALUES entries), the data, the levels that
// route an internal-bug stop.
struct EchoCtx {
  const SpecTabs& t;
  std::int32_t n;
  const EchoData& d;
  int fl, sl;
};

// The label of a moments row or a frequency table: its text in full (a
// variable's name keeps its 8 characters) and the field of the moments
// rows (8 or 10 columns).
struct StatLabel {
  std::string_view text;
  int width = 8;
};

// One frequency record of N slots (val, cnt point at slot 1): mode 0 a
// moments row, 1 a moments row under its column header, 2 a frequency
// table of Tobit outcome types, anything else an ordinary frequency table.
// The record's first count chooses moments (negative) or frequencies.
void prtstats(int ch, const StatLabel& label, const float* val, const std::int32_t* cnt,
              std::int64_t nslot, int mode, InfoLevels lv);

// The statistics block of model m: its outcome slots by model type, then
// the further variables of its block.
void echostats(int ch, const EchoCtx& c, std::int64_t m);

// The number of categories a frequency record holds: the slots before the
// first free one (a count of 0 with the value -99999), N when none is free.
std::int64_t freqcats(const float* val, const std::int32_t* cnt, std::int64_t nslot);

// The column header and one row of the regressor-set (name column) and the
// spline (origin) statistics tables; rec points at a record after sumstats.
void statshead(int ch, bool regset);
void statsrow(int ch, std::string_view label, const double* rec);

// Slot k of the frequency records, checked against the tables.
struct FreqSlot {
  const float* val;
  const std::int32_t* cnt;
};
FreqSlot freqslot(const EchoCtx& c, std::int64_t k);

// The name (8 characters) of variable code level x (NVARS + 1) + index in
// the data structure of position dsidx; codes outside the structure stop
// through bugstop.
std::string varname8(const EchoCtx& c, std::int64_t dsidx, std::int64_t code);

}  // namespace kez
