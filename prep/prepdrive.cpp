// The data pass of kezprep, in its fixed order: the observations of the
// first pass (assembled, described by their node table, branch maxima and
// level offsets, counted into the statistics and, unless variables are
// centred, written), the means and standard deviations and the subtracted
// values, the summary file, the statistics pooled over the data structures,
// the second pass that writes the centred observations, the trailer, the
// pooled part of the summary file and the closing notes. The data set and
// the summary file are written to temporary files and take their names only
// once both are complete.
#include "prep/prepdrive.h"
#include "prep/prepmsg.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "prep/dswriter.h"
#include "prep/prepdev.h"
#include "prep/prepdoc.h"
#include "prep/prepout.h"
#include "prep/prepstats.h"
#include "prep/rawread.h"

namespace kez {

namespace {

// A count of the run stored in a 32-bit field of the data set.
std::int32_t count32(std::int64_t v) {
  if (v < 0 || v > std::numeric_limits<std::int32_t>::max()) bugstop({1, 1});
  return static_cast<std::int32_t>(v);
}

// The run's data structures.
StructTabs structtabs(const PrepState& st) {
  return {st.nlev, st.nds, st.sp.depth, st.sp.levcount, st.sp.firstvar};
}

// The observation assembled last, described by its node table and level
// offsets, as a view of exactly its lengths.
ObsEdit assembled(PrepState& st, const RawData& rd) {
  PrepSpace& sp = st.sp;
  ObsEdit obs;
  obs.k = rd.k;
  obs.s = count32(rd.s);
  obs.valvec = sp.dsvalvec.sub(1, count32(rd.r));
  obs.nodetab = sp.dsnodetab.sub(1, 2 * static_cast<std::int64_t>(obs.s));
  obs.lvloff = sp.dslvloff.sub(1, st.nlev > 1 ? static_cast<std::int64_t>(st.nlev - 1) * rd.k : 0);
  obs.stidx = sp.brdsidx.sub(1, rd.k);
  return obs;
}

// The tree of the observation assembled last: its node table and, when
// `offsets`, its level offsets.
void describe(PrepState& st, const RawData& rd, bool offsets) {
  PrepSpace& sp = st.sp;
  const StructTabs tabs = structtabs(st);
  nodetable(tabs, st.maxbranch, rd.k, count32(rd.s), sp.subcounts, sp.brdsidx, sp.dsnodetab);
  if (offsets) mklvloff(tabs, st.maxbranch, rd.k, sp.subcounts, sp.brdsidx, sp.dslvloff);
}

// The second pass under deviations: the raw data read again from the start,
// the same nobs observations, each described anew, minus the subtracted
// values and written. A difference beyond the single range stops the run. The statistics and branch maxima of the first pass
// stand; the irrelevance check is not repeated.
void writecentred(PrepState& st, RawData& rd, std::int64_t nobs) {
  PrepSpace& sp = st.sp;
  rd.rewind();
  for (std::int64_t counter = 1; counter <= nobs; ++counter) {
    // The files were read to this point once already: running out of data
    // now means they changed under the run.
    if (!rdobs(st, rd, counter, 0)) bugstop({1, 1});
    describe(st, rd, true);
    ObsEdit obs = assembled(st, rd);
    if (const int v = devapply(obs, structtabs(st), sp.devcode)) devrange(st, v, counter, rd.id);
    wrobs(rd.id, st.nlev, obs, sp.brdsno);
  }
}

}  // namespace

void prepdrive(PrepState& st) {
  PrepSpace& sp = st.sp;
  RawData rd(st);

  // 1. The level-1 position of the branch maxima walk.
  if (st.nlev > 1) sp.brpos(1) = 1;

  // 2. First pass.
  const StructTabs tabs = structtabs(st);
  VarStats stats{sp.nvals, sp.sums, sp.sumsq, sp.mins, sp.maxs};
  std::int64_t counter = 0;
  std::int64_t maxs = 0, maxr = 0;
  int allstarted = 0;
  bool ended = false;
  for (;;) {
    counter += 1;
    if (!rdobs(st, rd, counter, st.irrcheck)) {
      ended = true;
      break;
    }
    describe(st, rd, false);
    const ObsView obs = assembled(st, rd);
    maxs = std::max<std::int64_t>(maxs, obs.s);
    maxr = std::max<std::int64_t>(maxr, obs.valvec.size());
    maxbranch(st.nlev, sp.branchmax, obs.s, obs.nodetab, sp.brpos);
    if (st.nlev > 1)
      mklvloff(tabs, st.maxbranch, obs.k, sp.subcounts, sp.brdsidx, sp.dslvloff);
    statacc(obs, tabs, counter, stats, sp.dsbranches, sp.started, allstarted);
    if (!st.deviations) wrobs(rd.id, st.nlev, obs, sp.brdsno);
    // At least one observation is read, whatever the limit.
    if (st.obslimit != -1 && counter >= st.obslimit) break;
  }

  // 3. The observations of the data set.
  const std::int64_t nobs = ended ? counter - 1 : counter;

  // 4. Means and standard deviations; the subtracted values.
  statfin(st.nvars, tabs, nobs, stats);
  if (st.deviations) devfix(st);

  // 5. The summary tables, which settle the creation date.
  std::string date;
  int nwidth = 0;
  prepdoc(st, nobs, date, nwidth);

  // 6. Statistics pooled over the data structures.
  std::string conflict(noconflict);
  if (st.crossmeans) conflict = crosspool(st);

  // 7. The centred observations.
  if (st.deviations) writecentred(st, rd, nobs);

  // 8. The trailer; the data set is complete.
  DsInfo info;
  info.version = st.prepversion;
  info.nobs = count32(nobs);
  info.maxr = count32(maxr);
  info.maxs = count32(maxs);
  info.nvars = st.nvars;
  info.branchmax = sp.branchmax;
  info.structno = sp.dsnum;
  info.names = sp.names;
  info.devcode = sp.devcode;
  info.mean = sp.sums;
  info.sd = sp.sumsq;
  info.vmin = sp.mins;
  info.vmax = sp.maxs;
  info.date = date;
  wrdsinfo(tabs, info);

  // 9. The cross-structure summary.
  if (st.crossmeans) crossdoc(st, nwidth, conflict);

  // 10. Closing notes.
  irrnotes(st.irrvalue, rd.relequal, nobs, st.irrcheck, rd.idsorted);

  // 11. The complete data set and summary file take their names.
  prepkeep(st);
}

void irrnotes(int irrvalue, std::int64_t relequal, std::int64_t nobs, int irrcheck,
              int idsorted) {
  if (irrcheck) {
    both([&](int ch) {
      writeline(ch, " ");
      msg1int(ch, 72, true, "NOTE: all irrelevant level 3+ variables are equal to ", irrvalue,
              ".");
    });
    both([&](int ch) {
      if (relequal > 0)
        msg2int(ch, 72, true, "WARNING: ", relequal,
                " level 3+ variables are relevant but equal to ", irrvalue, ".");
      else
        msg1int(ch, 72, true, "NOTE: relevant level 3+ variables are never equal to ", irrvalue,
                ".");
    });
  }
  if (idsorted == 0) {
    both([&](int ch) {
      writeline(ch, " ");
      msg1int(ch, 72, true,
              "WARNING: the IDs are not sorted in increasing order.  There is no reason why "
              "they should be, but it may be indicative of a failure to properly match various "
              "records into one observation.  Please check that the number of observations (",
              nobs, ") is correct.");
    });
  }
}

}  // namespace kez
