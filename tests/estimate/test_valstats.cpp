// The summary statistics of the data pass: one frequency-or-moments record
// fed value by value, the records prepared from the models' blocks, the
// data-structure frequencies, and the listed variables fed from the records
// of data sets made by kezprep.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/dstree.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modelhaz.h"
#include "estimate/ctl/modellogit.h"
#include "estimate/ctl/modeltobit.h"
#include "estimate/data/valstats.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/modelworld.h"
#include "tests/estimate/obsworld.h"

namespace kez {
namespace {

using testutil::TempDir;

const std::string valstatsbug =
    "\nERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

// One record of n slots, with guard slots after it that must never change.
struct Rec {
  static constexpr int guard = 6;
  int n;
  std::vector<float> val;
  std::vector<std::int32_t> cnt;
  explicit Rec(int slots, std::int32_t state = 0)
      : n(slots),
        val(static_cast<std::size_t>(slots + guard), freeslot),
        cnt(static_cast<std::size_t>(slots + guard), 0) {
    for (int i = slots; i < slots + guard; ++i) {
      val[static_cast<std::size_t>(i)] = 777.0f;
      cnt[static_cast<std::size_t>(i)] = 777;
    }
    if (slots > 0) cnt[0] = state;
  }
  Rec& add(std::initializer_list<float> xs) {
    for (float x : xs) valsumm(x, val.data(), cnt.data(), n);
    return *this;
  }
  float v(int i) const { return val[static_cast<std::size_t>(i - 1)]; }
  std::int32_t c(int i) const { return cnt[static_cast<std::size_t>(i - 1)]; }
  bool guarded() const {
    for (int i = n; i < n + guard; ++i)
      if (val[static_cast<std::size_t>(i)] != 777.0f || cnt[static_cast<std::size_t>(i)] != 777)
        return false;
    return true;
  }
  // The (value, count) pairs of the frequency form up to the first free slot.
  std::vector<std::pair<float, std::int32_t>> freq() const {
    std::vector<std::pair<float, std::int32_t>> f;
    for (int i = 1; i <= n && !(c(i) == 0 && v(i) == freeslot); ++i) f.emplace_back(v(i), c(i));
    return f;
  }
  std::vector<float> moments() const { return {v(1), v(2), v(3), v(4), v(5)}; }
};

using StatFreq = std::vector<std::pair<float, std::int32_t>>;

// Count, sum, sum of squares, minimum and maximum of the values, in single
// precision and in their order.
std::vector<float> directmoments(const std::vector<float>& xs) {
  float c = 0, s = 0, q = 0, lo = xs.at(0), hi = xs.at(0);
  for (float x : xs) {
    c += 1.0f;
    s += x;
    q += x * x;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return {c, s, q, lo, hi};
}

// ---- one record -------------------------------------------------------------------

TEST(ValueSummary, FrequencyForm) {
  // A 0/1 outcome: two slots and their counts, the rest free.
  Rec r(20);
  r.add({0, 1, 1, 0, 1});
  EXPECT_EQ(r.freq(), (StatFreq{{0.0f, 2}, {1.0f, 3}}));
  for (int i = 3; i <= 20; ++i) EXPECT_TRUE(r.v(i) == freeslot && r.c(i) == 0) << i;
  EXPECT_TRUE(r.guarded());
}

// The value -99999 takes a slot of its own like any other value; the next
// value does not join it.
TEST(ValueSummary, TheFreeSlotValueAsData) {
  const struct {
    std::vector<float> xs;
    StatFreq want;
  } k[] = {
      {{-99999, -99999, 5, -99999, 7}, {{-99999.0f, 3}, {5.0f, 1}, {7.0f, 1}}},
      {{2, -99999, 3, -99999}, {{2.0f, 1}, {-99999.0f, 2}, {3.0f, 1}}},
      {{-99999, 0}, {{-99999.0f, 1}, {0.0f, 1}}},
  };
  for (const auto& c : k) {
    Rec r(4);
    for (float x : c.xs) r.add({x});
    EXPECT_EQ(r.freq(), c.want);
    EXPECT_EQ(r.c(1) >= 0, true);
    EXPECT_TRUE(r.guarded());
  }
  // Four slots full, -99999 among them: the fifth value gives up.
  Rec r(4);
  r.add({-99999, 1, 2, 3, 4});
  EXPECT_EQ(r.c(1), -3);
}

// The twenty-first distinct value of a record of 20 slots turns it into
// moments that count every value seen so far, and later values go on
// adding to them.
TEST(ValueSummary, TwentyFirstDistinctValue) {
  Rec r(20);
  std::vector<float> seen;
  auto feed = [&](float x) {
    r.add({x});
    seen.push_back(x);
  };
  for (int i = 1; i <= 20; ++i) {
    feed(1.5f * static_cast<float>(i) - 7.0f);
    if (i % 3 == 0) feed(1.5f * static_cast<float>(i) - 7.0f);  // repeats
    if (i % 4 == 0) feed(-5.5f);                                 // value of i = 1
  }
  ASSERT_EQ(r.c(1), 1 + 5);  // -5.5 once, then five times again
  EXPECT_EQ(static_cast<int>(r.freq().size()), 20);
  feed(100.25f);
  EXPECT_EQ(r.c(1), -2);
  EXPECT_EQ(r.moments(), directmoments(seen));
  EXPECT_EQ(r.v(1), 32.0f);  // 20 distinct, 6 repeats, 5 more of -5.5, the new one
  for (float x : {-40.0f, 3.0f, 100.25f}) feed(x);
  EXPECT_EQ(r.moments(), directmoments(seen));
  EXPECT_TRUE(r.guarded());
}

// Records too small for the moments give up at the first distinct value that
// finds no slot; five slots are enough.
TEST(ValueSummary, SmallRecords) {
  for (int n : {1, 3, 4, 5}) {
    Rec r(n);
    std::vector<float> xs;
    for (int i = 1; i <= n; ++i) xs.push_back(static_cast<float>(i * 10));
    for (float x : xs) r.add({x, x});
    const Rec before = r;
    r.add({-2});
    if (n < 5) {
      EXPECT_EQ(r.c(1), -3) << n;
      for (int i = 2; i <= n; ++i) EXPECT_EQ(r.c(i), 2) << n;
      EXPECT_EQ(std::vector<float>(r.val.begin(), r.val.begin() + n),
                std::vector<float>(before.val.begin(), before.val.begin() + n))
          << n;
      // Given up, it ignores everything after.
      const Rec gone = r;
      r.add({10, -2, 7});
      EXPECT_EQ(r.val, gone.val) << n;
      EXPECT_EQ(r.cnt, gone.cnt) << n;
    } else {
      std::vector<float> all;
      for (float x : xs) all.insert(all.end(), {x, x});
      all.push_back(-2);
      EXPECT_EQ(r.c(1), -2);
      EXPECT_EQ(r.moments(), directmoments(all));
    }
    EXPECT_TRUE(r.guarded()) << n;
  }
  // No slots: nothing is touched.
  Rec none(0);
  none.add({1, 2});
  EXPECT_TRUE(none.guarded());
}

// A moments record starts with its first value and runs; one of fewer than
// five slots gives up rather than write past its end.
TEST(ValueSummary, MomentsRecords) {
  Rec r(20, -1);
  r.add({3});
  EXPECT_EQ(r.c(1), -2);
  EXPECT_EQ(r.moments(), (std::vector<float>{1, 3, 9, 3, 3}));
  r.add({-1, 7, 2.5f});
  EXPECT_EQ(r.moments(), (std::vector<float>{4, 11.5f, 65.25f, -1, 7}));
  for (int i = 6; i <= 20; ++i) EXPECT_TRUE(r.v(i) == freeslot && r.c(i) == 0) << i;
  EXPECT_TRUE(r.guarded());

  for (int n : {1, 4}) {
    Rec s(n, -1);
    s.add({3, 4});
    EXPECT_EQ(s.c(1), -3) << n;
    EXPECT_TRUE(s.guarded()) << n;
  }
  Rec gone(20, -3);
  gone.add({1, 2});
  EXPECT_EQ(gone.c(1), -3);
  EXPECT_EQ(gone.v(1), freeslot);
}

// ---- the records of the models' blocks ----------------------------------------------

// The records of a world's specification: n slots each, maxstatvar records.
struct Recs {
  std::vector<float> val;
  std::vector<std::int32_t> cnt;
  StatRecs sr;
  Recs(std::int64_t n, std::int64_t nrec)
      : val(static_cast<std::size_t>(n * nrec), 5.0f), cnt(static_cast<std::size_t>(n * nrec), 9) {
    sr.n = n;
    sr.nrec = nrec;
    sr.val = Table<float>(val.data(), n * nrec);
    sr.cnt = Table<std::int32_t>(cnt.data(), n * nrec);
  }
  float v(std::int64_t j, std::int64_t i) const { return sr.val((j - 1) * sr.n + i); }
  std::int32_t c(std::int64_t j, std::int64_t i) const { return sr.cnt((j - 1) * sr.n + i); }
  // Slots 1..5 of record j.
  std::vector<float> vals(std::int64_t j) const {
    std::vector<float> out;
    for (std::int64_t i = 1; i <= std::min<std::int64_t>(5, sr.n); ++i) out.push_back(v(j, i));
    return out;
  }
};

constexpr float F = freeslot;

// Reads the model statements (each the part after its "... MODEL;") into a
// world of two levels.
void readstatmodels(
    testutil::ModelWorld& w,
    const std::vector<std::pair<std::string, std::function<void(Pass2&)>>>& models) {
  for (const auto& [text, reader] : models) {
    w.read(text + "\n", reader);
    ASSERT_EQ(w.run.status, 0) << text << w.run.screen;
  }
}

const std::string e = "RES(DRAW=_IID, REF=e)";
void tobitreader(Pass2& p) { rdtobit(p); }
void continreader(Pass2& p) { rdcontin(p); }
void hazardreader(Pass2& p) { rdhazard(p); }
void logitreader(Pass2& p) { rdlogitprob(p, ModelType::logit, "logit"); }

TEST(StatisticsRecords, ModelBlocks) {
  testutil::ModelWorld w;
  readstatmodels(w, {{"CENSOR = Y; DURATION = T1 T2; TIMEMARKS = TM; MODEL = X;", hazardreader},
                     {"OUTCOME = Y; LOWER LIMIT = 0; UPPER LIMIT = T1; MODEL = " + e + ";",
                      tobitreader},
                     {"OUTCOME = LOG(Y); MODEL = X + " + e + ";", continreader}});
  // Blocks: hazard 1-5, Tobit 6-8, continuous 9-10.
  Recs r(20, w.lim.maxstatvar);
  statsprep(r.sr, w.t, 3, InfoLevels{1, 1});
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(r.c(j, 1), -1) << j;
  EXPECT_EQ(r.c(5, 1), 0);
  EXPECT_EQ(r.vals(6), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.c(7, 1), -1);
  EXPECT_EQ(r.c(8, 1), 0);
  EXPECT_EQ(r.c(9, 1), -1);
  EXPECT_EQ(r.c(10, 1), 0);
  // Every other slot is free.
  const std::vector<std::int64_t> moments{1, 2, 3, 4, 7, 9};
  for (std::int64_t j = 1; j <= r.sr.nrec; ++j) {
    for (std::int64_t i = 1; i <= 20; ++i) {
      if (!(j == 6 && i <= 5)) {
        EXPECT_EQ(r.v(j, i), F) << j << " " << i;
      }
      const bool started = i == 1 && std::count(moments.begin(), moments.end(), j) == 1;
      if (!started) {
        EXPECT_EQ(r.c(j, i), 0) << j << " " << i;
      }
    }
  }
  // The Tobit categories count the censoring codes; its second record
  // gathers moments.
  for (float x : {5.0f, 1.0f, 5.0f, 3.0f}) statadd(r.sr, 6, x, InfoLevels{1, 1});
  EXPECT_EQ(r.c(6, 1), 1);
  EXPECT_EQ(r.c(6, 2), 0);
  EXPECT_EQ(r.c(6, 3), 1);
  EXPECT_EQ(r.c(6, 4), 0);
  EXPECT_EQ(r.c(6, 5), 2);
  statadd(r.sr, 7, 2.0f, InfoLevels{1, 1});
  EXPECT_EQ(r.vals(7), (std::vector<float>{1, 2, 4, 2, 2}));
}

TEST(StatisticsRecords, TobitCategories) {
  const struct {
    std::string limits;
    int n;
    std::vector<float> cats;
  } k[] = {
      {"LOWER LIMIT = 0; UPPER LIMIT = T1;", 20, {1, 2, 3, 4, 5}},
      {"UPPER LIMIT = 100;", 20, {3, 4, 5, F, F}},
      {"LOWER LIMIT = T2;", 20, {1, 2, 3, F, F}},
      // Categories beyond the record's slots are not preset.
      {"LOWER LIMIT = 0; UPPER LIMIT = T1;", 3, {1, 2, 3}},
      {"UPPER LIMIT = 100;", 2, {3, 4}},
  };
  // A logit model first: its block stays in the frequency form.
  for (const auto& c : k) {
    testutil::ModelWorld w;
    readstatmodels(w, {{"OUTCOME = Y; MODEL = X;", logitreader},
                       {"OUTCOME = Y; " + c.limits + " MODEL = " + e + ";", tobitreader}});
    Recs r(c.n, w.lim.maxstatvar);
    statsprep(r.sr, w.t, 2, InfoLevels{1, 1});
    std::int64_t s = 0, q = 0;
    statvarblock(w.t.statvarptr(2), w.lim.maxstatvar, s, q);
    ASSERT_EQ(s, 3) << c.limits;  // after the logit model's two slots
    EXPECT_EQ(r.c(1, 1), 0) << c.limits;
    EXPECT_EQ(r.vals(s), c.cats) << c.limits << c.n;
    // The next record begins untouched by the categories, ready for moments.
    EXPECT_EQ(r.c(s + 1, 1), -1) << c.limits << c.n;
    for (std::int64_t i = 1; i <= std::min(c.n, 5); ++i)
      EXPECT_EQ(r.v(s + 1, i), F) << c.limits << c.n;
  }
}

// A block that does not lie inside the records is an internal error.
TEST(StatisticsRecords, BlockOutsideTheRecords) {
  testutil::ModelWorld w;
  readstatmodels(w, {{"OUTCOME = LOG(Y); MODEL = X + " + e + ";", continreader}});
  Recs r(20, w.lim.maxstatvar);
  const auto run = testutil::runctl("", [&] {
    statsprep(r.sr, w.t, 1, InfoLevels{1, 1});
    w.t.statvarptr(1) = statvarcode(49, 2, w.lim.maxstatvar, {1, 1});
    statsprep(r.sr, w.t, 1, InfoLevels{1, 1});  // records 49 and 50: fine
    w.t.statvarptr(1) = statvarcode(49, 3, w.lim.maxstatvar, {1, 1});
    statsprep(r.sr, w.t, 1, InfoLevels{0, 1});
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.screen, valstatsbug);
  EXPECT_EQ(run.file, "");
  EXPECT_EQ(r.c(49, 1), -1);
}

// ---- the data-structure records -------------------------------------------------------

TEST(StructureFrequencies, Counts) {
  std::vector<float> structs{3, 7, 12};
  std::vector<std::int32_t> counts(9, 0);
  DsFreq f{Table<const float>(structs.data(), 3), Table<std::int32_t>(counts.data(), 9)};
  const auto ok = testutil::runctl("", [&] {
    dsfreqadd(f, 1, 7);
    dsfreqadd(f, 1, 7);
    dsfreqadd(f, 1, 3);
    dsfreqadd(f, 2, 12);
    dsfreqadd(f, 3, 3);
    dsfreqadd(f, 3, 12);
  });
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 0, 0, 0, 1, 1, 0, 1}));
  // A number that is not one of the data set's, and a record that is not one
  // of the three.
  for (const auto& [j, sn] : {std::pair{2, 5}, std::pair{0, 3}, std::pair{4, 3}}) {
    const auto run = testutil::runctl("", [&] { dsfreqadd(f, j, sn); });
    EXPECT_EQ(run.status, 1) << j << " " << sn;
    EXPECT_EQ(run.screen, valstatsbug);
    EXPECT_EQ(run.file, valstatsbug);
  }
  EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 0, 0, 0, 1, 1, 0, 1}));
}

