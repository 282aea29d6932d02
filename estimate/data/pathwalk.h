// The record walk of the data pass: a depth-first odometer over the records
// of one level below a record fixed at a higher level, shared by the outcome
// counts, the per-class builders and the element mapping, which visit the
// same records in the same order. Beside the branch numbers it keeps each
// record's rank among the records of its level within its level-2 branch,
// so that a value at a deep level is found without counting the records
// before it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// A record position: pos(l) is the branch number of the record at level l
// (pos(1) = 1 the observation, pos(2) the level-2 branch, ...), held in a
// table of NLEV entries of the work space. rank[l - 1] is the 1-based rank of
// the level-l record among the level-l records of its level-2 branch (1 at
// levels 1 and 2), kept up to date by pathnext for the levels it walks; the
// levels at and above a walk's fixed level keep the ranks that the walk
// which set their positions left. The other members are the walk's own.
struct RecPos {
  Table<std::int32_t> pos;
  std::vector<std::int32_t> rank;

  // Per level, the number of records at that level below the positions
  // above it, counted when the walk entered the level.
  std::vector<std::int32_t> cnt;
  // The last walk from a level f >= 3: the record it was fixed at (level-2
  // branch and rank at level f), the level it walked to, and per deeper level
  // the count of records before that record's subtree (base) and, once the
  // walk ran to its end, up to the end of it (end). A walk under the same or
  // the next record of level f starts from these counts.
  int tailf = 0, tailt = 0;
  std::int32_t tailb2 = 0, tailrank = 0;
  bool tailcomplete = false;
  std::vector<std::int32_t> tailbase, tailend;
  int filelvl = 1, scrlvl = 1;  // info levels of the internal-error stop

  // Binds the position table and sizes the walk's arrays once (no walk
  // allocates afterwards). The info levels are those of the run.
  void bind(Table<std::int32_t> p, InfoLevels lv);
  int nlev() const { return static_cast<int>(pos.size()); }
  // Copies positions, ranks and walk state of another position of the same
  // number of levels.
  void copyfrom(const RecPos& o);
  // Recounts the ranks of levels 3..lev from the tree, for a caller that has
  // set the positions of levels 1..lev itself rather than by a walk.
  void setranks(int lev, int s, const std::int32_t* nodetab);
};

// One step of the walk over the records at level t below the record fixed by
// positions 1..f, in tree order. state 0 starts the walk; on return it is the
// number of records visited so far, or 0 when no record is left (at once when
// there are none). Returns true when the position holds a record. A walk with
// t = f has the one record fixed at level f; t < f leaves everything
// unchanged and returns false. s and nodetab are the observation's node
// table. A level outside the position table is an internal fault (bugstop).
bool pathnext(int f, int t, RecPos& rp, int s, const std::int32_t* nodetab,
              std::int64_t& state);

}  // namespace kez
