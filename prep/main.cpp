// kezprep: turns raw text data into the binary data set of the estimation
// program, with its summary file.
#include <string>
#include <vector>

#include "common/runend.h"
#include "prep/prepmain.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kez::runprogram([&] { return kez::prepmain(args); });
}
