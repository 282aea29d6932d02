// Estimation rounds: the number of rounds and the largest free count from
// the T/F masks, the layout of the optimiser's arrays in the work space, the
// free parameters of each round, and the round loop with its reports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimate/ctl/spectabs.h"
#include "estimate/run/estround.h"
#include "tests/estimate/opttest.h"

namespace kez {
namespace {

using testutil::OptRun;

TEST(Rounds, CountAndLargestFreeCountFromTheMasks) {
  struct Case {
    std::vector<std::int32_t> masks;
    int rounds;
    std::int64_t nmax;
  };
  const Case cases[] = {
      {{1}, 1, 1},                  // "T"
      {{1, 0}, 1, 1},               // "T", "F"
      {{3, 2}, 2, 2},               // "TT", "FT"
      {{5, 4}, 3, 1},               // "TFT", "FFT": the count stops at round 2
      {{(1 << 20) - 1}, 20, 1},     // twenty letters T
      {{(1 << 21) - 2, 1}, 21, 1},  // "F" then twenty T
      {{1 << 26, 1}, 27, 1},
      {{1 << 30, 1}, 31, 1},
      {{7, 7, 1, 3}, 3, 4},
  };
  for (const auto& c : cases) {
    Table<const std::int32_t> m(c.masks.data(), static_cast<std::int64_t>(c.masks.size()));
    EXPECT_EQ(roundcount(m), c.rounds) << c.masks[0];
    EXPECT_EQ(nmaxof(m), c.nmax) << c.masks[0];
  }
}

TEST(Rounds, OptimiserArraysInTheLedger) {
  WorkSpace ws(100000);
  std::vector<std::int32_t> masks{1, 1, 2};
  OptArrays a;
  optlayout(ws, 3, 4, 3, Table<const std::int32_t>(masks.data(), 3), {1, 1}, a);
  EXPECT_EQ(a.nmax, 2);
  // Doubles from element 2 (one element of slack), one after another.
  const std::pair<Table<double>, std::int64_t> doubles[] = {
      {a.chol, 2},    {a.score, 5},  {a.grad1, 7},    {a.grad1w, 9}, {a.grad2, 11},
      {a.grad2w, 13}, {a.mat1, 15},  {a.finhess, 19}, {a.mat2, 23},  {a.worka, 27},
      {a.workb, 31},  {a.trial, 35}, {a.dir, 39}};
  for (const auto& [t, start] : doubles) EXPECT_EQ(ws.startof(t), start);
  EXPECT_EQ(a.mat1.size(), 4);
  EXPECT_EQ(a.trial.size(), 4);
  // Then the free flags from integer 320 / 4 + 2, the names from byte 338.
  EXPECT_EQ(ws.startof(a.freeflag), 82);
  EXPECT_EQ(a.freeflag.size(), 3);
  EXPECT_EQ(ws.startof(a.freenames), 338);
  EXPECT_EQ(a.freenames.size(), 16);
  EXPECT_EQ(ws.workused(), 353);
}

TEST(Rounds, ArraysThatDoNotFitStop) {
  std::string file;
  const int status = runprogram([&] {
    attachoutput(chout, &file);
    WorkSpace ws(300);
    std::vector<std::int32_t> masks{1, 1, 1, 1, 1, 1};
    OptArrays a;
    optlayout(ws, 6, 6, 0, Table<const std::int32_t>(masks.data(), 6), {1, 0}, a);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(file.rfind("\nERROR:  the maximum dimension of scratch arrays (300 bytes) is "
                       "exceeded.\n",
                       0),
            0u)
      << file;
  EXPECT_EQ(file.find("outcomes per observation"), std::string::npos);
}

// A surface with its maximum at b = (1, 2): -(b1 - 1)^2 - (b2 - 2)^2.
struct Bowl : OptRun {
  std::vector<RoundView> reports;
  std::vector<std::vector<std::int32_t>> flags;
  explicit Bowl(std::vector<std::int32_t> masks)
      : OptRun({0.0, 0.0}, {0, 0}, "b1      b2      ", masks) {
    testutil::CaseModel q;
    q.ncase = 1;
    q.lik = [](int, Table<const double> b, std::vector<double>& s) {
      s[0] = -2 * (b(1) - 1);
      s[1] = -2 * (b(2) - 2);
      return -(b(1) - 1) * (b(1) - 1) - (b(2) - 2) * (b(2) - 2);
    };
    c->searchtype = 1;
    ev.fn = [q](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n, double& lnl,
                EvalSums& s) { testutil::modeleval(q, code, x, f, n, lnl, s); };
  }
  void rounds() {
    run([&] {
      EstRounds e{*c, masks(), GridTabs{}, [&](const RoundView& v) {
                    reports.push_back(v);
                    flags.push_back({v.c->a.freeflag(1), v.c->a.freeflag(2)});
                  }};
      estrounds(e);
    });
  }
};

TEST(Rounds, OneRoundOfLettersTAndF) {
  Bowl b({1, 0});
  b.rounds();
  ASSERT_EQ(b.status, 0) << b.file;
  ASSERT_EQ(b.reports.size(), 1u);
  EXPECT_EQ(b.reports[0].k, 1);
  EXPECT_EQ(b.reports[0].R, 1);
  EXPECT_EQ(b.flags[0], (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(std::string(b.c->a.freenames.data(), 8), "b1      ");
  EXPECT_NEAR(b.parval[0], 1.0, 1e-6);
  EXPECT_EQ(b.parval[1], 0.0);
}

TEST(Rounds, TwoRoundsStartWhereTheFirstEnded) {
  Bowl b({1, 2});  // "TF", "FT"
  b.rounds();
  ASSERT_EQ(b.status, 0) << b.file;
  ASSERT_EQ(b.reports.size(), 2u);
  EXPECT_EQ(b.flags[0], (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(b.flags[1], (std::vector<std::int32_t>{0, 1}));
  EXPECT_NEAR(b.parval[0], 1.0, 1e-6);
  EXPECT_NEAR(b.parval[1], 2.0, 1e-6);
  EXPECT_EQ(std::string(b.c->a.freenames.data(), 8), "b2      ");
}

// A round without a free parameter, wherever it lies, stops the run before
// the first evaluation: the output holds the message alone and no round
// is reported.
TEST(Rounds, ARoundWithoutFreeParametersStopsBeforeTheFirstRound) {
  const std::vector<std::int32_t> cases[] = {
      {5, 4},   // "TFT", "FFT": round 2
      {2, 2},   // "FT", "FT": round 1
      {9, 10},  // "TFFT", "FTFT": round 3
      {1, 16},  // "T", "FFFFT": rounds 2 to 4
  };
  for (const auto& masks : cases) {
    Bowl b(masks);
    b.rounds();
    EXPECT_EQ(b.status, 1) << masks[0] << " " << masks[1];
    EXPECT_TRUE(b.reports.empty()) << masks[0] << " " << masks[1];
    EXPECT_EQ(b.file, "\nERROR:  none of the parameters is estimated.\n") << b.file;
    EXPECT_EQ(b.parval[0], 0.0);
    EXPECT_EQ(b.parval[1], 0.0);
  }
}

TEST(Rounds, AFailedRoundEndsTheEstimation) {
  Bowl b({3, 3});
  b.set.maxiter = 1;
  b.rounds();
  EXPECT_EQ(b.status, 0);
  ASSERT_EQ(b.reports.size(), 1u);
  EXPECT_FALSE(b.reports[0].converged);
}

// estrounds finds a round without a free parameter before the first round
// runs, so roundparms never meets one; if it does, or is asked for a round
// beyond the last, the estimation has gone wrong: the internal-bug stop,
// never the user's message.
TEST(Rounds, ARoundBeyondTheLastOrWithoutAFreeParameterIsAnInternalBug) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> masks;
    int k, R;
  } const cases[] = {
      {"a round beyond the last", {1}, 1, 1},
      {"a round beyond the 32nd", {-1}, 32, 33},
      {"round 1 without a free parameter", {2, 2}, 0, 2},
      {"round 2 without a free parameter", {5, 1}, 1, 3},
  };
  for (const Case& t : cases) {
    std::vector<std::int32_t> flags(t.masks.size(), 7);
    std::string file;
    const int status = runprogram([&] {
      attachoutput(chout, &file);
      int k = t.k;
      std::int32_t nfree = 0;
      roundparms(Table<const std::int32_t>(t.masks.data(), static_cast<std::int64_t>(t.masks.size())),
                 Table<std::int32_t>(flags.data(), static_cast<std::int64_t>(flags.size())), k,
                 t.R, nfree, {1, 0});
      return 0;
    });
    resetstdchannels();
    EXPECT_EQ(status, 1) << t.what;
    EXPECT_EQ(file,
              "\nERROR:  the program detected an internal bug.\n"
              "Please report this problem to technical support.\n")
        << t.what;
  }
}

// The free flags and their count, round by round, from the same masks.
TEST(Rounds, FreeFlagsOfEachRound) {
  // Masks "TFT", "TTF", "FTT" and "T" (bits 1, 2, 3 read from the right).
  const std::vector<std::int32_t> masks{5, 3, 6, 1};
  const std::vector<std::vector<std::int32_t>> want{{1, 1, 0, 1}, {0, 1, 1, 0}, {1, 0, 1, 0}};
  for (int round = 1; round <= 3; ++round) {
    std::vector<std::int32_t> flags(masks.size(), 7);
    int k = round - 1;
    std::int32_t nfree = -1;
    roundparms(Table<const std::int32_t>(masks.data(), 4), Table<std::int32_t>(flags.data(), 4), k, 3,
               nfree, {0, 0});
    EXPECT_EQ(k, round);
    EXPECT_EQ(flags, want[round - 1]) << round;
    EXPECT_EQ(nfree, round == 1 ? 3 : 2) << round;
  }
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// The estimation on the tables of the second pass: a GRID entry for b1, two
// rounds ("TF" and "TT"), the optimiser arrays carved after the tables.
TEST(Rounds, EstimationOnTheSpecificationTables) {
  SpecSize sz;
  sz.nparext = 2;
  sz.ngrid = 1;
  Limits lim;
  lim.maxxnode = 1;
  lim.maxmeno = 1;
  lim.maxref = 1;
  lim.maxstatvar = 1;
  WorkSpace ws(200000);
  SpecOut spec;
  carvespec(ws, sz, lim, spec.t, {1, 1});
  const char names[] = "b1      b2      ";
  for (int i = 1; i <= 16; ++i) spec.t.parname(i) = names[i - 1];
  spec.t.tfmask(1) = 3;
  spec.t.tfmask(2) = 2;
  spec.t.gridint(1) = 1;  // b1: GRID(-1,3,5)
  spec.t.gridint(2) = 5;
  spec.t.gridreal(1) = -1;
  spec.t.gridreal(2) = 3;
  spec.t.parval(2) = 0.5;
  RunSettings set;
  set.fileinfolvl = 1;
  set.scrinfolvl = 0;
  set.convcrit = {1e-6, -1, -1, -1};
  set.steprange = {-10, 4, 0};
  set.maxiter = 50;
  OptArrays a;
  optcarve(ws, 2, 2, 0, spec.t.tfmask, {1, 0}, a);
  EXPECT_EQ(a.nmax, 2);
  testutil::RecEval ev;
  testutil::CaseModel q;
  q.ncase = 1;
  q.lik = [](int, Table<const double> b, std::vector<double>& s) {
    s[0] = -2 * (b(1) - 1.25);
    s[1] = -2 * (b(2) + 1);
    return -(b(1) - 1.25) * (b(1) - 1.25) - (b(2) + 1) * (b(2) + 1);
  };
  ev.fn = [q](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n, double& lnl,
              EvalSums& s) { testutil::modeleval(q, code, x, f, n, lnl, s); };
  std::vector<int> rounds;
  std::vector<std::int32_t> saverec(119);
  std::string file;
  const int status = runprogram([&] {
    attachoutput(chout, &file);
    estentry(ws, ev, set, spec, 2, a, Table<const std::int32_t>(saverec.data(), 119), 1,
             [&](const RoundView& v) { rounds.push_back(v.k); });
    return 0;
  });
  resetstdchannels();
  ASSERT_EQ(status, 0) << file;
  EXPECT_EQ(rounds, (std::vector<int>{1, 2}));
  // The grid's five points first, then the rounds from the best one (1).
  EXPECT_EQ(std::vector<int>(ev.codes.begin(), ev.codes.begin() + 6),
            (std::vector<int>{-100, -100, -100, -100, -100, 113}));
  EXPECT_NEAR(spec.t.parval(1), 1.25, 1e-6);
  EXPECT_NEAR(spec.t.parval(2), -1.0, 1e-6);
  EXPECT_EQ(spec.t.gridint(4), 3);  // the best counter
}

}  // namespace
}  // namespace kez
