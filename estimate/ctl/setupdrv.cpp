// The setup driver: every run setting gets its default, the prescan finds
// the syntax version, the kinds of model and the info levels, the data set
// is opened, the limits get their defaults (some follow from the data), the
// first pass reads every OPTION statement and counts what the others
// define, and the two spline work arrays are carved.
#include "estimate/ctl/setupdrv.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "estimate/ctl/limits.h"
#include "estimate/ctl/option.h"
#include "estimate/ctl/pass1.h"
#include "estimate/ctl/setup.h"

namespace kez {

void setupdrv(CtlLine& c, WorkSpace& ws, RunSettings& set, Limits& lim, SpecSize& sz,
              SetupOut& out) {
  // 1. Defaults.
  setdefaults(set);
  // 2. Version, models, info levels.
  const int filelvl0 = set.fileinfolvl, scrlvl0 = set.scrinfolvl;
  ctlprescan(set, out.discrete, c);
  // 3. The levels stand in the option record before the data set is opened.
  set.outopt(OutOpt::fileinfolvl) = set.fileinfolvl;
  set.outopt(OutOpt::scrinfolvl) = set.scrinfolvl;
  // 4. With a discrete model the version-2 syntax tries smaller steps.
  if (set.optversion >= 2 && out.discrete == 0) set.step(StepWord::highexp) = 1;
  // 5. The data set and its header.
  opendsn(c, ws, set, out.ds);
  // 6. The limits.
  limitdefaults(lim, out.ds.head.maxr);
  // The first pass reads the OPTION statements in order: the levels the
  // prescan found hold for the data set's messages only, and each OPTION
  // statement's messages go where the levels read before it send them.
  set.fileinfolvl = filelvl0;
  set.scrinfolvl = scrlvl0;
  set.outopt(OutOpt::fileinfolvl) = filelvl0;
  set.outopt(OutOpt::scrinfolvl) = scrlvl0;
  // 7. The first pass, with the level-1 names of the data set for WEIGHT.
  const int nlev1 =
      out.ds.head.nds > 0 ? std::clamp(out.ds.dsvarcount(1), 0, out.ds.head.nvars) : 0;
  const OptionData od{out.ds.head.nobs, out.ds.names.data(), nlev1};
  ctlpass1(c, set, lim, od, sz);
  // 8. Room for the splines of a hazard model.
  if (lim.maxmspl == 0 && sz.nspline > 0)
    lim.maxmspl = static_cast<std::int32_t>(
        std::min<std::int64_t>(sz.nspline + 20, std::numeric_limits<std::int32_t>::max()));
  // 9. The two spline work arrays.
  out.msplwork1 = ws.carve<std::int32_t>(lim.maxmspl, {set.fileinfolvl, set.scrinfolvl});
  out.msplwork2 = ws.carve<std::int32_t>(lim.maxmspl, {set.fileinfolvl, set.scrinfolvl});
}

}  // namespace kez
