// The data pass's records: binding them to their storage, the record view of
// the observation and the model, and the checked appends of the case.
#include "estimate/data/passctx.h"

#include "common/fatal.h"
#include "estimate/ctl/limits.h"
#include "estimate/data/obsread.h"

namespace kez {

// Reached only when an append does not fit; limiterr gets the limit's name, the length needed
// (words in use plus n) and the array's length, mapmoel's first when map is set.
void PassCase::overflow(bool map, std::int64_t n) const {
  // A negative request is an internal fault, not a limit that was met.
  if (n < 0) bugstop({filelvl, scrlvl});
  if (map) limiterr("maxnmapmoel", nmap + n, mapmoel.size(), {filelvl, scrlvl});
  limiterr("vdimmax", nvals + n, casevals.size(), {filelvl, scrlvl});
}

void passbind(PassCtx& c, Table<std::int32_t> pos1, Table<std::int32_t> pos2,
              Table<float> casevals, Table<std::int32_t> mapmoel,
              Table<std::int32_t> dsfreqcounts) {
  PassRun& run = c.run;
  const int nlev = run.ds.head.nlev;
  // Each position table must hold exactly one entry per level; with NLEV 3, both must have length
  // 3.
  if (nlev < 1 || pos1.size() != nlev || pos2.size() != nlev || run.nmodel < 0) {
    bugstop({run.filelvl, run.scrlvl});
  }
  c.obs.pos1.bind(pos1, InfoLevels{run.filelvl, run.scrlvl});
  c.obs.pos2.bind(pos2, InfoLevels{run.filelvl, run.scrlvl});
  c.cs.casevals = casevals;
  c.cs.mapmoel = mapmoel;
  c.cs.filelvl = run.filelvl;
  c.cs.scrlvl = run.scrlvl;
  run.dsfreq.structs = run.ds.dsstructno;
  run.dsfreq.counts = dsfreqcounts;
  run.dsfreq.filelvl = run.filelvl;
  run.dsfreq.scrlvl = run.scrlvl;

  DataRec& rec = c.obs.rec;
  rec.nlev = nlev;
  rec.nvars = run.ds.head.nvars;
  rec.names = run.ds.names.data();
  // The view reads the current record through pos1's tables, so moving pos1 moves what the
  // evaluator sees without binding again.
  rec.pos = c.obs.pos1.pos.data();
  rec.rank = c.obs.pos1.rank.data();

  // Nothing is recorded until the first outcome pass of an observation fills the entries.
  c.obs.sel.first.assign(static_cast<std::size_t>(run.nmodel) + 1, 0);
  c.obs.sel.filled = false;
}

void passobs(PassCtx& c) {
  // fillrec leaves the data structure as it was, so passmodel sets it for each model before that
  // model's expressions run.
  fillrec(c.obs.rec, c.obs.data, c.run.ds);
  // A new observation: nothing recorded for it yet.
  c.obs.sel.filled = false;
}

void passmodel(PassCtx& c, int m) {
  const PassRun& run = c.run;
  if (m < 1 || m > run.nmodel) bugstop({run.filelvl, run.scrlvl});
  // The model's structure index picks the columns of variable counts and first words that the view
  // exposes.
  recstruct(c.obs.rec, run.ds, run.spec.modeldsidx(m), InfoLevels{run.filelvl, run.scrlvl});
}

ExprEnv modelenv(const PassRun& run, int m) {
  ExprEnv env;
  env.exprcode = run.spec.exprcode;
  env.exprlen = run.exprlen;
  env.modellev = run.spec.eqlevel(m);
  env.dsidx = run.spec.modeldsidx(m);
  // An empty cache, with no structures or no variables, leaves the environment's default in place.
  if (!run.namecache.empty()) env.namecache = run.namecache.data();
  env.filelvl = run.filelvl;
  env.scrlvl = run.scrlvl;
  return env;
}

}  // namespace kez
