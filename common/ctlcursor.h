// The control cursor shared by every reader of the cleaned control text (and
// of output files): a line buffer with a column, the keyword matcher with its
// abbreviation rules, the echo of a line with a caret under a column, and the
// small text routines that all readers use.
#pragma once

#include <string>
#include <string_view>

namespace kez {

// The cursor `ctlline`: a channel, a 128-character line buffer and a column.
// Records are read 80 characters at a time into columns 1 to 80; columns 81
// to 128 stay blank. The column is the next character to look at; a column
// above 80 means that the next record is read before anything else is looked
// at. A channel of 0 or less means that no further record may be read.
struct CtlLine {
  static constexpr int linelen = 128;
  static constexpr int reclen = 80;

  int ch = 0;
  std::string buf = std::string(linelen, ' ');
  int col = reclen + 1;
  // A quiet reading, made to learn what the text asks for before anything
  // is written: every stopping point of the readers (the error stops of
  // ctlfail.h, rdyesno) writes nothing and throws CtlMiss instead of ending
  // the run. The reading proper meets the same error and reports it.
  bool quiet = false;

  CtlLine() = default;
  explicit CtlLine(int channel) : ch(channel) {}
  // A cursor on a fixed text (no channel): the text fills columns 1 to 80.
  static CtlLine fromtext(std::string_view text, int column = 1);

  // The character in column c (1-based); a blank outside columns 1 to 128.
  char at(int c) const {
    return c >= 1 && c <= linelen ? buf[static_cast<std::size_t>(c - 1)] : ' ';
  }
  // Columns first to last of the buffer (empty when last < first).
  std::string text(int first, int last) const;
};

// Thrown by a stopping point of a quiet reading (CtlLine::quiet) in place of
// its message and the end of the run.
struct CtlMiss {};

// Reads the next record of the cursor's channel into columns 1 to 80 and sets
// the column to 1. Returns 0, leaving cursor and buffer alone, when the
// channel is 0 or less or the read meets the end of the file or an error.
int nextline(CtlLine& c);

// True for the blank characters of all readers: the blank and the TAB.
inline bool isblankch(char c) { return c == ' ' || c == '\t'; }

// Matches a keyword pattern at the cursor (see the convention in the source).
// Returns 1 with the column just after the last input character consumed, or
// 0 with the line on which matching began back in the buffer and the column
// on the first non-blank character at or after the column passed in.
int kwmatch(CtlLine& c, std::string_view pattern);

// 1 when nothing but blanks follows the column up to the end of the text
// (further records are read as needed and stay read; the end of the file or a
// read error counts as the end); else 0 with the column on the first other
// character.
int restblank(CtlLine& c);

// Column 0 or more: an empty line and the text without its trailing blanks;
// column above 0: a further line with column - 1 blanks and "^". A negative
// column writes nothing.
void showcaret(int ch, std::string_view text, int col);

// Column 0 or more: steps back one record on chin, reads it again (up to 128
// characters) and writes it to chout as showcaret does. Nothing is written
// when chin holds no record before its position.
void echoline(int chin, int chout, int col);

// ---- text routines ----------------------------------------------------------

// A copy with a-z changed to A-Z.
std::string upcase(std::string_view s);
// 1 when both texts have the same length and agree letter by letter,
// ignoring the case of ASCII letters; else 0.
int streqci(std::string_view a, std::string_view b);
// The code of a character, 0 to 255.
inline int ichr(char c) { return static_cast<unsigned char>(c); }
// The character with a code.
inline char charof(int code) { return static_cast<char>(static_cast<unsigned char>(code)); }
// The first position 1..n of the text that holds c; 0 when none.
int charpos(char c, std::string_view s, int n);
// The position of the last non-blank character; 1 for an all-blank text.
int lentrim(std::string_view s);
// The first index 1..n of a table of blank-padded names (entry 1 at
// table[0]) equal to the name, compared exactly over 12 (or 8) characters
// with blank padding; 0 when none.
int findname12(std::string_view name, const std::string* table, int n);
int findname8(std::string_view name, const std::string* table, int n);

}  // namespace kez
