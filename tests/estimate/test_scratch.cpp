// The scratch data set: packing of the class codes, the per-case work
// count, and cases written and read back through channel 13.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "common/channels.h"
#include "estimate/data/casestore.h"
#include "estimate/data/scratch.h"
#include "tests/estimate/ctltest.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

using testutil::runctl;

TEST(Scratch, PackSixExtremesAndRoundTrip) {
  std::vector<std::int32_t> m(8 * 3);
  // Distribution 1 all -1, distribution 2 all 4, distribution 3 mixed.
  for (int k = 1; k <= 8; ++k) {
    m[(k - 1) * 3 + 0] = -1;
    m[(k - 1) * 3 + 1] = 4;
    m[(k - 1) * 3 + 2] = k % 2 == 0 ? 0 : 1;
  }
  const std::vector<std::int32_t> orig = m;
  pack6(1, 3, m.data());
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[1], 1679615);  // 6^8 - 1
  // Classes 1..8 with codes 1,0,1,0,...: digits 2,1,2,1,2,1,2,1 in base 6.
  EXPECT_EQ(m[2], ((((((2 * 6 + 1) * 6 + 2) * 6 + 1) * 6 + 2) * 6 + 1) * 6 + 2) * 6 + 1);
  pack6(2, 3, m.data());
  EXPECT_EQ(m, orig);

  std::mt19937 gen(7);
  std::uniform_int_distribution<int> code(-1, 4);
  for (int n : {1, 2, 5, 17}) {
    std::vector<std::int32_t> a(static_cast<std::size_t>(8 * n));
    for (auto& v : a) v = code(gen);
    const auto b = a;
    pack6(1, n, a.data());
    pack6(2, n, a.data());
    EXPECT_EQ(a, b) << n;
  }
}

