// The head of the report: title and version boxes, the convergence rule, the
// data-structure table and the observation sentences, the weighting
// sentences, the parameter counts and starting values, the work-space cell
// and the names matrix; golden heads and the key lines the readers take.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "estimate/run/prerun.h"
#include "keylines.h"

namespace kez {
namespace {

using testutil::readkeys;

// Holds what one captured run left: the status `runprogram` returned, the text sent to the file
// channel and the text sent to the screen channel.
struct PrerunOut {
  int status = 0;
  std::string file, screen;
};

// Runs `body` under `runprogram` with `chout` writing into `o.file` and `chscreen` into
// `o.screen`. A body that stops the run yields the status the tests check as 1. The channels are
// reset afterwards so none keeps writing into the strings of `o` once it is returned.
PrerunOut capture(const std::function<void()>& body) {
  PrerunOut o;
  o.status = runprogram([&] {
    attachoutput(chout, &o.file);
    attachoutput(chscreen, &o.screen);
    body();
    return 0;
  });
  resetstdchannels();
  return o;
}

// A run's head: files and dates, a two-level data set of two structures.
struct Head {
  // Settings, run head and data summary that the constructor fills. Tests change single fields
  // before calling `prerun` or `start`.
  RunSettings set;
  RunHead head;
  DataSummary d;
  // Specification tables: parameters, masks, domains, GRID, models,
  // distributions.
  std::vector<double> parval, gridreal;
  // Per-parameter tables (`tfmask`, `parmrange`) are wired with the length of `parval`, so they
  // must hold at least as many entries. `gridint` and `gridreal` are read as described in
  // GridStartingValues.
  std::vector<std::int32_t> tfmask, parmrange, gridint, numden, distcode;
  // The two distributions' other tables, for the echo.
  std::vector<std::int32_t> distdim{1, 1}, distpar1{3, 4}, distrestr{0, 0}, intpoints{0, 0},
      distref{-1, -1, 0, 0};
  // Two dimension names of 12 columns each and a 16-column blank time variable, matching the fixed
  // lengths 24 and 16 that `wire` passes.
  std::string dimname = "e1          e2          ", timevar = std::string(16, ' ');
  // Eight columns per parameter name, in the order of `parval`.
  std::string parname;
  std::int64_t ngrid = 0;
  SpecTabs t;

