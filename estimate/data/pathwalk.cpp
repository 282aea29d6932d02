// The record walk: the depth-first odometer over the records of one level of
// an observation, with the rank of each record within its level-2 branch
// carried along as the walk enters records in tree order.
#include "estimate/data/pathwalk.h"

#include <algorithm>

#include "common/dstree.h"
#include "common/fatal.h"

namespace kez {

namespace {

// Number of level-l records of the level-2 branch that lie before the subtree
// of the level-f record pos(1..f): those below every earlier sibling of each
// of its ancestors from level 3 to f. The positions are changed while it
// counts and restored.
std::int32_t countbefore(int f, int l, RecPos& rp, int s, const std::int32_t* nodetab) {
  std::int32_t* pos = rp.pos.data();
  std::int64_t n = 0;
  for (int j = 3; j <= f; ++j) {
    const std::int32_t keep = pos[j - 1];
    for (std::int32_t k = 1; k < keep; ++k) {
      pos[j - 1] = k;
      n += branchsize(j, pos, l, s, nodetab);
    }
    pos[j - 1] = keep;
  }
  return static_cast<std::int32_t>(n);
}

// The ranks of levels f+1..t before the walk's first record: the number of
// records of each level before the fixed record's subtree.
void startranks(int f, int t, RecPos& rp, int s, const std::int32_t* nodetab) {
  if (f <= 2) {
    // Below the observation or a level-2 branch the count starts afresh; a
    // walk from the top also ends what the last walk from below knew.
    for (int l = 3; l <= t; ++l) rp.rank[l - 1] = 0;
    rp.tailf = 0;
    return;
  }
  const std::int32_t b2 = rp.pos(2), rf = rp.rank[f - 1];
  const bool known = rp.tailf == f && rp.tailb2 == b2 && t <= rp.tailt;
  if (known && rp.tailrank == rf) {
    // The same record again.
    for (int l = f + 1; l <= t; ++l) rp.rank[l - 1] = rp.tailbase[l - 1];
  } else if (known && rp.tailcomplete && rp.tailrank + 1 == rf) {
    // The next record of level f: its subtree follows the last one's.
    for (int l = f + 1; l <= t; ++l) rp.rank[l - 1] = rp.tailend[l - 1];
  } else {
    for (int l = f + 1; l <= t; ++l) rp.rank[l - 1] = countbefore(f, l, rp, s, nodetab);
  }
  rp.tailf = f;
  rp.tailt = t;
  rp.tailb2 = b2;
  rp.tailrank = rf;
  rp.tailcomplete = false;
  for (int l = f + 1; l <= t; ++l) rp.tailbase[l - 1] = rp.rank[l - 1];
}

// The walk has run past its last record: what it counted is where the
// subtree of the next record of level f begins.
void endwalk(int f, int t, RecPos& rp) {
  if (f < 3 || rp.tailf != f) return;
  for (int l = f + 1; l <= t; ++l) rp.tailend[l - 1] = rp.rank[l - 1];
  rp.tailcomplete = true;
}

}  // namespace

void RecPos::bind(Table<std::int32_t> p, InfoLevels lv) {
  pos = p;
  filelvl = lv.filelvl;
  scrlvl = lv.scrlvl;
  const std::size_t n = static_cast<std::size_t>(p.size());
  rank.assign(n, 1);
  cnt.assign(n, 0);
  tailbase.assign(n, 0);
  tailend.assign(n, 0);
  tailf = tailt = 0;
  tailb2 = tailrank = 0;
  tailcomplete = false;
}

void RecPos::copyfrom(const RecPos& o) {
  if (o.pos.size() != pos.size()) bugstop({filelvl, scrlvl});
  std::copy(o.pos.data(), o.pos.data() + o.pos.size(), pos.data());
  std::copy(o.rank.begin(), o.rank.end(), rank.begin());
  std::copy(o.cnt.begin(), o.cnt.end(), cnt.begin());
  std::copy(o.tailbase.begin(), o.tailbase.end(), tailbase.begin());
  std::copy(o.tailend.begin(), o.tailend.end(), tailend.begin());
  tailf = o.tailf;
  tailt = o.tailt;
  tailb2 = o.tailb2;
  tailrank = o.tailrank;
  tailcomplete = o.tailcomplete;
}

void RecPos::setranks(int lev, int s, const std::int32_t* nodetab) {
  if (lev > nlev()) bugstop({filelvl, scrlvl});
  for (int l = 1; l <= std::min(lev, 2); ++l) rank[l - 1] = 1;
  for (int l = 3; l <= lev; ++l) rank[l - 1] = branchcnt(l, pos.data(), s, nodetab);
  tailf = 0;
}

bool pathnext(int f, int t, RecPos& rp, int s, const std::int32_t* nodetab,
              std::int64_t& state) {
  // 1. Nothing to walk.
  if (t < f) return false;
  if (f < 1 || t > rp.nlev() || state < 0) bugstop({rp.filelvl, rp.scrlvl});
  std::int32_t* pos = rp.pos.data();

  // Level 1 holds the observation itself.
  if (f == 1 && state == 0) pos[0] = 1;
  // A level-f walk has the one record fixed at level f.
  if (t == f) {
    if (state == 0) {
      state = 1;
      return true;
    }
    state = 0;
    return false;
  }

  // 2. Start: enter level f + 1 before its first record. 3. Advance: from
  // the current record of level t.
  int l;
  if (state == 0) {
    startranks(f, t, rp, s, nodetab);
    l = f + 1;
    rp.cnt[l - 1] = branchsize(f, pos, l, s, nodetab);
    pos[l - 1] = 0;
  } else {
    l = t;
  }
  for (;;) {
    pos[l - 1] += 1;
    if (pos[l - 1] > rp.cnt[l - 1]) {
      // Past the last record below the positions above: advance one level up.
      l -= 1;
      if (l == f) {
        endwalk(f, t, rp);
        state = 0;
        return false;
      }
      continue;
    }
    // A record of level l: a new level-2 branch starts the deeper ranks
    // afresh; a deeper record is the next of its level in the branch.
    if (l == 2) {
      for (int j = 3; j <= t; ++j) rp.rank[j - 1] = 0;
    } else if (l >= 3) {
      rp.rank[l - 1] += 1;
    }
    if (l == t) {
      state += 1;
      return true;
    }
    // Descend to the first record below it, if it has any.
    l += 1;
    rp.cnt[l - 1] = branchsize(l - 1, pos, l, s, nodetab);
    pos[l - 1] = 0;
  }
}

}  // namespace kez
