// The data pass's records: binding them to their storage, the record view of
// the observation and the model, and the checked appends of the case.
#include "estimate/data/passctx.h"

#include "common/fatal.h"
#include "estimate/ctl/limits.h"

namespace kez {

void PassCase::needvals(std::int64_t n) const {
  if (n < 0) bugstop(filelvl, scrlvl);
  if (nvals + n > casevals.size()) {
    limiterr("vdimmax", nvals + n, casevals.size(), filelvl, scrlvl);
  }
}

void PassCase::needmap(std::int64_t n) const {
  if (n < 0) bugstop(filelvl, scrlvl);
  if (nmap + n > mapmoel.size()) {
    limiterr("maxnmapmoel", nmap + n, mapmoel.size(), filelvl, scrlvl);
  }
}

void passbind(PassCtx& c, Table<std::int32_t> pos1, Table<std::int32_t> pos2,
              Table<float> casevals, Table<std::int32_t> mapmoel,
              Table<std::int32_t> dsfreqcounts) {
  PassRun& run = c.run;
  const int nlev = run.ds.head.nlev;
  if (nlev < 1 || pos1.size() != nlev || pos2.size() != nlev || run.nmodel < 0) {
    bugstop(run.filelvl, run.scrlvl);
  }
  c.obs.pos1.bind(pos1, run.filelvl, run.scrlvl);
  c.obs.pos2.bind(pos2, run.filelvl, run.scrlvl);
  c.cs.casevals = casevals;
  c.cs.mapmoel = mapmoel;
  c.cs.filelvl = run.filelvl;
  c.cs.scrlvl = run.scrlvl;
  run.dsfreq.structs = run.ds.dsstructno;
  run.dsfreq.counts = dsfreqcounts;

  DataRec& rec = c.obs.rec;
  rec.nlev = nlev;
  rec.nvars = run.ds.head.nvars;
  rec.names = run.ds.names.empty() ? nullptr : run.ds.names.data();
  rec.pos = c.obs.pos1.pos.data();
  rec.rank = c.obs.pos1.rank.data();

  c.obs.sel.first.assign(static_cast<std::size_t>(run.nmodel) + 1, 0);
  c.obs.sel.filled = false;
}

void passobs(PassCtx& c) {
  const ObsData& o = c.obs.data;
  DataRec& rec = c.obs.rec;
  rec.obsno = o.obsno;
  rec.id = o.a.id;
  rec.k = o.a.k;
  rec.s = o.a.s;
  rec.r = o.a.r;
  rec.structno = o.structno.data();
  rec.nodetab = o.nodetab.data();
  rec.lvloff = o.lvloff.data();
  rec.valvec = o.valvec.data();
  // A new observation: nothing recorded for it yet.
  c.obs.sel.filled = false;
}

void passmodel(PassCtx& c, int m) {
  const PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  if (m < 1 || m > run.nmodel) bugstop(run.filelvl, run.scrlvl);
  const std::int32_t dsidx = t.modeldsidx(m);
  const int nlev = run.ds.head.nlev;
  if (dsidx < 1 || dsidx > run.ds.head.nds ||
      static_cast<std::int64_t>(dsidx) * nlev > run.ds.dsvarcount.size() ||
      static_cast<std::int64_t>(dsidx) * nlev > run.ds.dsvarfirst.size()) {
    bugstop(run.filelvl, run.scrlvl);
  }
  DataRec& rec = c.obs.rec;
  rec.dsno = t.modeldsnum(m);
  rec.varcount = run.ds.dsvarcount.data() + static_cast<std::int64_t>(dsidx - 1) * nlev;
  rec.varfirst = run.ds.dsvarfirst.data() + static_cast<std::int64_t>(dsidx - 1) * nlev;
}

ExprEnv modelenv(const PassRun& run, int m) {
  ExprEnv env;
  env.exprcode = run.spec.exprcode;
  env.exprlen = run.exprlen;
  env.modellev = run.spec.eqlevel(m);
  env.dsidx = run.spec.modeldsidx(m);
  env.filelvl = run.filelvl;
  env.scrlvl = run.scrlvl;
  return env;
}

}  // namespace kez
