// Fixed-field number formats: decimals in a field, scientific form with one
// leading digit, integers, and asterisks for what does not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/fixfmt.h"
#include "common/specials.h"

namespace kez {
namespace {

struct FixCase {
  double v;
  int w, d;
  const char* text;
};

TEST(FixFmt, FixedDecimals) {
  const FixCase cases[] = {
      {1.5, 6, 2, "  1.50"},        {-0.004, 6, 2, "  0.00"},  // no minus before zero digits
      {0.125, 5, 2, " 0.13"},                                  // an exact tie rounds away from zero
      {-0.125, 6, 2, " -0.13"},     {0.375, 5, 2, " 0.38"},
      {2.5, 3, 0, " 3."},           {2.675, 5, 2, " 2.67"},  // just below the tie in binary
      {0.5, 3, 2, ".50"},                                    // the zero before the point gives way
      {-0.5, 4, 2, "-.50"},         {123.456, 5, 2, "*****"},
      {7.0, 4, 0, "  7."},          {-12345.678, 23, 8, "        -12345.67800000"},
      {100.0, 9, 2, "   100.00"},   {2.09, 5, 2, " 2.09"},
      {1e300, 10, 2, "**********"}, {dnan(), 6, 2, "   NaN"},
      {dinf(), 9, 2, " Infinity"},  {-dinf(), 6, 2, "******"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixtext(c.v, c.w, c.d), c.text) << c.v;
}

TEST(FixFmt, FittedFieldTakesEveryFiniteValue) {
  // The field grows to the text, up to the largest double's 309 digits.
  EXPECT_EQ(fixtextfit(123.456, 5, 2), "123.46");
  EXPECT_EQ(fixtextfit(1.5, 6, 2), "  1.50");
  const std::string big = fixtextfit(1e300, 10, 2);
  EXPECT_EQ(big.size(), 304u);
  EXPECT_EQ(big.substr(0, 4), "1000");
  EXPECT_EQ(big.substr(301), ".00");
  EXPECT_EQ(std::strtod(big.c_str(), nullptr), 1e300);
  const std::string most = fixtextfit(-1.7976931348623157e308, 10, 4);
  EXPECT_EQ(most.size(), 315u);
  EXPECT_EQ(most.substr(0, 6), "-17976");
  EXPECT_EQ(std::strtod(most.c_str(), nullptr), -1.7976931348623157e308);
}

// A field after other text: a grown one keeps a blank before it; one that
// fits, even to its last column, is as fixtextfit writes it.
TEST(FixFmt, GrownFieldKeepsApart) {
  const FixCase cases[] = {
      {143821900000.0, 14, 6, " 143821900000.000000"},
      {-1000000.0, 14, 6, " -1000000.000000"},
      {-999999.0, 14, 6, "-999999.000000"},
      {1.5, 14, 6, "      1.500000"},
      {-14702597.26554114, 16, 8, " -14702597.26554114"},
      {-999999.99999999, 16, 8, "-999999.99999999"},
      {dnan(), 14, 6, "           NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixtextapart(c.v, c.w, c.d), c.text) << c.v;
}

TEST(FixFmt, Scientific) {
  const FixCase cases[] = {
      {-123456789.0, 16, 8, " -1.23456789E+08"}, {0.0, 16, 7, "   0.0000000E+00"},
      {-0.0, 16, 7, "   0.0000000E+00"},         {1e-300, 16, 7, "   1.0000000-300"},
      {2.5e-5, 16, 7, "   2.5000000E-05"},       {1.5, 5, 7, "*****"},
      {dnan(), 16, 7, "             NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(scitext(c.v, c.w, c.d), c.text) << c.v;
}

TEST(FixFmt, IntegersAndStepSearchLogLikelihood) {
  EXPECT_EQ(inttext(42, 5), "   42");
  EXPECT_EQ(inttext(-123456, 4), "****");
  EXPECT_EQ(inttext(-7, 2), "-7");
  // A fitted integer field grows; it never writes asterisks.
  EXPECT_EQ(inttextfit(999, 3), "999");
  EXPECT_EQ(inttextfit(1000, 3), "1000");
  EXPECT_EQ(inttextfit(7, 3), "  7");
  EXPECT_EQ(inttextfit(-123456, 4), "-123456");
  EXPECT_EQ(lnltext(-1234.5), "    -1234.500000");
  EXPECT_EQ(lnltext(-99999999.5), "-99999999.500000");
  EXPECT_EQ(lnltext(-100000000.0), " -1.00000000E+08");
  EXPECT_EQ(lnltext(-123456789.0), " -1.23456789E+08");
}

}  // namespace
}  // namespace kez
