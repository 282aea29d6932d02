// Token readers and number parsers: the tokenizer's splitting rules, names,
// quoted texts, the skip to a character, number tokens with signs and
// exponents, lists, the yes/no value of an option, and the number syntax.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "common/tokens.h"

using namespace kez;

namespace {

constexpr int chtok = 33;

CtlLine tokcursor(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  attachinput(chtok, text);
  CtlLine c(chtok);  // column 81: the first call reads the first record
  return c;
}

// All tokens of the text, as strings.
std::vector<std::string> tokens(const std::vector<std::string>& lines) {
  CtlLine c = tokcursor(lines);
  std::vector<std::string> r;
  for (;;) {
    int f, l, e;
    nexttok(c, f, l, e);
    if (e) break;
    r.push_back(c.text(f, l));
  }
  closech(chtok);
  return r;
}

using Toks = std::vector<std::string>;

}  // namespace

TEST(Nexttok, SplittingTable) {
  EXPECT_EQ(tokens({"a>=b"}), (Toks{"a", ">=", "b"}));
  EXPECT_EQ(tokens({"x!y"}), (Toks{"x", "!y"}));
  EXPECT_EQ(tokens({"5,6"}), (Toks{"5", "6"}));
  EXPECT_EQ(tokens({"1.5e-3"}), (Toks{"1.5e", "-", "3"}));
  EXPECT_EQ(tokens({"a!=b||c&&d<=e"}), (Toks{"a", "!=", "b", "||", "c", "&&", "d", "<=", "e"}));
  EXPECT_EQ(tokens({"f(x[1])^2;"}), (Toks{"f", "(", "x", "[", "1", "]", ")", "^", "2", ";"}));
  EXPECT_EQ(tokens({" ,\t'ab'.c:d"}), (Toks{"'ab'.c", ":", "d"}));
  EXPECT_EQ(tokens({"a|b&c"}), (Toks{"a", "|", "b", "&", "c"}));
  // A token that ends in column 80 is followed by the next record's first.
  std::string l80(79, ' ');
  l80 += "A";
  EXPECT_EQ(tokens({l80, "BC D"}), (Toks{"A", "BC", "D"}));
  std::string w80(78, ' ');
  w80 += "AB";
  EXPECT_EQ(tokens({w80, "CD"}), (Toks{"AB", "CD"}));
}

TEST(Nexttok, EndOfText) {
  CtlLine c = tokcursor({"x", "   "});
  int f, l, e;
  nexttok(c, f, l, e);
  EXPECT_EQ(e, 0);
  nexttok(c, f, l, e);
  EXPECT_EQ(e, 1);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(l, -1);
  closech(chtok);
  // A cursor without a channel ends with its buffer.
  c = CtlLine::fromtext("x");
  c.col = 2;
  nexttok(c, f, l, e);
  EXPECT_EQ(e, 1);
}

TEST(Rdnametok, NamesAndNonNames) {
  CtlLine c = CtlLine::fromtext("  _x1 Ab_2c;");
  int f, l;
  rdnametok(c, f, l);
  EXPECT_EQ(c.text(f, l), "_x1");
  EXPECT_EQ(c.col, 6);
  rdnametok(c, f, l);
  EXPECT_EQ(c.text(f, l), "Ab_2c");
  rdnametok(c, f, l);
  EXPECT_EQ(l, f - 1);  // ';' cannot start a name
  EXPECT_EQ(c.col, 12);

  c = CtlLine::fromtext("1abc");
  rdnametok(c, f, l);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(c.col, 1);

  c = tokcursor({"", "  \t", "  name"});
  rdnametok(c, f, l);
  EXPECT_EQ(c.text(f, l), "name");
  rdnametok(c, f, l);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(l, -1);
  closech(chtok);
}

