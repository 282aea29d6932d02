// Number writer: realtext builds the exact text of a double in a field (fixed
// or scientific notation, trailing zero decimals dropped, compact fields,
// special values as words); writereal puts it on a channel; numwidth counts
// the characters of a value's integer part.
#include "common/numwriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/channels.h"
#include "common/specials.h"

namespace kez {

void fixedtrim(char*& t, int& len, int w) {
  if (t[0] == '-') {
    bool allzero = true;
    for (int i = 1; i < len; ++i) {
      if (t[i] >= '1' && t[i] <= '9') {
        allzero = false;
        break;
      }
    }
    if (allzero) {
      ++t;
      --len;
    }
  }
  if (len == w + 1) {
    if (t[0] == '0' && t[1] == '.') {
      ++t;
      --len;
    } else if (t[0] == '-' && t[1] == '0' && t[2] == '.') {
      t[1] = '-';
      ++t;
      --len;
    }
  }
}

namespace {

constexpr int maxfield = 999;  // widest field and skip
constexpr int maxdecs = 99;    // largest decimal cap

// Room for a fixed-notation text: up to 309 integer digits, sign, point and
// up to 998 decimals.
constexpr int bufsize = 1400;

double pow10(int j) { return std::pow(10.0, j); }

// int(log10(a)), truncated toward zero.
int trunclog(double a) { return static_cast<int>(std::log10(a)); }

// Decimal digits of floor(a) for a finite a >= 1, counted exactly (a
// floating logarithm misjudges values just below a large power of ten).
int intdigits(double a) {
  double f = std::floor(a);
  if (f < 9.0e18) {
    auto u = static_cast<std::uint64_t>(f);
    int n = 1;
    while (u >= 10) {
      u /= 10;
      ++n;
    }
    return n;
  }
  char buf[400];
  return std::snprintf(buf, sizeof buf, "%.0f", f);
}

int clampabs(int x, int limit) {
  long long a = x < 0 ? -static_cast<long long>(x) : x;
  return a > limit ? limit : static_cast<int>(a);
}

void pad(std::string& out, int n) {
  if (n > 0) out.append(static_cast<std::size_t>(n), ' ');
}

// Fixed notation: v rounded to d decimals, always with a decimal point. A
// minus sign goes when every printed digit is zero; a text one character too
// long for s columns loses the zero before its point.
std::string fixedtext(double v, int d, int s) {
  char buf[bufsize];
  int len = std::snprintf(buf, sizeof buf - 1, "%.*f", d, v);
  if (d == 0) buf[len++] = '.';
  buf[len] = '\0';
  char* t = buf;
  fixedtrim(t, len, s);
  return std::string(t, static_cast<std::size_t>(len));
}

// Whether a fixed text t of v shows a rounding that carried into a new
// digit: its digits are a one and zeros, and it is larger than v in size.
bool carriedup(const std::string& t, double v) {
  const std::size_t first = t.find_first_of("123456789");
  if (first == std::string::npos || t[first] != '1') return false;
  if (t.find_first_of("123456789", first + 1) != std::string::npos) return false;
  return std::fabs(std::strtod(t.c_str(), nullptr)) > std::fabs(v);
}

// Puts a fixed text right-aligned in s characters after k blanks; a compact
// field (smax > 0) grows up to smax for a text that needs it; a text still
// too long becomes s asterisks.
void putfixed(std::string& out, const std::string& t, int k, int s, int smax) {
  const int len = static_cast<int>(t.size());
  if (len > s && smax > 0 && len <= smax) s = len;
  pad(out, k);
  if (len > s) {
    out.append(static_cast<std::size_t>(s), '*');
    return;
  }
  pad(out, s - len);
  out += t;
}

// Scientific notation with d decimals right-aligned in s characters: the
// exponent as E+dd / E-dd, or as +ddd / -ddd without the letter.
void putsci(std::string& out, double v, int d, int s) {
  char buf[bufsize];
  int len = std::snprintf(buf, sizeof buf, "%#.*E", d, v);
  const char* e = std::strchr(buf, 'E');
  int mant = static_cast<int>(e - buf);
  // The C library writes at least two exponent digits after E and its sign.
  int expdigits = len - mant - 2;
  bool wide = expdigits >= 3;
  int textlen = wide ? mant + 1 + expdigits : mant + 4;
  pad(out, s - textlen);
  out.append(buf, static_cast<std::size_t>(mant));
  out.append(wide ? e + 1 : e, static_cast<std::size_t>(wide ? 1 + expdigits : 4));
}

}  // namespace

int numwidth(double x) {
  if (isnand(x)) return 3;
  if (x == dinf()) return 8;
  if (x == -dinf()) return 9;
  if (x >= 0 && x < 1) return 1;
  if (x > -1 && x < 0) return 2;
  if (x >= 1) return intdigits(x);
  return intdigits(-x) + 1;
}

std::string realtext(double v, int skip, int w, int maxdec) {
  std::string out;
  // 1. Fields of two characters or fewer, and negative caps, write nothing.
  if ((w >= -2 && w <= 2) || maxdec < 0) return out;
  const bool compact = w < 0;
  const int m = maxdec > maxdecs ? maxdecs : maxdec;

  // 2. Field and skip. A negative skip lets a minus sign hang into it. A NaN
  // is placed like a non-negative value so that a column keeps its width.
  int s = clampabs(w, maxfield);
  int k = clampabs(skip, maxfield);
  const bool neg = v < 0;
  if (skip < 0) {
    if (neg)
      --k;
    else
      --s;
  }
  const int smax = s;

  // 3. Special values as words, cut to the field when it is narrower.
  const char* word = nullptr;
  if (isnand(v))
    word = "NaN";
  else if (v == dinf())
    word = "Infinity";
  else if (v == -dinf())
    word = "-Infinity";
  else if (isnavalue(v))
    word = "N/A";
  if (word) {
    int len = static_cast<int>(std::strlen(word));
    if (compact && s > len) s = len;
    pad(out, k);
    if (len >= s) {
      out.append(word, static_cast<std::size_t>(s));
    } else {
      pad(out, s - len);
      out.append(word);
    }
    return out;
  }

  const int nw = numwidth(v);

  // 4. Whole numbers that fit: at most one decimal.
  if (v == std::floor(v) && -pow10(s - 2) < v && v < pow10(s - 1)) {
    int d;
    if (v == 0) {
      if (compact && s > 2) s = 2;
      d = s - 1 < 1 ? s - 1 : 1;
    } else {
      if (compact && s > nw + 2) s = nw + 2;
      d = s - nw - 1 < 1 ? s - nw - 1 : 1;
    }
    if (d < 0) d = 0;
    putfixed(out, fixedtext(v, d, s), k, s, compact ? smax : 0);
    return out;
  }

  // 5. Estimate of the significant digits fixed notation can show.
  int o = 0;
  if ((neg && s > 6) || (!neg && s > 5)) {
    double a = std::fabs(v);
    if (v - 0.5 <= -pow10(s - 2)) {
      o = 0;
    } else if (v <= -1) {
      o = s - 2;
      if (m > 0 && nw + m - 1 < o) o = nw + m - 1;
    } else if (v < 0) {
      o = trunclog(a) + s - 2;
      if (m > 0) o = trunclog(a) + m > 0 ? trunclog(a) + m : 0;
    } else if (v < 1) {
      o = trunclog(a) + s - 1;
      if (m > 0) o = trunclog(a) + m > 0 ? trunclog(a) + m : 0;
    } else if (v + 0.5 <= pow10(s - 1)) {
      o = s - 1;
      if (m > 0 && nw + m < o) o = nw + m;
    } else {
      o = 0;
    }
  }

  // 6. Fixed or scientific notation.
  bool fixed = neg ? (s <= 6 || o >= s - 6) : (s <= 5 || o >= s - 5);

  if (fixed) {
    // 7. Decimals that fill the field, then the cap or the dropping of
    // trailing zero decimals (at least one decimal stays).
    int n;
    if (v <= -1 || v >= 1)
      n = s - nw - 1;
    else if (v < 0)
      n = s - 2;
    else
      n = s - 1;
    if (n < 0) n = 0;
    if (m > 0 && m < n) {
      if (compact) s -= n - m;
      n = m;
    } else {
      double a = std::fabs(v);
      double frac = a - std::floor(a);
      int j = n;
      while (j >= 2) {
        double f = pow10(j) * frac;
        if (std::fabs(f - 10 * std::floor(f / 10 + 0.5)) <= 0.5)
          --j;
        else
          break;
      }
      if (compact) s -= n - j;
      n = j;
    }
    // A rounding that carries into a new digit where the field has no room
    // left for it (9999999999.95 with one decimal in 12 columns): the value
    // is written as the power of ten it rounds to, which the field takes
    // with fewer decimals or in scientific notation.
    const std::string t = fixedtext(v, n, s);
    const int room = compact ? smax : s;
    if (static_cast<int>(t.size()) > room && carriedup(t, v))
      return realtext(std::strtod(t.c_str(), nullptr), skip, w, maxdec);
    putfixed(out, t, k, s, compact ? smax : 0);
    return out;
  }

  // 8. Scientific: the skip joins the field; no zeros are dropped.
  int d = neg ? s - 7 : s - 6;
  if (d < 0) d = 0;
  putsci(out, v, d, s + k);
  return out;
}

void writereal(int ch, double v, int skip, int w, int maxdec, bool lineend) {
  if (ch < 0) return;
  std::string t = realtext(v, skip, w, maxdec);
  if (t.empty()) return;
  writetext(ch, t, lineend);
}

}  // namespace kez
