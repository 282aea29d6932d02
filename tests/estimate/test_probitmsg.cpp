// The messages of correlated probit blocks: each status of the numerical
// library's mvprobit turned into its text by the info levels, and the two
// statuses that end the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/lik/probitmsg.h"
#include "numeric/mvprobit.h"

using namespace kez;

namespace {

// The infinite bound used as an open end of a variate's interval; the internal-bug test puts it at
// both ends of one variate.
const double probitinf = dinf();

// A block of n variates: lim holds n (lower, upper) pairs, with variate o's lower at 2*o and upper
// at 2*o+1. S is an n×n row-major matrix with deviations on the diagonal and correlations off it.
struct Block {
  int n;
  std::vector<double> lim, S;
};

// S is filled symmetrically, with r at both off-diagonal positions.
Block block2(double l1, double u1, double l2, double u2, double sd1, double sd2, double r) {
  return {2, {l1, u1, l2, u2}, {sd1, r, r, sd2}};
}

// The three correlations are mirrored into a symmetric row-major S, so r12 sits at positions 1 and
// 3, r13 at 2 and 6, and r23 at 5 and 7.
Block block3(const double lim[6], const double sd[3], double r12, double r13, double r23) {
  return {3, std::vector<double>(lim, lim + 6), {sd[0], r12, r13, r12, sd[1], r23, r13, r23, sd[2]}};
}

// The block's probability with derivatives, then its status's message.
std::int32_t evalblock(const Block& b, int filelvl, int scrlvl) {
  // All locations are zero, so only the limits and S shape the probability; each derivative buffer
  // is sized like lim, loc or S.
  std::vector<double> loc(b.n, 0.0), dlim(2 * b.n), dloc(b.n), dS(b.n * b.n);
  double prob = 0.0;
  // The status starts at 99, which none of the expected statuses (1, 4, -1) equals, so a status
  // left unset fails the checks.
  std::int32_t status = 99;
  mvprobit(b.n, loc.data(), loc.data(), b.lim.data(), b.S.data(), prob, 1, dlim.data(),
           dloc.data(), dS.data(), status);
  probitstatus(status, InfoLevels{filelvl, scrlvl}, prob);
  return status;
}

}  // namespace

// Each case runs at every level pair. A message reaches a channel only when that channel's level
// is positive, and status -1 writes nothing on either channel.
TEST(ProbitStatus, MessagesByLevel) {
  const std::string zerosd =
      "\nThe function evaluation failed because the standard deviation of a probit\n"
      "residual is zero.\n";
  const std::string notpd =
      "\nThe function evaluation failed because the correlation matrix of a\n"
      "trivariate probit is not positive definite.\n";
  // Three finite intervals: (-1, 0.5), (-0.3, 1.4) and (-2, 0.2).
  const double lim3[6] = {-1, 0.5, -0.3, 1.4, -2, 0.2};
  const double sd1[3] = {1, 1, 1};
  const double sd0[3] = {1, 0, 1};
  struct Case {
    const char* what;
    Block b;
    int status;
    const std::string* msg;
  };
  // Both singular triples have a zero determinant. With 0.5, 0.5 and -0.5 it is 1 +
  // 2(0.5)(0.5)(-0.5) - 0.75 = 0, and with all ones it is 1 + 2 - 3 = 0.
  const Case cases[] = {
      {"zero deviation, pair", block2(-0.5, 0.5, -0.5, 0.5, 0.0, 1.0, 0.2), 1, &zerosd},
      {"zero deviation, triple", block3(lim3, sd0, 0.1, 0.2, 0.3), 1, &zerosd},
      {"singular triple", block3(lim3, sd1, 0.5, 0.5, -0.5), 4, &notpd},
      {"all correlations 1", block3(lim3, sd1, 1.0, 1.0, 1.0), 4, &notpd},
      {"far tail", block2(-probitinf, -40.0, -probitinf, 0.5, 1.0, 1.0, 0.0), -1, nullptr},
      {"empty interval", block2(0.4, 0.4, -1.0, 1.0, 1.0, 1.0, 0.3), -1, nullptr},
  };
  // Pairs are {file, screen}: none, file only, screen only, and both at levels above 1, which
  // write the same text as level 1.
  const int levels[][2] = {{0, 0}, {1, 0}, {0, 1}, {5, 3}};
  for (const Case& c : cases)
    for (const auto& lv : levels) {
      std::string file, screen;
      attachoutput(chout, &file);
      attachoutput(chscreen, &screen);
      const std::int32_t status = evalblock(c.b, lv[0], lv[1]);
      closech(chout);
      resetstdchannels();
      EXPECT_EQ(status, c.status) << c.what;
      std::string want = c.msg ? *c.msg : "";
      EXPECT_EQ(file, lv[0] > 0 ? want : "") << c.what;
      EXPECT_EQ(screen, lv[1] > 0 ? want : "") << c.what;
    }
}

