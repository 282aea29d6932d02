// Number writer: the exact texts of writereal (fixed and scientific notation,
// dropped zeros, compact fields, caps, skips, special values) and numwidth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/numwriter.h"
#include "common/specials.h"

using namespace kez;

namespace {

struct Case {
  double v;
  int skip, w, maxdec;
  const char* text;
};

const Case cases[] = {
    // Plain values (skip 0, no cap).
    {123.456, 0, 10, 0, "   123.456"},
    {123.456, 0, -10, 0, "123.456"},
    {-123.456, 0, 10, 0, "  -123.456"},
    {0.000012345, 0, 10, 0, ".000012345"},
    {0.0000012345, 0, 10, 0, "1.2345E-06"},
    {1.5e12, 0, 10, 0, "1.5000E+12"},
    {0.5, 0, -3, 0, ".5"},
    {100, 0, -10, 0, "100.0"},
    {dnan(), 0, -10, 0, "NaN"},
    {dinf(), 0, 5, 0, "Infin"},
    // Whole numbers that fit.
    {5, 0, -10, 0, "5.0"},
    {12345, 0, 6, 0, "12345."},
    {0, 0, -10, 0, ".0"},
    {-0.0, 0, 5, 0, "  0.0"},
    {-99, 0, -4, 0, "-99."},
    // Three-character fields.
    {7, 0, 3, 0, "7.0"},
    {1.5, 0, 3, 0, "1.5"},
    {0.5, 0, 3, 0, "0.5"},
    // Decimal cap: zeros stay; in a wider field the cap lowers the estimate.
    {1.5, 0, 8, 3, "   1.500"},
    {1.5, 0, 10, 3, "1.5000E+00"},
    {2.71828, 0, -8, 2, "2.72"},
    // A remaining decimal that rounds to zero drops the minus sign; the zero
    // before the point goes when the text is one character too long.
    {-0.0001, 0, -5, 0, "0.0"},
    {-0.001, 0, -5, 0, "-.001"},
    {-0.25, 0, -5, 0, "-.25"},
    // Not available, whatever the width; cut when the field is narrower.
    {navalue(), 0, 10, 0, "       N/A"},
    {navalue(), 0, -10, 0, "N/A"},
    {navalue(), 0, 3, 0, "N/A"},
    {navalue(), -1, 3, 0, " N/"},
    {-dinf(), 0, -12, 0, "-Infinity"},
    {-dinf(), 2, 12, 0, "     -Infinity"},
    // Scientific notation: no decimals, three-digit exponents.
    {99999.7, 0, 6, 0, "1.E+05"},
    {1e100, 0, 10, 0, "1.0000+100"},
    {-1e-100, 0, 10, 0, "-1.000-100"},
    {1.5e12, 3, 10, 0, "   1.5000E+12"},
    {1.5e12, 0, -10, 0, "1.5000E+12"},
    // Rounding that carries into a new digit: a compact field grows up to
    // its width; a fixed field keeps its size.
    {9.9999999, 0, -5, 0, "10.0"},
    {9.9999999, 0, 5, 0, " 10.0"},
    {0.99999, 0, -4, 0, "1.0"},
    {-0.99999, 0, -6, 0, "-1.0"},
    // Too long for the field, compact or not.
    {123456.7, 0, 5, 0, "*****"},
    {123456.7, 0, -5, 0, "*****"},
    {1e10, 2, 5, 0, "  *****"},
    // A carry into a new digit at the last decimal a field shows, where the
    // field has no room for it: written as the power of ten it rounds to,
    // with fewer decimals or in scientific notation. The report's columns
    // (skip -5 and -3, width 13) at each boundary and just below it.
    {9999999999.95, -5, 13, 0, "     10000000000."},
    {9999999999.97, -5, 13, 0, "     10000000000."},
    {-9999999999.95, -5, 13, 0, "    -10000000000."},
    {99999999999.5, -5, 13, 0, "     1.000000E+11"},
    {9999999999.94, -5, 13, 0, "     9999999999.9"},
    {-9999999999.94, -5, 13, 0, "    -9999999999.9"},
    {99999999999.4, -5, 13, 0, "     99999999999."},
    {-99999999999.5, -5, 13, 0, "    -1.000000E+11"},
    {1e10, -5, 13, 0, "     10000000000."},
    {9999999999.95, -3, 13, 0, "   10000000000."},
    {-9999999999.95, -3, 13, 0, "  -10000000000."},
    {99999999999.5, -3, 13, 0, "   1.000000E+11"},
    {-123.456, -5, 13, 0, "         -123.456"},
    {0.5, -5, 13, 0, "              0.5"},
    // The same carry in narrow and compact fields; a power of ten that does
    // not fit either stays asterisks.
    {9.96, 0, 3, 0, "10."},
    {-0.96, 0, 3, 0, "-1."},
    {999.95, 0, -5, 0, "1000."},
    {-999.95, 0, -6, 0, "-1000."},
    {99.96, 0, 3, 0, "***"},
};

}  // namespace

