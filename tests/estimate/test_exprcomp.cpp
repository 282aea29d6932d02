// The expression compiler: the words of compiled lists, the counts of
// expressions, the summary-statistics blocks, the room check of the store,
// and every message of the scanner and the list reader with its caret.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/exprcode.h"
#include "common/exprwrite.h"
#include "estimate/ctl/exprcomp.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

// A data set of ten names in a two-level structure: level 1 holds names
// 1 to 5 (AGE is its 3rd), level 2 names 6 to 10 (INC is its 2nd).
const std::vector<std::string> names = {"_id",      "_one", "AGE", "A", "B",
                                        "_branch2", "INC",  "C",   "X", "Y"};
const int varcount[] = {5, 5};
const int varfirst[] = {1, 6};
constexpr int nvars = 10;

// Words of the examples.
const float V = exprcode1(), O = exprcode2(), G = exprcode3(), S = exprcode4(), E = exprcode5();
constexpr float age = 14, a = 15, b = 16, inc = 24, c = 25;

struct Call {
  int mode = 1;
  int nexpect = 0;
  std::string delim = ";";
  int maxxnode = 100;
  int levreq = 2;
  int statcap = 20;
  std::vector<std::int32_t> stat = {-1};  // the list as the caller left it
  int exprlen = 0;
};

struct Result {
  testutil::CtlRun run;
  std::vector<float> words;  // the words appended
  int nexpect = -1;
  int hilev = -1;
  std::vector<std::int32_t> stat;  // the words in use
  int col = 0;                     // the column after the list
  std::string rest;                // the line from that column on
};

Result compile(const std::string& text, Call k = {}) {
  Result r;
  std::vector<float> store(static_cast<std::size_t>(k.maxxnode), -7.0f);
  std::vector<std::int32_t> stat(static_cast<std::size_t>(k.statcap), -9);
  std::copy(k.stat.begin(), k.stat.end(), stat.begin());
  std::int64_t nstat = static_cast<std::int64_t>(k.stat.size());
  std::int64_t exprlen = k.exprlen;
  r.run = testutil::runctl(text, [&] {
    CtlLine cur(chctl);
    nextline(cur);
    ExprCount count{.nexpect = k.nexpect, .hilev = r.hilev};
    r.nexpect = k.nexpect;
    rdexprlist({k.mode, 2, k.levreq, varcount, varfirst, nvars, names.data(), 1},
               {Table<float>(store.data(), k.maxxnode), k.maxxnode, &exprlen,
                Table<std::int32_t>(stat.data(), k.statcap), k.statcap, &nstat},
               count, cur, {5, 3}, k.delim);
    r.nexpect = count.nexpect;
    r.hilev = count.hilev;
    r.col = cur.col;
    r.rest = cur.text(cur.col, lentrim(cur.buf));
  });
  r.words.assign(store.begin() + k.exprlen, store.begin() + exprlen);
  r.stat.assign(stat.begin(), stat.begin() + nstat);
  return r;
}

// Words compared by their bits.
std::vector<std::uint32_t> wordbits(const std::vector<float>& w) {
  std::vector<std::uint32_t> r;
  for (float x : w) r.push_back(std::bit_cast<std::uint32_t>(x));
  return r;
}

TEST(ExprComp, TagWordsAreTheirBitPatterns) {
  const std::uint32_t want[] = {0x00989681, 0x00989682, 0x00989683, 0x00989684, 0x00989685};
  const float tags[] = {V, O, G, S, E};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(tags[i]), want[i]);
    EXPECT_TRUE(istagword(tags[i]));
  }
  EXPECT_FLOAT_EQ(V, 1.4012986e-38f);
  EXPECT_FLOAT_EQ(E, 1.4012992e-38f);
  EXPECT_TRUE(isexprend(S) && isexprend(E) && !isexprend(G));
  // Neighbours of the tags are plain numbers.
  EXPECT_FALSE(istagword(std::bit_cast<float>(std::uint32_t{10000000})));
  EXPECT_FALSE(istagword(std::bit_cast<float>(std::uint32_t{10000006})));
  EXPECT_EQ(varcode(1, 3, 10), 14);
  std::int64_t lev = 0, idx = 0;
  splitcode(24, 10, lev, idx);
  EXPECT_EQ(lev, 2);
  EXPECT_EQ(idx, 2);
}

