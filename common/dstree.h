// Positions in the tree of one observation of the binary data set (node table,
// level offsets, value vector), and the texts that name an observation, a
// branch or a variable's level in messages.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace kez
