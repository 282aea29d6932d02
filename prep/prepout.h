// Output and input files of kezprep: the names of the data set and its
// summary file, the question before a data set is replaced, the backup of the
// summary file, and the opening of the ID file and the ASCII data files.
#pragma once

#include <string>

#include "common/ctlcursor.h"
#include "prep/prepstate.h"

namespace kez {

// Settles the names of the data set and the summary file (from "-o", else
// from the control file's output statement, else from the control file's
// name) and refuses every name the run may not write (an input, a name too
// long, not a regular file, or a file named by "-o" that is not a data set);
// then takes the lock on the data set, asks before an existing data set is
// replaced (and checks that the names still name the files held), writes
// the macro expansion file when one is named and opens both outputs, each
// as a temporary file beside its name: the data set on channel 13 and the
// summary file on channel 8; the macro expansion file takes its name once
// both are made. Channel 4 holds the cleaned control text at its first
// record. Every error ends the run after its message on the screen.
void prepout(PrepState& st);

// Refuses a macro expansion file name that is too long, is not a regular
// file, or names a file the runner may not write (its owner's write
// permission taken away, or the runner's own lacking), before anything is
// cleaned or written.
void checkmacname(const std::string& name);

// The cleaning stopped with one of the pre-processor's own errors: the
// macro expansion file keeps the text cleaned up to it (on channel 4),
// judged against the files that text names and the run would write, and
// held, as at a normal start. Every refusal ends the run.
void keeppartial(PrepState& st);

// The run has ended normally: the summary file and the data set, both
// complete, take their names. A failure to complete either ends the run
// with the old files as they were.
void prepkeep(PrepState& st);

// A write to the data set failed: the summary file of the run then does not
// replace the old one either.
void outputfailed();

// Held by the main sequence for the length of a run. When the run stops
// before its end, the summary file, which holds the message of the stop,
// takes its name, unless one of the run's writes failed: the old summary
// then stays as it was. The temporary data set goes with the run's state;
// the empty file that held a new data set's name goes at the stop while it
// is still that empty file (dropunwritten).
class OutputGuard {
 public:
  explicit OutputGuard(PrepState& st);
  ~OutputGuard();
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

 private:
  // The summary of a stopped run takes its name (after its backup) when
  // complete and held.
  void settlesummary();
  PrepState& st_;
};

// The data set name that follows from the control file's name.
std::string defaultdsname(const std::string& ctlname);

// The data set and summary names that follow from a given data set name.
void outnames(const std::string& given, std::string& dsname, std::string& sumname);

// Reads the rest of an ID FILE statement and opens the ID file.
void openidfile(PrepState& st, CtlLine& c);

// Reads the rest of an ASCII DATA FILES statement and opens the files.
void openascii(PrepState& st, CtlLine& c);

}  // namespace kez
