// The STARTING VALUES statement: names, rounds, numbers, grids and AUTOMATIC,
// the count of entries against the parameters, the domain check, and every
// message.
#include <gtest/gtest.h>

#include <vector>

#include "common/ctlcursor.h"
#include "common/specials.h"
#include "estimate/ctl/startval.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

// Owns the storage behind the six tables that rdstartval fills. tabs() wraps each vector at its
// current size and data pointer, so every vector must be sized before tabs() is called and left
// unresized while the tables are in use.
struct Tabs {
  std::vector<double> parval, griddbl;
  std::vector<char> parname;
  std::vector<std::int32_t> tfmask, parmrange, gridint;
  StartTabs tabs() {
    auto n = [](auto& v) { return static_cast<std::int64_t>(v.size()); };
    return {Table<double>(parval.data(), n(parval)),
            Table<char>(parname.data(), n(parname)),
            Table<std::int32_t>(tfmask.data(), n(tfmask)),
            Table<std::int32_t>(parmrange.data(), n(parmrange)),
            Table<double>(griddbl.data(), n(griddbl)),
            Table<std::int32_t>(gridint.data(), n(gridint))};
  }
};

// One reading: the status and both channels of runctl, the tables as the reader left them, and the
// returned number of rounds, which stays -1 unless rdstartval returns.
struct Read {
  testutil::CtlRun run;
  Tabs t;
  int rounds = -1;
};

// Reads "STARTING VALUES;" and its entries for n parameters with ngrid GRID
// entries; parmrange and parval as the DEFINE statements left them.
Read startvals(const std::string& text, int n, int ngrid = 0,
               std::vector<std::int32_t> parmrange = {}, std::vector<double> parval = {}) {
  // With no parval given, every value starts as navalue(), so AUTOMATIC finds nothing to keep
  // unless a test passes values as INITIAL = would.
  Read r;
  r.t.parval = parval.empty() ? std::vector<double>(n, navalue()) : parval;
  // Names take eight characters each. The '?' fill, the -1 masks and the -1 grid slots make any
  // slot the reader leaves untouched stand out.
  r.t.parname.assign(8 * n, '?');
  r.t.tfmask.assign(n, -1);
  r.t.parmrange = parmrange.empty() ? std::vector<std::int32_t>(n, 0) : parmrange;
  // Each GRID entry takes two doubles (min, max) and four integers. The first test shows the first
  // integer is the parameter's position and the second is num.
  r.t.griddbl.assign(2 * ngrid, -1);
  r.t.gridint.assign(4 * ngrid, -1);
  // The keyword must be consumed by kwmatch before rdstartval reads the entries from the same
  // cursor. A failed ASSERT only leaves the lambda early, so the run's status still reports what
  // happened.
  r.run = testutil::runctl(text, [&] {
    CtlLine c(chctl);
    nextline(c);
    ASSERT_TRUE(kwmatch(c, "STARTING VALUES;"));
    r.rounds = rdstartval(c, ngrid, n, r.t.tabs(), {5, 3});
  });
  return r;
}

// The text printed after the echoed line and its caret whenever a single entry cannot be read.
const std::string startvalsyntax =
    "ERROR encountered while attempting to read a starting value.\n"
    "The syntax is:\n"
    "\n"
    "   name  {T|F}  value\n"
    "\n"
    "where T is specified if the parameter is to be estimated and F if not.\n"
    "Multiple T's and F's may be specified (without spaces) if multiple\n"
    "rounds of estimation are desired. Names may contain up to eight characters.\n"
    "Instead of a value, you may specify grid(min,max,num), which will\n"
    "result in a grid search of num points from min to max,\n"
    "followed by normal optimization.\n";

