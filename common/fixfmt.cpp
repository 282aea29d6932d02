// Fixed-field number formats: fixed decimals, scientific with one leading
// digit, integers; asterisks for a text wider than its field.
#include "common/fixfmt.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numwriter.h"

namespace kez {

namespace {

constexpr int maxw = 400;

int clampw(int w) { return w < 0 ? 0 : (w > maxw ? maxw : w); }

std::string fit(const char* t, int len, int w) {
  if (len > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w - len), ' ') + std::string(t, len);
}

// The word of a value that is not finite, or nullptr.
const char* specialword(double v) {
  if (v != v) return "NaN";
  if (v == HUGE_VAL) return "Infinity";
  if (v == -HUGE_VAL) return "-Infinity";
  return nullptr;
}

// A value exactly half-way between two d-decimal texts is moved one unit in
// the last place away from zero, so that the C library's rounding (ties to
// even) rounds it away from zero. Such a value is a multiple of 2^-(d+1),
// and its exact text with d + 1 decimals ends in 5.
double tieaway(double v, int d) {
  if (d > 60 || !(std::fabs(v) < 1e300)) return v;
  const double t = std::ldexp(v, d + 1);
  if (t != std::floor(t)) return v;
  char buf[400];
  const int len = std::snprintf(buf, sizeof buf, "%.*f", d + 1, v);
  if (len <= 0 || len >= static_cast<int>(sizeof buf) || buf[len - 1] != '5') return v;
  return std::nextafter(v, v < 0 ? -HUGE_VAL : HUGE_VAL);
}

}  // namespace

std::string fixtext(double v, int w, int d) {
  w = clampw(w);
  if (d < 0) d = 0;
  if (d > 60) d = 60;
  if (const char* word = specialword(v)) return fit(word, static_cast<int>(std::strlen(word)), w);
  v = tieaway(v, d);
  // The largest double has 309 digits before the point: with 60 decimals,
  // a sign and the point the text still fits.
  char buf[400];
  const int len0 = std::snprintf(buf, sizeof buf - 1, "%.*f", d, v);
  if (len0 < 0 || len0 >= static_cast<int>(sizeof buf) - 1)
    return std::string(static_cast<std::size_t>(w), '*');
  int len = len0;
  if (d == 0) buf[len++] = '.';
  buf[len] = '\0';
  char* t = buf;
  fixedtrim(t, len, w);
  return fit(t, len, w);
}

std::string fixtextfit(double v, int w, int d) {
  std::string t = fixtext(v, w, d);
  if (t.empty() || t[0] != '*' || !std::isfinite(v)) return t;
  // The text without a field: the narrowest width that takes it whole.
  const std::string all = fixtext(v, maxw, d);
  if (all[0] == '*') return t;
  const std::size_t lead = all.find_first_not_of(' ');
  return fixtext(v, maxw - static_cast<int>(lead), d);
}

std::string fixtextapart(double v, int w, int d) {
  const std::string t = fixtextfit(v, w, d);
  return static_cast<int>(t.size()) > clampw(w) ? " " + t : t;
}

std::string scitext(double v, int w, int d) {
  w = clampw(w);
  if (d < 0) d = 0;
  if (d > 60) d = 60;
  if (const char* word = specialword(v)) return fit(word, static_cast<int>(std::strlen(word)), w);
  v = v == 0.0 ? 0.0 : v;  // no "-0.0"
  char buf[120];
  int len = std::snprintf(buf, sizeof buf, "%#.*E", d, v);
  // Rounding of an exact tie follows the C library here; the mantissa of a
  // double with d + 1 significant digits ending in 5 is rarely exact.
  const char* e = std::strchr(buf, 'E');
  const int mant = static_cast<int>(e - buf);
  const int expdigits = len - mant - 2;
  std::string t(buf, static_cast<std::size_t>(mant));
  if (d == 0 && t.back() != '.') t += '.';
  if (expdigits >= 3)
    t.append(e + 1, static_cast<std::size_t>(1 + expdigits));
  else
    t.append(e, 4);
  return fit(t.data(), static_cast<int>(t.size()), w);
}

std::string inttext(std::int64_t v, int w) {
  w = clampw(w);
  char buf[32];
  const int len = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  return fit(buf, len, w);
}

std::string inttextfit(std::int64_t v, int w) {
  const std::string t = std::to_string(v);
  const auto n = static_cast<std::size_t>(clampw(w));
  return t.size() >= n ? t : std::string(n - t.size(), ' ') + t;
}

std::string lnltext(double v) {
  if (v > -100000000.0) return fixtext(v, 16, 6);
  return scitext(v, 16, 8);
}

}  // namespace kez
