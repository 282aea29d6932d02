// Fatal stops and the work space: routing by the info levels, the internal
// bug stop, the work-space overflow messages of each edition, the carving
// rule and the WorkSpace ledger built on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "common/workspace.h"

using namespace kez;

namespace {

const std::string head64 =
    "\n"
    "ERROR:  the maximum dimension of scratch arrays (64000000 bytes) is\n"
    "exceeded.\n";

const std::string unusual =
    "\n"
    "This is highly unusual and should only occur in exceptionally large\n"
    "problems.  Typically, kEZ runs out of memory due to a very high number\n"
    "of outcomes (and thus equations) in any one observation, implying very\n"
    "large residual covariance matrices.\n";

const std::string bugtext =
    "\n"
    "ERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

// Runs body as a program with channel 8 captured in *file and channel 6 in
// *screen; returns the exit status.
int runcaptured(std::string* file, std::string* screen, const std::function<void()>& body) {
  return runprogram([&] {
    attachoutput(8, file);
    attachoutput(6, screen);
    body();
    return 0;
  });
}

}  // namespace

TEST(WsFull, EditionMessages) {
  struct {
    std::int64_t size, outcomes;
    std::string text;
  } const t[] = {
      {16000000, 0,
       "\n"
       "ERROR:  the maximum dimension of scratch arrays (16000000 bytes) is\n"
       "exceeded.\n" +
           unusual +
           "\n"
           "To allocate more (64MB) scratch space, run \"widekez\" instead of \"kez\"\n"
           "(but only if your machine has more than about 96MB RAM).\n"},
      {16000000, 250,
       "\n"
       "ERROR:  the maximum dimension of scratch arrays (16000000 bytes) is\n"
       "exceeded.\n" +
           unusual +
           "In your model, there are as many as 250 outcomes per observation.\n"
           "\n"
           "To allocate more (64MB) scratch space, run \"widekez\" instead of \"kez\"\n"
           "(but only if your machine has more than about 96MB RAM).\n"},
      {64000000, 0,
       head64 + unusual +
           "\n"
           "To allocate even more (128MB) scratch space, run \"maxkez\" instead of\n"
           "\"widekez\" (but only if your machine has more than about 160MB RAM).\n"},
      {64000000, 7,
       head64 + unusual +
           "In your model, there are as many as 7 outcomes per observation.\n"
           "\n"
           "To allocate even more (128MB) scratch space, run \"maxkez\" instead of\n"
           "\"widekez\" (but only if your machine has more than about 160MB RAM).\n"},
      {128000000, 0,
       "\n"
       "ERROR:  the maximum dimension of scratch arrays (128000000 bytes) is\n"
       "exceeded.\n" +
           unusual},
      {128000000, 12,
       "\n"
       "ERROR:  the maximum dimension of scratch arrays (128000000 bytes) is\n"
       "exceeded.\n" +
           unusual + "In your model, there are as many as 12 outcomes per observation.\n"},
  };
  for (const auto& c : t) {
    std::string file, screen;
    int status =
        runcaptured(&file, &screen, [&] { wsfull(c.size, c.size + 1, c.outcomes, {5, 3}); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(screen, c.text) << c.size << " " << c.outcomes;
    EXPECT_EQ(file, c.text) << c.size << " " << c.outcomes;
  }
}

TEST(MsgRoute, GroupGoesToFileThenScreen) {
  struct {
    int filelvl, scrlvl;
    std::vector<int> order;
  } const t[] = {
      {5, 3, {8, 6}}, {1, 0, {8}}, {0, 1, {6}}, {0, 0, {}}, {-1, 4, {6}},
  };
  for (const auto& c : t) {
    std::vector<int> order;
    msgroute({c.filelvl, c.scrlvl}, [&](int ch) { order.push_back(ch); });
    EXPECT_EQ(order, c.order) << c.filelvl << " " << c.scrlvl;
  }
}

TEST(BugStop, RoutingByInfoLevels) {
  struct {
    int filelvl, scrlvl;
    std::string file, screen;
  } const t[] = {
      {5, 3, bugtext, bugtext},
      {0, 3, "", bugtext},
      {2, 0, bugtext, ""},
      {0, 0, "", ""},
      {-1, -1, "", ""},
  };
  for (const auto& c : t) {
    std::string file, screen;
    int status = runcaptured(&file, &screen, [&] { bugstop({c.filelvl, c.scrlvl}); });
    // The run ends with status 1 even when nothing was written.
    EXPECT_EQ(status, 1) << c.filelvl << " " << c.scrlvl;
    EXPECT_EQ(file, c.file) << c.filelvl << " " << c.scrlvl;
    EXPECT_EQ(screen, c.screen) << c.filelvl << " " << c.scrlvl;
  }
  std::string file, screen;
  EXPECT_EQ(runcaptured(&file, &screen, [] { wsfull(64000000, 1, 0, {0, 3}); }), 1);
  EXPECT_EQ(file, "");
  EXPECT_EQ(screen.substr(0, head64.size()), head64);
  file.clear();
  screen.clear();
  EXPECT_EQ(runcaptured(&file, &screen, [] { wsfull(64000000, 1, 3, {0, 0}); }), 1);
  EXPECT_EQ(file + screen, "");
}

TEST(WsCarve, StartsAndBytesInUse) {
  struct {
    int s;
    std::int64_t n, usedin, start, usedout;
  } const t[] = {
      {8, 10, 0, 1, 88},    // 10 doubles
      {4, 3, 88, 23, 104},  // then 3 integers
      {4, 2, 5, 3, 20},     // bytes 9 onward, not index 2
      {8, 0, 0, 1, 8},      // no elements: still one spare element
      {4, 0, 104, 27, 108},
      {1, 5, 3, 4, 9},
      {8, 1, 1, 2, 24},
  };
  for (const auto& c : t) {
    std::int64_t used = c.usedin;
    EXPECT_EQ(wscarve(c.s, c.n, used, 1000000, {5, 3}), c.start) << c.s << " " << c.usedin;
    EXPECT_EQ(used, c.usedout) << c.s << " " << c.usedin;
  }
}

TEST(WsCarve, FitsExactlyOrStops) {
  std::string file, screen;
  std::int64_t used = 0;
  // Used equal to the size is accepted.
  EXPECT_EQ(runcaptured(&file, &screen, [&] { wscarve(8, 10, used, 88, {5, 3}); }), 0);
  EXPECT_EQ(used, 88);
  EXPECT_EQ(file + screen, "");
  // One byte more stops with the overflow message.
  used = 0;
  EXPECT_EQ(runcaptured(&file, &screen, [&] { wscarve(8, 10, used, 87, {0, 3}); }), 1);
  EXPECT_EQ(file, "");
  EXPECT_EQ(screen.substr(0, 52), "\nERROR:  the maximum dimension of scratch arrays (87");
  // A count too large for any work space stops instead of overflowing.
  screen.clear();
  used = 0;
  EXPECT_EQ(runcaptured(&file, &screen,
                        [&] {
                          wscarve(8, std::numeric_limits<std::int64_t>::max() / 4, used,
                                  16000000, {0, 3});
                        }),
            1);
  EXPECT_EQ(screen.substr(0, 58), "\nERROR:  the maximum dimension of scratch arrays (16000000");
  // A negative count is an internal fault.
  screen.clear();
  used = 0;
  EXPECT_EQ(runcaptured(&file, &screen, [&] { wscarve(4, -1, used, 1000, {0, 3}); }), 1);
  EXPECT_EQ(screen, bugtext);
}

TEST(WorkSpaceLedger, CarveMatchesWscarve) {
  WorkSpace ws(16000000);
  Table<double> d = ws.carve<double>(10, {5, 3});
  EXPECT_EQ(d.size(), 10);
  EXPECT_EQ(ws.workused(), 88);
  Table<std::int32_t> k = ws.carve<std::int32_t>(3, {5, 3});
  EXPECT_EQ(k.size(), 3);
  EXPECT_EQ(ws.workused(), 104);
  for (std::int64_t i = 1; i <= 10; ++i) EXPECT_EQ(d(i), 0.0);
  d(10) = 2.5;
  k(3) = 7;
  EXPECT_EQ(d.data()[9], 2.5);
  EXPECT_EQ(k.span()[2], 7);

  // The same carves through wscarve give the same bytes in use.
  std::int64_t used = 0;
  wscarve(8, 10, used, 16000000, {5, 3});
  wscarve(4, 3, used, 16000000, {5, 3});
  EXPECT_EQ(used, ws.workused());

  // Release goes back to the mark; the next carve starts from there again.
  WorkSpace::Mark m = ws.mark();
  Table<char> c = ws.carve<char>(5, {5, 3});
  c(1) = 'x';
  EXPECT_EQ(ws.workused(), 110);
  ws.release(m);
  EXPECT_EQ(ws.workused(), 104);
  Table<char> c2 = ws.carve<char>(5, {5, 3});
  EXPECT_EQ(ws.workused(), 110);
  EXPECT_EQ(c2(1), '\0');
  EXPECT_EQ(d(10), 2.5);  // tables before the mark are kept
}

TEST(WorkSpaceLedger, CarvePastTheSizeStops) {
  std::string file, screen;
  int status = runcaptured(&file, &screen, [] {
    WorkSpace ws(64000000);
    ws.carve<double>(7999999, {0, 3});  // 64000000 bytes: fits exactly
    ws.carve<char>(0, {0, 3});          // one byte more
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(file, "");
  EXPECT_EQ(screen,
            head64 + unusual +
                "\n"
                "To allocate even more (128MB) scratch space, run \"maxkez\" instead of\n"
                "\"widekez\" (but only if your machine has more than about 160MB RAM).\n");
}

TEST(WsFull, EachLineGroupReachesFileThenScreen) {
  // One shared capture shows the interleaving: every group goes to the file,
  // then to the screen, before the next group is written.
  std::string both;
  int status = runcaptured(&both, &both, [] { wsfull(128000000, 0, 0, {5, 3}); });
  EXPECT_EQ(status, 1);
  const std::string head128 =
      "\n"
      "ERROR:  the maximum dimension of scratch arrays (128000000 bytes) is\n"
      "exceeded.\n";
  EXPECT_EQ(both, head128 + head128 + unusual + unusual);
}

TEST(WorkSpaceLedger, ReadOnlyViewKeepsLengthAndElements) {
  WorkSpace ws(1000);
  Table<std::int32_t> t = ws.carve<std::int32_t>(4, {0, 3});
  t(4) = 9;
  Table<const std::int32_t> ro = t;
  EXPECT_EQ(ro.size(), 4);
  EXPECT_EQ(ro(4), 9);
  EXPECT_EQ(ro.sub(3, 2)(2), 9);
  static_assert(!std::is_convertible_v<Table<const std::int32_t>, Table<std::int32_t>>);
}

TEST(WorkSpaceArena, EveryPassReusesTheSameBytesZeroed) {
  // A phase carved, written and released on every pass: each pass gets the
  // same addresses (nothing is allocated), zeroed like a fresh carve, and the
  // bytes in use come back to the mark.
  WorkSpace ws(16000000);
  Table<double> keep = ws.carve<double>(4, {5, 3});
  keep(4) = -1.5;
  const WorkSpace::Mark m = ws.mark();
  double* first = nullptr;
  std::int32_t* second = nullptr;
  char* third = nullptr;
  for (int pass = 1; pass <= 50; ++pass) {
    Table<double> d = ws.carve<double>(1000, {5, 3});
    Table<std::int32_t> k = ws.carve<std::int32_t>(7, {5, 3});
    Table<char> c = ws.carve<char>(13, {5, 3});
    if (pass == 1) {
      first = d.data();
      second = k.data();
      third = c.data();
      // Views of one region at the bytes the carving rule gives: doubles from
      // byte 40, integers from byte 8048, characters from byte 8080.
      EXPECT_EQ(reinterpret_cast<char*>(d.data()) - reinterpret_cast<char*>(keep.data()), 40);
      EXPECT_EQ(reinterpret_cast<char*>(k.data()) - reinterpret_cast<char*>(keep.data()), 8048);
      EXPECT_EQ(c.data() - reinterpret_cast<char*>(keep.data()), 8080);
    }
    EXPECT_EQ(d.data(), first) << pass;
    EXPECT_EQ(k.data(), second) << pass;
    EXPECT_EQ(c.data(), third) << pass;
    EXPECT_EQ(ws.workused(), 8094) << pass;
    bool zero = true;
    for (std::int64_t i = 1; i <= 1000; ++i) zero = zero && d(i) == 0.0;
    for (std::int64_t i = 1; i <= 7; ++i) zero = zero && k(i) == 0;
    for (std::int64_t i = 1; i <= 13; ++i) zero = zero && c(i) == '\0';
    EXPECT_TRUE(zero) << pass;
    for (std::int64_t i = 1; i <= 1000; ++i) d(i) = pass + 0.25;
    for (std::int64_t i = 1; i <= 7; ++i) k(i) = -pass;
    for (std::int64_t i = 1; i <= 13; ++i) c(i) = 'x';
    ws.release(m);
    EXPECT_EQ(ws.workused(), 40);
  }
  EXPECT_EQ(keep(4), -1.5);  // the table before the mark is kept
}

TEST(WorkSpaceArena, TakenPiecesAreZeroedViewsKeepTheirContents) {
  WorkSpace ws(1000);
  const WorkSpace::Mark m = ws.mark();
  Layout lay(ws.workused());
  const Slot<float> s = lay.add<float>(5, wscarverule);
  const Slot<double> t = lay.add<double>(3, wscarverule);
  ws.take(lay, {0, 3});
  EXPECT_EQ(ws.workused(), 56);
  Table<float> f = ws.view(s, {0, 3});
  Table<double> g = ws.view(t, {0, 3});
  EXPECT_EQ(ws.startof(f), 1);
  EXPECT_EQ(ws.startof(g), 4);
  f(5) = 2.0f;
  g(1) = 3.0;
  // Seeing a piece again (a phase restoring its layout) keeps what it holds.
  EXPECT_EQ(ws.view(s, {0, 3})(5), 2.0f);
  EXPECT_EQ(ws.view(t, {0, 3})(1), 3.0);
  // After the release the same layout is taken again with zeroed bytes.
  ws.release(m);
  ws.take(lay, {0, 3});
  EXPECT_EQ(ws.view(s, {0, 3})(5), 0.0f);
  EXPECT_EQ(ws.view(t, {0, 3})(1), 0.0);
}
