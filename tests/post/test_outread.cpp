// The reader of output files in process: what each front end takes from the
// fixture reports (counts of a two-round run, the wrapped "Note:" sentence,
// banners), the checks of a table row, and the likelihood-ratio report.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "common/channels.h"
#include "common/filesafe.h"
#include "common/tokens.h"
#include "common/runend.h"
#include "post/chicmp.h"
#include "post/outread.h"
#include "post/update.h"
#include "tests/tempdir.h"

namespace {

using namespace kez;

std::string fixture(const std::string& name) {
  return (std::filesystem::path(KEZ_FIXTURES) / "post" / name).string();
}

// Runs body with the screen captured; returns the exit status.
int capture(std::string& screen, const std::function<void()>& body, const std::string& keys = "") {
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    attachinput(chkeyboard, keys);
    body();
    return 0;
  });
  resetstdchannels();
  return st;
}

[[noreturn]] void failed() { endrun(7); }

TEST(OutRead, ResultsTableReader) {
  struct Want {
    const char* file;
    std::int64_t used;
    std::int32_t last, npar;
    int rounds;
    bool converged;
    double lnl;
    const char* title;
    std::size_t rows;
  };
  const Want wants[] = {
      {"m1.out", 500, 5, 6, 1, true, -120.5, "BHHH-based, non-corrected", 6},
      // "Of these," on the line after the count in the data set.
      {"m2.out", 480, 4, 4, 1, true, -118.0, "==== Huber-corrected ====", 4},
      // "5;   7": the last count; the round banners and the final banner.
      {"two.out", 500, 7, 8, 3, true, -118.0, "BHHH-based, non-corrected", 8},
      {"twofail.out", 500, 7, 8, 1, false, -121.25, "BHHH-based, non-corrected", 8},
      {"iter0.out", 500, 5, 6, 0, false, -121.0, "BHHH-based, non-corrected", 6},
      {"noest.out", 500, 5, 6, 1, true, -120.5, "", 6},
  };
  for (const Want& w : wants) {
    std::string screen;
    ResFile f;
    int st = capture(screen, [&] {
      ASSERT_TRUE(openfile(4, fixture(w.file), Access::read));
      OutReader r(4, failed);
      rdresults(r, f, {});
    });
    EXPECT_EQ(st, 0) << w.file;
    EXPECT_EQ(f.obsused, w.used) << w.file;
    EXPECT_EQ(f.lastcount, w.last) << w.file;
    EXPECT_EQ(f.npar, w.npar) << w.file;
    EXPECT_EQ(f.state.rounds, w.rounds) << w.file;
    EXPECT_EQ(f.state.converged, w.converged) << w.file;
    EXPECT_EQ(f.lnl, w.lnl) << w.file;
    EXPECT_EQ(f.title, w.title) << w.file;
    ASSERT_EQ(f.rows.size(), w.rows) << w.file;
    EXPECT_EQ(f.rows[0].name, "alpha   ");
    EXPECT_TRUE(f.rows[0].free);
    if (std::string(w.file) != "m2.out") {
      // The fixed parameter has no standard error; the free ones do.
      EXPECT_EQ(f.rows[0].est, 0.5);
      EXPECT_EQ(f.rows[0].se, 0.1);
      EXPECT_FALSE(f.rows[2].free);
      EXPECT_EQ(f.rows[2].se, 0.0);
      EXPECT_EQ(f.rows[4].se, 0.0);
      EXPECT_EQ(f.rows[5].est, -0.75);
    }
  }
}

TEST(OutRead, CountsPerRoundForTheTest) {
  // Two rounds reached: 7; the first round failed (one banner): 5.
  for (auto [file, rounds, converged] :
       {std::tuple{"two.out", 1, true}, std::tuple{"twofail.out", 1, false},
        std::tuple{"iter0.out", 0, false}}) {
    std::string screen;
    LnlFile f;
    int st = capture(screen, [&] {
      ASSERT_TRUE(openfile(4, fixture(file), Access::read));
      OutReader r(4, failed);
      rdlnl(r, f, 20);
    });
    EXPECT_EQ(st, 0);
    if (std::string(file) == "iter0.out")
      EXPECT_EQ(f.counts, (std::vector<std::int32_t>{5}));
    else
      EXPECT_EQ(f.counts, (std::vector<std::int32_t>{5, 7}));
    // The success banner after two round banners counts no further round.
    EXPECT_EQ(f.state.rounds, std::string(file) == "two.out" ? 2 : rounds) << file;
    EXPECT_EQ(f.state.converged, converged) << file;
  }
  // More counts than the list holds is the reader's own stop.
  std::string screen;
  LnlFile f;
  EXPECT_EQ(capture(screen, [&] {
              ASSERT_TRUE(openfile(4, fixture("two.out"), Access::read));
              OutReader r(4, failed);
              rdlnl(r, f, 1);
            }),
            7);
  EXPECT_EQ(screen, "");
}

