// The limits that OPTION MAXIMUM statements raise: their defaults and the
// one report of a limit that has been exceeded.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/infolevels.h"
#include "estimate/ctl/settings.h"

namespace kez {

// The defaults of every limit once the data set is open: maxr is the largest
// number of values of one observation (the scratch data space is twice that,
// at least 5000); `maxmspl` starts at 0.
void limitdefaults(Limits& lim, std::int64_t maxr);

// Reports that the limit named by key ("vdimmax", "maxdraws", "maxmeno",
// "maxnmapmoel", "maxref", "maxxnode", "maxnode", "maxds", "maxmspl",
// compared exactly after trailing blanks) holds `current` where `needed` is
// wanted, naming the OPTION that raises it, and ends the run. Any other key,
// an upper-case one too, is an internal fault.
[[noreturn]] void limiterr(std::string_view key, std::int64_t needed, std::int64_t current,
                           InfoLevels lv);

}  // namespace kez