TEST(ExprComp, TheListOfTwoExpressions) {
  Result r = compile("AGE*2, LOG(INC);");
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(wordbits(r.words), wordbits({V, 14.0f, O, 41.0f, 2.0f, S, O, 22.0f, V, 24.0f, O, 39.0f, E}));
  EXPECT_EQ(r.nexpect, 2);
  EXPECT_EQ(r.hilev, 2);
  EXPECT_EQ(r.stat, (std::vector<std::int32_t>{-1, 14, 24}));
  EXPECT_EQ(r.col, 17);
}

TEST(ExprComp, CompiledWords) {
  struct Case {
    const char* text;
    std::vector<float> words;
    int n;  // expressions counted
  };
  const Case cases[] = {
      // Juxtaposition and commas both separate.
      {"A B;", {V, a, S, V, b, E}, 2},
      {"A, B;", {V, a, S, V, b, E}, 2},
      {"A\n  B;", {V, a, S, V, b, E}, 2},
      {"(A) -B 3;", {O, 20, V, a, O, 39, O, 44, V, b, S, 3, E}, 2},
      {"A EXP(B);", {V, a, S, O, 21, V, b, O, 39, E}, 2},
      // One expression with arguments.
      {"MIN(A, B, AGE);", {O, 28, V, a, G, V, b, G, V, age, O, 39, E}, 1},
      {"max(A B);", {O, 29, V, a, G, V, b, O, 39, E}, 1},
      {"MIN(MAX(A, B), C) + 1;",
       {O, 28, O, 29, V, a, G, V, b, O, 39, G, V, c, O, 39, O, 43, 1, E},
       1},
      // Operators.
      {"A == 1;", {V, a, O, 50, 1, E}, 1},
      {"A +- B;", {V, a, O, 44, V, b, E}, 1},
      {"A+-B;", {V, a, O, 44, V, b, E}, 1},
      {"LN(A) LOG(B);", {O, 22, V, a, O, 39, S, O, 22, V, b, O, 39, E}, 2},
      {"abs(A)^sqrt(B)/dummy(C)*int(A);",
       {O, 23, V, a, O, 39, O, 40, O, 24, V, b, O, 39, O, 42,
        O, 25, V, c, O, 39, O, 41, O, 30, V, a, O, 39, E},
       1},
      {"A<B<=C>A>=B!=C~=1;",
       {V, a, O, 51, V, b, O, 52, V, c, O, 53, V, a, O, 54, V, b, O, 55, V, c, O, 55, 1, E},
       1},
      {"A & B && C | A || B;", {V, a, O, 60, V, b, O, 60, V, c, O, 61, V, a, O, 61, V, b, E}, 1},
      {"A and not B Or C;", {V, a, O, 60, O, 62, V, b, O, 61, V, c, E}, 1},
      {"-2.5e-1 * 1E+2;", {O, 44, 0.25f, O, 41, 100, E}, 1},
      // UNIFORM() is a variable of code -1.
      {"UNIFORM() < .5;", {V, -1, O, 51, 0.5f, E}, 1},
      {"uniform( );", {V, -1, E}, 1},
      // A spline with k nodes counts k + 1.
      {"SPLINE(AGE, NODES=1, 2);", {O, 26, V, age, G, 1, G, 2, O, 39, E}, 3},
      {"SPLINE(AGE, 1, 2);", {O, 26, V, age, G, 1, G, 2, O, 39, E}, 3},
      {"SPLINE(VAR=AGE, NODE=1 2 3);", {O, 26, V, age, G, 1, G, 2, G, 3, O, 39, E}, 4},
      {"SPLINE(AGE);", {O, 26, V, age, O, 39, E}, 1},
      {"A SPLINE(AGE, 4) B;", {V, a, S, O, 26, V, age, G, 4, O, 39, S, V, b, E}, 4},
      {"SPLINE(AGE, 1) SPLINE(A, 2);",
       {O, 26, V, age, G, 1, O, 39, S, O, 26, V, a, G, 2, O, 39, E},
       4},
      {"SPLINE(AGE*2, (1), MIN(A, 3));",
       {O, 26, V, age, O, 41, 2, G, O, 20, 1, O, 39, G, O, 28, V, a, G, 3, O, 39, O, 39, E},
       3},
  };
  for (const Case& t : cases) {
    Result r = compile(t.text);
    ASSERT_EQ(r.run.status, 0) << t.text << "\n" << r.run.screen;
    EXPECT_EQ(wordbits(r.words), wordbits(t.words)) << t.text;
    EXPECT_EQ(r.nexpect, t.n) << t.text;
  }
}

