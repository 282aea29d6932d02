// The data pass end to end in process: small raw data sets converted by the
// whole program and their data sets compared byte for byte with images
// assembled here from the format (only the creation date is taken from the
// file); the observation limit and an empty data file; a data set that is
// replaced only by a complete one; and the closing notes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "common/specials.h"
#include "prep/prepdrive.h"
#include "prep/prepstats.h"
#include "dsimage.h"
#include "preptest.h"

using namespace kez;
using namespace preptest;
using namespace dsimage;

namespace {

// Summary statistics of one variable from its raw values, by their definitions.
struct Stat {
  double mean, sd, min, max;
};
Stat stat(std::initializer_list<double> vals) {
  const double n = static_cast<double>(vals.size());
  double sum = 0, ss = 0;
  for (double x : vals) {
    sum += x;
    ss += x * x;
  }
  const double lo = *std::min_element(vals.begin(), vals.end());
  const double hi = *std::max_element(vals.begin(), vals.end());
  const double mean = lo == hi ? lo : sum / n;
  double sd = dnan();
  if (vals.size() > 1) sd = lo == hi ? 0.0 : std::sqrt(std::max(0.0, (ss / n - mean * mean) * n / (n - 1)));
  return {mean, sd, lo, hi};
}

// The statistics of a name pooled over its occurrences, each given with its
// count and its own statistics, by the pooling rule of the data sets.
Stat pooled(std::initializer_list<std::pair<int, Stat>> occ) {
  double ntot = 0, s1 = 0, s2 = 0, lo = 0, hi = 0;
  bool any = false;
  for (const auto& [n, st] : occ) {
    ntot += n;
    if (n == 0) continue;
    s1 += st.mean * n;
    s2 += st.mean * st.mean * n;
    if (n > 1) s2 += static_cast<double>(n - 1) * st.sd * st.sd;
    lo = any ? std::min(lo, st.min) : st.min;
    hi = any ? std::max(hi, st.max) : st.max;
    any = true;
  }
  const double mean = s1 / ntot;
  double sd = dnan();
  if (ntot > 1)
    sd = lo == hi ? 0.0
                  : std::sqrt(std::max(0.0, (s2 / ntot - mean * mean) * ntot / (ntot - 1)));
  return {mean, sd, lo, hi};
}

// T8: the names, the subtracted values (none when codes is empty), and the
// statistics of each name.
std::string namesandstats(const std::vector<std::string>& names, const std::vector<Stat>& st,
                          const std::vector<float>& codes = {}) {
  Bytes t;
  for (const auto& n : names) t.text(n + std::string(8 - n.size(), ' '));
  for (std::size_t i = 0; i < names.size(); ++i) t.f32(codes.empty() ? 0.0f : codes[i]);
  for (const Stat& s : st) t.f64(s.mean);
  for (const Stat& s : st) t.f64(s.sd);
  for (const Stat& s : st) t.f64(s.min);
  for (const Stat& s : st) t.f64(s.max);
  return frame(t);
}

const std::regex drivedate("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");

// Compares a data set with the image of its observation records and of its
// trailer after T1; T1 must hold a date, which is the only part not compared.
void expectdataset(const std::string& got, const std::string& obs, const std::string& rest) {
  readback(got);
  ASSERT_GE(got.size(), obs.size() + 32);
  const std::string date = got.substr(obs.size() + 4, 24);
  EXPECT_TRUE(std::regex_match(date, drivedate)) << date;
  const std::string want = obs + frame(Bytes().text(date)) + rest;
  EXPECT_EQ(got.size(), want.size());
  const auto gr = records(got), wr = records(want);
  ASSERT_EQ(gr.size(), wr.size());
  ASSERT_GE(gr.size(), 8u);
  // Every record byte for byte but the statistics of the last: the names
  // and subtracted values of T8 too, its means, standard deviations, minima
  // and maxima to rounding (the reference sums in another order).
  const std::size_t last = gr.size() - 1;
  for (std::size_t i = 0; i < last; ++i) EXPECT_TRUE(gr[i] == wr[i]) << "record " << i + 1;
  const std::size_t nvars = static_cast<std::size_t>(word(gr[last - 5], 2));
  const std::string &g8 = gr[last], &w8 = wr[last];
  ASSERT_EQ(g8.size(), w8.size());
  ASSERT_EQ(g8.size(), 44 * nvars);
  EXPECT_TRUE(g8.substr(0, 12 * nvars) == w8.substr(0, 12 * nvars)) << "names and codes";
  for (std::size_t k = 0; k < 4 * nvars; ++k) {
    double a = 0, b = 0;
    std::memcpy(&a, g8.data() + 12 * nvars + 8 * k, 8);
    std::memcpy(&b, w8.data() + 12 * nvars + 8 * k, 8);
    if (std::isnan(b) || !std::isfinite(b)) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << "statistic " << k;
    } else {
      EXPECT_NEAR(a, b, 1e-13 * std::fabs(b)) << "statistic " << k;
    }
  }
}

// A data set the run wrote, after it was read back through the reader.
std::string dataset(const std::string& path) {
  const std::string img = slurp(path);
  readback(img);
  return img;
}

