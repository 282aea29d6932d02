// Nesting of the residual draws of a case (levels, parents, inherited and
// paired draws, the not-nested stops) and the per-outcome draw codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "estimate/data/drawnest.h"
#include "estimate/data/scratch.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

using testutil::runctl;

using Counts = std::array<std::int32_t, 8>;  // H L P Y B NB PO M

// One case as drawnest sees it, with every class code preset to -1.
struct DrawnestCase {
  DrawnestCase(int n, Counts c, std::vector<std::vector<std::int32_t>> r, std::vector<std::int32_t> dd)
      : nd(n), cls(c), rows(std::move(r)), distdraws(std::move(dd)) {}

  int nd;
  Counts cls;
  std::vector<std::vector<std::int32_t>> rows;  // per outcome, its nd draws
  std::vector<std::int32_t> distdraws;

  std::vector<std::int32_t> draws, level, nest, code;
  std::int32_t depth = -9;

  std::int64_t T() const { return static_cast<std::int64_t>(rows.size()); }
  std::int32_t& clscode(int i, int k) {
    return code[static_cast<std::size_t>((k - 1) * nd + i - 1)];
  }
  std::vector<std::int32_t> levels() const { return {level.begin(), level.begin() + nd}; }
  std::vector<std::int32_t> parents() const { return {level.begin() + nd, level.end()}; }

  testutil::CtlRun run(int filelvl = 1, int scrlvl = 1, std::int64_t obs = 7,
                       std::int64_t id = 1234) {
    draws.clear();
    for (const auto& r : rows) draws.insert(draws.end(), r.begin(), r.end());
    level.assign(static_cast<std::size_t>(2 * nd), 77);
    nest.assign(static_cast<std::size_t>(nd * nd), 77);
    if (code.empty()) code.assign(static_cast<std::size_t>(8 * nd), -1);
    auto tab = [](std::vector<std::int32_t>& v) {
      return Table<std::int32_t>(v.data(), static_cast<std::int64_t>(v.size()));
    };
    return runctl("", [&] {
      drawnest({nd, T(), cls.data(), obs, id, filelvl, scrlvl}, tab(draws), tab(distdraws),
               tab(level), tab(nest), tab(code), depth);
    });
  }
};

const std::string bugmsg =
    "\nERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

const std::string notnestedhead =
    "\nERROR:  the integrated distributions in your model for observation 7\n"
    "(ID=1234) are not nested.  The following matrix shows the draw numbers\n"
    "for all 3 outcomes (horizontally) and all 3 distributions (vertically).\n"
    "Note that the draws may deviate from your \"intres(draw=...\"\n"
    "specifications; new contiguous numbers have been assigned based on\n"
    "first occurrence in the data.  Draws for distributions that are not\n"
    "integrated out have been suppressed and shown with a period.\n"
    "\n";

TEST(Drawnest, LevelsAndParents) {
  struct Want {
    const char* what;
    DrawnestCase c;
    std::vector<std::int32_t> levels, parents;
    std::int32_t depth;
  } cases[] = {
      // Distribution 1 varies within draw 1 of distribution 2: 2 is outer.
      {"inner 1 within 2", {2, {0, 2}, {{1, 1}, {2, 1}}, {2, 1}}, {2, 1}, {2, 0}, 2},
      // The same with the numbers the other way round.
      {"inner 2 within 1", {2, {0, 2}, {{1, 1}, {1, 2}}, {1, 2}}, {1, 2}, {0, 1}, 2},
      // Never drawn together: side by side.
      {"apart", {2, {0, 2}, {{1, 0}, {0, 1}}, {1, 1}}, {1, 1}, {0, 0}, 1},
      // Drawn together, nothing decides: the lower number is outer.
      {"undecided", {2, {0, 1}, {{1, 1}}, {1, 1}}, {1, 2}, {0, 1}, 2},
      // Both draws differ between the outcomes: no decision either.
      {"both differ", {2, {0, 2}, {{1, 1}, {2, 2}}, {2, 2}}, {1, 2}, {0, 1}, 2},
      // Three levels: 3 within 2 within 1; the parent is the outer one a
      // level up, not the outermost.
      {"chain",
       {3, {0, 4}, {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {2, 3, 4}}, {2, 3, 4}},
       {1, 2, 3},
       {0, 1, 2},
       3},
      // No integrated draws at all, negative entries included.
      {"none", {2, {0, 1, 0, 2}, {{0, -1}, {-3, 0}, {0, 0}}, {0, 0}}, {0, 0}, {0, 0}, 1},
      // An unused distribution beside a used one.
      {"unused", {3, {0, 2}, {{0, 1, -1}, {0, 2, 0}}, {0, 2, 0}}, {0, 1, 0}, {0, 0, 0}, 1},
  };
  for (auto& w : cases) {
    const auto r = w.c.run();
    ASSERT_EQ(r.status, 0) << w.what << r.screen;
    EXPECT_EQ(r.screen, "") << w.what;
    EXPECT_EQ(w.c.levels(), w.levels) << w.what;
    EXPECT_EQ(w.c.parents(), w.parents) << w.what;
    EXPECT_EQ(w.c.depth, w.depth) << w.what;
    // The nesting matrix is symmetric.
    for (int i = 1; i <= w.c.nd; ++i)
      for (int k = 1; k <= w.c.nd; ++k)
        EXPECT_EQ(w.c.nest[static_cast<std::size_t>((k - 1) * w.c.nd + i - 1)],
                  w.c.nest[static_cast<std::size_t>((i - 1) * w.c.nd + k - 1)])
            << w.what;
  }
}

