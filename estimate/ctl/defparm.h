// The DEFINE PARAMETER, VECTOR and MATRIX statements: named blocks of model
// parameters with their domain codes and, for vectors, generated starting
// values; and the size code `pvmdim` that tells the three kinds apart.
#pragma once

#include <cstdint>
#include <optional>

#include "estimate/ctl/pass2.h"

namespace kez {

// The kind of definition, as the DEFINE dispatch hands it to `defparm`.
inline constexpr int pvmparameter = 1;
inline constexpr int pvmvector = 2;
inline constexpr int pvmmatrix = 3;

// Reads one DEFINE PARAMETER, VECTOR or MATRIX statement (pvmkind 1, 2 or 3)
// from the column after the kind's keyword up to and including its last
// ';': the name, the reference numbers, the size, the domain and the
// generated starting values. The definition takes the next block of
// parameters. Every error ends the run after its message.
void defparm(Pass2& p, int pvmkind);

// ---- the size code pvmdim --------------------------------------------------
//
// 1 for a PARAMETER, n for a VECTOR of n elements, and for a MATRIX of r rows
// and c columns -(r N + c), N being the number of STARTING VALUES entries the
// first pass counted. A matrix is told by |code| > N; its code turns positive
// once a model equation refers to an element of its inverse.

// The size a code stands for. A parameter or vector is one column of `rows`
// elements.
struct PvmSize {
  bool matrix = false;   // |code| > N
  bool inverse = false;  // a matrix whose inverse is used (code > 0)
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::int64_t count() const { return rows * cols; }  // parameters taken
};

// The code of a definition of the kind with `rows` x `cols` elements (a
// PARAMETER is 1 x 1, a VECTOR n x 1). Empty when the size cannot be coded
// so that it decodes to itself: a vector longer than N, a matrix with N or
// more columns, or a code outside 32 bits.
std::optional<std::int32_t> pvmencode(int pvmkind, std::int64_t rows, std::int64_t cols,
                                      std::int64_t nstartval);

// The size of a stored code; N below 1 codes no matrix.
PvmSize pvmdecode(std::int32_t code, std::int64_t nstartval);

}  // namespace kez