// ---- the listed variables of the current record -----------------------------------------

// Every record of level lev of the observation just read, visited in tree
// order with the record view's position set.
void eachrecord(const testutil::ObsWorld& w, int lev, const std::function<void(DataRec&)>& body) {
  DataRec d = w.rec();
  std::int32_t pos[3] = {1, 0, 0};
  d.pos = pos;
  const int* nt = w.o.nodetab.data();
  if (lev == 1) return body(d);
  for (pos[1] = 1; pos[1] <= d.k; ++pos[1]) {
    if (lev == 2) {
      body(d);
      continue;
    }
    const int n3 = branchsize(2, pos, 3, d.s, nt);
    for (pos[2] = 1; pos[2] <= n3; ++pos[2]) body(d);
  }
}

TEST(StatisticsVariables, ThreeLevels) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  testutil::ObsWorld w;
  // NVARS 9: codes level x 10 + index; region 13, _branch2 21, age 22, girl
  // 23, month 31, weight 32; record 7 gathers moments.
  const std::vector<std::int32_t> codes{13, 21, 22, 23, 31, 32};
  Recs r(20, 8);
  std::fill(r.val.begin(), r.val.end(), F);
  std::fill(r.cnt.begin(), r.cnt.end(), 0);
  r.cnt[6 * 20] = -1;
  const auto run = w.run(t, "fam", [&] {
    for (int n = 1; n <= 2; ++n) {
      rdobs(w.src, n, w.o, InfoLevels{1, 1});
      eachrecord(w, 3, [&](DataRec& d) {
        statsvars(6, 9, Table<const std::int32_t>(codes.data(), 6), r.sr, 2, d);
      });
    }
  });
  ASSERT_EQ(run.status, 0) << run.screen;
  auto freq = [&](std::int64_t j) {
    StatFreq f;
    for (int i = 1; i <= 20 && !(r.c(j, i) == 0 && r.v(j, i) == F); ++i)
      f.emplace_back(r.v(j, i), r.c(j, i));
    return f;
  };
  EXPECT_EQ(freq(1), StatFreq{});
  EXPECT_EQ(freq(2), (StatFreq{{1.0f, 3}, {2.0f, 1}}));
  EXPECT_EQ(freq(3), (StatFreq{{1.0f, 3}, {2.0f, 1}}));
  EXPECT_EQ(freq(4), (StatFreq{{4.0f, 2}, {6.0f, 1}, {2.0f, 1}}));
  EXPECT_EQ(freq(5), (StatFreq{{1.0f, 3}, {0.0f, 1}}));
  EXPECT_EQ(freq(6), (StatFreq{{3.0f, 2}, {5.0f, 1}, {7.0f, 1}}));
  EXPECT_EQ(r.vals(7), (std::vector<float>{4, 61, 989, 11, 20}));
  EXPECT_EQ(freq(8), StatFreq{});
}