TEST(Scratch, CaseWork) {
  // One probit outcome, nothing else, no distributions: 2T + (L+P)(4D+4) +
  // (2D+2)P^2 + P = 2 + 8 + 4 + 1.
  ScrHead h;
  h.ncls(clprobit) = 1;
  CaseShape c;
  EXPECT_EQ(casework(h, c, InfoLevels{0, 0}), 15);

  // One continuous outcome with one integrated normal residual of one draw:
  // S = Q = 1, N = 1 (class 4, code 0): (1+2)1 + 3(1) + 2(2 + 1 + 1 + 1 + 1)
  // + N, then + 2DN.
  ScrHead h2;
  h2.ncls(clcontin) = 1;
  const std::int32_t dim[1] = {1}, code[1] = {1}, draws[1] = {1}, level[2] = {1, 0};
  std::int32_t cls[8] = {-1, -1, -1, 0, -1, -1, -1, -1};
  CaseShape c2{1, 1, true, dim, code, draws, level, cls};
  EXPECT_EQ(casework(h2, c2, InfoLevels{0, 0}), 3 + 3 + 12 + 1 + 2);

  // The same distribution as an AR(1) (code 102) adds A = 1 twice; a
  // probit outcome beside it with stdnormonly off adds Y(2D+1) ndist P.
  const std::int32_t arcode[1] = {102};
  CaseShape c3{1, 1, true, dim, arcode, draws, level, cls};
  EXPECT_EQ(casework(h2, c3, InfoLevels{0, 0}), 3 + 3 + 12 + 1 + 2 + 2);
  h2.ncls(clprobit) = 1;
  CaseShape c4{1, 1, false, dim, code, draws, level, cls};
  // (max(P,S)+2)Y = 3; (2D+1)S = 3; 2(Y^2(D+1) + YS + Y + T + Q) = 2(2+1+1+2+1)
  // = 14; (L+P)(4D+4) = 8; (2D+2)P^2 = 4; N = 1; P = 1; + 3; + 2.
  EXPECT_EQ(casework(h2, c4, InfoLevels{0, 0}), 3 + 3 + 14 + 8 + 4 + 1 + 1 + 3 + 2);

  // A class code outside -1, 0, 1, 4 is an internal error.
  cls[2] = 2;
  const auto r = runctl("", [&] { casework(h2, c2, InfoLevels{1, 1}); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("ERROR:  the program detected an internal bug."), std::string::npos);
}

TEST(Scratch, CasesWrittenAndReadBack) {
  testutil::TempDir t;
  const std::string name = t.file("cases.scr");
  const auto r = runctl("", [&] {
    opnscratch(name, InfoLevels{1, 1});
    // Case 1: two distributions, one integrated dimension.
    ScrHead h;
    h.id() = 1043;
    h.ncls(cllogit) = 2;
    h.nmap() = 3;
    h.nvals() = 2;
    h.role() = rolenumer;
    h.setweight(0.25f);
    const std::int32_t map[3] = {7, 8, -99}, lev[4] = {1, 0, 0, 0}, dc[2] = {5, 6},
                       dd[2] = {1, 0}, use[1] = {1}, cls[2] = {11, 12};
    const float vals[2] = {1.5f, -2.0f};
    ScrArrays a{Table<const std::int32_t>(map, 3), Table<const std::int32_t>(lev, 4),
                Table<const std::int32_t>(dc, 2),  Table<const std::int32_t>(dd, 2),
                Table<const std::int32_t>(use, 1), Table<const std::int32_t>(cls, 2),
                Table<const float>(vals, 2)};
    wrscrcase(h, 2, 1, a, InfoLevels{1, 1});
    // Case 2: no outcomes' arrays but the draw codes, no values.
    ScrHead h2;
    h2.id() = 1044;
    h2.ncls(clpoisson) = 1;
    h2.role() = roledenom;
    const std::int32_t dc2[1] = {0};
    ScrArrays a2{{}, Table<const std::int32_t>(lev, 4), Table<const std::int32_t>(dc2, 1),
                 Table<const std::int32_t>(dd, 2), Table<const std::int32_t>(use, 1),
                 Table<const std::int32_t>(cls, 2), {}};
    wrscrcase(h2, 2, 1, a2, InfoLevels{1, 1});
    rewindch(chscratch);

    ScrCase c;
    rdscrcase(chscratch, 2, 1, c, InfoLevels{1, 1});
    EXPECT_EQ(c.h.id(), 1043);
    EXPECT_EQ(c.h.role(), 1);
    EXPECT_EQ(c.h.weight(), 0.25f);
    EXPECT_EQ(c.arr(1)(3), -99);
    EXPECT_EQ(c.arr(2).size(), 4);
    EXPECT_EQ(c.arr(3)(2), 6);
    EXPECT_EQ(c.arr(6)(2), 12);
    ASSERT_EQ(c.vals.size(), 2u);
    EXPECT_EQ(c.vals[1], -2.0f);
    rdscrcase(chscratch, 2, 1, c, InfoLevels{1, 1});
    EXPECT_EQ(c.h.id(), 1044);
    EXPECT_EQ(c.arr(1).size(), 0);
    EXPECT_EQ(c.arr(3).size(), 1);
    EXPECT_TRUE(c.vals.empty());
    // Past the last case: the reader's message and the end of the run.
    rdscrcase(chscratch, 2, 1, c, InfoLevels{1, 1});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "\nERROR or END-OF-FILE encountered while reading the scratch data set.\n");
  // The named file keeps its bytes: each header record 4 + 104 + 4, the
  // array records 4 + 4 x (3 + 4 + 2 + 2 + 1 + 2 + 2) + 4 and 4 + 4 x (4 + 1 +
  // 2 + 1 + 2) + 4.
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(name), 112u + 72u + 112u + 48u);
}

TEST(Scratch, OpeningFailures) {
  testutil::TempDir t;
  const std::string ctl = t.file("run.kez");
  testutil::put(ctl, "x");
  // A named scratch file that is one of the run's inputs.
  auto r = runctl("", [&] { refusescratchfile(ctl, {t.file("data.dat"), ctl}); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "ERROR: '" + ctl + "' is also an input of this run.\n");
  EXPECT_EQ(testutil::slurp(ctl), "x");

  // A named scratch file in a folder that does not exist.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(t.dir);
  r = runctl("", [&] { refusescratchfile("nofolder/s.scr", {}); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            "ERROR opening scratch file 'nofolder/s.scr'.  You probably do not have\n"
            "write permission.\n");

  // The anonymous file leaves nothing in the working folder.
  r = runctl("", [&] {
    opnscratch(std::string(128, ' '), InfoLevels{1, 1});
    const std::int32_t w = 5;
    recwrite(chscratch, &w, 4);
    closech(chscratch);
  });
  std::filesystem::current_path(here);
  EXPECT_EQ(r.status, 0);
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.dir)) ++n;
  EXPECT_EQ(n, 1);  // run.kez only

  // A folder that cannot be written: the anonymous file's message.
  if (::geteuid() != 0) {
    const auto ro = t.dir / "ro";
    std::filesystem::create_directory(ro);
    std::filesystem::permissions(ro, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_exec);
    std::filesystem::current_path(ro);
    r = runctl("", [&] { opnscratch("", InfoLevels{1, 1}); });
    std::filesystem::current_path(here);
    std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.screen,
              "\nERROR opening a scratch file in the current working directory.  You\n"
              "probably do not have write permission.  Note: use \"option scratchdsn\"\n"
              "to change the directory in which Kez creates its scratch data set.\n");
  }
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// Cases written to the scratch data set come back from the in-memory store
// word for word, the class codes unpacked.
TEST(Scratch, StoreHoldsTheCasesAsWritten) {
  testutil::TempDir t;
  CaseStore store;
  const auto r = runctl("", [&] {
    opnscratch(t.file("s.scr"), InfoLevels{1, 1});
    std::vector<std::int32_t> cls(16);
    for (int k = 1; k <= 8; ++k) {
      cls[static_cast<std::size_t>((k - 1) * 2)] = k % 3 - 1;  // codes -1, 0, 1 in turn
      cls[static_cast<std::size_t>((k - 1) * 2 + 1)] = 4;
    }
    const auto unpacked = cls;
    pack6(1, 2, cls.data());
    for (int c = 1; c <= 3; ++c) {
      ScrHead h;
      h.id() = 100 + c;
      h.ncls(clcontin) = c;
      h.nmap() = c;
      h.nvals() = 2 * c;
      std::vector<std::int32_t> map(static_cast<std::size_t>(c), c), dc(static_cast<std::size_t>(c), -c);
      std::vector<float> vals(static_cast<std::size_t>(2 * c), 0.5f * c);
      const std::int32_t lev[4] = {c, 0, 1, 0}, dd[2] = {1, 2}, use[1] = {c % 2};
      wrscrcase(h, 2, 1,
                ScrArrays{Table<const std::int32_t>(map.data(), c), Table<const std::int32_t>(lev, 4),
                          Table<const std::int32_t>(dc.data(), c), Table<const std::int32_t>(dd, 2),
                          Table<const std::int32_t>(use, 1), Table<const std::int32_t>(cls.data(), 2),
                          Table<const float>(vals.data(), 2 * c)},
                InfoLevels{1, 1});
    }
    rewindch(chscratch);
    loadcases(chscratch, 3, 2, 1, store, InfoLevels{1, 1});
    ASSERT_EQ(store.size(), 3);
    for (int c = 1; c <= 3; ++c) {
      const CaseView v = store.at(c);
      EXPECT_EQ(v.id, 100 + c);
      ASSERT_EQ(v.mapmoel.size(), c);
      EXPECT_EQ(v.mapmoel(c), c);
      EXPECT_EQ(v.distlevel(1), c);
      EXPECT_EQ(v.drawcode(c), -c);
      EXPECT_EQ(v.distdraws(2), 2);
      EXPECT_EQ(v.intdimuse(1), c % 2);
      ASSERT_EQ(v.clscode.size(), 16);
      for (int i = 1; i <= 16; ++i) EXPECT_EQ(v.clscode(i), unpacked[static_cast<std::size_t>(i - 1)]);
      ASSERT_EQ(v.casevals.size(), 2 * c);
      EXPECT_EQ(v.casevals(2 * c), 0.5f * c);
    }
    // The channel is rewound: the first case is read again.
    ScrCase first;
    rdscrcase(chscratch, 2, 1, first, InfoLevels{1, 1});
    EXPECT_EQ(first.h.id(), 101);
  });
  EXPECT_EQ(r.status, 0) << r.screen;
}

}  // namespace
}  // namespace kez
