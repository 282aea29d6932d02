// Layouts: counts that refuse to wrap, the start rules of the phases, the
// layout of a phase, and a piece list carved into the work space.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/layout.h"
#include "common/runend.h"
#include "common/workspace.h"

using namespace kez;

namespace {

constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i32max = std::numeric_limits<std::int32_t>::max();

const std::string bugmessage =
    "\n"
    "ERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

int onscreen(std::string* screen, const std::function<void()>& body) {
  return runprogram([&] {
    attachoutput(chscreen, screen);
    body();
    return 0;
  });
}

}  // namespace

// A read-only table hands out read-only elements only, through every
// accessor; a writable one keeps its writable accessors, and a read-only
// view never turns back into a writable one.
using ReadOnly = const Table<double>;
static_assert(std::is_same_v<decltype(std::declval<ReadOnly&>()(1)), const double&>);
static_assert(std::is_same_v<decltype(std::declval<ReadOnly&>().data()), const double*>);
static_assert(std::is_same_v<decltype(std::declval<ReadOnly&>().span()), std::span<const double>>);
static_assert(std::is_same_v<decltype(std::declval<ReadOnly&>().sub(1, 1)), Table<const double>>);
static_assert(std::is_same_v<decltype(std::declval<Table<double>&>()(1)), double&>);
static_assert(std::is_same_v<decltype(std::declval<Table<double>&>().data()), double*>);
static_assert(std::is_same_v<decltype(std::declval<Table<double>&>().span()), std::span<double>>);
static_assert(std::is_same_v<decltype(std::declval<Table<double>&>().sub(1, 1)), Table<double>>);
static_assert(std::is_same_v<decltype(std::declval<const Table<const double>&>().sub(1, 1)),
                             Table<const double>>);
static_assert(std::is_convertible_v<Table<double>, Table<const double>>);
static_assert(!std::is_convertible_v<Table<const double>, Table<double>>);
static_assert(!std::is_constructible_v<Table<double>, Table<const double>>);

TEST(SpaceCount, ExactUntilTheRangeEnds) {
  struct {
    const char* what;
    SpaceCount got;
    bool over;
    std::int64_t value;
  } const t[] = {
      // The largest node table the options can ask for fits in 64 bits; its
      // bytes do not.
      {"2 b l2", SpaceCount(2) * i32max * i32max, false, 9223372028264841218},
      {"4 x 2 b l2", SpaceCount(4) * (SpaceCount(2) * i32max * i32max), true, i64max},
      {"max + 1", SpaceCount(i64max) + 1, true, i64max},
      {"max - -1", SpaceCount(i64max) - (-1), true, i64max},
      {"min - 1", SpaceCount(i64min) - 1, true, i64max},
      {"min x -1", SpaceCount(i64min) * -1, true, i64max},
      {"-2^32 x 2^31", SpaceCount(-(std::int64_t{1} << 32)) * (std::int64_t{1} << 31), false,
       i64min},
      {"-2^32 x 2^32", SpaceCount(-(std::int64_t{1} << 32)) * (std::int64_t{1} << 32), true,
       i64max},
      {"-3 x 4", SpaceCount(-3) * 4, false, -12},
      {"-3 x -4", SpaceCount(-3) * -4, false, 12},
      {"nlev - 1", SpaceCount(1) - 1, false, 0},
      // Too large stays too large, except times an exact 0.
      {"over + -5", SpaceCount::toolarge() + (-5), true, i64max},
      {"over - max", SpaceCount::toolarge() - i64max, true, i64max},
      {"over x 0", SpaceCount::toolarge() * 0, false, 0},
      {"0 x over", SpaceCount(0) * SpaceCount::toolarge(), false, 0},
      {"over x 1", SpaceCount::toolarge() * 1, true, i64max},
  };
  for (const auto& c : t) {
    EXPECT_EQ(c.got.over(), c.over) << c.what;
    EXPECT_EQ(c.got.value(), c.value) << c.what;
  }
  EXPECT_TRUE(SpaceCount(8000000).within(8000000));
  EXPECT_FALSE(SpaceCount(8000001).within(8000000));
  EXPECT_FALSE(SpaceCount::toolarge().within(i64max));
}

