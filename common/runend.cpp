// Ending a run: the RunEnd signal, the memory stop, and the program wrapper
// that turns either into an exit status after closing every channel.
#include "common/runend.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "common/channels.h"
#include "common/filesafe.h"

namespace kez {

void endrun(int status) { throw RunEnd{status}; }

void saymemory() {
  // The channels write what they are given without asking for memory once
  // they are open; a screen not yet connected would need some.
  try {
    if (isopen(chout)) {
      writeline(chout, "");
      writeline(chout, memoryline);
    }
    writeline(chscreen, "");
    writeline(chscreen, memoryline);
  } catch (const std::bad_alloc&) {
    [[maybe_unused]] ssize_t n = ::write(1, "\n", 1);
    n = ::write(1, memoryline.data(), memoryline.size());
    n = ::write(1, "\n", 1);
  }
}

void memorystop() {
  saymemory();
  endrun(1);
}

std::string resourceline(int err) {
  if (err == EMFILE || err == ENFILE) return "The run has too many open files.";
  if (err == ENOMEM) return "The memory of this machine is exhausted.";
  return {};
}

int runprogram(const std::function<int()>& body) {
  guardsignals();
  int status = 0;
  try {
    status = body();
  } catch (const RunEnd& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    // Memory ran out (the prepared observations of a large data set are
    // held in memory): the run ends with a message rather than an abort,
    // in the report too when it is open.
    saymemory();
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
