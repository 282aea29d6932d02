// Summary statistics of the data that the models use: the frequency-or-
// moments records `freqrec` of the listed variables and the three records
// of data-structure frequencies, gathered by the data pass for the pre-run
// report.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/data/datarec.h"

namespace kez {

// The value -99999 that marks a free slot of a frequency record (with a
// count of 0).
inline constexpr float freeslot = -99999.0f;

// Adds x to the record of n slots whose value column is val(1..n) and count
// column cnt(1..n). The state is read from cnt(1): 0 or more, distinct values
// with their counts; -1, moments not yet started; -2, moments (count, sum,
// sum of squares, minimum, maximum in val(1..5)); -3, given up. A slot is
// free when its count is 0 and it holds freeslot. The moments need five
// slots: a record of fewer slots gives up instead.
void valsumm(float x, float* val, std::int32_t* cnt, int n);

// What the report reads of a moments record besides its five values: the
// running mean and the sum of squared deviations from it, kept in double
// precision by Welford's updating form so that no finite value overflows
// them. They live in the count slots 2 to 5, which the moments form leaves
// unused, and are read and written only through this pair.
struct MomState {
  double mean = 0.0;
  double m2 = 0.0;
};
MomState momload(const std::int32_t* cnt);
void momstore(std::int32_t* cnt, MomState s);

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
  int filelvl = 1, scrlvl = 1;  // the info levels of the internal-error stop
};

// Counts structure number sn into record j (1 to 3). A structure number that
// is not one of the data set's stops through bugstop.
void dsfreqadd(DsFreq& f, int j, std::int32_t sn);

}  // namespace kez

namespace kez {

// The summary-statistics records of the listed variables: nrec records
// (`maxstatvar`) of n slots each (`maxfreqcat`) side by side, record j in
// slots (j - 1) n + 1 .. j n of the value and the count column.
struct StatRecs {
  std::int64_t n = 0;     // slots per record
  std::int64_t nrec = 0;  // records
  Table<float> val;       // n x nrec
  Table<std::int32_t> cnt;  // n x nrec
};

// Adds x to record j. A record outside the table stops through bugstop.
void statadd(StatRecs& sr, std::int64_t j, float x, InfoLevels lv);

// Prepares the records before the first observation: every slot free, then
// for each of the first nmodel models, by its block of records (start r,
// length q, from `statvarptr`): a hazard model with q > 3 starts the moments
// of records r to r + 3 (its spell durations); a continuous model with
// q > 0 those of record r (its outcome); a Tobit model with q > 1 presets
// record r with its censoring categories (1, 2, 3 with a lower limit; then
// 4, 5 with an upper limit too, 3, 4, 5 with an upper limit alone) and
// starts the moments of record r + 1 (its outcomes between the limits).
// Presets beyond the record's slots are not written. A block or header that
// lies outside its table stops through bugstop.
void statsprep(StatRecs& sr, const SpecTabs& t, std::int64_t nmodel, InfoLevels lv);

// Feeds the listed data variables of the current record: for i = 1 .. l the
// code codes(i), level x (v + 1) + index, names the variable whose value on
// the record goes to record first + i - 1. A code below 1, a variable that
// the record view cannot find, or a record outside the table stops through
// bugstop, with the message in the output file and on the screen.
void statsvars(std::int64_t l, int v, Table<const std::int32_t> codes, StatRecs& sr,
               std::int64_t first, const DataRec& rec);

}  // namespace kez
