// The trial-vector map of the optimiser (every domain code, the overflow
// guards, the Cholesky blocks, the relative parameter change) and the step
// search: halving, doubling, its limits, its log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/specials.h"
#include "estimate/run/stepsearch.h"
#include "numeric/cholesky.h"
#include "tests/estimate/opttest.h"

namespace kez {
namespace {

using testutil::OptRun;

// One call of trialparm and its expected result. dir holds one entry per free parameter only: in
// "increasing vector after a fixed first" it has one entry for two parameters. fail is the
// expected failure flag.
struct MapCase {
  const char* what;
  std::vector<double> x;
  std::vector<std::int32_t> code;
  std::vector<std::int32_t> free;
  std::vector<double> dir;
  double lambda;
  std::vector<double> trial;  // expected, exactly
  int fail;
};

// Each expected trial follows from the case's numbers. Free: 1.5 + 2 x 0.25 = 2. Positive: exp(log
// 2 + ln 2) = 4. A shift of 800 overflows to +Infinity and sets the flag. Directions of ±1e16 land
// exactly on the bounds of a correlation (code 2) and a probability (code 3).
TEST(TrialParm, EachDomainKeepsItsValuesInside) {
  const double ln2 = std::log(2.0);
  const MapCase cases[] = {
      {"free", {1.5}, {0}, {1}, {0.25}, 2.0, {2.0}, 0},
      {"positive", {2.0}, {1}, {1}, {ln2}, 1.0, {std::exp(std::log(2.0) + ln2)}, 0},
      {"positive overflow", {2.0}, {1}, {1}, {800.0}, 1.0, {dinf()}, 1},
      {"correlation at the bound from 1e16", {0.999}, {2}, {1}, {1e16}, 1.0, {1.0}, 0},
      {"correlation, negative", {0.999}, {2}, {1}, {-1e16}, 1.0, {-1.0}, 0},
      {"probability at the bounds",
       {0.999, 0.5},
       {3, 3},
       {1, 1},
       {1e16, -1e17},
       1.0,
       {1.0, 0.0},
       0},
      {"increasing vector: gaps 1 and 2 double",
       {0.0, 1.0, 3.0},
       {41, 4, 4},
       {1, 1, 1},
       {0.0, ln2, ln2},
       1.0,
       {0.0, 2.0, 6.0},
       0},
      {"increasing vector after a fixed first",
       {5.0, 6.0},
       {41, 4},
       {0, 1},
       {ln2},
       1.0,
       {5.0, 7.0},
       0},
      {"increasing overflow", {0.0, 1.0}, {41, 4}, {1, 1}, {0.0, 710.0}, 1.0, {0.0, dinf()}, 1},
      {"fixed parameters keep their values", {3.0, 0.5}, {0, 2}, {0, 1}, {0.0}, 1.0, {3.0, 0.5}, 0},
  };
  for (const auto& c : cases) {
    const auto n = static_cast<std::int32_t>(c.x.size());
    // Filled with -9 so that any slot the map does not write fails the exact comparison.
    std::vector<double> trial(c.x.size(), -9.0);
    double rpc = 0;
    int fail = -1;
    // Mode 1 writes the trial values; mode 2 (below) computes only the relative change and takes
    // an empty trial table. The empty last table holds no Cholesky factors, since no parameter
    // here has code 5.
    trialparm(1, n, Table<const std::int32_t>(c.code.data(), n),
              Table<const std::int32_t>(c.free.data(), n), Table<const double>(c.x.data(), n),
              Table<const double>(c.dir.data(), static_cast<std::int64_t>(c.dir.size())), c.lambda,
              Table<double>(trial.data(), n), rpc, Table<const double>(), fail);
    EXPECT_EQ(fail, c.fail) << c.what;
    for (std::size_t i = 0; i < trial.size(); ++i) EXPECT_EQ(trial[i], c.trial[i]) << c.what;
  }
  // A large step leaves a correlation below 1.
  std::vector<double> x{0.999}, d{1000.0}, t{0};
  std::vector<std::int32_t> code{2}, fr{1};
  double rpc = 0;
  int fail = 0;
  trialparm(1, 1, Table<const std::int32_t>(code.data(), 1),
            Table<const std::int32_t>(fr.data(), 1), Table<const double>(x.data(), 1),
            Table<const double>(d.data(), 1), 1.0, Table<double>(t.data(), 1), rpc,
            Table<const double>(), fail);
  EXPECT_GT(t[0], 0.999);
  EXPECT_LT(t[0], 1.0);
}

// In these cases rpc is the largest |trial - x| / |x| over the free parameters.
TEST(TrialParm, RelativeParameterChange) {
  auto rpcof = [](std::vector<double> x, std::vector<std::int32_t> code, std::vector<double> d,
                  int& fail) {
    const auto n = static_cast<std::int32_t>(x.size());
    std::vector<std::int32_t> fr(x.size(), 1);
    double rpc = -1;
    trialparm(2, n, Table<const std::int32_t>(code.data(), n),
              Table<const std::int32_t>(fr.data(), n), Table<const double>(x.data(), n),
              Table<const double>(d.data(), n), 1.0, Table<double>(), rpc, Table<const double>(),
              fail);
    return rpc;
  };
  int fail = 0;
  // 0.5 / 2 and 1 / 4 are both 0.25.
  EXPECT_EQ(rpcof({2.0, -4.0}, {0, 0}, {0.5, 1.0}, fail), 0.25);
  EXPECT_EQ(fail, 0);
  // A parameter at exactly 0 with a direction: +Infinity, not a failure.
  EXPECT_EQ(rpcof({0.0, 1.0}, {0, 0}, {1e-9, 0.0}, fail), dinf());
  EXPECT_EQ(fail, 0);
  // At 0 without a direction it counts for nothing.
  EXPECT_EQ(rpcof({0.0, 1.0}, {0, 0}, {0.0, 0.5}, fail), 0.5);
  // An overflowing positive parameter: +Infinity and the failure flag.
  EXPECT_EQ(rpcof({1.0, 1.0}, {1, 0}, {710.0, 0.0}, fail), dinf());
  EXPECT_EQ(fail, 1);
}

// The covariance of d standard deviations and their correlations (packed).
std::vector<double> covof(const std::vector<double>& p, int d) {
  std::vector<double> s(static_cast<std::size_t>(d * d));
  for (int i = 1; i <= d; ++i)
    for (int j = 1; j <= d; ++j) {
      const double r = i == j ? 1.0 : p[static_cast<std::size_t>(sdcorridx(i, j, d) - 1)];
      s[static_cast<std::size_t>((i - 1) + (j - 1) * d)] =
          p[static_cast<std::size_t>(i - 1)] * p[static_cast<std::size_t>(j - 1)] * r;
    }
  return s;
}

// Twenty random factors for each dimension 1 to 4, with lambda running from 1/16 to 1. The trial
// values must be the standard deviations and correlations of L'L'^T, where L' is the factor moved
// along dir. cholpack then must succeed on them, which shows the result is positive definite.
TEST(TrialChol, TrialCovarianceIsTheNewFactorsProductAndPositiveDefinite) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int d = 1; d <= 4; ++d) {
    const int len = d * (d + 1) / 2;
    for (int rep = 0; rep < 20; ++rep) {
      // A factor L: positive diagonal, any off-diagonal.
      std::vector<double> L(static_cast<std::size_t>(len)), dir(static_cast<std::size_t>(len));
      for (int k = 0; k < len; ++k) {
        // Packed entries below d are the diagonal, drawn in [0.5, 1.5) so L has full rank; the
        // rest lie in [-1, 1].
        L[static_cast<std::size_t>(k)] = k < d ? 0.5 + std::fabs(u(gen)) : u(gen);
        dir[static_cast<std::size_t>(k)] = u(gen);
      }
      const double lambda = std::ldexp(1.0, rep % 5 - 4);
      std::vector<double> x(static_cast<std::size_t>(len), 0.3), t(static_cast<std::size_t>(len));
      double rpc = 0;
      int fail = 0;
      trialchol(1, d, Table<const double>(x.data(), len), lambda, Table<double>(t.data(), len),
                Table<const double>(L.data(), len), Table<const double>(dir.data(), len), rpc,
                fail);
      ASSERT_EQ(fail, 0);
      // L' by hand, then L'L'^T against the covariance of the trial values.
      auto lnew = [&](int r, int w) {
        const auto k = static_cast<std::size_t>(sdcorridx(w, r, d) - 1);
        return r == w ? std::exp(std::log(L[k]) + lambda * dir[k]) : L[k] + lambda * dir[k];
      };
      const std::vector<double> s = covof(t, d);
      for (int i = 1; i <= d; ++i)
        for (int j = 1; j <= d; ++j) {
          double p = 0;
          for (int w = 1; w <= std::min(i, j); ++w) p += lnew(i, w) * lnew(j, w);
          EXPECT_NEAR(s[static_cast<std::size_t>((i - 1) + (j - 1) * d)], p,
                      1e-12 * (1 + std::fabs(p)));
        }
      std::vector<double> f(static_cast<std::size_t>(len));
      std::int32_t flag = 0;
      cholpack(d, t.data(), f.data(), flag);
      EXPECT_EQ(flag, 0);
    }
  }
}

