// Fuzz harness of the estimation program's control text: the input is the
// control file model.kez; a small data set of three levels stands beside it
// as data.dat and model.dat, the names the control files among the test
// fixtures give it, so that a control text can get through the setup, both
// passes, the data pass and the estimation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/kezharness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kezfuzz::runkez(std::string(reinterpret_cast<const char*>(data), size), kezfuzz::kezdataset());
  return 0;
}
