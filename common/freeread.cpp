// Free-format number reader. Numbers are written as an optional sign, digits
// with at most one decimal point (at least one digit), and an optional
// exponent: a letter e, E, d or D, an optional sign and digits. Blanks, TABs
// and carriage returns separate numbers, as do single commas and line ends.
// The syntax is checked here; the accepted text is converted by from_chars,
// which rounds correctly, with strtod and strtof only for values so small or
// so large that from_chars reports them out of range.
#include "common/freeread.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/tokens.h"

namespace kez {

namespace {

inline bool isspacech(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Checks the real-number syntax. On success `body` is the text that
// from_chars reads (without a leading '+') and `dexp` the position of a d or
// D exponent letter (npos when there is none).
bool realsyntax(std::string_view w, std::string_view& body, std::size_t& dexp) {
  std::size_t i = 0, n = w.size();
  dexp = std::string_view::npos;
  std::size_t from = 0;
  if (i < n && (w[i] == '+' || w[i] == '-')) {
    if (w[i] == '+') from = 1;
    ++i;
  }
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
  }
  if (ndig == 0) return false;
  if (i < n) {
    if (w[i] != 'e' && w[i] != 'E' && w[i] != 'd' && w[i] != 'D') return false;
    if (w[i] == 'd' || w[i] == 'D') dexp = i;
    ++i;
    if (i < n && (w[i] == '+' || w[i] == '-')) ++i;
    if (i == n) return false;
    for (; i < n; ++i)
      if (!isdig(w[i])) return false;
  }
  body = w.substr(from);
  if (dexp != std::string_view::npos) dexp -= from;
  return true;
}

// Converts a word of checked syntax; false when the value is infinite in T.
template <class T>
bool convert(std::string_view body, std::size_t dexp, T& value) {
  // A d or D exponent letter becomes e.
  std::string copy;
  if (dexp != std::string_view::npos) {
    copy.assign(body);
    copy[dexp] = 'e';
    body = copy;
  }
  T v{};
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Far below the smallest or above the largest value: the C library
    // gives the rounded result (zero, a subnormal or infinity).
    std::string text(body);
    if constexpr (sizeof(T) == sizeof(float))
      v = std::strtof(text.c_str(), nullptr);
    else
      v = std::strtod(text.c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return false;
  }
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

}  // namespace

bool freereal8(std::string_view w, double& value) {
  std::string_view body;
  std::size_t dexp;
  return realsyntax(w, body, dexp) && convert(body, dexp, value);
}

bool freereal(std::string_view w, float& value) {
  std::string_view body;
  std::size_t dexp;
  return realsyntax(w, body, dexp) && convert(body, dexp, value);
}

bool freeint(std::string_view w, std::int32_t& value) {
  int err = 0;
  std::int32_t v = 0;
  rdint(w, v, err);
  if (err) return false;
  value = v;
  return true;
}

// ---- words -------------------------------------------------------------------------

Rd FreeWords::next(std::string_view& w) {
  const std::size_t n = line_.size();
  for (;;) {
    while (pos_ < n && isspacech(line_[pos_])) ++pos_;
    if (pos_ >= n) return Rd::eof;
    if (line_[pos_] == ',') {
      // A comma before the first number, or a second one with nothing but
      // blanks or line ends since the first, leaves a field empty.
      if (!started_ || comma_) return Rd::error;
      comma_ = true;
      ++pos_;
      continue;
    }
    std::size_t start = pos_;
    while (pos_ < n && !isspacech(line_[pos_]) && line_[pos_] != ',') ++pos_;
    w = line_.substr(start, pos_ - start);
    started_ = true;
    comma_ = false;
    return Rd::ok;
  }
}

// ---- line-by-line reads -------------------------------------------------------------

Rd FreeRead::word(std::string_view& w) {
  for (;;) {
    if (!haveline_) {
      Rd st = readline(ch_, line_);
      if (st != Rd::ok) return st;
      ++records_;
      haveline_ = true;
      words_.setline(line_);
    }
    Rd st = words_.next(w);
    if (st != Rd::eof) return st;
    haveline_ = false;
  }
}

Rd freeread(int ch, double* values, int n) {
  FreeRead rd(ch);
  for (int i = 0; i < n; ++i) {
    Rd st = rd.real8(values[i]);
    if (st != Rd::ok) return st;
  }
  return Rd::ok;
}

// ---- buffered reads -------------------------------------------------------------------

FreeInput::FreeInput(int ch, std::size_t bufsize) : ch_(ch), bufsize_(bufsize < 16 ? 16 : bufsize) {}

// The position of the first byte c at or after p (len_ when the buffer holds
// none). A search goes on from where the last one for c stopped whenever p
// lies in the stretch that one covered, so stepping back over a record, or
// a line end that is never met (the LF of a file ended by lone CRs), costs
// no search again.
std::size_t FreeInput::find(Finder& f, char c, std::size_t p) {
  if (p < f.from || p > f.at) f.from = f.at = p;
  if (f.at < len_ && buf_[f.at] != c) {
    const void* hit = std::memchr(buf_.data() + f.at, c, len_ - f.at);
    f.at = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.data())
                          : len_;
  }
  return f.at;
}

// Makes the next record the last record taken. The bytes from the start of
// the previous last record on stay in the buffer until then, so that a step
// back finds the record it steps over.
Rd FreeInput::nextrecord(std::string_view& rec) {
  for (;;) {
    const bool more = !ateof_ && !readerr_;  // bytes may still come
    // A byte-order mark at the start of the file is no part of its first
    // record.
    if (!bomdone_ && (len_ >= 3 || !more)) {
      if (len_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) next_ = 3;
      bomdone_ = true;
    }
    if (bomdone_) {
      const std::size_t lf = find(lf_, '\n', next_);
      const std::size_t cr = find(cr_, '\r', next_);
      const std::size_t end = std::min(lf, cr);
      // A CR that ends the bytes held may be the first half of a CR LF.
      const bool split = end == cr && cr + 1 == len_ && more;
      if ((end < len_ && !split) || (ateof_ && next_ < len_)) {
        std::size_t after = end < len_ ? end + 1 : len_;
        if (end == cr && after < len_ && buf_[after] == '\n') ++after;
        last_ = next_;
        havelast_ = true;
        next_ = after;
        rec = std::string_view(buf_.data() + last_, end - last_);
        return Rd::ok;
      }
    }
    if (readerr_) return Rd::error;
    if (ateof_) return Rd::eof;
    fill();
  }
}

// Reads more of the file into the buffer: drops what is no longer needed and
// grows the buffer for a long record.
Rd FreeInput::fill() {
  const std::size_t keep = havelast_ ? last_ : next_;
  if (keep > 0) {
    std::memmove(buf_.data(), buf_.data() + keep, len_ - keep);
    len_ -= keep;
    next_ -= keep;
    last_ -= havelast_ ? keep : 0;
    for (Finder* f : {&lf_, &cr_}) {
      // What a search found beyond `keep` still holds; anything else is
      // searched again.
      if (f->at >= keep) {
        f->from = std::max(f->from, keep) - keep;
        f->at -= keep;
      } else {
        f->from = f->at = 0;
      }
    }
  }
  if (len_ == buf_.size()) buf_.resize(buf_.empty() ? bufsize_ : buf_.size() * 2);
  std::size_t got = 0;
  Rd st = readbytes(ch_, buf_.data() + len_, buf_.size() - len_, got);
  len_ += got;
  if (st == Rd::eof) ateof_ = true;
  if (st == Rd::error) readerr_ = true;
  return st;
}

void FreeInput::start() {
  inrecord_ = false;
  records_ = 0;
  words_.reset();
}

Rd FreeInput::word(std::string_view& w) {
  for (;;) {
    if (!inrecord_) {
      std::string_view rec;
      Rd st = nextrecord(rec);
      if (st != Rd::ok) return st;
      ++records_;
      words_.setline(rec);
      inrecord_ = true;
    }
    Rd st = words_.next(w);
    if (st != Rd::eof) return st;
    inrecord_ = false;
  }
}

Rd FreeInput::reals(float* values, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    Rd st = real(values[i]);
    if (st != Rd::ok) return st;
  }
  return Rd::ok;
}

void FreeInput::backrec() {
  if (havelast_) next_ = last_;
  inrecord_ = false;
  words_.reset();
}

Rd FreeInput::line(std::string& text) {
  inrecord_ = false;
  words_.reset();
  std::string_view rec;
  Rd st = nextrecord(rec);
  if (st == Rd::ok)
    text.assign(rec);
  else
    text.clear();
  return st;
}

void FreeInput::rewind() {
  rewindch(ch_);
  len_ = next_ = last_ = 0;
  havelast_ = inrecord_ = ateof_ = readerr_ = bomdone_ = false;
  lf_ = cr_ = Finder{};
  words_.reset();
}

}  // namespace kez