// The GRID entry's value becomes its min (0.0 here). A single round gives each T the mask bit 1.
TEST(StartingValues, NamesMasksValuesAndGrid) {
  Read r = startvals("STARTING VALUES;\nalpha T 0.5\nbeta F 1\ngamma T GRID(0,1,11)\n;\n", 3, 1);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(std::string(r.t.parname.begin(), r.t.parname.end()), "alpha   beta    gamma   ");
  EXPECT_EQ(r.t.tfmask, (std::vector<std::int32_t>{1, 0, 1}));
  EXPECT_EQ(r.t.parval, (std::vector<double>{0.5, 1.0, 0.0}));
  EXPECT_EQ(r.t.gridint[0], 3);
  EXPECT_EQ(r.t.gridint[1], 11);
  EXPECT_EQ(r.t.griddbl, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(r.rounds, 1);

  // Entries may share a line. Letters are case-insensitive, and bit k stands for round k+1: TTF
  // gives 1+2 = 3, and fFt gives 4. The round count (3) comes from the first entry's letters.
  r = startvals("STARTING VALUES; a TTF 1 'b,c' fFt -2.5e1;", 2);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.rounds, 3);
  EXPECT_EQ(r.t.tfmask, (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(r.t.parval[1], -25.0);
  // A quoted name keeps its comma and is padded to eight with blanks.
  EXPECT_EQ(std::string(r.t.parname.begin() + 8, r.t.parname.end()), "b,c     ");
}

TEST(StartingValues, NamesTheReportCannotCarryBackAreRefused) {
  // Refused at the name, with the syntax message and a line naming it: the
  // report's readers split a row at blanks, TABs and ';', and update's block
  // is read again, where a quote opens a string and "/*" a comment.
  struct {
    // The full control text, and the last line expected after the syntax message.
    const char* text;
    const char* line;
  } const bad[] = {
      {"STARTING VALUES; a T 1 '' T 2;", "The parameter name '' is empty."},
      {"STARTING VALUES; a T 1 \"\" T 2;", "The parameter name '' is empty."},
      {"STARTING VALUES; a T 1 'a b' T 2;", "The parameter name 'a b' may not hold a blank."},
      {"STARTING VALUES; a T 1 ' a' T 2;", "The parameter name ' a' may not hold a blank."},
      {"STARTING VALUES; a T 1 'a\tb' T 2;", "The parameter name 'a\tb' may not hold a TAB."},
      {"STARTING VALUES; a T 1 'a;b' T 2;", "The parameter name 'a;b' may not hold ';'."},
      {"STARTING VALUES; a T 1 ';' T 2;", "The parameter name ';' may not hold ';'."},
      {"STARTING VALUES; a T 1 \"a'b\" T 2;", "The parameter name 'a'b' may not hold a quote."},
      {"STARTING VALUES; a T 1 'a\"b' T 2;", "The parameter name 'a\"b' may not hold a quote."},
      {"STARTING VALUES; a T 1 a\"b\" T 2;", "The parameter name 'a\"b\"' may not hold a quote."},
      {"STARTING VALUES; a T 1 'a/*b' T 2;", "The parameter name 'a/*b' may not hold '/*'."},
  };
  for (const auto& k : bad) {
    Read r = startvals(k.text, 2);
    // The caret stands just after the name.
    const std::string text = k.text;
    // The caret's column is the offset of " T 2;", the column just past the name and any closing
    // quote. Each expected message is the echoed line, the caret line, the syntax text and the
    // naming line.
    const std::string screen = "\n" + text + "\n" + std::string(text.rfind(" T 2;"), ' ') + "^\n" +
                               startvalsyntax + k.line + "\n";
    EXPECT_EQ(r.run.status, 1) << k.text;
    EXPECT_EQ(r.run.screen, screen) << k.text;
    EXPECT_EQ(r.run.file, screen) << k.text;
  }
  // Every name that comes back whole is kept as written: other punctuation,
  // digits, words the table also holds, control characters, UTF-8 bytes.
  for (const char* name : {"a,b", "12", "-1", "T", "------", "NaN", "a*/b", "a/b", "*/",
                           "x\vy", "\x01", "\xc3\xa9t\xc3\xa9", "abcdefgh"}) {
    // The name is quoted, so the same text passes through the reader's quoting as the refused
    // names above do.
    Read r = startvals("STARTING VALUES; a T 1 '" + std::string(name) + "' T 2;", 2);
    ASSERT_EQ(r.run.status, 0) << name << "\n" << r.run.screen;
    // Kept names are blank-padded to eight; "abcdefgh" fills all eight exactly.
    std::string want = name;
    want.resize(8, ' ');
    EXPECT_EQ(std::string(r.t.parname.begin() + 8, r.t.parname.end()), want);
  }
}

// Both AUTOMATIC and the abbreviation auto are accepted. The values passed in as parval stand for
// what INITIAL = left.
TEST(StartingValues, Automatic) {
  // Kept where INITIAL = gave a value; an error for any other parameter.
  Read r = startvals("STARTING VALUES; w1 T AUTOMATIC w2 T auto;", 2, 0, {}, {0.25, 0.75});
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.t.parval, (std::vector<double>{0.25, 0.75}));
  // With no value passed, sigma is still navalue(), so AUTOMATIC ends the run with the message
  // that also names the finite-mixture case.
  r = startvals("STARTING VALUES; w1 T 1 sigma T AUTOMATIC;", 2);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen,
            "\nERROR:  unable to automatically generate a starting value for 'sigma'.\n"
            "(If 'sigma' relates to a vector for a finite mixture distribution,\n"
            "specify \"INITIAL = ...\" in the vector definition.)\n");
}

