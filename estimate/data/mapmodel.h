// The element mapping of model equations: one equation of the current
// outcome walked term by term in the model-equation code and written, for
// this observation, as the mapped element list `mapmoel` of the case with the
// data values its items consume appended to `casevals`; and the residual
// mapping it calls for RES and INTRES blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/passctx.h"

namespace kez {

// The family under which an outcome is prepared.
enum class Family { hazard, binary, count, continuous, multinomial };

// Kinds of terms whose factors are counted.
enum TermKind : int { tkordinary = 0, tkresidual = 1, tkdurspline = 2 };

// The draws that the DRAW=_IID residuals of one equation took when it was
// first mapped for a record (distribution and draw number, in mapping
// order). A multinomial-probit choice maps the chosen alternative's
// equation into several outcomes of the record; its residuals are one draw
// for the record, so the later mappings take these draws back in the same
// order instead of drawing anew.
struct IidKeep {
  std::vector<std::pair<int, std::int64_t>> draws;
  bool replay = false;    // false: record new draws; true: take them back
  std::size_t next = 0;   // the next draw to take back
};

// What the builder of an outcome tells the mapping, and what the mapping
// keeps for the outcome. Reset by the builder for every outcome.
struct MapOutcome {
  int model = 0;              // the model (1-based)
  int cls = 0;                // eqclass in which the outcome is treated
  Family family = Family::binary;
  std::int64_t outno = 0;     // the outcome's running number within its class
  std::int64_t row = 0;       // its row of the draw table (1 .. T)
  int eqlevel = 1;            // the level at which the outcome varies
  int reglevel = 1;           // the level of the regressors of ordinary terms:
                              // eqlevel, or eqlevel + 1 for a hazard model with TIMEMARKS
  bool tobitcont = false;     // a Tobit observation between its limits
  std::int64_t nintervals = 1;  // time intervals of the spell (TIMEMARKS)

  // Factors per kind of term: the running count (-1 on entry forbids the
  // kind) and the largest running count.
  std::array<std::int64_t, 3> fcount{};
  std::array<std::int64_t, 3> fmax{};
  // Set to 1 by a non-integrated residual or N(0,1); -1 on entry forbids
  // them.
  int nonint = 0;
  // The kept _IID draws of the equation being mapped; null when each _IID
  // residual is a new draw.
  IidKeep* iidkeep = nullptr;

  // Hazard outcomes: the ORIGIN of each duration spline in mapping order
  // (maxmspl), their count, the running number of duration-spline
  // coefficients, the mark that a duration spline operates from the start
  // of the spell (-1 forbids), and the spell's end time.
  Table<float> origins;
  std::int64_t norigin = 0;
  std::int64_t durcoef = 0;
  int startmark = 0;
  float spellend = 0.0f;

  // Continuous outcomes: the first casevals word of the continuous group
  // and its number of outcomes, where the time value of an autocorrelated
  // residual is stored.
  std::int64_t contstart = 0;
  std::int64_t ncont = 0;
};

// The term being mapped: where it began in both lists, the level of its
// regressors and how many building blocks stand beside its residual or
// duration spline.
struct MapTerm {
  std::int64_t mapstart = 0;  // mapmoel words before the term's header
  std::int64_t valstart = 0;  // casevals words before the term's values
  int kind = 0;               // the term's kind (-3, -4, -5 or -7)
  int reglevel = 1;           // the level at which its regressors are evaluated
  std::int64_t nother = 0;    // blocks of the term besides a residual or duration spline
};

// Maps one equation of the current outcome (the record view c.obs.rec on its
// record, its model set by passmodel) from word pos of meqcode, which is
// advanced past the equation's end code. sign -1 reverses the sign of every
// term. Every error ends the run after its message.
void mapmodel(PassCtx& c, MapOutcome& o, int sign, std::int64_t& pos);

// The building block at pos does not enter for this observation: the term
// being mapped is taken out of both lists and pos moves to the next term
// header or the end code.
void dropterm(PassCtx& c, const MapTerm& t, std::int64_t& pos);

// The block (1-based) of a reference list, blocks separated by 0, that holds
// the reference number v; 0 when no block does. Numbers below 1 are never
// found.
std::int64_t refindex(std::int64_t v, Table<const std::int32_t> list);

// Adds x to a statistics record (count, sum, sum of squares, minimum,
// maximum); the first value starts it.
void statsacc(double x, double* rec);

// The linear spline basis of x at the m ascending nodes: m + 1 columns,
// written to col[0..m], in single precision. With a negative first node the
// basis is shifted to be 0 at x = 0. A node below its predecessor ends the
// run with its message.
void linspline(float x, const float* nodes, int m, float* col, InfoLevels lv);

// Stores v into n elements of a, k apart.
void fillstride(float v, float* a, std::int64_t n, std::int64_t k);

// v(1..n) op= s: op 0 assigns, 1 adds, 2 subtracts, 3 multiplies, 4 divides.
enum ScalOp : int { soassign = 0, soadd = 1, sosub = 2, somul = 3, sodiv = 4 };
void vecscalop(ScalOp op, float* v, std::int64_t n, float s);

}  // namespace kez