TEST(OutRead, TableRowsAndTheirEnd) {
  // Rows on their own line: out of sequence, a token missing, a flag that
  // is neither T nor F, a line after the rows that is not empty; each is the
  // reader's stop.
  const std::string head =
      "Note: the number of observations is 9; they generated 9 outcomes.\n"
      "Number of parameters in model:        2\n"
      "Number of parameters estimated:       2\n"
      "======================================================================\n"
      "=                 ESTIMATION CONVERGED SUCCESSFULLY                  =\n"
      "Log Likelihood:  -1.5000\n"
      "                                          BHHH-based, non-corrected\n"
      "  Parameter    Free?     Estimate         Std Err        T-statistic\n\n";
  struct Row {
    const char* rows;
    int status;
  };
  const Row cases[] = {
      {"  1         a    T     1.0     0.5     2.0\n  2         b    F     2.0\n\n", 0},
      {"  1         a    T     1.0     0.5     2.0\n  3         b    F     2.0\n\n", 7},
      {"  1         a    T     1.0\n  2         b    F     2.0\n\n", 7},
      {"  1         a    T     1.0     0.5     2.0\n  2         b    F     2.0\nmore\n", 7},
      {"  1         a    T     1.0     0.5     2.0\n  2         b    F     2.0\n", 7},
      // A row whose flag is not T or F was read out of step: an empty name
      // or one split in two (a report from before such names were refused)
      // is never read as a row of other fields.
      {"  1         a    T     1.0     0.5     2.0\n  2              T     .69954410548     "
       ".30471044922        2.2957\n\n",
       7},
      {"  1         a    T     1.0     0.5     2.0\n  2       a b    F     2.0\n\n", 7},
      {"  1         a    T     1.0     0.5     2.0\n  2       a;b    T     2.0     0.5     "
       "4.0\n\n",
       7},
  };
  kez::testutil::TempDir t("kez_post");
  for (const Row& c : cases) {
    kez::testutil::put(t.file("x.out"), head + c.rows);
    std::string screen;
    ResFile f;
    int st = capture(screen, [&] {
      ASSERT_TRUE(openfile(4, t.file("x.out"), Access::read));
      OutReader r(4, failed);
      rdresults(r, f, {});
    });
    EXPECT_EQ(st, c.status) << c.rows;
    if (st == 0) {
      ASSERT_EQ(f.rows.size(), 2u);
      EXPECT_FALSE(f.rows[1].free);
      EXPECT_EQ(f.rows[1].est, 2.0);
    }
    closeall();
  }
}

TEST(ChiCmp, ReportLines) {
  // Counts 5 and 7 with -120.50 and -118.00: the tail of 5.0 with two degrees
  // of freedom is exp(-2.5).
  std::string screen;
  EXPECT_EQ(capture(screen, [] { lrreport({"a.out", 5, -120.5, "d", 9}, {"b.out", 7, -118.0, "d", 9}); }), 0);
  EXPECT_EQ(screen,
            "Number of parameters 5; log-likelihood -120.50\n"
            "Number of parameters 7; log-likelihood -118.00\n"
            "With 2 degrees of freedom, P(chi2 > 2* 2.5) = .08208 \n");
  EXPECT_NEAR(std::exp(-2.5), 0.08208, 5e-6);
  // Counts of different widths line up; a positive log-likelihood wider than
  // the negative one keeps its digits.
  screen.clear();
  EXPECT_EQ(capture(screen, [] { lrreport({"a", 12, 1234.5, "d", 9}, {"b", 9, -2.0, "d", 9}); }), 0);
  EXPECT_EQ(screen.substr(0, screen.find("With")),
            "Number of parameters 12; log-likelihood 1234.50\n"
            "Number of parameters  9; log-likelihood   -2.00\n");
  // 2d = 30 with one degree of freedom: p = 4.3e-8.
  screen.clear();
  EXPECT_EQ(capture(screen, [] { lrreport({"a", 4, -115.0, "d", 9}, {"b", 5, -100.0, "d", 9}); }), 0);
  EXPECT_NE(screen.find("With 1 degrees of freedom, P(chi2 > 2* 15.0) < 0.000001\n"),
            std::string::npos)
      << screen;
}

