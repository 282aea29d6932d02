// Reading an output file: lines up to 512 columns, key texts at fixed
// columns, the tokens and numbers of a line, the round scan, and the readers
// of the results table, the updater and the likelihood-ratio test on top of
// them.
#include "post/outread.h"

#include <cmath>
#include <cstdlib>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/tokens.h"

namespace kez {

namespace {

bool isblankc(char c) { return c == ' ' || c == '\t'; }
bool isdigitc(char c) { return c >= '0' && c <= '9'; }
bool isalnumc(char c) {
  return isdigitc(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The characters a number of the report can hold.
bool isnumchar(char c) {
  return isdigitc(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E' || c == 'd' ||
         c == 'D';
}

// The scientific form with a three-digit exponent and no letter: a mantissa
// in fixed form, then a sign and three digits ("1.000000-120", "-2.5+100").
bool threedigit(std::string_view t, double& v) {
  if (t.size() < 5) return false;
  const std::size_t p = t.size() - 4;
  if (t[p] != '+' && t[p] != '-') return false;
  for (std::size_t i = p + 1; i < t.size(); ++i)
    if (!isdigitc(t[i])) return false;
  const std::string_view mant = t.substr(0, p);
  for (char c : mant)
    if (!(isdigitc(c) || c == '.' || c == '-' || c == '+')) return false;
  int err = 0;
  rdreal8(std::string(mant) + "E" + std::string(t.substr(p)), v, err);
  return err == 0;
}

}  // namespace

bool outnumber(std::string_view t, double& v) {
  if (t == "NaN") {
    v = std::nan("");
    return true;
  }
  if (t == "Infinity" || t == "-Infinity") {
    v = t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  double x = 0;
  int err = 0;
  rdreal8(t, x, err);
  if (err != 0 && !threedigit(t, x)) return false;
  if (!std::isfinite(x)) return false;
  v = x;
  return true;
}

// ---- lines ------------------------------------------------------------------

void OutReader::refuse(std::string_view what) {
  if (impossible) impossible(line, what, text(tokfirst, col - 1));
  fail();
  std::abort();  // fail never returns
}

void OutReader::next() {
  if (!tryNext()) fail();
}

bool OutReader::tryNext() {
  // Byte by byte, so that a line longer than any line of a report (a file
  // of zeros, a file that never ends) is given up at its first column too
  // many, without reading the rest of it.
  std::string rec;
  int b = gettextbyte(ch);
  if (b < 0) return false;
  while (b >= 0 && b != '\n') {
    if (rec.size() == static_cast<std::size_t>(width)) return false;
    rec.push_back(static_cast<char>(b));
    b = gettextbyte(ch);
  }
  if (b == -2) return false;
  buf = std::move(rec);
  buf.resize(static_cast<std::size_t>(width), ' ');
  col = 1;
  ++line;
  return true;
}

char OutReader::at(int c) const {
  return c >= 1 && c <= width ? buf[static_cast<std::size_t>(c - 1)] : ' ';
}

bool OutReader::at(int c, std::string_view t) const {
  const int len = static_cast<int>(t.size());
  if (c < 1 || c + len - 1 > width) return false;
  return std::string_view(buf).substr(static_cast<std::size_t>(c - 1),
                                      static_cast<std::size_t>(len)) == t;
}

std::string OutReader::text(int first, int last) const {
  if (first < 1) first = 1;
  if (last > width) last = width;
  if (last < first) return {};
  return buf.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

int OutReader::lastcol() const {
  for (int c = width; c >= 1; --c)
    if (!isblankc(at(c))) return c;
  return 0;
}

void OutReader::find(int c, std::string_view t) {
  do next();
  while (!at(c, t));
}

// ---- tokens -----------------------------------------------------------------

bool OutReader::word(int& first, int& last) {
  while (col <= width && isblankc(at(col))) ++col;
  if (col > width) return false;
  first = col;
  if (at(col) == ';') {
    last = col++;
    return true;
  }
  while (col <= width && !isblankc(at(col)) && at(col) != ';') ++col;
  last = col - 1;
  return true;
}

bool OutReader::integer(std::int32_t& v) {
  int c = col;
  while (c <= width && isblankc(at(c))) ++c;
  const int first = c;
  if (at(c) == '-' || at(c) == '+') ++c;
  const int digits = c;
  while (c <= width && isdigitc(at(c))) ++c;
  if (c == digits || isalnumc(at(c)) || at(c) == '.') return false;
  int err = 0;
  rdint(text(first, c - 1), v, err);
  if (err) return false;
  tokfirst = first;
  col = c;
  return true;
}

bool OutReader::number(double& v) {
  int c = col;
  while (c <= width && isblankc(at(c))) ++c;
  const int first = c;
  // The words first: they hold letters that end a number.
  for (std::string_view w : {"-Infinity", "Infinity", "NaN"}) {
    const int end = first + static_cast<int>(w.size());
    if (at(first, w) && !isalnumc(at(end))) {
      outnumber(w, v);
      tokfirst = first;
      col = end;
      return true;
    }
  }
  while (c <= width && isnumchar(at(c))) ++c;
  if (c == first || isalnumc(at(c))) return false;
  if (!outnumber(text(first, c - 1), v)) return false;
  tokfirst = first;
  col = c;
  return true;
}

bool OutReader::skipon() {
  for (;;) {
    while (col <= width && isblankc(at(col))) ++col;
    if (col <= width) return true;
    if (!tryNext()) return false;
  }
}

// ---- key lines ---------------------------------------------------------------

bool npartext(const OutReader& r, std::int32_t& n) {
  std::string t = r.text(36, 39);
  std::size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return false;
  std::size_t b = t.find_last_not_of(' ');
  int err = 0;
  rdint(std::string_view(t).substr(a, b - a + 1), n, err);
  return err == 0;
}

RoundState roundscan(OutReader& r, SuccessBanner mode, const std::function<void()>& other,
                     const std::function<void(int)>& onround) {
  RoundState s;
  for (;;) {
    r.next();
    if (r.at(1, keylnl)) return s;
    if (r.at(keyround.col, keyround.text) && r.at(keyroundok.col, keyroundok.text)) {
      ++s.rounds;
      s.converged = true;
      if (onround) onround(s.rounds);
    } else if (r.at(keyfailed.col, keyfailed.text)) {
      ++s.rounds;
      s.converged = false;
    } else if (r.at(keysuccess.col, keysuccess.text)) {
      s.converged = true;
      if (mode == SuccessBanner::counts)
        ++s.rounds;
      else if (s.rounds == 0)
        s.rounds = 1;
    } else if (other) {
      other();
    }
  }
}

double rdloglik(OutReader& r) {
  r.col = static_cast<int>(keylnl.size()) + 1;
  double v = 0;
  if (!r.skipon() || !r.number(v)) r.fail();
  if (!std::isfinite(v)) r.refuse("log-likelihood");
  return v;
}

std::int64_t rdobsused(OutReader& r) {
  if (r.at(34, "is")) {
    r.col = 37;
  } else if (r.at(34, "in the data set is")) {
    // After the count in the data set: its ".", then "Of these," and the
    // count used, on this line or the following ones.
    r.col = 53;
    while (r.col <= OutReader::width && r.at(r.col) != '.') ++r.col;
    if (r.col > OutReader::width) r.fail();
    ++r.col;
    for (std::string_view w : {"OF", "THESE,"}) {
      int first = 0, last = 0;
      if (!r.skipon() || !r.word(first, last) || !streqci(r.text(first, last), w)) r.fail();
    }
    if (!r.skipon()) r.fail();
  } else {
    r.fail();
  }
  std::int32_t used = 0;
  if (!r.integer(used) || used < 0) r.fail();
  return used;
}

// ---- the front ends ------------------------------------------------------------

namespace {

constexpr std::string_view estimatedcount = "number of parameters estimated";

// A count of parameters estimated read before the number of parameters it
// must not pass: where it stood, to be judged once that number is known.
struct CountAt {
  std::int64_t line;
  int first, end;
  std::string buf;
  void check(OutReader& r, std::int32_t n, std::int32_t npar) const {
    if (n >= 1 && n <= npar) return;
    r.line = line;
    r.buf = buf;
    r.tokfirst = first;
    r.col = end;
    r.refuse(estimatedcount);
  }
};

// A table row: number, name, flag, estimate and, when asked for a free
// parameter, the standard error ("------" where the report could not give
// one). False when the line does not begin with an integer; a row out of
// sequence, a token missing or an estimate that is not finite is the stop.
bool readrow(OutReader& r, std::size_t expect, bool withse, ResRow& row) {
  r.col = 1;
  std::int32_t num = 0;
  if (!r.integer(num)) return false;
  if (num < 1 || static_cast<std::size_t>(num) != expect) r.fail();
  int first = 0, last = 0;
  if (!r.word(first, last)) r.fail();
  row.name = r.text(first, last).substr(0, 8);
  row.name.resize(8, ' ');
  // The writer's flag is T or F: any other word here is a row read out of
  // step (a report whose name was empty or split in two).
  if (!r.word(first, last)) r.fail();
  const std::string flag = r.text(first, last);
  if (flag != "T" && flag != "F") r.fail();
  row.free = flag == "T";
  if (!r.number(row.est)) r.fail();
  if (!std::isfinite(row.est)) r.refuse("estimate");
  row.se = 0;
  row.sedash = false;
  if (!row.free) return true;
  // A reader that refuses impossible values judges a standard error also
  // where it does not keep it.
  double se = 0;
  if (r.number(se)) {
    if (!std::isfinite(se) && (withse || r.impossible)) r.refuse("standard error");
    if (withse) row.se = se;
    return true;
  }
  if (!withse) return true;
  if (!r.word(first, last) || r.text(first, last) != "------") r.fail();
  row.se = std::nan("");
  row.sedash = true;
  return true;
}

}  // namespace

void rdround(OutReader& r, std::int32_t npar, bool withlnl, bool withse, RoundTable& t,
             const std::function<void(const std::string&)>& ontitle,
             const std::function<void(std::size_t)>& onrow) {
  if (withlnl) t.lnl = rdloglik(r);
  // The title line: it also shows that the "Log Likelihood:" line ended.
  r.next();
  t.title = r.text(43, r.lastcol());
  if (ontitle) ontitle(t.title);
  r.next();
  r.next();
  for (std::int32_t i = 1; i <= npar; ++i) {
    r.next();
    ResRow row;
    if (!readrow(r, static_cast<std::size_t>(i), withse, row)) r.fail();
    if (onrow) onrow(t.rows.size());
    t.rows.push_back(std::move(row));
  }
  // The line after the last row shows that the row ended with its line.
  r.next();
  if (!r.blank()) r.fail();
}

void rdresults(OutReader& r, ResFile& f, const ResHooks& hooks) {
  // 1. Observations used, from the "Note:" sentence.
  r.find(1, keynote);
  f.obsused = rdobsused(r);
  // 2. The count of the last round, the last number on its line; the number
  // of parameters may stand before it.
  auto npar = [&] {
    if (r.at(1, keynpar) && !npartext(r, f.npar)) r.fail();
  };
  for (;;) {
    r.next();
    if (r.at(1, keyest)) break;
    npar();
  }
  int c = r.lastcol() - 2;
  while (c >= 1 && !isblankc(r.at(c))) --c;
  if (c < 1) r.fail();
  r.col = c;
  if (!r.integer(f.lastcount)) r.fail();
  const CountAt last{r.line, r.tokfirst, r.col, r.buf};
  // 3. Rounds, the number of parameters, then the whole table.
  f.state = roundscan(r, SuccessBanner::counts, npar);
  if (f.npar <= 0) r.fail();
  last.check(r, f.lastcount, f.npar);
  RoundTable t;
  rdround(
      r, f.npar, true, true, t,
      [&](const std::string& title) {
        f.title = title;
        f.lnl = t.lnl;
        if (hooks.ontitle) hooks.ontitle(f);
      },
      [&](std::size_t kept) {
        if (hooks.toomany && kept >= hooks.maxrows) hooks.toomany();
      });
  f.rows = std::move(t.rows);
}

void rdestim(OutReader& r, EstFile& f, const std::function<void(std::int32_t)>& oncount,
             const std::function<void(int)>& onround,
             const std::function<void(const RoundState&)>& onstate) {
  r.find(1, keynpar);
  if (!npartext(r, f.npar)) r.fail();
  if (oncount) oncount(f.npar);
  if (f.npar <= 0) r.fail();
  f.state = roundscan(r, SuccessBanner::setsone, nullptr, onround);
  if (onstate) onstate(f.state);
  RoundTable t;
  // The log-likelihood itself is not needed (it may be NaN after a failed
  // round); the lines after it show that its line is whole.
  rdround(r, f.npar, false, false, t);
  f.rows = std::move(t.rows);
}

void rdlnl(OutReader& r, LnlFile& f, int maxcounts) {
  // The data set, the observations used and the number of parameters come
  // before the counts.
  bool named = false, noted = false, counted = false;
  for (;;) {
    r.next();
    if (r.at(1, keyest)) break;
    if (!counted && r.at(1, keynpar)) {
      if (!npartext(r, f.npar) || f.npar <= 0) r.fail();
      counted = true;
    } else if (!named && r.at(1, keydata)) {
      f.dataset = r.text(20, r.lastcol());
      named = true;
    } else if (!noted && r.at(1, keynote)) {
      f.obsused = rdobsused(r);
      noted = true;
    }
  }
  if (!named || !noted || !counted) r.fail();
  r.col = 32;
  for (;;) {
    std::int32_t n = 0;
    if (!r.integer(n)) r.fail();
    if (n < 1 || n > f.npar) r.refuse(estimatedcount);
    if (static_cast<int>(f.counts.size()) >= maxcounts) r.fail();
    f.counts.push_back(n);
    // The list ends with its line.
    while (isblankc(r.at(r.col)) && r.col <= OutReader::width) ++r.col;
    if (r.at(r.col) != ';') break;
    ++r.col;
  }
  f.state = roundscan(r, SuccessBanner::setsone);
  RoundTable t;
  rdround(r, f.npar, true, false, t);
  f.lnl = t.lnl;
}

}  // namespace kez
