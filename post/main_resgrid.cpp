// resgrid: the estimates of several runs side by side in one table.
#include <string>
#include <vector>

#include "common/filesafe.h"
#include "common/runend.h"
#include "post/postmsg.h"
#include "post/resgrid.h"

int main(int argc, char** argv) {
  // Before any file is opened: a closed keyboard or screen is never
  // replaced by one of the run's files.
  kez::keepstdfds();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The table is the product: standard output is closed and checked last.
  return kez::tableend(kez::runprogram([&] { return kez::gridmain(args); }));
}