TEST(StatisticsVariables, TwoLevels) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", "LEVEL 1 VAR = x; LEVEL 2 VAR = y z;\n",
                                  "7 1 2 3\n7 1 4 5\n8 2 6 7\n9 3 8 9\n9 3 10 11\n9 3 12 13\n"),
            0);
  testutil::ObsWorld w;
  // NVARS 6: x 10, y 16, z 17; five slots, so that y and z turn to moments
  // at their sixth value.
  const std::vector<std::int32_t> codes{10, 16, 17};
  Recs r(5, 3);
  std::fill(r.val.begin(), r.val.end(), F);
  std::fill(r.cnt.begin(), r.cnt.end(), 0);
  const auto run = w.run(t, "two", [&] {
    for (int n = 1; n <= 3; ++n) {
      rdobs(w.src, n, w.o, InfoLevels{1, 1});
      eachrecord(w, 2, [&](DataRec& d) {
        statsvars(3, 6, Table<const std::int32_t>(codes.data(), 3), r.sr, 1, d);
      });
    }
  });
  ASSERT_EQ(run.status, 0) << run.screen;
  EXPECT_EQ(r.vals(1), (std::vector<float>{1, 2, 3, F, F}));
  EXPECT_EQ(r.c(1, 1), 2);
  EXPECT_EQ(r.c(1, 2), 1);
  EXPECT_EQ(r.c(1, 3), 3);
  EXPECT_EQ(r.c(2, 1), -2);
  EXPECT_EQ(r.vals(2), directmoments({2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(r.vals(3), directmoments({3, 5, 7, 9, 11, 13}));
}

// A code below 1 in the list, or one that names no variable of the record,
// is an internal error, reported to the output file and the screen.
TEST(StatisticsVariables, BadCodes) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  for (std::int32_t bad : {0, -1, 40 + 1, 10, 24, 33}) {
    testutil::ObsWorld w;
    w.set.fileinfolvl = 0;  // the stop ignores the levels
    w.set.scrinfolvl = 0;
    const std::vector<std::int32_t> codes{13, bad};
    Recs r(20, 2);
    std::fill(r.val.begin(), r.val.end(), F);
    std::fill(r.cnt.begin(), r.cnt.end(), 0);
    const auto run = w.run(t, "fam", [&] {
      rdobs(w.src, 1, w.o, InfoLevels{0, 0});
      eachrecord(w, 3, [&](DataRec& d) {
        statsvars(2, 9, Table<const std::int32_t>(codes.data(), 2), r.sr, 1, d);
      });
    });
    EXPECT_EQ(run.status, 1) << bad;
    EXPECT_EQ(run.screen, valstatsbug) << bad;
    EXPECT_EQ(run.file, valstatsbug) << bad;
    // The slot before the bad one was fed.
    EXPECT_EQ(r.c(1, 1), 1) << bad;
  }
}

}  // namespace
}  // namespace kez
