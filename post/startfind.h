// Where the STARTING VALUES statement of a control file stands, found as the
// estimation program meets it: after the pre-processor has dropped comments
// and macro definitions and expanded macro references.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kez {

// The statement's place in the control file: the line (0-based) of the ';'
// that ends its keyword, the column (0-based) just after that ';', and the
// first item that follows it, read as the estimation program reads a name (a
// quoted text without its quotes; 8 characters, blank-padded; empty when
// nothing follows).
struct StartPlace {
  bool found = false;
  std::size_t line = 0, after = 0;
  std::string first;
};

// Finds the statement in the lines of a control file. Only a statement whose
// keyword lies in the control file itself counts: one inside a comment, inside
// a macro definition or in the body of a referenced macro does not. A file the
// pre-processor would refuse before the statement (an unclosed definition, an
// unresolved reference, a string across a line end) has none.
StartPlace findstart(const std::vector<std::string>& lines);

}  // namespace kez
