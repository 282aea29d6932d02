// Control cursor: the keyword matcher with its abbreviation, blank and
// line-end rules, the rest-of-text test, the echo with a caret, and the
// shared text routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/channels.h"
#include "common/ctlcursor.h"

using namespace kez;

namespace {

constexpr int chin = 31;

// A cursor on channel chin holding the given lines, with the first line read.
CtlLine cursoron(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  attachinput(chin, text);
  CtlLine c(chin);
  EXPECT_EQ(nextline(c), 1);
  return c;
}

std::string trimmed(const std::string& s) {
  std::size_t n = s.find_last_not_of(' ');
  return n == std::string::npos ? "" : s.substr(0, n + 1);
}

struct KwCase {
  std::vector<std::string> lines;
  int col;              // column on entry
  const char* pattern;  // keyword pattern
  int result;
  int line;  // index of the line in the buffer afterwards (0-based)
  int endcol;
};

}  // namespace

TEST(Kwmatch, ConventionTable) {
  const std::vector<KwCase> cases = {
      {{"REGRESSOR SET"}, 1, "REGressor SET", 1, 0, 14},
      {{"regressor set"}, 1, "REGressor SET", 1, 0, 14},
      {{"REG SET"}, 1, "REGressor SET", 1, 0, 8},
      {{"REGSET"}, 1, "REGressor SET", 1, 0, 7},
      {{"Reg Set"}, 1, "REGressor SET", 1, 0, 8},
      {{"REGRESS  SET;"}, 1, "REGressor SET", 1, 0, 13},
      // Split across a line end.
      {{"DEFINE REG", "SET x;"}, 8, "REGressor SET", 1, 1, 4},
      // An optional letter after a blank the pattern does not allow there
      // ends the run; "R" is then compared with "S".
      {{"REG RESSOR SET"}, 1, "REGressor SET", 0, 0, 1},
      {{"ITER = 5"}, 1, "ITERations", 1, 0, 6},
      {{"ITERAT=5"}, 1, "ITERations", 1, 0, 7},
      {{"ITERATIONS"}, 1, "ITERations", 1, 0, 11},
      {{"ITER4"}, 1, "ITERations", 1, 0, 5},
      // The look-ahead for optional letters meets the end of the text.
      {{"ITER"}, 1, "ITERations", 0, 0, 1},
      // ... or the next line, which stays read.
      {{"ITER", "   = 5;"}, 1, "ITERations", 1, 1, 4},
      // Optional letters are not taken across a line end.
      {{"ITER", "ATIONS"}, 1, "ITERations", 1, 1, 1},
      // The shortcut consumes a blank that ends the pattern; the general
      // path does not.
      {{"END X"}, 1, "END ", 1, 0, 5},
      {{"  END X"}, 1, "END ", 1, 0, 6},
      {{"  end X"}, 1, "END ", 1, 0, 6},
      // Blanks before the keyword are consumed even when the match fails.
      {{"   XYZ"}, 1, "ABC", 0, 0, 4},
      {{"X"}, 1, "", 1, 0, 1},
      // No word-boundary test.
      {{"MODELS"}, 1, "MODel", 1, 0, 6},
      {{"OPTIONX"}, 1, "OPTion", 1, 0, 7},
      {{"a; b"}, 2, ";", 1, 0, 3},
      {{"a  ; b"}, 2, ";", 1, 0, 5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.pattern) + " on '" + k.lines[0] + "'");
    CtlLine c = cursoron(k.lines);
    c.col = k.col;
    EXPECT_EQ(kwmatch(c, k.pattern), k.result);
    EXPECT_EQ(trimmed(c.buf), k.lines[static_cast<std::size_t>(k.line)]);
    EXPECT_EQ(c.col, k.endcol);
    closech(chin);
  }
}

TEST(Kwmatch, FailureRestoresFirstLineAndReadPosition) {
  // "REG" matches across two line ends, then "SET" fails against "SEX".
  CtlLine c = cursoron({"   REG", "", "SEX", "NEXT"});
  c.col = 1;
  EXPECT_EQ(kwmatch(c, "REGressor SET"), 0);
  EXPECT_EQ(trimmed(c.buf), "   REG");
  EXPECT_EQ(c.col, 4);
  EXPECT_EQ(c.buf.size(), 128u);
  // The next record read is the one after the first line.
  ASSERT_EQ(nextline(c), 1);
  EXPECT_EQ(trimmed(c.buf), "");
  ASSERT_EQ(nextline(c), 1);
  EXPECT_EQ(trimmed(c.buf), "SEX");
  closech(chin);
}