// chol holds the packed factors of the code-5 blocks in order: three entries from cholpack of (2,
// 3, 0.25), then 4.0 for the one-element block. dir has one entry for each free parameter: b, the
// free block and c.
TEST(TrialParm, CholeskyBlocksFreeAndFixedAmongOtherParameters) {
  // b free; a fixed block of two standard deviations and their
  // correlation; a free block of one; c positive and free.
  std::vector<double> x{0.5, 2.0, 3.0, 0.25, 4.0, 1.5}, t(6);
  std::vector<std::int32_t> code{0, 5, 5, 0, 5, 1}, fr{1, 0, 0, 0, 1, 1};
  std::vector<double> chol(4);
  std::int32_t flag = 0;
  cholpack(2, &x[1], chol.data(), flag);
  chol[3] = 4.0;
  std::vector<double> dir{1.0, std::log(2.0), std::log(3.0)};
  double rpc = 0;
  int fail = 0;
  trialparm(1, 6, Table<const std::int32_t>(code.data(), 6), Table<const std::int32_t>(fr.data(), 6),
            Table<const double>(x.data(), 6), Table<const double>(dir.data(), 3), 1.0,
            Table<double>(t.data(), 6), rpc, Table<const double>(chol.data(), 4), fail);
  EXPECT_EQ(fail, 0);
  // b: 0.5 + 1 = 1.5. The fixed block keeps 2, 3 and 0.25.
  EXPECT_EQ(t[0], 1.5);
  EXPECT_EQ(t[1], 2.0);
  EXPECT_EQ(t[2], 3.0);
  EXPECT_EQ(t[3], 0.25);
  // The one-element block's factor 4 becomes exp(log 4 + ln 2) = 8, and the positive c becomes 1.5
  // x 3.
  EXPECT_NEAR(t[4], 8.0, 1e-14);
  EXPECT_NEAR(t[5], 4.5, 1e-14);
  trialparm(2, 6, Table<const std::int32_t>(code.data(), 6), Table<const std::int32_t>(fr.data(), 6),
            Table<const double>(x.data(), 6), Table<const double>(dir.data(), 3), 1.0,
            Table<double>(), rpc, Table<const double>(chol.data(), 4), fail);
  // b's change, 1 / 0.5, is also 2, while the block's 4 to 8 is only 1.
  EXPECT_NEAR(rpc, 2.0, 1e-14);  // c: 1.5 to 4.5
}