// The summary file of the run against its golden copy under
// fixtures/prep/golden, the creation dates masked on both sides; the screen
// shows the same text.
void expectsummary(const std::string& screen, const std::string& golden,
                   const std::string& sumfile = "run.sum") {
  const std::string got = slurp(sumfile);
  const std::string want =
      slurp((std::filesystem::path(KEZ_FIXTURES) / "prep" / "golden" / golden).string());
  ASSERT_FALSE(want.empty()) << golden;
  EXPECT_EQ(std::regex_replace(got, drivedate, "<date>"),
            std::regex_replace(want, drivedate, "<date>"));
  EXPECT_EQ(screen, got);
}

int run(const std::vector<std::string>& args, std::string& screen) {
  PrepState st;
  return runprep(st, args, screen);
}

}  // namespace

TEST(PrepDrive, ThreeLevelsWithIdFile) {
  // Families (level 1: region, income) with children (level 2: age, girl)
  // and the children's visits (level 3: month, weight). The ID file names
  // family 102, which has no records: it is skipped without a message. Each
  // record holds the family ID, the child's number of visits, the family's
  // values again, the child's values and those of each visit.
  WorkDir wd;
  put("run.kzp",
      "ID FILE = ids.txt;\n"
      "ASCII DATA FILES = kids.txt;\n"
      "LEVEL 1 VAR = region income;\n"
      "LEVEL 2 VAR = age girl;\n"
      "LEVEL 3 VAR = month weight;\n");
  put("ids.txt", "101\n102\n103\n");
  put("kids.txt",
      "101 2  1 35000  4 0   3 16.5  9 18.0\n"
      "101 1  1 35000  7 1   5 22.0\n"
      "103 0  2 41000.5  2 1\n"
      "103 3  2 41000.5  10 0   1 30.5  6 31.0  12 33.25\n");
  std::string screen;
  ASSERT_EQ(run({"run"}, screen), 0) << screen;

  std::string obs;
  // Family 101: two children, with 2 and 1 visits. Node table (S = 4):
  // child counts 1, K, then the visits of each child; first children 2, 3,
  // and 0 for the children (their visits are not nodes). Level offsets per
  // child: _branch2 at 4 and the visits at 7; then 11 and 14.
  obs += frame(Bytes().i32s({101, 2, 4, 16}));
  obs += frame(Bytes()
                   .i32s({0, 0})
                   .i32s({1, 2, 2, 1, 2, 3, 0, 0})
                   .i32s({4, 7, 11, 14})
                   .f32s({101, 1, 1, 35000, 1, 4, 0, 3, 16.5f, 9, 18, 2, 7, 1, 5, 22}));
  // Family 103: a child without visits, then one with 3; the running
  // position goes on from child to child.
  obs += frame(Bytes().i32s({103, 2, 4, 16}));
  obs += frame(Bytes()
                   .i32s({0, 0})
                   .i32s({1, 2, 0, 3, 2, 3, 0, 0})
                   .i32s({4, 7, 7, 10})
                   .f32s({103, 1, 2, 41000.5f, 1, 2, 1, 2, 10, 0, 1, 30.5f, 6, 31, 12, 33.25f}));

  std::string rest;
  rest += frame(Bytes().i32(2095));
  rest += frame(Bytes().i32s({1, 2, 9, 3, 16, 4}));
  // Branch maxima (i, j), i outer: (1,2) children per family, (1,3) visits
  // per family, (2,2) nothing, (2,3) visits per child.
  rest += frame(Bytes().i32s({2, 3, 0, 3}));
  rest += frame(Bytes().i32(0));
  rest += frame(Bytes().i32(3));
  rest += frame(Bytes().i32s({4, 3, 2, 1, 5, 8}));
  rest += namesandstats({"_id", "_one", "region", "income", "_branch2", "age", "girl", "month",
                         "weight"},
                        {stat({101, 103}), stat({1, 1}), stat({1, 2}), stat({35000, 41000.5}),
                         stat({1, 2, 1, 2}), stat({4, 7, 2, 10}), stat({0, 1, 1, 0}),
                         stat({3, 9, 5, 1, 6, 12}), stat({16.5, 18, 22, 30.5, 31, 33.25})});
  expectdataset(slurp("run.dat"), obs, rest);
  expectsummary(screen, "threelevel.sum");
  // Nothing temporary is left beside it.
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"ids.txt", "kids.txt", "run.dat", "run.kzp",
                                                  "run.sum"}));
}

