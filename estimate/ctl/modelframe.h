// What every MODEL statement shares: the model's number and first header
// word, its block of the statistics list, and the three common clauses DATA
// STRUCTURE, KEEP IF / DROP IF and NUMERATOR / DENOMINATOR.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/infolevels.h"
#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/pass2.h"

namespace kez {

// The packed statistics-block word of a model: start + (cap + 1) x length,
// where cap is the capacity of the statistics list; 0 for no block.
std::int32_t statvarcode(std::int64_t start, std::int64_t length, std::int64_t cap,
                         InfoLevels lv);
void statvarblock(std::int32_t code, std::int64_t cap, std::int64_t& start,
                  std::int64_t& length);

// A model being read: its number and the start of its statistics block.
struct ModelOpen {
  std::int64_t m = 0;
  std::int64_t statstart = 0;
};

// Numbers the next model, gives it its type and its first header word, and
// opens its statistics block of k words of -1 when k + slack words are
// still free in the list (otherwise no block, and the list counts as full).
ModelOpen modelopen(Pass2& p, ModelType type, std::int64_t k, std::int64_t slack = 0);

// Closes the model's statistics block.
void modelclose(Pass2& p, const ModelOpen& mo);

// DATA STRUCTURE = n; (or the data set's only structure when the clause is
// missing).
void rddatastr(Pass2& p, std::int64_t m);

// KEEP IF condition; or DROP IF condition; into the model's first header
// word (+ or - the condition's start in exprcode, 0 without either).
void rdkeepdrop(Pass2& p, std::int64_t m);

// Any number of NUMERATOR; and DENOMINATOR; clauses.
void rdnumden(Pass2& p, std::int64_t m);

// The three common clauses in their order: DATA STRUCTURE, KEEP IF / DROP
// IF, NUMERATOR / DENOMINATOR.
void rdcommon(Pass2& p, std::int64_t m);

// Compiles nexpect expressions (1: exactly one) of model m's data structure
// from the cursor up to and including delim, each variable coded by its
// level; levreq as findvarlev takes it (the data set's number of levels for
// any level). With record the variables go into the model's statistics
// block. Returns the highest level used, 0 for none.
int rdmodelexpr(Pass2& p, std::int64_t m, int levreq, int nexpect, bool record,
                std::string_view delim);

}  // namespace kez
