// Rectangular raw records: the read of a whole record with its space and
// mismatch statuses, the checks of its counts and irrelevant values with the
// two dumps, and the compaction into the list of existing branches at a depth
// of five levels; and the small vector routines they use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/freeread.h"
#include "common/runend.h"
#include "common/specials.h"
#include "prep/prepdev.h"
#include "prep/rectread.h"
#include "preptest.h"

using namespace kez;

namespace {

using I32 = std::int32_t;

// Five levels: NB3 = NB4 = NB5 = 2 slots, one variable at every level.
const I32 nb5[] = {0, 0, 2, 2, 2};
const I32 nv5[] = {1, 1, 1, 1, 1};

// A record of depth 5 after its ID: two persons (level 3) with 1 and 2
// children (level 4); the first person's children have 2 and (irrelevant)
// -99 grandchildren (level 5), the second's 0 and 1. Then the values of
// every slot: level 1, level 2, 2 level-3 slots, 4 level-4 slots and 8
// level-5 slots. The second person's first child holds a relevant -99.
struct Record5 {
  std::vector<I32> counts{2, 1, 2, 2, -99, 0, 1};
  std::vector<float> values{100, 200,                             // levels 1 and 2
                            31,  32,                              // level 3
                            41,  -99, -99, 44,                    // level 4
                            511, 512, -99, -99, -99, -99, 541, -99};  // level 5
};

// A structure of depth d with the NB numbers and name counts of levels 1..d.
RectShape shape(int d, const I32* nb, const I32* nv) {
  return {d, Table<const I32>(nb, d), Table<const I32>(nv, d)};
}
// The whole room of a record's counts and values.
RectRoom room(I32* counts, std::size_t nc, float* values, std::size_t nv) {
  return {Table<I32>(counts, static_cast<std::int64_t>(nc)),
          Table<float>(values, static_cast<std::int64_t>(nv)), static_cast<std::int64_t>(nv)};
}
template <class T>
Table<T> vectab(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}

struct Outcome {
  int status;
  std::string sum, screen;
};

// Runs showvars on the record (counts and values in place).
Outcome check(Record5& r, int irrcheck, I32 stno, std::int64_t& relequal) {
  Outcome o;
  std::vector<I32> copy(r.counts.size());
  o.status = runprogram([&] {
    attachoutput(chout, &o.sum);
    attachoutput(chscreen, &o.screen);
    showvars(shape(5, nb5, nv5), static_cast<std::int64_t>(r.counts.size()),
             room(r.counts.data(), r.counts.size(), r.values.data(), r.values.size()),
             RectRecId{4, 17, stno}, irrcheck, -99, relequal, vectab(copy));
    return 0;
  });
  resetstdchannels();
  return o;
}

const char* const irradvice =
    "It is a very good idea to set irrelevant values in rectangular data\n"
    "structures to some special value (e.g., -99), so they can be tested\n"
    "here, but if such test is not desired, specify \"OPTION IRRELEVANCE\n"
    "CHECK = NO;\" in the control file.  (Only kEZ gurus should attempt\n"
    "this.)\n";

const char* const closingadvice =
    "\n"
    "Very often this error message is the result of\n"
    "(1) an incorrect (too long or too short) variable list in the control\n"
    "    file;\n"
    "(2) a missing value that is represented by nothing, such as when\n"
    "    a Stata outfile statement contains the comma option;\n"
    "(3) an incorrect specification of the number of subbranches written.\n";

}  // namespace

TEST(ShowVars, CompactsFiveLevels) {
  // With the check on and off (irrelevant slots then hold anything), the
  // record keeps only its existing branches: the list n3, the counts of the
  // 2 persons, those of the 3 existing children; the values of levels 1 and
  // 2, then those of the persons, children and grandchildren that exist.
  for (int irrcheck : {1, 0}) {
    SCOPED_TRACE(irrcheck);
    Record5 r;
    if (irrcheck == 0) {
      r.counts[4] = 5;                   // count of an irrelevant child
      r.values[5] = 7;                   // an irrelevant child's value
      r.values[10] = r.values[15] = 8;   // irrelevant grandchildren's values
    }
    std::int64_t relequal = 3;
    const Outcome o = check(r, irrcheck, 0, relequal);
    ASSERT_EQ(o.status, 0) << o.screen;
    EXPECT_EQ(o.screen, "");
    EXPECT_EQ(std::vector<I32>(r.counts.begin(), r.counts.begin() + 6),
              (std::vector<I32>{2, 1, 2, 2, 0, 1}));
    EXPECT_EQ(std::vector<float>(r.values.begin(), r.values.begin() + 10),
              (std::vector<float>{100, 200, 31, 32, 41, -99, 44, 511, 512, 541}));
    // The relevant -99 is counted only when the check is on.
    EXPECT_EQ(relequal, irrcheck ? 4 : 3);
  }
}