TEST(PrepDrive, TwoStructuresOverTwoFiles) {
  // Structure 7 has two levels (p, q), structure 3 three (r; t). The records
  // of one observation lie in both files, those of a.txt first; the IDs come
  // from a.txt. Statistics are kept per structure.
  WorkDir wd;
  put("run.kzp",
      "ASCII DATA FILES = a.txt b.txt;\n"
      "OPTION CROSSMEANS = NO;\n"
      "LEVEL 1 VAR = x;\n"
      "DATA STRUCTURE = 7;\n"
      "  LEVEL 2 VAR = p q;\n"
      "DATA STRUCTURE = 3;\n"
      "  LEVEL 2 VAR = r;\n"
      "  LEVEL 3 VAR = t;\n");
  put("a.txt",
      "1 7 5 10 11\n"
      "1 3 2 5 20 1 2\n"
      "2 3 0 6 21\n");
  put("b.txt",
      "1 7 5 12 13\n"
      "2 7 6 14 15\n");
  std::string screen;
  ASSERT_EQ(run({"run"}, screen), 0) << screen;

  std::string obs;
  // Observation 1: branches of structures 7, 3, 7; only the structure-3
  // branch has level-3 branches (2), and its level-3 offset is the only one
  // that is not 0.
  obs += frame(Bytes().i32s({1, 3, 5, 13}));
  obs += frame(Bytes()
                   .i32s({7, 3, 7})
                   .i32s({1, 3, 0, 2, 0, 2, 3, 0, 0, 0})
                   .i32s({3, 0, 6, 8, 10, 0})
                   .f32s({1, 1, 5, 1, 10, 11, 2, 20, 1, 2, 3, 12, 13}));
  // Observation 2: a structure-3 branch without level-3 branches, then a
  // structure-7 branch.
  obs += frame(Bytes().i32s({2, 2, 4, 8}));
  obs += frame(Bytes()
                   .i32s({3, 7})
                   .i32s({1, 2, 0, 0, 2, 3, 0, 0})
                   .i32s({3, 5, 5, 0})
                   .f32s({2, 1, 6, 1, 21, 2, 14, 15}));

  std::string rest;
  rest += frame(Bytes().i32(2095));
  rest += frame(Bytes().i32s({2, 2, 9, 3, 13, 5}));
  rest += frame(Bytes().i32s({3, 2, 0, 2}));
  // T5 to T7: declared numbers in statement order, depths, values per
  // branch of each structure and level, and where each block's names begin.
  rest += frame(Bytes().i32s({7, 3}));
  rest += frame(Bytes().i32s({2, 3}));
  rest += frame(Bytes().i32s({3, 3, 3, 2, 1, 1, 4, 1, 7, 9}));
  rest += namesandstats({"_id", "_one", "x", "_branch2", "p", "q", "_branch2", "r", "t"},
                        {stat({1, 2}), stat({1, 1}), stat({5, 6}), stat({1, 3, 2}),
                         stat({10, 12, 14}), stat({11, 13, 15}), stat({2, 1}), stat({20, 21}),
                         stat({1, 2})});
  expectdataset(slurp("run.dat"), obs, rest);
  expectsummary(screen, "twostructures.sum");
}

TEST(PrepDrive, FreeFormatRecordsAndOneLevel) {
  // One level: two records of ID 4 give K = 2 and R = NV1 + 2. A record may
  // run on over lines and use commas; the rest of its last line is skipped.
  WorkDir wd;
  put("run.kzp", "ASCII DATA FILES = a.txt;\nVAR = u v w;\n");
  put("a.txt",
      "3,1.5,\n"
      "  -2 1e1 99 99\n"
      "\n"
      "4 0 0 0\n"
      "4 0,0,0\n");
  std::string screen;
  ASSERT_EQ(run({"run"}, screen), 0) << screen;
  const auto recs = records(dataset("run.dat"));
  ASSERT_EQ(recs.size(), 12u);
  EXPECT_TRUE(recs[0] == Bytes().i32s({3, 1, 3, 5}).b);
  EXPECT_TRUE(recs[1] == Bytes().i32s({0, 1, 1, 0, 2, 3, 0}).f32s({3, 1, 1.5f, -2, 10}).b);
  EXPECT_TRUE(recs[2] == Bytes().i32s({4, 2, 4, 5}).b);
  EXPECT_TRUE(recs[3] == Bytes().i32s({0, 0, 1, 2, 0, 0, 2, 3, 0, 0}).f32s({4, 1, 0, 0, 0}).b);
  EXPECT_TRUE(recs[6] == Bytes().i32s({1, 2, 5, 1, 5, 4}).b);
  EXPECT_TRUE(recs[7].empty());  // one level: no branch maxima
}

TEST(PrepDrive, ObservationLimitAndEmptyData) {
  struct Row {
    const char* option;
    const char* data;
    int nobs;  // observations in the data set
  } rows[] = {
      {"", "1 5\n2 6\n3 7\n", 3},
      // At least one observation is read.
      {"OPTION OBSERVATIONS = 0;\n", "1 5\n2 6\n3 7\n", 1},
      {"OPTION OBSERVATIONS = 2;\n", "1 5\n2 6\n3 7\n", 2},
      {"OPTION OBSERVATIONS = 9;\n", "1 5\n2 6\n3 7\n", 3},
      // An empty data file: a data set of the trailer alone.
      {"", "", 0},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", std::string("ASCII DATA FILES = a.txt;\n") + r.option + "VAR = x;\n");
    put("a.txt", r.data);
    std::string screen;
    ASSERT_EQ(run({"run"}, screen), 0) << r.option << screen;
    const auto recs = records(dataset("run.dat"));
    ASSERT_EQ(recs.size(), 2u * r.nobs + 8) << r.option;
    const std::string& t3 = recs[2u * r.nobs + 2];
    EXPECT_TRUE(t3.substr(4, 4) == Bytes().i32(r.nobs).b) << r.option;
  }
}

