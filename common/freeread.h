// Free-format reading of numbers from a text channel: numbers are separated
// by blanks, commas or line ends; one read starts at a new record, continues
// over further records until it has the numbers it asks for, and the rest of
// its last record is skipped. The syntax of one number and the separator
// rules live here once, for the line-by-line reader FreeRead and for the
// buffered reader FreeInput of long data files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/channels.h"

namespace kez {

// ---- one number ----------------------------------------------------------------
// A number is an optional sign, digits with at most one decimal point (at
// least one digit), and an optional exponent: a letter e, E, d or D, an
// optional sign and digits. The value is the correctly rounded one; a value
// beyond the range of the type is not a number. Integers are read in the
// integer syntax of rdint. Each returns false when the word is not a number
// of its kind.
bool freereal8(std::string_view w, double& value);
bool freereal(std::string_view w, float& value);
bool freeint(std::string_view w, std::int32_t& value);

// ---- words of one read ------------------------------------------------------------
// Blanks, TABs and carriage returns separate words, as do single commas and
// record ends; a comma before the first word of a read, or a second comma
// with nothing but separators since the first, leaves a field empty.
class FreeWords {
 public:
  // A new read.
  void reset() {
    started_ = false;
    comma_ = false;
    line_ = {};
    pos_ = 0;
  }
  // The next record of the same read.
  void setline(std::string_view line) {
    line_ = line;
    pos_ = 0;
  }
  // The next word of the record: Rd::ok; Rd::eof when the record holds no
  // more words; Rd::error on an empty field.
  Rd next(std::string_view& w);

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
  bool started_ = false;  // a word has been taken
  bool comma_ = false;    // a comma since the last word
};

// The typed reads of a reader whose word(w) yields the next word of the read.
template <class Reader>
class FreeNumbers {
 public:
  Rd real8(double& value) { return take(value, freereal8); }
  Rd real(float& value) { return take(value, freereal); }
  Rd int32(std::int32_t& value) { return take(value, freeint); }

 private:
  template <class T>
  Rd take(T& value, bool (*convert)(std::string_view, T&)) {
    std::string_view w;
    Rd st = static_cast<Reader*>(this)->word(w);
    if (st != Rd::ok) return st;
    return convert(w, value) ? Rd::ok : Rd::error;
  }
};

// ---- line-by-line reads -------------------------------------------------------------

// One read. Every call takes the next number; the read ends when the object
// goes away (the rest of the record it stopped in is never looked at).
// Results: Rd::ok; Rd::eof when the file ends before the number; Rd::error
// on a read error, a word that is not a number of the asked kind, or an
// empty field between two commas.
class FreeRead : public FreeNumbers<FreeRead> {
 public:
  explicit FreeRead(int ch) : ch_(ch) {}
  // The records this read has taken from the channel so far.
  int records() const { return records_; }

 private:
  friend class FreeNumbers<FreeRead>;
  Rd word(std::string_view& w);
  int ch_;
  std::string line_;
  bool haveline_ = false;
  FreeWords words_;
  int records_ = 0;
};

// Reads n doubles in one read into values[0 .. n-1].
Rd freeread(int ch, double* values, int n);

// ---- buffered reads of long files -------------------------------------------------
// The same reads on a text channel read through a large buffer of its own,
// for data files of any length: the memory held is the buffer (grown only for
// a record longer than it), never a history of the records read. The last
// record taken can be stepped back over, once, and taken again. Records end
// as the channel layer's lines do (LF, CR LF or a lone CR), and a byte-order
// mark at the start of the file is passed over.
class FreeInput : public FreeNumbers<FreeInput> {
 public:
  explicit FreeInput(int ch, std::size_t bufsize = std::size_t{1} << 18);
  int channel() const { return ch_; }

  // Begins a read: its first number comes from the next record, and the rest
  // of the record the previous read stopped in is skipped.
  void start();
  // real8, real and int32 take the next number of the current read, with
  // the results of FreeRead's.
  // The next n numbers of the current read into values[0 .. n-1].
  Rd reals(float* values, std::int64_t n);
  // The records the current read has taken so far.
  int records() const { return records_; }

  // Steps back over the last record taken: the next read (or line) takes it
  // again. Stepping back twice steps back once.
  void backrec();
  // Takes the next record whole, without its line end.
  Rd line(std::string& text);
  // Back to the start of the file.
  void rewind();

 private:
  friend class FreeNumbers<FreeInput>;
  // Where the next byte c lies: a search for it from position `from` found
  // none before `at`; at < len_ means that it is at `at` or that the bytes
  // from `at` on were read after the search. Each byte is searched once for
  // each line-end byte, whatever the mix of line ends or steps back.
  struct Finder {
    std::size_t from = 0, at = 0;
  };
  std::size_t find(Finder& f, char c, std::size_t p);
  Rd nextrecord(std::string_view& rec);
  Rd fill();
  Rd word(std::string_view& w);
  int ch_;
  std::size_t bufsize_;      // first size of the buffer, taken at the first read
  std::vector<char> buf_;
  std::size_t len_ = 0;      // bytes held
  std::size_t next_ = 0;     // start of the first record not yet taken
  std::size_t last_ = 0;     // start of the last record taken
  bool havelast_ = false;    // a record has been taken and is still held
  bool inrecord_ = false;    // the current read has a record to take words from
  bool ateof_ = false;       // the file has no more bytes
  bool readerr_ = false;     // the channel reported a read error
  bool bomdone_ = false;     // the start of the file was looked at for a byte-order mark
  Finder lf_, cr_;           // the next LF and CR from the first record not taken
  int records_ = 0;          // records taken by the current read
  FreeWords words_;
};

}  // namespace kez