  // Sets up a head of four parameters and two structures numbered 2 and 1. Only the first
  // convergence threshold is set, so the rule reads "wgn < .1", and the file and screen levels are
  // 5 and 4.
  Head() {
    set.convcrit = {0.1, -1, -1, -1};
    set.fileinfolvl = 5;
    set.scrinfolvl = 4;
    set.debugflag = 1;
    // 2095 is accepted as it stands; HeaderFilesAndVersions shows 2105 stopping the run.
    head.versioncode = 2095;
    head.ctlname = "run.kez";
    head.dsname = "panel.dat";
    head.startdate = "Mon Dec 14 10:00:00 2026";
    head.createdate = "Sun Dec 13 09:30:00 2026";
    // The creator version is printed with two decimals: 185 appears as "1.85".
    head.creatorver = 209;
    head.nlev = 2;
    head.lev1names = {"_id     ", "y       ", "wgt     "};
    d.nobs = 120;
    d.nused = 120;
    d.dsnum = {2.0f, 1.0f};
    d.branches = {150, 250};
    d.numer = {600, 1000};
    d.denom = {0, 0};
    d.sumwt = 120.0f;
    parval = {0.5, -1.25, 1.0, 0.3};
    parname = "b0      b1      sigma   rho     ";
    tfmask = {1, 1, 1, 1};
    parmrange = {0, 0, 1, 2};
    numden = {};  // no models
    // FullHeadIsGoldenAndReadable and FileLevelThreeHasNoKeyLines check that these codes come back
    // unchanged after the head is written.
    distcode = {-1, 1};
    d.echo.maxref = 4;
  }
  // Builds each `SpecTabs` table from the current data pointer and length of the matching member.
  // `prerun` and `start` call it anew, so it sees whatever a test changed after construction. The
  // distribution tables use fixed lengths for two distributions, with `distref` holding two
  // entries each.
  SpecTabs& wire() {
    const auto n = static_cast<std::int64_t>(parval.size());
    t.parval = Table<double>(parval.data(), n);
    t.parname = Table<char>(parname.data(), static_cast<std::int64_t>(parname.size()));
    t.tfmask = Table<std::int32_t>(tfmask.data(), n);
    t.parmrange = Table<std::int32_t>(parmrange.data(), n);
    t.gridreal = Table<double>(gridreal.data(), static_cast<std::int64_t>(gridreal.size()));
    t.gridint = Table<std::int32_t>(gridint.data(), static_cast<std::int64_t>(gridint.size()));
    t.numden = Table<std::int32_t>(numden.data(), static_cast<std::int64_t>(numden.size()));
    t.distcode = Table<std::int32_t>(distcode.data(), static_cast<std::int64_t>(distcode.size()));
    t.distdim = Table<std::int32_t>(distdim.data(), 2);
    t.distpar1 = Table<std::int32_t>(distpar1.data(), 2);
    t.distrestr = Table<std::int32_t>(distrestr.data(), 2);
    t.intpoints = Table<std::int32_t>(intpoints.data(), 2);
    t.distref = Table<std::int32_t>(distref.data(), 4);
    t.dimname = Table<char>(dimname.data(), 24);
    t.timevar = Table<char>(timevar.data(), 16);
    return t;
  }
  // The parameter count is taken from `parval`, so resizing `parval` changes the count every table
  // is wired with.
  std::int32_t n() const { return static_cast<std::int32_t>(parval.size()); }
  // A fresh 4096-byte `WorkSpace` is made inside the capture for each call, so no reservation
  // carries over between runs. The default `maxdim` of 3 keeps the names matrix small.
  PrerunOut prerun(std::int64_t worksize = 4096, std::int64_t maxdim = 3) {
    SpecTabs& tabs = wire();
    return capture([&] {
      WorkSpace ws(worksize);
      prerunrep(ws, set, head, d, tabs, n(), ngrid, maxdim);
    });
  }
  // Writes only the starting-value block, at the file level from the settings and screen level 0,
  // so only `file` gets text.
  PrerunOut start() {
    SpecTabs& tabs = wire();
    return capture([&] {
      writestart(ngrid, n(), tabs.tfmask, tabs.parname, tabs.gridreal, tabs.parval, tabs.gridint,
                 tabs.parmrange, {set.fileinfolvl, 0});
    });
  }
};

// The lines of a text.
std::vector<std::string> lines(const std::string& s) {
  // Splits on newlines. A trailing newline adds no empty last entry, while a leading one gives an
  // empty first entry. For example "ab\ncd\n" gives {"ab", "cd"}, and "\nx" gives {"", "x"}.
  std::vector<std::string> v;
  std::size_t a = 0;
  while (a < s.size()) {
    std::size_t b = s.find('\n', a);
    if (b == std::string::npos) b = s.size();
    v.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

// The title is padded to 80 columns, as the settings field is stored. The screen copy equals the
// file copy at levels 5 and 4.
TEST(PreRun, FullHeadIsGoldenAndReadable) {
  Head h;
  h.set.runtitle = "Panel";
  h.set.runtitle.resize(80, ' ');
  const PrerunOut o = h.prerun();
  ASSERT_EQ(o.status, 0) << o.file;
  EXPECT_EQ(o.file, testutil::golden("head_full.out", o.file));
  EXPECT_EQ(o.screen, o.file);
  const auto k = readkeys(o.file);
  EXPECT_EQ(k.fault, "");
  EXPECT_EQ(k.nobs, 120);
  EXPECT_EQ(k.nused, 120);
  EXPECT_EQ(k.nparm, 4);
  // One estimated-count entry of 4, because every mask is 1.
  EXPECT_EQ(k.nest, (std::vector<long long>{4}));
  // The head only reads the statement tables: the codes stay as they were
  // (the likelihood decodes them without their sign).
  EXPECT_EQ(h.distcode, (std::vector<std::int32_t>{-1, 1}));
}

TEST(PreRun, TitleBoxes) {
  struct Case {
    std::string title;
    std::size_t width;
    std::size_t left;
  };
  // `left` + 1 is the column of the title's first letter after the '=' border. "Eight ch" in 72
  // columns starts at (72 − 8) / 2 = 32, and "odd" at 34, the half rounded down. An 80-letter
  // title widens the box to 86, starting at column 3.
  const Case cases[] = {{"Eight ch", 72, 31}, {std::string(80, 'x'), 86, 2}, {"odd", 72, 33}};
  for (const Case& c : cases) {
    const PrerunOut o = capture([&] {
      outheader(2095, 209, {5, 0}, {0.1, -1, -1, -1}, "a.kez", "a.dat", c.title,
                std::string(24, 'S'), std::string(24, 'C'));
    });
    const auto l = lines(o.file);
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], std::string(c.width, '='));
    EXPECT_EQ(l[2], std::string(c.width, '='));
    EXPECT_EQ(l[1].size(), c.width);
    EXPECT_EQ(l[1].find_first_not_of(" =", 0), c.left + 1) << l[1];
    EXPECT_EQ(l[1].front(), '=');
    EXPECT_EQ(l[1].back(), '=');
    EXPECT_EQ(l[3], "");
    // Only the 72-column boxes are compared per title length here; the 80-letter box has its own
    // golden file below.
    if (c.width == 72) {
      EXPECT_EQ(o.file,
                testutil::golden("title_" + std::to_string(c.title.size()) + ".out", o.file));
    }
  }
  const PrerunOut w = capture([&] {
    outheader(2095, 209, {5, 0}, {0.1, -1, -1, -1}, "a.kez", "a.dat", std::string(80, 'x'),
              std::string(24, 'S'), std::string(24, 'C'));
  });
  EXPECT_EQ(w.file, testutil::golden("title_80.out", w.file));
  // No title: the version box comes first.
  const PrerunOut n = capture([&] {
    // An all-blank title is treated as no title at all.
    outheader(2095, 209, {5, 0}, {0.1, -1, -1, -1}, "a.kez", "a.dat", std::string(80, ' '),
              std::string(24, 'S'), std::string(24, 'C'));
  });
  EXPECT_EQ(lines(n.file)[0], std::string(21, ' ') + "+--------------------------+");
}

TEST(PreRun, ConvergeLine) {
  struct Case {
    std::array<double, 4> thr;
    const char* line;
  };
  // A threshold that is negative or zero is left out, leaving "Converge if " alone. The active
  // ones are joined by " or ". Small values are written with an exponent (1.00E-06) and fractions
  // lose their leading zero (.1).
  const Case cases[] = {
      {{0.1, -1, -1, -1}, "Converge if wgn < .1"},
      {{-1, -1, -1, -1}, "Converge if "},
      {{0, 0, 0, 0}, "Converge if "},
      {{0.1, 1e-6, 0.5, 0.001}, "Converge if wgn < .1 or rfi < 1.00E-06 or gn < .5 or rss < .001"},
      {{-1, -1, -1, 2.5}, "Converge if rss < 2.5"},
  };
  for (const Case& c : cases) {
    const PrerunOut o = capture([&] {
      outheader(2095, 209, {5, 0}, c.thr, "a.kez", "a.dat", "", std::string(24, 'S'),
                std::string(24, 'C'));
    });
    const auto l = lines(o.file);
    // The convergence rule is the last line of the header.
    EXPECT_EQ(l.back(), c.line);
  }
}

TEST(PreRun, HeaderFilesAndVersions) {
  const PrerunOut o = capture([&] {
    // Trailing blanks in the padded file names are dropped in the echo.
    outheader(2095, 185, {5, 0}, {0.1, -1, -1, -1}, "dir/run.kez   ", "dir/data.dat  ", "",
              "Mon Dec 14 10:00:00 2026", "Sun Dec 13 09:30:00 2026");
  });
  EXPECT_NE(o.file.find("\nControl file:      dir/run.kez\n"), std::string::npos);
  EXPECT_NE(o.file.find("\nInput data file:   dir/data.dat\n"), std::string::npos);
  EXPECT_NE(o.file.find("\n     Created by:   kezprep version 1.85\n"), std::string::npos);
  const PrerunOut bad = capture([&] {
    // A version code the header does not know stops the run with an internal-bug message and
    // status 1.
    outheader(2105, 209, {5, 0}, {0.1, -1, -1, -1}, "a", "b", "", "", "");
  });
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.file.find("internal bug"), std::string::npos);
}

// Count lines for masks all 1, 1 and 3, 1 and 4.
TEST(PreRun, EstimatedCountLines) {
  struct Case {
    std::vector<std::int32_t> masks;
    const char* line;
    const char* first;
  };
  // A mask of 3 adds a second count, ";   2" for the two such parameters, and widens the round
  // letters to "TF". A mask of 4 leaves its parameter out of the estimated count and gives three
  // letters. The first parameter's row is the ninth output line.
  const Case cases[] = {
      {{1, 1, 1, 1}, "Number of parameters estimated:       4", "  1  b0         T"},
      {{1, 3, 3, 1}, "Number of parameters estimated:       4;   2", "  1  b0         TF"},
      {{1, 4, 1, 1}, "Number of parameters estimated:       3", "  1  b0         TFF"},
  };
  for (const Case& c : cases) {
    Head h;
    h.tfmask = c.masks;
    const PrerunOut o = h.start();
    const auto l = lines(o.file);
    ASSERT_GE(l.size(), 9u);
    EXPECT_EQ(l[3], "Number of parameters in model:        4");
    EXPECT_EQ(l[4], c.line);
    EXPECT_EQ(l[8].substr(0, std::string(c.first).size()), c.first);
    const auto k = readkeys(o.file);
    EXPECT_EQ(k.fault, "");
  }
  Head h;
  h.tfmask = {1, 3, 3, 1};
  EXPECT_EQ(h.start().file, testutil::golden("start_masks13.out", h.start().file));
}

// At file level 3 nothing reaches the file, but screen level 4 still prints the counts. `readkeys`
// then reports `nparm` as -1 and no estimated counts.
TEST(PreRun, FileLevelThreeHasNoKeyLines) {
  Head h;
  h.set.fileinfolvl = 3;
  h.set.scrinfolvl = 4;
  const PrerunOut o = h.prerun();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.file, "");
  EXPECT_NE(o.screen.find("Number of parameters in model:"), std::string::npos);
  const auto k = readkeys(o.file);
  EXPECT_EQ(k.nparm, -1);
  EXPECT_TRUE(k.nest.empty());
  // The codes stay as they were whatever the levels.
  EXPECT_EQ(h.distcode, (std::vector<std::int32_t>{-1, 1}));
}