TEST(PlacePiece, StartRules) {
  const PlaceRule packed{StartRule::firstwhole, 0};
  const PlaceRule run{StartRule::skipone, 0};
  struct {
    PlaceRule rule;
    int s;
    std::int64_t n, usedin, start, usedout;
  } const t[] = {
      // The allocator's rule: one spare element after each piece.
      {wscarverule, 8, 10, 0, 1, 88},
      {wscarverule, 4, 3, 88, 23, 104},
      {wscarverule, 4, 2, 5, 3, 20},
      {wscarverule, 8, 0, 0, 1, 8},
      // No spare element: the next piece may begin right after.
      {packed, 8, 10, 0, 1, 80},
      {packed, 4, 3, 80, 21, 92},
      {packed, 4, 0, 10, 4, 12},
      // u / s + 2 whether or not u is a multiple of s; characters at u + 2.
      {run, 8, 3, 88, 13, 120},
      {run, 8, 3, 90, 13, 120},
      {run, 4, 1, 0, 2, 8},
      {run, 1, 5, 110, 112, 116},
      {{StartRule::skipone, 1}, 4, 1, 100, 27, 112},
  };
  for (const auto& c : t) {
    SpaceCount used = c.usedin;
    const SpaceCount start = placepiece(c.rule, c.s, c.n, used);
    EXPECT_EQ(start.value(), c.start) << c.s << " " << c.n << " " << c.usedin;
    EXPECT_EQ(used.value(), c.usedout) << c.s << " " << c.n << " " << c.usedin;
  }
  // A piece whose end passes the 64-bit range is too large, and so is every
  // piece after it.
  SpaceCount used = 0;
  placepiece(wscarverule, 8, i64max / 4, used);
  EXPECT_TRUE(used.over());
  EXPECT_TRUE(placepiece(wscarverule, 4, 1, used).over());
  EXPECT_TRUE(used.over());
}

TEST(PlacePiece, AgreesWithWscarve) {
  // A long run of mixed pieces by the allocator's rule gives the same starts
  // and bytes in use as wscarve.
  SpaceCount lay = 0;
  std::int64_t used = 0;
  const int sizes[] = {1, 8, 4, 1, 1, 8, 4, 4, 8, 1};
  for (int k = 0; k < 200; ++k) {
    const int s = sizes[k % 10];
    const std::int64_t n = (k * 7919) % 23;
    const SpaceCount start = placepiece(wscarverule, s, n, lay);
    EXPECT_EQ(start.value(), wscarve(s, n, used, 1000000, {0, 0})) << k;
    EXPECT_EQ(lay.value(), used) << k;
  }
}

TEST(Layout, RunsOfOneElementType) {
  // Runs of doubles, reals and characters: each run starts at u / s + 2, its
  // pieces follow one another without gaps, and after the run the bytes in
  // use end one element after its last piece.
  const PlaceRule first{StartRule::skipone, 0}, next{StartRule::firstwhole, 0},
      last{StartRule::firstwhole, 1};
  Layout lay(0);
  Slot<double> a = lay.add<double>(3, first);
  Slot<double> b = lay.add<double>(2, last);
  Slot<float> c = lay.add<float>(4, first);
  Slot<float> d = lay.add<float>(0, next);
  Slot<float> e = lay.add<float>(0, last);
  Slot<char> f = lay.add<char>(24, {StartRule::skipone, 0});
  EXPECT_EQ(a.start, 2);
  EXPECT_EQ(b.start, 5);
  EXPECT_EQ(c.start, 16);
  EXPECT_EQ(d.start, 20);
  EXPECT_EQ(e.start, 20);
  EXPECT_EQ(f.start, 82);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(lay.base(), 0);
  EXPECT_EQ(lay.used().value(), 105);
  EXPECT_TRUE(lay.fits(105));
  EXPECT_FALSE(lay.fits(104));
  EXPECT_FALSE(lay.faulty());
}

TEST(Layout, ProductsPastTheRangeNeverFit) {
  // Counts built from the largest 32-bit maxima: the element count is exact,
  // the bytes are not, and the layout fits no work space.
  Layout lay(0);
  lay.add<double>(10, wscarverule);
  Slot<std::int32_t> s = lay.add<std::int32_t>(SpaceCount(2) * i32max * i32max, wscarverule);
  EXPECT_EQ(s.count, 9223372028264841218);
  EXPECT_TRUE(lay.used().over());
  lay.add<char>(1, wscarverule);
  EXPECT_FALSE(lay.fits(i64max));
  EXPECT_FALSE(lay.faulty());

  std::string screen;
  EXPECT_EQ(onscreen(&screen,
                     [&] {
                       WorkSpace ws(16000000);
                       ws.take(lay, {0, 3}, 4);
                     }),
            1);
  EXPECT_EQ(screen.substr(0, 58), "\nERROR:  the maximum dimension of scratch arrays (16000000");
  EXPECT_NE(screen.find("In your model, there are as many as 4 outcomes per observation."),
            std::string::npos);
}

