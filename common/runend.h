// Ending a run. Every fatal path calls endrun, which throws RunEnd; the
// program's main catches it through runprogram, flushes and closes every
// channel and returns the status. Nothing else catches RunEnd.
#pragma once

#include <functional>

namespace kez {

struct RunEnd {
  int status;
};

// Ends the run with the given exit status (1 after a fatal message, 0 for a
// normal end). Never returns.
[[noreturn]] void endrun(int status);

// Runs a program body with the signal guard in place (see guardsignals).
// Returns the body's status, or the status of the RunEnd that ended it; every
// channel is flushed and closed either way, and a failure of an output's
// last writes or close ends the run with that output's failure action.
// A run that ends with a status other than 0 removes the files it made
// empty only to hold their names and never wrote (see dropunwritten).
int runprogram(const std::function<int()>& body);

}  // namespace kez