// One structure (number 0), or single-level data: the sentence, no table.
TEST(PreRun, NoTableForOneStructureOrOneLevel) {
  Head one;
  one.d.dsnum = {0.0f};
  one.d.branches = {400};
  one.d.numer = {1600};
  one.d.denom = {0};
  Head flat;
  flat.head.nlev = 1;
  Head nodebug;
  nodebug.set.debugflag = 0;
  // Each of the three heads must open with the note sentence at position 0 and print no frequency
  // table.
  for (Head* h : {&one, &flat, &nodebug}) {
    const PrerunOut o =
        capture([&] { obscount(h->d, false, h->head.nlev, chout, h->set.debugflag, {5, 0}); });
    EXPECT_EQ(o.file.find("Frequency distribution"), std::string::npos);
    EXPECT_EQ(o.file.rfind("\nNote: the number of observations is ", 0), 0u) << o.file;
  }
}

// Structure numbers are floats. A whole number such as 7 or −2 prints, and a structure with zero
// branches still gets its row. The first table is printed with denominator columns, the second
// without.
TEST(PreRun, StructureTableIsInOrder) {
  Head h;
  h.d.dsnum = {7.0f, -2.0f, 3.0f};
  h.d.branches = {10, 30, 0};
  h.d.numer = {20, 45, 0};
  h.d.denom = {5, 0, 0};
  const PrerunOut o = capture([&] { obscount(h.d, true, 2, chout, 1, {5, 0}); });
  EXPECT_EQ(o.file, testutil::golden("structures_den.out", o.file));
  const PrerunOut p = capture([&] { obscount(h.d, false, 2, chout, 1, {5, 0}); });
  EXPECT_EQ(p.file, testutil::golden("structures.out", p.file));
  // A fractional structure number stops the run as an internal bug.
  h.d.dsnum[1] = 2.5f;
  const PrerunOut bad = capture([&] { obscount(h.d, false, 2, chout, 1, {5, 0}); });
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.file.find("internal bug"), std::string::npos);
}