TEST(Drawnest, OutersNeverDrawnTogether) {
  struct Want {
    const char* what;
    DrawnestCase c;
    std::vector<std::int32_t> levels, parents;
    std::int32_t depth;
    std::vector<std::int32_t> draws, codes;
  } cases[] = {
      // The logit outcome draws 1 of distributions 3 and 4, the binomial one
      // draw 1 of 2 and 4: 4 lies within both 2 and 3, which no outcome
      // draws together. The lower number goes outside: 2, then 3, then 4;
      // each outcome takes the draw of the outer it lacks from the other.
      {"two outers",
       {4, {0, 1, 0, 0, 1}, {{0, 0, 1, 1}, {0, 1, 0, 1}}, {0, 1, 1, 1}},
       {0, 1, 2, 3},
       {0, 0, 2, 3},
       3,
       {0, 1, 1, 1, 0, 1, 1, 1},
       {7, 7}},
      // Three outers of 4, each drawn with it by one outcome alone, make
      // one chain in number order.
      {"three outers",
       {4, {0, 3}, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {1, 1, 1, 1}},
       {1, 2, 3, 4},
       {0, 1, 2, 3},
       4,
       std::vector<std::int32_t>(12, 1),
       {15, 15, 15}},
      // 4 lies within 3 (its draws 1 and 2 in 3's draw 1); 2 and 4 pair
      // their draws one to one, so 2 is outer by its number. Through 4,
      // draws 1 and 2 of 2 both lie within draw 1 of 3: 3 goes outside,
      // against the numbers, then 2, then 4.
      {"outers ordered by the draws",
       {4, {0, 4}, {{0, 0, 1, 1}, {0, 0, 1, 2}, {0, 1, 0, 1}, {0, 2, 0, 2}}, {0, 2, 1, 2}},
       {0, 2, 1, 3},
       {0, 3, 0, 2},
       3,
       {0, 1, 1, 1, 0, 2, 1, 2, 0, 1, 1, 1, 0, 2, 1, 2},
       {10, 17, 10, 17}},
  };
  for (auto& w : cases) {
    const auto r = w.c.run();
    ASSERT_EQ(r.status, 0) << w.what << r.screen;
    EXPECT_EQ(r.file, "") << w.what;
    EXPECT_EQ(r.screen, "") << w.what;
    EXPECT_EQ(w.c.levels(), w.levels) << w.what;
    EXPECT_EQ(w.c.parents(), w.parents) << w.what;
    EXPECT_EQ(w.c.depth, w.depth) << w.what;
    EXPECT_EQ(w.c.draws, w.draws) << w.what;
    std::vector<std::int32_t> codes(w.c.rows.size(), -9);
    const auto T = static_cast<std::int64_t>(codes.size());
    const auto rc = runctl("", [&] {
      const std::int32_t none[8] = {};
      rowcodes({w.c.nd, T, none, 7, 1234, 1, 1},
               Table<const std::int32_t>(w.c.draws.data(), w.c.nd * T),
               Table<std::int32_t>(codes.data(), T),
               Table<const std::int32_t>(w.c.distdraws.data(), w.c.nd),
               Table<const std::int32_t>(w.c.level.data(), 2 * w.c.nd));
    });
    ASSERT_EQ(rc.status, 0) << w.what << rc.screen;
    EXPECT_EQ(codes, w.codes) << w.what;
  }

  // The class of an outcome that inherits an outer's draw uses that
  // distribution from now on; the codes of the other classes stay.
  DrawnestCase c{4, {0, 1, 0, 0, 1}, {{0, 0, 1, 1}, {0, 1, 0, 1}}, {0, 1, 1, 1}};
  ASSERT_EQ(c.run().status, 0);
  EXPECT_EQ(c.clscode(2, cllogit), 4);
  EXPECT_EQ(c.clscode(3, clbinom), 4);
  EXPECT_EQ(c.clscode(3, cllogit), -1);
  EXPECT_EQ(c.clscode(2, clbinom), -1);
  EXPECT_EQ(c.clscode(4, cllogit), -1);
}

TEST(Drawnest, OutersThatCannotBeOrdered) {
  // 3 lies within 1 and within 2, which no outcome draws together; through
  // 3's four draws, each draw of 1 meets both draws of 2 and each draw of 2
  // both draws of 1, so neither can lie within the other. No two outcomes
  // contradict each other directly: there is no hint.
  DrawnestCase c{3,
         {0, 8},
         {{1, 0, 1},
          {2, 0, 2},
          {1, 0, 3},
          {2, 0, 4},
          {0, 1, 1},
          {0, 1, 2},
          {0, 2, 3},
          {0, 2, 4}},
         {2, 2, 4}};
  const auto r = c.run();
  EXPECT_EQ(r.status, 1);
  const std::string want =
      "\nERROR:  the integrated distributions in your model for observation 7\n"
      "(ID=1234) are not nested.  The following matrix shows the draw numbers\n"
      "for all 8 outcomes (horizontally) and all 3 distributions (vertically).\n"
      "Note that the draws may deviate from your \"intres(draw=...\"\n"
      "specifications; new contiguous numbers have been assigned based on\n"
      "first occurrence in the data.  Draws for distributions that are not\n"
      "integrated out have been suppressed and shown with a period.\n"
      "\n"
      "   (  1  2  1  2  0  0  0  0 )\n"
      "   (  0  0  0  0  1  1  2  2 )\n"
      "   (  1  2  3  4  1  2  3  4 )\n";
  EXPECT_EQ(r.file, want);
  EXPECT_EQ(r.screen, want);
}

// The codes rowcodes gives a case's final table.
std::vector<std::int32_t> codesof(DrawnestCase& c) {
  std::vector<std::int32_t> codes(c.rows.size(), -9);
  const auto T = static_cast<std::int64_t>(codes.size());
  const auto rc = runctl("", [&] {
    const std::int32_t none[8] = {};
    rowcodes({c.nd, T, none, 7, 1234, 1, 1}, Table<const std::int32_t>(c.draws.data(), c.nd * T),
             Table<std::int32_t>(codes.data(), T),
             Table<const std::int32_t>(c.distdraws.data(), c.nd),
             Table<const std::int32_t>(c.level.data(), 2 * c.nd));
  });
  EXPECT_EQ(rc.status, 0) << rc.screen;
  return codes;
}

