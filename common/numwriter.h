// Number writer: every double a user reads goes through writereal, which
// chooses fixed or scientific notation to keep as many significant digits as
// the field allows, drops trailing zero decimals, can shrink the field
// (compact mode, negative width) and prints special values as words.
#pragma once

#include <string>

namespace kez {

// The exact text writereal prints for the value (the skip blanks included),
// or "" when nothing is written (-2 <= w <= 2, or maxdec < 0). A value whose
// rounding carries into a new digit that its field has no room for is
// written as the power of ten it rounds to.
std::string realtext(double v, int skip, int w, int maxdec);

// Writes realtext(v, skip, w, maxdec) to the channel, with or without line
// end. Nothing is written when the channel is negative.
void writereal(int ch, double v, int skip, int w, int maxdec, bool lineend);

// Characters of the integer part of x, the minus sign counted.
int numwidth(double x);

// Trims a fixed-notation text t of len characters meant for w columns: the
// minus of a text whose digits are all zero goes, and a text one character
// too wide loses the zero before its point.
void fixedtrim(char*& t, int& len, int w);

}  // namespace kez
