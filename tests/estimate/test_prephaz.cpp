// Hazard spells: the time-mark list of a spell (its end cut in, its start
// found or inserted, the faults in the order they are met), checked on the
// lists of the examples and against a reference over generated lists; and
// whole spells built from hazard models over a data set made by kezprep:
// the fixed block and the values of the case, every message of bad spell
// data, the limits of the duration-spline nodes, and the statistics of the
// spell durations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/specials.h"
#include "estimate/data/prephaz.h"
#include "tests/estimate/prepfixture.h"

namespace kez {
namespace {

using testutil::PrepWorld;
using testutil::TempDir;
using Floats = std::vector<float>;

// ---- the time-mark list --------------------------------------------------------

struct MarkCase {
  const char* what;
  Floats marks;  // empty: no TIMEMARKS
  bool hasdur;
  float d1, d2;
  int censor;
  SpellFault fault;
  Floats list;  // T(0) .. T(E) on success
  std::int64_t s, e;
};

struct MarkResult {
  SpellFault fault;
  Floats list;
  SpellPlaces sp;
};

MarkResult runmarks(const Floats& marks, bool hasdur, float d1, float d2, int censor) {
  const bool hasmarks = !marks.empty();
  const std::int64_t n = hasmarks ? static_cast<std::int64_t>(marks.size()) : 1;
  Floats t(static_cast<std::size_t>(n + 2), -7.0f);
  std::copy(marks.begin(), marks.end(), t.begin() + 1);
  MarkResult r;
  r.sp.d1 = d1;
  r.sp.d2 = d2;
  r.fault = spellmarks(t.data(), n, hasmarks, hasdur, censor, r.sp);
  if (r.fault == SpellFault::none) r.list.assign(t.begin(), t.begin() + r.sp.e + 1);
  return r;
}

TEST(SpellMarks, Lists) {
  const float nan = realnan();
  const MarkCase k[] = {
      {"event without marks", {}, true, 2, 5, 0, SpellFault::none, {0, 2, 5}, -1, 2},
      {"censored without marks", {}, true, 4, 4, 1, SpellFault::none, {0, 4}, 1, 1},
      {"start inserted", {1, 2, 3, 4}, true, 1.5f, 3, 0, SpellFault::none, {0, 1, 1.5f, 2, 3},
       -2, 4},
      {"end cut in", {1, 2, 3, 4}, true, 2, 2.5f, 0, SpellFault::none, {0, 1, 2, 2.5f}, 2, 3},
      {"censored at a mark", {1, 2, 3, 4}, true, 4, 4, 1, SpellFault::none, {0, 1, 2, 3, 4}, 4,
       4},
      {"no DURATION", {1, 2, 3, 4}, false, 0, 0, 0, SpellFault::none, {0, 1, 2, 3, 4}, 3, 4},
      {"start at 0", {1, 2}, true, 0, 2, 0, SpellFault::none, {0, 1, 2}, 0, 2},
      {"start 0 without marks", {}, true, 0, 3, 0, SpellFault::none, {0, 0, 3}, -1, 2},
      {"end beyond", {1, 2, 3, 4}, true, 1, 5, 0, SpellFault::beyond, {}, 0, 0},
      {"marks out of order", {1, 3, 2}, true, 1, 2, 0, SpellFault::order, {}, 0, 0},
      {"first mark negative", {-1, 2}, true, 1, 2, 0, SpellFault::order, {}, 0, 0},
      {"collapsed window", {1, 2, 2}, false, 0, 0, 0, SpellFault::zerowidth, {}, 0, 0},
      {"start below 0", {1, 2}, true, -0.5f, 2, 0, SpellFault::negative, {}, 0, 0},
      {"start below 0 without marks", {}, true, -0.5f, 2, 0, SpellFault::negative, {}, 0, 0},
      {"end below 0 with marks", {1, 2}, true, 0, -1, 1, SpellFault::negative, {}, 0, 0},
      {"start not a number", {}, true, nan, 2, 0, SpellFault::negative, {}, 0, 0},
      {"end not a number", {1, 2}, true, 1, nan, 0, SpellFault::negative, {}, 0, 0},
      {"event of width 0", {}, true, 3, 3, 0, SpellFault::width, {}, 0, 0},
      {"event backwards", {1, 2, 3}, true, 3, 2, 0, SpellFault::width, {}, 0, 0},
      {"censored, unequal", {}, true, 3, 4, 1, SpellFault::censored, {}, 0, 0},
      {"censored, unequal, marks", {1, 2, 3}, true, 1, 2, 1, SpellFault::censored, {}, 0, 0},
      {"mark not a number", {1, nan}, false, 0, 0, 1, SpellFault::order, {}, 0, 0},
  };
  for (const MarkCase& c : k) {
    const MarkResult r = runmarks(c.marks, c.hasdur, c.d1, c.d2, c.censor);
    EXPECT_EQ(r.fault, c.fault) << c.what;
    if (c.fault != SpellFault::none) continue;
    EXPECT_EQ(r.list, c.list) << c.what;
    EXPECT_EQ(r.sp.s, c.s) << c.what;
    EXPECT_EQ(r.sp.e, c.e) << c.what;
  }
  // Without DURATION the window is the last interval of the marks.
  const MarkResult r = runmarks({1, 2, 3, 4}, false, 0, 0, 0);
  EXPECT_EQ(r.sp.d1, 3.0f);
  EXPECT_EQ(r.sp.d2, 4.0f);
}

// The list as it is meant to come out: the marks cut at d2, d2 added when
// it is no mark, d1 inserted when it is no mark; S and E read off the result.
MarkResult reference(const Floats& marks, float d1, float d2, int censor) {
  MarkResult r;
  r.fault = SpellFault::none;
  Floats l{0.0f};
  for (float m : marks)
    if (m <= d2) l.push_back(m);
  if (std::find(l.begin(), l.end(), d2) == l.end()) l.push_back(d2);
  if (censor == 0) {
    const auto at = std::find(l.begin(), l.end(), d1);
    if (at != l.end()) {
      r.sp.s = at - l.begin();
    } else {
      const auto ins = std::upper_bound(l.begin(), l.end(), d1);
      r.sp.s = -(ins - l.begin());
      l.insert(ins, d1);
    }
  }
  r.sp.e = static_cast<std::int64_t>(l.size()) - 1;
  if (censor == 1) r.sp.s = r.sp.e;
  r.list = l;
  return r;
}

TEST(SpellMarks, AgainstReference) {
  // Ordered marks on a grid of halves, so that starts and ends often fall on
  // marks and marks repeat; starts and ends from the same grid.
  std::mt19937 gen(20261215);
  std::uniform_int_distribution<int> len(1, 7), step(0, 2), grid(0, 16);
  int checked = 0;
  for (int trial = 0; trial < 12000; ++trial) {
    Floats marks;
    float m = 0.5f * static_cast<float>(1 + step(gen));
    for (int i = len(gen); i > 0; --i) {
      marks.push_back(m);
      m += 0.5f * static_cast<float>(step(gen));
    }
    const int censor = trial % 3 == 0 ? 1 : 0;
    float d1 = 0.5f * static_cast<float>(grid(gen));
    float d2 = 0.5f * static_cast<float>(grid(gen));
    if (censor == 1) d1 = d2;
    const MarkResult got = runmarks(marks, true, d1, d2, censor);
    if (d2 > marks.back()) {
      EXPECT_EQ(got.fault, SpellFault::beyond);
      continue;
    }
    if (censor == 0 && d1 >= d2) {
      EXPECT_EQ(got.fault, SpellFault::width);
      continue;
    }
    // Censored at time 0: a spell of no length.
    if (censor == 1 && d2 == 0.0f) {
      EXPECT_EQ(got.fault, SpellFault::negative);
      continue;
    }
    const MarkResult want = reference(marks, d1, d2, censor);
    ASSERT_EQ(got.fault, SpellFault::none) << "trial " << trial;
    EXPECT_EQ(got.list, want.list) << "trial " << trial;
    EXPECT_EQ(got.sp.s, want.sp.s) << "trial " << trial;
    EXPECT_EQ(got.sp.e, want.sp.e) << "trial " << trial;
    ++checked;
  }
  EXPECT_GT(checked, 1500);
}

// ---- whole spells --------------------------------------------------------------

// Level 1: x; level 2, the spells: cens, da, db; level 3, their sub-records:
// tm, z. One spell per observation (the number after the ID is its count of
// sub-records).
const char* const spellkzp =
    "LEVEL 1 VAR = x;\n"
    "LEVEL 2 VAR = cens da db;\n"
    "LEVEL 3 VAR = tm z;\n";
const char* const spellraw =
    "1 4  1  0 1.5 3  1 0 2 0 3 0 4 0\n"      // 1: inserted start
    "2 4  1  0 2 2.5  1 0 2 0 3 0 4 0\n"      // 2: end cut in
    "3 4  1  1 4 4  1 0 2 0 3 0 4 0\n"        // 3: censored at a mark
    "4 4  1  0 1 5  1 0 2 0 3 0 4 0\n"        // 4: end beyond the marks
    "5 3  1  0 1 2  1 0 3 0 2 0\n"            // 5: marks out of order
    "6 2  1  0 1 2  -1 0 2 0\n"               // 6: first mark negative
    "7 0  1  0 1 2\n"                         // 7: no sub-records
    "8 2  1  2 1 2  1 0 2 0\n"                // 8: censor 2
    "9 2  1  0 -0.5 2  1 0 2 0\n"             // 9: start below 0
    "10 2  1  0 0 2  1 0 2 0\n"               // 10: start at 0
    "11 2  1  1 0 -1  1 0 2 0\n"              // 11: end below 0
    "12 3  1  0 2 2  1 0 2 0 2 0\n"           // 12: marks 1, 2, 2
    "13 2  1  0 2 5  7 0 8 0\n";              // 13: durations 2 and 5

const std::string spellhead =
    "DSN = spells;\n"
    "DEFINE PARAMETER b0;\n"
    "DEFINE SPLINE base; NODES = 2;\n";
const std::string spelltail = "STARTING VALUES;\n  b0 T 0 s0 T 0 s1 T 0;\n";
const std::string durmodel = "  MODEL = DURSPLINE(ORIGIN=0, REF=base) + PAR b0;\n";

std::string hazard(const std::string& clauses) {
  return spellhead + "HAZARD MODEL; CENSOR = cens; " + clauses + "\n" + durmodel + spelltail;
}

struct SpellWorld {
  TempDir t;
  bool ok = testutil::makedataset(t, "spells", spellkzp, spellraw) == 0;
};

// The case's values from the fixed block on: censor, n, S, E, running
// number, the list and the one origin 0.
Floats spellvals(float censor, float n, float s, Floats list) {
  Floats v{censor, n, s, static_cast<float>(list.size()) - 1, 1};
  v.insert(v.end(), list.begin(), list.end());
  v.push_back(0.0f);
  return v;
}

TEST(PrepHazard, SpellsWithTimeMarks) {
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat", hazard("DURATION = da db; TIMEMARKS = tm;"));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  struct {
    int obs;
    Floats values;
  } const k[] = {
      {1, spellvals(0, 4, -2, {0, 1, 1.5f, 2, 3})},
      {2, spellvals(0, 4, 2, {0, 1, 2, 2.5f})},
      {3, spellvals(1, 4, 4, {0, 1, 2, 3, 4})},
      {10, spellvals(0, 2, 0, {0, 1, 2})},
  };
  for (const auto& c : k) {
    const testutil::CtlRun r = w.build(c.obs);
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(w.values(), c.values) << "obs " << c.obs;
    // The spline term, then PAR b0 (parameter 1); the origin beside the
    // case.
    EXPECT_EQ(w.mapped(), (std::vector<std::int32_t>{-5, 1, 5, 1, -3, 1, 2, 1, -99}))
        << "obs " << c.obs;
  }
  // Two coefficients of the one spline: the run's largest.
  EXPECT_EQ(w.pc->run.max.durnodes, 2);
}

TEST(PrepHazard, RegressorsPerSubRecord) {
  // With time marks a regressor of the level below takes one value per
  // sub-record, after the spell's list and before its origins.
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat",
              spellhead + "DEFINE REGRESSOR SET r; VAR = tm;\n"
                          "HAZARD MODEL; CENSOR = cens; DURATION = da db; TIMEMARKS = tm;\n"
                          "  MODEL = DURSPLINE(ORIGIN=0, REF=base) + REGSET r;\n"
                          "STARTING VALUES;\n  b0 T 0 s0 T 0 s1 T 0 c1 T 0;\n");
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const testutil::CtlRun r = w.build(1);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(w.values(), (Floats{0, 4, -2, 4, 1, 0, 1, 1.5f, 2, 3, 1, 2, 3, 4, 0}));
  EXPECT_EQ(w.mapped(), (std::vector<std::int32_t>{-5, 1, 5, 1, -3, 1, 3, 4, 1, -99}));
}

