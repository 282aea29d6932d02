// Token readers and number parsers on top of the control cursor: the general
// tokenizer, names, quoted texts, a skip to a character, integers, doubles and
// reals with their lists, the yes/no value of an option, and the parsers that
// turn a piece of text into a number.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/ctlcursor.h"
#include "common/infolevels.h"

namespace kez {

// The next token: first and last column in the buffer; the column is left
// just after it. At the end of the text eot is 1 (first = 0, last = -1).
void nexttok(CtlLine& c, int& first, int& last, int& eot);

// The next name (a letter or '_', then letters, digits and '_'). last =
// first - 1 when the next non-blank character cannot start a name (the column
// stays on it); first = 0, last = -1 at the end of the text.
void rdnametok(CtlLine& c, int& first, int& last);

// A text in apostrophes or double quotes (columns without the quotes), a bare
// word, or a lone ';'. first = 0, last = -1 at the end of the text or for a
// quote that is not closed on its line.
void rdquoted(CtlLine& c, int& first, int& last);

// Moves the column just after the next occurrence of `target` outside quoted
// strings; eot = 1 when the text ends first.
void skipto(CtlLine& c, char target, int& eot);

// Numbers at the cursor. On success the value is stored and the column moves
// after the number; on failure err = 1 and the column is left where it was.
// A real beyond the range of double is a failure.
void rdinttok(CtlLine& c, std::int32_t& value, int& err);
void rdrealtok(CtlLine& c, double& value, int& err);
void numtoken(CtlLine& c, float& value, int& err);

// Lists of numbers up to ';' into list[0 .. n-1]. count is the number of
// values read; err = 1 on a bad value or when there are more than n values.
void rdintlist(CtlLine& c, std::int32_t* list, int n, int& count, int& err);
void rdreallist(CtlLine& c, float* list, int n, int& count, int& err);

// The yes/no value after an option keyword: ";" or "=YES;" give 1, "=NO;"
// gives 0; anything else is a fatal error shown with the line and a caret
// (in a quiet reading: CtlMiss, nothing written).
int rdyesno(CtlLine& c, InfoLevels lv);

// Number parsers of a whole text; err = 1 when the text is not a number.
void rdint(std::string_view text, std::int32_t& value, int& err);
void rdreal8(std::string_view text, double& value, int& err);
void rdreal(std::string_view text, float& value, int& err);

// 1 for '0' to '9', else 0.
inline int isdig(char c) { return c >= '0' && c <= '9' ? 1 : 0; }

}  // namespace kez