TEST(Rdquoted, QuotesBareWordsAndSemicolons) {
  struct Case {
    const char* line;
    int first, last, col;
  } cases[] = {
      {"'a b'", 2, 4, 6},
      {"  \"a b\";", 4, 6, 8},
      {"''", 2, 1, 3},          // empty text: last = first - 1
      {"abc;", 1, 3, 4},        // bare word, column on the ';'
      {" ;x", 2, 2, 3},         // a lone ';'
      {"'open", 0, -1, 1},      // not closed on its line
      {"\"it's\"", 2, 5, 7},    // only the same quote closes
      {"a\tb", 1, 1, 2},
  };
  for (const auto& k : cases) {
    CtlLine c = CtlLine::fromtext(k.line);
    int f, l;
    rdquoted(c, f, l);
    EXPECT_EQ(f, k.first) << k.line;
    EXPECT_EQ(l, k.last) << k.line;
    EXPECT_EQ(c.col, k.col) << k.line;
  }
  CtlLine c = tokcursor({"   ", "  'x'"});
  int f, l;
  rdquoted(c, f, l);
  EXPECT_EQ(c.text(f, l), "x");
  rdquoted(c, f, l);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(l, -1);
  closech(chtok);
}

TEST(Skipto, QuotesColumn80AndEndOfText) {
  int eot;
  CtlLine c = CtlLine::fromtext("a ';' b; c");
  skipto(c, ';', eot);
  EXPECT_EQ(eot, 0);
  EXPECT_EQ(c.col, 9);

  // A string stays open across records.
  c = tokcursor({"x \"a;", "b\" ;y"});
  skipto(c, ';', eot);
  EXPECT_EQ(eot, 0);
  EXPECT_EQ(c.text(1, 5), "b\" ;y");
  EXPECT_EQ(c.col, 5);
  closech(chtok);

  // An occurrence in column 80 reads the next record at once.
  std::string l80(79, 'x');
  l80 += ";";
  c = tokcursor({l80, "next"});
  skipto(c, ';', eot);
  EXPECT_EQ(c.col, 1);
  EXPECT_EQ(c.text(1, 4), "next");
  // ... and with no further record the line becomes blank.
  c.buf.replace(79, 1, ";");
  c.col = 5;
  skipto(c, ';', eot);
  EXPECT_EQ(eot, 0);
  EXPECT_EQ(c.col, 1);
  EXPECT_EQ(c.buf, std::string(128, ' '));
  closech(chtok);
  // Without a channel the column is left at 81.
  c = CtlLine::fromtext(l80);
  skipto(c, ';', eot);
  EXPECT_EQ(c.col, 81);

  c = tokcursor({"no stop here", "nor here"});
  skipto(c, ';', eot);
  EXPECT_EQ(eot, 1);
  closech(chtok);
}

TEST(NumberTokens, SignsExponentsAndFailures) {
  struct Case {
    const char* line;
    int which;  // 0 rdinttok, 1 rdrealtok, 2 numtoken
    double value;
    int err;
    int col;  // column afterwards
  } cases[] = {
      {"-2.5;", 1, -2.5, 0, 5},
      {"1e+2 x", 1, 100, 0, 5},
      {"1.5e-3", 1, 0.0015, 0, 7},
      {"2D+4", 1, 20000, 0, 5},
      {"+1.5E-3", 2, 0.0015f, 0, 8},
      {"1d3", 2, 1000, 0, 4},
      {"1d-3", 2, 0, 1, 1},     // numtoken takes no exponent sign after d
      {"- 2.5", 1, 0, 1, 1},    // a blank between sign and number
      {"  x", 1, 0, 1, 1},      // the column stays where it was on entry
      {"+7,", 0, 7, 0, 3},
      {"-12)", 0, -12, 0, 4},
      {"7a", 0, 0, 1, 1},
      {"1.0", 0, 0, 1, 1},
      {"4294967297", 0, 0, 1, 1},
      {"3.5e38", 2, 0, 1, 1},   // outside single precision
      {"3.5e38", 1, 3.5e38, 0, 7},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    CtlLine c = CtlLine::fromtext(k.line);
    int err = -1;
    double got = 0;
    if (k.which == 0) {
      std::int32_t v = 0;
      rdinttok(c, v, err);
      got = v;
    } else if (k.which == 1) {
      rdrealtok(c, got, err);
    } else {
      float v = 0;
      numtoken(c, v, err);
      got = v;
    }
    EXPECT_EQ(err, k.err);
    if (!k.err) {
      EXPECT_EQ(got, k.value);
    }
    EXPECT_EQ(c.col, k.col);
  }
}

