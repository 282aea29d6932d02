// Summary statistics of the raw values of every variable of the name table:
// counts, sums, sums of squares, minima and maxima gathered observation by
// observation during the first pass, then turned into means and standard
// deviations.
#pragma once

#include <cstdint>

#include "common/specials.h"

namespace kez {

// The mean of a variable that received no value.
constexpr double nodatamean() { return words2dbl(0x000015B3u, 0x000015B3u); }

// Folds one assembled observation into the statistics. The value vector
// (1-based, as written to the data set), the observation's k level-2
// branches, its node table of s nodes, its level offsets ((nlev-1) per
// branch) and the structure index of each branch describe the observation.
// depth, nvarlev (names listed per structure and level, without built-ins)
// and firstvar (name-table index of each block) are the run's structure
// tables, nlev entries per structure. obsno is 1 for the first observation.
// The statistics are per name-table entry: nval counts, sum, sumsq, vmin and
// vmax. brcount counts the level-2 branches of each structure. started holds
// nlev-1 flags per structure (entry (s-1)(nlev-1) + (l-1) for level l = 2..nlev):
// 1 once the block's minima and maxima have been set from a first value;
// allstarted is set once every block of every structure has been started.
void statacc(const float* valvec, int k, int s, const std::int32_t* nodetab,
             const std::int32_t* lvloff, const std::int32_t* stidx, int nlev, int nds,
             const std::int32_t* depth, const std::int32_t* nvarlev,
             const std::int32_t* firstvar, std::int64_t obsno, std::int32_t* nval, double* sum,
             double* sumsq, double* vmin, double* vmax, std::int32_t* brcount,
             std::int32_t* started, int& allstarted);

// Turns the sums into means (in sum) and the sums of squares into standard
// deviations (in sumsq). A variable without values gets the mean nodatamean;
// a standard deviation of fewer than two values is dnan.
void statfin(int nvars, int nds, int nlev, const std::int32_t* nvarlev,
             const std::int32_t* firstvar, std::int64_t nobs, const std::int32_t* nval,
             const std::int32_t* depth, double* sum, double* sumsq, const double* vmin,
             const double* vmax);

}  // namespace kez