TEST(NumWriter, RealTextTable) {
  for (const Case& c : cases) {
    EXPECT_EQ(realtext(c.v, c.skip, c.w, c.maxdec), c.text)
        << "v=" << c.v << " skip=" << c.skip << " w=" << c.w << " maxdec=" << c.maxdec;
  }
}

// The value of a text the writer prints (fixed, "1.5E+12", "1.0000+100") and
// the place of its last digit as a power of ten.
struct ReadBack {
  long double value = 0;
  int lastplace = 0;
};

ReadBack readback(const std::string& text) {
  std::string t = text.substr(text.find_first_not_of(' '));
  int exp = 0;
  std::size_t e = t.find('E');
  if (e == std::string::npos) e = t.find_first_of("+-", 1);
  if (e != std::string::npos) {
    exp = std::atoi(t.c_str() + e + (t[e] == 'E' ? 1 : 0));
    t.erase(e);
  }
  const std::size_t point = t.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(t.size() - point - 1);
  return {std::strtold(t.c_str(), nullptr) * std::pow(10.0L, exp), exp - decimals};
}

// Values from 1e-300 to the largest double of both signs: in every decade
// plain mantissas and each boundary at which rounding carries into a new
// digit (9.5, 9.95, ..., 9.999999999999995), with the doubles on either side.
std::vector<double> carryvalues() {
  std::vector<std::string> mant = {"1", "1.5", "2.5", "3.14159265358979", "5.000000000005"};
  std::string nines = "9.";
  for (int k = 0; k < 15; ++k) {
    mant.push_back(nines + "5");
    nines += '9';
  }
  std::vector<double> v;
  for (int e = -300; e <= 308; ++e)
    for (const std::string& m : mant) {
      const double x = std::strtod((m + "e" + std::to_string(e)).c_str(), nullptr);
      if (!std::isfinite(x)) continue;
      for (double y : {std::nextafter(x, 0.0), x, std::nextafter(x, HUGE_VAL)})
        if (std::isfinite(y)) {
          v.push_back(y);
          v.push_back(-y);
        }
    }
  v.push_back(dblmax());
  v.push_back(-dblmax());
  return v;
}

// The columns of the results table (skip -5) and of the block for a new
// control file (skip -3), width 13: every finite value takes its 17 or 15
// characters, never asterisks, and reads back as the value to the digit
// printed, with at least seven significant digits.
TEST(NumWriter, ReportColumnsNeverAsterisksAndReadBack) {
  const std::vector<double> values = carryvalues();
  for (int skip : {-5, -3}) {
    int bad = 0;
    for (double v : values) {
      const std::string t = realtext(v, skip, 13, 0);
      const ReadBack r = readback(t);
      const long double half = 0.5L * std::pow(10.0L, r.lastplace);
      const long double err = std::fabs(r.value - static_cast<long double>(v));
      const bool ok = t.size() == (skip == -5 ? 17u : 15u) && t.find('*') == std::string::npos &&
                      err <= half * (1 + 1e-15L) && err <= std::fabs(v) * 5e-7L;
      if (!ok && ++bad <= 10) ADD_FAILURE() << "skip " << skip << " v=" << v << " '" << t << "'";
    }
    EXPECT_EQ(bad, 0) << "skip " << skip << " of " << values.size();
  }
}

