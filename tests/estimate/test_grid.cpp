// The grid search: the order of the points, the plain and the dictionary
// grid files with their backup, the table on the output file and the screen,
// the best point, failed points, the timing note, and the grid files the
// run refuses to write.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/filehelp.h"
#include "common/specials.h"
#include "estimate/run/gridsearch.h"
#include "tests/estimate/opttest.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

using testutil::OptRun;

// Runs a test inside its temporary folder, so that file names are short and
// the messages that name them wrap the same way on every machine.
struct InDir {
  testutil::TempDir d;
  std::filesystem::path old = std::filesystem::current_path();
  InDir() { std::filesystem::current_path(d.dir); }
  ~InDir() { std::filesystem::current_path(old); }
};

// Parameters a, b, c; GRID(0,1,3) for a and GRID(10,20,2) for c.
struct Grid : OptRun {
  std::vector<std::int32_t> gint{1, 3, 3, 2, 0, 0, 0, 0};
  std::vector<double> greal{0, 10, 1, 20};
  std::vector<std::pair<double, double>> points;
  std::function<double(double, double)> f = [](double a, double c) {
    return -(a - 0.5) * (a - 0.5) - (c - 20) * (c - 20) / 100;
  };
  Grid() : OptRun({0.0, 7.0, 0.0}, {0, 0, 0}, "a       b       c       ") {
    ev.fn = [this](int code, Table<double> x, Table<const std::int32_t>, std::int32_t, double& lnl,
                   EvalSums&) {
      EXPECT_EQ(code, -100);
      points.emplace_back(x(1), x(3));
      lnl = f(x(1), x(3));
    };
  }
  GridTabs tabs() {
    return GridTabs{2, Table<const std::int32_t>(gint.data(), 4),
                    Table<const double>(greal.data(), 4)};
  }
  // The command line's refusals of the grid file (runfiles: the run's other
  // files), then the search.
  void search(const std::string& gridfile, std::vector<std::string> runfiles = {}) {
    set.gridfile = gridfile;
    run([&] {
      refusegridfile(gridfile, runfiles);
      // The command line backs the grid file up before the report is opened.
      if (!gridfile.empty()) bakcopy(gridfile);
      gridsearch(*c, tabs(), Table<std::int32_t>(gint.data() + 4, 4));
    });
  }
};

const std::string plaintable =
    "           a           c        ln-L\n"
    "  ----------------------------------\n"
    "         0.0        10.0       -1.25\n"
    "         0.5        10.0        -1.0\n"
    "         1.0        10.0       -1.25\n"
    "         0.0        20.0       -0.25\n"
    "         0.5        20.0         0.0\n"
    "         1.0        20.0       -0.25\n";

TEST(GridSearch, PlainFileAndTheBestPoint) {
  InDir in;
  Grid g;
  const std::string name = "grid.txt";
  testutil::put(name, "old grid\n");
  g.search(name);
  ASSERT_EQ(g.status, 0) << g.file;
  const std::vector<std::pair<double, double>> order{{0, 10}, {0.5, 10}, {1, 10},
                                                     {0, 20}, {0.5, 20}, {1, 20}};
  EXPECT_EQ(g.points, order);
  EXPECT_EQ(testutil::slurp(name), plaintable);
  EXPECT_EQ(testutil::slurp("grid.bak"), "old grid\n");
  EXPECT_EQ(g.parval, (std::vector<double>{0.5, 7.0, 20.0}));
  EXPECT_EQ(g.gint[6], 2);  // best counters
  EXPECT_EQ(g.gint[7], 2);
  EXPECT_EQ(g.file,
            "\n"
            "======================================================================\n"
            "=                            GRID SEARCH                             =\n"
            "======================================================================\n"
            " \n"
            "NOTE: see 'grid.txt' for detailed grid search output.\n"
            " \n"
            "Optimal grid point (ln-L =          0.0):\n"
            " \n"
            "  a              0.5 \n"
            "  c             20.0 \n");
}

TEST(GridSearch, DictionaryLayoutOnlyForDotDct) {
  testutil::TempDir d;
  Grid g;
  g.search(d.file("grid.DCT"));
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(testutil::slurp(d.file("grid.DCT")),
            "dictionary {\n"
            "   a       \n"
            "   c       \n"
            "   lnl       \"Log-Likelihood\"\n"
            "}\n" +
                plaintable.substr(plaintable.find("\n  ---") + 38));
  EXPECT_NE(g.file.find("grid search output in Stata's dictionary format.\n"), std::string::npos);
  Grid h;
  h.search(d.file("grid.Dct"));
  EXPECT_EQ(testutil::slurp(d.file("grid.Dct")), plaintable);
}

