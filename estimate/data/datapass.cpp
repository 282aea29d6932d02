// The data pass: the layout of its pieces, the pass over the observations
// and what is laid out after it.
#include "estimate/data/datapass.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "estimate/data/prepshare.h"
#include "common/runend.h"
#include "common/vecutil.h"
#include "estimate/data/drawnest.h"
#include "estimate/data/obsmodels.h"
#include "estimate/data/obsread.h"
#include "estimate/data/outcomes.h"
#include "estimate/data/resuse.h"
#include "estimate/data/scratch.h"
#include "estimate/data/valstats.h"

namespace kez {

namespace {

// A case of the first observation used, held until the observation's last
// case is built (default integration points given while a later case of it
// is built change what every case of it integrates).
struct HeldCase {
  ScrHead h;
  std::vector<std::int32_t> mapmoel, distlevel, drawcode, distdraws, intdimuse, clspacked;
  std::vector<float> casevals;
};

class Pass {
 public:
  Pass(WorkSpace& ws, const PassInput& in, PassResult& out, CaseStore& store)
      : ws_(ws), in_(in), out_(out), store_(store),
        c_(in.spec, in.exprlen, in.lim, in.set, in.ds, static_cast<int>(in.sz.nmodel)),
        lv_{in.set.fileinfolvl, in.set.scrinfolvl} {}

  // Returns false when a case had more outcomes than the draw table can take.
  bool run(const ObsSource& src, const ObsSizes& z, std::int64_t capacity);

 private:
  void bind(const ObsSizes& z, std::int64_t capacity);
  bool selected(std::int64_t n) const;
  // Builds the case the outcome pass has just counted and writes it, or
  // holds it when hold is set.
  void buildcase(bool hold);
  void writecase(ScrHead& h, const std::int32_t* mapmoel, const std::int32_t* distlevel,
                 const std::int32_t* drawcode, const std::int32_t* distdraws,
                 std::int32_t* intdimuse, const std::int32_t* clspacked, const float* casevals);
  void writeheld(HeldCase& k);
  [[noreturn]] void noobservations() const;
  [[noreturn]] void badweight(std::int64_t n, std::int32_t wv) const;

