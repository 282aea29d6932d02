// Positions in the tree of one observation of the binary data set (node table,
// level offsets, value vector), and the texts that name an observation, a
// branch or a variable's level in messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/ctlcursor.h"

namespace kez {

// Branch numbers b are 1-based per level: b[0] is level 1 (always 1), b[1]
// the level-2 branch, and so on. The node table has 2*s entries: child counts
// of nodes 1..s, then the first child of each node (0 when its children are
// records of the lowest level, which are not nodes).

// Node number of the level-lev record b(1..lev); 0 when it does not exist or
// is a record of the lowest level. lev 0 or 1 gives node 2.
int branchfind(int lev, const int* b, int s, const int* nodetab);

// Number of level-lev2 records below the level-lev1 record b(1..lev1); 1 when
// lev2 = lev1 and the record exists; 0 when lev2 < lev1 or it does not exist.
int branchsize(int lev1, const int* b, int lev2, int s, const int* nodetab);

// 1-based rank of the level-lev record b among all level-lev records of its
// level-2 branch, in tree order; 1 for lev <= 2.
int branchcnt(int lev, const int* b, int s, const int* nodetab);

// 1-based position in the value vector of the index-th value of the level-lev
// record b. lvloff is the level-offset row of the record's level-2 branch
// (entry j: 0-based offset of the first value of level j+1); nvals holds the
// number of values of one record per level, from level 1.
int branchpos(int lev, int s, const int* nodetab, const int* b, const int* lvloff,
              const int* nvals, int index);

// Mixed-radix code of the flagged digits: code = code*(radix+1) + digit over
// the positions whose flag is not 0, in order, from 0. Computed in 64 bits;
// a caller that stores it in 32 bits checks the range.
std::int64_t mixradix(int n, const int* digits, const int* flags, const int* radices);

// Branch label "1-b(2)-b(3)-...", cut at 12 characters and blank-padded.
std::string dslabel(int nlev, const int* b);

// Observation context of messages, 60 characters blank-padded: "obs=12, ID=1043"
// or "data structure=2, obs=12, ID=1043, branch=1-3-2". With id, obsno and
// nlev all 0 it is the compile-time context " for data structure 2." (or "."
// for structure 0).
std::string obsctx(int dsno, int id, int obsno, int nlev, const int* b);

// Finds a variable among the levels 1..nlev of a data structure and checks its
// level. names is the name list of the data set; first and count give per level
// the 1-based index of the level's first name and its number of names. The
// first level that holds the name wins: lev is that level and index the
// name's position within it. levreq < 0 requires level -levreq exactly;
// levreq >= 0 allows levels up to levreq. Returns 0 found and allowed, 1 not
// found, 2 another level where one is required, 3 one level too deep, 4 more
// than one level too deep. A failure is reported on channel 8 when filelvl > 0
// and on channel 6 when scrlvl > 0, each copy after an echo of the cursor's
// line with a caret under the name (the column is moved back to the name's
// start when it is above 0; a negative column gives no echo). The caller
// decides whether the run ends.
int findvarlev(int nlev, int levreq, int& lev, std::string_view name, const std::string* names,
               const int* first, const int* count, int& index, CtlLine& cur, int dsno,
               int filelvl, int scrlvl);

}  // namespace kez