TEST(PrepDrive, IncompleteRunNeverReplacesTheDataSet) {
  WorkDir wd;
  put("run.kzp", "ASCII DATA FILES = a.txt;\nLEVEL 1 VAR = x;\nLEVEL 2 VAR = y;\n");
  put("a.txt", "1 5 1\n1 5 2\n2 6 3\n");
  std::string screen;
  ASSERT_EQ(run({"run"}, screen), 0) << screen;
  const std::string good = dataset("run.dat");
  ASSERT_FALSE(good.empty());

  // A data error after an observation has been written: the run stops, the
  // good data set stays as it was and the temporary one is gone.
  put("a.txt", "1 5 1\n1 5 2\n2 6 3\n2 7 4\n");
  screen.clear();
  EXPECT_EQ(run({"-r", "run"}, screen), 1);
  EXPECT_NE(screen.find("ERROR:  level 1 variables must be equal"), std::string::npos) << screen;
  EXPECT_TRUE(slurp("run.dat") == good);
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.bak", "run.dat", "run.kzp",
                                                  "run.sum"}));

  // A folder in the way of the data set is refused before anything is
  // written, and leaves nothing behind.
  std::filesystem::remove("run.dat");
  std::filesystem::create_directories("run.dat/inside");
  put("a.txt", "1 5 1\n");
  screen.clear();
  EXPECT_EQ(run({"-r", "run"}, screen), 1);
  EXPECT_NE(screen.find("ERROR opening \"run.dat\"; you probably do not have write permission."),
            std::string::npos)
      << screen;
  EXPECT_TRUE(std::filesystem::is_directory("run.dat/inside"));
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.bak", "run.dat", "run.kzp",
                                                  "run.sum"}));
}

TEST(PrepDrive, ClosingNotes) {
  struct Row {
    int irrvalue;
    std::int64_t relequal, nobs;
    int irrcheck, idsorted;
    const char* text;
  } rows[] = {
      {-99, 0, 5, 0, 1, ""},
      {-99, 0, 5, 1, 1,
       " \nNOTE: all irrelevant level 3+ variables are equal to -99.\n"
       "NOTE: relevant level 3+ variables are never equal to -99.\n"},
      {-7, 3, 5, 1, 1,
       " \nNOTE: all irrelevant level 3+ variables are equal to -7.\n"
       "WARNING: 3 level 3+ variables are relevant but equal to -7.\n"},
      {-99, 0, 12, 0, 0,
       " \nWARNING: the IDs are not sorted in increasing order.  There is no reason\n"
       "why they should be, but it may be indicative of a failure to properly\n"
       "match various records into one observation.  Please check that the\n"
       "number of observations (12) is correct.\n"},
  };
  for (const Row& r : rows) {
    std::string sum, screen;
    attachoutput(chout, &sum);
    attachoutput(chscreen, &screen);
    irrnotes(r.irrvalue, r.relequal, r.nobs, r.irrcheck, r.idsorted);
    closech(chout);
    resetstdchannels();
    EXPECT_EQ(screen, r.text);
    EXPECT_EQ(sum, r.text);
  }
}

TEST(PrepDrive, UnsortedIdsAreReportedAtTheEnd) {
  WorkDir wd;
  put("run.kzp", "ASCII DATA FILES = a.txt;\nVAR = x;\n");
  put("a.txt", "5 1\n3 1\n8 1\n");
  std::string screen;
  ASSERT_EQ(run({"run"}, screen), 0);
  const std::string tail =
      " \nWARNING: the IDs are not sorted in increasing order.  There is no reason\n"
      "why they should be, but it may be indicative of a failure to properly\n"
      "match various records into one observation.  Please check that the\n"
      "number of observations (3) is correct.\n";
  ASSERT_GE(screen.size(), tail.size());
  EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
  dataset("run.dat");
}

TEST(PrepDrive, BundledExample) {
  // The README's example converts: six family IDs, of which 1004 has no
  // records, give five observations.
  WorkDir wd;
  const std::filesystem::path ex = std::filesystem::path(KEZ_FIXTURES) / ".." / ".." / "examples";
  for (const char* f : {"families.kzp", "famids.txt", "children.txt"})
    std::filesystem::copy_file(ex / f, f);
  std::string screen;
  ASSERT_EQ(run({"-r", "families"}, screen), 0) << screen;
  const auto recs = records(dataset("families.dat"));
  ASSERT_EQ(recs.size(), 2u * 5 + 8);
  EXPECT_TRUE(recs[12].substr(0, 8) == Bytes().i32s({1, 5}).b);
  EXPECT_TRUE(recs[0] == Bytes().i32s({1001, 2, 4, 20}).b);
}