  WorkSpace& ws_;
  const PassInput& in_;
  PassResult& out_;
  CaseStore& store_;
  PassCtx c_;
  InfoLevels lv_;
  std::int64_t ndim_ = 0;
  std::int64_t capacity_ = 0;
  std::vector<std::int32_t> lastuser_;
  CondScratch condsc_;
  std::vector<HeldCase> held_;
  std::vector<std::int32_t> groups_;  // per outcome of the case: its evaluation group
  bool storeready_ = false;
  StatRecs stats_;
  PrepRun prep_;
};

void Pass::bind(const ObsSizes& z, std::int64_t capacity) {
  PassPieces& p = out_.pieces;
  passbind(c_, p.pos1, p.pos2, p.casevals, p.mapmoel, p.dsfreq);
  ObsData& o = c_.obs.data;
  o.structno = p.structno.sub(1, z.structno);
  o.nodetab = p.nodetab.sub(1, z.nodetab);
  o.lvloff = p.lvloff.sub(1, z.lvloff);
  o.valvec = p.valvec.sub(1, z.valvec);

  const std::int64_t ndist = in_.sz.ndist;
  CaseResid& r = c_.resid;
  r.ndist = static_cast<int>(ndist);
  r.maxdraws = in_.lim.maxdraws;
  r.drawlist = p.drawlist;
  r.distdraws = p.distdraws;
  r.intdimuse = p.intdimuse;
  r.clscode = p.clscode;
  r.clsuse = p.clsuse;
  lastuser_.assign(static_cast<std::size_t>(8 * ndist), 0);
  r.lastuser = Table<std::int32_t>(lastuser_.data(), 8 * ndist);
  r.loadmark = p.distwork;
  r.distprobuse = p.probuse;
  r.distcontuse = p.contuse;
  const Table<const std::int32_t> given = in_.spec.intpoints;
  out_.intpoints.assign(given.data(), given.data() + given.size());
  r.intpoints = Table<std::int32_t>(out_.intpoints.data(), given.size());
  capacity_ = capacity;
  r.drawtab = passdrawtab(ws_, capacity, ndist, lv_);
  c_.parstat = p.parstat;
  c_.splstat = p.splstat;
  ndim_ = in_.sz.sumdim;
}

// USEOBS and USEID: true when observation n (just read) is used.
bool Pass::selected(std::int64_t n) const {
  const std::int64_t useobs = in_.set.useobs, useid = in_.set.useid;
  const std::int64_t id = c_.obs.data.a.id;
  if (useobs > 0 && n != useobs) return false;
  if (useid > 0 && id != useid) return false;
  if (useid < 0 && id > -useid) return false;
  return true;
}

bool Pass::run(const ObsSource& src, const ObsSizes& z, std::int64_t capacity) {
  bind(z, capacity);
  const RunSettings& set = in_.set;

  // 1. The scratch data set, judged and held with the run's other files.
  opnscratch(set.scratchfile, lv_);

  // 2. The builders' run values, and the statistics records.
  out_.pieces.runval(1) = 0;
  // The records are prepared whatever debugflag: the outcome record of a
  // multinomial model decides its omitted category; the builders feed the
  // others only under debugflag.
  stats_ = StatRecs{in_.lim.maxfreqcat, in_.lim.maxstatvar, out_.pieces.freqval,
                    out_.pieces.freqcnt};
  statsprep(stats_, in_.spec, in_.sz.nmodel, lv_);
  prep_.npar = in_.sz.nstartval;
  prep_.stats = &stats_;

  // 3. The observations.
  const std::int64_t nobs = set.obslimit > 0 ? set.obslimit : in_.ds.head.nobs;
  bool firstused = true;
  for (std::int64_t n = 1; n <= nobs; ++n) {
    // 3.1 Records A and B.
    rdobs(src, n, c_.obs.data, lv_);
    // 3.2 USEOBS ends the reading past its observation(s).
    const std::int64_t useobs = set.useobs;
    if ((useobs > 0 && n > useobs) || (useobs < 0 && n > -useobs)) break;
    if (!selected(n)) continue;
    passobs(c_);
    // 3.3 The branch numbers.
    chklevels(c_.obs.data, in_.ds.head.nlev, lv_);
    // 3.4 The case weight.
    const std::int32_t wv = set.weightvar < 0 ? -set.weightvar : set.weightvar;
    c_.obs.weight = wv == 0 ? 1.0f : c_.obs.data.valvec(wv);
    if (!(c_.obs.weight >= 0.0f) || !std::isfinite(c_.obs.weight)) badweight(n, wv);
    // 3.5 The cases of the observation.
    c_.resid.defaultpoints = firstused;
    c_.cs.role = 0;
    for (;;) {
      if (obsoutcomes(c_) < 0) break;
      if (c_.run.max.total > capacity_) {
        out_.max = c_.run.max;
        return false;
      }
      buildcase(firstused);
      if (c_.cs.role != rolenumer) break;
    }
    if (firstused) {
      for (HeldCase& k : held_) writeheld(k);
      held_.clear();
    }
    firstused = false;
  }

  // 4. The end of the reading.
  closech(chdataset);
  rewindch(chscratch);
  store_.seal();
  const SpecTabs& t = in_.spec;
  out_.contintflag = chkcontres(static_cast<int>(in_.sz.ndist), t.distdim.data(),
                                out_.intpoints.data(), c_.resid.distcontuse.data(), lv_);
  out_.counters = c_.run.counters;
  out_.max = c_.run.max;
  out_.sumwt = c_.run.sumwt;
  out_.pieces.sumwt(1) = c_.run.sumwt;
  out_.freethresh = c_.freethresh;
  out_.nobs = nobs - out_.counters.noout;
  out_.ncases = out_.counters.numer + out_.counters.denom;
  if (out_.ncases == 0) noobservations();
  return true;
}

void Pass::buildcase(bool hold) {
  const std::int64_t ndist = in_.sz.ndist;
  const ObsData& o = c_.obs.data;
  CaseResid& r = c_.resid;
  PassPieces& p = out_.pieces;
  ScrHead h;
  h.id() = o.a.id;
  h.role() = c_.cs.role;
  h.setweight(c_.obs.weight);

  // 3.5.3 The builders.
  obsmodels(c_, h, prep_);
  const std::int64_t T = h.noutcomes();

  // 3.5.4 The nesting of the draws and the case's depth.
  std::int32_t depth = 1;
  const Table<std::int32_t> draws = r.drawtab.sub(1, T * ndist);
  if (groups_.size() < static_cast<std::size_t>(T)) groups_.resize(static_cast<std::size_t>(T));
  const Table<std::int32_t> groups(groups_.data(), T);
  drawgroups(static_cast<int>(ndist), T, draws, &h.w[1], groups, lv_,
             r.distcontuse.data());
  const NestCase nc{static_cast<int>(ndist), T, &h.w[1], o.obsno, o.a.id, lv_.filelvl, lv_.scrlvl};
  drawnest(nc, draws, r.distdraws, p.distlevel, p.nestwork, r.clscode, depth);
  // Integrated draws conditioned on the continuous outcomes one at a time.
  const CondCase cc{h,
                    c_.cs.mapmoel.sub(1, h.nmap()),
                    c_.cs.casevals.sub(1, h.nvals()),
                    p.distlevel.sub(1, ndist),
                    in_.spec.distcode.sub(1, ndist),
                    r.distdraws.sub(1, ndist),
                    o.obsno,
                    o.a.id};
  chkcondres(cc, condsc_, lv_);
  // Outcomes evaluated together share one node of the integration.
  joindraws(nc, draws, p.distlevel, groups);
  depth = std::max<std::int32_t>(depth, 1);
  c_.run.max.depth = std::max<std::int64_t>(c_.run.max.depth, depth);

  // 3.5.5 Probit residuals that are not integrated.
  chkprobres(static_cast<int>(ndist), r.distprobuse.data(), r.distcontuse.data(),
             p.distlevel.data(), lv_);

  // 3.5.6 The draw codes, over the front of the draw table.
  const Table<std::int32_t> codes = r.drawtab.sub(1, T);
  rowcodes(nc, draws, codes, r.distdraws, p.distlevel);


  // 3.5.7 The per-case work.
  const SpecTabs& t = in_.spec;
  const CaseShape shape{static_cast<int>(ndist), depth,        t.stdnormonly(1) != 0,
                        t.distdim.data(),        t.distcode.data(), r.distdraws.data(),
                        p.distlevel.data(),      r.clscode.data()};
  casedims(h, shape, c_.run.max.work, ws_.worksize(), lv_);

  // 3.5.8 The class codes packed.
  pack6(1, static_cast<int>(ndist), r.clscode.data());

  if (hold) {
    HeldCase k;
    k.h = h;
    auto copy = [](const std::int32_t* a, std::int64_t n) {
      return std::vector<std::int32_t>(a, a + n);
    };
    k.mapmoel = copy(c_.cs.mapmoel.data(), h.nmap());
    k.distlevel = copy(p.distlevel.data(), 2 * ndist);
    k.drawcode = copy(codes.data(), T);
    k.distdraws = copy(r.distdraws.data(), ndist);
    k.intdimuse = copy(r.intdimuse.data(), ndim_);
    k.clspacked = copy(r.clscode.data(), ndist);
    k.casevals.assign(c_.cs.casevals.data(), c_.cs.casevals.data() + h.nvals());
    held_.push_back(std::move(k));
    return;
  }
  // 3.5.9 and 3.5.10 Written.
  writecase(h, c_.cs.mapmoel.data(), p.distlevel.data(), codes.data(), r.distdraws.data(),
            r.intdimuse.data(), r.clscode.data(), c_.cs.casevals.data());
}

void Pass::writeheld(HeldCase& k) {
  writecase(k.h, k.mapmoel.data(), k.distlevel.data(), k.drawcode.data(), k.distdraws.data(),
            k.intdimuse.data(), k.clspacked.data(), k.casevals.data());
}

void Pass::writecase(ScrHead& h, const std::int32_t* mapmoel, const std::int32_t* distlevel,
                     const std::int32_t* drawcode, const std::int32_t* distdraws,
                     std::int32_t* intdimuse, const std::int32_t* clspacked,
                     const float* casevals) {
  const std::int64_t ndist = in_.sz.ndist;
  // The residual dimensions that have integration points.
  const int ndim = static_cast<int>(ndim_);
  compress(ndim, out_.intpoints.data(), intdimuse);
  const std::int64_t nint = ndim - icount(0, out_.intpoints.data(), ndim);
  out_.nintdim = nint;
  if (!storeready_) {
    store_.reset(static_cast<int>(ndist), static_cast<int>(nint));
    storeready_ = true;
  }
  const ScrArrays a{Table<const std::int32_t>(mapmoel, h.nmap()),
                    Table<const std::int32_t>(distlevel, 2 * ndist),
                    Table<const std::int32_t>(drawcode, h.noutcomes()),
                    Table<const std::int32_t>(distdraws, ndist),
                    Table<const std::int32_t>(intdimuse, nint),
                    Table<const std::int32_t>(clspacked, ndist),
                    Table<const float>(casevals, h.nvals())};
  wrscrcase(h, static_cast<int>(ndist), static_cast<int>(nint), a, lv_);
  store_.add(h, a);
}

// A case weight that is negative or not a finite number.
void Pass::badweight(std::int64_t n, std::int32_t wv) const {
  const std::string name(
      prepshare::trimmed(std::string_view(in_.ds.dsvarname.data() + 8 * static_cast<std::int64_t>(wv - 1), 8)));
  const float w = c_.obs.weight;
  msgroute(lv_, [&](int ch) {
    writeline(ch, "");
    int col = 1;
    wraptext(ch, col, 72, true, true,
             "ERROR: illegitimate case weight (obs=" + std::to_string(n) +
                 ", ID=" + std::to_string(c_.obs.data.a.id) +
                 ").  Case weights must be finite numbers that are not negative:");
    std::string v = realtext(w, 0, 14, 0);
    v.erase(0, v.find_first_not_of(' '));
    writeline(ch, name + " = " + v);
  });
  endrun(1);
}

void Pass::noobservations() const {
  errstop(lv_, {"ERROR:  no observations."});
}

// The data summary of the report: the counts of the pass, the three
// data-structure frequency records, and what the echo of the statements
// reads of the data set and the statistics records.
void summarise(const PassInput& in, const PassResult& out, DataSummary& d) {
  d.nobs = in.ds.head.nobs;
  d.nused = out.counters.used;
  d.sumwt = out.sumwt;
  const std::int64_t nds = in.ds.head.nds;
  d.dsnum.assign(static_cast<std::size_t>(nds), 0.0f);
  d.branches.assign(static_cast<std::size_t>(nds), 0);
  d.numer.assign(static_cast<std::size_t>(nds), 0);
  d.denom.assign(static_cast<std::size_t>(nds), 0);
  for (std::int64_t s = 1; s <= nds; ++s) {
    const auto i = static_cast<std::size_t>(s - 1);
    d.dsnum[i] = in.ds.dsstructno(s);
    d.branches[i] = out.pieces.dsfreq(s);
    d.numer[i] = out.pieces.dsfreq(nds + s);
    d.denom[i] = out.pieces.dsfreq(2 * nds + s);
  }
  EchoData& e = d.echo;
  e.maxref = in.lim.maxref;
  e.maxxnode = in.lim.maxxnode;
  e.nlev = in.ds.head.nlev;
  e.nvars = in.ds.head.nvars;
  e.dsvarcount = in.ds.dsvarcount;
  e.dsvarfirst = in.ds.dsvarfirst;
  e.names = &in.ds.names;
  echorecs(e, StatRecs{in.lim.maxfreqcat, in.lim.maxstatvar, out.pieces.freqval,
                       out.pieces.freqcnt});
  e.statpar = out.pieces.parstat;
  e.statspl = out.pieces.splstat;
}

}  // namespace

void dataload(WorkSpace& ws, const PassInput& in, PassResult& out, CaseStore& store,
              DataSummary& summary) {
  const InfoLevels lv{in.set.fileinfolvl, in.set.scrinfolvl};

  // 1. The pieces.
  ObsSource src;
  obssource(in.ds, src);
  const ObsSizes z = obssizes(src.desc);
  PassDims d;
  d.nspline = in.sz.nspline;
  d.npar = in.sz.nstartval;
  d.maxr = z.valvec;
  d.maxs = z.nodetab / 2;
  d.maxk = z.structno;
  d.nlev = in.ds.head.nlev;
  d.nds = in.ds.head.nds;
  d.ndist = in.sz.ndist;
  d.ndim = in.sz.sumdim;
  d.vdimmax = in.lim.vdimmax;
  d.maxnmapmoel = in.lim.maxnmapmoel;
  d.maxdraws = in.lim.maxdraws;
  d.maxfreqcat = in.lim.maxfreqcat;
  d.maxstatvar = in.lim.maxstatvar;
  passlayout(ws, d, out.pieces, lv);

  // 2. The pass, with the room of the draw table.
  const std::int64_t capacity = casecapacity(ws, in.sz.ndist);
  Pass pass(ws, in, out, store);
  const bool complete = pass.run(src, z, capacity);

  // 3. The draw table of the largest case.
  if (!complete) wsfull(ws.worksize(), ws.worksize() + 1, out.max.total, lv);
  out.drawtab = drawlayout(ws, out.max.total, in.sz.ndist, lv);

  // 4. The Gauss-Hermite table.
  std::int64_t npts = 0;
  const Table<const std::int32_t> points = out.points();
  for (std::int64_t i = 1; i <= in.sz.sumdim; ++i) npts += std::max(points(i), 0);
  carvepieces(
      ws, passrule,
      [&](auto&& piece) {
        piece(out.ghqnodes, npts);
        piece(out.ghqweights, npts);
      },
      lv);
  out.ghqoffset.assign(static_cast<std::size_t>(std::max<std::int64_t>(in.sz.sumdim, 0)), 0);
  ghqtables(static_cast<int>(in.sz.sumdim), points.data(), out.ghqnodes, out.ghqweights,
            Table<std::int32_t>(out.ghqoffset.data(), in.sz.sumdim), lv);
  summarise(in, out, summary);
}

}  // namespace kez
