// The control cursor, the keyword matcher and the shared text routines.
// Keyword patterns: upper-case letters, digits and other characters must be
// given; each run of lower-case letters is an optional abbreviation tail (any
// leading part of it, or none); a blank in the pattern lets the input put
// blanks before an optional letter. Letters match in either case, input
// blanks are free between required characters, and a keyword may run across
// a line end.
#include "common/ctlcursor.h"

#include <algorithm>

#include "common/channels.h"

namespace kez {

namespace {

char toupperch(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool islowerch(char c) { return c >= 'a' && c <= 'z'; }

// The name cut or blank-padded to w characters.
std::string padname(std::string_view s, std::size_t w) {
  std::string r(s.substr(0, std::min(s.size(), w)));
  r.resize(w, ' ');
  return r;
}

int findname(std::string_view name, const std::string* table, int n, std::size_t w) {
  std::string key = padname(name, w);
  for (int i = 1; i <= n; ++i)
    if (padname(table[i - 1], w) == key) return i;
  return 0;
}

}  // namespace

CtlLine CtlLine::fromtext(std::string_view text, int column) {
  CtlLine c;
  std::size_t n = std::min<std::size_t>(text.size(), reclen);
  c.buf.replace(0, n, text.substr(0, n));
  c.col = column;
  return c;
}

std::string CtlLine::text(int first, int last) const {
  std::string r;
  for (int i = first; i <= last; ++i) r.push_back(at(i));
  return r;
}

int nextline(CtlLine& c) {
  if (c.ch <= 0) return 0;
  std::string rec;
  if (readrec(c.ch, rec, CtlLine::reclen) != Rd::ok) return 0;
  c.buf = rec;
  c.buf.resize(CtlLine::linelen, ' ');
  c.col = 1;
  return 1;
}

int kwmatch(CtlLine& c, std::string_view pattern) {
  const int plen = static_cast<int>(pattern.size());
  // 1. The empty pattern always matches.
  if (plen == 0) return 1;
  // 2. Shortcut: the pattern stands exactly as written at the column.
  if (c.col >= 1 && c.col + plen - 1 <= CtlLine::reclen &&
      std::string_view(c.buf).substr(static_cast<std::size_t>(c.col - 1),
                                     static_cast<std::size_t>(plen)) == pattern) {
    c.col += plen;
    return 1;
  }
  // 3. Skip blanks, reading further records as needed; these reads stay.
  if (c.col < 1) c.col = 1;
  for (;;) {
    if (c.col > CtlLine::reclen) {
      if (!nextline(c)) return 0;
      continue;
    }
    if (!isblankch(c.at(c.col))) break;
    ++c.col;
  }
  // 4. Matching state. Reading ahead moves the cursor's column; the place
  // found in step 3 is kept for a failure.
  const int startcol = c.col;
  int j = c.col - 1;  // last input position consumed
  int k = 0;          // pattern position
  bool advance = true, patblank = false, skipped = false;
  int ahead = 0;  // lines read ahead of the line on which matching began
  bool ok = true;
  while (k < plen) {
    // 5. Next pattern character.
    ++k;
    char p = pattern[static_cast<std::size_t>(k - 1)];
    bool optional = islowerch(p);
    if (optional) p = toupperch(p);
    // 6. A pattern blank allows input blanks before the next optional letter;
    // the rest of an optional run is passed over once one of its letters failed.
    if (isblankch(p)) {
      patblank = true;
      continue;
    }
    if (optional && !advance) continue;
    if (advance) {
      skipped = false;
      ++j;
      for (;;) {
        if (j > CtlLine::reclen) {
          if (!nextline(c)) {
            ok = false;
            break;
          }
          j = 1;
          ++ahead;
          skipped = true;
          continue;
        }
        if (!isblankch(c.at(j))) break;
        skipped = true;
        ++j;
      }
      if (!ok) break;
    }
    // 7. Compare, ignoring case.
    char ch = toupperch(c.at(j));
    if (ch == p) {
      // An optional letter after input blanks the pattern does not allow
      // counts as not given; the character stays for the next pattern character.
      advance = !(optional && skipped && !patblank);
    } else if (!optional) {
      ok = false;
      break;
    } else {
      advance = false;
    }
    patblank = false;
  }
  if (ok) {
    // 8. Success.
    c.col = advance ? j + 1 : j;
    return 1;
  }
  // 9. Failure: put the line on which matching began back in the buffer;
  // the column keeps the place that step 3 found.
  if (ahead > 0) {
    backrec(c.ch, ahead + 1);
    nextline(c);
  }
  c.col = startcol;
  return 0;
}

int restblank(CtlLine& c) {
  if (c.col < 1) c.col = 1;
  for (;;) {
    if (c.col > CtlLine::reclen) {
      if (!nextline(c)) return 1;
      continue;
    }
    if (!isblankch(c.at(c.col))) return 0;
    ++c.col;
  }
}

void showcaret(int ch, std::string_view text, int col) {
  if (col < 0) return;
  writeline(ch, "");
  writeline(ch, text.substr(0, static_cast<std::size_t>(std::min<int>(
                                   lentrim(text), static_cast<int>(text.size())))));
  if (col > 0) writeline(ch, std::string(static_cast<std::size_t>(col - 1), ' ') + "^");
}

void echoline(int chin, int chout, int col) {
  if (col < 0) return;
  if (backrec(chin, 1) != 1) return;
  std::string rec;
  if (readrec(chin, rec, CtlLine::linelen) != Rd::ok) return;
  showcaret(chout, rec, col);
}

std::string upcase(std::string_view s) {
  std::string r(s);
  for (char& ch : r) ch = toupperch(ch);
  return r;
}

int streqci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toupperch(a[i]) != toupperch(b[i])) return 0;
  return 1;
}

int charpos(char c, std::string_view s, int n) {
  int lim = std::min(n, static_cast<int>(s.size()));
  for (int i = 1; i <= lim; ++i)
    if (s[static_cast<std::size_t>(i - 1)] == c) return i;
  return 0;
}

int lentrim(std::string_view s) {
  for (int i = static_cast<int>(s.size()); i >= 1; --i)
    if (s[static_cast<std::size_t>(i - 1)] != ' ') return i;
  return 1;
}

int findname12(std::string_view name, const std::string* table, int n) {
  return findname(name, table, n, 12);
}

int findname8(std::string_view name, const std::string* table, int n) {
  return findname(name, table, n, 8);
}

}  // namespace kez
