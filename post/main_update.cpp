// update: the estimates of a run copied into the STARTING VALUES of its
// control file.
#include <string>
#include <vector>

#include "common/filesafe.h"
#include "common/runend.h"
#include "post/update.h"

int main(int argc, char** argv) {
  // Before any file is opened: a closed keyboard or screen is never
  // replaced by one of the run's files.
  kez::keepstdfds();
  std::vector<std::string> args(argv + 1, argv + argc);
  return kez::runprogram([&] { return kez::updmain(args); });
}
