// Statistics of a name pooled over the data structures in which it occurs,
// the values subtracted from the variables that are centred and their
// subtraction from one observation, the sorting of 8-character names and a few
// small vector routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/dstree.h"
#include "prep/prepstate.h"

namespace kez {

// The conflict name while no name has been met at unequal levels.
inline constexpr std::string_view noconflict = "(((())))";

// Pools the statistics of every entry of levels 2 and deeper whose name is
// `name` (8 characters, blank-padded; a shorter text is padded), in structure
// order. The statistics are read after statfin: means in sums, standard
// deviations in sumsq, minima, maxima and counts. Results: the pooled count,
// mean, standard deviation, minimum and maximum. When no occurrence has a
// value the count is 0, the mean nodatamean and the standard deviation dnan.
// A name met at a second level sets conflict to the name.
void crossstat(const PrepState& st, std::string_view name, std::int64_t& n, double& mean,
               double& sd, double& vmin, double& vmax, std::string& conflict);

// Replaces the statistics of every repeated name by the ones pooled over all
// its entries (a name without any value keeps its own). Returns the conflict
// name: a name met at unequal levels, else noconflict. Called under
// crossmeans only, after the summary tables and before the trailer.
std::string crosspool(PrepState& st);

// Settles every deviation code that still holds the mean code: the entry's
// own mean, or under crossmeans the pooled mean of a repeated name, rounded
// to single precision. Called under deviations only, after statfin.
void devfix(PrepState& st);

// Subtracts the deviation codes from the value vector of one observation
// (as written to the data set), in single precision: codes 1 to nv1 + 2 from
// the leading values, and each block's codes from every branch of that
// level. The view describes the observation; st holds the run's structure
// tables; devcode one code per name-table entry. A difference that leaves
// the single range (an infinity) stops the subtraction: the result is the
// name-table entry of that value, else 0.
int devapply(ObsEdit obs, const StructTabs& st, Table<const float> devcode);

// Stops the run on a value of entry v that its subtraction took beyond the
// single range, naming the variable and observation obsno (ID id).
[[noreturn]] void devrange(const PrepState& st, int v, std::int64_t obsno, std::int32_t id);

// Sorts names(1..n) into ascending character order. With distinct not 0 the
// repeated names are then removed, the first of each run kept at the front.
// Returns the number of names left (0 when n < 1).
int sortnames8(std::string* names, int n, int distinct);

// ---- small vector routines -------------------------------------------------------
// Vectors are x(1..n); an empty vector has n <= 0.

// The smallest element of x; 0 when x is empty.
std::int32_t imin(const std::int32_t* x, std::int64_t n);
// The number of elements of x equal to value (a NaN equals nothing).
std::int64_t rcount(const float* x, std::int64_t n, float value);
// 1 when x and y are equal element by element (a NaN makes them unequal), else 0.
int requal(const float* x, const float* y, std::int64_t n);
// 1 when every element of x is 0.0 (a NaN counts as non-zero), else 0.
int rallzero(const float* x, std::int64_t n);

}  // namespace kez
