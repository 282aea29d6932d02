// Free-format number reader. Numbers are written as an optional sign, digits
// with at most one decimal point (at least one digit), and an optional
// exponent: a letter e, E, d or D, an optional sign and digits. Blanks, TABs
// and carriage returns separate numbers, as do single commas and line ends.
#include "common/freeread.h"

#include <cmath>
#include <cstdlib>

#include "common/tokens.h"

namespace kez {

namespace {

bool isspacech(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Checks the real-number syntax and returns the text with a d or D exponent
// letter turned into e, ready for strtod/strtof.
bool realsyntax(const std::string& w, std::string& out) {
  std::size_t i = 0, n = w.size();
  out.clear();
  if (i < n && (w[i] == '+' || w[i] == '-')) out.push_back(w[i++]);
  int ndig = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (isdig(w[i])) {
      ++ndig;
    } else if (w[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    out.push_back(w[i]);
  }
  if (ndig == 0) return false;
  if (i == n) return true;
  if (w[i] != 'e' && w[i] != 'E' && w[i] != 'd' && w[i] != 'D') return false;
  out.push_back('e');
  ++i;
  if (i < n && (w[i] == '+' || w[i] == '-')) out.push_back(w[i++]);
  if (i == n) return false;
  for (; i < n; ++i) {
    if (!isdig(w[i])) return false;
    out.push_back(w[i]);
  }
  return true;
}

}  // namespace

Rd FreeRead::word(std::string& w) {
  for (;;) {
    if (!haveline_) {
      Rd st = readline(ch_, line_);
      if (st != Rd::ok) return st;
      ++records_;
      haveline_ = true;
      pos_ = 0;
    }
    while (pos_ < line_.size() && isspacech(line_[pos_])) ++pos_;
    if (pos_ >= line_.size()) {
      haveline_ = false;
      continue;
    }
    if (line_[pos_] == ',') {
      // A comma before the first number, or a second one with nothing but
      // blanks or line ends since the first, leaves a field empty.
      if (!started_ || comma_) return Rd::error;
      comma_ = true;
      ++pos_;
      continue;
    }
    std::size_t start = pos_;
    while (pos_ < line_.size() && !isspacech(line_[pos_]) && line_[pos_] != ',') ++pos_;
    w = line_.substr(start, pos_ - start);
    started_ = true;
    comma_ = false;
    return Rd::ok;
  }
}

Rd FreeRead::real8(double& value) {
  std::string w, t;
  Rd st = word(w);
  if (st != Rd::ok) return st;
  if (!realsyntax(w, t)) return Rd::error;
  double v = std::strtod(t.c_str(), nullptr);
  if (std::isinf(v)) return Rd::error;
  value = v;
  return Rd::ok;
}

Rd FreeRead::real(float& value) {
  std::string w, t;
  Rd st = word(w);
  if (st != Rd::ok) return st;
  if (!realsyntax(w, t)) return Rd::error;
  float v = std::strtof(t.c_str(), nullptr);
  if (std::isinf(v)) return Rd::error;
  value = v;
  return Rd::ok;
}

Rd FreeRead::int32(std::int32_t& value) {
  std::string w;
  Rd st = word(w);
  if (st != Rd::ok) return st;
  int err = 0;
  std::int32_t v = 0;
  rdint(w, v, err);
  if (err) return Rd::error;
  value = v;
  return Rd::ok;
}

Rd freeread(int ch, double* values, int n) {
  FreeRead rd(ch);
  for (int i = 0; i < n; ++i) {
    Rd st = rd.real8(values[i]);
    if (st != Rd::ok) return st;
  }
  return Rd::ok;
}

}  // namespace kez
