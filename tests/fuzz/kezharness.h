// Shared part of the estimation program's fuzz harnesses: one run of kez in
// process, in a private folder, on a control file and a data set that the
// harness writes there, and the checks that every run must pass whatever its
// input. A failed check writes what it found to standard error and aborts,
// so that libFuzzer keeps the input and a replay of a corpus fails.
#pragma once

#include <string>

namespace kezfuzz {

// The data set of the harnesses: three levels (families, children, visits)
// with the variables the control files among the test fixtures use, made
// once by kezprep; the bytes of data.dat.
const std::string& kezdataset();

// Runs kez on the control text `ctl` (written as model.kez) beside the data
// set `dat` (written as data.dat and as model.dat; empty: none), after
// emptying the folder. Standard input is an empty text, the screen is kept
// in a string. Checks afterwards: the exit status is 0 or 1, and the
// internal-bug stop did not happen (on the screen or in the output file,
// unless the control text holds the line itself).
void runkez(const std::string& ctl, const std::string& dat);

}  // namespace kezfuzz