TEST(GridSearch, WithoutGridFileTheTableGoesToTheOutputFileFromLevelThree) {
  Grid g;
  g.set.fileinfolvl = 3;
  g.search("");
  ASSERT_EQ(g.status, 0);
  EXPECT_NE(g.file.find(" \nNOTE: use \"option gridfile\" to direct the output of the grid "
                        "search to\na different file.\n \n" +
                        plaintable + " \nOptimal grid point (ln-L =          0.0):\n"),
            std::string::npos)
      << g.file;
}

TEST(GridSearch, LevelTwoWritesTheTableOnTheScreenOnly) {
  Grid g;
  g.set.fileinfolvl = 2;
  g.set.scrinfolvl = 3;
  // Two points share the best log-likelihood: the earlier one stays.
  g.f = [](double a, double c) { return c == 20 && a > 0 ? -1.0 : -2.0; };
  g.search("");
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.file,
            "\n"
            "======================================================================\n"
            "=                            GRID SEARCH                             =\n"
            "======================================================================\n"
            "  a              0.5 \n"
            "  c             20.0 \n");
  EXPECT_NE(g.screen.find(" \n"
                          "           a           c        ln-L\n"
                          "  ----------------------------------\n"
                          "         0.0        10.0        -2.0 *\n"
                          "         0.5        10.0        -2.0\n"
                          "         1.0        10.0        -2.0\n"
                          "         0.0        20.0        -2.0\n"
                          "         0.5        20.0        -1.0 *\n"
                          "         1.0        20.0        -1.0\n"
                          " \n"
                          "Optimal grid point (ln-L =         -1.0):\n"),
            std::string::npos)
      << g.screen;
}

TEST(GridSearch, FailedPointsAndAPointWhoseEvaluationMovedAParameter) {
  Grid g;
  g.set.fileinfolvl = 3;
  g.set.scrinfolvl = 3;
  g.ev.fn = [&g](int, Table<double> x, Table<const std::int32_t>, std::int32_t, double& lnl,
                 EvalSums&) {
    g.points.emplace_back(x(1), x(3));
    lnl = -static_cast<double>(g.points.size());
    if (g.points.size() == 1) lnl = dnan();
    if (g.points.size() == 2) x(1) = 0.75;  // the evaluation changed it
  };
  g.search("");
  ASSERT_EQ(g.status, 0);
  EXPECT_NE(g.screen.find("         0.0        10.0         NaN\n"
                          "         0.5        10.0         NaN\n"
                          "         1.0        10.0        -3.0 *\n"),
            std::string::npos)
      << g.screen;
  EXPECT_NE(g.file.find("         0.0        10.0         NaN\n"
                        "         0.5        10.0         NaN\n"),
            std::string::npos);
  EXPECT_EQ(g.parval[0], 1.0);
}

TEST(GridSearch, EveryPointFailed) {
  Grid g;
  g.f = [](double, double) { return dnan(); };
  g.search("");
  EXPECT_EQ(g.status, 1);
  EXPECT_TRUE(
      g.file.ends_with("\nERROR: All function evaluations in the grid search failed.\n"
                       "Please specify better starting values.\n"));
}

