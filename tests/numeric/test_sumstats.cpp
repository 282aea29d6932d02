// Summary records to means and standard deviations.
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/sumstats.h"

using namespace kez;

TEST(SumStats, RecordsBecomeMeanAndStandardDeviation) {
  // count, sum, sum of squares, minimum, maximum
  double rec[] = {
      3, 6, 14, 1, 3,               // values 1, 2, 3
      0, 7.5, 99.0, 1, 2,           // count 0: untouched
      1, 4.25, 18.0625, 4.25, 4.25,  // one value
      // 0.1 accumulated ten times: rounding leaves a variance of 5.8e-18
      // (a deviation of 2.4e-9), but minimum = maximum gives 0
      10, 0.9999999999999999, 0.10000000000000003, 0.1, 0.1,
      // values 2, 4, 4, 4, 5, 5, 7, 9: sample variance 32/7
      8, 40, 232, 2, 9,
  };
  sumstats(5, rec);
  const double want[] = {
      3, 2, 1, 1, 3,
      0, 7.5, 99.0, 1, 2,
      1, 4.25, 0, 4.25, 4.25,
      10, 0.09999999999999999, 0, 0.1, 0.1,
      8, 5, std::sqrt(32.0 / 7.0), 2, 9,
  };
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_NEAR(rec[i], want[i], 1e-15 * std::fabs(want[i]));
  }
}

TEST(SumStats, NonPositiveVarianceGivesZero) {
  // Rounding can make the two-sum variance negative; the deviation is 0.
  double rec[] = {2, 2.0, 1.9999999999999996, 0.99, 1.01};
  sumstats(1, rec);
  EXPECT_EQ(rec[1], 1.0);
  EXPECT_EQ(rec[2], 0.0);
}

TEST(RunningMoments, UpdateAndPool) {
  // 16777216, 16777220, 16777220 (16777217, 16777219, 16777220 in single
  // precision): mean 50331656 / 3, sum of squared deviations 32 / 3.
  double mean = 0, m2 = 0;
  const double xs[] = {16777216, 16777220, 16777220};
  for (int i = 0; i < 3; ++i) momadd(mean, m2, i + 1, xs[i], 1);
  EXPECT_NEAR(mean, 50331656.0 / 3, 1e-8);
  EXPECT_NEAR(m2, 32.0 / 3, 1e-8);
  // A value that occurs twice at once.
  double wm = 0, wm2 = 0;
  momadd(wm, wm2, 1, 16777216, 1);
  momadd(wm, wm2, 3, 16777220, 2);
  EXPECT_NEAR(wm, mean, 1e-8);
  EXPECT_NEAR(wm2, m2, 1e-8);
  // Pooling the first value with the other two gives the same; a set
  // without values changes nothing; an empty first set takes the second.
  double n = 1, pm = 16777216, pm2 = 0;
  mompool(n, pm, pm2, 2, 16777220, 0);
  EXPECT_EQ(n, 3);
  EXPECT_NEAR(pm, mean, 1e-8);
  EXPECT_NEAR(pm2, m2, 1e-8);
  mompool(n, pm, pm2, 0, 1e30, 5);
  EXPECT_EQ(n, 3);
  EXPECT_NEAR(pm, mean, 1e-8);
  double e = 0, em = 0, em2 = 0;
  mompool(e, em, em2, 2, 3.0e38, 4);
  EXPECT_EQ(e, 2);
  EXPECT_EQ(em, 3.0e38);
  EXPECT_EQ(em2, 4);
}
