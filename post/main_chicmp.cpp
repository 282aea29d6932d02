// chicmp: the likelihood-ratio test between two nested runs.
#include <string>
#include <vector>

#include "common/runend.h"
#include "post/chicmp.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kez::runprogram([&] { return kez::chimain(args); });
}
