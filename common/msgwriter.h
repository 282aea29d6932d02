// Message and sentence writers: a running line on a text channel, filled from
// a current column and broken at blanks before a width (72 in messages), with
// numbers placed whole. Sentences that begin with "ERROR" get an empty line
// before them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kez {

// Writes text from column col on, breaking lines before `width` (no limit
// when width <= 0). col is updated only when it was above 0 on entry.
// keeplead keeps the leading blanks of the first piece at column 1.
void wraptext(int ch, int& col, int width, bool keeplead, bool lineend, std::string_view text);

// Places an integer in the running line.
void msgint(int ch, int& col, int width, bool lineend, std::int64_t value);
// Places a double in the running line, printed by writereal with no skip,
// field width fieldw and no decimal limit.
void msgreal(int ch, int& col, int width, bool lineend, int fieldw, double value);

// Sentence writers: text, number, text, ... starting at column 1.
void msg1int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2);
void msg2int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2, std::int64_t i2, std::string_view t3);
void msg3int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2, std::int64_t i2, std::string_view t3, std::int64_t i3,
             std::string_view t4);
void msg4int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2, std::int64_t i2, std::string_view t3, std::int64_t i3,
             std::string_view t4, std::int64_t i4, std::string_view t5);
void msg5int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2, std::int64_t i2, std::string_view t3, std::int64_t i3,
             std::string_view t4, std::int64_t i4, std::string_view t5, std::int64_t i5,
             std::string_view t6);
void msg1real(int ch, int width, bool lineend, std::string_view t1, int fw1, double v1,
              std::string_view t2);
void msg2real(int ch, int width, bool lineend, std::string_view t1, int fw1, double v1,
              std::string_view t2, int fw2, double v2, std::string_view t3);

// Writes the integer right-aligned in ndigits(value) + extra characters.
void writeint(int ch, std::int64_t value, int extra, bool lineend);
// Writes a list of integers separated by one blank (the first with `extra`
// leading blanks); with lineend the last value ends the line.
void msgintlist(int ch, const std::int32_t* list, int n, int extra, bool lineend);

// The value's decimal digits (with a leading "-"), left-aligned in 12 characters;
// a longer 64-bit value is returned whole.
std::string int2txt(std::int64_t value);
// The number of characters of the value written in decimal, sign included.
int ndigits(std::int64_t value);

}  // namespace kez
