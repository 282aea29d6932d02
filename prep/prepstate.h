// The state of one kezprep run: the counts, options, file names and the
// tables of the scratch space, all owned by prepmain and handed down to the
// other routines by reference.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/filesafe.h"
#include "common/workspace.h"

namespace kez {

// Size of the scratch space of kezprep in bytes.
inline constexpr std::int64_t prepworksize = 8000000;

// Channels of kezprep besides those of common/channels.h: the ID file, and
// the ASCII data files on chascii + 1, chascii + 2, ... in the order named.
inline constexpr int chidfile = 20;
inline constexpr int chascii = 20;

// Number of pieces of the scratch space.
inline constexpr int nprepieces = 26;

// The pieces of the scratch space, in layout order (the piece list of
// prepspace gives their counts and places them). Structure-and-level
// tables hold NLEV entries per structure (see lvix); the subbranch-count
// table holds B entries per level-2 branch; the node table 2 x B x L2 entries;
// `branchmax` NLEV - 1 entries per column, (i, j) at (j - 2)(NLEV - 1) + i.
struct PrepSpace {
  Table<double> sums;        // 1  running means, then means
  Table<double> sumsq;       // 2  sums of squared deviations, then standard deviations
  Table<double> mins;        // 3  minima
  Table<double> maxs;        // 4  maxima
  Table<float> dsvalvec;     // 5  value vector of the current observation
  Table<float> lev1blk;      // 6  level-1 block of the observation's first record
  Table<float> devcode;      // 7  subtracted value or mean code per name
  Table<std::int32_t> levcount;    // 8  level-variable counts (built-ins not counted)
  Table<std::int32_t> firstvar;    // 9  first-variable indices in the name table
  Table<std::int32_t> nbnum;       // 10 NB numbers of the lists
  Table<std::int32_t> nvals;       // 11 number of values accumulated per name
  Table<std::int32_t> dslvloff;    // 12 level offsets of the current observation
  Table<std::int32_t> subcounts;   // 13 subbranch-count lists, one per level-2 branch
  Table<std::int32_t> dsnodetab;   // 14 node table of the current observation
  Table<std::int32_t> branchmax;   // 15 largest branch counts
  Table<std::int32_t> brpos;       // 16 branch position vector
  Table<std::int32_t> sccopy;      // 17 copy of one subbranch-count list
  Table<std::int32_t> brdsno;      // 18 structure number read for each level-2 branch
  Table<std::int32_t> brdsidx;     // 19 structure index of each level-2 branch
  Table<std::int32_t> dsnum;       // 20 declared structure numbers
  Table<std::int32_t> depth;       // 21 depth (number of levels) of each structure
  Table<std::int32_t> dsbranches;  // 22 level-2 branches read per structure
  Table<std::int32_t> rectflag;    // 23 1 rectangular, -1 not, 0 not yet known
  Table<std::int32_t> samename;    // 24 link of a repeated name to its first entry
  Table<char> names;               // 25 name table, 8 characters per name
  Table<std::int32_t> started;     // 26 minimum and maximum started, per structure and level 2..NLEV

  // 1-based start of each piece in the view of its element size.
  std::array<std::int64_t, nprepieces> start{};
};

struct PrepState {
  // Version code: 209 until prepmain turns it into 2095.
  int prepversion = 209;

  // Command line.
  std::string ctlname;   // control file
  std::string outname;   // output data set named by "-o" ("" when none)
  std::string macname;   // macro expansion file ("" when none)
  int replace = 1;       // 1 asks before an existing data set is replaced

  // Output files.
  std::string dsname;    // binary data set
  std::string sumname;   // summary file
  PendingFile dstemp;    // the data set while it is being written
  PendingFile sumtemp;   // the summary file while it is being written

  // Counts of the pre-scan.
  int nds = 0;    // data structures
  int nlev = 0;   // levels of the data set
  int nvars = 0;  // entries of the name table
  int nv1 = 0;    // level-1 variables listed

  // Options.
  int obslimit = -1;     // observations to process; -1 all
  int deviations = 0;    // 1 when variables are centred
  int irrcheck = 1;      // check irrelevant values of rectangular records
  int irrvalue = -99;    // the value that marks irrelevant values
  int crossmeans = 1;    // pool statistics of a name over the structures
  int maxl2 = 0;         // maximum number of level-2 branches (0 unset)
  int maxdata = 0;       // maximum data space (0 unset)
  int maxbranch = 0;     // maximum branch space (0 unset)

  // Input files.
  int nascii = 0;  // ASCII data files open on chascii + 1, ...
  int idflag = 0;  // 1 when the ID file is open on chidfile

  // Scratch space.
  WorkSpace ws{prepworksize};
  PrepSpace sp;
};

// Index of (level l, structure s) in a structure-and-level table.
inline std::int64_t lvix(const PrepState& st, int l, int s) {
  return static_cast<std::int64_t>(s - 1) * st.nlev + l;
}

// Name i of the name table (8 characters, blank-padded).
std::string_view prepname(const PrepState& st, int i);
// Sets name i of the name table, cut or blank-padded to 8 characters.
void setprepname(PrepState& st, int i, std::string_view name);

}  // namespace kez
