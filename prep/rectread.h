// Rectangular raw records: a record that holds every possible branch slot of
// its data structure, (NB=n) slots at each level from 3 on, with counts that
// say how many slots of each parent are relevant. The record is read whole,
// its counts and irrelevant values checked, and it is compacted into the form
// of a record that lists only its existing branches.
#pragma once

#include <cstdint>

#include "common/freeread.h"

namespace kez {

// The row of a structure-and-level table of one structure (nlev entries,
// level 1 first) is passed by its first element: nb[l - 1] is the (NB=n)
// number of level l (used from level 3 on), nvarlev[l - 1] the number of names
// listed at level l (level 1: the level-1 variables).

// Reads one rectangular record of depth d: the ID, the structure number when
// expst is not 0, the full count list into counts and the values of every
// slot into values. Results: listlen, the length of the full count list (0
// for d <= 2), and nval, the record's value count. Returns 0 on success; 1
// when the ID or structure number is not the one expected; 2, without
// reading, when the list would not fit in bspace entries or the values in
// `space`; 3 on a read failure or the end of the file inside the record.
int rdrect(FreeInput& in, std::int32_t expid, std::int32_t expst, int d, const std::int32_t* nb,
           std::int32_t* counts, const std::int32_t* nvarlev, int bspace, std::int64_t space,
           float* values, std::int64_t& listlen, std::int64_t& nval);

// The read itself: the leading numbers as doubles (the structure number only
// when withst), then listlen counts and nval values, in one read. Returns
// Rd::ok or the failure of the read.
Rd rdrectrec(FreeInput& in, bool withst, double& idv, double& stv, std::int32_t* counts,
             std::int64_t listlen, float* values, std::int64_t nval);

// Checks a rectangular record of depth d just read (its full count list of
// listlen entries in counts, its values in values) and compacts both in
// place: afterwards counts holds the list of the existing branches only
// (n3, the counts of the relevant level-3 branches, then of the relevant
// level-4 branches, ...) and values the level-1 and level-2 values followed
// by the values of the relevant branches, level by level. A count outside its
// range stops the run with the count dump. With irrcheck on, a count or a
// value of an irrelevant slot that is not irrvalue stops the run (the value
// dump follows the value error), and relevant values equal to irrvalue are
// added to relequal. copy is a work area of at least listlen entries. obsno,
// id and stno (0 when no structures are declared) name the record in the
// messages.
void showvars(int d, std::int64_t listlen, std::int32_t* counts, const std::int32_t* nb,
              const std::int32_t* nvarlev, std::int64_t& relequal, int irrvalue, float* values,
              std::int64_t obsno, std::int32_t id, std::int32_t stno, int irrcheck,
              std::int32_t* copy);

}  // namespace kez
