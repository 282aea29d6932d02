// The main sequence of kezprep.
#pragma once

#include <string>
#include <vector>

#include "prep/prepstate.h"

namespace kez {

// Runs kezprep on the command-line arguments (without the program name) and
// returns the exit status of a normal end; a fatal stop ends the run through
// endrun. The state is the caller's, so that its tables can be looked at.
int prepmain(PrepState& st, const std::vector<std::string>& args);

// The same with a state of its own.
int prepmain(const std::vector<std::string>& args);

// The steps before the data pass: command line, output files, pre-scan,
// scratch space, initial state and the full reading of the control text,
// which leaves the input files open.
void prepsetup(PrepState& st, const std::vector<std::string>& args);

}  // namespace kez