TEST(NumberTokens, EndOfTextAndFailureOnAFreshLine) {
  CtlLine c = tokcursor({"  "});
  double v = 0;
  int err = 0;
  rdrealtok(c, v, err);
  EXPECT_EQ(err, 1);
  EXPECT_GT(c.col, 80);
  closech(chtok);

  // A failure on a line read during the call leaves the column at the start
  // of that line, so the text is still there for the next reader.
  c = tokcursor({"x", "  abc 5"});
  c.col = 1;
  int f, l, e;
  nexttok(c, f, l, e);  // "x"
  std::int32_t i = 0;
  rdinttok(c, i, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(c.col, 1);
  nexttok(c, f, l, e);
  EXPECT_EQ(c.text(f, l), "abc");
  rdinttok(c, i, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(i, 5);
  closech(chtok);
}

TEST(Lists, CapacityOverflowAndLines) {
  CtlLine c = CtlLine::fromtext("1 2 3; x");
  std::int32_t a[2] = {0, 0};
  int n = 0, err = 0;
  rdintlist(c, a, 2, n, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(c.col, 7);  // read on past the ';'

  c = tokcursor({"4, -5", "6 ;"});
  std::int32_t b[5] = {};
  rdintlist(c, b, 5, n, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(b[1], -5);
  EXPECT_EQ(b[2], 6);
  closech(chtok);

  c = CtlLine::fromtext(" ;");
  rdintlist(c, b, 5, n, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(n, 0);

  c = CtlLine::fromtext("1 two 3;");
  rdintlist(c, b, 5, n, err);
  EXPECT_EQ(err, 1);

  c = CtlLine::fromtext("1.5 -2e-1 1d3;");
  float r[3] = {};
  rdreallist(c, r, 3, n, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(r[0], 1.5f);
  EXPECT_EQ(r[1], -0.2f);
  EXPECT_EQ(r[2], 1000.0f);

  c = CtlLine::fromtext("1 2 3;");
  rdreallist(c, r, 2, n, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(n, 3);

  // No ';' before the end of the text.
  c = CtlLine::fromtext("1 2");
  rdintlist(c, b, 5, n, err);
  EXPECT_EQ(err, 1);
}

TEST(Rdyesno, AcceptedForms) {
  struct Case {
    const char* line;
    int value;
  } cases[] = {{";", 1}, {"=YES;", 1}, {"= yes ;", 1}, {"=No;", 0}, {" =no ; x", 0}};
  for (const auto& k : cases) {
    CtlLine c = CtlLine::fromtext(k.line);
    EXPECT_EQ(rdyesno(c, {5, 3}), k.value) << k.line;
  }
}

TEST(Rdyesno, ErrorsShowTheLineWithACaret) {
  struct Case {
    const char* line;
    int filelvl;
    bool open8;
    const char* screen;
    const char* file;
  } cases[] = {
      {"OPTION DEBUG =Y;", 5, true,
       "\nOPTION DEBUG =Y;\n             ^\nERROR:  ';' or '=yes;' or '=no;' expected.\n",
       "\nOPTION DEBUG =Y;\n             ^\nERROR:  ';' or '=yes;' or '=no;' expected.\n"},
      {"OPTION DEBUG = YES x;", 0, true, "\nOPTION DEBUG = YES x;\n                   ^\nERROR:  ';' expected.\n",
       ""},
      {"OPTION DEBUG=YESNO;", -1, true,
       "\nOPTION DEBUG=YESNO;\n                ^\nERROR:  ';' expected.\n",
       "\nOPTION DEBUG=YESNO;\n                ^\nERROR:  ';' expected.\n"},
      {"OPTION DEBUG=1;", -1, false,
       "\nOPTION DEBUG=1;\n            ^\nERROR:  ';' or '=yes;' or '=no;' expected.\n", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    std::string screen, file;
    int st = runprogram([&] {
      attachoutput(6, &screen);
      if (k.open8) attachoutput(8, &file);
      CtlLine c = CtlLine::fromtext(k.line, 13);
      rdyesno(c, {k.filelvl, 3});
      return 0;
    });
    EXPECT_EQ(st, 1);
    EXPECT_EQ(screen, k.screen);
    EXPECT_EQ(file, k.file);
  }
  resetstdchannels();
}

TEST(NumberSyntax, Rdint) {
  struct Case {
    const char* text;
    int err;
    std::int32_t value;
  } cases[] = {
      {"+7", 0, 7},          {"7a", 1, 0},   {"", 1, 0},    {"-", 1, 0},
      {"+", 1, 0},           {"007", 0, 7},  {"-0", 0, 0},  {" 7", 1, 0},
      {"2147483647", 0, 2147483647},         {"-2147483648", 0, INT32_MIN},
      {"2147483648", 1, 0},  {"4294967297", 1, 0},          {"99999999999999999999", 1, 0},
  };
  for (const auto& k : cases) {
    std::int32_t v = -99;
    int err = -1;
    rdint(k.text, v, err);
    EXPECT_EQ(err, k.err) << "'" << k.text << "'";
    if (!k.err) {
      EXPECT_EQ(v, k.value) << k.text;
    }
  }
}

TEST(NumberSyntax, Rdreal8AndRdreal) {
  struct Case {
    const char* text;
    int err;
    double value;
  } cases[] = {
      {".5", 0, 0.5},       {"5.", 0, 5.0},      {".", 1, 0},       {"1e", 1, 0},
      {"e5", 1, 0},         {"", 1, 0},          {"-", 1, 0},       {"-.5e-1", 0, -0.05},
      {"1.2.3", 0, 12.3},   {"1.23", 0, 1.23},   {"0.1", 0, 0.1},   {"2D+4", 0, 20000},
      {"1E-2", 0, 0.01},    {"+3", 0, 3},        {"1e+", 1, 0},     {"1.5x", 1, 0},
      {".e1", 1, 0},        {"-.", 1, 0},        {"1e2.5", 1, 0},   {"1,5", 1, 0},
      {"123456789012345678901234567890", 0, 123456789012345678901234567890.0},
      {"4.9e-324", 0, 4.9e-324},                 {"1.7976931348623157e308", 0, DBL_MAX},
  };
  for (const auto& k : cases) {
    double v = -99;
    int err = -1;
    rdreal8(k.text, v, err);
    EXPECT_EQ(err, k.err) << "'" << k.text << "'";
    if (!k.err) {
      EXPECT_EQ(v, k.value) << k.text;  // the nearest double, exactly
    }
  }
  double z = 1;
  int err = 0;
  rdreal8("-0", z, err);
  EXPECT_TRUE(std::signbit(z));

  // Single precision: the largest real is accepted, anything beyond refused.
  struct RCase {
    const char* text;
    int err;
    float value;
  } rcases[] = {
      {"3.4028235e38", 0, FLT_MAX}, {"-3.4028235E38", 0, -FLT_MAX}, {"3.4028236e38", 1, 0},
      {"1e39", 1, 0},               {"0.1", 0, 0.1f},               {"1d3", 0, 1000.0f},
      {"1e-50", 0, 0.0f},
  };
  for (const auto& k : rcases) {
    float v = -99;
    rdreal(k.text, v, err);
    EXPECT_EQ(err, k.err) << k.text;
    if (!k.err) {
      EXPECT_EQ(v, k.value) << k.text;
    }
  }
  EXPECT_EQ(isdig('0'), 1);
  EXPECT_EQ(isdig('9'), 1);
  EXPECT_EQ(isdig('a'), 0);
}
