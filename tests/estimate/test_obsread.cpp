// Reading the observations of a data set made by kezprep for the data pass:
// the storage sized by the trailer, every observation read in turn, the
// refusal of records that disagree with the trailer or with themselves, the
// check of the level-2 branch numbers, and the record view built from what
// was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/dstree.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/obsworld.h"

namespace kez {
namespace {

using testutil::ObsWorld;
using testutil::TempDir;

// Two levels: observations 7 (two branches), 8 (one) and 9 (three), each
// branch with its values y and z.
int twolevels(const TempDir& t, const std::string& stem = "two") {
  return testutil::makedataset(t, stem, "LEVEL 1 VAR = x; LEVEL 2 VAR = y z;\n",
                               "7 1 2 3\n7 1 4 5\n8 2 6 7\n9 3 8 9\n9 3 10 11\n9 3 12 13\n");
}

// One level: three observations of the values a and b.
int obsonelevel(const TempDir& t, const std::string& stem = "one") {
  return testutil::makedataset(t, stem, "VAR = a b;\n", "1001 1 2\n1002 3 4\n1003 5 6\n");
}

template <class T>
std::vector<T> first(const Table<T>& t, std::int64_t n) {
  return std::vector<T>(t.data(), t.data() + n);
}

// ---- the framed records of a data set file, for patching its bytes --------------

std::vector<std::string> records(const std::string& bytes) {
  std::vector<std::string> recs;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    const std::uint32_t n = get32(reinterpret_cast<const unsigned char*>(bytes.data() + p));
    recs.push_back(bytes.substr(p + 4, n));
    p += 8 + n;
  }
  return recs;
}

std::string framed(const std::vector<std::string>& recs) {
  std::string out;
  for (const std::string& r : recs) {
    unsigned char len[4];
    put32(len, static_cast<std::uint32_t>(r.size()));
    const std::string l(reinterpret_cast<const char*>(len), 4);
    out += l + r + l;
  }
  return out;
}

// Sets the 0-based word w of a record to v (an integer or a real).
template <class T>
void setword(std::string& rec, int w, T v) {
  unsigned char b[4];
  put32(b, std::bit_cast<std::uint32_t>(v));
  rec.replace(static_cast<std::size_t>(4 * w), 4, reinterpret_cast<const char*>(b), 4);
}

// Rewrites the file's records through `patch`.
template <class F>
void patchfile(const TempDir& t, const std::string& file, F patch) {
  std::vector<std::string> recs = records(testutil::slurp(t.file(file)));
  patch(recs);
  testutil::put(t.file(file), framed(recs));
}

const std::string obsbug =
    "\nERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

std::string readerror(int n) {
  return "\nERROR in reading the data set at observation " + std::to_string(n) + ".\n";
}

// ---- reading ------------------------------------------------------------------------

TEST(ObservationReader, ThreeLevels) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  ObsWorld w;
  const auto r = w.run(t, "fam", [&] {
    // The largest observation: R 16, S 4, K 2 with two deeper levels.
    const ObsSizes z = obssizes(w.src.desc);
    EXPECT_EQ(z.valvec, 16);
    EXPECT_EQ(z.nodetab, 8);
    EXPECT_EQ(z.structno, 2);
    EXPECT_EQ(z.lvloff, 4);

    rdobs(w.src, 1, w.o, InfoLevels{1, 1});
    EXPECT_EQ(w.o.obsno, 1);
    EXPECT_EQ(w.o.a.id, 1001);
    EXPECT_EQ(w.o.a.k, 2);
    EXPECT_EQ(w.o.a.s, 4);
    EXPECT_EQ(w.o.a.r, 16);
    EXPECT_EQ(first(w.o.structno, 2), (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(first(w.o.nodetab, 8), (std::vector<std::int32_t>{1, 2, 2, 1, 2, 3, 0, 0}));
    EXPECT_EQ(first(w.o.lvloff, 4), (std::vector<std::int32_t>{4, 7, 11, 14}));
    EXPECT_EQ(first(w.o.valvec, 16), (std::vector<float>{1001, 1, 1, 30000, 1, 4, 1, 3, 12, 3,
                                                          18, 2, 6, 0, 5, 20}));
    chklevels(w.o, 3, InfoLevels{1, 1});

    // The smaller observation after it, in the same storage.
    rdobs(w.src, 2, w.o, InfoLevels{1, 1});
    EXPECT_EQ(w.o.obsno, 2);
    EXPECT_EQ(w.o.a.id, 1002);
    EXPECT_EQ(w.o.a.k, 1);
    EXPECT_EQ(w.o.a.r, 9);
    EXPECT_EQ(first(w.o.nodetab, 6), (std::vector<std::int32_t>{1, 1, 1, 2, 3, 0}));
    EXPECT_EQ(first(w.o.lvloff, 2), (std::vector<std::int32_t>{4, 7}));
    EXPECT_EQ(first(w.o.valvec, 9), (std::vector<float>{1002, 1, 2, 41000, 1, 2, 1, 7, 11}));
    chklevels(w.o, 3, InfoLevels{1, 1});
  });
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.screen, "");
  EXPECT_EQ(r.file, "");
}

TEST(ObservationReader, TwoLevelsAndOneLevel) {
  TempDir t;
  ASSERT_EQ(twolevels(t), 0);
  ASSERT_EQ(obsonelevel(t), 0);
  {
    ObsWorld w;
    const auto r = w.run(t, "two", [&] {
      const ObsSizes z = obssizes(w.src.desc);
      EXPECT_EQ(z.structno, 3);
      EXPECT_EQ(z.lvloff, 3);
      const std::int32_t ids[] = {7, 8, 9}, ks[] = {2, 1, 3};
      for (int n = 1; n <= 3; ++n) {
        rdobs(w.src, n, w.o, InfoLevels{1, 1});
        EXPECT_EQ(w.o.a.id, ids[n - 1]);
        EXPECT_EQ(w.o.a.k, ks[n - 1]);
        chklevels(w.o, 2, InfoLevels{1, 1});
      }
      EXPECT_EQ(first(w.o.lvloff, 3), (std::vector<std::int32_t>{3, 6, 9}));
      EXPECT_EQ(first(w.o.valvec, 12),
                (std::vector<float>{9, 1, 3, 1, 8, 9, 2, 10, 11, 3, 12, 13}));
    });
    EXPECT_EQ(r.status, 0) << r.screen;
  }
  {
    // With one level the structure-number table is sized by the largest
    // node table less its two top nodes, and there are no level offsets.
    ObsWorld w;
    const auto r = w.run(t, "one", [&] {
      const ObsSizes z = obssizes(w.src.desc);
      EXPECT_EQ(z.structno, w.src.desc.maxs - 2);
      EXPECT_EQ(z.lvloff, 0);
      for (int n = 1; n <= 3; ++n) {
        rdobs(w.src, n, w.o, InfoLevels{1, 1});
        EXPECT_LE(w.o.a.k, z.structno);
        chklevels(w.o, 1, InfoLevels{1, 1});
        EXPECT_EQ(first(w.o.valvec, 4),
                  (std::vector<float>{1000.0f + n, 1, 2.0f * n - 1, 2.0f * n}));
      }
    });
    EXPECT_EQ(r.status, 0) << r.screen;
  }
}

// Records that disagree with the trailer or with themselves, and reading
// past the observations, end the run with the read-error message before
// the observation is used.
TEST(ObservationReader, ReadErrors) {
  using Recs = std::vector<std::string>;
  // Records of fam.dat: 0 and 1 observation 1 (A, B), 2 and 3 observation 2,
  // then the trailer: 4 the date, 5 the version, 6 the counts.
  struct Case {
    const char* what;
    void (*patch)(Recs&);
    int nread;  // observations asked for
    int failat;
  } const cases[] = {
      {"K above the largest K", [](Recs& r) { setword(r[0], 1, 3); }, 1, 1},
      {"S above the largest S", [](Recs& r) { setword(r[2], 2, 5); }, 2, 2},
      {"R above the largest R", [](Recs& r) { setword(r[0], 3, 17); }, 1, 1},
      {"negative R", [](Recs& r) { setword(r[2], 3, -1); }, 2, 2},
      {"record B one word short", [](Recs& r) { r[3].resize(r[3].size() - 4); }, 2, 2},
      {"record B one word long", [](Recs& r) { r[1] += std::string(4, '\0'); }, 1, 1},
      {"record A one word short", [](Recs& r) { r[2].resize(12); }, 2, 2},
      {"R that disagrees with the tree", [](Recs& r) { setword(r[2], 3, 8); }, 2, 2},
      {"a structure number not in the trailer", [](Recs& r) { setword(r[1], 0, 4); }, 1, 1},
      // The counts claim three observations: the third read meets the trailer.
      {"the end of the observations", [](Recs& r) { setword(r[6], 1, 3); }, 3, 3},
      // The counts claim one: the trailer must follow it.
      {"no trailer after the last observation", [](Recs& r) { setword(r[6], 1, 1); }, 1, 1},
      // Beyond the data set's own count nothing is read.
      {"past the last observation", [](Recs&) {}, 3, 3},
  };
  for (const Case& c : cases) {
    TempDir t;
    ASSERT_EQ(testutil::families(t, "fam"), 0);
    patchfile(t, "fam.dat", c.patch);
    ObsWorld w;
    int done = 0;
    const auto r = w.run(t, "fam", [&] {
      for (int n = 1; n <= c.nread; ++n) {
        rdobs(w.src, n, w.o, InfoLevels{1, 1});
        done = n;
      }
    });
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(done, c.failat - 1) << c.what;
    EXPECT_EQ(r.screen, readerror(c.failat)) << c.what;
    EXPECT_EQ(r.file, readerror(c.failat)) << c.what;
  }
}

TEST(ObservationReader, ReadErrorRouting) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  const struct {
    int filelvl, scrlvl;
    bool file, screen;
  } k[] = {{1, 1, true, true}, {0, 3, false, true}, {5, 0, true, false}, {0, 0, false, false}};
  for (const auto& c : k) {
    ObsWorld w;
    const auto r = w.run(t, "fam", [&] { rdobs(w.src, 3, w.o, InfoLevels{c.filelvl, c.scrlvl}); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.file, c.file ? readerror(3) : "");
    EXPECT_EQ(r.screen, c.screen ? readerror(3) : "");
  }
}

// A _branch2 value that is not its branch's number is a damaged data set:
// the read error of the observation.
TEST(ObservationReader, BranchNumbers) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  ASSERT_EQ(twolevels(t), 0);
  // In the file: branch 2 of observation 1 (value 12) says 5.
  patchfile(t, "fam.dat", [](std::vector<std::string>& r) {
    setword(r[1], 2 + 8 + 4 + 11, 5.0f);  // K, 2S and 2K words precede the values
  });
  ObsWorld w;
  bool read = false;
  auto r = w.run(t, "fam", [&] {
    rdobs(w.src, 1, w.o, InfoLevels{1, 1});
    read = true;
    EXPECT_EQ(w.o.valvec(12), 5.0f);
    chklevels(w.o, 3, InfoLevels{1, 1});
  });
  EXPECT_TRUE(read);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "\nERROR in reading the data set at observation 1.\n");
  EXPECT_EQ(r.file, "\nERROR in reading the data set at observation 1.\n");

  // In memory, each branch of a two-level observation in turn; the stop
  // follows the info levels.
  for (int b = 1; b <= 3; ++b) {
    ObsWorld v;
    r = v.run(t, "two", [&] {
      for (int n = 1; n <= 3; ++n) rdobs(v.src, n, v.o, InfoLevels{1, 1});
      chklevels(v.o, 2, InfoLevels{1, 1});
      v.o.valvec(v.o.lvloff(b) + 1) = b == 1 ? 0.0f : static_cast<float>(b - 1);
      chklevels(v.o, 2, InfoLevels{0, 1});
    });
    EXPECT_EQ(r.status, 1) << b;
    EXPECT_EQ(r.screen, "\nERROR in reading the data set at observation 3.\n") << b;
    EXPECT_EQ(r.file, "") << b;
  }
}

