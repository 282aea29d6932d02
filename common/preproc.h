// The control-file pre-processor: removes comments, normalises blanks, checks
// that strings close on their line and expands macros, writing the cleaned
// control text that every control-file reader reads afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kez {

// Cleans the control file onto the output channel: the named macro expansion
// file when macname is not blank (written beside its name, which it takes
// when the cleaning ends, also at one of the pre-processor's own errors,
// with what was written up to it; it stays on disk), else an anonymous
// scratch file. On return the output channel holds the cleaned text, one
// record per non-empty line of at most 80 characters, rewound to its first
// record; the control file and every macro body are closed. Every error ends
// the run after its message on the screen.
void ctlclean(std::string_view ctlname, std::string_view macname, int outch);

// Writes, after an empty line, "ERROR opening macro pre-process file
// '<name>'. ..." wrapped at 72 columns on the screen, then the line why
// when it is not empty (what could not be written, a failure of the
// machine), and ends the run.
[[noreturn]] void macopenerror(std::string_view name, const std::string& why = "");

// Moves elements 2 to n of a list one place to the front and sets element n
// to 0 (list[0] is element 1).
void ishiftleft(std::int32_t* list, int n);

// When element n - 1 is 0: moves elements 1 to n - 2 one place back, puts
// the value in element 1 and sets full to 0 (element n is never written).
// Otherwise changes nothing and sets full to 1.
void ipushfront(std::int32_t value, std::int32_t* list, int n, int& full);

}  // namespace kez
