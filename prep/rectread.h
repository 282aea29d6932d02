// Rectangular raw records: a record that holds every possible branch slot of
// its data structure, (NB=n) slots at each level from 3 on, with counts that
// say how many slots of each parent are relevant. The record is read whole,
// its counts and irrelevant values checked, and it is compacted into the form
// of a record that lists only its existing branches.
#pragma once

#include <cstdint>

#include "common/freeread.h"
#include "common/workspace.h"

namespace kez {

// A rectangular data structure of depth d: nb[l] is the (NB=n) number of
// level l (used from level 3 on) and nvarlev[l] the number of names listed at
// level l (level 1: the level-1 variables), each table the structure's row
// of NLEV entries, level 1 first.
struct RectShape {
  int d = 0;
  Table<const std::int32_t> nb;
  Table<const std::int32_t> nvarlev;
};

// Where a rectangular record goes: its full count list to counts (whose
// length is the room for the list, the maximum branch space) and its values
// to values. space is the number of values that may still be stored; it is
// below 0 when not even the branch's own number fits, and values is then
// empty.
struct RectRoom {
  Table<std::int32_t> counts;
  Table<float> values;
  std::int64_t space = 0;
};

// The record a message names: observation counter, ID, and the data
// structure number (0 when no structures are declared).
struct RectRecId {
  std::int64_t obsno = 0;
  std::int32_t id = 0;
  std::int32_t stno = 0;
};

// Reads one rectangular record: the ID, the structure number when rec.stno
// is not 0, the full count list and the values of every slot. Results:
// listlen, the length of the full count list (0 for d <= 2), and nval, the
// record's value count. Returns 0 on success; 1 when the ID or structure
// number is not rec's; 2, without reading, when the list would not fit in
// room.counts or the values in room.space; 3 on a read failure or the end of
// the file inside the record.
int rdrect(FreeInput& in, const RectRecId& rec, const RectShape& shape, RectRoom room,
           std::int64_t& listlen, std::int64_t& nval);

// The read itself: the leading numbers as doubles (the structure number only
// when withst), then listlen counts and nval values, in one read. Returns
// Rd::ok or the failure of the read.
Rd rdrectrec(FreeInput& in, bool withst, double& idv, double& stv, std::int32_t* counts,
             std::int64_t listlen, float* values, std::int64_t nval);

// Checks a rectangular record just read (its full count list of listlen
// entries in room.counts, its values in room.values) and compacts both in
// place: afterwards counts holds the list of the existing branches only
// (n3, the counts of the relevant level-3 branches, then of the relevant
// level-4 branches, ...) and values the level-1 and level-2 values followed
// by the values of the relevant branches, level by level. A count outside its
// range stops the run with the count dump. With irrcheck on, a count or a
// value of an irrelevant slot that is not irrvalue stops the run (the value
// dump follows the value error), and relevant values equal to irrvalue are
// added to relequal. copy is a work area of at least listlen entries. rec
// names the record in the messages.
void showvars(const RectShape& shape, std::int64_t listlen, RectRoom room,
              const RectRecId& rec, int irrcheck, int irrvalue, std::int64_t& relequal,
              Table<std::int32_t> copy);

}  // namespace kez
