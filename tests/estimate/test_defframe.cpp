// What the DEFINE statements share: reference-number lists with their
// reader and locator, definition names, the numbering of definitions and
// the room among the starting values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "estimate/ctl/defframe.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

using List = std::vector<std::int32_t>;

struct RefRead {
  testutil::CtlRun run;
  std::int64_t pos = 0, count = -1;
};

// Reads the REFerence clause at the start of text into list from pos on.
RefRead readref(const std::string& text, List& list, std::int64_t pos) {
  RefRead r;
  r.pos = pos;
  r.run = testutil::runctl(text, [&] {
    CtlLine c(chctl);
    nextline(c);
    ASSERT_TRUE(kwmatch(c, "REFerence="));
    rdreflist(static_cast<std::int64_t>(list.size()), r.pos,
              Table<std::int32_t>(list.data(), static_cast<std::int64_t>(list.size())), r.count,
              c, {1, 1});
  });
  return r;
}

TEST(ReferenceLists, SublistsInDefinitionOrder) {
  List l(12, 0);
  RefRead a = readref("REF = 3 1 2;\n", l, 1);
  ASSERT_EQ(a.run.status, 0) << a.run.screen;
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a.pos, 5);
  // A definition without a clause keeps the single 0 of the cleared list,
  // at position 5; the third definition's sublist starts at 6.
  const std::int64_t third = refstart(0, 3, 12, Table<const std::int32_t>(l.data(), 12), {1, 1});
  EXPECT_EQ(third, 6);
  RefRead c = readref("REFERENCE=7 ;\n", l, third);
  ASSERT_EQ(c.run.status, 0);
  // An empty clause writes only its 0.
  RefRead d = readref("REF=;\n", l, c.pos);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.pos, 9);
  EXPECT_EQ(l, (List{3, 1, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0}));
  const Table<const std::int32_t> v(l.data(), 12);
  EXPECT_EQ(refstart(0, 1, 12, v, {1, 1}), 1);
  EXPECT_EQ(refstart(0, 2, 12, v, {1, 1}), 5);
  EXPECT_EQ(refstart(0, 4, 12, v, {1, 1}), 8);
}

TEST(ReferenceLists, DistributionPartsEndInMinusOne) {
  // Two distributions: the first with two dimensions, the second with one.
  const List l{4, 0, 0, -1, 6, -1, 0, 0};
  const Table<const std::int32_t> v(l.data(), 8);
  EXPECT_EQ(refstart(-1, 2, 8, v, {1, 1}), 5);
  EXPECT_EQ(refstart(-1, 3, 8, v, {1, 1}), 7);
  // A fourth distribution has no room left: it needs a -1 more after the
  // eight words and a word of its own.
  testutil::CtlRun r = testutil::runctl("", [&] { refstart(-1, 4, 8, v, {1, 1}); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR:  the maximum number of reference numbers (8) is exceeded. \n"
            "Remedy:  specify \"OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = n;\"\n"
            "(where n>=10) in the control file.\n");
}

TEST(ReferenceLists, Refused) {
  const std::string positive =
      "ERROR: reference numbers must be strictly positive.\n"
      "(NOTE: you need not assign reference numbers to any definition.\n"
      "A name is enough.)\n";
  const std::string duplicate =
      "ERROR: you assigned duplicate reference numbers to building blocks\n"
      "of the same type.\n";
  struct {
    const char* text;
    List before;
    std::int64_t pos;
    std::string message;
  } const t[] = {
      {"REF = 0;\n", List(6, 0), 1, "\nREF = 0;\n        ^\n" + positive},
      {"REF = 5 5;\n", List(6, 0), 1, "\nREF = 5 5;\n          ^\n" + duplicate},
      // A number an earlier definition of the family has.
      {"REF = 4 5;\n", {5, 0, 0, 0, 0, 0}, 3, "\nREF = 4 5;\n          ^\n" + duplicate},
      {"REF = 1 2 NAME = x;\n", List(6, 0), 1,
       "\nREF = 1 2 NAME = x;\n          ^\n"
       "ERROR in reference numbers.  Did you forget a semicolon?\n"},
  };
  for (const auto& k : t) {
    List l = k.before;
    RefRead r = readref(k.text, l, k.pos);
    EXPECT_EQ(r.run.status, 1) << k.text;
    EXPECT_EQ(r.run.screen, k.message) << k.text;
    EXPECT_EQ(r.run.file, k.message) << k.text;
  }
}

TEST(ReferenceLists, RoomOfTheList) {
  // Ten words from position 1: eight numbers and their 0 fit.
  List l(10, 0);
  RefRead r = readref("REF = 1 2 3 4 5 6 7 8;\n", l, 1);
  ASSERT_EQ(r.run.status, 0);
  EXPECT_EQ(r.pos, 10);
  EXPECT_EQ(l, (List{1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));
  // Nine do not: the limit report names the size that would do.
  List m(10, 0);
  r = readref("REF = 1 2 3 4 5 6 7 8 9;\n", m, 1);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.screen.find("reference numbers (10) is exceeded"), std::string::npos)
      << r.run.screen;
  EXPECT_NE(r.run.screen.find("n>=11)"), std::string::npos) << r.run.screen;
  EXPECT_EQ(m[9], 0);
  // A list that starts on the last word has room for its 0 only; one that
  // starts past it has none.
  List e(4, 0);
  r = readref("REF = ;\n", e, 4);
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.pos, 5);
  r = readref("REF = ;\n", e, 5);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.screen.find("n>=6)"), std::string::npos) << r.run.screen;
}

TEST(DefinitionNames, PaddedCutAndCompared) {
  EXPECT_EQ(name12("beta"), "beta        ");
  EXPECT_EQ(name12("averyveryverylongname"), "averyveryver");
  const std::string names = "beta        " + std::string(unnamed12);
  const Table<const char> v(names.data(), 24);
  EXPECT_TRUE(dupname("beta", v, 2));
  EXPECT_FALSE(dupname("BETA", v, 2));
  EXPECT_TRUE(dupname("(unnamed)", v, 2));
  EXPECT_FALSE(dupname("(unnamed)", v, 1));
  EXPECT_FALSE(dupname("beta", v, 0));
  EXPECT_EQ(noname12.size(), 12u);
}

TEST(DefinitionNumbering, CountsAndParameterRoom) {
  std::int64_t count = 1;
  testutil::CtlRun r = testutil::runctl("", [&] {
    EXPECT_EQ(nextdef(count, 2, {1, 1}), 2);
    nextdef(count, 2, {1, 1});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("internal bug"), std::string::npos);
  // Five parameters taken, seven entries given: two more fit, three do
  // not; the reading goes on (the STARTING VALUES statement gives the
  // message with the count of all definitions).
  r = testutil::runctl("", [&] {
    EXPECT_TRUE(parroom(5, 2, 7, {1, 1}));
    EXPECT_FALSE(parroom(5, 3, 7, {1, 1}));
    EXPECT_FALSE(parroom(9, 1, 7, {1, 1}));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, "");
  // A normal distribution's parameters: its own message and hint.
  r = testutil::runctl("", [&] {
    normalroom(5, 2, 7, {1, 1});
    normalroom(5, 3, 7, {1, 1}, [](int ch) { writeline(ch, "Hint:  count them."); });
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "\nERROR:  you provided too few starting values.\nHint:  count them.\n");
  EXPECT_EQ(r.file, r.screen);
}

}  // namespace
}  // namespace kez