// The record view finds each variable of the record being visited.
TEST(ObservationReader, RecordView) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  ObsWorld w;
  const auto r = w.run(t, "fam", [&] {
    rdobs(w.src, 1, w.o, InfoLevels{1, 1});
    DataRec d = w.rec();
    EXPECT_EQ(d.nlev, 3);
    EXPECT_EQ(d.nvars, 9);
    EXPECT_EQ(d.names[4], "_branch2");
    EXPECT_EQ(d.obsno, 1);
    EXPECT_EQ(d.id, 1001);
    EXPECT_EQ(d.k, 2);
    EXPECT_EQ(d.s, 4);
    EXPECT_EQ(d.r, 16);
    EXPECT_EQ(d.dsno, 0);
    EXPECT_EQ(d.varcount[2], 2);
    EXPECT_EQ(d.varfirst[1], 5);
    // Visits (1,1), (1,2) and (2,1): income, age, _branch2, month, weight.
    const struct {
      std::int32_t pos[3];
      float income, age, branch, month, weight;
    } k[] = {{{1, 1, 1}, 30000, 4, 1, 3, 12},
             {{1, 1, 2}, 30000, 4, 1, 3, 18},
             {{1, 2, 1}, 30000, 6, 2, 5, 20}};
    for (const auto& c : k) {
      d.pos = c.pos;
      EXPECT_EQ(d.value(1, 4), c.income);
      EXPECT_EQ(d.value(2, 2), c.age);
      EXPECT_EQ(d.value(2, 1), c.branch);
      EXPECT_EQ(d.value(3, 1), c.month);
      EXPECT_EQ(d.value(3, 2), c.weight);
    }
    // No such structure.
    recstruct(d, w.ds, 2, InfoLevels{0, 1});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, obsbug);
  EXPECT_EQ(r.file, "");
}

}  // namespace
}  // namespace kez