// All eight sentences: denominator outcomes or not, one level or several,
// every observation used or not.
TEST(PreRun, EightNoteSentences) {
  std::string all;
  // Goes through all eight combinations, from all-true down to all-false, and joins the outputs in
  // that order for one golden comparison. Each output must also keep within 72 columns and give
  // `readkeys` its counts.
  for (int den = 1; den >= 0; --den)
    for (int single = 1; single >= 0; --single)
      for (int every = 1; every >= 0; --every) {
        Head h;
        h.set.debugflag = 0;
        h.d.nobs = 123456;
        h.d.nused = every ? 123456 : 120000;
        h.d.denom = {den ? 17 : 0, den ? 4 : 0};
        const PrerunOut o = capture(
            [&] { obscount(h.d, den == 1, single ? 1 : 3, chout, 0, {5, 0}); });
        const auto k = readkeys(o.file);
        EXPECT_EQ(k.fault, "") << o.file;
        EXPECT_EQ(k.nobs, 123456);
        EXPECT_EQ(k.nused, every ? 123456 : 120000) << o.file;
        for (const auto& l : lines(o.file)) EXPECT_LE(l.size(), 72u) << l;
        all += o.file;
      }
  EXPECT_EQ(all, testutil::golden("note_sentences.out", all));
}

