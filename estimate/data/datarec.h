// One observation of the data set as the data pass holds it, and the record
// of it being visited: what the expression evaluator, the record walk, the
// outcome counts and the statistics need to find a variable's value on the
// current record and to name the record in a message.
#pragma once

#include <cstdint>
#include <string>

#include "common/dstree.h"

namespace kez {

struct DataRec {
  // The data set.
  int nlev = 1;                        // data levels
  int nvars = 0;                       // entries of the name list
  const std::string* names = nullptr;  // the nvars names, 8 characters each

  // The observation (record A and record B).
  std::int64_t obsno = 0;               // 1-based number in the data set
  std::int32_t id = 0;                  // its ID
  int k = 0, s = 0, r = 0;              // level-2 branches, node-table entries, values
  const std::int32_t* structno = nullptr;  // K: structure number of each level-2 branch
  const std::int32_t* nodetab = nullptr;   // 2S: child counts, then first children
  const std::int32_t* lvloff = nullptr;    // K x (NLEV - 1): per branch, 0-based
                                           // offsets of its levels 2, 3, ...
  const float* valvec = nullptr;           // R values

  // The record being visited: its branch number at each level, pos[0] = 1
  // for the observation itself, pos[1] the level-2 branch, and so on.
  const std::int32_t* pos = nullptr;
  // Optional: per level, the record's 1-based rank among the records of its
  // level within its level-2 branch, kept up to date by the record walk, so
  // that finding a value at a deep level does not count the records before
  // it again. Null: the rank is counted from the tree.
  const std::int32_t* rank = nullptr;

  // The data structure of the model being prepared: its declared number (0
  // when the data set has one structure), its values per level and the
  // 1-based index of each level's first name, from level 1 (NLEV entries).
  int dsno = 0;
  const std::int32_t* varcount = nullptr;
  const std::int32_t* varfirst = nullptr;

  // The level offsets of the current record's level-2 branch (NLEV - 1
  // entries); the observation's first row for a level-1 record.
  const std::int32_t* lvlrow() const {
    const int b2 = nlev > 1 && pos != nullptr && pos[1] > 0 ? pos[1] : 1;
    return lvloff + static_cast<std::int64_t>(b2 - 1) * (nlev - 1);
  }

  // 1-based position in valvec of the index-th value of the current
  // record's ancestor (or itself) at level lev.
  int valpos(int lev, int index) const {
    if (lev <= 1) return index;
    const std::int32_t* row = lvlrow();
    if (lev == 2) return row[0] + index;
    const int cnt = rank != nullptr ? rank[lev - 1] : branchcnt(lev, pos, s, nodetab);
    return row[lev - 2] + (cnt - 1) * varcount[lev - 1] + index;
  }

  // The value of that variable.
  float value(int lev, int index) const { return valvec[valpos(lev, index) - 1]; }

  // The 60-character context of messages about the current record of a
  // model of level lev.
  std::string context(int lev) const {
    return obsctx(dsno, id, static_cast<int>(obsno), lev, pos);
  }
};

}  // namespace kez