TEST(StartingValues, Errors) {
  // The first entry fixes the number of rounds. A later entry with a different letter count, or
  // with a letter other than T or F, gets this message; the caret (column 25) points at that
  // entry's letters.
  const std::string tf1 =
      "\nERROR: 'T' or 'F' expected.\n"
      "\n"
      "ERROR: the T/F string for the first starting value indicates that there\n"
      "will be 1 estimation rounds.  All other starting values must then\n"
      "provide T/F's for the same number of rounds.\n";
  struct {
    const char* text;
    int n, ngrid;
    std::string screen;
  } const t[] = {
      {"STARTING VALUES; a T 1 b TT 2;", 2, 0,
       "\nSTARTING VALUES; a T 1 b TT 2;\n" + std::string(25, ' ') + "^\n" + tf1},
      {"STARTING VALUES; a T 1 b TX 2;", 2, 0,
       "\nSTARTING VALUES; a T 1 b TX 2;\n" + std::string(25, ' ') + "^\n" + tf1},
      {"STARTING VALUES; a T GRID(1,1,5);", 1, 1,
       "\nSTARTING VALUES; a T GRID(1,1,5);\n" + std::string(32, ' ') + "^\n" + startvalsyntax},
      {"STARTING VALUES; a T GRID(0,1,1);", 1, 1,
       "\nSTARTING VALUES; a T GRID(0,1,1);\n" + std::string(31, ' ') + "^\n" + startvalsyntax},
      {"STARTING VALUES; abcdefghi T 1;", 1, 0,
       "\nSTARTING VALUES; abcdefghi T 1;\n" + std::string(26, ' ') + "^\n" + startvalsyntax},
      {"STARTING VALUES; a T x;", 1, 0,
       "\nSTARTING VALUES; a T x;\n" + std::string(21, ' ') + "^\n" + startvalsyntax},
      {"STARTING VALUES; a T 1 b T 2;", 3, 0,
       "\nERROR:  3 starting values were expected; you only specified 2.\n"},
      {"STARTING VALUES; a T 1 b T 2 c T 3 d T 4", 3, 0,
       "\nERROR encountered while reading the starting values.  Did you forget\n"
       "to close with a semicolon?\n"},
      {"STARTING VALUES; a T 1 b T 2 c T 3 d T 4\n;\n", 3, 0,
       "\nERROR: 3 starting values were expected to be read; you specified too\nmany.\n"},
      {"STARTING VALUES; a T 1 b T 2 c T 3 d T GRID(0,1,3)\n;\n", 3, 0,
       "\nERROR: 3 starting values were expected to be read; you specified too\nmany.\n"},
      {"STARTING VALUES; a F 1 b FF 2;", 2, 0,
       "\nSTARTING VALUES; a F 1 b FF 2;\n" + std::string(25, ' ') + "^\n" + tf1},
      {"STARTING VALUES; a F 1 b F 2;", 2, 0,
       "\nERROR: all parameters are fixed, none is estimated.\n"},
  };
  // Each row must end the run with status 1 and the same text on the screen and in the file. The
  // rows cover: GRID with min equal to max, GRID with num 1, a name of nine characters, a
  // non-numeric value, too few entries, no closing semicolon, too many entries (also as a GRID),
  // and every parameter fixed.
  for (const auto& k : t) {
    Read r = startvals(k.text, k.n, k.ngrid);
    EXPECT_EQ(r.run.status, 1) << k.text;
    EXPECT_EQ(r.run.screen, k.screen) << k.text;
    EXPECT_EQ(r.run.file, k.screen) << k.text;
  }
  // Rounds are bits of a 32-bit mask: 31 letters are the most.
  Read r = startvals("STARTING VALUES; a " + std::string(31, 'T') + " 1;", 1);
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.rounds, 31);
  // The 32nd letter is refused with the same 'T' or 'F' message as an unknown letter.
  r = startvals("STARTING VALUES; a " + std::string(32, 'T') + " 1;", 1);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.screen.find("ERROR: 'T' or 'F' expected."), std::string::npos);
}

TEST(StartingValues, DomainsAreChecked) {
  // A parmrange of 1 requires a strictly positive value, so 0 is refused. The message writes the
  // value as ".0".
  Read r = startvals("STARTING VALUES; sd T 0;", 1, 0, {1});
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(
      r.run.screen,
      "\nERROR:  parameter 'sd' is initialized at .0;\n        it must be strictly positive.\n");
}

}  // namespace
}  // namespace kez