TEST(ExprComp, PrintedBack) {
  // The printer reads what the compiler writes: each expression of a list
  // in its names form, the position stepping from one to the next.
  struct Case {
    const char* text;
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {"AGE*2, LOG(INC);", {"AGE*2", "log(INC)"}},
      {"MIN(A, B, AGE) max(A 1);", {"min(A, B, AGE)", "max(A, 1)"}},
      {"SPLINE(VAR=AGE, NODES=1, 2, 3) C;", {"spline(AGE, 1 2 3)", "C"}},
      {"A +- B, -(A/2.5)^2;", {"A-B", "-(A/2.5)^2"}},
      {"A and not B Or C == 1;", {"A and  not B or C==1"}},
      {"LN(A) ~= .25 & UNIFORM() <= 1E3;", {"log(A)!=.25 and uniform()<=1000"}},
  };
  for (const Case& t : cases) {
    Result r = compile(t.text);
    ASSERT_EQ(r.run.status, 0) << t.text << "\n" << r.run.screen;
    const int len = static_cast<int>(r.words.size());
    const Table<const float> w(r.words.data(), len);
    std::string out;
    int pos = 1;
    testutil::runctl("", [&] {
      attachoutput(chscreen, &out);
      while (pos <= len) {
        int count = 0;
        writeexpr(100, chscreen, len, 2, 0, pos, nullptr, nullptr, nullptr, true, nvars, varcount,
                  varfirst, count, 0, w, Table<const float>(), names.data(), 1);
      }
    });
    std::string want;
    for (const std::string& p : t.printed) want += p + "\n";
    EXPECT_EQ(out, want) << t.text;
  }
}

TEST(ExprComp, NestingOfMinAndMax) {
  // Five are accepted, six are too deep.
  Result r = compile("MIN(MAX(MIN(MAX(MIN(A,1),2),3),4),5);");
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.nexpect, 1);
  EXPECT_EQ(r.words.size(), 5u * 2 + 2 + 5 * (1 + 1) + 5 * 2 + 1);
  r = compile("MIN(MIN(MIN(MIN(MIN(MIN(A,B),B),B),B),B),B);");
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen, "\nMIN(MIN(MIN(MIN(MIN(MIN(A,B),B),B),B),B),B);\n" +
                              std::string(20, ' ') +
                              "^\n\nERROR: MIN(...) or MAX(...) is too deeply nested.\n");
  // A closed MIN leaves room for another at the same depth.
  r = compile("MIN(MIN(MIN(MIN(MIN(A,1),1),1),1),1) + MIN(MIN(MIN(MIN(MIN(A,1),1),1),1),1);");
  EXPECT_EQ(r.run.status, 0) << r.run.screen;
  // Parentheses deeper than 19 around a MIN are too deep as well.
  r = compile(std::string(19, '(') + "MIN(A,B)" + std::string(19, ')') + ";");
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.screen.find("too deeply nested"), std::string::npos);
  r = compile(std::string(18, '(') + "MIN(A,B)" + std::string(18, ')') + ";");
  EXPECT_EQ(r.run.status, 0) << r.run.screen;
}

