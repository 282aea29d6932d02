// Reading one observation of the binary data set for the data pass: record
// A and record B into storage sized once for the largest observation, with
// the check of the level-2 branch numbers.
#pragma once

#include <cstdint>

#include "common/dataset.h"
#include "common/workspace.h"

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

}  // namespace kez