TEST(ShowVars, NoLevel3BranchLeavesLevels1And2) {
  I32 counts[] = {0, -99, -99};
  float values[] = {1, 2, -99, -99, -99, -99, -99, -99, -99, -99, -99, -99};
  const I32 nb[] = {0, 0, 2, 3};
  const I32 nv[] = {1, 1, 1, 1};
  I32 copy[3];
  std::int64_t relequal = 0;
  showvars(shape(4, nb, nv), 3, room(counts, 3, values, 12), RectRecId{1, 1, 0}, 1, -99, relequal,
           Table<I32>(copy, 3));
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], 2.0f);
  EXPECT_EQ(relequal, 0);
}

TEST(ShowVars, CountErrorsShowTheListAsRead) {
  // The dump lists the counts level by level as they were read, as many to
  // a line as a parent has slots.
  const std::string dump =
      "   Level 3:    3\n"
      "   Level 4:    1   2\n"
      "   Level 5:    2 -99\n"
      "               0   1\n";
  struct Case {
    const char* what;
    int at;      // the count changed
    I32 value;
    int irrcheck;
    I32 stno;
    const char* head;
    const char* lines;  // the dump, or nullptr for the one above
  };
  const Case cases[] = {
      {"more level-3 branches than slots", 0, 3, 1, 0,
       "\nERROR encountered in the number of subbranches (observation 4, ID=17):\n", nullptr},
      {"a relevant count above its slots", 2, 3, 0, 6,
       "\nERROR encountered in the number of subbranches (data structure 6,\n"
       "observation 4, ID=17):\n",
       "   Level 3:    2\n   Level 4:    1   3\n   Level 5:    2 -99\n               0   1\n"},
      {"a negative relevant count", 5, -1, 0, 0,
       "\nERROR encountered in the number of subbranches (observation 4, ID=17):\n",
       "   Level 3:    2\n   Level 4:    1   2\n   Level 5:    2 -99\n              -1   1\n"},
      {"an irrelevant count neither 0 nor -99", 4, -98, 1, 0,
       "\nERROR encountered in the number of subbranches (observation 4, ID=17):\n",
       "   Level 3:    2\n   Level 4:    1   2\n   Level 5:    2 -98\n               0   1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record5 r;
    r.counts[c.at] = c.value;
    std::int64_t relequal = 0;
    const Outcome o = check(r, c.irrcheck, c.stno, relequal);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.screen, std::string(c.head) + (c.lines ? c.lines : dump));
    EXPECT_EQ(o.sum, o.screen);
  }
  // Width: the widest count sets the columns of all.
  Record5 r;
  r.counts = {2, 1, 2, 12345, -99, 0, -1};
  std::int64_t relequal = 0;
  const Outcome o = check(r, 1, 0, relequal);
  EXPECT_EQ(o.screen,
            "\nERROR encountered in the number of subbranches (observation 4, ID=17):\n"
            "   Level 3:      2\n"
            "   Level 4:      1     2\n"
            "   Level 5:  12345   -99\n"
            "                 0    -1\n");
}