TEST(PrepHazard, SpellsWithoutTimeMarks) {
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat", hazard("DURATION = da db;"));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  testutil::CtlRun r = w.build(13);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(w.values(), spellvals(0, 1, -1, {0, 2, 5}));
  r = w.build(3);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(w.values(), spellvals(1, 1, 1, {0, 4}));
}

TEST(PrepHazard, SpellWithoutDuration) {
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat", hazard("DURATION = ; TIMEMARKS = tm;"));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  testutil::CtlRun r = w.build(1);
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(w.values(), spellvals(0, 4, 3, {0, 1, 2, 3, 4}));
  // Marks 1, 2, 2: the window of the last interval is empty.
  r = w.build(12);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR: the width of the event window in a noncensored hazard spell is\n"
            "zero (obs=12, ID=12, branch=1-1).  The time marks are:\n"
            "   1.000   2.000   2.000\n");
}

TEST(PrepHazard, Messages) {
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat", hazard("DURATION = da db; TIMEMARKS = tm;"));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  struct {
    int obs;
    const char* text;
  } const k[] = {
      {4,
       "\nERROR: the end of a hazard spell is beyond the period covered by time\n"
       "marks, i.e., no values on time-varying variables are available for\n"
       "the end of the spell.\n"
       "(obs=4, ID=4, branch=1-1)\n"
       "The duration variables are 1.0 and 5.0; the time marks are\n"
       "   1.000   2.000   3.000   4.000\n"},
      {5,
       "\nERROR: the first time mark is negative or time marks are not increasing\n"
       "in a hazard spell (obs=5, ID=5, branch=1-1):\n"
       "   1.000   3.000   2.000\n"},
      {6,
       "\nERROR: the first time mark is negative or time marks are not increasing\n"
       "in a hazard spell (obs=6, ID=6, branch=1-1):\n"
       "  -1.000   1.000   2.000\n"},
      {7,
       "\nERROR:  a hazard model (obs=7, ID=7, branch=1-1) cannot be evaluated\n"
       "because there are zero subbranches. (If there are no time-varying\n"
       "covariates, remove the TIMEMARKS statement.\n"},
      {8,
       "\nERROR: the censor variable for a hazard model (obs=8, ID=8, branch=1-1)\n"
       "is neither zero nor one:\n"
       "cens = 2\n"},
      {9,
       "\nERROR: hazard spell duration variables must be positive.  The duration\n"
       "variables in obs=9, ID=9, branch=1-1 are\n"
       "da = -.5\n"
       "db = 2\n"},
      {11,
       "\nERROR: hazard spell duration variables must be positive.  The duration\n"
       "variables in obs=11, ID=11, branch=1-1 are\n"
       "da = 0\n"
       "db = -1\n"},
  };
  for (const auto& c : k) {
    const testutil::CtlRun r = w.build(c.obs);
    EXPECT_EQ(r.status, 1) << "obs " << c.obs;
    EXPECT_EQ(r.screen, c.text) << "obs " << c.obs;
    EXPECT_EQ(r.file, c.text) << "obs " << c.obs;
  }
}

