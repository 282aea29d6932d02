// Message and sentence writers: wrapping at the width, numbers placed whole,
// the empty line before ERROR sentences, integer lists and digit counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/channels.h"
#include "common/msgwriter.h"

using namespace kez;

namespace {

// Captures everything written to channel 6 during one test.
struct Screen {
  std::string out;
  Screen() { attachoutput(6, &out); }
  ~Screen() { closech(6); }
};

}  // namespace

TEST(WrapText, EndsLineWhenTextEndsAtWidth) {
  Screen s;
  std::string t72 = "ab " + std::string(69, 'x');
  ASSERT_EQ(t72.size(), 72u);
  int col = 1;
  wraptext(6, col, 72, false, false, t72);
  EXPECT_EQ(col, 1);
  // Continuing a line: cols 61..72.
  col = 61;
  wraptext(6, col, 72, false, false, "abc def ghij");
  EXPECT_EQ(col, 1);
  // One column short of the width leaves the line open.
  col = 62;
  wraptext(6, col, 72, false, false, "abc def gh");
  EXPECT_EQ(col, 72);
  EXPECT_EQ(s.out, t72 + "\nabc def ghij\nabc def gh");
}

TEST(WrapText, BreaksAtBlanksAndCutsLongWords) {
  struct {
    int col, width;
    const char* text;
    const char* out;
    int colafter;
  } const t[] = {
      // Broken at the last blank; the blank at a break is not written.
      {1, 10, "alpha beta gamma delta", "alpha beta\ngamma\ndelta", 6},
      // A word longer than the free room, no blank before it: cut at the
      // width and continued; the continuation starts with no blank.
      {1, 10, "abcdefghijklmnop", "abcdefghij\nklmnop", 7},
      {5, 10, "abcdefghij", "abcdef\nghij", 5},
      {1, 5, "alpha   beta", "alpha\nbeta", 5},
      // Blanks before the break blank are written.
      {1, 6, "alpha  beta", "alpha \nbeta", 5},
      // A column already past the width first ends the open line.
      {80, 72, "abc", "\nabc", 4},
      // No width: no breaks.
      {1, 0, "a long line that never breaks at all", "a long line that never breaks at all",
       37},
      // A blank at the end of the text is written like any other character.
      {3, 72, "ab ", "ab ", 6},
  };
  for (const auto& c : t) {
    Screen s;
    int col = c.col;
    wraptext(6, col, c.width, false, false, c.text);
    EXPECT_EQ(s.out, c.out) << c.text;
    EXPECT_EQ(col, c.colafter) << c.text;
  }
}

TEST(WrapText, LeadingBlanksAndColumnZero) {
  Screen s;
  int col = 1;
  wraptext(6, col, 72, true, false, "   kept");
  wraptext(6, col, 72, false, true, "  rest");  // not at column 1: written
  col = 1;
  wraptext(6, col, 72, false, true, "   dropped");
  // Column 0: starts at column 1 and is left 0, also after a line end.
  col = 0;
  wraptext(6, col, 72, false, false, "abc");
  EXPECT_EQ(col, 0);
  wraptext(6, col, 5, false, false, "d efgh");
  EXPECT_EQ(col, 0);
  // Blanks only at column 1: nothing is written, no line is ended.
  col = 1;
  wraptext(6, col, 72, false, true, "    ");
  EXPECT_EQ(col, 1);
  EXPECT_EQ(s.out, "   kept  rest\ndropped\nabcd\nefgh");
}

TEST(WrapText, EmptyTextWithLineEndEndsOpenLine) {
  Screen s;
  int col = 1;
  wraptext(6, col, 72, false, false, "abc");
  wraptext(6, col, 72, false, true, "");
  EXPECT_EQ(col, 1);
  // At column 1 there is no open line, so nothing is written.
  wraptext(6, col, 72, false, true, "");
  msg1int(6, 72, true, "Count: ", 5, "");
  writetext(6, "next", true);
  EXPECT_EQ(s.out, "abc\nCount: 5\nnext\n");
}

