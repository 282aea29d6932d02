// What the data pass hands to the report besides its run values: the
// observation and outcome counts, the data-structure frequencies, the sum
// of the case weights, and what the echo of the statements reads of the
// data set and of the statistics records the pass filled. The report reads
// it; nothing in the likelihood does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "estimate/data/valstats.h"

namespace kez {

// What the echo reads besides the statement tables and the settings:
// the limits the tables were laid out with, the data set's variables, and
// the statistics records of the data pass.
struct EchoData {
  std::int32_t maxref = 0;      // entries of each reference-number list
  std::int32_t maxxnode = 0;    // packing base of regsetpos, less one
  std::int32_t maxfreqcat = 0;  // slots N of one frequency record
  std::int32_t maxstatvar = 0;  // records of the summary-statistics list
  // The data set: its levels and variables, per structure and level the
  // count and the first-name index of that level's variables (NLEV entries
  // per structure), and the names (8 characters each).
  int nlev = 0;
  std::int32_t nvars = 0;
  Table<const std::int32_t> dsvarcount, dsvarfirst;
  const std::vector<std::string>* names = nullptr;
  // Frequency-or-moments records: maxstatvar records of N slots side by
  // side, record j in slots (j - 1) N + 1 .. j N of both columns.
  Table<const float> freqval;
  Table<const std::int32_t> freqcnt;
  // Five doubles per record (count, sum, sum of squares, minimum, maximum),
  // one record per parameter and one per spline; the echo turns them into
  // (count, mean, standard deviation, minimum, maximum) in place.
  Table<double> statpar, statspl;
};

// Hands the data pass's frequency-or-moments records to the echo: their
// columns, their slots N and their number.
inline void echorecs(EchoData& e, const StatRecs& sr) {
  e.freqval = sr.val;
  e.freqcnt = sr.cnt;
  e.maxfreqcat = static_cast<std::int32_t>(sr.n);
  e.maxstatvar = static_cast<std::int32_t>(sr.nrec);
}

// What the data pass hands to the head of the report.
struct DataSummary {
  std::int64_t nobs = 0;   // observations in the data set
  std::int64_t nused = 0;  // observations used: passed the selection, gave a case
  // Per declared data structure: its number (as the data set keeps it), the
  // level-2 branches counted, the outcomes of numerator and of denominator
  // models.
  std::vector<float> dsnum;
  std::vector<std::int64_t> branches, numer, denom;
  float sumwt = 0.0f;  // the sum of the case weights
  // What the echo of the statements reads besides the tables: limits,
  // the data set's names and the statistics records.
  EchoData echo;
};

}  // namespace kez