// A direction of 400 on the first diagonal element fails the block, and every element of the
// block, not only that one, comes back as +Infinity.
TEST(TrialChol, DiagonalGuardFailsTheWholeBlock) {
  std::vector<double> L{1.0, 1.0, 0.5}, dir{400.0, 0.0, 0.0}, x{1, 1, 0.4}, t(3);
  double rpc = 0;
  int fail = 0;
  trialchol(1, 2, Table<const double>(x.data(), 3), 1.0, Table<double>(t.data(), 3),
            Table<const double>(L.data(), 3), Table<const double>(dir.data(), 3), rpc, fail);
  EXPECT_EQ(fail, 1);
  for (double v : t) EXPECT_EQ(v, dinf());
}

// A step search on one free parameter at 0 with direction 1, so that the
// trial value is the step; f gives the log-likelihood at the step.
struct Search {
  // steprange is {lowest exponent, highest exponent, save}: steps run from 2^lo to 2^hi. A nonzero
  // save starts the search from kept.
  OptRun r{{0.0}, {0}, "b1      "};
  std::vector<double> steps;
  double lnl = 0, kept = 1;
  int fail = -1;
  explicit Search(std::function<double(double)> f, int lo = -10, int hi = 4, int save = 0) {
    r.set.steprange = {lo, hi, save};
    r.allfree();
    r.c->a.dir(1) = 1.0;
    r.ev.fn = [this, f](int, Table<double> x, Table<const std::int32_t>, std::int32_t, double& l,
                        EvalSums&) {
      steps.push_back(x(1));
      l = f(x(1));
    };
  }
  // cur is the log-likelihood at the starting point, which each trial must beat. stepsearch
  // returns the failure flag and sets lnl and kept.
  void go(double cur = -10.0) {
    r.run([&] { fail = stepsearch(*r.c, cur, lnl, kept); });
  }
};

