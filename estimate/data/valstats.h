// Summary statistics of the data that the models use: the frequency-or-
// moments records `freqrec` of the listed variables and the three records
// of data-structure frequencies, gathered by the data pass for the pre-run
// report.
#pragma once

#include <cstdint>

#include "common/workspace.h"
#include "estimate/data/datarec.h"

namespace kez {

// The value -99999 that marks a free slot of a frequency record (with a
// count of 0).
inline constexpr float freeslot = -99999.0f;

// Adds x to the record of n slots whose value column is val(1..n) and count
// column cnt(1..n).
void valsumm(float x, float* val, std::int32_t* cnt, int n);

}  // namespace kez

namespace kez {

// The three data-structure frequency records: one value column of the data
// set's D structure numbers (as reals) shared by three count columns of D
// integers, record j at (j - 1) D + 1 .. j D: 1 every level-2 branch of the
// observations that pass the selection, 2 the records used by numerator
// models, 3 those used by denominator models.
struct DsFreq {
  Table<const float> structs;  // D
  Table<std::int32_t> counts;  // 3 x D
};

// Counts structure number sn into record j (1 to 3).
void dsfreqadd(const DsFreq& f, int j, std::int32_t sn);

}  // namespace kez