TEST(ExprComp, Delimiters) {
  // ")" ends the list at depth 0 and belongs to the expression inside.
  Call k;
  k.delim = ")";
  k.nexpect = 1;
  Result r = compile("A + (B)) rest", k);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(wordbits(r.words), wordbits({V, a, O, 43, O, 20, V, b, O, 39, E}));
  EXPECT_EQ(r.rest, " rest");
  // "," ends the list except between the arguments of MIN and MAX.
  k.delim = ",";
  r = compile("MAX(A, 0), B", k);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(wordbits(r.words), wordbits({O, 29, V, a, G, 0, O, 39, E}));
  EXPECT_EQ(r.rest, " B");
  // The threshold clauses.
  k.delim = "(-INF=";
  r = compile("A*2 (-INF= 5) C (INF= 6);", k);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(wordbits(r.words), wordbits({V, a, O, 41, 2, E}));
  EXPECT_EQ(r.rest, " 5) C (INF= 6);");
  k.delim = ");";
  r = compile("6);", k);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(wordbits(r.words), wordbits({6, E}));
  // An exact count.
  k = {};
  k.nexpect = 3;
  r = compile("A B, C;", k);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.nexpect, 3);
}

TEST(ExprComp, PlainNamesAndLevels) {
  Call k;
  k.mode = 2;
  Result r = compile("A INC;", k);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(wordbits(r.words), wordbits({V, 4, S, V, 7, E}));
  EXPECT_EQ(r.stat, (std::vector<std::int32_t>{-1}));  // plain codes are not recorded
  // Level-coded: the highest level used.
  r = compile("AGE + A;");
  ASSERT_EQ(r.run.status, 0);
  EXPECT_EQ(r.hilev, 1);
  // Names are matched as written.
  r = compile("age;");
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen, "\nage;\n^\nERROR:  variable 'age' not found for data structure 1.\n");
  k.levreq = 1;
  k.mode = 1;
  r = compile("A + INC;", k);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen,
            "\nA + INC;\n    ^\n\nERROR:  'INC' is a level 2 variable.  The lowest permissible "
            "level here\nis level 1.\n");
}

TEST(ExprComp, SummaryStatisticBlocks) {
  // Only the current block is searched; a new block may repeat a code.
  Call k;
  k.stat = {-1, 14};
  Result r = compile("AGE + A + AGE*A;", k);
  ASSERT_EQ(r.run.status, 0);
  EXPECT_EQ(r.stat, (std::vector<std::int32_t>{-1, 14, 15}));
  k.stat = {-1, 14, 15, -1, -1};
  r = compile("INC A AGE UNIFORM();", k);
  ASSERT_EQ(r.run.status, 0);
  EXPECT_EQ(r.stat, (std::vector<std::int32_t>{-1, 14, 15, -1, -1, 24, 15, 14}));
  // A full list, a list without a block and recording switched off.
  k.statcap = 3;
  k.stat = {-1, 14};
  r = compile("A INC;", k);
  EXPECT_EQ(r.stat, (std::vector<std::int32_t>{-1, 14, 15}));
  k.statcap = 20;
  k.stat = {};
  r = compile("A;", k);
  EXPECT_TRUE(r.stat.empty());
  k.statcap = 0;
  r = compile("A;", k);
  ASSERT_EQ(r.run.status, 0);
  EXPECT_TRUE(r.stat.empty());
}

TEST(ExprComp, AddUnique) {
  std::vector<std::int32_t> v = {-1, 5, 0, 0};
  Table<std::int32_t> t(v.data(), 4);
  std::int64_t n = 2;
  addunique(4, n, t, 5);
  EXPECT_EQ(n, 2);
  addunique(4, n, t, 7);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(v[2], 7);
  v = {-1, 5, -1, 0};
  t = Table<std::int32_t>(v.data(), 4);
  n = 3;
  addunique(4, n, t, 5);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(v[3], 5);
  addunique(4, n, t, 6);  // full
  EXPECT_EQ(n, 4);
  v = {3, 0, 0, 0};
  t = Table<std::int32_t>(v.data(), 4);
  n = 1;
  addunique(4, n, t, 6);  // no block opened
  EXPECT_EQ(n, 1);
}

// The line with a caret under column col, then the message lines.
std::string caret(const std::string& line, int col, const std::string& msg) {
  return "\n" + line + "\n" + std::string(static_cast<std::size_t>(col - 1), ' ') + "^\n" + msg;
}

