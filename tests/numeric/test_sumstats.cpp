// Summary records to means and standard deviations, and the copies,
// strided reductions, minimum magnitude, sum and exponential of vectors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/specials.h"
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

TEST(VectorReductions, StridedReductions) {
  const double m[] = {2, -1, 7,   // column-major 3 x 3
                      4, 3, 0.5,
                      -6, 8, 5};
  EXPECT_EQ(sumstride(m, 4, 3), 2.0 + 3.0 + 5.0);  // the trace
  EXPECT_EQ(prodstride(m, 4, 3), 30.0);
  EXPECT_EQ(minstride(m, 3, 3), -6.0);  // first row
  EXPECT_EQ(minstride(m, 1, 9), -6.0);
  EXPECT_EQ(prodstride(m, 4, 0), 1.0);
  EXPECT_EQ(sumstride(m, 4, 0), 0.0);
  EXPECT_EQ(minstride(m, 4, 0), 0.0);
}

TEST(VectorReductions, MinimumSkipsNaNCandidates) {
  const double v[] = {4.0, dnan(), 2.0, dnan(), -3.0};
  EXPECT_EQ(minstride(v, 1, 5), -3.0);
  EXPECT_EQ(minstride(v, 1, 4), 2.0);
  EXPECT_EQ(minabs(v, 5), 2.0);
  // A first element that is NaN stays the result.
  EXPECT_TRUE(std::isnan(minstride(v + 1, 1, 3)));
}

TEST(VectorReductions, MinabsSumAndExp) {
  const double v[] = {-3.0, 2.0, -1.0};
  EXPECT_EQ(minabs(v, 3), 1.0);
  EXPECT_EQ(minabs(v, 0), 0.0);
  EXPECT_EQ(sumvec(v, 3), -2.0);
  EXPECT_EQ(sumvec(v, 0), 0.0);
  // Index order: (1e16 + 1) + 1 loses both ones; 1 + 1 + 1e16 would not.
  const double w[] = {1e16, 1.0, 1.0};
  EXPECT_EQ(sumvec(w, 3), 1e16);

  const double x[] = {0.0, 1.0, -2.0, expmaxarg()};
  double y[4];
  expvec(x, y, 4);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], std::exp(1.0));
  EXPECT_EQ(y[2], std::exp(-2.0));
  EXPECT_TRUE(std::isfinite(y[3]));
  EXPECT_EQ(expmaxarg(), 709.782712893384);
  EXPECT_TRUE(std::isinf(std::exp(expmaxarg() + 1e-12)));
}

TEST(VectorCopies, OverlappingCopiesInTheirDirection) {
  // copydbl and copyint run downward: shifting up by one keeps every value.
  double d[] = {1, 2, 3, 4, 0};
  copydbl(d, d + 1, 4);
  const double dwant[] = {1, 1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d[i], dwant[i]);

  std::int32_t k[] = {10, 20, 30, 40, 0};
  copyint(k, k + 1, 4);
  const std::int32_t kwant[] = {10, 10, 20, 30, 40};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(k[i], kwant[i]);

  // copyword runs upward: shifting down by one keeps every value.
  float f[] = {0, 1.5f, 2.5f, 3.5f};
  copyword(f + 1, f, 3);
  const float fwant[] = {1.5f, 2.5f, 3.5f, 3.5f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f[i], fwant[i]);

  std::int32_t m[] = {0, 7, 8, 9};
  copyword(m + 1, m, 3);
  const std::int32_t mwant[] = {7, 8, 9, 9};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m[i], mwant[i]);
}

TEST(VectorCopies, WordCopyKeepsBitPatterns) {
  // A signalling NaN and a negative zero among single-precision values pass
  // bit for bit.
  const std::uint32_t bits[] = {0x7FA00001u, 0x80000000u, 0xFFC00000u};
  float src[3], dst[3];
  for (int i = 0; i < 3; ++i) src[i] = std::bit_cast<float>(bits[i]);
  copyword(src, dst, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(dst[i]), bits[i]);
}
