// The statement tables (what the control file defines): laid out once by
// the second pass from the counts of the first pass and the limits, filled
// by the statement readers, and read unchanged by the data pass, the
// likelihood and the estimation.
#pragma once

#include <cstdint>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/settings.h"

namespace kez {

struct SpecTabs {
  // Doubles.
  Table<double> parval;    // nparext: parameter values (navalue until set)
  Table<double> gridreal;  // 2 ngrid: GRID minima, then maxima
  // Reals.
  Table<float> exprcode;  // maxxnode: compiled expressions and constants
  // Integers.
  Table<std::int32_t> gridint;      // 4 ngrid: parameter, points, two working columns
  Table<std::int32_t> eqlevel;      // nmodel
  Table<std::int32_t> distdim;      // ndist
  Table<std::int32_t> intpoints;    // sumdim
  Table<std::int32_t> dimwork;      // sumdim: laid out, unused (the rule offsets of the
                                    // data pass travel in its own result)
  Table<std::int32_t> parmrange;    // nparext: domain codes
  Table<std::int32_t> distpar1;     // ndist
  Table<std::int32_t> distnpar;     // ndist
  Table<std::int32_t> distcode;     // ndist
  Table<std::int32_t> distrestr;    // ndist
  Table<std::int32_t> restrmap;     // sumdim2 + 1
  Table<std::int32_t> meqcode;      // maxmeno: model-equation code
  Table<std::int32_t> meqstart;     // nmodel
  Table<std::int32_t> modeldsnum;   // nmodel
  Table<std::int32_t> modeltype;    // nmodel
  Table<std::int32_t> numden;       // nmodel
  Table<std::int32_t> modeldsidx;   // nmodel
  Table<std::int32_t> regsetnvar;   // nregset
  Table<std::int32_t> regsetpos;    // nregset
  Table<std::int32_t> pvmref;       // maxref
  Table<std::int32_t> regsetref;    // maxref
  Table<std::int32_t> distref;      // maxref
  Table<std::int32_t> pvmpar1;      // nparname
  Table<std::int32_t> pvmdim;       // nparname
  Table<std::int32_t> statvarptr;   // nmodel
  Table<std::int32_t> statvarlist;  // maxstatvar
  Table<std::int32_t> tfmask;       // nparext: round masks
  Table<std::int32_t> splpar1;      // nspline
  Table<std::int32_t> splnode1;     // nspline
  Table<std::int32_t> splnnode;     // nspline
  Table<std::int32_t> spltype;      // nspline
  Table<std::int32_t> splref;       // maxref
  Table<std::int32_t> stdnormonly;  // 1, a run of its own
  // Characters.
  Table<char> parname;     // 8 x nparext
  Table<char> dimname;     // 12 x sumdim
  Table<char> timevar;     // 8 x ndist
  Table<char> pvmname;     // 12 x nparname
  Table<char> regsetname;  // 12 x nregset
  Table<char> splname;     // 12 x nspline
  // Beside the work space (no piece of the layout holds it): per
  // distribution 1 when INCREASING=NO was given for its time variable, else
  // 0. The sign of `distcode` records the same for the echo of the code;
  // the data pass's time check and the echo read it here.
  std::vector<std::int32_t> distnoincr;  // ndist
};

// True when the time variable of distribution d must increase strictly
// within its units (no INCREASING=NO for it).
inline bool timeincreasing(const SpecTabs& t, std::int64_t d) {
  return d < 1 || d > static_cast<std::int64_t>(t.distnoincr.size()) || t.distnoincr[d - 1] == 0;
}

// Lays the tables out after the bytes in use, in runs of one element type
// (doubles, reals, integers, the one-word run of `stdnormonly`, characters),
// each run starting at used / s + 2 and followed by one spare element; the
// size is checked once after the last table (wsfull). The tables are zero;
// the flags beside the work space are sized and zero too.
void carvespec(WorkSpace& ws, const SpecSize& sz, const Limits& lim, SpecTabs& t, InfoLevels lv);

}  // namespace kez