TEST(Update, StartBlockAndQuestion) {
  EstFile est;
  est.rows = {{"b0      ", true, -1.25, 0}, {"b1      ", false, 0.5, 0}};
  EXPECT_EQ(startblock(est), (std::vector<std::string>{"b0          T           -1.25",
                                                       "b1          F             0.5",
                                                       ";"}));
  // A yes or a no is the answer; the end of the keyboard input and ten
  // answers that are neither end the run, the screen saying why.
  const std::string q = "go on? (Y/N) ";
  struct Row {
    std::string keys;
    int status;
    bool yes;
    std::string screen;
  } rows[] = {
      {"x\nY\n", 0, true, q + q},
      {"nope\n", 0, false, q},
      {"", 1, false, q + "\nERROR: no answer (end of input); nothing was replaced.\n"},
      {"?\n?\n?\n?\n?\n?\n?\n?\n?\n?\ny\n", 1, false,
       [&] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += q;
         return s + "\nERROR: no answer; nothing was replaced.\n";
       }()},
  };
  for (const Row& r : rows) {
    std::string screen;
    bool got = false;
    EXPECT_EQ(capture(screen, [&] { got = askyn("go on?"); }, r.keys), r.status) << r.keys;
    EXPECT_EQ(got, r.yes) << r.keys;
    EXPECT_EQ(screen, r.screen) << r.keys;
  }
}

TEST(OutRead, NumberForms) {
  // Every form the report writer uses, read back as the number it stands for.
  const std::pair<const char*, double> good[] = {
      {"123.456", 123.456},       {".5", 0.5},
      {"-.25", -0.25},            {"12345.", 12345.0},
      {"1.2345E-06", 1.2345e-06}, {"1.5000E+12", 1.5e12},
      {"1.000000-120", 1e-120},   {"-2.500000+300", -2.5e300},
      {"2.000000-121", 2e-121},   {"-1.5d3", -1500.0},
      {"Infinity", HUGE_VAL},     {"-Infinity", -HUGE_VAL},
  };
  for (const auto& [t, v] : good) {
    double x = 0;
    EXPECT_TRUE(outnumber(t, x)) << t;
    EXPECT_EQ(x, v) << t;
  }
  double x = 0;
  EXPECT_TRUE(outnumber("NaN", x));
  EXPECT_TRUE(std::isnan(x));
  // Asterisks, a two-digit exponent without its letter, an overflow, words.
  for (const char* t : {"*******", "1.5-12", "1.0+1000", "1e400", "N/A", "", "-", "1.2.3-1x0"})
    EXPECT_FALSE(outnumber(t, x)) << t;
}

TEST(OutRead, WideCountLineAndThreeDigitExponents) {
  // 31 rounds, alternately freeing one and both parameters: the count line
  // runs past column 80; the rows hold numbers in the three-digit exponent
  // form.
  std::string counts = "Number of parameters estimated:       1";
  for (int k = 2; k <= 31; ++k) counts += ";   " + std::to_string(2 - k % 2);
  ASSERT_GT(counts.size(), 150u);
  const std::string text =
      "Input data file:   /data/a long folder name/schools.dat\n"
      "Note: the number of observations is 90; they generated 90 outcomes.\n"
      "Number of parameters in model:        2\n" + counts + "\n" +
      "=                 ESTIMATION CONVERGED SUCCESSFULLY                  =\n"
      "Log Likelihood:  -1.5000\n"
      "                                          BHHH-based, non-corrected\n"
      "  Parameter    Free?     Estimate         Std Err        T-statistic\n\n"
      "  1       sds    T     1.000000-120     2.000000-121        5.0000\n"
      "  2       big    F    -2.500000+300\n\n";
  std::string screen;
  ResFile f;
  LnlFile g;
  EXPECT_EQ(capture(screen, [&] {
              attachinput(4, text);
              OutReader r(4, failed);
              rdresults(r, f, {});
              closech(4);
              attachinput(4, text);
              OutReader q(4, failed);
              rdlnl(q, g, 31);
            }),
            0);
  EXPECT_EQ(f.obsused, 90);
  EXPECT_EQ(f.lastcount, 1);
  ASSERT_EQ(f.rows.size(), 2u);
  EXPECT_EQ(f.rows[0].est, 1e-120);
  EXPECT_EQ(f.rows[0].se, 2e-121);
  EXPECT_EQ(f.rows[1].est, -2.5e300);
  ASSERT_EQ(g.counts.size(), 31u);
  EXPECT_EQ(g.counts[30], 1);
  EXPECT_EQ(g.counts[29], 2);
  EXPECT_EQ(g.dataset, "/data/a long folder name/schools.dat");
  EXPECT_EQ(g.obsused, 90);
}