TEST(ShowVars, IrrelevantValueShowsEverySlot) {
  Record5 r;
  r.values[15] = 8;  // the second person's second child's second grandchild
  std::int64_t relequal = 0;
  const Outcome o = check(r, 1, 6, relequal);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.screen, std::string("\n"
                                  "ERROR: an irrelevant value of a level 5 variable in data "
                                  "structure 6 was\n"
                                  "not -99.\n") +
                          irradvice +
                          "The following variables were read (observation 4, ID=17):\n"
                          "\n"
                          "Level 1:  100.0\n"
                          "\n"
                          "Level 2:  200.0\n"
                          "\n"
                          "Level 3:  31.0  [relevant; nb(3)=2)]\n"
                          "          32.0  [relevant]\n"
                          "\n"
                          "Level 4:  41.0  [relevant; nb(4)=1)]\n"
                          "          -99.0  [irrelevant]\n"
                          "          -99.0  [relevant; nb(4)=2)]\n"
                          "          44.0  [relevant]\n"
                          "\n"
                          "Level 5:  511.0  [relevant; nb(5)=2)]\n"
                          "          512.0  [relevant]\n"
                          "          -99.0  [irrelevant; nb(5)=0]\n"
                          "          -99.0  [irrelevant]\n"
                          "          -99.0  [irrelevant; nb(5)=0]\n"
                          "          -99.0  [irrelevant]\n"
                          "          541.0  [relevant; nb(5)=1)]\n"
                          "          8.0  [irrelevant]\n" +
                          closingadvice);
  EXPECT_EQ(o.sum, o.screen);

  // Without declared structures, at level 3, several values to a slot.
  I32 counts[] = {1};
  float values[] = {1, 2.5f, 3, 4, 5, -99, 6};
  const I32 nb[] = {0, 0, 2};
  const I32 nv[] = {2, 1, 2};
  I32 copy[1];
  std::string screen;
  const int status = runprogram([&] {
    attachoutput(chscreen, &screen);
    std::int64_t n = 0;
    showvars(shape(3, nb, nv), 1, room(counts, 1, values, 7), RectRecId{2, 5, 0}, 1, -99, n,
             Table<I32>(copy, 1));
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(screen,
            std::string("\nERROR: an irrelevant value of a level 3 variable was not -99.\n") +
                irradvice +
                "The following variables were read (observation 2, ID=5):\n"
                "\n"
                "Level 1:  1.0 2.5\n"
                "\n"
                "Level 2:  3.0\n"
                "\n"
                "Level 3:  4.0 5.0  [relevant; nb(3)=1)]\n"
                "          -99.0 6.0  [irrelevant]\n" +
                closingadvice);
}

TEST(RdRect, ReadsWholeRecordsAndReportsSpaceAndMismatch) {
  preptest::WorkDir wd;
  // Depth 4 with NB3 = 2, NB4 = 3: 3 counts, then 1 + 1 + 2 + 6 values
  // (one variable per level).
  const I32 nb[] = {0, 0, 2, 3};
  const I32 nv[] = {1, 1, 1, 1};
  preptest::put("r.txt",
                "7 3  1 2 -99  1 2  3 -99\n"
                "  4 5 -99 -99 -99 -99 extra words\n"
                "8 3  0 0 0  1 2 3 4 5 6 7 8 9 10\n"
                "7 4  0 0 0  1 2 3 4 5 6 7 8 9 10\n"
                "7 3  0 0 0  1 2 . 4 5 6 7 8 9 10\n"
                "7 3  0 -99 -99  1 2\n");
  ASSERT_TRUE(openfile(30, "r.txt", Access::read));
  FreeInput in(30);
  std::vector<I32> counts(3);
  std::vector<float> values(10);
  std::int64_t len = 0, nval = 0;
  auto read = [&](int bspace, std::int64_t space) {
    return rdrect(in, RectRecId{0, 7, 3}, shape(4, nb, nv),
                  RectRoom{Table<I32>(counts.data(), bspace), vectab(values), space}, len, nval);
  };
  // Over two lines; the rest of the last line is skipped.
  EXPECT_EQ(read(3, 10), 0);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(nval, 10);
  EXPECT_EQ(counts, (std::vector<I32>{1, 2, -99}));
  EXPECT_EQ(values, (std::vector<float>{1, 2, 3, -99, 4, 5, -99, -99, -99, -99}));
  // Too little room for the counts or the values: nothing is read.
  EXPECT_EQ(read(2, 10), 2);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(read(3, 9), 2);
  EXPECT_EQ(nval, 10);
  // Another ID, another structure: each record is read in full.
  EXPECT_EQ(read(3, 10), 1);
  EXPECT_EQ(read(3, 10), 1);
  // A missing value written as ".", and a record cut off by the end of the file.
  EXPECT_EQ(read(3, 10), 3);
  EXPECT_EQ(read(3, 10), 3);
  closech(30);
}

TEST(SmallRoutines, VectorsOfIntegersAndReals) {
  const float nan = std::nanf("");
  const I32 ints[] = {4, -2, 7};
  EXPECT_EQ(imin(ints, 3), -2);
  EXPECT_EQ(imin(ints, 0), 0);
  const float a[] = {-99, 1, -99, nan};
  EXPECT_EQ(rcount(a, 4, -99.0f), 2);
  EXPECT_EQ(rcount(a, 4, nan), 0);
  EXPECT_EQ(rcount(a, 0, -99.0f), 0);
  const float b[] = {-99, 1, -99, nan};
  EXPECT_EQ(requal(a, b, 3), 1);
  EXPECT_EQ(requal(a, b, 4), 0);  // NaN makes them unequal
  EXPECT_EQ(requal(a, a + 2, 1), 1);
  EXPECT_EQ(requal(a, a + 1, 1), 0);
  const float z[] = {0.0f, -0.0f, nan};
  EXPECT_EQ(rallzero(z, 2), 1);
  EXPECT_EQ(rallzero(z, 3), 0);
  EXPECT_EQ(rallzero(a, 0), 1);
}
