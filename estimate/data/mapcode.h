// The mapped element list `mapmoel` of a scratch case: per outcome an
// optional entry of its interval (logit and probit outcomes), then its
// equations, each a run of terms ended by -99. A term is a header [kind,
// signed count] and one item per building block:
//   [2, p]          parameter p is a factor
//   [3, f, n]       inner product of parameters f .. f+n-1 with n stored values
//   [9]             one stored value is a factor
//   [4, d, k, r]    integrated residual: dimension k of distribution d, draw r
//   [7, d, k, r]    the same, not integrated
//   [7, 9999]       the standard normal residual of a probit-type equation
//   [5, s]          duration spline s of a hazard equation
// The interval entries are [-61, lo, hi] (threshold parameters; 0 and the
// number of parameters + 1 are open ends) and [-62] (two stored bounds).
// Every operand is positive, so the negative words are the entries, the term
// kinds, negative counts and the end code.
//
// The data pass writes the lists through the put functions below and every
// reader decodes them through mapentry (or walks them with mapwalk): the
// item codes and the length of every entry are known here alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "common/fatal.h"
#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/meqcode.h"

namespace kez {

namespace mapc {
// The end of an equation.
inline constexpr std::int32_t endcode = meq::endcode;
// Interval entries ahead of a logit or probit equation.
inline constexpr std::int32_t thresholds = -61;
inline constexpr std::int32_t storedbounds = -62;
// Term kinds, as the compiled model equations give them.
inline constexpr std::int32_t ordinary = meq::ordinary;
inline constexpr std::int32_t intresid = meq::intresid;
inline constexpr std::int32_t durspline = meq::durspline;
inline constexpr std::int32_t resid = meq::resid;
// First words of the items.
inline constexpr std::int32_t par = 2;
inline constexpr std::int32_t inner = 3;
inline constexpr std::int32_t intres = 4;
inline constexpr std::int32_t spline = 5;
inline constexpr std::int32_t res = 7;
inline constexpr std::int32_t value = 9;
// The operand of [7, 9999], the standard normal residual.
inline constexpr std::int32_t stdnormal = 9999;
}  // namespace mapc

// What an entry of the list is.
enum class MapKind : std::uint8_t {
  bad,         // no code of the list, or an entry that runs past its end
  end,         // -99
  thresholds,  // [-61, lo, hi]
  bounds,      // [-62]
  term,        // [kind, signed count]
  par,         // [2, p]
  inner,       // [3, f, n]
  value,       // [9]
  resid,       // [4 or 7, d, k, r]
  stdnormal,   // [7, 9999]
  spline,      // [5, s]
};

// The kind and the number of words of an entry.
struct MapShape {
  MapKind kind = MapKind::bad;
  int len = 0;
};

// The table of entries: the shape of the entry whose first word is code and
// whose second word (when the list has one) is next; kind bad and length 0
// for a word that starts no entry.
constexpr MapShape mapshape(std::int32_t code, std::int32_t next) {
  switch (code) {
    case mapc::endcode: return {MapKind::end, 1};
    case mapc::thresholds: return {MapKind::thresholds, 3};
    case mapc::storedbounds: return {MapKind::bounds, 1};
    case mapc::ordinary:
    case mapc::intresid:
    case mapc::durspline:
    case mapc::resid: return {MapKind::term, 2};
    case mapc::par: return {MapKind::par, 2};
    case mapc::inner: return {MapKind::inner, 3};
    case mapc::value: return {MapKind::value, 1};
    case mapc::intres: return {MapKind::resid, 4};
    case mapc::res:
      return next == mapc::stdnormal ? MapShape{MapKind::stdnormal, 2} : MapShape{MapKind::resid, 4};
    case mapc::spline: return {MapKind::spline, 2};
    default: return {};
  }
}

// One decoded entry: its kind, where it starts, its length, and its
// operands, read through the accessors of its kind.
struct MapEntry {
  MapKind kind = MapKind::bad;
  int len = 0;
  std::int64_t pos = 0;
  std::int32_t code = 0;
  const std::int32_t* w = nullptr;  // the entry's words (none for kind bad)

