// The work-space pieces of the data pass.
#include "estimate/data/dataload.h"

namespace kez {

void passlayout(WorkSpace& ws, const PassDims& d, PassPieces& p, InfoLevels lv) {
  carvepieces(ws, passrule, [&](auto&& piece) { passpieces(p, d, piece); }, lv);
}

namespace {

// The first free integer index after the bytes in use.
std::int64_t firstfreeint(const WorkSpace& ws) { return ws.workused() / 4 + 2; }

}  // namespace

// `firstfreeint` follows `passrule`: with workused at 1000 bytes the first free index is 252. With
// worksize 4000 that leaves 1000 - 252 = 748 integers, and ndist 3 gives 249 outcomes.
std::int64_t casecapacity(const WorkSpace& ws, std::int64_t ndist) {
  const std::int64_t room = ws.worksize() / 4 - firstfreeint(ws);
  if (room <= 0) return 0;
  return ndist > 0 ? room / ndist : room;
}

Table<std::int32_t> passdrawtab(WorkSpace& ws, std::int64_t capacity, std::int64_t ndist,
                                InfoLevels lv) {
  const std::int64_t n = ndist > 0 ? capacity * ndist : capacity;
  // The draw table is viewed through `ws.view` at the first free index rather than carved by
  // `carvepieces`.
  return ws.view(Slot<std::int32_t>{firstfreeint(ws), n}, lv);
}

Table<std::int32_t> drawlayout(WorkSpace& ws, std::int64_t T, std::int64_t ndist, InfoLevels lv) {
  Table<std::int32_t> t;
  // T is passed on so that a failed fit can name the largest case.
  carvepieces(
      ws, passrule, [&](auto&& piece) { piece(t, SpaceCount(T) * (SpaceCount(ndist) + 1)); },
      lv, T);
  return t;
}

}  // namespace kez
