// Statements and options of the kezprep control file: the pre-scan that
// counts what the scratch space must hold and reads the options, and the full
// reading into the name table and the structure-and-level tables.
#pragma once

#include "common/ctlcursor.h"
#include "prep/prepstate.h"

namespace kez {

// Sets the option defaults and reads the control text once: NDS, NLEV, NVARS,
// NV1 and every OPTION statement.
void prepscan(PrepState& st);

// One OPTION statement, from after the word OPTION up to and including its
// ';'.
void prepopt(PrepState& st, CtlLine& c);

// Checks the names and suffixes of one list up to its ';' and adds their
// number to count.
void prepvname(int& count, CtlLine& c);

// Reads the whole control text into the tables, opens the ID file and the
// ASCII data files, closes channel 4 and settles the derived values.
void prepctl(PrepState& st);

// Stores the names and suffix codes of one list from name-table entry
// namecount + 1 on; listcount is their number.
void prepvarlst(PrepState& st, int& namecount, int& listcount, CtlLine& c);

// Stops on a name that occurs twice where it must not; namecount is the
// number of entries of the name table.
void prepdupnam(PrepState& st, int namecount);

}  // namespace kez
