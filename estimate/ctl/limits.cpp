// Limits: defaults once the data set's dimensions are known, and the
// limit-exceeded report, which names the OPTION statement that raises the
// limit and the value it would need.
#include "estimate/ctl/limits.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"

namespace kez {

void limitdefaults(Limits& lim, std::int64_t maxr) {
  lim.maxmeno = 1000;
  lim.maxnmapmoel = 5000;
  lim.maxdraws = 100;
  lim.maxds = 4000;
  lim.maxfreqcat = 20;
  // Twice the largest observation, at least 5000; a value beyond 32 bits
  // could never be carved and is held at the largest one.
  const std::int64_t v = std::max<std::int64_t>(2 * std::max<std::int64_t>(maxr, 0), 5000);
  lim.vdimmax = static_cast<std::int32_t>(
      std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
  lim.maxstatvar = 100;
  lim.maxnode = 100;
  lim.maxref = 300;
  lim.maxxnode = 5000;
  lim.maxmspl = 0;
}

namespace {

struct LimitText {
  std::string_view key;
  bool echo;  // the current control line is shown first
  std::string_view first, second;
};

constexpr std::array<LimitText, 9> limittexts{{
    {"vdimmax", false, "ERROR:  the maximum scratch data space (",
     ") is exceeded.  Remedy:  specify \"OPTION MAXIMUM SCRATCH DATA SPACE = n;\" (where n>="},
    {"maxdraws", true, "ERROR:  the maximum number of residual draws (",
     ") is exceeded.  Remedy: specify \"OPTION MAXIMUM NUMBER OF RESIDUAL DRAWS = n;\" (where "
     "n>="},
    {"maxmeno", true, "ERROR:  the maximum model specification space (",
     ") is exceeded.  Remedy:  specify \"OPTION MAXIMUM SPECIFICATION SPACE = n;\" (where n>="},
    {"maxnmapmoel", false, "ERROR:  the maximum model space (",
     ") is exceeded.  Remedy:  specify \"OPTION MAXIMUM MODEL SPACE = n;\" (where n>="},
    {"maxref", true, "ERROR:  the maximum number of reference numbers (",
     ") is exceeded.  Remedy:  specify \"OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = n;\" "
     "(where n>="},
    {"maxxnode", true, "ERROR:  the maximum number of user-define constants (",
     ") is exceeded.  Remedy:  specify \"OPTION MAXIMUM NUMBER OF USER-DEFINED CONSTANTS = "
     "n;\" (where n>="},
    {"maxnode", false,
     "ERROR:  the maximum number of nodes in all combined duration splines of any one hazard "
     "spell (",
     ") is exceeded.  Remedy:  specify \"MAXIMUM NUMBER OF HAZARD BASELINE NODES = n;\" (where "
     "n>="},
    {"maxds", false,
     "ERROR:  the maximum space allocated to store derivatives of the baseline survivor "
     "function where respect to all spline slopes (",
     "), has been exceeded.  Remedy:  specify \"OPTION MAXIMUM HAZARD BASELINE SPACE = n;\" "
     "(where n>="},
    {"maxmspl", false,
     "ERROR: the maximum number of duration splines in any one hazard module (",
     ") has been exceeded.  Remedy:  specify \"OPTION MAXIMUM NUMBER OF HAZARD MODEL SPLINES = "
     "n;\" (where n>="},
}};

}  // namespace

void limiterr(std::string_view key, std::int64_t needed, std::int64_t current, InfoLevels lv) {
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  const LimitText* row = nullptr;
  for (const LimitText& t : limittexts)
    if (t.key == key) {
      row = &t;
      break;
    }
  if (row == nullptr) bugstop(lv);
  msgroute(lv, [&](int ch) {
    // The control line is shown only while the control text is still open
    // (the data pass runs after it has been closed).
    if (row->echo && isopen(chctl)) echoline(chctl, ch, 0);
    msg2int(ch, 72, true, row->first, current, row->second, needed, ") in the control file.");
  });
  endrun(1);
}

}  // namespace kez
