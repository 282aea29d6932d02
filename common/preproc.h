// The control-file pre-processor: removes comments, normalises blanks, checks
// that strings close on their line and expands macros, writing the cleaned
// control text that every control-file reader reads afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/filesafe.h"

namespace kez {

// Cleans the control file onto the output channel: with a macro expansion
// file name that is not blank, that file receives the cleaned text too
// (written beside its name, which it takes when the cleaning ends, also at
// one of the pre-processor's own errors, with what was written up to it; it
// stays on disk). On return the output channel holds the cleaned text, one
// record per non-empty line of at most 80 characters, rewound to its first
// record; the control file and every macro body are closed. Every error ends
// the run after its message on the screen.
void ctlclean(std::string_view ctlname, std::string_view macname, int outch);

// As ctlclean without a macro expansion file. When the cleaning ends with
// one of the pre-processor's own errors (anything but a failed write),
// atownerror is called after the error's message, with the text cleaned up
// to the error rewound on the output channel, before the run ends: the
// caller's macro expansion file may keep that text.
void ctlclean(std::string_view ctlname, int outch, const std::function<void()>& atownerror);

// A macro expansion file: the cleaned control text copied to a new file
// beside its name (beside a link's target), held by the run from its
// making, which takes the name only when kept. A run that stops before
// leaves the old file as it was, and the new one goes.
class MacroFile {
 public:
  // Refuses a name longer than its field, or one that names anything but a
  // regular file (the open-failure message), and makes the new file; one
  // that cannot be made ends the run with the open-failure message and the
  // line that says why.
  void open(const std::string& name);
  // Copies the cleaned text on channel ch into the file, ch rewound before
  // and after. A failed write ends the run with the write error, after the
  // echo of the last line written, and the line that names the cause (a
  // full disk, the limit on the size of files).
  void write(int ch);
  // The file takes its name; a failure ends the run as a failed write does.
  void keep();
  // Made and not yet kept.
  bool pending() const { return !file_.path().empty(); }

 private:
  // The write error with the cause of errno err; the run ends.
  [[noreturn]] void failed(int err);

  std::string name_;
  int ch_ = 0;
  std::string lastline_;  // the last line written, for the echo
  bool written_ = false;
  PendingFile file_;
};

// The macro expansion file of a run that one of the pre-processor's own
// errors ends: the run's only file, it is judged and held as a plan of its
// own, against the run's inputs (the control file, the files the text
// cleaned so far names) as it stands then and again once held, then the
// text cleaned up to the error (on channel 4) is written to it and it takes
// its name, the user's guide to the fault.
void keeppartialmacro(const std::string& mac, std::vector<std::string> inputs = {});

// Writes, after an empty line, "ERROR opening macro pre-process file
// '<name>'. ..." wrapped at 72 columns on the screen, then the line why
// when it is not empty (what could not be written, a failure of the
// machine), and ends the run.
[[noreturn]] void macopenerror(std::string_view name, const std::string& why = "");

// Moves elements 2 to n of a list one place to the front and sets element n
// to 0 (list[0] is element 1).
void ishiftleft(std::int32_t* list, int n);

// When element n - 1 is 0: moves elements 1 to n - 2 one place back, puts
// the value in element 1 and sets full to 0 (element n is never written).
// Otherwise changes nothing and sets full to 1.
void ipushfront(std::int32_t value, std::int32_t* list, int n, int& full);

}  // namespace kez