// Every step beats -10, so the search doubles from 1 to 2^4 = 16 (hi) and stops there. It makes
// five evaluations, each with code 100, and ends at 16 with lnl -10 + 16 = 6.
TEST(StepSearch, DoublesWhileItImprovesUpToTheHighestStep) {
  Search s([](double l) { return -10.0 + l; });
  s.go();
  EXPECT_EQ(s.fail, 0);
  EXPECT_EQ(s.steps, (std::vector<double>{1, 2, 4, 8, 16}));
  EXPECT_EQ(s.r.parval[0], 16.0);
  EXPECT_EQ(s.lnl, 6.0);
  EXPECT_EQ(s.r.ev.codes, (std::vector<int>(5, 100)));
}

// -11 never beats -10. Halving runs from 1 to 2^-10 (lo), making 11 evaluations, and then fails
// with the parameter back at 0.
TEST(StepSearch, HalvesDownToTheLowestStepThenFails) {
  Search s([](double) { return -11.0; });
  s.go();
  EXPECT_EQ(s.fail, 1);
  ASSERT_EQ(s.steps.size(), 11u);
  EXPECT_EQ(s.steps.back(), 1.0 / 1024);
  EXPECT_EQ(s.r.parval[0], 0.0);
  EXPECT_EQ(s.lnl, 0.0);  // untouched
}

// 8 is evaluated and is worse. The search settles on 4 without evaluating it again, so the step
// list ends at 8.
TEST(StepSearch, DoublingThatStopsImprovingTakesTheLastImprovingStepUnevaluated) {
  // Better at 1, 2 and 4, worse at 8.
  Search s([](double l) { return l <= 4 ? -10.0 + l : -20.0; });
  s.go();
  EXPECT_EQ(s.fail, 0);
  EXPECT_EQ(s.steps, (std::vector<double>{1, 2, 4, 8}));
  EXPECT_EQ(s.r.parval[0], 4.0);
  EXPECT_EQ(s.lnl, -6.0);
  EXPECT_EQ(s.kept, 4.0);
}

