// Ending a run: the RunEnd signal and the program wrapper that turns it into
// an exit status after closing every channel.
#include "common/runend.h"

#include <new>

#include "common/channels.h"
#include "common/filesafe.h"

namespace kez {

void endrun(int status) { throw RunEnd{status}; }

int runprogram(const std::function<int()>& body) {
  guardsignals();
  int status = 0;
  try {
    status = body();
  } catch (const RunEnd& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    // Memory ran out (the prepared observations of a large data set are
    // held in memory): the run ends with a message rather than an abort.
    writeline(chscreen, "");
    writeline(chscreen, "ERROR:  the memory of this machine is exhausted; the run cannot go on.");
    status = 1;
  }
  // The final close is checked too: an output whose last writes fail ends
  // the run with its message even after a normal end.
  try {
    endchannels();
  } catch (const RunEnd& e) {
    status = e.status;
    closeall();
  }
  // A run that stops leaves no empty file it made only to hold a name.
  if (status != 0) dropunwritten();
  return status;
}

}  // namespace kez
