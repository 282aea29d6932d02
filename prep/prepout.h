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
// name), asks before an existing data set is replaced, backs up an existing
// summary file and opens both: the data set on channel 13 (as a temporary
// file beside it) and the summary file on channel 8. Channel 4 is left at
// its first record. Every error ends the run after its message on the screen.
void prepout(PrepState& st);

// Before the cleaned control text is written to the macro expansion file:
// refuses that file when it is a raw data or ID file that the control text
// names, the data set, the summary file or its backup. Reads the cleaned text
// on channel 4 (written to a scratch file) and closes it.
void prepmacro(PrepState& st);

// The data set name that follows from the control file's name.
std::string defaultdsname(const std::string& ctlname);

// The data set and summary names that follow from a given data set name.
void outnames(const std::string& given, std::string& dsname, std::string& sumname);

// Reads the rest of an ID FILE statement and opens the ID file.
void openidfile(PrepState& st, CtlLine& c);

// Reads the rest of an ASCII DATA FILES statement and opens the files.
void openascii(PrepState& st, CtlLine& c);

}  // namespace kez
