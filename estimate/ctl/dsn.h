// The data set statement "DSN = name;" and the data set's header: the file is
// found, opened on channel 12, its trailer read into the data-description
// tables of the work space, and the channel rewound for the data pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "common/dataset.h"
#include "common/workspace.h"
#include "estimate/ctl/settings.h"

namespace kez {

// What the estimation program keeps of the data set.
struct DsnInfo {
  std::string dsname;       // the file as found on disk
  DsHead head;              // creation date, version (times 100) and counts
  std::int32_t maxbr2 = 1;  // largest number of level-2 branches, at least 1
  // The data-description tables, in the work space for the whole run.
  Table<float> dsstructno;          // declared structure numbers, as reals
  Table<std::int32_t> dsbranchmax;  // (NLEV-1)^2, (i, j-1) at (j-2)(NLEV-1)+i
  Table<std::int32_t> dsnlevels;    // levels of each structure
  Table<std::int32_t> dsvarcount;   // values per level, NLEV per structure
  Table<std::int32_t> dsvarfirst;   // first name of each block, NLEV per structure
  Table<char> dsvarname;            // 8 characters per name
  std::vector<std::string> names;   // the same names as texts, for the lookups
};

// The data set file named by the first "DSN =" statement of the cleaned
// control text on the cursor's channel: name + ".dat", else the name, else
// the same two with '/' and '\' exchanged. "" when the statement is missing
// or malformed or no file exists; nothing is written. Rewinds the channel.
std::string dsnfile(CtlLine& c);

// Finds the data set statement and the file, opens it on channel 12, reads
// its trailer, lays out the data-description tables in the work space and
// rewinds channels 4 and 12. Every failure ends the run after its message,
// routed by the info levels.
void opendsn(CtlLine& c, WorkSpace& ws, const RunSettings& set, DsnInfo& ds);

}  // namespace kez