TEST(ExprComp, Messages) {
  const std::string unexpected = "ERROR:  unexpected symbol or string.\n";
  const std::string invalid = "ERROR:  invalid expression.\n";
  const std::string unbalanced = "ERROR:  unbalanced parentheses.\n";
  const std::string semicolon =
      "ERROR:  invalid variable name or expression.  You probably forgot\na semicolon.\n";
  const std::string splinesyntax =
      "ERROR in spline syntax:  spline(var=varname, nodes=...);\n"
      "Note that a comma is required to separate the variable from the nodes.\n";
  struct Case {
    const char* text;
    int mode, nexpect;
    const char* delim;
    std::string line;  // the line shown
    int col;           // the caret
    std::string msg;
  };
  const Case cases[] = {
      // The scanner.
      {"A = 1;", 1, 0, ";", "A = 1;", 3,
       "ERROR:  equality conditions require double equality signs (==)\n"},
      {"2**3;", 1, 0, ";", "2**3;", 2,
       "ERROR:  ** is not a valid operand.\n(Note that powers are denoted by ^.)\n"},
      {"A ++ B;", 1, 0, ";", "A ++ B;", 3, "ERROR:  ++ is not a valid operand.\n"},
      {"A--B;", 1, 0, ";", "A--B;", 2, "ERROR:  -- is not a valid operand.\n"},
      {"A + ABCDEFGHI;", 1, 0, ";", "A + ABCDEFGHI;", 5, unexpected},
      {"A @ B;", 1, 0, ";", "A @ B;", 3, unexpected},
      {"A + 1.4012992E-38;", 1, 0, ";", "A + 1.4012992E-38;", 5, unexpected},
      {"A B\n  logit model", 1, 0, ";", "  logit model", 3, semicolon},
      {"SPLINE(AGE, NODES 1);", 1, 0, ";", "SPLINE(AGE, NODES 1);", 13, semicolon},
      {"UNIFORM + 1;", 1, 0, ";", "UNIFORM + 1;", 1, "\nERROR: expected \"uniform()\".\n"},
      // The list reader.
      {";", 1, 0, ";", ";", 1, unexpected},
      {")", 1, 1, ")", ")", 1, unexpected},
      {", A;", 1, 0, ";", ", A;", 1, unexpected},
      {"MIN(A,,B);", 1, 0, ";", "MIN(A,,B);", 7, unexpected},
      {"A ; B", 1, 1, ")", "A ; B", 2, unexpected},
      {"A NODES=1;", 1, 0, ";", "A NODES=1;", 2, unexpected},
      {"SPLINE(AGE NODES=1, 2);", 1, 0, ";", "SPLINE(AGE NODES=1, 2);", 11, splinesyntax},
      {"SPLINE(AGE,1;", 1, 0, ";", "SPLINE(AGE,1;", 13, unbalanced},
      {"A + * B;", 1, 0, ";", "A + * B;", 5, invalid},
      {"(*A);", 1, 0, ";", "(*A);", 2, invalid},
      {"A > > B;", 1, 0, ";", "A > > B;", 5, invalid},
      {"SPLINE(SPLINE(A,1),2);", 1, 0, ";", "SPLINE(SPLINE(A,1),2);", 8, invalid},
      {"SPLINE(AGE,1)*SPLINE(A,2);", 1, 0, ";", "SPLINE(AGE,1)*SPLINE(A,2);", 15,
       "ERROR:  splines may not be interacted with other splines\n"},
      {"(A, B);", 1, 0, ";", "(A, B);", 5, unbalanced},
      {"(A + B;", 1, 0, ";", "(A + B;", 7, unbalanced},
      {"A);", 1, 0, ";", "A);", 2, unbalanced},
      {"A B;", 1, 1, ";", "A B;", 3, "ERROR:  expected delimiter ';'.\n"},
      {"A  B)", 1, 1, ")", "A  B)", 3, "ERROR:  expected delimiter ')'.\n"},
      {"SPLINE(AGE, 1);", 1, 1, ";", "SPLINE(AGE, 1);", 2, "ERROR:  expected delimiter ';'.\n"},
      {"A;", 1, 2, ";", "A;", 2, "\nERROR: 2 variables or expressions expected, 1 read.\n"},
      {"SPLINE(AGE, 1, 2);", 1, 2, ";", "SPLINE(AGE, 1, 2);", 18,
       "\nERROR: 2 variables or expressions expected, 3 read.\n"},
      {"A LONGNAME;", 2, 0, ";", "A LONGNAME;", 3,
       "\nERROR:  variable 'LONGNAME' not found in the data.\n"},
      {"A ZZZ;", 1, 0, ";", "A ZZZ;", 3,
       "ERROR:  variable 'ZZZ' not found for data structure 1.\n"},
  };
  for (const Case& t : cases) {
    Call k;
    k.mode = t.mode;
    k.nexpect = t.nexpect;
    k.delim = t.delim;
    Result r = compile(t.text, k);
    EXPECT_EQ(r.run.status, 1) << t.text;
    EXPECT_EQ(r.run.screen, caret(t.line, t.col, t.msg)) << t.text;
    EXPECT_EQ(r.run.file, r.run.screen) << t.text;
  }
}

