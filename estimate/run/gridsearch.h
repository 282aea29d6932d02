// Two services around the optimiser: the grid search over the STARTING
// VALUES given as GRID(min,max,num), which starts the estimation from the
// best grid point and writes the grid to a file, and the gradient check,
// which compares the analytic gradient with forward differences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/run/optctx.h"

namespace kez {

// The GRID entries: ngrid entries in parameter order; the parameter numbers
// at gridint(1..ngrid), the numbers of points at gridint(ngrid + 1 ..); the
// minima at gridreal(1..ngrid) and the maxima at gridreal(ngrid + 1 ..).
struct GridTabs {
  std::int64_t ngrid = 0;
  Table<const std::int32_t> gridint;
  Table<const double> gridreal;
};

// Evaluates the log-likelihood at every grid point (the first entry
// changing fastest), writes the table to the GRIDFILE (plain, or a
// dictionary file for a name ending in ".dct" or ".DCT"), to the output file
// when there is none and FILE INFO LEVEL is 3 or more, and to the screen,
// and leaves the grid parameters of c.parval at the best point (every other
// parameter keeps its value). The search counts its points in counters, 2
// ngrid of its own: the current point, then the best point, each counter
// from 1 to the number of points of its entry. The grid file and its
// backup were judged and held at the command line (refusegridfile).
void gridsearch(OptCtx& c, const GridTabs& g, Table<std::int32_t> counters);

// Ends the run with its message when the grid file (blanks trimmed; "" for
// none) may not be written: a name too long, not a regular file or a new
// name where no file can be made (gridopenerror), one of runfiles, its
// backup is one of runfiles, or its owner may not write it; the first that
// holds gives the message. (Its backup is judged with the run's other
// backups: shared with the report's, reportbak among runfiles, another name
// of the file, or one that cannot be made.)
void refusegridfile(const std::string& name, const std::vector<std::string>& runfiles,
                    const std::string& reportbak = "");

// The grid file's open-failure message on the channels the levels choose;
// the run ends with status 1.
[[noreturn]] void gridopenerror(InfoLevels lv, const std::string& name);

// The gradient check at the current values: one evaluation with both
// gradients and matrices (numerical Hessians under NUMERICAL SEARCH) into
// the optimiser's sums, lnl its log-likelihood, then per free parameter a
// forward difference of the log-likelihood beside the analytic gradient.
void gradcheck(OptCtx& c, double& lnl);

}  // namespace kez
