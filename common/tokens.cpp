// Token readers and number parsers. The readers walk the cursor, reading the
// next record whenever the column passes 80; the parsers check a number's
// syntax exactly and then convert the accepted text with correct rounding.
#include "common/tokens.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/channels.h"
#include "common/runend.h"

namespace kez {

namespace {

constexpr int reclen = CtlLine::reclen;

bool isletter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters that end a word token.
bool endsword(char c) {
  switch (c) {
    case '-': case '+': case '*': case '=': case '/': case '<': case '>': case '!':
    case '(': case ')': case ';': case ':': case '[': case ']': case '^': case '|':
    case '&': case ' ': case '\t': case ',':
      return true;
    default:
      return false;
  }
}

// Characters that are a token by themselves.
bool onechar(char c) {
  switch (c) {
    case '(': case ')': case ':': case ';': case '-': case '+': case '*': case '=':
    case '/': case '>': case '<': case '[': case ']': case '^': case '|': case '&':
      return true;
    default:
      return false;
  }
}

// Skips blank characters (and, when commas is set, commas), reading further
// records whenever the column passes 80. Returns false at the end of the
// text; `reads` counts the records read.
bool skipblanks(CtlLine& c, bool commas, int& reads) {
  if (c.col < 1) c.col = 1;
  for (;;) {
    if (c.col > reclen) {
      if (!nextline(c)) return false;
      ++reads;
      continue;
    }
    char ch = c.at(c.col);
    if (isblankch(ch) || (commas && ch == ',')) {
      ++c.col;
      continue;
    }
    return true;
  }
}

// nexttok, also telling how many records it read.
int gettok(CtlLine& c, int& first, int& last, int& eot) {
  int reads = 0;
  eot = 0;
  if (!skipblanks(c, true, reads)) {
    eot = 1;
    first = 0;
    last = -1;
    return reads;
  }
  first = c.col;
  char a = c.at(first), b = c.at(first + 1);
  if ((a == '!' && b == '=') || (a == '>' && b == '=') || (a == '<' && b == '=') ||
      (a == '|' && b == '|') || (a == '&' && b == '&')) {
    last = first + 1;
  } else if (onechar(a)) {
    last = first;
  } else {
    // A word; a lone '!' starts one.
    int i = first + 1;
    while (i <= reclen && !endsword(c.at(i))) ++i;
    last = i - 1;
  }
  c.col = last + 1;
  return reads;
}

// The common walk of the number-token readers: an optional sign token, the
// number token and, when `expletters` holds the token's last letter and a
// sign follows it, the exponent digits. Returns false at the end of the text
// or when the number does not stay on one line; first/last span the text.
bool numtext(CtlLine& c, std::string_view expletters, int& first, int& last, int& reads,
             bool& eot) {
  int f, l, e;
  eot = false;
  reads += gettok(c, f, l, e);
  if (e) {
    eot = true;
    return false;
  }
  first = f;
  last = l;
  // The next token extends the text when it follows on the same line.
  auto extend = [&]() {
    int r = gettok(c, f, l, e);
    reads += r;
    if (e) {
      eot = true;
      return false;
    }
    if (r > 0) return false;
    last = l;
    return true;
  };
  // A sign token: the next token gives the number's end. Anything between
  // them makes the text invalid.
  if (f == l && (c.at(f) == '-' || c.at(f) == '+') && !extend()) return false;
  // An exponent sign splits a number into tokens: '1.5e', '-', '3'.
  char tail = c.at(last);
  char after = c.at(last + 1);
  if (last <= reclen && expletters.find(tail) != std::string_view::npos &&
      (after == '-' || after == '+')) {
    c.col = last + 2;
    if (!extend()) return false;
  }
  return true;
}

// Reads one number at the cursor with the given parser. On failure the
// column goes back to where it was, or to column 1 of the line now in the
// buffer when records were read on the way (the old column belongs to a line
// that is gone).
template <class T, class Parse>
void rdnumtok(CtlLine& c, std::string_view expletters, Parse parse, T& value, int& err) {
  int col0 = c.col;
  int first = 0, last = -1, reads = 0;
  bool eot = false;
  err = 1;
  if (!numtext(c, expletters, first, last, reads, eot)) {
    if (!eot) c.col = reads > 0 ? 1 : col0;
    return;
  }
  T v{};
  int e = 0;
  parse(c.text(first, last), v, e);
  if (e) {
    c.col = reads > 0 ? 1 : col0;
    return;
  }
  value = v;
  c.col = last + 1;
  err = 0;
}

// Integer syntax: an optional sign, then one or more digits, nothing else.
// The magnitude saturates at `cap` (callers range-check against it).
bool intsyntax(std::string_view t, bool& neg, std::int64_t& mag, std::int64_t cap) {
  std::size_t i = 0;
  neg = false;
  mag = 0;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i) {
    if (!isdig(t[i])) return false;
    if (mag < cap) mag = mag * 10 + (t[i] - '0');
    if (mag > cap) mag = cap;
  }
  return true;
}

}  // namespace

