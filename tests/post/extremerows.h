// A table of extreme estimates and standard errors, from the smallest
// double to the largest, of both signs, with t-statistics from 0 to the
// largest double and beyond (where the division overflows). The report
// writer's test writes it into the results tables of the report under
// fixtures/post/extreme.out (and extreme0.out, the same run with one
// parameter fewer estimated); the readers' test reads that report back.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kez::testutil {

struct ExtremeRow {
  const char* name;
  double est;
  double se;  // below 0: a fixed parameter; 0: a variance of 0
};

inline constexpr double fixedpar = -1.0;

inline constexpr ExtremeRow extremerows[] = {
    {"ordin", 0.5, 0.25},
    {"t2e8", 4.96484, 2.071692e-08},  // t of about 2.4e8
    {"t-3e7", -1.0, 3.376957e-08},    // t of about -3e7, 14 characters with 4 decimals
    {"t1e15", 1e15, 1.0},
    {"t1e300", 1e146, 1e-154},
    {"t-1e300", -1e146, 1e-154},
    {"tmax", 1.7976931348623157e308, 1.0},  // t the largest double
    {"tover", -1e300, 1e-10},               // t overflows
    {"big", 1e300, 1e150},
    {"nbig", -1e300, 1.3e154},
    {"tiny", 1e-300, 1e-154},
    {"ntiny", -1e-300, 1e-154},
    {"denorm", 4.9406564584124654e-324, 1.0},
    {"zero", 0.0, 1e100},
    {"wide", -123456789012.345, 0.001},
    {"nines", 99999.999999, 1e-5},
    {"sezero", 0.1234, 0.0},
    {"fullname", -1234.56789, 0.5},  // a full name and a full field
    {"fixmax", -1.7976931348623157e308, fixedpar},
    {"fixtiny", 1e-300, fixedpar},
    {"fixzero", 0.0, fixedpar},
};

inline constexpr int extremecount = static_cast<int>(sizeof extremerows / sizeof extremerows[0]);

// The run of extreme.out and the nested run of extreme0.out (one free
// parameter fixed, a lower log-likelihood): observations used, parameters
// estimated and the log-likelihood.
inline constexpr std::int64_t extremeobs = 100;
inline constexpr int extremefree = 18;
inline constexpr double extremelnl = -1234.5;
inline constexpr double extreme0lnl = -1240.25;

// A number as the report writes it, read back: fixed, scientific with a
// letter, or with a three-digit exponent and no letter ("1.000000-300").
inline double reportnumber(const std::string& t) {
  std::string s = t;
  const std::size_t n = s.size();
  if (n >= 5 && (s[n - 4] == '+' || s[n - 4] == '-') && s[n - 5] >= '0' && s[n - 5] <= '9' &&
      s.find_first_of("Ee") == std::string::npos)
    s.insert(n - 4, "E");
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size() ? v : std::nan("");
}

}  // namespace kez::testutil