TEST(PrepDrive, RectangularRecordsCentredOnGivenValues) {
  // Households (level 1: hh) in structure 1 have waves (level 2), persons in
  // up to 2 slots (level 3: age) and jobs in up to 3 slots per person (level
  // 4: job, hrs); structure 2 never occurs. Every record holds all slots:
  // the counts n3 and the job count of each person slot, then the values of
  // every slot; slots beyond a count hold -99, also the job count of a person
  // slot that is itself irrelevant. hh is stored minus 100, job minus 1.5 and
  // the constant wave minus its mean, which leaves exact zeros.
  WorkDir wd;
  put("rect.kzp",
      "ASCII DATA FILES = rect.txt;\n"
      "LEVEL 1 VAR = hh(D=100);\n"
      "DATA STRUCTURE = 1;\n"
      "  LEVEL 2 VAR = wave(D);\n"
      "  LEVEL 3 VAR (NB=2) = age;\n"
      "  LEVEL 4 VAR (NB=3) = job(D=1.5) hrs;\n"
      "DATA STRUCTURE = 2;\n"
      "  LEVEL 2 VAR = ward;\n");
  put("rect.txt",
      // Two persons with 1 and 0 jobs; the second person's age is a
      // relevant -99 and is counted in the closing warning.
      "1 1  2 1 0  101 1  30 -99  4 35 -99 -99 -99 -99  -99 -99 -99 -99 -99 -99\n"
      // One person without jobs; a record may run on over lines.
      "1 1  1 0 -99  101 1  50 -99\n"
      "   -99 -99 -99 -99 -99 -99  -99 -99 -99 -99 -99 -99\n"
      // Nobody: levels 1 and 2 only.
      "2 1  0 -99 -99  102 1  -99 -99  -99 -99 -99 -99 -99 -99  -99 -99 -99 -99 -99 -99\n");
  std::string screen;
  ASSERT_EQ(run({"rect"}, screen), 0) << screen;

  std::string obs;
  // Household 1: S = 2 + 2 waves + 3 persons. The first wave's node has its
  // two persons as nodes 5 and 6, the second's its one as node 7; persons
  // are the deepest nodes (first child 0). Level offsets per wave: _branch2,
  // persons, jobs.
  obs += frame(Bytes().i32s({1, 2, 7, 12}));
  obs += frame(Bytes()
                   .i32s({1, 1})
                   .i32s({1, 2, 2, 1, 1, 0, 0, 2, 3, 5, 7, 0, 0, 0})
                   .i32s({3, 5, 7, 9, 11, 12})
                   .f32s({1, 1, 1, 1, 0, 30, -99, 2.5f, 35, 2, 0, 50}));
  // Household 2: a wave without persons. Its node takes the next free node
  // number as first child although it has no children.
  obs += frame(Bytes().i32s({2, 1, 3, 5}));
  obs += frame(Bytes()
                   .i32s({1})
                   .i32s({1, 1, 0, 2, 3, 4})
                   .i32s({3, 5, 5})
                   .f32s({2, 1, 2, 1, 0}));

  std::string rest;
  rest += frame(Bytes().i32(2095));
  rest += frame(Bytes().i32s({2, 2, 10, 4, 12, 7}));
  // Branch maxima (i, j), j fastest: in a household 2 waves, 3 persons and
  // 1 job; in a wave 2 persons and 1 job; in a person 1 job.
  rest += frame(Bytes().i32s({2, 3, 1, 0, 2, 1, 0, 0, 1}));
  rest += frame(Bytes().i32s({1, 2}));
  rest += frame(Bytes().i32s({4, 2}));
  rest += frame(Bytes().i32s({3, 2, 1, 2, 3, 2, 1, 4, 6, 7, 1, 9}));
  // _branch2 is pooled over both structures (the default with two); ward
  // has no value.
  const Stat branch2 = pooled({{3, stat({1, 2, 1})}, {0, {}}});
  rest += namesandstats(
      {"_id", "_one", "hh", "_branch2", "wave", "age", "job", "hrs", "_branch2", "ward"},
      {stat({1, 2}), stat({1, 1}), stat({101, 102}), branch2, stat({1, 1, 1}),
       stat({30, -99, 50}), stat({4}), stat({35}), branch2, {nodatamean(), dnan(), 0, 0}},
      {0, 0, 100, 0, 1, 0, 1.5f, 0, 0, 0});
  expectdataset(slurp("rect.dat"), obs, rest);
  expectsummary(screen, "rectangular.sum", "rect.sum");
}

TEST(PrepDrive, DeviationsReadTheDataTwiceAndKeepBranchNumbers) {
  // Every variable but y(A) is centred: on its mean, or z on 10. The second
  // pass reads the ID file and both data files again from their start. The
  // branch numbers stay 1, 2, ...; the constant c becomes exact zeros.
  WorkDir wd;
  put("run.kzp",
      "ID FILE = ids.txt;\n"
      "ASCII DATA FILES = a.txt b.txt;\n"
      "OPTION DEVIATIONS;\n"
      "LEVEL 1 VAR = x y(A);\n"
      "LEVEL 2 VAR = c z(D=10);\n"
      "LEVEL 3 VAR = t;\n");
  put("ids.txt", "1\n2\n");
  put("a.txt",
      "1 2  5 7  3 10  1 2\n"
      "2 1  6 7  3 30  4\n");
  put("b.txt", "1 0  5 7  3 20\n");
  std::string screen;
  ASSERT_EQ(run({"run"}, screen), 0) << screen;

  const float tmean = static_cast<float>(7.0 / 3.0);  // t: 1 2 4
  std::string obs;
  obs += frame(Bytes().i32s({1, 2, 4, 12}));
  obs += frame(Bytes()
                   .i32s({0, 0})
                   .i32s({1, 2, 2, 0, 2, 3, 0, 0})
                   .i32s({4, 7, 9, 12})
                   .f32s({1, 1, -0.5f, 7, 1, 0, 0, 1 - tmean, 2 - tmean, 2, 0, 10}));
  obs += frame(Bytes().i32s({2, 1, 3, 8}));
  obs += frame(Bytes()
                   .i32s({0})
                   .i32s({1, 1, 1, 2, 3, 0})
                   .i32s({4, 7})
                   .f32s({2, 1, 0.5f, 7, 1, 0, 20, 4 - tmean}));
  std::string rest;
  rest += frame(Bytes().i32(2095));
  rest += frame(Bytes().i32s({1, 2, 8, 3, 12, 4}));
  rest += frame(Bytes().i32s({2, 2, 0, 2}));
  rest += frame(Bytes().i32(0));
  rest += frame(Bytes().i32(3));
  rest += frame(Bytes().i32s({4, 3, 1, 1, 5, 8}));
  // The statistics describe the raw values; the codes are the subtracted
  // values, 0 for the branch numbers.
  rest += namesandstats({"_id", "_one", "x", "y", "_branch2", "c", "z", "t"},
                        {stat({1, 2}), stat({1, 1}), stat({5, 6}), stat({7, 7}), stat({1, 2, 1}),
                         stat({3, 3, 3}), stat({10, 20, 30}), stat({1, 2, 4})},
                        {0, 0, 5.5f, 0, 0, 3, 10, tmean});
  expectdataset(slurp("run.dat"), obs, rest);
  expectsummary(screen, "deviations.sum");
}