TEST(Layout, FaultsOfTheProgramStop) {
  struct {
    const char* what;
    std::function<void(WorkSpace&)> body;
  } const t[] = {
      {"negative count",
       [](WorkSpace& ws) {
         Layout lay(0);
         lay.add<double>(-1, wscarverule);
         EXPECT_TRUE(lay.faulty());
         ws.take(lay, {0, 3});
       }},
      {"laid out from other bytes in use",
       [](WorkSpace& ws) {
         ws.carve<double>(1, {0, 3});
         Layout lay(0);
         lay.add<double>(1, wscarverule);
         ws.take(lay, {0, 3});
       }},
      {"view past the region",
       [](WorkSpace& ws) { ws.view(Slot<double>{125, 2}, {0, 3}); }},
      {"view before the region", [](WorkSpace& ws) { ws.view(Slot<float>{0, 1}, {0, 3}); }},
      {"view of a negative count", [](WorkSpace& ws) { ws.view(Slot<char>{1, -1}, {0, 3}); }},
  };
  for (const auto& c : t) {
    std::string screen;
    EXPECT_EQ(onscreen(&screen,
                       [&] {
                         WorkSpace ws(1000);
                         c.body(ws);
                       }),
              1)
        << c.what;
    EXPECT_EQ(screen, bugmessage) << c.what;
  }
  // The last whole piece of the region is a view like any other.
  WorkSpace ws(1000);
  EXPECT_EQ(ws.view(Slot<double>{124, 2}, {0, 3}).size(), 2);
}

namespace {

// A phase with three tables, named once.
struct Phase {
  Table<double> weights;
  Table<std::int32_t> codes;
  Table<char> names;
};

template <class Piece>
void phasepieces(Phase& p, SpaceCount n, Piece&& piece) {
  piece(p.weights, n);
  piece(p.codes, 2 * n + 1);
  piece(p.names, 8 * n);
}

}  // namespace

TEST(PieceList, LayoutAndTablesFollowFromOneList) {
  WorkSpace ws(16000000);
  ws.carve<char>(3, {5, 3});  // 4 bytes in use
  Phase p;
  SpaceCount n = 5;
  auto list = [&](auto&& piece) { phasepieces(p, n, piece); };

  const Layout lay = planpieces(ws.workused(), wscarverule, list);
  EXPECT_EQ(lay.base(), 4);
  EXPECT_EQ(ws.workused(), 4);  // planning takes nothing
  EXPECT_EQ(p.weights.data(), nullptr);

  carvepieces(ws, wscarverule, list, {5, 3});
  // 5 doubles from index 2 (bytes 8 .. 47, spare to 56), 11 integers from 15
  // (bytes 56 .. 99, spare to 104), 40 characters from 105.
  EXPECT_EQ(ws.workused(), lay.used().value());
  EXPECT_EQ(ws.workused(), 145);
  EXPECT_EQ(p.weights.size(), 5);
  EXPECT_EQ(p.codes.size(), 11);
  EXPECT_EQ(p.names.size(), 40);
  EXPECT_EQ(ws.startof(p.weights), 2);
  EXPECT_EQ(ws.startof(p.codes), 15);
  EXPECT_EQ(ws.startof(p.names), 105);
  const auto* w = reinterpret_cast<const char*>(p.weights.data());
  EXPECT_EQ(reinterpret_cast<const char*>(p.codes.data()) - w, 56 - 8);
  EXPECT_EQ(p.names.data() - w, 104 - 8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.weights.data()) % alignof(double), 0u);
  for (std::int64_t i = 1; i <= 11; ++i) EXPECT_EQ(p.codes(i), 0);

  // A list that does not fit stops through wsfull with the edition's size.
  std::string screen;
  EXPECT_EQ(onscreen(&screen,
                     [&] {
                       Phase q;
                       carvepieces(
                           ws, wscarverule,
                           [&](auto&& piece) { phasepieces(q, 2000000, piece); }, {0, 3});
                     }),
            1);
  EXPECT_EQ(screen.substr(0, 58), "\nERROR:  the maximum dimension of scratch arrays (16000000");
  EXPECT_EQ(ws.workused(), 145);
}
