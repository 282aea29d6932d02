// The main sequence of kezprep: the command line and output files, the
// pre-scan of the control text, the scratch space with its initial state,
// the full reading of the control text and the data pass, in this fixed
// order.
#include "prep/prepmain.h"

#include <new>

#include "common/filesafe.h"
#include "common/runend.h"

#include "prep/prepargs.h"
#include "prep/prepctl.h"
#include "prep/prepdrive.h"
#include "prep/prepout.h"
#include "prep/prepspace.h"

namespace kez {

void prepsetup(PrepState& st, const std::vector<std::string>& args) {
  // Locks left by an earlier run in this process (a test running the body
  // again) are given up: each run takes its own.
  releaseruns();
  // 1. The version code carries the edition in its last digit.
  st.prepversion = st.prepversion * 10 + 5;
  // 2. Command line, pre-processor, output files.
  prepargs(st, args);
  // 3. Counts and options.
  prepscan(st);
  // 4. Scratch space.
  prepspace(st);
  // 5. Initial state.
  prepinit(st);
  // 6. Names, lists and input files.
  prepctl(st);
}

int prepmain(PrepState& st, const std::vector<std::string>& args) {
  // A stop after the summary file was opened settles it: see OutputGuard.
  OutputGuard guard(st);
  // Memory that runs out ends the run as any fatal error does: its message
  // reaches the summary file before the guard settles it.
  try {
    prepsetup(st, args);
    // 7. The data pass, the summary file, the trailer and the closing notes.
    prepdrive(st);
  } catch (const std::bad_alloc&) {
    memorystop();
  }
  // 8. Normal end.
  return 0;
}

int prepmain(const std::vector<std::string>& args) {
  PrepState st;
  return prepmain(st, args);
}

}  // namespace kez