TEST(PrepDrive, CrossMeansPoolNamesOverStructuresAndLevels) {
  // w is a level-2 variable of structure 1 and a level-3 variable of
  // structure 2. Its statistics in the trailer, and the mean it is centred
  // on in both structures, are pooled over its four values; the summary
  // shows each structure's own statistics with the pooled code, then the
  // pooled rows and the warning about the unequal levels.
  WorkDir wd;
  put("run.kzp",
      "ASCII DATA FILES = a.txt;\n"
      "LEVEL 1 VAR = x;\n"
      "DATA STRUCTURE = 1;\n"
      "  LEVEL 2 VAR = w(D) s;\n"
      "DATA STRUCTURE = 2;\n"
      "  LEVEL 2 VAR = u;\n"
      "  LEVEL 3 VAR = w(D);\n");
  put("a.txt",
      "1 1 5  2 8\n"
      "1 2 2  5  1  3 4\n"
      "2 1 6  6 8\n");
  std::string screen;
  ASSERT_EQ(run({"run"}, screen), 0) << screen;
  expectsummary(screen, "crossmeans.sum");

  const auto recs = records(dataset("run.dat"));
  ASSERT_EQ(recs.size(), 2u * 2 + 8);
  // Observation 1: structure-1 branch (x, _branch2, w, s), then the
  // structure-2 branch (_branch2, u, its two w).
  EXPECT_TRUE(recs[1].substr(4 * (2 + 2 * 4 + 2 * 2)) ==
              Bytes().f32s({1, 1, 5, 1, -1.75f, 8, 2, 1, -0.75f, 0.25f}).b);
  EXPECT_TRUE(recs[3].substr(4 * (1 + 2 * 3 + 2)) == Bytes().f32s({2, 1, 6, 1, 2.25f, 8}).b);

  // T8 of 9 names: _id _one x | _branch2 w s | _branch2 u w.
  const std::string& t8 = recs.back();
  const int nv = 9;
  ASSERT_EQ(t8.size(), 8u * nv + 4u * nv + 4u * 8 * nv);
  auto f32 = [&](int i) {
    float v;
    std::memcpy(&v, t8.data() + 8 * nv + 4 * (i - 1), 4);
    return v;
  };
  auto f64 = [&](int block, int i) {
    double v;
    std::memcpy(&v, t8.data() + 12 * nv + 8 * nv * block + 8 * (i - 1), 8);
    return v;
  };
  EXPECT_EQ(f32(5), 3.75f);
  EXPECT_EQ(f32(9), 3.75f);
  EXPECT_EQ(f32(4), 0.0f);  // _branch2 is never centred
  EXPECT_EQ(f32(7), 0.0f);
  for (int i : {5, 9}) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(f64(0, i), 3.75);
    EXPECT_DOUBLE_EQ(f64(1, i), std::sqrt(35.0 / 12.0));  // 2 6 3 4
    EXPECT_EQ(f64(2, i), 2.0);
    EXPECT_EQ(f64(3, i), 6.0);
  }
  // _branch2: 1 1 in structure 1, 2 in structure 2.
  for (int i : {4, 7}) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(f64(0, i), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(f64(1, i), std::sqrt(1.0 / 3.0));
  }
  // Names of one structure keep their own statistics; u's single value has
  // no standard deviation.
  EXPECT_EQ(f64(0, 6), 8.0);
  EXPECT_EQ(f64(1, 6), 0.0);
  EXPECT_TRUE(std::isnan(f64(1, 8)));
}

