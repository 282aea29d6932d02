// Reading one observation of the binary data set for the data pass: record
// A and record B into storage sized once for the largest observation, with
// the check of the level-2 branch numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dataset.h"
#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/dsn.h"
#include "estimate/data/datarec.h"

namespace kez {

// The observation being prepared.
struct ObsData {
  std::int64_t obsno = 0;        // 1-based number in the data set
  DsRecA a;                      // record A: ID, K, S, R
  Table<std::int32_t> structno;  // K: structure number of each level-2 branch
  Table<std::int32_t> nodetab;   // 2S: the node table
  Table<std::int32_t> lvloff;    // K x (NLEV - 1): level offsets per branch
  Table<float> valvec;           // R: the values
};

// What reading the observations needs of the data set: the description that
// every record is checked against, with an integer copy of the structure
// numbers (the program keeps them as reals), which the description views.
struct ObsSource {
  DsDesc desc;
  std::vector<std::int32_t> structno;

  ObsSource() = default;
  ObsSource(const ObsSource&) = delete;
  ObsSource& operator=(const ObsSource&) = delete;
};

// Fills src from what the program keeps of the data set's trailer.
void obssource(const DsnInfo& ds, ObsSource& src);

// The lengths of the tables that hold one observation, for the largest one
// of the data set: values (largest R), node table (2 x largest S), structure
// numbers (largest K; with one level the largest S - 2, since the branches of
// a one-level observation are its records, which no maximum counts) and
// level offsets (largest K x (NLEV - 1)).
struct ObsSizes {
  std::int64_t valvec = 0, nodetab = 0, structno = 0, lvloff = 0;
};
ObsSizes obssizes(const DsDesc& d);

// Reads observation n (1-based) from the data set's channel: record A, then
// record B. K, S and R are checked against the trailer's maxima and the
// tables of o before record B is read, and record B must be exactly as long
// as they make it. A read error, the end of the file or any disagreement
// ends the run with "ERROR in reading the data set at observation <n>.",
// routed by the info levels.
void rdobs(const ObsSource& src, std::int64_t n, ObsData& o, InfoLevels lv);

// Checks that the _branch2 value of every level-2 branch k of the
// observation is k; any other value is a damaged data set, reported as a
// read error of the observation.
void chklevels(const ObsData& o, int nlev, InfoLevels lv);

// Sets the data set's and the observation's part of a record view: levels,
// names, record A and the tables of o. The record position and the model's
// data structure are left as they are.
void fillrec(DataRec& rec, const ObsData& o, const DsnInfo& ds);

// Sets the model's data structure of a record view: structure dsidx
// (1-based position among the data set's structures). An index outside the
// data set's structures stops through bugstop.
void recstruct(DataRec& rec, const DsnInfo& ds, int dsidx, InfoLevels lv);

}  // namespace kez
