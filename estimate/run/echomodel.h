// The MODEL statements of the statement echo, read back from the
// model-equation code: the header of each model, the clauses of its type,
// the right-hand sides with their building blocks, and the omitted category
// of multinomial models.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/run/echostats.h"

namespace kez {

// The omitted category of a multinomial model, decided from the outcome's
// frequency record: 1 unknown (no statistics block), 2 unknown (too little
// space for the tabulation), 3 none, 4 one, 5 several. `values` holds the
// omitted categories of statuses 4 and 5 in the order of the table.
struct MnlOmit {
  int status = 0;
  std::vector<std::int64_t> values;
};
MnlOmit mnlomitted(const EchoCtx& c, std::int64_t m);

// True when model m is a multinomial probit model without an omitted
// category and PROFICIENCY is below GURU: the run must stop after the echo.
bool mnperror(const EchoCtx& c, std::int64_t m, int proficiency);

// The MODEL statement of model m: header, type clauses, right-hand sides,
// and for multinomial models the omitted category with its note.
void echomodel(int ch, const EchoCtx& c, std::int64_t m, int proficiency, int optversion);

// The type printers; p is the position of the type's first header word and
// is moved past the model.
void echohazard(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);
void echologit(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);
void echotobit(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);
void echocont(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);
void echocount(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p, int optversion);
void echomnl(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p, int proficiency);

// A right-hand side from p up to its end word, which p passes.
void prtequation(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);

// One factor each, moving p past it.
void prtparm(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);
void prtregset(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);
void prtresid(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);
void prtspline(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p);

// Writes the expression whose start the word holds (names only, line kept
// open) with the variable names of model m's data structure (m = 0: the
// first structure); with advance the start is a running position moved past
// the expression. Returns the characters written.
int echoexpr(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& start, bool advance);

// A name of a 12- or 8-character table without its trailing blanks.
std::string tabname(Table<const char> tab, int width, std::int64_t k, const EchoCtx& c);

}  // namespace kez