TEST(PrepDrive, CentredValueBeyondTheSingleRangeIsADataError) {
  // A value minus the value subtracted from it that leaves the single range
  // stops the run, naming the variable and the observation: centred on a
  // given value, on its own mean (the second observation), and under
  // DEVIATIONS at level 2 towards minus infinity. The good data of each row
  // come close to the limit and are converted; the bad data leave the data
  // set of the good run as it was and the summary it wrote as its backup.
  struct Row {
    const char* lists;
    const char* good;
    const char* bad;
    const char* message;
  } rows[] = {
      {"VARIABLES = y c(D=-3e38);\n", "1 0 4e37\n2 1 1\n", "1 0 3e38\n2 1 1\n",
       "ERROR: the value of variable 'c' minus the value subtracted from it\n"
       "(dev=-3.0E+38) is beyond the range of single precision in observation 1\n"
       "(ID=1).\n"},
      {"VARIABLES = y c(D);\n", "11 0 -3e38\n12 1 3e38\n13 1 0\n",
       "11 0 -3e38\n12 1 3e38\n13 1 -3e38\n",
       "ERROR: the value of variable 'c' minus the value subtracted from it\n"
       "(dev=-1.0E+38) is beyond the range of single precision in observation 2\n"
       "(ID=12).\n"},
      {"OPTION DEVIATIONS;\nLEVEL 1 VAR = x;\nLEVEL 2 VAR = c;\n",
       "1 5 3e38\n1 5 -1e38\n2 6 3e38\n", "1 5 3e38\n1 5 -3e38\n2 6 3e38\n",
       "ERROR: the value of variable 'c' minus the value subtracted from it\n"
       "(dev=1.00E+38) is beyond the range of single precision in observation 1\n"
       "(ID=1).\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lists);
    WorkDir wd;
    put("run.kzp", std::string("ASCII DATA FILES = a.txt;\n") + r.lists);
    put("a.txt", r.good);
    std::string screen;
    ASSERT_EQ(run({"run"}, screen), 0) << screen;
    const std::string gooddata = dataset("run.dat");
    const std::string goodsum = slurp("run.sum");

    put("a.txt", r.bad);
    screen.clear();
    EXPECT_EQ(run({"-r", "run"}, screen), 1);
    const std::string message = std::string("\n") + r.message;
    ASSERT_GE(screen.size(), message.size());
    EXPECT_EQ(screen.substr(screen.size() - message.size()), message) << screen;
    EXPECT_TRUE(slurp("run.dat") == gooddata);
    EXPECT_EQ(slurp("run.bak"), goodsum);
    EXPECT_EQ(slurp("run.sum"), screen);
    EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.bak", "run.dat", "run.kzp",
                                                    "run.sum"}));
  }
}

TEST(PrepDrive, RectangularRecordErrorsInTheDataPass) {
  // A record too long for the branch space or the data space, and level-1
  // values that differ between the records of an observation (without the
  // hint, as the data are declared rectangular).
  struct Row {
    const char* option;
    const char* data;
    const char* message;
  } rows[] = {
      {"OPTION MAXIMUM BRANCH SPACE = 2;\n", "1  1 0 -99  5 6  7 -99  1 1 1 1 1 1\n",
       "ERROR: maximum space allocated to store numbers of subbranches in any\n"
       "one level 2 branch (2) is exceeded.\n"},
      {"OPTION MAXIMUM DATA SPACE = 10;\n", "1  1 0 -99  5 6  7 -99  1 1 1 1 1 1\n",
       "ERROR: maximum space allocated to store data values in any one\n"
       "observation (10) is exceeded.\n"},
      {"", "1  0 -99 -99  5 6  -99 -99  -99 -99 -99 -99 -99 -99\n"
           "1  0 -99 -99  4 6  -99 -99  -99 -99 -99 -99 -99 -99\n",
       "ERROR:  level 1 variables must be equal in all records of an\n"
       "observation.  This is violated in observation 1 (ID=1).\n"},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", std::string("ASCII DATA FILES = a.txt;\n") + r.option +
                       "LEVEL 1 VAR = a;\nLEVEL 2 VAR = b;\nLEVEL 3 VAR (NB=2) = c;\n"
                       "LEVEL 4 VAR (NB=3) = d;\n");
    put("a.txt", r.data);
    std::string screen;
    EXPECT_EQ(run({"run"}, screen), 1);
    EXPECT_EQ(screen.substr(0, std::string(r.message).size() + 1), "\n" + std::string(r.message))
        << screen;
    EXPECT_EQ(screen.find("rectangular"), std::string::npos) << screen;
  }
}

