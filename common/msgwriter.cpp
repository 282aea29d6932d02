// Message and sentence writers: the wrapping text writer, the placing of
// integers and doubles in a running line, the sentence writers built on them,
// and small integer-to-text helpers.
#include "common/msgwriter.h"

#include <cstdint>
#include <string>

#include "common/channels.h"
#include "common/numwriter.h"

namespace kez {

void wraptext(int ch, int& colio, int width, bool keeplead, bool lineend, std::string_view text) {
  const int len = static_cast<int>(text.size());
  // Character i of the text, counted from 1.
  auto at = [&](int i) { return text[static_cast<std::size_t>(i - 1)]; };
  auto put = [&](int from, int to, bool end) {
    writetext(ch,
              text.substr(static_cast<std::size_t>(from - 1),
                          static_cast<std::size_t>(to >= from ? to - from + 1 : 0)),
              end);
  };

  // 1. Start column.
  int col = colio < 1 ? 1 : colio;
  int brk = 0;
  bool firstpiece = true;

  // An empty text still ends an open line when a line end is asked for.
  if (len == 0 && lineend && col > 1) {
    writetext(ch, "", true);
    col = 1;
  }

  for (;;) {
    // 2. Next piece.
    int start = brk + 1;
    if (start > len) break;
    brk = 0;
    // 3. A new line starts with no blanks, except an indented first text.
    if (col == 1 && !(firstpiece && keeplead)) {
      while (start <= len && at(start) == ' ') ++start;
      if (start > len) break;
    }
    firstpiece = false;
    // 4. Characters of the piece, col being the column character i takes.
    bool done = false;
    for (int i = start; i <= len; ++i) {
      if (width > 0 && col > width) {
        // Character i does not fit: break at the last blank, or cut the word.
        if (brk != 0) {
          if (at(i) == ' ') brk = i;
          put(start, brk - 1, true);
        } else {
          put(start, i - 1, true);
          brk = i - 1;
        }
        col = 1;
        break;
      }
      if (i < len && at(i) == ' ') brk = i;
      if (i == len) {
        bool end = lineend || (width > 0 && col >= width);
        put(start, len, end);
        col = end ? 1 : col + 1;
        done = true;
        break;
      }
      ++col;
    }
    if (done) break;
  }

  // 5. The column goes back only to callers that passed one.
  if (colio > 0) colio = col;
}

namespace {

// Places a number's text of n characters in the running line.
void placenumber(int ch, int& col, int width, bool lineend, const std::string& t) {
  const int n = static_cast<int>(t.size());
  if (width > 0 && col + n - 1 == width) {
    writetext(ch, t, true);
    col = 1;
  } else if (width > 0 && col + n - 1 > width) {
    writetext(ch, "", true);
    writetext(ch, t, lineend);
    col = n + 1;
  } else {
    writetext(ch, t, lineend);
    col += n;
  }
  if (lineend) col = 1;
}

// One piece of a sentence: an integer or a double with its field width.
struct Num {
  bool isreal;
  std::int64_t i;
  int fw;
  double r;
};
Num inum(std::int64_t i) { return {false, i, 0, 0.0}; }
Num rnum(int fw, double r) { return {true, 0, fw, r}; }

// A sentence of texts t[0..nn] with numbers x[0..nn-1] between them.
void sentence(int ch, int width, bool lineend, const std::string_view* t, const Num* x, int nn) {
  if (t[0].size() >= 5 && t[0].substr(0, 5) == "ERROR") writetext(ch, "", true);
  int col = 1;
  wraptext(ch, col, width, true, nn == 0 && lineend, t[0]);
  for (int j = 0; j < nn; ++j) {
    if (x[j].isreal)
      msgreal(ch, col, width, false, x[j].fw, x[j].r);
    else
      msgint(ch, col, width, false, x[j].i);
    wraptext(ch, col, width, false, j == nn - 1 && lineend, t[j + 1]);
  }
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

}  // namespace

void msgint(int ch, int& col, int width, bool lineend, std::int64_t value) {
  placenumber(ch, col, width, lineend, decimal(value));
}

void msgreal(int ch, int& col, int width, bool lineend, int fieldw, double value) {
  placenumber(ch, col, width, lineend, realtext(value, 0, fieldw, 0));
}

void msg1int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2) {
  const std::string_view t[] = {t1, t2};
  const Num x[] = {inum(i1)};
  sentence(ch, width, lineend, t, x, 1);
}

void msg2int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2, std::int64_t i2, std::string_view t3) {
  const std::string_view t[] = {t1, t2, t3};
  const Num x[] = {inum(i1), inum(i2)};
  sentence(ch, width, lineend, t, x, 2);
}