TEST(Update, BlockReadsBackAsTheSameNumbers) {
  // The control-file reader takes every estimate of the block back exactly,
  // in the writer's form where that reads back, else in the shortest form.
  EstFile est;
  const double vals[] = {1e-120, -2.5e300, 0.1, 1.0 / 3.0, -1.2345678901, 1e-5, 0.0,
                         4.9e-324, -1.7976931348623157e308, 123456789012.0};
  for (double v : vals) est.rows.push_back({"p       ", true, v, 0});
  const std::vector<std::string> lines = startblock(est);
  ASSERT_EQ(lines.size(), std::size(vals) + 1);
  for (std::size_t i = 0; i < std::size(vals); ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.substr(0, 13), "p           T") << l;
    const std::string t = l.substr(l.find_first_not_of(' ', 13));
    double back = -1;
    int err = 0;
    rdreal8(t, back, err);
    EXPECT_EQ(err, 0) << l;
    EXPECT_EQ(back, vals[i]) << l;
  }
  EXPECT_EQ(lines[0], "p           T          1E-120");
  EXPECT_EQ(lines[2], "p           T             0.1");
}

// Runs wrstart on the control text with a one-row run whose first
// parameter is b0; returns the exit status and sets the text after it.
int updatetext(const std::string& ctl, std::string& after) {
  // Each case is a run of its own: it holds no name an earlier one held.
  releaseruns();
  kez::testutil::TempDir t("kez_wrstart");
  kez::testutil::put(t.file("m.kez"), ctl);
  UpdFile f{t.file("m"), t.file("m.out"), t.file("m.kez")};
  EstFile est;
  est.npar = 1;
  est.rows = {{"b0      ", true, 2.5, 0}};
  std::string screen;
  const int st = capture(screen, [&] {
    ASSERT_TRUE(openfile(13, f.ctlname, Access::read));
    wrstart(f, est);
  });
  after = kez::testutil::slurp(f.ctlname);
  return st;
}

TEST(Update, FindsTheStatementAsTheEstimationProgramDoes) {
  const std::string block = "b0          T             2.5\n;\n";
  struct Case {
    const char* ctl;
    int status;
    const char* kept;  // the text before the block after a normal end
  };
  const Case cases[] = {
      {"DSN = d;\nSTARTING VALUES;\nb0 T 1;\n", 0, "DSN = d;\nSTARTING VALUES;\n"},
      // Any letter case and blanks, a TAB.
      {"DSN = d;\n  starting\tvalues ;\n b0 T 1;\n/* end */\n", 0,
       "DSN = d;\n  starting\tvalues ;\n"},
      // Only inside a comment, also a nested one: the end-of-file stop.
      {"/* STARTING VALUES;\nb0 T 1; */\nDSN = d;\n", 1, nullptr},
      {"/* a /* nested */ STARTING VALUES;\nb0 T 1; */\nDSN = d;\n", 1, nullptr},
      // Inside a string, or not at the start of a statement.
      {"OPTION TITLE = 'x; STARTING VALUES; b0';\nDSN = d;\n", 1, nullptr},
      {"DSN = d STARTING VALUES;\nb0 T 1;\n", 1, nullptr},
      // A commented block before the real one; values on the keyword's line.
      {"/* STARTING VALUES;\nb0 T 1; */\nDSN = d; STARTING VALUES; b0 T 1;\n", 0,
       "/* STARTING VALUES;\nb0 T 1; */\nDSN = d; STARTING VALUES;\n"},
      // The first item after the statement is not the run's first parameter.
      {"STARTING VALUES; /* b0 */ c0 T 1;\n", 1, nullptr},
  };
  for (const Case& c : cases) {
    std::string after;
    EXPECT_EQ(updatetext(c.ctl, after), c.status) << c.ctl;
    EXPECT_EQ(after, c.kept ? std::string(c.kept) + block : std::string(c.ctl)) << c.ctl;
  }
}

}  // namespace