TEST(PrepDrive, DataSpaceMessageBeforeAnyValueIsStored) {
  // The value vector holds the data space and no more: _id and _one need
  // two places, _branch2 one more per level-2 branch. A space too small for
  // any of them stops the run with the data-space message, and nothing is
  // stored past the vector (the checked build would see it).
  struct Row {
    int space;
    const char* lists;
    const char* data;
    int status;
  } rows[] = {
      {1, "VAR = x;\n", "1 2\n", 1},
      {2, "VAR = x;\n", "1 2\n", 1},
      {3, "VAR = x;\n", "1 2\n", 0},
      {2, "LEVEL 1 VAR = x;\nLEVEL 2 VAR = y;\n", "1 5 1\n", 1},
      {3, "LEVEL 1 VAR = x;\nLEVEL 2 VAR = y;\n", "1 5 1\n", 1},
      {4, "LEVEL 1 VAR = x;\nLEVEL 2 VAR = y;\n", "1 5 1\n", 1},
      {5, "LEVEL 1 VAR = x;\nLEVEL 2 VAR = y;\n", "1 5 1\n", 0},
      {6, "LEVEL 1 VAR = x;\nLEVEL 2 VAR = y;\n", "1 5 1\n1 5 2\n", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.space) + " " + r.lists);
    WorkDir wd;
    put("run.kzp", "ASCII DATA FILES = a.txt;\nOPTION MAXIMUM DATA SPACE = " +
                       std::to_string(r.space) + ";\n" + r.lists);
    put("a.txt", r.data);
    std::string screen;
    EXPECT_EQ(run({"run"}, screen), r.status) << screen;
    if (r.status == 0) {
      dataset("run.dat");
      continue;
    }
    EXPECT_EQ(screen,
              "\nERROR: maximum space allocated to store data values in any one\n"
              "observation (" + std::to_string(r.space) + ") is exceeded.\n"
              "Remedy: specify \"option maximum data space = n;\" in the control file,\n"
              "where is n sufficiently high for your data.\n");
    EXPECT_FALSE(std::filesystem::exists("run.dat"));
  }
}

namespace {

// Runs kezprep in a child process whose files may not grow past `limit`
// bytes (the signal of the limit ignored, so that writes fail instead);
// returns the exit status and the screen.
int runlimited(const std::vector<std::string>& args, rlim_t limit, std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(126);
    std::string out;
    int status = 0;
    {
      // The run's state goes before the process ends, as after main.
      PrepState st;
      status = runprep(st, args, out);
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) screen.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace

TEST(PrepDrive, WriteFailureNamesTheRecordsThatFailed) {
  // 2000 one-level observations of 10 values make 216,000 bytes of records,
  // far less than the output buffer, so nothing reaches the file before the
  // trailer is due. A file-size limit below them fails the observations, with
  // their message; a limit that lets them through but not the trailer fails
  // the trailer, with its own. Either way the line after it names the
  // limit, and no data set is left.
  WorkDir wd;
  put("run.kzp", "ASCII DATA FILES = a.txt;\nVAR = v1 v2 v3 v4 v5 v6 v7 v8 v9 v10;\n");
  std::string data;
  for (int i = 1; i <= 2000; ++i) data += std::to_string(i) + " 1 2 3 4 5 6 7 8 9 10\n";
  put("a.txt", data);
  const std::int64_t obsbytes = 2000 * (24 + 8 + 4 * (1 + 6 + 12));
  const std::string obsmsg =
      "\nERROR encountered while writing the output data set.  Is there\n"
      "sufficient space on the disk?  Does the data set already exist\n"
      "and is it owned by someone else?\n"
      "The file would pass the limit on the size of files.\n";
  const std::string trailermsg =
      "\nERROR encountered while writing the output data set.\n"
      "Is there sufficient space on the disk?\n"
      "The file would pass the limit on the size of files.\n";
  struct Row {
    rlim_t limit;
    std::string msg;
  } rows[] = {{64 * 1024, obsmsg}, {static_cast<rlim_t>(obsbytes + 16), trailermsg}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.limit);
    std::string screen;
    EXPECT_EQ(runlimited({"-r", "run"}, r.limit, screen), 1);
    ASSERT_GE(screen.size(), r.msg.size()) << screen;
    EXPECT_EQ(screen.substr(screen.size() - r.msg.size()), r.msg) << screen;
    for (const std::string& f : wd.files()) EXPECT_EQ(f.find(".dat"), std::string::npos) << f;
  }
  // Without a limit the same run writes its data set.
  std::string screen;
  ASSERT_EQ(run({"-r", "run"}, screen), 0) << screen;
  EXPECT_EQ(static_cast<std::int64_t>(dataset("run.dat").size()),
            obsbytes + static_cast<std::int64_t>(32 + 12 + 32 + 8 + 12 + 12 + 16 + 8 + 44 * 12));
}

TEST(PrepDrive, IrrelevantSlotsUncheckedOnRequest) {
  // With the check off, irrelevant counts and values may hold anything; they
  // are dropped all the same and the closing notes say nothing of them.
  WorkDir wd;
  put("run.kzp",
      "ASCII DATA FILES = a.txt;\n"
      "OPTION IRRELEVANCE CHECK = NO;\n"
      "LEVEL 1 VAR = a;\nLEVEL 2 VAR = b;\nLEVEL 3 VAR (NB=2) = c;\nLEVEL 4 VAR (NB=2) = d;\n");
  put("a.txt", "1  1 1 7  5 6  7 0  8 0 0 0\n");
  std::string screen;
  ASSERT_EQ(run({"run"}, screen), 0) << screen;
  EXPECT_EQ(screen.find("irrelevant"), std::string::npos) << screen;
  const auto recs = records(dataset("run.dat"));
  ASSERT_EQ(recs.size(), 10u);
  EXPECT_TRUE(recs[0] == Bytes().i32s({1, 1, 4, 7}).b);
  EXPECT_TRUE(recs[1] == Bytes()
                             .i32s({0})
                             .i32s({1, 1, 1, 1, 2, 3, 4, 0})
                             .i32s({3, 5, 6})
                             .f32s({1, 1, 5, 1, 6, 7, 8})
                             .b);
}
