// Reading one observation of the binary data set for the data pass. The
// common data-set reader does the reading and every check of the records
// against the trailer; this file sizes the storage, turns any failure into
// the data pass's read-error stop, checks the branch numbers, and hands the
// observation to the record view of the expression evaluator and the
// statistics.
#include "estimate/data/obsread.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/channels.h"
#include "common/fatal.h"

namespace kez {

namespace {

// A structure number kept as a real, back as the integer it was read as.
// Values that no 32-bit integer holds cannot be numbers of a data set; they
// become the nearest end of the range, which no record will match.
std::int32_t structint(float v) {
  if (!(v > -2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
  if (!(v < 2147483648.0f)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::lround(v));
}

}  // namespace

void obssource(const DsnInfo& ds, ObsSource& src) {
  const DsHead& h = ds.head;
  const std::int64_t nds = std::max(h.nds, 0);
  src.structno.assign(static_cast<std::size_t>(nds), 0);
  for (std::int64_t s = 1; s <= nds && s <= ds.dsstructno.size(); ++s)
    src.structno[static_cast<std::size_t>(s - 1)] = structint(ds.dsstructno(s));
  DsDescTabs t;
  t.branchmax = ds.dsbranchmax;
  t.structno = Table<std::int32_t>(src.structno.data(), nds);
  t.depth = ds.dsnlevels;
  t.varcount = ds.dsvarcount;
  t.varfirst = ds.dsvarfirst;
  t.names = ds.dsvarname;
  src.desc = dsdesc(h, t);
}

ObsSizes obssizes(const DsDesc& d) {
  ObsSizes z;
  z.valvec = std::max<std::int64_t>(d.maxr, 0);
  z.nodetab = 2 * std::max<std::int64_t>(d.maxs, 0);
  z.structno = std::max<std::int64_t>(d.maxk, 0);
  z.lvloff = d.nlev > 1 ? z.structno * (d.nlev - 1) : 0;
  return z;
}

void rdobs(const ObsSource& src, std::int64_t n, ObsData& o, InfoLevels lv) {
  DsObsRoom room;
  room.structno = o.structno;
  room.nodetab = o.nodetab;
  room.lvloff = o.lvloff;
  room.valvec = o.valvec;
  DsRecA a;
  if (rddsobs(chdataset, src.desc, n, room, a) != DsStatus::ok) dsobsfail(n, lv);
  o.obsno = n;
  o.a = a;
}

void chklevels(const ObsData& o, int nlev, InfoLevels lv) {
  if (nlev <= 1) return;
  const std::int64_t k = o.a.k, r = o.a.r;
  if (k > o.structno.size() || static_cast<std::int64_t>(nlev - 1) * k > o.lvloff.size() ||
      r > o.valvec.size())
    bugstop(lv);
  for (std::int64_t b = 1; b <= k; ++b) {
    const std::int64_t at = static_cast<std::int64_t>(o.lvloff((b - 1) * (nlev - 1) + 1)) + 1;
    // A branch number that disagrees is a data set that was damaged.
    if (at < 1 || at > r || o.valvec(at) != static_cast<float>(b))
      dsobsfail(o.obsno, lv);
  }
}

void fillrec(DataRec& rec, const ObsData& o, const DsnInfo& ds) {
  rec.nlev = ds.head.nlev;
  rec.nvars = ds.head.nvars;
  rec.names = ds.names.data();
  rec.obsno = o.obsno;
  rec.id = o.a.id;
  rec.k = o.a.k;
  rec.s = o.a.s;
  rec.r = o.a.r;
  rec.structno = o.structno.data();
  rec.nodetab = o.nodetab.data();
  rec.lvloff = o.lvloff.data();
  rec.valvec = o.valvec.data();
}

void recstruct(DataRec& rec, const DsnInfo& ds, int dsidx, InfoLevels lv) {
  const std::int64_t nlev = ds.head.nlev;
  const std::int64_t col = (static_cast<std::int64_t>(dsidx) - 1) * nlev;
  if (dsidx < 1 || dsidx > ds.head.nds || dsidx > ds.dsstructno.size() || nlev < 1 ||
      col + nlev > ds.dsvarcount.size() || col + nlev > ds.dsvarfirst.size())
    bugstop(lv);
  rec.dsno = structint(ds.dsstructno(dsidx));
  rec.varcount = ds.dsvarcount.data() + col;
  rec.varfirst = ds.dsvarfirst.data() + col;
}

}  // namespace kez