TEST(PrepHazard, DurationMessages) {
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat", hazard("DURATION = db da;"));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  // The durations swapped: an event window of 2.5 to 2, a censored spell
  // (observation 11) from -1.
  testutil::CtlRun r = w.build(2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR: the event window of a non-censored hazard spell has negative or\n"
            "zero width (obs=2, ID=2, branch=1-1):\n"
            "db = 2.5\n"
            "da = 2\n");
  PrepWorld c(s.t, "spells.dat", hazard("DURATION = da 4;"));
  ASSERT_EQ(c.ctl.status, 0) << c.ctl.screen;
  r = c.build(3);
  ASSERT_EQ(r.status, 0) << r.screen;
  r = c.build(11);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR: a hazard spell is censored (obs=11, ID=11, branch=1-1), but the\n"
            "duration variables are not equal to each other: \n"
            "da = 0\n"
            "4\n");
}

TEST(PrepHazard, NoSplineAtTheStart) {
  // A right-effect spline whose origin lies after the spell's start.
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat",
              "DSN = spells;\nDEFINE PARAMETER b0;\n"
              "DEFINE SPLINE base; NODES = 2; EFFECT = RIGHT;\n"
              "HAZARD MODEL; CENSOR = cens; DURATION = da db;\n"
              "  MODEL = DURSPLINE(ORIGIN=-1, REF=base) + PAR b0;\n" +
                  spelltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const testutil::CtlRun r = w.build(13);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "\nERROR: there is no duration spline operating at the beginning of a\n"
            "hazard spell (obs=13, ID=13, branch=1-1).  At least one duration spline\n"
            "must apply.\n");
}

