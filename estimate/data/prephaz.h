// The builder of the hazard spells of a case: the censor and duration data
// of every spell checked, its list of time marks with the places of the
// spell's start and end in it, the four words of its fixed block, its
// equation mapped with the duration splines, and the spline limits.
#pragma once

#include <cstdint>

#include "estimate/data/passctx.h"
#include "estimate/data/valstats.h"

namespace kez {

// What a spell's time-mark list tells: the place s of its start d1 (s >= 0:
// T(s) = d1 is one of the list's marks; s < 0: d1 was inserted at -s) and
// the place e of its end d2 (T(e) = d2), with d1 and d2.
struct SpellPlaces {
  std::int64_t s = 0, e = 0;
  float d1 = 0.0f, d2 = 0.0f;
};

// Why a spell's durations or time marks are refused, in the order the
// checks meet them.
enum class SpellFault {
  none,
  negative,   // a duration below 0 (or not a number)
  beyond,     // the end lies beyond the last time mark
  width,      // an event window of negative or zero width
  censored,   // a censored spell whose two durations differ
  order,      // the marks are not non-decreasing (or the first is negative)
  zerowidth,  // the event window collapses onto one mark of the list
  noplace     // no place found for the end (cannot happen once d2 >= 0)
};

// The time-mark list of one spell, in single precision as the data are.
// t[0 .. n + 1] is the list's room: with time marks, t[1 .. n] hold the
// marks of the n sub-records on entry; t[0] = 0 is placed here. With a
// DURATION list (hasdur) d1 and d2 are its values on entry; without one they
// are set from the last interval of the marks. censor is 0 for a spell that
// ends in an event, 1 for a censored one. On success the list is T(0) ..
// T(sp.e), cut at the spell's end and with the start inserted where it is
// no mark; on a fault the list is left as the check found it.
SpellFault spellmarks(float* t, std::int64_t n, bool hasmarks, bool hasdur, int censor,
                      SpellPlaces& sp);

// The duration and time-mark checks of the current spell of hazard model m
// (its record at c.obs.pos1) with n sub-records: evaluates the DURATION list
// at exprcode word durlist (0: none), reads the time marks (marks: the
// TIMEMARKS variable's index at the level below, 0: none) and appends the
// list T(0) .. T(E) to the case's values. Every refusal ends the run after
// its message.
SpellPlaces chkspell(PassCtx& c, int m, std::int64_t n, int censor, std::int32_t durlist,
               std::int32_t marks);

// The hazard spells of the case with role c.cs.role: the fixed block of
// four words per spell (`expected` spells, as the outcome counts found),
// then each spell with its running number, time marks, mapped equation and
// duration-spline origins; firstrow is the draw-table row of the first
// spell. stats holds the summary-statistics records fed under debugflag
// (null when no model lists any). Keeps the run's largest number of
// duration-spline coefficients of one spell in c.run.max.durnodes.
void prephaz(PassCtx& c, StatRecs* stats, std::int64_t expected, std::int64_t firstrow);

}  // namespace kez
