// The residual mapping: one RES or INTRES block of a model equation turned,
// for the current observation, into its distribution dimension and its draw
// within the case, with the per-case and run-wide bookkeeping of the draws;
// and the lookup of a residual reference number. Also the few helpers that
// the equation mapping and the residual mapping share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/workspace.h"
#include "estimate/data/mapmodel.h"
#include "estimate/data/passctx.h"

namespace kez {

// Maps the residual factor at pos (factor code 4 or 7) of the term t of the
// current outcome: appends its item to mapmoel (or takes the term out when a
// REFVAR value is 0), keeps the case's draw lists, draw marks, class codes
// and usage counts, gives default integration points (in the pass's own
// table of points, c.resid.intpoints) while they may be given, and stores
// the time value of an autocorrelated residual. pos moves
// past the factor. Every error ends the run after its message.
void mapresid(PassCtx& c, MapOutcome& o, const MapTerm& t, std::int64_t& pos);

// The distribution and the dimension (1-based) of the first occurrence of
// the reference number v in the residual reference list (a dimension's
// numbers ended by 0, a distribution's by -1); (0, 0) when it is absent.
// Numbers below 1 are never found.
void reftodist(std::int64_t v, Table<const std::int32_t> distref, int& dist, int& dim);

// ---- shared by the two mapping files ----

// The observation context of the outcome's record, without trailing blanks.
std::string mapctx(const PassCtx& c, const MapOutcome& o);

// The value of the expression at start on the record rec, with variables
// allowed down to level lev. Returns the evaluator's status (0 ok); the
// caller ends the run on a status above 0.
int mapeval(const PassCtx& c, const MapOutcome& o, const DataRec& rec, int lev,
            std::int64_t start, float& v);

// Writes the expression at start with its names, the record's values and
// the value v, as one line.
void echoexpr(int ch, const PassCtx& c, const DataRec& rec, std::int64_t start, float v);

// The reference value v of the REFVAR expression at start: 0 when the block
// does not enter (v is 0), else v as an integer. A value that is not an
// integer or below 1 (other than 0) is reported here with the two nouns and
// ends the run.
std::int64_t refvalue(PassCtx& c, const MapOutcome& o, std::int64_t start, float& v,
                      std::string_view noun1, std::string_view noun2);

// The report of a reference value that matches nothing (kind 1) or is not an
// integer (kind 2); the run ends.
[[noreturn]] void mapreferr(const PassCtx& c, const MapOutcome& o, int kind, std::int64_t start,
                            float v, std::string_view noun1, std::string_view noun2);

// A sentence wrapped at 72 columns, after an empty line when it begins with
// "ERROR".
void mapsentence(int ch, std::string_view text, bool lineend = true);

}  // namespace kez
