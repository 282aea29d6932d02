// kezprep has no info levels: its messages go to the summary file (once it
// is open) and then to the screen, line group by line group.
#pragma once

#include <functional>

#include "common/fatal.h"

namespace kez {

inline void both(const std::function<void(int ch)>& group) { msgroute({1, 1}, group); }

}  // namespace kez
