// resgrid: the estimates of several runs side by side in one table, one
// column per output file or per group of files joined with "+", one row per
// distinct parameter name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/outread.h"

namespace kez {

// Settings from the options.
struct GridOpts {
  int n = 4;           // decimals
  bool comma = false;  // -c
  bool strict = false; // -s
  int mode = 2;        // 0 estimates only, 1 with asterisks, 2 standard errors,
                       // 3 t-statistics, 4 two-sided p-values
};

// A report read into a column: its name as opened and its degrees of
// freedom (observations used minus parameters estimated in its last round).
struct GridFile {
  std::string name;
  std::int64_t dof = 0;
};

// One column of the table.
struct GridCol {
  std::string heading;        // at most 12 characters
  std::vector<ResRow> rows;   // the rows of its files, in order
  std::vector<std::size_t> rowfile;  // per row: its file's index in files
  std::vector<GridFile> files;       // the files joined into it, in order
  int kind = 3;               // standard errors of its last file: 1 Huber, 2 numerical Hessian, 3 BHHH
  double lnl = 0;             // summed over its files
  std::vector<double> est, se;  // per row of the aligned table; NaN for an empty slot
  std::vector<char> dash;       // per row: a standard error the report could not give
  std::vector<std::int64_t> dof;  // per row: the degrees of freedom of its estimate's file
};

// The aligned table: the distinct names in order of first appearance.
struct GridTable {
  std::vector<GridCol> cols;
  std::vector<std::string> names;
};

// Limits.
inline constexpr int gridmaxcols = 20;
inline constexpr int gridmaxpar = 600;

// Runs resgrid on the command-line arguments (without the program name).
int gridmain(const std::vector<std::string>& args);

// Reads the files of the name list args[first..] into columns.
void gridname(const std::vector<std::string>& args, std::size_t first, GridTable& t);

// Aligns the rows of every column by name.
void gridalign(GridTable& t);

// Writes the table, padded or comma-separated, with its footnotes.
void gridprint(const GridTable& t, const GridOpts& o);

}  // namespace kez
