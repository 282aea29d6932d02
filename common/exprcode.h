// The format of compiled expressions `exprcode`: single-precision words in
// source order, infix and unchanged, with five tag words that mark what
// follows, the operator codes `exprop` and the packing of data-variable
// codes. The compiler writes this format, the printer and the evaluator of
// the data pass read it; all of them test words through these helpers.
//
// Token encodings: a number is one word (its value); a data variable is the
// variable tag and its code; UNIFORM() is the variable tag and -1; an
// operator, function or parenthesis is the operator tag and its code; the
// start of a further argument of MIN(, MAX( or SPLINE( is the argument tag.
// The expressions of a list are separated by the separator tag and the list
// ends with the end tag.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/specials.h"

namespace kez {

// ---- tag words ----------------------------------------------------------------
// Reals whose 32-bit patterns are these integers (tiny positive normal
// numbers, 1.4012986e-38 and up). They are compared by their bits, never by
// value, and a constant of an expression never has one of these patterns.

inline constexpr std::uint32_t tagvar = 10000001;  // a variable code follows
inline constexpr std::uint32_t tagop = 10000002;   // an operator or function code follows
inline constexpr std::uint32_t tagarg = 10000003;  // next argument of MIN(, MAX( or SPLINE(
inline constexpr std::uint32_t tagsep = 10000004;  // separator between the expressions of a list
inline constexpr std::uint32_t tagend = 10000005;  // end of the list

constexpr float exprcode1() { return realval(tagvar); }
constexpr float exprcode2() { return realval(tagop); }
constexpr float exprcode3() { return realval(tagarg); }
constexpr float exprcode4() { return realval(tagsep); }
constexpr float exprcode5() { return realval(tagend); }

// True when the word's bits are those of the tag.
constexpr bool istag(float word, std::uint32_t tag) {
  return std::bit_cast<std::uint32_t>(word) == tag;
}
// True for the separator and the end tag: the words that close an expression.
constexpr bool isexprend(float word) { return istag(word, tagsep) || istag(word, tagend); }
// True for any of the five tag words.
constexpr bool istagword(float word) {
  const std::uint32_t b = std::bit_cast<std::uint32_t>(word);
  return b >= tagvar && b <= tagend;
}

// ---- operator codes -------------------------------------------------------------
// The word after the operator tag. By tens: 20 to 30 open a parenthesis (a
// function or a plain one), 39 closes it, 40 to 44 are arithmetic, 50 to 55
// comparisons, 60 to 62 logic. The braces 80 and 81 never stand in
// `exprcode`: the evaluator uses them in its work list around the values of
// a spline.
enum exprop : std::int32_t {
  opparen = 20,    // (
  opexp = 21,      // EXP(
  oplog = 22,      // LOG( or LN(
  opabs = 23,      // ABS(
  opsqrt = 24,     // SQRT(
  opdummy = 25,    // DUMMY(
  opspline = 26,   // SPLINE(
  opmin = 28,      // MIN(
  opmax = 29,      // MAX(
  opint = 30,      // INT(
  opclose = 39,    // )
  oppow = 40,      // ^
  opmul = 41,      // *
  opdiv = 42,      // /
  opadd = 43,      // +
  opsub = 44,      // - (also the pair +-)
  opeq = 50,       // ==
  oplt = 51,       // <
  ople = 52,       // <=
  opgt = 53,       // >
  opge = 54,       // >=
  opne = 55,       // != or ~=
  opand = 60,      // & && AND
  opor = 61,       // | || OR
  opnot = 62,      // NOT
  opbrace = 80,    // { (evaluator work list only)
  opendbrace = 81  // } (evaluator work list only)
};

// True for the codes that open a parenthesis (20 to 38).
constexpr bool isopener(std::int32_t code) { return code >= 20 && code <= 38; }

// ---- variable codes ---------------------------------------------------------------
// The word after the variable tag. Level-coded (mode 1): level x (NVARS + 1)
// + index, index being the variable's 1-based place among its level's
// variables; always above NVARS. Plain (mode 2): the 1-based place of the
// name in the data set's name list, at most NVARS. -1: UNIFORM().

inline constexpr std::int32_t uniformcode = -1;

// Codes up to 2^24 are whole reals exactly; a larger code cannot be stored.
inline constexpr std::int64_t maxexactcode = std::int64_t{1} << 24;

// The level-coded code of a variable, in 64 bits; the caller stores it only
// when it is at most maxexactcode.
constexpr std::int64_t varcode(std::int64_t level, std::int64_t index, std::int64_t nvars) {
  return level * (nvars + 1) + index;
}

// Reads a code word: the code as an integer, or false when the word is not a
// whole number in the range of codes (-1 to maxexactcode).
inline bool codeof(float word, std::int64_t& code) {
  if (!(word >= -1.0f && word <= static_cast<float>(maxexactcode))) return false;
  if (std::trunc(word) != word) return false;
  code = static_cast<std::int64_t>(word);
  return true;
}

// Splits a level-coded code (above nvars) into its level and index.
constexpr void splitcode(std::int64_t code, std::int64_t nvars, std::int64_t& level,
                         std::int64_t& index) {
  level = code / (nvars + 1);
  index = code % (nvars + 1);
}

}  // namespace kez
