// The echo of the specification. For now the echo writes nothing: the head
// of the report calls it in its place, between the weighting sentence and
// the parameter counts.
#include "estimate/run/echospec.h"

namespace kez {

void echospec(const SpecTabs& t, std::int32_t n, std::int64_t maxdim, const DataSummary& stats,
              const RunSettings& set, Table<char> namesmat) {
  (void)t;
  (void)n;
  (void)maxdim;
  (void)stats;
  (void)set;
  (void)namesmat;
}

}  // namespace kez
