// The command line of kezprep, its help and build-information texts, and the
// syntax summary of the control file that follows syntax errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "prep/prepstate.h"

namespace kez {

// Reads the command line (the arguments after the program name). Either ends
// the run (help, build information, usage, control file not found) or
// returns with the cleaned control text on channel 4 and the data set and
// summary file open.
void prepargs(PrepState& st, const std::vector<std::string>& args);

// Writes the syntax summary to the screen and, when it is open, to the
// summary file.
void prepsyntax();

// The build date as 24 characters ("Mon Jan  5 09:05:07 2026") from the
// compiler's date ("Jan  5 2026") and time ("09:05:07"); the placeholder
// "abcdefghijklmnopqrstuvwx" when they are not known.
std::string builddatetext(std::string_view date, std::string_view time);
// The date this program was built, as builddatetext gives it.
std::string prepbuilddate();
// The fixed text naming the compiler and platform of the build.
std::string prepcompiler();

}  // namespace kez