// A log-likelihood that is not finite (an overflow at that point) fails the
// point as NaN does: it is shown as NaN and is never the best point, even
// when no other point is better than minus the largest double.
TEST(GridSearch, PointsWhoseLogLikelihoodIsNotFiniteFail) {
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    const char* what;
    std::vector<double> lnl;  // at the six points in their order
    int status;
    std::vector<double> best;  // the parameter values afterwards
    const char* optimal;       // the sentence on the best point
  } const t[] = {
      {"minus infinity everywhere", {-inf, -inf, -inf, -inf, -inf, -inf}, 1, {}, nullptr},
      {"plus infinity everywhere", {inf, inf, inf, inf, inf, inf}, 1, {}, nullptr},
      {"non-finite and NaN", {-inf, dnan(), inf, -inf, dnan(), inf}, 1, {}, nullptr},
      {"one finite point after the overflows", {-inf, -inf, -inf, -inf, -7.5, inf}, 0,
       {0.5, 7.0, 20.0}, "Optimal grid point (ln-L =         -7.5):"},
      {"the lowest double is a value", {-inf, -dblmax(), -inf, -inf, -inf, -inf}, 0,
       {0.5, 7.0, 10.0}, "Optimal grid point (ln-L = -1.79769+308):"},
      {"plus infinity is not the best", {-2.0, inf, -1.0, -3.0, inf, -inf}, 0,
       {1.0, 7.0, 10.0}, "Optimal grid point (ln-L =         -1.0):"},
  };
  for (const auto& k : t) {
    Grid g;
    g.set.fileinfolvl = 3;
    g.set.scrinfolvl = 3;
    g.ev.fn = [&g, &k](int, Table<double> x, Table<const std::int32_t>, std::int32_t,
                       double& lnl, EvalSums&) {
      g.points.emplace_back(x(1), x(3));
      lnl = k.lnl[g.points.size() - 1];
    };
    g.search("");
    EXPECT_EQ(g.status, k.status) << k.what << g.file;
    EXPECT_EQ(g.points.size(), 6u) << k.what;
    // Every non-finite point is shown as a failed one.
    std::size_t nan = 0;
    for (std::size_t at = g.file.find(" NaN\n"); at != std::string::npos;
         at = g.file.find(" NaN\n", at + 1))
      ++nan;
    std::size_t bad = 0;
    for (double v : k.lnl) bad += std::isfinite(v) ? 0 : 1;
    EXPECT_EQ(nan, bad) << k.what << g.file;
    EXPECT_EQ(g.file.find("Infinity"), std::string::npos) << k.what << g.file;
    if (k.status != 0) {
      EXPECT_TRUE(
          g.file.ends_with("\nERROR: All function evaluations in the grid search failed.\n"
                           "Please specify better starting values.\n"))
          << k.what << g.file;
      EXPECT_EQ(g.file.find("Optimal grid point"), std::string::npos) << k.what;
    } else {
      EXPECT_EQ(g.parval, k.best) << k.what;
      EXPECT_NE(g.screen.find(std::string(k.optimal) + "\n"), std::string::npos)
          << k.what << g.screen;
    }
  }
}

TEST(GridSearch, TimingNoteWhenTheFirstPointTakesMoreThanTwoSeconds) {
  double now = 1000.0;
  setclock([&] { return now; });
  Grid g;
  g.set.scrinfolvl = 0;
  auto inner = g.ev.fn;
  g.ev.fn = [&](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n, double& lnl,
                EvalSums& s) {
    now += 3;
    inner(code, x, f, n, lnl, s);
  };
  g.search("");
  setclock({});
  ASSERT_EQ(g.status, 0);
  EXPECT_NE(g.file.find("a different file.\nNOTE: the grid search involves evaluating the function "
                        "6 times.  The\n"
                        "estimated required time is roughly 18 seconds.\n \n"),
            std::string::npos)
      << g.file;
}

TEST(GridSearch, GridFilesThatAreFilesOfTheRun) {
  InDir in;
  const std::string ctl = "model.kez", out = "model.out", bak = "model.bak";
  testutil::put(ctl, "control\n");
  testutil::put(out, "report\n");
  const std::vector<std::string> runfiles{ctl, "model.dat", out, bak};
  // The control file itself.
  Grid a;
  a.search(ctl, runfiles);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.file, "ERROR: '" + ctl + "' is also an input of this run.\n");
  EXPECT_EQ(testutil::slurp(ctl), "control\n");
  // A grid file whose backup is the output's backup.
  testutil::put("model.grd", "grid\n");
  Grid b;
  b.search("model.grd", runfiles);
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.file, "ERROR: '" + bak + "' is also an input of this run.\n");
  EXPECT_FALSE(pathexists(bak));
  EXPECT_TRUE(b.ev.codes.empty());
  // A grid file its owner keeps from being written, whoever runs the program.
  testutil::put("ro.txt", "grid\n");
  std::filesystem::permissions("ro.txt", std::filesystem::perms::owner_read);
  Grid e;
  e.search("ro.txt", runfiles);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.file, "ERROR: 'ro.txt' is read-only; it was not replaced.\n");
  EXPECT_EQ(testutil::slurp("ro.txt"), "grid\n");
  EXPECT_FALSE(pathexists("ro.bak"));
  EXPECT_TRUE(e.ev.codes.empty());
  // A folder cannot be opened.
  std::filesystem::create_directory("sub");
  Grid c;
  c.search("sub", runfiles);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.file,
            " \n"
            "ERROR opening \"sub\"; you probably do not have write permission or\n"
            "another program is currently writing to this file.  Specify another name\n"
            "in the \"option gridfile\".\n");
}

}  // namespace
}  // namespace kez
