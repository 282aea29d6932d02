// The tree of one observation of the binary data set (node table, level
// offsets, value vector): the view that carries it between routines, the
// rules that build it from the subbranch counts read with the observation,
// the check of a tree read from a file, the walks that locate a record in it,
// and the texts that name an observation, a branch or a variable's level in
// messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/ctlcursor.h"
#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// ---- one observation ------------------------------------------------------------

// The tree and the values of one observation, each table exactly as long as
// the observation needs: valvec R values, nodetab 2S entries (child counts of
// nodes 1..S, then their first children), lvloff (NLEV-1)K entries (per
// level-2 branch, the 0-based position of the first value of levels 2..NLEV;
// empty with one level) and stidx the structure index (1..NDS) of each of the
// K level-2 branches. V is const float for routines that only read the
// values; a view that may change them converts to one that may not.
template <class V>
struct BasicObsView {
  int k = 0;  // level-2 branches
  int s = 0;  // nodes
  Table<V> valvec;
  Table<const std::int32_t> nodetab;
  Table<const std::int32_t> lvloff;
  Table<const std::int32_t> stidx;

  operator BasicObsView<const V>() const
    requires(!std::is_const_v<V>)
  {
    return {k, s, valvec, nodetab, lvloff, stidx};
  }
};
using ObsView = BasicObsView<const float>;
using ObsEdit = BasicObsView<float>;

// The data structures of a run as kezprep keeps them: NLEV levels, NDS
// structures; depth(s) is the number of levels of structure s; nvarlev and
// firstvar hold NLEV entries per structure, entry (s-1)*NLEV + l for level l:
// the number of names listed at that level (the built-ins _id, _one and
// _branch2 not counted) and the name-table index of the level's first name.
struct StructTabs {
  int nlev = 0;
  int nds = 0;
  Table<const std::int32_t> depth;
  Table<const std::int32_t> nvarlev;
  Table<const std::int32_t> firstvar;
};

// ---- subbranch-count lists ----------------------------------------------------
// The list of one level-2 branch of depth d holds n3 (its number of level-3
// branches), then the number of level-4 children of each level-3 branch, then
// the number of level-5 children of each level-4 branch, and so on down to the
// children of the level-(d-1) branches. The table's length is the room of the
// list (the maximum branch space); entries beyond it count as 0, so that a
// list that claims more entries than it has room for is never read past its
// end (its cntstart then exceeds the room, which the reader refuses).

// Number of level-p branches inside the level-2 branch (1 for p <= 2).
std::int64_t nbrlevel(int p, Table<const std::int32_t> list);
// 0-based position in the list where the child counts of the level-p
// branches begin: 0 for p <= 2, 1 for p = 3; cntstart(d) is the length of the
// list of a branch of depth d.
std::int64_t cntstart(int p, Table<const std::int32_t> list);

// ---- building the tree ------------------------------------------------------------
// subcounts holds one list of bspace entries per level-2 branch (branch b's
// list starts at entry (b-1)*bspace + 1); stidx the structure index of each
// of the k branches. A table too short for what the counts ask of it is a
// fault of the caller and stops the run through bugstop.

// Builds the node table of an observation with k level-2 branches and s nodes
// (s as counted while the observation was read): child counts of nodes 1..s,
// then the first child of each node. Exactly 2s entries are written.
void nodetable(const StructTabs& st, int bspace, int k, int s,
               Table<const std::int32_t> subcounts, Table<const std::int32_t> stidx,
               Table<std::int32_t> nodetab);

// Builds the level offsets of an observation: for branch b and level
// l = 2..nlev, entry (nlev-1)(b-1) + (l-1) is the 0-based position in the
// value vector of the first value of level l inside b (0 below the branch's
// depth).
void mklvloff(const StructTabs& st, int bspace, int k, Table<const std::int32_t> subcounts,
              Table<const std::int32_t> stidx, Table<std::int32_t> lvloff);

// Folds an observation into the branch maxima: element (i, j), for
// i = 1..nlev-1 and j = 2..nlev, at (j-2)(nlev-1) + i, is the largest number of
// level-j branches inside one level-i unit so far. bpos is a work vector of
// nlev-1 branch positions (entry 1 is the level-1 position, always 1).
void maxbranch(int nlev, Table<std::int32_t> branchmax, int s, Table<const std::int32_t> nodetab,
               Table<std::int32_t> bpos);

// True when a node table read from a file is one the builder can have made
// for k level-2 branches and s nodes: node 1 has the single child node 2,
// node 2 the k children 3..k+2, and every node that has node children numbers
// them consecutively after all nodes numbered before, each node being a child
// of a node before it, so that the children of nodes 3..s are exactly nodes
// k+3..s. On such a table every walk below stays inside its 2s entries.
bool nodetabok(int k, int s, Table<const std::int32_t> nodetab);

// ---- walking the tree ---------------------------------------------------------------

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
               InfoLevels lv);

}  // namespace kez
