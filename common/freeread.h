// Free-format reading of numbers from a text channel: numbers are separated
// by blanks, commas or line ends; one read starts at a new record, continues
// over further records until it has the numbers it asks for, and the rest of
// its last record is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "common/channels.h"

namespace kez {

// One read. Every call takes the next number; the read ends when the object
// goes away (the rest of the record it stopped in is never looked at).
// Results: Rd::ok; Rd::eof when the file ends before the number; Rd::error
// on a read error, a word that is not a number of the asked kind, or an
// empty field between two commas.
class FreeRead {
 public:
  explicit FreeRead(int ch) : ch_(ch) {}
  Rd real8(double& value);
  Rd real(float& value);
  Rd int32(std::int32_t& value);
  // The records this read has taken from the channel so far.
  int records() const { return records_; }

 private:
  Rd word(std::string& w);
  int ch_;
  std::string line_;
  std::size_t pos_ = 0;
  bool haveline_ = false;
  bool started_ = false;  // a number has been taken
  bool comma_ = false;    // a comma since the last number
  int records_ = 0;
};

// Reads n doubles in one read into values[0 .. n-1].
Rd freeread(int ch, double* values, int n);

}  // namespace kez