TEST(MsgInt, PlacedWholeAtTheWidth) {
  Screen s;
  int col = 70;
  msgint(6, col, 72, false, 123);  // ends exactly at column 72
  EXPECT_EQ(col, 1);
  col = 71;
  msgint(6, col, 72, false, 123);  // would pass the width: new line
  EXPECT_EQ(col, 4);
  msgint(6, col, 72, true, -45);
  EXPECT_EQ(col, 1);
  col = 10;
  msgint(6, col, 0, false, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(col, 30);
  EXPECT_EQ(s.out, "123\n\n123-45\n-9223372036854775808");
}

TEST(MsgReal, CountsTheCharactersWriterealPrints) {
  Screen s;
  int col = 1;
  msgreal(6, col, 72, false, -10, 0.0);  // ".0": two characters
  EXPECT_EQ(col, 3);
  msgreal(6, col, 72, false, -5, 9.9999999);  // grown to "10.0"
  EXPECT_EQ(col, 7);
  msgreal(6, col, 72, false, 8, 1.5);  // the whole field
  EXPECT_EQ(col, 15);
  col = 66;
  msgreal(6, col, 72, false, -10, 123.456);  // 66..72: ends the line
  EXPECT_EQ(col, 1);
  col = 67;
  msgreal(6, col, 72, true, -10, 123.456);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(s.out, ".010.0     1.5123.456\n\n123.456\n");
}

TEST(Sentences, ScratchArraysExample) {
  Screen s;
  msg1int(6, 72, true, "ERROR:  the maximum dimension of scratch arrays (", 64000000,
          " bytes) is exceeded.");
  EXPECT_EQ(s.out,
            "\n"
            "ERROR:  the maximum dimension of scratch arrays (64000000 bytes) is\n"
            "exceeded.\n");
}

TEST(Sentences, EmptyLineOnlyBeforeError) {
  Screen s;
  msg1int(6, 72, true, "   (", 5, ")");
  msg1int(6, 72, true, "Error", 1, ".");  // exact case only
  msg1int(6, 72, true, "ERROR", 2, ".");
  msg2int(6, 72, false, "NOTE:  ", 1, " of ", 2, " ");
  msg3int(6, 72, true, "and ", 3, ",", 4, ",", 5, ".");
  EXPECT_EQ(s.out, "   (5)\nError1.\n\nERROR2.\nNOTE:  1 of 2 and 3,4,5.\n");
}

TEST(Sentences, AllMembersWrapAtTheWidth) {
  Screen s;
  msg4int(6, 30, true, "WARNING:  levels ", 1, ", ", 2, ", ", 3, " and ", 4,
          " are all out of range.");
  msg5int(6, 20, true, "x", 11111, " ", 22222, " ", 33333, " ", 44444, " ", 55555, "");
  msg1real(6, 72, true, "NOTE:  value ", -10, 1.5, " kept.");
  msg2real(6, 72, true, "NOTE:  ", -10, 1.5, " and ", 10, 2.25, ".");
  msg1real(6, 20, true, "The estimate was ", -10, -0.000123, ", too small.");
  EXPECT_EQ(s.out,
            "WARNING:  levels 1, 2, 3 and 4\n"
            "are all out of range.\n"
            "x11111 22222 33333 \n"
            "44444 55555\n"
            "NOTE:  value 1.5 kept.\n"
            "NOTE:  1.5 and       2.25.\n"
            "The estimate was \n"
            "-.000123, too small.\n");
}

TEST(IntWriters, WriteIntAndList) {
  Screen s;
  const std::int32_t list[] = {3, 12, 7};
  msgintlist(6, list, 3, 0, true);
  msgintlist(6, list, 3, 2, false);
  msgintlist(6, list, 0, 0, true);  // nothing
  writeint(6, -5, 3, true);
  writeint(6, 42, 0, false);
  writeint(6, 42, -3, true);  // never cut
  writeint(6, 7, 5000, true);  // field at most 999 wide
  EXPECT_EQ(s.out, "3 12 7\n  3 12 7   -5\n4242\n" + std::string(998, ' ') + "7\n");
}

TEST(IntWriters, NDigitsAndInt2Txt) {
  struct {
    std::int64_t v;
    int n;
  } const t[] = {
      {-5, 2},
      {10, 2},
      {9, 1},
      {0, 1},
      {-1, 2},
      {999999999999999, 15},
      {1000000000000000, 16},
      {std::numeric_limits<std::int64_t>::max(), 19},
      {std::numeric_limits<std::int64_t>::min(), 20},
  };
  for (const auto& c : t) EXPECT_EQ(ndigits(c.v), c.n) << c.v;

  EXPECT_EQ(int2txt(42), "42          ");
  EXPECT_EQ(int2txt(-7), "-7          ");
  EXPECT_EQ(int2txt(0), "0           ");
  EXPECT_EQ(int2txt(-2147483647 - 1), "-2147483648 ");
  // A 64-bit value longer than the 12 characters is kept whole.
  EXPECT_EQ(int2txt(-9223372036854775807LL), "-9223372036854775807");
}
