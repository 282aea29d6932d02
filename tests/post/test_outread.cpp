// The reader of output files in process: what each front end takes from the
// fixture reports (counts of a two-round run, the wrapped "Note:" sentence,
// banners), the checks of a table row, and the likelihood-ratio report.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "common/channels.h"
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
  // Rows on their own line: out of sequence, a token missing, a line after
  // the rows that is not empty; each is the reader's stop.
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
  // The end of the keyboard input is a no; so are ten answers that are
  // neither yes nor no.
  for (auto [keys, want] : {std::pair{"", false}, std::pair{"x\nY\n", true},
                            std::pair{"nope\n", false}, std::pair{"?\n?\n?\n?\n?\n?\n?\n?\n?\n?\ny\n", false}}) {
    std::string screen;
    bool got = !want;
    capture(screen, [&] { got = askyn("go on?"); }, keys);
    EXPECT_EQ(got, want) << keys;
  }
}

}  // namespace