void msg3int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2, std::int64_t i2, std::string_view t3, std::int64_t i3,
             std::string_view t4) {
  const std::string_view t[] = {t1, t2, t3, t4};
  const Num x[] = {inum(i1), inum(i2), inum(i3)};
  sentence(ch, width, lineend, t, x, 3);
}

void msg4int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2, std::int64_t i2, std::string_view t3, std::int64_t i3,
             std::string_view t4, std::int64_t i4, std::string_view t5) {
  const std::string_view t[] = {t1, t2, t3, t4, t5};
  const Num x[] = {inum(i1), inum(i2), inum(i3), inum(i4)};
  sentence(ch, width, lineend, t, x, 4);
}

void msg5int(int ch, int width, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2, std::int64_t i2, std::string_view t3, std::int64_t i3,
             std::string_view t4, std::int64_t i4, std::string_view t5, std::int64_t i5,
             std::string_view t6) {
  const std::string_view t[] = {t1, t2, t3, t4, t5, t6};
  const Num x[] = {inum(i1), inum(i2), inum(i3), inum(i4), inum(i5)};
  sentence(ch, width, lineend, t, x, 5);
}

void msg1real(int ch, int width, bool lineend, std::string_view t1, int fw1, double v1,
              std::string_view t2) {
  const std::string_view t[] = {t1, t2};
  const Num x[] = {rnum(fw1, v1)};
  sentence(ch, width, lineend, t, x, 1);
}

void msg2real(int ch, int width, bool lineend, std::string_view t1, int fw1, double v1,
              std::string_view t2, int fw2, double v2, std::string_view t3) {
  const std::string_view t[] = {t1, t2, t3};
  const Num x[] = {rnum(fw1, v1), rnum(fw2, v2)};
  sentence(ch, width, lineend, t, x, 2);
}

void writeint(int ch, std::int64_t value, int extra, bool lineend) {
  std::string d = decimal(value);
  // Field of ndigits + extra characters, at most 999; a negative extra
  // never cuts the number.
  std::int64_t w = static_cast<std::int64_t>(d.size()) + extra;
  if (w > 999) w = 999;
  std::int64_t blanks = w - static_cast<std::int64_t>(d.size());
  std::string t;
  if (blanks > 0) t.assign(static_cast<std::size_t>(blanks), ' ');
  t += d;
  writetext(ch, t, lineend);
}

void msgintlist(int ch, const std::int32_t* list, int n, int extra, bool lineend) {
  if (n <= 0) return;
  for (int i = 1; i <= n; ++i) writeint(ch, list[i - 1], i == 1 ? extra : 1, lineend && i == n);
}

std::string int2txt(std::int64_t value) {
  std::string t = decimal(value);
  if (t.size() < 12) t.resize(12, ' ');
  return t;
}

int ndigits(std::int64_t value) {
  // Digits counted in integer arithmetic, exact for every 64-bit value.
  std::uint64_t a =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  int n = 1;
  while (a >= 10) {
    a /= 10;
    ++n;
  }
  return value < 0 ? n + 1 : n;
}

}  // namespace kez