TEST(PrepHazard, Limits) {
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat", hazard("DURATION = da db; TIMEMARKS = tm;"));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  // Two coefficients of the spline, five marks (E = 4).
  w.lim.maxnode = 1;
  testutil::CtlRun r = w.build(1);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("OF HAZARD BASELINE NODES = n;\" (where n>=2)"),
            std::string::npos)
      << r.screen;
  w.lim.maxnode = 2;
  w.lim.maxds = 9;
  r = w.build(1);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("HAZARD BASELINE SPACE = n;\"\n(where n>=10)"), std::string::npos)
      << r.screen;
  w.lim.maxds = 10;
  r = w.build(1);
  EXPECT_EQ(r.status, 0) << r.screen;

  // The scratch data space: the fixed block and the running number take 5
  // words, the longest list n + 2 = 6 more.
  PassCase& cs = w.pc->cs;
  Table<float> all = cs.casevals;
  for (const std::int64_t room : {std::int64_t{3}, std::int64_t{10}}) {
    cs.casevals = Table<float>(all.data(), room);
    r = w.build(1);
    EXPECT_EQ(r.status, 1) << room;
    const std::string need = room == 3 ? "n>=4)" : "n>=11)";
    EXPECT_NE(r.screen.find("SCRATCH DATA SPACE = n;\" (where " + need), std::string::npos)
        << r.screen;
  }
  cs.casevals = all;
}

