// Cases streamed from the scratch data set when the case store may hold
// none of them, against the same cases held in memory: the same
// log-likelihood, gradients and outer products to the bit with every
// derivative code (models without residuals, with an integrated random
// intercept, with closed-form residuals); the same screen, output file and
// scratch data set from a whole run of kez; a scratch data set cut short
// between two passes ends the run with the reader's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

TEST(CaseStore, TurnsToStreamingAtItsLimit) {
  ScrHead h;
  h.w.fill(0);
  h.nvals() = 3;
  std::vector<std::int32_t> none(16, 0);
  const std::vector<float> vals{1.0f, 2.0f, 3.0f};
  const Table<const std::int32_t> z(none.data(), 0), one(none.data(), 1);
  const ScrArrays a{z, Table<const std::int32_t>(none.data(), 2), z, one, z, one,
                    Table<const float>(vals.data(), 3)};
  // Cases that share nothing (their work words differ), so that each adds
  // the same bytes.
  auto add = [&h, &a](CaseStore& st) {
    ++h.work();
    st.add(h, a);
  };
  CaseStore s;
  EXPECT_GT(s.limit(), 0);
  s.reset(1, 0);
  const std::int64_t base = s.bytes();
  add(s);
  const std::int64_t per = s.bytes() - base;
  s.setlimit(base + 3 * per);
  add(s);
  add(s);
  EXPECT_FALSE(s.streamed());
  EXPECT_EQ(s.bytes(), base + 3 * per);
  EXPECT_EQ(s.at(3).casevals(2), 2.0f);
  // The fourth case would pass the limit: the store lets go of its cases
  // and counts on.
  add(s);
  EXPECT_TRUE(s.streamed());
  EXPECT_EQ(s.bytes(), 0);
  add(s);
  EXPECT_EQ(s.size(), 5);
  // A new run fills the store again.
  s.reset(1, 0);
  add(s);
  EXPECT_FALSE(s.streamed());
  EXPECT_EQ(s.size(), 1);
}

struct StreamCase {
  const char* folder;  // under the fixtures
  std::vector<double> shift;  // added to the starting values for a second point
  // The store's limit: 0 streams every case, a few thousand bytes turn to
  // streaming after the first cases were held.
  std::int64_t limit = 0;
};

std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.folder; }