void nexttok(CtlLine& c, int& first, int& last, int& eot) { gettok(c, first, last, eot); }

void rdnametok(CtlLine& c, int& first, int& last) {
  int reads = 0;
  if (!skipblanks(c, false, reads)) {
    first = 0;
    last = -1;
    return;
  }
  first = c.col;
  char ch = c.at(first);
  if (!isletter(ch) && ch != '_') {
    last = first - 1;
    return;
  }
  int i = first + 1;
  while (i <= reclen && (isletter(c.at(i)) || isdig(c.at(i)) || c.at(i) == '_')) ++i;
  last = i - 1;
  c.col = i;
}

void rdquoted(CtlLine& c, int& first, int& last) {
  int reads = 0;
  if (!skipblanks(c, false, reads)) {
    first = 0;
    last = -1;
    return;
  }
  char ch = c.at(c.col);
  if (ch == ';') {
    first = last = c.col;
    ++c.col;
    return;
  }
  if (ch == '\'' || ch == '"') {
    int q = c.col + 1;
    while (q <= reclen && c.at(q) != ch) ++q;
    if (q > reclen) {  // not closed on this line
      first = 0;
      last = -1;
      return;
    }
    first = c.col + 1;
    last = q - 1;
    c.col = q + 1;
    return;
  }
  int i = c.col;
  while (i <= reclen && !isblankch(c.at(i)) && c.at(i) != ';') ++i;
  first = c.col;
  last = i - 1;
  c.col = i;
}

void skipto(CtlLine& c, char target, int& eot) {
  eot = 0;
  char quote = 0;  // a string stays open across records
  if (c.col < 1) c.col = 1;
  for (;;) {
    for (int i = c.col; i <= reclen; ++i) {
      char ch = c.at(i);
      if (quote != 0) {
        if (ch == quote) quote = 0;
        continue;
      }
      if (ch == target) {
        if (i < reclen) {
          c.col = i + 1;
        } else if (c.ch <= 0) {
          c.col = reclen + 1;
        } else if (!nextline(c)) {
          c.buf.assign(CtlLine::linelen, ' ');
          c.col = 1;
        }
        return;
      }
      if (ch == '\'' || ch == '"') quote = ch;
    }
    if (!nextline(c)) {
      c.col = reclen + 1;
      eot = 1;
      return;
    }
  }
}

void rdinttok(CtlLine& c, std::int32_t& value, int& err) {
  rdnumtok<std::int32_t>(c, "", rdint, value, err);
}

void rdrealtok(CtlLine& c, double& value, int& err) {
  // A number beyond the range of double (1e309) is no value: it would enter
  // a starting value, a grid or a criterion as an infinity.
  rdnumtok<double>(c, "eEdD", [](std::string_view text, double& v, int& e) {
    rdreal8(text, v, e);
    if (e == 0 && !std::isfinite(v)) e = 1;
  }, value, err);
}

void numtoken(CtlLine& c, float& value, int& err) {
  rdnumtok<float>(c, "eE", rdreal, value, err);
}

