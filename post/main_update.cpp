// update: the estimates of a run copied into the STARTING VALUES of its
// control file.
#include <string>
#include <vector>

#include "common/runend.h"
#include "post/update.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kez::runprogram([&] { return kez::updmain(args); });
}
