// What every DEFINE statement shares: the numbering of definitions and of
// their parameters, the names of definitions and their placeholders, and the
// reference-number lists with which a model equation can pick a definition
// at run time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/ctlcursor.h"
#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// The name of a definition written without one, and of a distribution
// dimension with an empty NAME clause; both blank-padded to 12 characters.
inline constexpr std::string_view unnamed12 = "(unnamed)   ";
inline constexpr std::string_view noname12 = "(noname)    ";

// A definition name as stored: the text cut or blank-padded to 12 characters.
std::string name12(std::string_view text);

// Raises a family's count of definitions and returns it, the number of the
// definition now being read; a count above the first pass's total is an
// internal fault.
std::int64_t nextdef(std::int64_t& count, std::int64_t total, InfoLevels lv);

// Whether a definition that takes m more parameters after the parcount
// already taken finds them among the nstartval entries of the STARTING
// VALUES statement. A definition that does not still takes its parameter
// numbers, but stores nothing per parameter: the statement loop then reads
// only the definitions that own parameters, so that the STARTING VALUES
// statement can say how many the definitions own in all.
bool parroom(std::int64_t parcount, std::int64_t m, std::int64_t nstartval, InfoLevels lv);

// The same check for the parameters of a normal distribution, whose
// shortage has a message of its own, followed on each channel by `hint`
// when one is given.
void normalroom(std::int64_t parcount, std::int64_t m, std::int64_t nstartval, InfoLevels lv,
                const std::function<void(int ch)>& hint = {});

// Reads the numbers of one REFerence clause, from the column after
// "REFerence=" up to and including the ';', into the list from position pos
// on and ends them with a 0. On return count is the number of values and pos
// stands just after the 0. Values below 1 and values already in the list are
// refused; so is a list that would not leave one word free after its 0.
void rdreflist(std::int64_t maxref, std::int64_t& pos, Table<std::int32_t> list,
               std::int64_t& count, CtlLine& c, InfoLevels lv);

// Where sublist k of a list begins: 1 for k = 1, else just after the
// (k-1)-th word equal to sep among the first n words. A sublist that would
// start past the n words (more definitions than the list has room for) is
// the limit report of the list, n being the limit.
std::int64_t refstart(std::int32_t sep, std::int64_t k, std::int64_t n,
                      Table<const std::int32_t> list, InfoLevels lv);

// The first index 1..n of a table of 12-character names equal to the name
// (cut or blank-padded to 12 characters, letter case counts); 0 when none.
std::int64_t findname12tab(std::string_view name, Table<const char> table, std::int64_t n);

// True when the name is one of the first n names of the table.
bool dupname(std::string_view name, Table<const char> table, std::int64_t n);

}  // namespace kez
