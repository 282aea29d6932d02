// Ending a run. Every fatal path calls endrun, which throws RunEnd; the
// program's main catches it through runprogram, flushes and closes every
// channel and returns the status. Nothing else catches RunEnd. Memory that
// runs out (std::bad_alloc) ends a run the same way, with its message.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kez {

struct RunEnd {
  int status;
};

// Ends the run with the given exit status (1 after a fatal message, 0 for a
// normal end). Never returns.
[[noreturn]] void endrun(int status);

// The line that says the memory ran out.
inline constexpr std::string_view memoryline =
    "ERROR:  the memory of this machine is exhausted; the run cannot go on.";

// Writes an empty line and memoryline to the output file when it is open
// and to the screen, without asking for memory. A screen that cannot be
// reached through its channel gets the line on standard output directly.
void saymemory();

// The memory ran out: writes saymemory's lines and ends the run (status 1).
[[noreturn]] void memorystop();

// The line that follows an open-failure message when the failure (errno
// err) was the machine's, not the file's: "The run has too many open
// files." (EMFILE, ENFILE) or "The memory of this machine is exhausted."
// (ENOMEM); empty for any other failure.
std::string resourceline(int err);

// Runs a program body with the signal guard in place (see guardsignals).
// Returns the body's status, or the status of the RunEnd that ended it; every
// channel is flushed and closed either way, and a failure of an output's
// last writes or close ends the run with that output's failure action.
// Memory that runs out ends the body with saymemory's lines and status 1.
// A run that ends with a status other than 0 removes the files it made
// empty only to hold their names and never wrote (see dropunwritten).
int runprogram(const std::function<int()>& body);

}  // namespace kez