// Orders 1 and 4 both stop the run, here with an identity S and every interval [-1, 1].
TEST(ProbitStatus, UnsupportedOrderEndsTheRun) {
  const std::string msg =
      "\nERROR:  only bi- and trivariate probit functions are currently supported.\n"
      "Higher order probits must be independent.  Your application requires a\n"
      "non-independent probit of order greater than three.\n";
  for (int n : {1, 4}) {
    Block b{n, std::vector<double>(2 * n), std::vector<double>(n * n, 0.0)};
    for (int o = 0; o < n; ++o) {
      b.lim[2 * o] = -1.0;
      b.lim[2 * o + 1] = 1.0;
      // o*(n+1) is the diagonal element of row o; for n = 4 and o = 2 it is index 10.
      b.S[o * (n + 1)] = 1.0;
    }
    std::string file, screen;
    attachoutput(chout, &file);
    attachoutput(chscreen, &screen);
    // The lambda returns 0, so an rc of 1 can only come from evalblock ending the run.
    int rc = runprogram([&] {
      evalblock(b, 1, 1);
      return 0;
    });
    resetstdchannels();
    EXPECT_EQ(rc, 1) << n;
    EXPECT_EQ(file, msg) << n;
    EXPECT_EQ(screen, msg) << n;
  }
}

TEST(ProbitStatus, BothLimitsInfiniteIsAnInternalBug) {
  // The second variate has infinite limits on both sides.
  const Block b = block2(-0.5, 0.5, -probitinf, probitinf, 1.0, 1.0, 0.2);
  std::string file, screen;
  attachoutput(chout, &file);
  attachoutput(chscreen, &screen);
  int rc = runprogram([&] {
    evalblock(b, 0, 1);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(file, "");
  // A start position of 0 from rfind means the screen text begins with the internal-bug line.
  EXPECT_EQ(screen.rfind("\nERROR:  the program detected an internal bug.\n", 0), 0u);
}

// A correlation outside [-1, 1] that a corner needs: its value (as the
// corner sees it, after reflection; the strongest of a triple) on the
// screen only, whatever the levels, then the internal-error stop there.
TEST(ProbitStatus, CorrelationOutsideRangeStopsOnScreenOnly) {
  const double lim3[6] = {-1, 0.5, -0.3, 1.4, -2, 0.2};
  const double sd1[3] = {1, 1, 1};
  struct Case {
    const char* what;
    Block b;
    const char* line;
  };
  // Reflecting the second variate, whose interval is (0.3, inf), flips the printed sign from
  // -12.25 to 12.25. In the triple, all correlations of 2.5 give a determinant of 1 + 2(15.625) -
  // 3(6.25) = 13.5, so only the range check can stop it.
  const Case cases[] = {
      {"pair", block2(-0.5, 0.5, -0.5, 0.5, 1.0, 1.0, 1.0000001),
       "ERROR:  Correlation coefficient is     1.000000100000000    "},
      {"pair, upper limits only", block2(-probitinf, 0.5, -probitinf, 0.2, 1.0, 1.0, -1.5),
       "ERROR:  Correlation coefficient is    -1.500000000000000    "},
      {"pair, second variate reflected", block2(-0.5, 0.5, 0.3, probitinf, 1.0, 1.0, -12.25),
       "ERROR:  Correlation coefficient is     12.25000000000000    "},
      {"triple, determinant positive", block3(lim3, sd1, 2.5, 2.5, 2.5),
       "ERROR:  Correlation coefficient is     2.500000000000000    "},
  };
  const int levels[][2] = {{0, 0}, {5, 3}};
  for (const Case& c : cases)
    for (const auto& lv : levels) {
      std::string file, screen;
      attachoutput(chout, &file);
      attachoutput(chscreen, &screen);
      int rc = runprogram([&] {
        evalblock(c.b, lv[0], lv[1]);
        return 0;
      });
      resetstdchannels();
      EXPECT_EQ(rc, 1) << c.what;
      EXPECT_EQ(screen.substr(0, screen.find('\n')), c.line) << c.what;
      // The bug text starts right after the correlation line: that line's newline, then an empty
      // line.
      EXPECT_EQ(screen.find("\n\nERROR:  the program detected an internal bug.\n"),
                std::string(c.line).size())
          << c.what;
      EXPECT_EQ(file, "") << c.what;
    }
}