// A value equal to cur (-10 at steps 1 and 0.5) does not count as better, so halving continues to
// 0.25. After halving finds an improvement the search stops rather than doubling back.
TEST(StepSearch, EqualIsNotBetterAndNaNIsNeverBetter) {
  Search eq([](double l) { return l < 0.3 ? -9.0 : -10.0; });
  eq.go();
  EXPECT_EQ(eq.steps, (std::vector<double>{1, 0.5, 0.25}));
  EXPECT_EQ(eq.r.parval[0], 0.25);

  // The NaN at step 1 is treated as worse and is written as NaN in its log line.
  Search nan([](double l) { return l > 0.6 ? dnan() : -9.0; });
  nan.go();
  EXPECT_EQ(nan.steps, (std::vector<double>{1, 0.5}));
  EXPECT_NE(nan.r.file.find("                  STEPSIZE:  1       NEW LN-L =   NaN\n"),
            std::string::npos)
      << nan.r.file;
}

// With save on, the search starts from the kept step 2 and doubles to 8. With save off, kept is
// ignored and the search starts from 1.
TEST(StepSearch, SaveStepStartsFromTheKeptStep) {
  Search s([](double l) { return l <= 4 ? -10.0 + l : -20.0; }, -10, 4, 1);
  s.kept = 2.0;
  s.go();
  EXPECT_EQ(s.steps, (std::vector<double>{2, 4, 8}));
  Search t([](double l) { return l <= 4 ? -10.0 + l : -20.0; }, -10, 4, 0);
  t.kept = 2.0;
  t.go();
  EXPECT_EQ(t.steps.front(), 1.0);
}

TEST(StepSearch, LogLinesKeepTheirColumnsFromOneEightThousandthToTwoToTheNineteenth) {
  // Range -13 to 19: doubling makes 20 evaluations (1 to 2^19) and halving makes 14 (1 to 1/8192),
  // so 34 log lines. Every line must put STEPSIZE at column 18 and NEW LN-L at column 37.
  Search up([](double l) { return -1e9 + l; }, -13, 19);
  up.go(-1e9);
  Search down([](double) { return -11.0; }, -13, 19);
  down.go();
  EXPECT_EQ(up.steps.size(), 20u);
  EXPECT_EQ(down.steps.size(), 14u);
  int lines = 0;
  for (const std::string* f : {&up.r.file, &down.r.file}) {
    std::size_t p = 0;
    while ((p = f->find("STEPSIZE:", p)) != std::string::npos) {
      const std::size_t start = f->rfind('\n', p) + 1;
      EXPECT_EQ(p - start, 18u);
      EXPECT_EQ(f->compare(start + 37, 10, "NEW LN-L ="), 0) << f->substr(start, 70);
      ++lines;
      ++p;
    }
  }
  EXPECT_EQ(lines, 34);
  // Large log-likelihoods are written in E format and -11 in fixed notation, with the old value in
  // the header.
  EXPECT_NE(up.r.file.find("\nSEARCHING TO IMPROVE FUNCTION VALUE (OLD LN-L = "
                           "-1.00000000E+09):\n"
                           "                  STEPSIZE:  1       NEW LN-L = -9.99999999E+08\n"),
            std::string::npos)
      << up.r.file.substr(0, 300);
  EXPECT_NE(up.r.file.find("                  STEPSIZE:  524288  NEW LN-L ="), std::string::npos);
  EXPECT_NE(down.r.file.find("                  STEPSIZE:  1/8192  NEW LN-L =      -11.000000\n"),
            std::string::npos);
}