TEST(Drawnest, OrderOfUndecidedPairs) {
  // Every pair of 1, 2 and 3 is drawn together by one outcome alone, so no
  // draws decide which is outer. The lower numbers outside (1, 2, 3) would
  // put draw 1 of 2 within both draws of 1 once outcome 2 takes 1's draw
  // from outcome 1, and 2's draw 1 would be integrated twice. 3 outside,
  // then 1, then 2 keeps every draw within one outer draw: the logit outcome
  // takes 3's draw, the binomial one 1's draw; draw 2 of 1 lies below no
  // draw of 2.
  DrawnestCase c{3, {0, 1, 0, 0, 1, 0, 1}, {{1, 1, 0}, {0, 1, 1}, {2, 0, 1}}, {2, 1, 1}};
  auto r = c.run();
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.file, "");
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(c.levels(), (std::vector<std::int32_t>{2, 3, 1}));
  EXPECT_EQ(c.parents(), (std::vector<std::int32_t>{3, 1, 0}));
  EXPECT_EQ(c.depth, 3);
  EXPECT_EQ(c.draws, (std::vector<std::int32_t>{1, 1, 1, 1, 1, 1, 2, 0, 1}));
  // ((d1 x 2) + d2) x 2 + d3.
  EXPECT_EQ(codesof(c), (std::vector<std::int32_t>{7, 7, 9}));
  EXPECT_EQ(c.clscode(3, cllogit), 4);
  EXPECT_EQ(c.clscode(1, clbinom), 4);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(c.clscode(i, clpoisson), -1) << i;
  EXPECT_EQ(c.clscode(1, cllogit), -1);
  EXPECT_EQ(c.clscode(2, clbinom), -1);

  // 1 above 2 above 3 and 4. Outcome 3 draws from 2 and 4 only; it lies
  // within 1's draw through 2's draw 1, which outcome 1 takes only after
  // outcome 3 was passed over, so the draws are taken again until nothing
  // more is taken. Without it, 2's draw 1 lay within 1's draw 1 and within
  // no draw of 1 at once.
  DrawnestCase d{4, {0, 1, 0, 0, 1, 0, 1}, {{1, 0, 1, 0}, {0, 1, 1, 0}, {0, 1, 0, 1}}, {1, 1, 1, 1}};
  r = d.run();
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(d.levels(), (std::vector<std::int32_t>{1, 2, 3, 3}));
  EXPECT_EQ(d.parents(), (std::vector<std::int32_t>{0, 1, 2, 2}));
  EXPECT_EQ(d.depth, 3);
  EXPECT_EQ(d.draws, (std::vector<std::int32_t>{1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1}));
  EXPECT_EQ(codesof(d), (std::vector<std::int32_t>{14, 14, 13}));
  EXPECT_EQ(d.clscode(2, cllogit), 4);
  EXPECT_EQ(d.clscode(1, clbinom), 4);
  EXPECT_EQ(d.clscode(1, clpoisson), 4);

  // No order fits: 2 lies above 3 (outcomes 1 and 4), and 1, drawn with
  // both and decided by neither, meets draw 1 of 3 in its draw 1 and draw
  // 1 of 2 in its draw 2 wherever it goes. No two outcomes contradict each
  // other: the draws are not nested, without the hint.
  DrawnestCase e{3, {0, 4}, {{0, 1, 1}, {1, 0, 1}, {1, 2, 0}, {2, 1, 2}}, {2, 2, 2}};
  r = e.run();
  EXPECT_EQ(r.status, 1);
  const std::string want =
      "\nERROR:  the integrated distributions in your model for observation 7\n"
      "(ID=1234) are not nested.  The following matrix shows the draw numbers\n"
      "for all 4 outcomes (horizontally) and all 3 distributions (vertically).\n"
      "Note that the draws may deviate from your \"intres(draw=...\"\n"
      "specifications; new contiguous numbers have been assigned based on\n"
      "first occurrence in the data.  Draws for distributions that are not\n"
      "integrated out have been suppressed and shown with a period.\n"
      "\n"
      "   (  0  1  1  2 )\n"
      "   (  1  0  2  1 )\n"
      "   (  1  1  0  2 )\n";
  EXPECT_EQ(r.file, want);
  EXPECT_EQ(r.screen, want);
}

TEST(Drawnest, NegativeDrawsAndUnusedCounts) {
  // Distribution 2 has only negative entries: they become 0 and its count,
  // negated while the levels are found, comes back as given.
  DrawnestCase c{2, {0, 3}, {{1, -1}, {2, -5}, {-2, -1}}, {2, 6}};
  const auto r = c.run();
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(c.draws, (std::vector<std::int32_t>{1, 0, 2, 0, 0, 0}));
  EXPECT_EQ(c.distdraws, (std::vector<std::int32_t>{2, 6}));
  EXPECT_EQ(c.levels(), (std::vector<std::int32_t>{1, 0}));
}

TEST(Drawnest, NotNestedMessage) {
  // Outcomes 1 and 2 put distribution 2 within draw 1 of distribution 1;
  // outcome 3 has distribution 2's draw 1 in two draws of distribution 1.
  // Distribution 3 is not used and shows as periods.
  DrawnestCase c{3, {0, 3}, {{1, 1, 0}, {1, 2, -1}, {2, 1, 0}}, {2, 2, 0}};
  const std::string want =
      notnestedhead +
      "   (  1  1  2 )\n"
      "   (  1  2  1 )\n"
      "   (  .  .  . )\n"
      " \n"
      // The sentence writer cuts a word that has no blank
      // before the margin.
      "Hint: the 1-th and 3-th outcome modules appear to have draws for the 2-t\n"
      "h and 1-th distribution which are logically impossible.\n";
  auto r = c.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file, want);
  EXPECT_EQ(r.screen, want);

  // Only the screen at file level 0; the field widens with the largest draw
  // (1 + its digits); the contradiction is now the other way round.
  DrawnestCase d{2, {0, 3}, {{100, 1}, {100, 2}, {7, 2}}, {100, 2}};
  r = d.run(0, 1, 31, -4);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file, "");
  EXPECT_EQ(r.screen,
            "\nERROR:  the integrated distributions in your model for observation 31\n"
            "(ID=-4) are not nested.  The following matrix shows the draw numbers for\n"
            "all 3 outcomes (horizontally) and all 2 distributions (vertically).\n"
            "Note that the draws may deviate from your \"intres(draw=...\"\n"
            "specifications; new contiguous numbers have been assigned based on\n"
            "first occurrence in the data.  Draws for distributions that are not\n"
            "integrated out have been suppressed and shown with a period.\n"
            "\n"
            "   ( 100 100   7 )\n"
            "   (   1   2   2 )\n"
            " \n"
            "Hint: the 2-th and 3-th outcome modules appear to have draws for the 2-t\n"
            "h and 1-th distribution which are logically impossible.\n");
}

