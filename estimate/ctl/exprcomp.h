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
#include "common/infolevels.h"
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
int exprtoken(CtlLine& c, int& first, int& last, float& value, int& depth, InfoLevels lv);

// The names a list of expressions may use, and how it codes them.
struct ExprNames {
  // 1: each variable by its level in the model's data structure, recorded in
  // the statistics list; 2: by its place among the nvars names.
  int mode = 1;
  int nlev = 0;                        // mode 1: the structure's levels and
  int levreq = 0;                      // the level requirement, as findvarlev takes them
  const int* varcount = nullptr;       // mode 1: the structure's values per level
  const int* varfirst = nullptr;       // mode 1: its first names per level
  int nvars = 0;                       // names in the data set
  const std::string* names = nullptr;  // the data set's 8-character names
  int dsno = 0;                        // data-structure number of the lookup messages
};

// The stores a list is appended to; the counts of words in use are advanced
// in place.
struct ExprStore {
  Table<float> code;              // exprcode
  std::int64_t cap = 0;           // maxxnode: its capacity in words
  std::int64_t* len = nullptr;    // exprlen: its words in use
  Table<std::int32_t> stat;       // statvarlist
  std::int64_t statcap = 0;       // its capacity; 0 switches the recording off
  std::int64_t* nstat = nullptr;  // its words in use
};

// The number of expressions the caller expects, and what the list tells it.
struct ExprCount {
  // In: 0 any number (the number read is stored back), 1 exactly one, above
  // 1 exactly that many.
  int nexpect = 0;
  int hilev = 0;  // out, mode 1: the highest level used
};

// The message of a list with n expressions where nexpect were expected, on
// channel ch.
void exprcountmsg(int ch, int nexpect, std::int64_t n);

// Reads a list of expressions from the cursor up to the delimiter (";", ")",
// ",", "(-INF=", "(INF=" or ");") and appends it to the store at len + 1:
// the expressions' words with separator tags between them and the end tag
// after them. The column is left just past the delimiter. Every error of the
// text ends the run after the line with a caret and its message, on the
// channels the info levels choose.
void rdexprlist(const ExprNames& names, ExprStore store, ExprCount& count, CtlLine& c,
                InfoLevels lv, std::string_view delim);

// Appends value to the current block of list (the words after its last -1)
// unless it already stands there, the list has reached the capacity, or no
// block has been opened. Reports nothing.
void addunique(std::int64_t cap, std::int64_t& count, Table<std::int32_t> list, std::int32_t value);

}  // namespace kez