TEST(PreRun, WeightingSentences) {
  struct Case {
    std::int32_t k;
    std::int64_t used;
    float sum;
    const char* name;
  };
  // The sign of `k` chooses the sentence: 0 for no weights, positive for a weight variable,
  // negative for a normalized one. |k| is the 1-based index into `lev1names`, so 3 names "wgt".
  const Case cases[] = {{0, 120, 120.0f, "wt_none.out"},
                        {3, 120, 311.25f, "wt_var.out"},
                        {-3, 120, 60.0f, "wt_normalized.out"}};
  for (const Case& c : cases) {
    Head h;
    h.set.weightvar = c.k;
    h.d.nused = c.used;
    h.d.sumwt = c.sum;
    const PrerunOut o = capture([&] {
      wtreport(h.d, false, h.head.nlev, c.k, h.head.lev1names, 0, {5, 4});
    });
    EXPECT_EQ(o.file, testutil::golden(c.name, o.file)) << c.name;
    EXPECT_EQ(o.screen, o.file);
  }
}

// The normalized weight's sentence is wrapped at 72 columns to its end: the
// number of observations and the scale stay whole with the words after them.
TEST(PreRun, NormalizedWeightSentenceWrapsToItsEnd) {
  Head h;
  h.head.lev1names = {"_id     ", "w       "};
  h.d.nused = 300;
  h.d.sumwt = 450.0f;
  const PrerunOut o = capture([&] {
    wtreport(h.d, false, 1, -2, h.head.lev1names, 0, {5, 4});
  });
  // The scale is `nused` / `sumwt` = 300 / 450 = .666667, and -2 picks the second name, 'w'.
  const std::string sentence =
      "\n"
      "Observations are weighted by normalized variable 'w'; the sum of weights\n"
      "is 450.0, the number of observations that are used in the estimation\n"
      "300, so weights are scaled by .666667.\n";
  EXPECT_TRUE(o.file.ends_with(sentence)) << o.file;
  EXPECT_EQ(o.screen, o.file);
}