TEST(NumWriter, NothingForNarrowFieldsOrNegativeCap) {
  for (int w : {-2, -1, 0, 1, 2}) {
    EXPECT_EQ(realtext(1.5, 0, w, 0), "") << w;
    EXPECT_EQ(realtext(navalue(), 0, w, 0), "") << w;
  }
  EXPECT_EQ(realtext(1.5, 0, 10, -1), "");
}

TEST(NumWriter, NegativeSkipLinesUpSigns) {
  std::string pos = realtext(1.5, -2, 6, 0);
  std::string neg = realtext(-1.5, -2, 6, 0);
  EXPECT_EQ(pos, "    1.5");
  EXPECT_EQ(neg, "   -1.5");
  // A NaN in such a column keeps the column's width.
  EXPECT_EQ(realtext(dnan(), -2, 6, 0), "    NaN");
  EXPECT_EQ(realtext(dinf(), -2, 6, 0), "  Infin");
  EXPECT_EQ(realtext(-dinf(), -2, 6, 0), " -Infin");
  // Scientific values line up the same way.
  EXPECT_EQ(realtext(1.5e12, -1, 10, 0).size(), realtext(-1.5e12, -1, 10, 0).size());
  EXPECT_EQ(realtext(1.5e12, -1, 10, 0), " 1.500E+12");
  EXPECT_EQ(realtext(-1.5e12, -1, 10, 0), "-1.500E+12");
}

TEST(NumWriter, FieldAndSkipLimits) {
  // Fields and skips are at most 999 characters.
  EXPECT_EQ(realtext(1, 0, 5000, 0).size(), 999u);
  EXPECT_EQ(realtext(1, 5000, 5, 0).size(), 999u + 5u);
  // A wide field prints the double's own decimals, within the field.
  std::string t = realtext(0.1, 0, -999, 0);
  EXPECT_LE(t.size(), 999u);
  EXPECT_EQ(t.substr(0, 30), ".10000000000000000555111512312");
  EXPECT_EQ(realtext(-dblmax(), 0, 999, 0).size(), 999u);
  EXPECT_EQ(realtext(dblmax(), 0, -999, 0).substr(0, 6), "179769");
}

TEST(NumWriter, WriteRealOnChannel) {
  std::string out;
  attachoutput(6, &out);
  writereal(6, 123.456, 0, 10, 0, false);
  writereal(6, -1.5, 1, -10, 0, true);
  writereal(6, 1.5, 0, 2, 0, true);  // nothing at all, not even a line end
  writereal(-1, 1.5, 0, 10, 0, true);
  writereal(6, navalue(), 0, -10, 0, true);
  closech(6);
  EXPECT_EQ(out, "   123.456 -1.5\nN/A\n");
}

TEST(NumWriter, NumWidth) {
  struct {
    double x;
    int n;
  } const t[] = {
      {0.5, 1}, {-0.5, 2}, {9.99, 1}, {10, 2}, {-10, 3}, {0, 1}, {-0.0, 1}, {1, 1},
      {-1, 2}, {99.999, 2}, {1e300, 301}, {dblmax(), 309}, {-dblmax(), 310},
      // Exact just below and at a large power of ten.
      {999999999999999.0, 15}, {1e15, 16}, {-9999999999999998.0, 17}, {1e16, 17},
      {navalue(), 268},
      // The words writereal prints for the non-finite values.
      {dnan(), 3}, {dinf(), 8}, {-dinf(), 9},
  };
  for (const auto& c : t) EXPECT_EQ(numwidth(c.x), c.n) << c.x;
}
