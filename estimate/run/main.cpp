// kez, widekez and maxkez: multilevel, multiprocess maximum-likelihood
// estimation. The editions differ only in the size of their work space; the
// build names the edition in KEZ_EDITION (common/editions.h holds the sizes).
#include <cstdint>
#include <string>
#include <vector>

#include "common/editions.h"
#include "common/filesafe.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"

int main(int argc, char** argv) {
  // Before any file is opened: a closed keyboard or screen is never
  // replaced by one of the run's files.
  kez::keepstdfds();
  std::vector<std::string> args(argv + 1, argv + argc);
  constexpr std::int64_t worksize = kez::editionsize(kez::Edition::KEZ_EDITION);
  return kez::runprogram([&] { return kez::estmain(args, worksize); });
}
