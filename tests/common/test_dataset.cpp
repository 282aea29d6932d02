// The data-set reader on damaged files: every cut of a small three-level
// data set, a cut or lengthened trailer, trailer counts and record lengths
// that disagree, and trees that no writer makes are refused with the
// reader's messages and never read out of their tables; record A is checked
// against the room before record B is read; and the version rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/dataset.h"
#include "common/runend.h"
#include "tests/prep/dsimage.h"

using namespace kez;
using namespace dsimage;

namespace {

using I32 = std::int32_t;

const std::string date = "Mon Dec 14 09:05:07 2026";

// A family data set: level 1 region and income, level 2 the children (age,
// girl), level 3 their visits (month, weight). Family 101 has two children
// with 2 and 1 visits, family 103 two children with 0 and 3 visits.
// Records: 0 A1, 1 B1, 2 A2, 3 B2, 4 T1, ..., 11 T8.
std::vector<std::string> family() {
  std::vector<std::string> r;
  r.push_back(Bytes().i32s({101, 2, 4, 16}).b);
  r.push_back(Bytes()
                  .i32s({0, 0})
                  .i32s({1, 2, 2, 1, 2, 3, 0, 0})
                  .i32s({4, 7, 11, 14})
                  .f32s({101, 1, 1, 35000, 1, 4, 0, 3, 16.5f, 9, 18, 2, 7, 1, 5, 22})
                  .b);
  r.push_back(Bytes().i32s({103, 2, 4, 16}).b);
  r.push_back(Bytes()
                  .i32s({0, 0})
                  .i32s({1, 2, 0, 3, 2, 3, 0, 0})
                  .i32s({4, 7, 7, 10})
                  .f32s({103, 1, 2, 41000.5f, 1, 2, 1, 2, 10, 0, 1, 30.5f, 6, 31, 12, 33.25f})
                  .b);
  r.push_back(Bytes().text(date).b);
  r.push_back(Bytes().i32(2095).b);
  r.push_back(Bytes().i32s({1, 2, 9, 3, 16, 4}).b);
  r.push_back(Bytes().i32s({2, 3, 0, 3}).b);
  r.push_back(Bytes().i32(0).b);
  r.push_back(Bytes().i32(3).b);
  r.push_back(Bytes().i32s({4, 3, 2, 1, 5, 8}).b);
  Bytes t8;
  t8.text("_id     _one    region  income  _branch2age     girl    month   weight  ");
  for (int v = 0; v < 9; ++v) t8.f32(0);
  for (int v = 0; v < 36; ++v) t8.f64(1.5);
  r.push_back(t8.b);
  return r;
}

std::string image(const std::vector<std::string>& recs) {
  std::string out;
  for (const auto& p : recs) out += frame(Bytes().text(p));
  return out;
}

void setword(std::string& payload, std::size_t i, I32 v) {
  const std::string w = Bytes().i32(v).b;
  payload.replace(4 * i, 4, w);
}

// Reads the whole data set as the estimation program does: the trailer,
// then every observation; a refusal ends the run with the reader's message
// on the screen.
int readdataset(const std::string& img, std::string& screen) {
  const int status = runprogram([&] {
    attachoutput(chscreen, &screen);
    attachinput(chdataset, img);
    DsTrailer t;
    const DsStatus st = rddstrailer(chdataset, t);
    if (st == DsStatus::oldversion) dsoldversion(t.head.version, {0, 1});
    if (st != DsStatus::ok) dsreadfail("run.dat  ", {0, 1});
    const DsDesc d = t.desc();
    std::vector<I32> structno(d.maxk), nodetab(2 * d.maxs),
        lvloff(static_cast<std::size_t>(d.nlev - 1) * d.maxk), stidx(d.maxk);
    std::vector<float> valvec(d.maxr);
    const DsObsRoom room{tab(structno), tab(nodetab), tab(lvloff), tab(valvec), tab(stidx)};
    for (std::int64_t n = 1; n <= d.nobs; ++n) {
      DsRecA a;
      if (rddsobs(chdataset, d, n, room, a) != DsStatus::ok) dsobsfail(n, {0, 1});
    }
    return 0;
  });
  resetstdchannels();
  return status;
}

const std::string headmsg = "\nERROR encountered in 'run.dat'.\n";
std::string obsmsg(int n) {
  return "\nERROR in reading the data set at observation " + std::to_string(n) + ".\n";
}

}  // namespace

TEST(DataSetReader, TheIntactFileReadsBack) {
  readback(image(family()));
  std::string screen;
  EXPECT_EQ(readdataset(image(family()), screen), 0);
  EXPECT_EQ(screen, "");
}

TEST(DataSetReader, EveryCutIsRefused) {
  // Whatever the length it is cut to, the trailer is no longer the last
  // eight records.
  const std::string img = image(family());
  for (std::size_t len = 0; len < img.size(); ++len) {
    std::string screen;
    ASSERT_EQ(readdataset(img.substr(0, len), screen), 1) << len;
    ASSERT_EQ(screen, headmsg) << len;
  }
}

