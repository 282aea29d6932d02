// Where update finds the STARTING VALUES statement of a control file: only
// where the estimation program meets it after comments and macro definitions
// are dropped and references expanded, never inside a macro body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post/startfind.h"

namespace {

struct StartCase {
  const char* name;
  std::vector<std::string> lines;
  bool found;
  std::size_t line, after;  // the ';' of the keyword, when found
  const char* first;        // the first item after it (8 characters)
};

std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.name; }

const StartCase startcases[] = {
    {"plain", {"DSN = 'x';", "STARTING VALUES;", "b0 T 1;"}, true, 1, 16, "b0      "},
    {"sameline", {"DSN = 'x'; starting values; b0 T 1;"}, true, 0, 27, "b0      "},
    {"keywordacrosslines", {"DSN = 'x'; START", "ING", "  VALUES ;", "b0 T 1;"}, true, 2, 10,
     "b0      "},
    {"nothingafter", {"STARTING VALUES;"}, true, 0, 16, ""},
    // An unused macro holding an old block, before the real statement.
    {"macrobefore",
     {"%macro oldsv;", "STARTING VALUES;", "c0 T 0;", "%mend;", "DSN = 'x';", "STARTING VALUES;",
      "b0 T 1;"},
     true, 5, 16, "b0      "},
    {"macroonly", {"%macro oldsv;", "STARTING VALUES;", "b0 T 0;", "%mend;", "DSN = 'x';"}, false,
     0, 0, ""},
    // Keywords in any case; blanks and line ends before the closing ';'.
    {"macrocapitals",
     {"%MACRO OldSV ;", "STARTING VALUES;", "b0 T 0;", "%MEND", "  ;", "DSN = 'x';"}, false, 0, 0,
     ""},
    // "%mend" followed by anything but ';' does not close the body.
    {"mendnotclosing",
     {"%macro a;", "x %mend y", "STARTING VALUES;", "b0 T 0;", "%mend;", "DSN = 'x';"}, false, 0,
     0, ""},
    // A definition that never ends: the pre-processor stops there.
    {"unclosed", {"%macro a;", "STARTING VALUES;", "b0 T 0;"}, false, 0, 0, ""},
    // The statement in the body of a referenced macro lies in the body.
    {"referenced", {"%macro sv;STARTING VALUES;%mend;", "%sv", "b0 T 1;"}, false, 0, 0, ""},
    // A referenced body that ends a statement: the next one starts after it.
    {"afterreference", {"%macro d;DSN = 'x';%mend;", "%d STARTING VALUES;", "b0 T 1;"}, true, 1,
     19, "b0      "},
    // A body is not read for comments until it is expanded: its "/*" opens
    // nothing here.
    {"commentinbody", {"%macro c; /* %mend;", "STARTING VALUES;", "b0 T 1;"}, true, 1, 16,
     "b0      "},
    // A reference ends as soon as its characters form a defined name: with a
    // macro "m", "%macro x;" expands m and leaves "acro x;" as a statement.
    {"prefixreference", {"%macro m;%mend;", "%macro x;", "STARTING VALUES;", "b0 T 1;"}, true, 2,
     16, "b0      "},
    // Carriage returns before the line ends.
    {"crlf",
     {"%macro a;\r", "STARTING VALUES;\r", "%mend;\r", "STARTING VALUES;\r", "b0 T 1;\r"}, true, 3,
     16, "b0      "},
    // Inside a comment, inside a string, or in the middle of a statement.
    {"comment", {"/* STARTING VALUES; */", "DSN = 'x';"}, false, 0, 0, ""},
    {"nestedcomment", {"/* a /* b */ STARTING VALUES; */", "DSN = 'x';"}, false, 0, 0, ""},
    {"string", {"OPTION TITLE = 'a; STARTING VALUES;';"}, false, 0, 0, ""},
    {"midstatement", {"OPTION TITLE = x STARTING VALUES;"}, false, 0, 0, ""},
    // A macro reference that cannot be resolved stops the pre-processor.
    {"unresolved", {"%nosuch;", "STARTING VALUES;", "b0 T 1;"}, false, 0, 0, ""},
    // The first item is read as the cleaned text holds it.
    {"commentinfirst", {"STARTING VALUES;", "b/* x */0 T 1;"}, true, 0, 16, "b0      "},
    // A quoted name is the text between its quotes, as the estimation
    // program reads it.
    {"quotedfirst", {"STARTING VALUES;", "'b0' T 1;"}, true, 0, 16, "b0      "},
    {"doublequotedfirst", {"STARTING VALUES; \"a/*b\" T 1;"}, true, 0, 16, "a/*b    "},
    {"quotedsemicolon", {"STARTING VALUES;", "  ';' T 1;"}, true, 0, 16, ";       "},
};

class StartFind : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartFind, Place) {
  const StartCase& c = GetParam();
  const kez::StartPlace p = kez::findstart(c.lines);
  ASSERT_EQ(p.found, c.found);
  if (!c.found) return;
  EXPECT_EQ(p.line, c.line);
  EXPECT_EQ(p.after, c.after);
  EXPECT_EQ(p.first, c.first);
}

INSTANTIATE_TEST_SUITE_P(Lines, StartFind, ::testing::ValuesIn(startcases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
