// Test support for the data pass: the observations of a data set made by
// kezprep, held in vectors; and a specification compiled from a control
// text over that data set, with the pass's records bound to storage of
// their own, so that observations can be put through the outcome counts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/dataset.h"
#include "common/preproc.h"
#include "common/runend.h"
#include "estimate/ctl/pass2.h"
#include "estimate/ctl/setupdrv.h"
#include "estimate/data/datapass.h"
#include "estimate/data/passctx.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/dsfixture.h"

namespace kez::testutil {

template <class T>
Table<T> tab(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}

// One observation of a data set, each table exactly as long as it needs.
struct ObsImage {
  DsRecA a;
  std::vector<std::int32_t> structno, nodetab, lvloff;
  std::vector<float> valvec;
};

// Reads the trailer and every observation of the data set file.
inline std::vector<ObsImage> readobs(const std::string& path, DsTrailer& tr) {
  std::vector<ObsImage> all;
  std::string screen;
  const int status = runprogram([&] {
    attachoutput(chscreen, &screen);
    if (!openfile(chdataset, path, Access::read)) return 2;
    if (rddstrailer(chdataset, tr) != DsStatus::ok) return 3;
    const DsDesc d = tr.desc();
    for (std::int64_t n = 1; n <= d.nobs; ++n) {
      ObsImage o;
      o.structno.resize(static_cast<std::size_t>(d.maxk));
      o.nodetab.resize(static_cast<std::size_t>(2 * d.maxs));
      o.lvloff.resize(static_cast<std::size_t>((d.nlev - 1) * d.maxk));
      o.valvec.resize(static_cast<std::size_t>(d.maxr));
      const DsObsRoom room{tab(o.structno), tab(o.nodetab), tab(o.lvloff), tab(o.valvec), {}};
      if (rddsobs(chdataset, d, n, room, o.a) != DsStatus::ok) return 4;
      o.structno.resize(static_cast<std::size_t>(o.a.k));
      o.nodetab.resize(static_cast<std::size_t>(2 * o.a.s));
      o.lvloff.resize(static_cast<std::size_t>((d.nlev - 1) * o.a.k));
      o.valvec.resize(static_cast<std::size_t>(o.a.r));
      all.push_back(std::move(o));
    }
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(status, 0) << screen;
  return all;
}

// A specification read from a control text over a data set of the folder,
// as a run reads it (pre-processor, setup, second pass), and the data pass's
// records over it.
struct PassWorld {
  std::unique_ptr<WorkSpace> ws = std::make_unique<WorkSpace>(4000000);
  RunSettings set;
  Limits lim;
  SpecSize sz;
  SetupOut setup;
  SpecOut spec;
  CtlRun ctl;  // the status and messages of reading the control text
  DsTrailer tr;
  std::vector<ObsImage> obs;
  std::vector<std::int32_t> pos1, pos2, mapmoel, freq;
  std::vector<float> casevals;
  std::unique_ptr<PassCtx> pc;

  PassWorld(const TempDir& t, const std::string& dsfile, const std::string& text) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(t.dir);
    put(t.file("run.kez"), text);
    ctl.status = runprogram([&] {
      attachoutput(chout, &ctl.file);
      attachoutput(chscreen, &ctl.screen);
      ctlclean("run.kez", "", chctl);
      CtlLine c(chctl);
      setupdrv(c, *ws, set, lim, sz, setup);
      ctlpass2(c, *ws, set, lim, sz, setup.ds, spec);
      return 0;
    });
    resetstdchannels();
    std::filesystem::current_path(here);
    if (ctl.status != 0) return;
    obs = readobs(t.file(dsfile), tr);

    const int nlev = setup.ds.head.nlev;
    pos1.assign(static_cast<std::size_t>(nlev), 0);
    pos2.assign(static_cast<std::size_t>(nlev), 0);
    casevals.assign(static_cast<std::size_t>(lim.vdimmax), 0.0f);
    mapmoel.assign(static_cast<std::size_t>(lim.maxnmapmoel), 0);
    freq.assign(static_cast<std::size_t>(3 * setup.ds.head.nds), 0);
    pc = std::make_unique<PassCtx>(spec.t, spec.exprlen, lim, set, setup.ds,
                                   static_cast<int>(sz.nmodel));
    passbind(*pc, tab(pos1), tab(pos2), tab(casevals), tab(mapmoel), tab(freq));
  }

  // Makes observation n (1-based) the pass's current one.
  void load(int n) {
    ObsImage& o = obs[static_cast<std::size_t>(n - 1)];
    ObsData& d = pc->obs.data;
    d.obsno = n;
    d.a = o.a;
    d.structno = tab(o.structno);
    d.nodetab = tab(o.nodetab);
    d.lvloff = tab(o.lvloff);
    d.valvec = tab(o.valvec);
    passobs(*pc);
  }

  // Runs body as a program with the output file and the screen captured
  // (with the file `scratch`, when named, open on the scratch channel, as
  // cases streamed from it need).
  CtlRun program(const std::function<void()>& body) {
    if (scratch.empty()) return runctl("", body);
    return runctl("", [&] {
      if (!openfile(chscratch, scratch, Access::read)) return;
      body();
    });
  }
  std::string scratch;
};

// What a whole data pass leaves: the run's status and messages, its
// results, the cases and the data summary.
struct PassOut {
  CtlRun run;
  PassResult out;
  CaseStore store;
  DataSummary summary;
};

// Runs the data pass of the world's specification over the data set `ds`
// of the folder (as a run would after its second pass, the control file
// being run.kez).
inline void runpass(const TempDir& t, PassWorld& w, PassOut& r, const std::string& ds = "fam.dat") {
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(t.dir);
  r.run = w.program([&] {
    ASSERT_TRUE(openfile(chdataset, ds, Access::read));
    const PassInput in{w.set, w.lim, w.sz, w.spec.t, w.spec.exprlen, w.setup.ds};
    dataload(*w.ws, in, r.out, r.store, r.summary);
  });
  std::filesystem::current_path(here);
}

// A pass world whose case draw tables and statistics records of the
// parameters and splines are bound to storage of their own, for cases of up
// to maxT outcomes, with default integration points allowed.
struct ResidWorld : PassWorld {
  std::vector<std::int32_t> drawlist, distdraws, intdimuse, clscode, clsuse, lastuser, loadmark,
      drawtab, probuse, contuse;
  std::vector<double> parstat, splstat;

  ResidWorld(const TempDir& t, const std::string& dsfile, const std::string& text, int maxT)
      : PassWorld(t, dsfile, text) {
    if (ctl.status != 0) return;
    PassCtx& c = *pc;
    CaseResid& r = c.resid;
    const int nd = static_cast<int>(sz.ndist);
    r.ndist = nd;
    r.maxdraws = lim.maxdraws;
    auto size = [](std::int64_t n) {
      return static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    };
    drawlist.assign(size(nd * r.maxdraws), 0);
    distdraws.assign(size(nd), 0);
    intdimuse.assign(size(sz.sumdim), 0);
    clscode.assign(size(8 * nd), -1);
    clsuse.assign(size(8 * nd), 0);
    lastuser.assign(size(8 * nd), 0);
    loadmark.assign(size(nd), 0);
    drawtab.assign(size(maxT * (nd + 1)), 0);
    probuse.assign(size(nd), 0);
    contuse.assign(size(nd), 0);
    r.drawlist = tab(drawlist);
    r.distdraws = tab(distdraws);
    r.intdimuse = tab(intdimuse);
    r.clscode = tab(clscode);
    r.clsuse = tab(clsuse);
    r.lastuser = tab(lastuser);
    r.loadmark = tab(loadmark);
    r.drawtab = tab(drawtab);
    r.distprobuse = tab(probuse);
    r.distcontuse = tab(contuse);
    r.defaultpoints = true;
    // The defaults go to the world's own statement tables, where the
    // tests read them.
    r.intpoints = spec.t.intpoints;
    parstat.assign(size(5 * sz.nparext), 0.0);
    splstat.assign(size(5 * std::max<std::int64_t>(sz.nspline, 1)), 0.0);
    c.parstat = tab(parstat);
    c.splstat = tab(splstat);
  }

  // A new case: every list empty, every class code -1.
  void newcase() {
    PassCtx& c = *pc;
    c.cs.nvals = 0;
    c.cs.nmap = 0;
    for (auto* v : {&drawlist, &distdraws, &intdimuse, &clsuse, &lastuser, &loadmark, &drawtab})
      std::fill(v->begin(), v->end(), 0);
    std::fill(clscode.begin(), clscode.end(), -1);
    c.resid.nintres = 0;
  }
};

}  // namespace kez::testutil
