// Small pieces the three post-estimation programs share: file names as the
// user gave them, numbers in fixed fields, and the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kez {

// True when the name is an existing regular file: the only files the
// programs read.
bool readable(const std::string& name);

// The characters before the decimal point of v written with d decimals
// (the sign counted), at least 1: the width that lines such numbers up.
int intwidth(double v, int d);

// v with d decimals in its minimal width, however wide the value.
std::string mintext(double v, int d);

// v with d decimals right-aligned in w columns; a wider text widens the
// field instead of becoming asterisks.
std::string growtext(double v, int w, int d);

// The stop for a value that cannot be in a report, naming the file, the
// line and the value: "ERROR: line 57 of 'a.out' holds an impossible
// log-likelihood: Infinity", exit status 1.
[[noreturn]] void impossiblevalue(const std::string& name, std::int64_t line,
                                  std::string_view what, std::string_view text);

// Writes the line to the screen. Once the screen is guarded (guardtable), a
// line that cannot be written ends the run there.
void say(std::string_view text);

// The table on the screen is the product of resgrid and chicmp: from now on
// a write or flush of the screen that fails (a full disk, a file-size limit,
// a pipe whose reader has quit) ends the run with "ERROR: the table could not
// be written." on standard error and exit status 1.
void guardtable();

// The end of a program whose screen is guarded: standard output is closed,
// and a close that fails turns a status of 0 into the failure above.
int tableend(int status);

}  // namespace kez