TEST(DataSetReader, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> damage;
    std::string msg;
  };
  const Case cases[] = {
      // Framing and the trailer's records.
      {"T8 missing", [](auto& r) { r.pop_back(); }, headmsg},
      {"a record after T8", [](auto& r) { r.push_back(Bytes().i32(0).b); }, headmsg},
      {"T1 too short", [](auto& r) { r[4].pop_back(); }, headmsg},
      {"T2 too long", [](auto& r) { r[5] += Bytes().i32(0).b; }, headmsg},
      {"T4 one word short", [](auto& r) { r[7].resize(12); }, headmsg},
      {"T8 one name short", [](auto& r) { r[11].erase(0, 8); }, headmsg},
      // Counts of T3 that cannot be.
      {"no structure", [](auto& r) { setword(r[6], 0, 0); }, headmsg},
      {"negative observation count", [](auto& r) { setword(r[6], 1, -2); }, headmsg},
      {"negative name count", [](auto& r) { setword(r[6], 2, -9); }, headmsg},
      {"no level", [](auto& r) { setword(r[6], 3, 0); }, headmsg},
      {"levels whose maxima overflow", [](auto& r) { setword(r[6], 3, 2147483647); }, headmsg},
      {"names that overflow T8", [](auto& r) { setword(r[6], 2, 2147483647); }, headmsg},
      {"negative largest R", [](auto& r) { setword(r[6], 4, -1); }, headmsg},
      {"negative branch maximum", [](auto& r) { setword(r[7], 1, -3); }, headmsg},
      // Structure tables.
      {"depth beyond the levels", [](auto& r) { setword(r[9], 0, 4); }, headmsg},
      {"depth 0", [](auto& r) { setword(r[9], 0, 0); }, headmsg},
      {"block past the name list", [](auto& r) { setword(r[10], 5, 9); }, headmsg},
      {"negative block", [](auto& r) { setword(r[10], 1, -1); }, headmsg},
      // Observations against the trailer.
      {"one observation more than written", [](auto& r) { setword(r[6], 1, 3); }, obsmsg(3)},
      {"one observation fewer than written", [](auto& r) { setword(r[6], 1, 1); }, obsmsg(1)},
      {"R above the largest R", [](auto& r) { setword(r[6], 4, 15); }, obsmsg(1)},
      {"S above the largest S", [](auto& r) { setword(r[6], 5, 3); }, obsmsg(1)},
      {"K above the branch maximum", [](auto& r) { setword(r[7], 0, 1); }, obsmsg(1)},
      // Record A against record B.
      {"negative K", [](auto& r) { setword(r[2], 1, -1); }, obsmsg(2)},
      {"S below K + 2", [](auto& r) { setword(r[2], 2, 3); }, obsmsg(2)},
      {"R one more than record B holds", [](auto& r) { setword(r[2], 3, 17); setword(r[6], 4, 17); },
       obsmsg(2)},
      {"record B one value short", [](auto& r) { r[3].resize(r[3].size() - 4); }, obsmsg(2)},
      // Record B's contents.
      {"undeclared structure", [](auto& r) { setword(r[1], 1, 5); }, obsmsg(1)},
      {"first child past the table", [](auto& r) { setword(r[1], 2 + 5, 9); }, obsmsg(1)},
      {"child count beyond the nodes", [](auto& r) { setword(r[1], 2 + 1, 3); }, obsmsg(1)},
      {"a node that is its own child",
       [](auto& r) {
         // Observation 2's first child, without visits, claims node 3 as its child.
         setword(r[3], 2 + 2, 1);
         setword(r[3], 2 + 6, 3);
       },
       obsmsg(2)},
      {"level offset off by one", [](auto& r) { setword(r[1], 2 + 8 + 2, 12); }, obsmsg(1)},
      {"level offsets beyond the values", [](auto& r) { setword(r[3], 2 + 8 + 3, 14); }, obsmsg(2)},
  };
  for (const Case& c : cases) {
    auto recs = family();
    c.damage(recs);
    std::string screen;
    EXPECT_EQ(readdataset(image(recs), screen), 1) << c.what;
    EXPECT_EQ(screen, c.msg) << c.what;
  }
}

TEST(DataSetReader, RecordAIsCheckedAgainstTheRoomFirst) {
  // Room for one branch less than the first observation has: record B is
  // not read, so the next read returns it.
  const std::string img = image(family());
  attachinput(chdataset, img);
  DsTrailer t;
  ASSERT_EQ(rddstrailer(chdataset, t), DsStatus::ok);
  const DsDesc d = t.desc();
  EXPECT_EQ(d.maxk, 2);
  std::vector<I32> structno(1), nodetab(8), lvloff(4);
  std::vector<float> valvec(16);
  const DsObsRoom small{tab(structno), tab(nodetab), tab(lvloff), tab(valvec), {}};
  DsRecA a;
  EXPECT_EQ(rddsobs(chdataset, d, 1, small, a), DsStatus::bad);
  EXPECT_EQ(a.k, 2);
  std::vector<unsigned char> next;
  ASSERT_EQ(recread(chdataset, next), Rd::ok);
  EXPECT_EQ(next.size(), family()[1].size());
  closech(chdataset);
}

TEST(DataSetReader, VersionRule) {
  struct Row {
    I32 code;
    int version;
    const char* shown;  // the too-old message's number, or nullptr when accepted
  };
  const Row rows[] = {
      {2095, 209, nullptr}, {1000, 100, nullptr}, {999, 999, nullptr}, {100, 100, nullptr},
      {99, 99, " 0.99"},    {5, 5, " 0.05"},      {-5, -5, "-0.05"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(dsversion(row.code), row.version);
    auto recs = family();
    setword(recs[5], 0, row.code);
    std::string screen;
    const int status = readdataset(image(recs), screen);
    if (row.shown == nullptr) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(screen, "");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(screen, std::string("\nERROR:  the data were created with kezprep version") +
                            row.shown + ";\nonly version 1.00 and later is supported.\n");
    }
  }
}

TEST(DataSetReader, TrailerFoundFromTheEndOnly) {
  // The trailer is found by stepping back from the end: an empty file and a
  // file of fewer than eight records have none.
  for (const std::string& img :
       {std::string(), image({family()[4], family()[5]}), image({"", "", "", "", "", "", ""})}) {
    std::string screen;
    EXPECT_EQ(readdataset(img, screen), 1);
    EXPECT_EQ(screen, headmsg);
  }
}
