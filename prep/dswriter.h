// The binary data set that kezprep writes: the tree description of one
// observation (node table, level offsets, branch maxima), the writer of its
// two records, the writer of the eight trailer records, and the counting
// rules on the subbranch-count list of one level-2 branch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/workspace.h"

namespace kez {

// ---- subbranch-count lists ----------------------------------------------------
// The list of one level-2 branch of depth d holds n3 (its number of level-3
// branches), then the number of level-4 children of each level-3 branch, then
// the number of level-5 children of each level-4 branch, and so on down to the
// children of the level-(d-1) branches. `len` is the room of the list (the
// maximum branch space); entries beyond it count as 0, so that a list that
// claims more entries than it has room for is never read past its end (its
// cntstart then exceeds len, which the reader refuses).

// Number of level-p branches inside the level-2 branch (1 for p <= 2).
std::int64_t nbrlevel(int p, const std::int32_t* list, int len);
// 0-based position in the list where the child counts of the level-p
// branches begin: 0 for p <= 2, 1 for p = 3; cntstart(d) is the length of the
// list of a branch of depth d.
std::int64_t cntstart(int p, const std::int32_t* list, int len);

// ---- tree description of one observation --------------------------------------
// Tables are plain 1-based arrays passed by their first element; a table
// written here is passed as a view so that its length is known.
// subcounts: one column of bspace entries per level-2 branch (branch b's list
// starts at element (b-1)*bspace + 1). stidx: structure index (1..NDS) of each
// of the k branches. depth: depth of each structure. The structure-and-level
// tables (nvarlev, firstvar) hold nlev entries per structure, level fastest.

// Builds the node table of an observation with k level-2 branches and s nodes
// (s as counted while the observation was read): child counts of nodes 1..s,
// then the first child of each node. Exactly 2s entries are written.
void nodetable(int nlev, int bspace, int k, int s, const std::int32_t* subcounts,
               const std::int32_t* stidx, const std::int32_t* depth, Table<std::int32_t> nodetab);

// Builds the level offsets of an observation: for branch b and level
// l = 2..nlev, entry (nlev-1)(b-1) + (l-1) is the 0-based position in the
// value vector of the first value of level l inside b (0 below the branch's
// depth). nvarlev holds the numbers of names listed per structure and level,
// without the built-ins.
void mklvloff(int k, int nlev, int bspace, const std::int32_t* subcounts,
              const std::int32_t* nvarlev, const std::int32_t* depth, const std::int32_t* stidx,
              Table<std::int32_t> lvloff);

// Folds an observation into the branch maxima: element (i, j), for
// i = 1..nlev-1 and j = 2..nlev, at (j-2)(nlev-1) + i, is the largest number of
// level-j branches inside one level-i unit so far. bpos is a work vector of
// nlev-1 branch positions (entry 1 is the level-1 position, always 1).
void maxbranch(int nlev, Table<std::int32_t> branchmax, int s, const std::int32_t* nodetab,
               Table<std::int32_t> bpos);

// ---- writing ------------------------------------------------------------------

// Writes record A (ID, K, S, R) and record B (structure numbers, node table,
// level offsets, values) of one observation to channel 13. A write failure
// ends the run after its message.
void wrobs(std::int32_t id, int nlev, int k, int s, int r, const std::int32_t* structno,
           const std::int32_t* nodetab, const std::int32_t* lvloff, const float* valvec);

// Writes the trailer (date, version code, counts, branch maxima, structure
// numbers, depths, blocks of the name list, names, subtracted values and
// statistics) to channel 13, makes sure it reached the file and closes the
// channel. A write failure ends the run after its message, so that a data set
// with a broken trailer is never taken for a complete one. date is the
// 24-character creation text.
void wrdsinfo(std::int32_t version, int nlev, int nds, std::int32_t nobs,
              const std::int32_t* branchmax, std::int32_t maxr, std::int32_t maxs, int nvars,
              const std::int32_t* structno, const std::int32_t* depth,
              const std::int32_t* nvarlev, const std::int32_t* firstvar, const double* mean,
              const double* sd, const double* vmin, const double* vmax, const float* devcode,
              const std::string* names, std::string_view date);

}  // namespace kez
