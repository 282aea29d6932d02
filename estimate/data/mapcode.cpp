// The writing side of the mapped element list: every entry the data pass
// appends to a case's list goes through one of these, each word checked
// against the list's length as it is appended.
#include "estimate/data/mapcode.h"

#include "estimate/data/passctx.h"

namespace kez::mapput {

void end(PassCase& cs) { cs.addmap(mapc::endcode); }

void term(PassCase& cs, std::int32_t kind, std::int32_t count) {
  cs.addmap(kind);
  cs.addmap(count);
}

void par(PassCase& cs, std::int64_t p) {
  cs.addmap(mapc::par);
  cs.addmap(static_cast<std::int32_t>(p));
}

void inner(PassCase& cs, std::int64_t first, std::int64_t n) {
  cs.addmap(mapc::inner);
  cs.addmap(static_cast<std::int32_t>(first));
  cs.addmap(static_cast<std::int32_t>(n));
}

void value(PassCase& cs) { cs.addmap(mapc::value); }

void resid(PassCase& cs, bool integrated, std::int32_t dist, std::int32_t dim, std::int64_t draw) {
  cs.addmap(integrated ? mapc::intres : mapc::res);
  cs.addmap(dist);
  cs.addmap(dim);
  cs.addmap(static_cast<std::int32_t>(draw));
}

void stdnormal(PassCase& cs) {
  cs.addmap(mapc::res);
  cs.addmap(mapc::stdnormal);
}

void spline(PassCase& cs, std::int64_t s) {
  cs.addmap(mapc::spline);
  cs.addmap(static_cast<std::int32_t>(s));
}

void thresholds(PassCase& cs, std::int64_t lower, std::int64_t upper) {
  cs.addmap(mapc::thresholds);
  cs.addmap(static_cast<std::int32_t>(lower));
  cs.addmap(static_cast<std::int32_t>(upper));
}

void storedbounds(PassCase& cs) { cs.addmap(mapc::storedbounds); }

}  // namespace kez::mapput