namespace {

// A list of values up to ';', each read by `readone`; values beyond the
// capacity n are read on to the ';' without being stored, and flag an error.
template <class T, class Reader>
void rdlist(CtlLine& c, T* list, int n, int& count, int& err, Reader readone) {
  count = 0;
  err = 0;
  for (;;) {
    if (kwmatch(c, ";")) return;
    ++count;
    T v = 0;
    int e = 0;
    readone(c, v, e);
    if (e) {
      err = 1;
      return;
    }
    if (count <= n)
      list[count - 1] = v;
    else
      err = 1;
  }
}

}  // namespace

void rdintlist(CtlLine& c, std::int32_t* list, int n, int& count, int& err) {
  rdlist(c, list, n, count, err, rdinttok);
}

void rdreallist(CtlLine& c, float* list, int n, int& count, int& err) {
  rdlist(c, list, n, count, err, numtoken);
}

int rdyesno(CtlLine& c, InfoLevels lv) {
  const char* msg = nullptr;
  int result = 1;
  if (kwmatch(c, ";")) return 1;
  if (kwmatch(c, "=YES")) {
    result = 1;
  } else if (kwmatch(c, "=NO")) {
    result = 0;
  } else {
    msg = "ERROR:  ';' or '=yes;' or '=no;' expected.";
  }
  if (msg == nullptr) {
    if (kwmatch(c, ";")) return result;
    msg = "ERROR:  ';' expected.";
  }
  if (c.quiet) throw CtlMiss{};
  auto group = [&](int ch) {
    showcaret(ch, c.buf, c.col);
    writeline(ch, msg);
  };
  if (lv.filelvl > 0 || (lv.filelvl == -1 && isopen(chout))) group(chout);
  if (lv.scrlvl > 0) group(chscreen);
  endrun(1);
}

void rdint(std::string_view text, std::int32_t& value, int& err) {
  bool neg = false;
  std::int64_t mag = 0;
  constexpr std::int64_t cap = std::int64_t{1} << 32;
  err = 1;
  if (!intsyntax(text, neg, mag, cap)) return;
  std::int64_t v = neg ? -mag : mag;
  if (v < INT32_MIN || v > INT32_MAX) return;
  value = static_cast<std::int32_t>(v);
  err = 0;
}

void rdreal8(std::string_view text, double& value, int& err) {
  err = 1;
  std::size_t n = text.size(), i = 0;
  // 1. An optional sign; the text must not end there.
  if (n == 0) return;
  bool neg = false;
  if (text[0] == '+' || text[0] == '-') {
    neg = text[0] == '-';
    i = 1;
    if (i >= n) return;
  }
  // 2. A digit, or a '.' followed by a digit.
  if (!(isdig(text[i]) || (text[i] == '.' && i + 1 < n && isdig(text[i + 1])))) return;
  // 3. Digits and points in any order; the last point is the decimal point.
  std::string digits;
  std::int64_t ndec = 0;
  bool point = false;
  for (; i < n && (isdig(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      point = true;
      ndec = 0;
    } else {
      digits.push_back(text[i]);
      if (point) ++ndec;
    }
  }
  // 4. An exponent in integer syntax; 5. nothing else may follow.
  std::int64_t expo = 0;
  if (i < n) {
    char e = text[i];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return;
    bool eneg = false;
    std::int64_t mag = 0;
    if (!intsyntax(text.substr(i + 1), eneg, mag, 1000000000)) return;
    expo = eneg ? -mag : mag;
  }
  // 6. The value, correctly rounded from the digits and the scale.
  std::string num = (neg ? "-" : "") + digits + "e" + std::to_string(expo - ndec);
  value = std::strtod(num.c_str(), nullptr);
  err = 0;
}

void rdreal(std::string_view text, float& value, int& err) {
  double v = 0;
  rdreal8(text, v, err);
  if (err) return;
  float f = static_cast<float>(v);
  if (std::isinf(f)) {  // outside the range of single precision
    err = 1;
    return;
  }
  value = f;
}

}  // namespace kez
