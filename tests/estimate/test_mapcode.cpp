// The codec of the mapped element list: what the data pass writes reads
// back as the same entries, and malformed lists are recognised as such.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/runend.h"
#include "estimate/data/mapcode.h"
#include "estimate/data/passctx.h"

namespace kez {
namespace {

using Words = std::vector<std::int32_t>;

Table<const std::int32_t> wordview(const Words& w) {
  return {w.data(), static_cast<std::int64_t>(w.size())};
}

// The kinds of the entries of a list, in order.
std::vector<MapKind> kinds(const Words& w) {
  std::vector<MapKind> k;
  mapwalk(wordview(w), [&](const MapEntry& e) { k.push_back(e.kind); }, InfoLevels{0, 0});
  return k;
}

// A case list of room for n words, written through the put functions.
struct Writer {
  Words store;
  PassCase cs;
  explicit Writer(std::int64_t n) : store(static_cast<std::size_t>(n), 0) {
    cs.mapmoel = Table<std::int32_t>(store.data(), n);
    cs.filelvl = cs.scrlvl = 0;
  }
  Words words() const { return Words(store.begin(), store.begin() + cs.nmap); }
};

TEST(MapCode, WrittenEntriesReadBack) {
  Writer w(64);
  mapput::thresholds(w.cs, 0, 6);
  mapput::term(w.cs, mapc::ordinary, -2);
  mapput::par(w.cs, 5);
  mapput::value(w.cs);
  mapput::term(w.cs, mapc::ordinary, 1);
  mapput::inner(w.cs, 3, 2);
  mapput::term(w.cs, mapc::resid, 2);
  mapput::par(w.cs, 4);
  mapput::resid(w.cs, false, 2, 1, 3);
  mapput::term(w.cs, mapc::intresid, 1);
  mapput::resid(w.cs, true, 1, 2, 1);
  mapput::term(w.cs, mapc::resid, 1);
  mapput::stdnormal(w.cs);
  mapput::end(w.cs);
  mapput::storedbounds(w.cs);
  mapput::term(w.cs, mapc::durspline, 1);
  mapput::spline(w.cs, 2);
  mapput::end(w.cs);
  const Words want{-61, 0, 6, -3, -2, 2, 5, 9, -3, 1, 3, 3, 2, -7, 2, 2, 4, 7, 2, 1, 3,
                   -4, 1, 4, 1, 2, 1, -7, 1, 7, 9999, -99, -62, -5, 1, 5, 2, -99};
  ASSERT_EQ(w.words(), want);

  std::vector<MapEntry> e;
  mapwalk(wordview(want), [&](const MapEntry& x) { e.push_back(x); }, InfoLevels{0, 0});
  ASSERT_EQ(e.size(), 18u);
  EXPECT_EQ(e[0].kind, MapKind::thresholds);
  EXPECT_EQ(e[0].lower(), 0);
  EXPECT_EQ(e[0].upper(), 6);
  EXPECT_EQ(e[1].kind, MapKind::term);
  EXPECT_EQ(e[1].termkind(), mapc::ordinary);
  EXPECT_EQ(e[1].sign(), -1);
  EXPECT_EQ(e[1].blocks(), 2);
  EXPECT_EQ(e[2].param(), 5);
  EXPECT_EQ(e[3].kind, MapKind::value);
  EXPECT_EQ(e[3].values(), 1);
  EXPECT_EQ(e[5].kind, MapKind::inner);
  EXPECT_EQ(e[5].first(), 3);
  EXPECT_EQ(e[5].nvals(), 2);
  EXPECT_EQ(e[5].values(), 2);
  // A residual term counts its residual among its blocks.
  EXPECT_EQ(e[6].blocks(), 1);
  EXPECT_EQ(e[8].kind, MapKind::resid);
  EXPECT_FALSE(e[8].integrated());
  EXPECT_EQ(e[8].dist(), 2);
  EXPECT_EQ(e[8].dim(), 1);
  EXPECT_EQ(e[8].draw(), 3);
  EXPECT_EQ(e[8].pos, 18);
  EXPECT_TRUE(e[10].integrated());
  EXPECT_EQ(e[10].blocks(), 0);
  EXPECT_EQ(e[12].kind, MapKind::stdnormal);
  EXPECT_EQ(e[12].len, 2);
  EXPECT_EQ(e[13].kind, MapKind::end);
  EXPECT_EQ(e[14].kind, MapKind::bounds);
  EXPECT_EQ(e[14].values(), 2);
  EXPECT_EQ(e[15].termkind(), mapc::durspline);
  EXPECT_EQ(e[16].kind, MapKind::spline);
  EXPECT_EQ(e[16].splineno(), 2);
}

TEST(MapCode, EquationsOfTheExamples) {
  // PAR p and a data value in one term; a term subtracted.
  EXPECT_EQ(kinds({-3, 2, 2, 7, 9, -99}),
            (std::vector<MapKind>{MapKind::term, MapKind::par, MapKind::value, MapKind::end}));
  EXPECT_EQ(kinds({-3, 1, 2, 7, -3, -1, 9, -99}),
            (std::vector<MapKind>{MapKind::term, MapKind::par, MapKind::term, MapKind::value,
                                  MapKind::end}));
  // The standard normal residual and a residual element differ by their
  // second word alone.
  EXPECT_EQ(mapentry(wordview({-7, 1, 7, 9999, -99}), 3).kind, MapKind::stdnormal);
  const Words other{-7, 1, 7, 9998, 1, 1, -99};
  const MapEntry r = mapentry(wordview(other), 3);
  EXPECT_EQ(r.kind, MapKind::resid);
  EXPECT_EQ(r.dist(), 9998);
  EXPECT_EQ(r.len, 4);
}

TEST(MapCode, MalformedEntries) {
  struct Case {
    Words words;
    std::int64_t pos;
  } cases[] = {
      {{3, 1}, 1},          // an inner product cut short
      {{7}, 1},             // a residual without operands
      {{7, 1, 1}, 1},       // a residual element cut short
      {{4, 1, 1}, 1},       // the same, integrated
      {{-61, 1}, 1},        // thresholds cut short
      {{6, 1}, 1},          // no such code
      {{-8, 1}, 1},         // no such term kind
      {{0}, 1},             // operands are never 0 where an entry starts
      {{-99}, 2},           // past the end
      {{-99}, 0},           // before the start
  };
  for (const Case& c : cases) {
    const MapEntry e = mapentry(wordview(c.words), c.pos);
    EXPECT_EQ(e.kind, MapKind::bad) << c.words[0];
    EXPECT_EQ(e.len, 0) << c.words[0];
  }
  // A walk that meets a malformed entry is a fault of the program.
  EXPECT_THROW(kinds({-3, 1, 3, 5}), RunEnd);
}

TEST(MapCode, TheItemThatClosesATerm) {
  const Words w{-7, 4, 2, 3, 3, 1, 2, 9, 7, 2, 1, 1, -5, 2, 2, 3, 5, 1, -99};
  const MapEntry r = mapfind(wordview(w), 3, MapKind::resid);
  EXPECT_EQ(r.kind, MapKind::resid);
  EXPECT_EQ(r.pos, 9);
  EXPECT_EQ(r.dist(), 2);
  EXPECT_EQ(mapfind(wordview(w), 3, MapKind::spline).kind, MapKind::bad);
  const MapEntry s = mapfind(wordview(w), 15, MapKind::spline);
  EXPECT_EQ(s.kind, MapKind::spline);
  EXPECT_EQ(s.splineno(), 1);
  // A term that ends before its residual.
  EXPECT_EQ(mapfind(wordview(Words{2, 3, -99}), 1, MapKind::resid).kind, MapKind::bad);
}

}  // namespace
}  // namespace kez