TEST(PreRun, CholeskyBlockNotes) {
  Head h;
  // Parameter rows start at the ninth line, so the 12th to 14th lines are r21, r31 and r32 with
  // their range note. The 15th is beta with no note, and the 17th is inc2.
  h.parval = {1.0, 2.0, 3.0, 0.1, 0.2, 0.3, 5.0, 0.4, 0.9};
  h.parname = "sd1     sd2     sd3     r21     r31     r32     beta    inc1    inc2    ";
  h.tfmask = std::vector<std::int32_t>(9, 1);
  h.parmrange = {5, 5, 5, 0, 0, 0, 0, 41, 4};
  const PrerunOut o = h.start();
  EXPECT_EQ(o.file, testutil::golden("start_cholesky.out", o.file));
  const auto l = lines(o.file);
  ASSERT_EQ(l.size(), 17u);
  for (int i = 11; i <= 13; ++i) EXPECT_TRUE(l[static_cast<std::size_t>(i)].ends_with("    (must be between -1 and 1)")) << l[static_cast<std::size_t>(i)];
  EXPECT_TRUE(l[14].ends_with("     5.000000")) << l[14];
  EXPECT_TRUE(l[16].ends_with("    (must be larger than inc1)")) << l[16];
}

TEST(PreRun, GridStartingValues) {
  Head h;
  h.ngrid = 2;
  // The first two entries are the parameter numbers (2 and 4) and the next two the point counts (5
  // and 11). `gridreal` gives the lows (−2, .05) and then the highs (2, .95). This yields
  // grid(-2.0, 2.0, 5) on b1 and grid(.05, .95, 11) on rho.
  h.gridint = {2, 4, 5, 11, 0, 0, 0, 0};
  h.gridreal = {-2.0, 0.05, 2.0, 0.95};
  const PrerunOut o = h.start();
  EXPECT_EQ(o.file, testutil::golden("start_grid.out", o.file));
  EXPECT_NE(o.file.find("  2  b1         T     grid(-2.0, 2.0, 5)\n"), std::string::npos);
  EXPECT_NE(o.file.find("     grid(.05, .95, 11)    (must be between -1 and 1)\n"),
            std::string::npos);
}

// A value grown past its 14 columns keeps a blank after the round letters
// (one that fills them exactly is as the column writes it); row numbers
// from 1000 grow.
TEST(PreRun, GrownValuesAndRowNumbersInTheStartingValues) {
  Head h;
  // 1001 parameters push the row numbers to four digits. A mask of 3 on the first row makes every
  // row carry two round letters: mask 1 prints "TF", mask 0 "FF" and mask 3 "TT".
  h.parval.assign(1001, 0.0);
  // This value takes 19 columns, past the 14 of its column. −1000000 takes 15. −999999 takes
  // exactly 14, so its row has no blank before it.
  h.parval[0] = 143821900000.0;
  h.parval[1] = -1000000.0;
  h.parval[2] = -999999.0;
  h.parname.clear();
  for (int i = 1; i <= 1001; ++i) {
    std::string n = "p" + std::to_string(i);
    n.resize(8, ' ');
    h.parname += n;
  }
  h.tfmask.assign(1001, 1);
  h.tfmask[0] = 3;
  h.tfmask[1] = 0;
  h.parmrange.assign(1001, 0);
  const PrerunOut o = h.start();
  for (const char* row : {"\n  1  p1         TT 143821900000.000000\n",
                          "\n  2  p2         FF -1000000.000000\n",
                          "\n  3  p3         TF-999999.000000\n",
                          "\n999  p999       TF      0.000000\n",
                          "\n1000  p1000      TF      0.000000\n",
                          "\n1001  p1001      TF      0.000000\n"})
    EXPECT_NE(o.file.find(row), std::string::npos) << row;
  // A grown value is written in full, never replaced by overflow stars.
  EXPECT_EQ(o.file.find('*'), std::string::npos);
}

