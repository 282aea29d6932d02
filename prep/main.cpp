// kezprep: turns raw text data into the binary data set of the estimation
// program, with its summary file.
#include <string>
#include <vector>

#include "common/filesafe.h"
#include "common/runend.h"
#include "prep/prepmain.h"

int main(int argc, char** argv) {
  // Before any file is opened: a closed keyboard or screen is never
  // replaced by one of the run's files.
  kez::keepstdfds();
  std::vector<std::string> args(argv + 1, argv + argc);
  return kez::runprogram([&] { return kez::prepmain(args); });
}
