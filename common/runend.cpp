// Ending a run: the RunEnd signal and the program wrapper that turns it into
// an exit status after closing every channel.
#include "common/runend.h"

#include "common/channels.h"

namespace kez {

void endrun(int status) { throw RunEnd{status}; }

int runprogram(const std::function<int()>& body) {
  int status = 0;
  try {
    status = body();
  } catch (const RunEnd& e) {
    status = e.status;
  }
  closeall();
  return status;
}

}  // namespace kez
