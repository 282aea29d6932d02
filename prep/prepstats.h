// Summary statistics of the raw values of every variable of the name table:
// counts, running means, sums of squared deviations, minima and maxima
// gathered observation by observation during the first pass, then turned
// into means and standard deviations.
#pragma once

#include <cstdint>

#include "common/dstree.h"
#include "common/specials.h"

namespace kez {

// The mean of a variable that received no value.
constexpr double nodatamean() { return words2dbl(0x000015B3u, 0x000015B3u); }

// The statistics of every name-table entry: the number of values, their
// running mean and sum of squared deviations from it (the mean and the
// standard deviation after statfin), the smallest and the largest. The two
// moments are updated value by value in double precision, so a mean that is
// large against the spread (dates as yyyymmdd) keeps the digits of the
// standard deviation.
struct VarStats {
  Table<std::int32_t> nval;
  Table<double> mean;
  Table<double> m2;
  Table<double> vmin;
  Table<double> vmax;
};

// Folds one assembled observation into the statistics: the view is the
// observation as written to the data set, st the run's structure tables;
// obsno is 1 for the first observation. brcount counts the level-2 branches
// of each structure. started holds nlev-1 flags per structure (entry
// (s-1)(nlev-1) + (l-1) for level l = 2..nlev): 1 once the block's minima and
// maxima have been set from a first value; allstarted is set once every block
// of every structure has been started.
void statacc(const ObsView& obs, const StructTabs& st, std::int64_t obsno,
             VarStats stats, Table<std::int32_t> brcount, Table<std::int32_t> started,
             int& allstarted);

// Turns the moments of the nvars entries into means (in mean) and standard
// deviations (in m2). A variable without values gets the mean nodatamean; a
// standard deviation of fewer than two values is dnan.
void statfin(int nvars, const StructTabs& st, std::int64_t nobs, VarStats stats);

}  // namespace kez