class StreamedPass : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedPass, SameBitsAsInMemory) {
  const StreamCase& c = GetParam();
  const fs::path folder = fs::path(KEZ_FIXTURES) / c.folder;
  TempDir ta, tb;
  LikWorld held(ta, folder);
  ASSERT_TRUE(held.ready()) << held.messages();
  LikWorld streamed(tb, folder, c.limit);
  ASSERT_TRUE(streamed.ready()) << streamed.messages();
  ASSERT_FALSE(held.pass().store.streamed());
  ASSERT_TRUE(streamed.pass().store.streamed());
  EXPECT_EQ(held.pass().store.size(), streamed.pass().store.size());
  ASSERT_EQ(held.nparm(), streamed.nparm());
  std::vector<double> x0 = held.start(), x1 = x0;
  x0.resize(static_cast<std::size_t>(held.nparm()));
  x1.resize(x0.size());
  for (std::size_t i = 0; i < x1.size() && i < c.shift.size(); ++i) x1[i] += c.shift[i];
  for (const auto& x : {x0, x1}) {
    for (const int code : {100, 110, 111, 120}) {
      // Twice each: the channel is rewound after every pass.
      for (int rep = 0; rep < 2; ++rep) {
        const LikEval a = held.eval(code, x);
        const LikEval b = streamed.eval(code, x);
        const std::string where = "code " + std::to_string(code);
        ASSERT_EQ(a.run.status, 0) << a.run.screen;
        EXPECT_EQ(b.run.status, 0) << where << b.run.screen;
        EXPECT_EQ(a.run.screen, b.run.screen) << where;
        EXPECT_TRUE(testutil::samebits(a.lnl, b.lnl))
            << where << ": " << a.lnl << " against " << b.lnl;
        EXPECT_TRUE(testutil::samebits(a.grad1, b.grad1)) << where << ": gradient 1";
        EXPECT_TRUE(testutil::samebits(a.grad2, b.grad2)) << where << ": gradient 2";
        EXPECT_TRUE(testutil::samebits(a.mat1, b.mat1)) << where << ": matrix 1";
        EXPECT_TRUE(testutil::samebits(a.mat2, b.mat2)) << where << ": matrix 2";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StreamedPass,
    ::testing::Values(StreamCase{"lik/logit", {0.1, -0.2, 0.05}},
                      StreamCase{"lik/logit", {0.1, -0.2, 0.05}, 4000},
                      StreamCase{"integ/logit", {0.1, -0.2, 0.05, 0.1}, 4000},
                      StreamCase{"lik/hazard", {0.05, -0.05, 0.05}},
                      StreamCase{"lik/mnlogit", {0.1, -0.1, 0.1, 0.05}},
                      StreamCase{"integ/logit", {0.1, -0.2, 0.05, 0.1}},
                      StreamCase{"integ/mixture", {0.05, -0.05}},
                      StreamCase{"closed/ranint", {0.1, -0.1, 0.05, 0.1}},
                      StreamCase{"closed/tobit", {0.1, -0.1, 0.05}}),
    [](const ::testing::TestParamInfo<StreamCase>& i) {
      std::string n = i.param.folder;
      for (char& ch : n)
        if (ch == '/') ch = '_';
      return i.param.limit > 0 ? n + "_after" + std::to_string(i.param.limit) : n;
    });

TEST(StreamedPass, ScratchCutShortBetweenPasses) {
  const fs::path folder = fs::path(KEZ_FIXTURES) / "integ/logit";
  TempDir t;
  for (const char* f : {"data.kzp", "data.txt"}) fs::copy_file(folder / f, t.dir / f);
  ASSERT_EQ(testutil::prepdataset(t, "data"), 0);
  LikWorld w(t, "data", testutil::slurp((folder / "model.kez").string()), 0);
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_TRUE(w.pass().store.streamed());
  const std::vector<double> x = w.start();
  const LikEval a = w.eval(120, x);
  ASSERT_EQ(a.run.status, 0) << a.run.screen;
  const fs::path scr = t.dir / "stream.scr";
  ASSERT_TRUE(fs::exists(scr));
  fs::resize_file(scr, fs::file_size(scr) / 2);
  const LikEval b = w.eval(120, x);
  EXPECT_EQ(b.run.status, 1);
  EXPECT_NE(b.run.screen.find(
                "ERROR or END-OF-FILE encountered while reading the scratch data set."),
            std::string::npos)
      << b.run.screen;
}

struct KezOut {
  int status = 0;
  std::string screen, out, scratch;
};

// kez over a folder's control file and prepared data set in a fresh
// folder, the case store limited to storelimit bytes (below 0: its default).
KezOut runkezlimit(const fs::path& folder, std::int64_t storelimit) {
  TempDir t;
  for (const auto& e : fs::directory_iterator(folder)) fs::copy_file(e.path(), t.dir / e.path().filename());
  KezOut r;
  const fs::path here = fs::current_path();
  fs::current_path(t.dir);
  setclock([] { return 1.7e9; });
  r.status = runprogram([&] {
    attachoutput(chscreen, &r.screen);
    attachinput(chkeyboard, "");
    EstState st(kezworksize);
    if (storelimit >= 0) st.cases.setlimit(storelimit);
    const int status = estmain(st, {"model"});
    if (storelimit >= 0 && !st.cases.streamed()) return 99;
    return status;
  });
  setclock({});
  resetstdchannels();
  fs::current_path(here);
  // The folder's own name is the one thing two runs may not share.
  auto mask = [&](std::string s) {
    const std::string dir = t.dir.string();
    for (std::size_t p = s.find(dir); p != std::string::npos; p = s.find(dir, p))
      s.replace(p, dir.size(), "<dir>");
    return s;
  };
  r.screen = mask(r.screen);
  if (fs::exists(t.dir / "model.out")) r.out = mask(testutil::slurp(t.file("model.out")));
  if (fs::exists(t.dir / "scratch.scr")) r.scratch = testutil::slurp(t.file("scratch.scr"));
  return r;
}

TEST(StreamedRun, SameOutputAsInMemory) {
  for (const char* name : {"example", "scr_tobit", "scr_reprobit", "scr_hazcont"}) {
    // One data set for both runs: its creation time is in the output.
    TempDir src(std::string("stream_src_") + name);
    for (const auto& e : fs::directory_iterator(fs::path(KEZ_FIXTURES) / "kez" / name))
      fs::copy_file(e.path(), src.dir / e.path().filename());
    if (fs::exists(src.dir / "data.kzp")) {
      ASSERT_EQ(testutil::prepdataset(src, "data"), 0) << name;
    }
    const KezOut a = runkezlimit(src.dir, -1);
    const KezOut b = runkezlimit(src.dir, 0);
    EXPECT_EQ(a.status, 0) << name << "\n" << a.screen;
    EXPECT_EQ(b.status, a.status) << name << "\n" << b.screen;
    EXPECT_FALSE(a.out.empty()) << name;
    EXPECT_EQ(a.screen, b.screen) << name;
    EXPECT_EQ(a.out, b.out) << name;
    EXPECT_EQ(a.scratch, b.scratch) << name;
  }
}

}  // namespace
}  // namespace kez