// The decimal digits of 2^k for k = 0..80, Python's exact integers
// (python3 -c "for k in range(81): print(2**k)").
const char* const powtwo[] = {
    "1",
    "2",
    "4",
    "8",
    "16",
    "32",
    "64",
    "128",
    "256",
    "512",
    "1024",
    "2048",
    "4096",
    "8192",
    "16384",
    "32768",
    "65536",
    "131072",
    "262144",
    "524288",
    "1048576",
    "2097152",
    "4194304",
    "8388608",
    "16777216",
    "33554432",
    "67108864",
    "134217728",
    "268435456",
    "536870912",
    "1073741824",
    "2147483648",
    "4294967296",
    "8589934592",
    "17179869184",
    "34359738368",
    "68719476736",
    "137438953472",
    "274877906944",
    "549755813888",
    "1099511627776",
    "2199023255552",
    "4398046511104",
    "8796093022208",
    "17592186044416",
    "35184372088832",
    "70368744177664",
    "140737488355328",
    "281474976710656",
    "562949953421312",
    "1125899906842624",
    "2251799813685248",
    "4503599627370496",
    "9007199254740992",
    "18014398509481984",
    "36028797018963968",
    "72057594037927936",
    "144115188075855872",
    "288230376151711744",
    "576460752303423488",
    "1152921504606846976",
    "2305843009213693952",
    "4611686018427387904",
    "9223372036854775808",
    "18446744073709551616",
    "36893488147419103232",
    "73786976294838206464",
    "147573952589676412928",
    "295147905179352825856",
    "590295810358705651712",
    "1180591620717411303424",
    "2361183241434822606848",
    "4722366482869645213696",
    "9444732965739290427392",
    "18889465931478580854784",
    "37778931862957161709568",
    "75557863725914323419136",
    "151115727451828646838272",
    "302231454903657293676544",
    "604462909807314587353088",
    "1208925819614629174706176",
};

// Every step of STEP RANGE = -80 TO 80 is written with its exact digits in
// the "n" and "1/m" forms, never through a 64-bit conversion (which wrote
// 1/-9223372036854775808 beyond 2^63).
TEST(StepSearch, EveryStepOfTheRangeIsWrittenExactly) {
  // Range -80 to 80: 81 evaluations each way, one log line per evaluation.
  Search up([](double l) { return -1e9 + l; }, -80, 80);
  up.go(-1e9);
  Search down([](double) { return -11.0; }, -80, 80);
  down.go();
  ASSERT_EQ(up.steps.size(), 81u);
  ASSERT_EQ(down.steps.size(), 81u);
  auto lines = [](const std::string& f) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while ((p = f.find("STEPSIZE:", p)) != std::string::npos) {
      const std::size_t start = f.rfind('\n', p) + 1;
      // Each entry runs from the start of the line through "NEW LN-L =".
      out.push_back(f.substr(start, f.find("NEW LN-L =", p) + 10 - start));
      ++p;
    }
    return out;
  };
  const std::vector<std::string> u = lines(up.r.file), d = lines(down.r.file);
  ASSERT_EQ(u.size(), 81u);
  ASSERT_EQ(d.size(), 81u);
  for (int k = 0; k <= 80; ++k) {
    const std::string n = powtwo[k];
    const int nd = static_cast<int>(n.size());
    // The digits are followed by blanks up to eight characters, with at least two blanks. A "1/m"
    // step pads to max(6 - nd, 2), so "1/" and the digits also fill eight.
    EXPECT_EQ(u[k], std::string(18, ' ') + "STEPSIZE:  " + n +
                        std::string(static_cast<std::size_t>(std::max(8 - nd, 2)), ' ') +
                        "NEW LN-L =")
        << k;
    const std::string m = k == 0 ? "" : "1/" + n;
    if (k == 0) continue;  // the first line of the halving is the step 1
    EXPECT_EQ(d[k], std::string(18, ' ') + "STEPSIZE:  " + m +
                        std::string(static_cast<std::size_t>(std::max(6 - nd, 2)), ' ') +
                        "NEW LN-L =")
        << -k;
  }
  // The widest lines, at 2^80, keep only the two-blank minimum.
  EXPECT_EQ(u[80], "                  STEPSIZE:  1208925819614629174706176  NEW LN-L =");
  EXPECT_EQ(d[80], "                  STEPSIZE:  1/1208925819614629174706176  NEW LN-L =");
  // Both searches start at step 1, so their first lines agree.
  EXPECT_EQ(d[0], u[0]);
}

}  // namespace
}  // namespace kez