TEST(PrepHazard, Statistics) {
  SpellWorld s;
  ASSERT_TRUE(s.ok);
  PrepWorld w(s.t, "spells.dat", hazard("DURATION = da db; TIMEMARKS = tm;"));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  ASSERT_EQ(w.set.debugflag, 1);
  const auto [first, len] = w.statblock(1);
  ASSERT_EQ(len, 4);
  // An event spell: d1, d2 and d2 - d1; a censored one: d2 in the fourth.
  ASSERT_EQ(w.build(1).status, 0);
  ASSERT_EQ(w.build(3).status, 0);
  const float moments[4][2] = {{1, 1.5f}, {1, 3}, {1, 1.5f}, {1, 4}};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(w.statc(first + j, 1), -2) << j;
    EXPECT_EQ(w.statv(first + j, 1), moments[j][0]) << j;
    EXPECT_EQ(w.statv(first + j, 2), moments[j][1]) << j;
  }
  // A block of three slots feeds nothing.
  PrepWorld f(s.t, "spells.dat", hazard("DURATION = da db; TIMEMARKS = tm;"));
  ASSERT_EQ(f.ctl.status, 0) << f.ctl.screen;
  f.spec.t.statvarptr(1) = statvarcode(first, 3, f.lim.maxstatvar, {1, 1});
  ASSERT_EQ(f.build(1).status, 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(f.statc(first + j, 1), -1) << j;
}

}  // namespace
}  // namespace kez
