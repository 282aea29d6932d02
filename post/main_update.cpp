// update: the estimates of a run copied into the STARTING VALUES of its
// control file.
#include <csignal>
#include <string>
#include <vector>

#include "common/filesafe.h"
#include "common/runend.h"
#include "post/update.h"

int main(int argc, char** argv) {
  // Before any file is opened: a closed keyboard or screen is never
  // replaced by one of the run's files.
  kez::keepstdfds();
  // A screen whose reader has quit (a pipe into head) does not turn a
  // finished update into a failure: the exit status says whether the
  // control files were updated.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return kez::runprogram([&] { return kez::updmain(args); });
}