TEST(Drawnest, NotNestedLineOrder) {
  // The sentence and the note go as groups, the matrix row by row: each
  // group or row to the output file, then to the screen.
  DrawnestCase c{2, {0, 3}, {{1, 1}, {1, 2}, {2, 1}}, {2, 2}};
  std::string both;
  const int status = runprogram([&] {
    attachoutput(chout, &both);
    attachoutput(chscreen, &both);
    std::vector<std::int32_t> level(4), nest(4), code(16, -1);
    std::vector<std::int32_t> draws{1, 1, 1, 2, 2, 1};
    std::int32_t depth = 0;
    drawnest({2, 3, c.cls.data(), 7, 1234, 1, 1}, Table<std::int32_t>(draws.data(), 6),
             Table<std::int32_t>(c.distdraws.data(), 2), Table<std::int32_t>(level.data(), 4),
             Table<std::int32_t>(nest.data(), 4), Table<std::int32_t>(code.data(), 16), depth);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(status, 1);
  const std::string sentence =
      "\nERROR:  the integrated distributions in your model for observation 7\n"
      "(ID=1234) are not nested.  The following matrix shows the draw numbers\n"
      "for all 3 outcomes (horizontally) and all 2 distributions (vertically).\n";
  const std::string note =
      "Note that the draws may deviate from your \"intres(draw=...\"\n"
      "specifications; new contiguous numbers have been assigned based on\n"
      "first occurrence in the data.  Draws for distributions that are not\n"
      "integrated out have been suppressed and shown with a period.\n"
      "\n";
  const std::string row1 = "   (  1  1  2 )\n", row2 = "   (  1  2  1 )\n";
  const std::string hint =
      " \n"
      "Hint: the 1-th and 3-th outcome modules appear to have draws for the 2-t\n"
      "h and 1-th distribution which are logically impossible.\n";
  EXPECT_EQ(both, sentence + sentence + note + note + row1 + row1 + row2 + row2 + hint + hint);
}

TEST(Drawnest, CircularOuterRelations) {
  // Each pair alone is nested (2 within 1, 3 within 2, 1 within 3), the
  // three together go round in a circle: no distribution can be outermost.
  DrawnestCase c{3, {0, 6}, {{1, 1, 0}, {1, 2, 0}, {0, 1, 1}, {0, 1, 2}, {1, 0, 1}, {2, 0, 1}}, {2, 2, 2}};
  const auto r = c.run();
  EXPECT_EQ(r.status, 1);
  const std::string want =
      "\nERROR:  the integrated distributions in your model for observation 7\n"
      "(ID=1234) are not nested.  The following matrix shows the draw numbers\n"
      "for all 6 outcomes (horizontally) and all 3 distributions (vertically).\n"
      "Note that the draws may deviate from your \"intres(draw=...\"\n"
      "specifications; new contiguous numbers have been assigned based on\n"
      "first occurrence in the data.  Draws for distributions that are not\n"
      "integrated out have been suppressed and shown with a period.\n"
      "\n"
      "   (  1  1  0  0  1  2 )\n"
      "   (  1  2  1  1  0  0 )\n"
      "   (  0  0  1  2  1  1 )\n";
  EXPECT_EQ(r.file, want);
  EXPECT_EQ(r.screen, want);
}

TEST(Drawnest, InheritedDraws) {
  // Distribution 2 lies within distribution 1 (logit outcomes 1 and 2).
  // The binomial outcome draws 2's draw 2 only and takes 1's draw from
  // outcome 2; the Poisson outcome takes it from outcome 1; the
  // multinomial-logit outcome's draw 3 of distribution 2 has no partner.
  DrawnestCase c{2, {0, 2, 0, 0, 1, 0, 1, 1}, {{1, 1}, {1, 2}, {0, 2}, {0, 1}, {0, 3}}, {1, 3}};
  c.code.assign(16, -1);
  c.clscode(1, clpoisson) = 0;  // a code the residual mapping set stays
  const auto r = c.run();
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(c.levels(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(c.draws, (std::vector<std::int32_t>{1, 1, 1, 2, 1, 2, 1, 1, 0, 3}));
  EXPECT_EQ(c.clscode(1, clbinom), 4);
  EXPECT_EQ(c.clscode(1, clpoisson), 0);
  EXPECT_EQ(c.clscode(1, clmnl), -1);
  EXPECT_EQ(c.clscode(1, cllogit), -1);
  EXPECT_EQ(c.clscode(2, clbinom), -1);

  // With 3 within 2 within 1, an outcome that draws from 3 alone takes the
  // draws of both outer distributions.
  DrawnestCase d{3, {0, 3}, {{1, 1, 1}, {1, 2, 2}, {0, 0, 2}}, {1, 2, 2}};
  const auto r2 = d.run();
  ASSERT_EQ(r2.status, 0) << r2.screen;
  EXPECT_EQ(d.levels(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(d.depth, 3);
  EXPECT_EQ(d.draws, (std::vector<std::int32_t>{1, 1, 1, 1, 2, 2, 1, 2, 2}));
  EXPECT_EQ(d.clscode(1, cllogit), 4);
  EXPECT_EQ(d.clscode(2, cllogit), 4);
}

TEST(Drawnest, ProbitContinuousPairing) {
  // A probit outcome draws from distribution 1, a continuous one from 2,
  // side by side at level 1: 2 goes below 1 and both outcomes draw 1 in each.
  DrawnestCase c{2, {0, 1, 1, 1}, {{0, 1}, {1, 0}, {0, 1}}, {1, 1}};
  c.code.assign(16, -1);
  c.clscode(1, clprobit) = 0;
  c.clscode(2, clcontin) = 0;
  auto r = c.run();
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(c.levels(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(c.parents(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(c.depth, 2);
  EXPECT_EQ(c.draws, (std::vector<std::int32_t>{0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(c.clscode(1, clprobit), 0);
  EXPECT_EQ(c.clscode(2, clprobit), 4);
  EXPECT_EQ(c.clscode(1, clcontin), 4);
  EXPECT_EQ(c.clscode(2, clcontin), 0);
  EXPECT_EQ(c.clscode(1, cllogit), -1);
  EXPECT_EQ(c.clscode(2, cllogit), -1);

  // Distribution 2 has two levels below it (3 within 2, 4 within 3, from
  // the logit outcomes); moving 2 below 1 moves them down one level each,
  // and the depth follows.
  DrawnestCase d{4,
         {0, 3, 1, 1},
         {{0, 1, 1, 1}, {0, 1, 1, 2}, {0, 1, 2, 3}, {1, 0, 0, 0}, {0, 1, 0, 0}},
         {1, 1, 2, 3}};
  r = d.run();
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(d.levels(), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(d.parents(), (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(d.depth, 4);

  // Three side by side become one chain, pair after pair: 2 below 1, then
  // 3 below 1, then 3 below its new sibling 2.
  DrawnestCase e{3, {0, 0, 2, 1}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {1, 1, 1}};
  r = e.run();
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(e.levels(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(e.parents(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(e.depth, 3);
  EXPECT_EQ(e.draws, std::vector<std::int32_t>(9, 1));
}

TEST(Drawnest, ProbitContinuousSeveralDraws) {
  const std::string want =
      "\nERROR.  You defined at least two distributions that are integrated out\n"
      "in probit and continuous outcomes, such that the distributions are not\n"
      "nested.  Since probit residuals are conditional on continuous outcomes,\n"
      "probit and continuous outcomes must be evaluated at the same time.\n"
      "This requires that the distributions be nested or may be treated as-if\n"
      "they are nested.  Kez does not know how to do the latter, because at\n"
      "least one distribution has multiple draws.  Remedy 1: re-define the two\n"
      "distributions as a single multivariate distribution.  Remedy 2:\n"
      "re-specify your models such that the distributions are nested.  This\n"
      "message should only arise in extraordinarily complex models.\n";
  // The continuous outcomes use two draws of distribution 2.
  DrawnestCase c{2, {0, 0, 1, 2}, {{1, 0}, {0, 1}, {0, 2}}, {1, 2}};
  auto r = c.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file, want);
  EXPECT_EQ(r.screen, want);

  // Without a continuous outcome nothing is paired.
  DrawnestCase d{2, {0, 0, 1, 0, 2}, {{1, 0}, {0, 1}, {0, 2}}, {1, 2}};
  r = d.run();
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(d.levels(), (std::vector<std::int32_t>{1, 1}));
}

// Outcomes evaluated together take the integrated draws of all of them:
// distribution 1 is not integrated (negative draws), 2 and 3 are.
TEST(Drawnest, EvaluationGroups) {
  struct Want {
    const char* what;
    Counts cls;
    std::vector<std::vector<std::int32_t>> rows, after;
    std::vector<std::int32_t> group;
  };
  const std::vector<Want> cases = {
      {"probit pair sharing a draw, the second integrating 2",
       {0, 0, 2},
       {{-1, 0, 0}, {-1, 1, 0}},
       {{0, 1, 0}, {0, 1, 0}},
       {1, 1}},
      {"probit outcomes with draws of their own are not grouped",
       {0, 0, 2},
       {{-1, 1, 0}, {-2, 2, 0}},
       {{0, 1, 0}, {0, 2, 0}},
       {0, 0}},
      {"continuous outcomes at the nodes, the first without a draw",
       {0, 0, 0, 3},
       {{-1, 0, 0}, {-1, 1, 0}, {-2, 1, 0}},
       {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}},
       {1, 1, 1}},
      {"a probit outcome conditional on a continuous one at the nodes",
       {0, 0, 1, 1},
       {{-1, 0, 0}, {-1, 1, 0}},
       {{0, 1, 0}, {0, 1, 0}},
       {1, 1}},
      {"continuous outcomes without integrated draws stay once per case",
       {0, 0, 2, 1},
       {{-1, 1, 0}, {-2, 2, 0}, {-1, 0, 0}},
       {{0, 1, 0}, {0, 2, 0}, {0, 0, 0}},
       {0, 0, 0}},
      {"draws on one path: 3 lies within 2",
       {0, 0, 2, 0, 0, 0, 0, 0},
       {{-1, 1, 0}, {-1, 1, 1}},
       {{0, 1, 1}, {0, 1, 1}},
       {1, 1}},
  };
  for (const Want& w : cases) {
    DrawnestCase c{3, w.cls, w.rows, {2, 2, 1}};
    std::vector<std::int32_t> raw;
    for (const auto& r : w.rows) raw.insert(raw.end(), r.begin(), r.end());
    std::vector<std::int32_t> group(w.rows.size(), 77);
    const Table<std::int32_t> g(group.data(), c.T());
    drawgroups(3, c.T(), Table<const std::int32_t>(raw.data(), c.T() * 3), c.cls.data(), g,
               InfoLevels{1, 1});
    EXPECT_EQ(group, w.group) << w.what;
    auto r = c.run();
    ASSERT_EQ(r.status, 0) << w.what << r.screen;
    r = runctl("", [&] {
      joindraws({3, c.T(), c.cls.data(), 7, 1234, 1, 1},
                Table<std::int32_t>(c.draws.data(), c.T() * 3),
                Table<const std::int32_t>(c.level.data(), 6), g);
    });
    ASSERT_EQ(r.status, 0) << w.what << r.screen;
    std::vector<std::int32_t> want;
    for (const auto& a : w.after) want.insert(want.end(), a.begin(), a.end());
    EXPECT_EQ(c.draws, want) << w.what;
  }

  // Two draws of one distribution, or two distributions side by side, in
  // one group: refused.
  const std::string msg =
      "\nERROR:  in your model for observation 7 (ID=1234) outcomes that must be\n"
      "evaluated together (probit outcomes with correlated residuals, or\n"
      "continuous outcomes with residuals integrated out and the probit\n"
      "outcomes whose residuals are conditional on them) use integrated draws\n"
      "that do not lie on one path of nested distributions.  Re-specify the\n"
      "draws of these outcomes such that they are nested.\n";
  for (const auto& rows : {std::vector<std::vector<std::int32_t>>{{-1, 1, 0}, {-1, 2, 0}},
                           std::vector<std::vector<std::int32_t>>{{-1, 1, 0}, {-1, 0, 1}}}) {
    DrawnestCase c{3, {0, 0, 2}, rows, {2, 2, 1}};
    std::vector<std::int32_t> raw;
    for (const auto& r : rows) raw.insert(raw.end(), r.begin(), r.end());
    std::vector<std::int32_t> group(2, 77);
    const Table<std::int32_t> g(group.data(), 2);
    drawgroups(3, 2, Table<const std::int32_t>(raw.data(), 6), c.cls.data(), g, InfoLevels{1, 1});
    auto r = c.run();
    ASSERT_EQ(r.status, 0) << r.screen;
    r = runctl("", [&] {
      joindraws({3, 2, c.cls.data(), 7, 1234, 1, 1}, Table<std::int32_t>(c.draws.data(), 6),
                Table<const std::int32_t>(c.level.data(), 6), g);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.file, msg);
    EXPECT_EQ(r.screen, msg);
  }
}

TEST(Drawnest, InconsistentInputStops) {
  struct Bad {
    const char* what;
    DrawnestCase c;
  } cases[] = {
      // A used distribution with no draws counted.
      {"no draws", {2, {0, 2}, {{1, 1}, {1, 2}}, {1, 0}}},
      // An unused distribution with a negative count of draws.
      {"negative count", {2, {0, 1}, {{1, 0}}, {1, -3}}},
      // Class counts that do not add up to the outcomes.
      {"counts", {1, {0, 1}, {{1}, {1}}, {1}}},
      {"negative count of a class", {1, {0, 3, -1}, {{1}, {1}}, {1}}},
  };
  for (auto& b : cases) {
    const auto r = b.c.run(1, 0);
    EXPECT_EQ(r.status, 1) << b.what;
    EXPECT_EQ(r.file, bugmsg) << b.what;
    EXPECT_EQ(r.screen, "") << b.what;
  }
}

// rowcodes over a draw table of T rows of nd draws.
struct Codes {
  Codes(int n, std::vector<std::int32_t> d, std::vector<std::int32_t> dd,
        std::vector<std::int32_t> lv, std::int64_t h, std::int64_t l, std::int64_t p,
        std::int64_t y, std::vector<std::int32_t> c = {})
      : nd(n),
        draws(std::move(d)),
        distdraws(std::move(dd)),
        level(std::move(lv)),
        H(h),
        L(l),
        P(p),
        Y(y),
        code(std::move(c)) {}

  int nd;
  std::vector<std::int32_t> draws, distdraws, level;
  std::int64_t H, L, P, Y;
  std::vector<std::int32_t> code;

  testutil::CtlRun run(bool inplace) {
    const std::int64_t T = nd > 0 ? static_cast<std::int64_t>(draws.size()) / nd
                                  : static_cast<std::int64_t>(code.size());
    if (!inplace) code.assign(static_cast<std::size_t>(T), -7);
    std::vector<std::int32_t>& out = inplace ? draws : code;
    return runctl("", [&] {
      const std::int32_t cls[8] = {static_cast<std::int32_t>(H), static_cast<std::int32_t>(L),
                                   static_cast<std::int32_t>(P), static_cast<std::int32_t>(Y)};
      rowcodes({nd, T, cls, 12, 99, 1, 1}, Table<const std::int32_t>(draws.data(), nd * T),
               Table<std::int32_t>(out.data(), static_cast<std::int64_t>(out.size())),
               Table<const std::int32_t>(distdraws.data(), nd),
               Table<const std::int32_t>(level.data(), 2 * nd));
    });
  }
};

TEST(Drawnest, RowCodes) {
  struct Want {
    const char* what;
    Codes c;
    std::vector<std::int32_t> codes;
  } cases[] = {
      // Levels 2 and 1, draws 3 and 2: the digits follow the distributions'
      // numbers: (0 x 4 + 3) x 3 + 1 = 10.
      {"two", {2, {3, 1, 1, 2, 0, 1}, {3, 2}, {2, 1, 0, 2}, 0, 3, 0, 0}, {10, 5, 1}},
      // A distribution without a level has no digit.
      {"skip", {3, {2, 9, 1, 1, 9, 0}, {2, 0, 1}, {1, 0, 2, 0, 0, 1}, 0, 2, 0, 0}, {5, 2}},
      // Nothing integrated: every code 0, continuous outcomes -1.
      {"none", {1, {0, 0, 0, 0, 0}, {0}, {0, 0}, 1, 1, 1, 2}, {0, 0, 0, -1, -1}},
      // A continuous outcome that draws keeps its code; one that does not
      // gets -1, other classes keep 0.
      {"cont", {1, {0, 1, 0, 2}, {2}, {1, 0}, 0, 1, 0, 3}, {0, 1, -1, 2}},
  };
  for (auto& w : cases) {
    Codes copy = w.c;
    auto r = w.c.run(false);
    ASSERT_EQ(r.status, 0) << w.what << r.screen;
    EXPECT_EQ(w.c.code, w.codes) << w.what;
    // The same codes written over the draw table itself.
    r = copy.run(true);
    ASSERT_EQ(r.status, 0) << w.what << r.screen;
    EXPECT_EQ(std::vector<std::int32_t>(copy.draws.begin(),
                                        copy.draws.begin() + static_cast<long>(w.codes.size())),
              w.codes)
        << w.what;
  }

  // No distributions at all.
  Codes z{0, {}, {}, {}, 0, 1, 0, 1, std::vector<std::int32_t>(2, 5)};
  const auto r = z.run(false);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(z.code, (std::vector<std::int32_t>{0, -1}));
}

TEST(Drawnest, CodesBeyondThirtyTwoBits) {
  const std::string want =
      "\nERROR:  the integrated distributions in your model for observation 12\n"
      "(ID=99) have more combinations of draws than can be numbered.\n";
  struct Want {
    const char* what;
    Codes c;
    bool stops;
  } cases[] = {
      // 32767 x 65536 + 65535 = 2147483647, the largest code there is.
      {"largest", {2, {1, 1, 32767, 65535}, {65535, 65535}, {1, 2, 0, 1}, 0, 2, 0, 0}, false},
      {"one more", {2, {1, 1, 32768, 0}, {65535, 65535}, {1, 2, 0, 1}, 0, 2, 0, 0}, true},
      // Large enough that the code would pass 64 bits too.
      {"far beyond",
       {3,
        {2147483646, 2147483646, 2147483646},
        {2147483646, 2147483646, 2147483646},
        {1, 2, 3, 0, 1, 2},
        0,
        1,
        0,
        0},
       true},
  };
  for (auto& w : cases) {
    const auto r = w.c.run(false);
    if (w.stops) {
      EXPECT_EQ(r.status, 1) << w.what;
      EXPECT_EQ(r.file, want) << w.what;
      EXPECT_EQ(r.screen, want) << w.what;
    } else {
      EXPECT_EQ(r.status, 0) << w.what;
      EXPECT_EQ(w.c.code, (std::vector<std::int32_t>{65537, 2147483647})) << w.what;
    }
  }
}

// A statement of nesting from first principles, for the generated tables.
// A nesting is a forest over the distributions that the case draws from:
// each has a parent or none. It fits a draw table when
// - two distributions that an outcome draws together lie on one chain, and
//   the one whose draw two outcomes share while the other's differs is the
//   upper one;
// - after every outcome has taken, again and again, the draw of each
//   distribution above one of its own from any outcome that shares that
//   draw, every outcome draws from one chain only, and every draw of a
//   distribution meets exactly one draw of each distribution above it
//   (none, 0, counting as one: those outcomes lie below no draw there).
// The draws are nested when some forest fits.
using Draws = std::vector<std::vector<std::int32_t>>;  // per outcome, per distribution

struct Forest {
  int nd;
  std::vector<std::vector<bool>> anc;  // anc[a][b]: a lies above b

  // par: per distribution its parent (0-based) or -1. False when the
  // parents run in a circle.
  bool set(const std::vector<int>& par) {
    nd = static_cast<int>(par.size());
    anc.assign(static_cast<std::size_t>(nd), std::vector<bool>(static_cast<std::size_t>(nd)));
    for (int b = 0; b < nd; ++b) {
      int steps = 0;
      for (int p = par[static_cast<std::size_t>(b)]; p >= 0; p = par[static_cast<std::size_t>(p)]) {
        if (p == b || ++steps > nd) return false;
        anc[static_cast<std::size_t>(p)][static_cast<std::size_t>(b)] = true;
      }
    }
    return true;
  }
  bool above(int a, int b) const {
    return anc[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
  }
  bool related(int a, int b) const { return above(a, b) || above(b, a); }

  // The pair conditions on the table as the builders gave it.
  bool pairsfit(const Draws& t) const {
    const auto T = t.size();
    for (std::size_t j = 0; j < T; ++j)
      for (int a = 0; a < nd; ++a)
        for (int b = 0; b < nd; ++b) {
          if (a == b || t[j][a] <= 0 || t[j][b] <= 0) continue;
          if (!related(a, b)) return false;
          for (std::size_t jp = 0; jp < T; ++jp)
            if (t[jp][a] > 0 && t[jp][a] == t[j][a] && t[jp][b] > 0 && t[jp][b] != t[j][b] &&
                !above(a, b))
              return false;
        }
    return true;
  }
  // The table after every outcome has taken the draws above its own.
  Draws inherit(Draws t) const {
    for (bool more = true; more;) {
      more = false;
      for (auto& row : t)
        for (int b = 0; b < nd; ++b)
          for (int a = 0; a < nd; ++a) {
            if (row[b] <= 0 || row[a] != 0 || !above(a, b)) continue;
            for (const auto& other : t)
              if (other[b] == row[b] && other[a] > 0) {
                row[a] = other[a];
                more = true;
                break;
              }
          }
    }
    return t;
  }
  // One chain per outcome, one outer draw per inner draw.
  bool finalfits(const Draws& t) const {
    for (const auto& row : t)
      for (int a = 0; a < nd; ++a)
        for (int b = 0; b < a; ++b)
          if (row[a] > 0 && row[b] > 0 && !related(a, b)) return false;
    for (const auto& r1 : t)
      for (const auto& r2 : t)
        for (int a = 0; a < nd; ++a)
          for (int b = 0; b < nd; ++b)
            if (above(a, b) && r1[b] > 0 && r1[b] == r2[b] && r1[a] != r2[a]) return false;
    return true;
  }
};

// Generated draw tables of up to maxnd distributions and maxT probit
// outcomes against that statement: refused exactly when no forest fits, with
// the hint exactly when two outcomes contradict each other on one pair; when
// accepted, the levels and parents form a forest that fits, the final table
// is the table with the inherited draws of that forest, and every code
// decodes to its row. Forests are tried over every parent of every
// distribution, independently of the order in which the nesting settles
// pairs.
void bruteforce(unsigned seed, int trials, int maxnd, int maxT) {
  std::mt19937 gen(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  int accepted = 0, refused = 0, twoouters = 0, reordered = 0, hinted = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const int nd = pick(1, maxnd), T = pick(1, maxT);
    // Per distribution: integrated (positive draws), not integrated
    // (negative marks) or unused; each outcome draws with some chance.
    std::vector<std::vector<std::int32_t>> rows(static_cast<std::size_t>(T),
                                                std::vector<std::int32_t>(nd, 0));
    std::vector<std::int32_t> dd(static_cast<std::size_t>(nd), 0);
    for (int i = 0; i < nd; ++i) {
      const int kind = pick(0, 9);  // 0: not integrated, 1-9: integrated
      const int maxd = pick(1, 3);
      std::vector<int> renum(4, 0);
      for (int j = 0; j < T; ++j) {
        if (pick(0, 9) < 4) continue;
        int d = pick(1, maxd);
        if (renum[d] == 0) renum[d] = ++dd[i];
        rows[j][i] = kind == 0 ? -renum[d] : renum[d];
      }
    }
    Draws orig = rows;
    for (auto& row : orig)
      for (auto& v : row) v = std::max(v, 0);
    std::vector<bool> used(static_cast<std::size_t>(nd), false);
    for (const auto& row : orig)
      for (int i = 0; i < nd; ++i)
        if (row[i] > 0) used[i] = true;

    // Two outcomes that contradict each other on one pair drawn together:
    // each shares the draw of one of the two where the other differs.
    bool direct = false;
    // Pairs drawn together that no two outcomes decide.
    std::vector<std::pair<int, int>> open;
    for (int i = 0; i < nd; ++i)
      for (int k = 0; k < i; ++k) {
        bool together = false, iup = false, kup = false;
        for (const auto& r1 : orig)
          for (const auto& r2 : orig) {
            if (r1[i] <= 0 || r1[k] <= 0 || r2[i] <= 0 || r2[k] <= 0) continue;
            together = true;
            if (r1[i] == r2[i] && r1[k] != r2[k]) iup = true;
            if (r1[k] == r2[k] && r1[i] != r2[i]) kup = true;
          }
        if (iup && kup) direct = true;
        if (together && !iup && !kup) open.emplace_back(i, k);
      }

    // Every forest over the used distributions.
    bool nested = false;
    {
      std::vector<int> par(static_cast<std::size_t>(nd), -1);
      std::vector<int> digit(static_cast<std::size_t>(nd), 0);  // 0: none, else parent + 1
      Forest f;
      for (;;) {
        bool valid = true;
        for (int i = 0; i < nd; ++i) {
          par[i] = digit[i] - 1;
          if (par[i] == i || (!used[i] && par[i] >= 0) || (par[i] >= 0 && !used[par[i]]))
            valid = false;
        }
        if (valid && f.set(par) && f.pairsfit(orig) && f.finalfits(f.inherit(orig))) {
          nested = true;
          break;
        }
        int i = 0;
        while (i < nd && digit[i] == nd) digit[i++] = 0;
        if (i == nd) break;
        ++digit[i];
      }
    }

    DrawnestCase c(nd, Counts{0, 0, T, 0, 0, 0, 0, 0}, rows, dd);
    const auto r = c.run();
    std::string table;
    for (const auto& row : rows) {
      table += "(";
      for (std::int32_t v : row) table += " " + std::to_string(v);
      table += " )";
    }
    if (!nested) {
      ++refused;
      EXPECT_EQ(r.status, 1) << table;
      EXPECT_NE(r.screen.find("are not nested"), std::string::npos) << table << r.screen;
      EXPECT_EQ(r.screen.find("Hint") != std::string::npos, direct) << table << r.screen;
      if (direct) ++hinted;
      continue;
    }
    ++accepted;
    ASSERT_EQ(r.status, 0) << table << r.screen;
    const std::vector<std::int32_t> lev = c.levels(), par = c.parents();
    std::vector<int> cpar(static_cast<std::size_t>(nd), -1);
    for (int i = 0; i < nd; ++i) {
      EXPECT_EQ(lev[i] > 0, used[i]) << table;
      if (lev[i] > 1) {
        ASSERT_TRUE(par[i] >= 1 && par[i] <= nd) << table;
        EXPECT_EQ(lev[par[i] - 1], lev[i] - 1) << table;
        cpar[i] = par[i] - 1;
      } else {
        EXPECT_EQ(par[i], 0) << table;
      }
    }
    Forest f;
    ASSERT_TRUE(f.set(cpar)) << table;
    Draws fin(static_cast<std::size_t>(T), std::vector<std::int32_t>(nd));
    for (int j = 0; j < T; ++j)
      for (int i = 0; i < nd; ++i) fin[j][i] = c.draws[static_cast<std::size_t>(j * nd + i)];
    EXPECT_TRUE(f.pairsfit(orig)) << table;
    EXPECT_TRUE(f.finalfits(fin)) << table;
    EXPECT_EQ(fin, f.inherit(orig)) << table;

    // Two outers of one distribution that no outcome draws together; an
    // open pair whose higher number ended up outside.
    bool two = false, flipped = false;
    auto together = [&](int a, int b) {
      for (const auto& row : orig)
        if (row[a] > 0 && row[b] > 0) return true;
      return false;
    };
    for (int i = 0; i < nd; ++i)
      for (int a = 0; a < nd; ++a)
        for (int b = 0; b < a; ++b)
          if (f.above(a, i) && f.above(b, i) && together(a, i) && together(b, i) &&
              !together(a, b))
            two = true;
    for (const auto& [i, k] : open)
      if (f.above(i, k)) flipped = true;
    if (two) ++twoouters;
    if (flipped) ++reordered;

    // The codes of the final table, decoded digit by digit from the last
    // distribution with a level.
    std::vector<std::int32_t> codes(static_cast<std::size_t>(T), 0);
    const auto rc = runctl("", [&] {
      const std::int32_t probit[8] = {0, 0, static_cast<std::int32_t>(T)};
      rowcodes({nd, T, probit, 7, 1234, 1, 1}, Table<const std::int32_t>(c.draws.data(), nd * T),
               Table<std::int32_t>(codes.data(), T),
               Table<const std::int32_t>(c.distdraws.data(), nd),
               Table<const std::int32_t>(c.level.data(), 2 * nd));
    });
    ASSERT_EQ(rc.status, 0) << rc.screen;
    for (int j = 0; j < T; ++j) {
      std::int64_t code = codes[static_cast<std::size_t>(j)];
      for (int i = nd - 1; i >= 0; --i) {
        const std::int32_t want = c.draws[static_cast<std::size_t>(j * nd + i)];
        if (lev[i] <= 0) {
          EXPECT_EQ(want, 0) << table;
          continue;
        }
        const std::int64_t radix = std::int64_t{c.distdraws[static_cast<std::size_t>(i)]} + 1;
        EXPECT_EQ(code % radix, want) << table << " outcome " << j + 1;
        code /= radix;
      }
      EXPECT_EQ(code, 0) << table;
    }
  }
  std::printf("%d tables: %d accepted, %d refused (%d with a hint); %d with two outers drawn "
              "apart, %d with an open pair's higher number outside\n",
              trials, accepted, refused, hinted, twoouters, reordered);
  // Each outcome occurs often enough to mean something.
  EXPECT_GT(accepted, trials / 6);
  EXPECT_GT(refused, trials / 30);
  EXPECT_GT(twoouters, trials / 150);
  EXPECT_GT(reordered, trials / 1000);
}

// Up to 4 distributions and 8 outcomes.
TEST(Drawnest, BruteForceOnGeneratedTables) { bruteforce(1215, 3000, 4, 8); }

// With five distributions, more of them have several outers, which must
// all lie on their chains of parents.
TEST(Drawnest, BruteForceOuterOnParentChain) { bruteforce(2718, 1500, 5, 8); }


}  // namespace
}  // namespace kez