  // A term header: its kind (mapc::ordinary ... mapc::resid), its sign and
  // its building blocks other than the residual or the duration spline.
  std::int32_t termkind() const { return code; }
  int sign() const { return w[1] < 0 ? -1 : 1; }
  std::int32_t blocks() const {
    if (w[1] == std::numeric_limits<std::int32_t>::min()) return -1;
    return std::abs(w[1]) - (code == mapc::ordinary ? 0 : 1);
  }
  // A parameter item.
  std::int32_t param() const { return w[1]; }
  // An inner product: its first parameter and the number of values.
  std::int32_t first() const { return w[1]; }
  std::int32_t nvals() const { return w[2]; }
  // A residual element: distribution, dimension, draw, and whether it is
  // integrated.
  std::int32_t dist() const { return w[1]; }
  std::int32_t dim() const { return w[2]; }
  std::int32_t draw() const { return w[3]; }
  bool integrated() const { return code == mapc::intres; }
  // A duration spline.
  std::int32_t splineno() const { return w[1]; }
  // Threshold parameters of an interval entry.
  std::int32_t lower() const { return w[1]; }
  std::int32_t upper() const { return w[2]; }
  // The stored values a factor item takes from casevals when it is read
  // once (an inner product of an ordinary hazard term takes one set per
  // interval); the stored bounds take two.
  std::int32_t values() const {
    return kind == MapKind::inner ? w[2] : kind == MapKind::value ? 1 : kind == MapKind::bounds ? 2 : 0;
  }
};

// The entry at position i (1-based) of the list. The operands are read
// from the list when asked for, so the list must outlive the entry.
[[gnu::always_inline]] inline MapEntry mapentry(Table<const std::int32_t> map, std::int64_t i) {
  MapEntry e;
  const std::int64_t n = map.size();
  if (i < 1 || i > n) return e;
  const std::int32_t* w = map.data() + (i - 1);
  const MapShape sh = mapshape(w[0], i < n ? w[1] : 0);
  if (sh.len == 0 || i + sh.len - 1 > n) return e;
  e.kind = sh.kind;
  e.len = sh.len;
  e.pos = i;
  e.code = w[0];
  e.w = w;
  return e;
}

// Calls f(entry) for every entry of the list in order. A word that starts
// no entry, or an entry that runs past the end, is a fault of the program.
template <class F>
void mapwalk(Table<const std::int32_t> map, F&& f, InfoLevels lv) {
  for (std::int64_t i = 1; i <= map.size();) {
    const MapEntry e = mapentry(map, i);
    if (e.kind == MapKind::bad) bugstop(lv);
    f(e);
    i += e.len;
  }
}

// The residual element ([4 or 7, d, k, r] or [7, 9999]) or the duration
// spline, as asked (want resid or spline), that closes the term whose items
// start at position i: parameters, inner products and stored values are
// passed over; anything else gives an entry of kind bad.
inline MapEntry mapfind(Table<const std::int32_t> map, std::int64_t i, MapKind want) {
  for (;;) {
    const MapEntry e = mapentry(map, i);
    switch (e.kind) {
      case MapKind::par:
      case MapKind::inner:
      case MapKind::value:
        i += e.len;
        break;
      case MapKind::resid:
      case MapKind::stdnormal:
        return want == MapKind::resid ? e : MapEntry{};
      case MapKind::spline:
        return want == MapKind::spline ? e : MapEntry{};
      default:
        return MapEntry{};
    }
  }
}

// ---- the writing side (the data pass) --------------------------------------------

struct PassCase;

namespace mapput {
// The end of an equation; a term header; the items; the interval entries.
void end(PassCase& cs);
void term(PassCase& cs, std::int32_t kind, std::int32_t count);
void par(PassCase& cs, std::int64_t p);
void inner(PassCase& cs, std::int64_t first, std::int64_t n);
void value(PassCase& cs);
void resid(PassCase& cs, bool integrated, std::int32_t dist, std::int32_t dim, std::int64_t draw);
void stdnormal(PassCase& cs);
void spline(PassCase& cs, std::int64_t s);
void thresholds(PassCase& cs, std::int64_t lower, std::int64_t upper);
void storedbounds(PassCase& cs);
}  // namespace mapput

}  // namespace kez
