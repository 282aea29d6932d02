// The compiler of data expressions: the token scanner `exprtoken` and
// `rdexprlist`, which reads a list of expressions up to a delimiter and
// appends its words to the expression store `exprcode` (format in
// common/exprcode.h), noting the data variables each model uses in
// `statvarlist` through `addunique`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/ctlcursor.h"
#include "common/workspace.h"

namespace kez {

// Token codes of the scanner that are not stored (the stored ones are the
// `exprop` codes of common/exprcode.h).
inline constexpr int tokstop = 0;      // ";"
inline constexpr int toknumber = 1;    // a number
inline constexpr int tokname = 10;     // a variable name
inline constexpr int tokuniform = 11;  // UNIFORM()
inline constexpr int tokcomma = 70;    // ","
inline constexpr int toknodes = 71;    // NODE= or NODES=

// Reads one token at the cursor and returns its code; the column is left
// after the token. first and last are the token's columns (for a name they
// bound it in the line); value is a number's value. depth rises by one for
// the codes 20 to 30 and falls by one for 39. A text that is no token ends
// the run with its message after the line and a caret, on the channels the
// info levels choose.
int exprtoken(CtlLine& c, int& first, int& last, float& value, int& depth, int filelvl, int scrlvl);

// Reads a list of expressions from the cursor up to the delimiter (";", ")",
// ",", "(-INF=", "(INF=" or ");") and appends it to exprcode at exprlen + 1:
// the expressions' words with separator tags between them and the end tag
// after them. The column is left just past the delimiter.
//
// mode 1 codes each variable by its level in the model's data structure
// (nlev levels, level requirement levreq, both passed to findvarlev; varcount
// and varfirst are the structure's columns of values per level and first
// names) and records it in statvarlist; hilev receives the highest level
// used. mode 2 codes a variable by its place among the nvars names.
//
// nexpect: 0 any number of expressions (the number read is stored back), 1
// exactly one, above 1 exactly that many. maxxnode is the capacity of
// exprcode in words. statcap 0 switches the recording off. names are the
// data set's 8-character names; dsno is the data-structure number of the
// lookup messages. Every error of the text ends the run after the line with
// a caret and its message, on the channels the info levels choose.
void rdexprlist(int mode, int nlev, int levreq, int& hilev, int& nexpect, int nvars,
                std::int64_t maxxnode, std::int64_t& exprlen, Table<float> exprcode,
                const int* varcount, const int* varfirst, std::int64_t& nstat, std::int64_t statcap,
                Table<std::int32_t> statvarlist, const std::string* names, CtlLine& c, int filelvl,
                int scrlvl, int dsno, std::string_view delim);

// Appends value to the current block of list (the words after its last -1)
// unless it already stands there, the list has reached the capacity, or no
// block has been opened. Reports nothing.
void addunique(std::int64_t cap, std::int64_t& count, Table<std::int32_t> list, std::int32_t value);

}  // namespace kez