TEST(PreRun, CellReservedAndNamesMatrixBorrowed) {
  Head h;
  SpecTabs& t = h.wire();
  std::int64_t before = 0, after = 0;
  const PrerunOut o = capture([&] {
    WorkSpace ws(4096);
    // Three doubles bring the workspace to 32 bytes in use, and the head then reserves a cell up
    // to 36.
    ws.carve<double>(3, {1, 1});
    before = ws.workused();
    prerunrep(ws, h.set, h.head, h.d, t, h.n(), 0, 3);
    after = ws.workused();
  });
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(before, 32);
  EXPECT_EQ(after, 36);
  // used + 8 n^2 + 2 past the size stops the run.
  Head g;
  SpecTabs& u = g.wire();
  const PrerunOut full = capture([&] {
    // With `maxdim` 11 the names matrix needs 8 · 11² = 968 bytes.
    WorkSpace ws(1000);
    ws.carve<double>(3, {1, 1});  // 32 bytes in use; the cell ends at 36
    prerunrep(ws, g.set, g.head, g.d, u, g.n(), 0, 11);  // 36 + 968 + 2 > 1000
  });
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.file.find("ERROR:  the maximum dimension of scratch arrays (1000 bytes) is"), std::string::npos) << full.file;
  Head f;
  SpecTabs& v = f.wire();
  const PrerunOut fits = capture([&] {
    // The same need fits exactly, so the run only stops when the total goes strictly past the
    // size.
    WorkSpace ws(1006);
    ws.carve<double>(3, {1, 1});
    prerunrep(ws, f.set, f.head, f.d, v, f.n(), 0, 11);  // 36 + 968 + 2 = 1006
  });
  EXPECT_EQ(fits.status, 0) << fits.file;
}

// Every golden report, head or round report, reads cleanly.
TEST(PreRun, KeyLineHelperPassesOnEveryGolden) {
  int files = 0;
  // Every file in the report fixtures directory must read without fault, and there must be at
  // least 20 of them.
  for (const auto& e : std::filesystem::directory_iterator(std::string(KEZ_FIXTURES) + "/report")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_EQ(readkeys(s.str()).fault, "") << e.path();
    ++files;
  }
  EXPECT_GE(files, 20);
}

// The readers' helper itself: a count line shifted by one column fails.
TEST(PreRun, KeyLineHelperCatchesAShift) {
  Head h;
  const PrerunOut o = h.prerun();
  ASSERT_EQ(readkeys(o.file).fault, "");
  const std::string good = "Number of parameters estimated:       4";
  const std::size_t p = o.file.find(good);
  ASSERT_NE(p, std::string::npos);
  std::string shifted = o.file;
  // Each of the three replacements moves one number a column to the right: the estimated count,
  // the model count, and the observation count after "observations is ".
  shifted.replace(p, good.size(), "Number of parameters estimated:        4");
  EXPECT_NE(readkeys(shifted).fault, "");
  std::string model = o.file;
  const std::string m = "Number of parameters in model:        4";
  model.replace(model.find(m), m.size(), "Number of parameters in model:         4");
  EXPECT_NE(readkeys(model).fault, "");
  std::string note = o.file;
  note.replace(note.find("observations is "), 16, "observations is  ");
  EXPECT_NE(readkeys(note).fault, "");
}

}  // namespace
}  // namespace kez
