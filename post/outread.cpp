// Reading an output file: lines as 80 columns, key texts at fixed columns,
// the round scan, and the readers of the results table, the updater and the
// likelihood-ratio test on top of them.
#include "post/outread.h"

#include "common/channels.h"
#include "common/fatal.h"
#include "common/tokens.h"

namespace kez {

void OutReader::next() {
  if (!tryNext()) fail();
}

bool OutReader::tryNext() { return nextline(line) == 1; }

void OutReader::again() {
  if (backrec(line.ch, 1) != 1 || !nextline(line)) fail();
}

bool OutReader::at(int col, std::string_view text) const {
  const int len = static_cast<int>(text.size());
  if (col < 1 || col + len - 1 > CtlLine::reclen) return false;
  return std::string_view(line.buf).substr(static_cast<std::size_t>(col - 1),
                                           static_cast<std::size_t>(len)) == text;
}

bool OutReader::blank() const {
  for (int c = 1; c <= CtlLine::reclen; ++c)
    if (line.at(c) != ' ') return false;
  return true;
}

void OutReader::find(int col, std::string_view text) {
  do next();
  while (!at(col, text));
}

CtlLine OutReader::here(int col) const {
  CtlLine c;
  c.buf = line.buf;
  c.col = col;
  return c;
}

bool npartext(const CtlLine& l, std::int32_t& n) {
  std::string t = l.text(36, 39);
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
    if (r.at(21, "ROUND") && r.at(29, "CONVERGED SUCCESSFULLY")) {
      ++s.rounds;
      s.converged = true;
      if (onround) onround(s.rounds);
    } else if (r.at(21, "ESTIMATION FAILED TO CONVERGE")) {
      ++s.rounds;
      s.converged = false;
    } else if (r.at(19, "ESTIMATION CONVERGED SUCCESSFULLY")) {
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
  r.line.col = 1;
  int first = 0, last = -1;
  for (int word = 0; word < 2; ++word) {
    rdquoted(r.line, first, last);
    if (first == 0) r.fail();
  }
  double v = 0;
  int err = 0;
  rdrealtok(r.line, v, err);
  if (err) r.fail();
  return v;
}

namespace {

// A table row: number, name, flag, estimate and, when asked for a free
// parameter, the standard error. False when the line does not begin with an
// integer; a row out of sequence or with a token missing is the stop.
bool readrow(OutReader& r, CtlLine& c, std::size_t expect, bool withse, ResRow& row) {
  std::int32_t num = 0;
  int err = 0;
  rdinttok(c, num, err);
  if (err) return false;
  if (num < 1 || static_cast<std::size_t>(num) != expect) r.fail();
  int first = 0, last = -1;
  rdquoted(c, first, last);
  if (first == 0) r.fail();
  row.name = c.text(first, last).substr(0, 8);
  row.name.resize(8, ' ');
  rdquoted(c, first, last);
  if (first == 0) r.fail();
  row.free = c.text(first, last) == "T";
  rdrealtok(c, row.est, err);
  if (err) r.fail();
  row.se = 0;
  if (withse && row.free) {
    rdrealtok(c, row.se, err);
    if (err) r.fail();
  }
  return true;
}

}  // namespace

void rdresults(OutReader& r, ResFile& f, const ResHooks& hooks) {
  // 1. Observations used, from the "Note:" sentence.
  r.find(1, keynote);
  std::int32_t used = 0;
  int err = 0;
  if (r.at(34, "is")) {
    r.line.col = 37;
  } else if (r.at(34, "in the data set is")) {
    r.line.col = 53;
    int eot = 0;
    skipto(r.line, '.', eot);
    if (eot || !kwmatch(r.line, "OF THESE,")) r.fail();
  } else {
    r.fail();
  }
  rdinttok(r.line, used, err);
  if (err) r.fail();
  f.obsused = used;
  // 2. The count of the last round, the last number on its line; the number
  // of parameters may stand before it.
  auto npar = [&] {
    if (r.at(1, keynpar) && !npartext(r.line, f.npar)) r.fail();
  };
  for (;;) {
    r.next();
    if (r.at(1, keyest)) break;
    npar();
  }
  int col = lentrim(std::string_view(r.line.buf).substr(0, CtlLine::reclen)) - 2;
  while (col >= 1 && r.line.at(col) != ' ') --col;
  if (col < 1) r.fail();
  CtlLine c = r.here(col);
  rdinttok(c, f.lastcount, err);
  if (err) r.fail();
  // 3. Rounds, the number of parameters and the log-likelihood.
  f.state = roundscan(r, SuccessBanner::counts, npar);
  if (f.npar <= 0) r.fail();
  f.lnl = rdloglik(r);
  // 4. The title, two more lines, then the rows up to an empty line.
  r.next();
  f.title = r.line.text(43, CtlLine::reclen);
  f.title.resize(static_cast<std::size_t>(lentrim(f.title)));
  if (f.title == " ") f.title.clear();
  if (hooks.ontitle) hooks.ontitle(f);
  r.next();
  r.next();
  for (;;) {
    r.next();
    CtlLine row = r.here();
    ResRow rr;
    if (!readrow(r, row, f.rows.size() + 1, true, rr)) {
      if (!r.blank()) r.fail();
      return;
    }
    if (hooks.toomany && f.rows.size() >= hooks.maxrows) hooks.toomany();
    f.rows.push_back(std::move(rr));
  }
}

void rdestim(OutReader& r, EstFile& f, const std::function<void(std::int32_t)>& oncount,
             const std::function<void(int)>& onround,
             const std::function<void(const RoundState&)>& onstate) {
  r.find(1, keynpar);
  if (!npartext(r.line, f.npar)) r.fail();
  if (oncount) oncount(f.npar);
  if (f.npar <= 0) r.fail();
  f.state = roundscan(r, SuccessBanner::setsone, nullptr, onround);
  if (onstate) onstate(f.state);
  for (int i = 0; i < 3; ++i) r.next();
  for (std::int32_t i = 1; i <= f.npar; ++i) {
    r.next();
    ResRow row;
    if (!readrow(r, r.line, static_cast<std::size_t>(i), false, row)) r.fail();
    f.rows.push_back(std::move(row));
  }
  r.next();
  if (!r.blank()) r.fail();
}

void rdlnl(OutReader& r, LnlFile& f, int maxcounts) {
  r.find(1, keyest);
  r.line.col = 32;
  for (;;) {
    std::int32_t n = 0;
    int err = 0;
    rdinttok(r.line, n, err);
    if (err) r.fail();
    if (static_cast<int>(f.counts.size()) >= maxcounts) bugstop(0, 1);
    f.counts.push_back(n);
    // The list ends with its line.
    CtlLine c = r.here(r.line.col);
    if (!kwmatch(c, ";")) break;
    r.line.col = c.col;
  }
  f.state = roundscan(r, SuccessBanner::setsone);
  f.lnl = rdloglik(r);
}

}  // namespace kez