TEST(ExprComp, EveryWordWithinTheStore) {
  const std::string limit =
      "ERROR:  the maximum number of user-define constants (%c) is exceeded. \n"
      "Remedy:  specify \"OPTION MAXIMUM NUMBER OF USER-DEFINED CONSTANTS = n;\"\n"
      "(where n>=%n) in the control file.\n";
  auto msg = [&](int cur, int need) {
    std::string m = "\n" + limit;
    m.replace(m.find("%c"), 2, std::to_string(cur));
    m.replace(m.find("%n"), 2, std::to_string(need));
    return m;
  };
  struct Case {
    const char* text;
    int maxxnode, exprlen;
    std::string screen;  // "" when the list fits
  };
  const Case cases[] = {
      // Exactly full.
      {"AGE*2;", 6, 0, ""},
      {"AGE*2 A;", 9, 0, ""},
      // The end tag has no room.
      {"2*AGE;", 5, 0, "\n2*AGE;\n" + msg(5, 6)},
      // A separator and a variable need three words where two are left.
      {"AGE*2 A;", 7, 0, "\nAGE*2 A;\n" + msg(7, 8)},
      // Room for two words is checked before every token.
      {"A;", 10, 9, "\nA;\n" + msg(10, 11)},
  };
  for (const Case& t : cases) {
    Call k;
    k.maxxnode = t.maxxnode;
    k.exprlen = t.exprlen;
    Result r = compile(t.text, k);
    if (t.screen.empty()) {
      EXPECT_EQ(r.run.status, 0) << t.text << "\n" << r.run.screen;
      EXPECT_TRUE(isexprend(r.words.back())) << t.text;
    } else {
      EXPECT_EQ(r.run.status, 1) << t.text;
      EXPECT_EQ(r.run.screen, t.screen) << t.text;
    }
  }
}

TEST(ExprComp, ArbitraryTextStaysInsideTheStore) {
  // Token soups from a fixed generator, compiled into small stores: every run
  // ends in a list or a message, and a list ends with its end tag within the
  // store (the checked build also catches any write past it).
  const char* vocab[] = {"A ",      "B ",     "AGE ", "INC ", "1 ", "2.5 ",  "C",    "(",
                         ")",       ")",      "+",    "-",    "*",  ",",     "MIN(", "MAX(",
                         "SPLINE(", "NODES=", "LOG(", "==",   "<",  " AND ", "NOT ", "UNIFORM()"};
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int lists = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    std::string text;
    const int ntok = 1 + static_cast<int>(next() % 8);
    for (int i = 0; i < ntok; ++i) text += vocab[next() % (sizeof vocab / sizeof vocab[0])];
    text += ";";
    Call k;
    k.maxxnode = 2 + static_cast<int>(next() % 30);
    k.nexpect = static_cast<int>(next() % 4 == 0);
    Result r = compile(text, k);
    ASSERT_TRUE(r.run.status == 0 || r.run.status == 1) << text;
    if (r.run.status == 0) {
      ASSERT_FALSE(r.words.empty()) << text;
      EXPECT_LE(r.words.size(), static_cast<std::size_t>(k.maxxnode)) << text;
      EXPECT_TRUE(istag(r.words.back(), tagend)) << text;
      ++lists;
    }
  }
  EXPECT_GT(lists, 60);  // the soup holds lists, not only errors
}

}  // namespace
}  // namespace kez