TEST(Kwmatch, RecordsReadWhileSkippingLeadingBlanksStay) {
  CtlLine c = cursoron({"A", "   ", "  MODEL x", "more"});
  c.col = 2;
  EXPECT_EQ(kwmatch(c, "OPTion"), 0);
  EXPECT_EQ(trimmed(c.buf), "  MODEL x");
  EXPECT_EQ(c.col, 3);
  EXPECT_EQ(kwmatch(c, "MODel"), 1);
  EXPECT_EQ(c.col, 8);
  closech(chin);
}

TEST(Kwmatch, NoChannelMeansNoFurtherLines) {
  CtlLine c = CtlLine::fromtext("REG");
  EXPECT_EQ(kwmatch(c, "REGressor SET"), 0);
  EXPECT_EQ(c.col, 1);
  c.col = 81;
  EXPECT_EQ(kwmatch(c, "X"), 0);
  EXPECT_EQ(c.col, 81);
}

TEST(Restblank, ReadsOnAndStopsOnText) {
  CtlLine c = cursoron({"A  ", "   ", "  B", "C"});
  c.col = 2;
  EXPECT_EQ(restblank(c), 0);
  EXPECT_EQ(trimmed(c.buf), "  B");
  EXPECT_EQ(c.col, 3);
  closech(chin);

  c = cursoron({"A  ", "", "  "});
  c.col = 2;
  EXPECT_EQ(restblank(c), 1);  // the end of the file counts as the end
  closech(chin);

  c = CtlLine::fromtext("x   \t ");
  c.col = 2;
  EXPECT_EQ(restblank(c), 1);
}

TEST(Showcaret, CaretLinesAndTrailingBlanks) {
  struct Case {
    int col;
    const char* expect;
  } cases[] = {
      {1, "\nMODEL x;\n^\n"},
      {5, "\nMODEL x;\n    ^\n"},
      {0, "\nMODEL x;\n"},
      {-1, ""},
  };
  for (const auto& k : cases) {
    std::string out;
    attachoutput(32, &out);
    showcaret(32, "MODEL x;        ", k.col);
    closech(32);
    EXPECT_EQ(out, k.expect) << "column " << k.col;
  }
  // An all-blank line is shown as one blank.
  std::string out;
  attachoutput(32, &out);
  showcaret(32, "    ", 0);
  closech(32);
  EXPECT_EQ(out, "\n \n");
}

TEST(Echoline, RereadsTheLastRecord) {
  CtlLine c = cursoron({"first", "second line", "third"});
  ASSERT_EQ(nextline(c), 1);
  std::string out;
  attachoutput(32, &out);
  echoline(chin, 32, 3);
  EXPECT_EQ(out, "\nsecond line\n  ^\n");
  // The channel is back after the record it echoed.
  ASSERT_EQ(nextline(c), 1);
  EXPECT_EQ(trimmed(c.buf), "third");
  closech(chin);

  // Nothing when no record lies before the position.
  out.clear();
  attachinput(chin, "only\n");
  echoline(chin, 32, 0);
  EXPECT_EQ(out, "");
  closech(chin);
  closech(32);
}

TEST(TextRoutines, Table) {
  EXPECT_EQ(upcase("abc XyZ 1_!"), "ABC XYZ 1_!");
  EXPECT_EQ(streqci("Abc", "aBC"), 1);
  EXPECT_EQ(streqci("ab", "ab "), 0);
  EXPECT_EQ(streqci("a_1", "A_1"), 1);
  EXPECT_EQ(streqci("[", "{"), 0);  // not letters: no case folding
  EXPECT_EQ(ichr(charof(200)), 200);
  EXPECT_EQ(ichr('A'), 65);
  EXPECT_EQ(charpos('c', "abcabc", 6), 3);
  EXPECT_EQ(charpos('c', "abcabc", 2), 0);
  EXPECT_EQ(charpos('z', "abc", 3), 0);
  EXPECT_EQ(lentrim("ab  "), 2);
  EXPECT_EQ(lentrim("    "), 1);
  EXPECT_EQ(lentrim(" a"), 2);

  const std::string names12[] = {"alpha       ", "Beta", "beta        ", "x"};
  EXPECT_EQ(findname12("beta", names12, 4), 3);     // exact case, padded
  EXPECT_EQ(findname12("Beta        ", names12, 4), 2);
  EXPECT_EQ(findname12("x", names12, 3), 0);        // only the first n
  EXPECT_EQ(findname12("gamma", names12, 4), 0);
  const std::string names8[] = {"_id     ", "_one", "income  "};
  EXPECT_EQ(findname8("income", names8, 3), 3);
  EXPECT_EQ(findname8("_one    ", names8, 3), 2);
  EXPECT_EQ(findname8("INCOME", names8, 3), 0);
}
