// Test support for the equation and residual mapping: a pass context over a
// data set made by kezprep and real MODEL statements, with the case's draw
// tables and the statistics records bound to storage of their own, a record
// chosen by its path, and one equation mapped as a builder maps it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/data/mapmodel.h"
#include "estimate/data/outcomes.h"
#include "tests/estimate/passfixture.h"

namespace kez::testutil {

struct MapWorld : ResidWorld {
  std::vector<float> origins;
  int loaded = 0;

  MapWorld(const TempDir& t, const std::string& dsfile, const std::string& text, int maxT = 16)
      : ResidWorld(t, dsfile, text, maxT) {
    if (ctl.status != 0) return;
    origins.assign(static_cast<std::size_t>(std::max<std::int32_t>(lim.maxmspl, 1)), 0.0f);
  }

  PassCtx& ctx() { return *pc; }
  const SpecTabs& spec() const { return pc->run.spec; }

  // The record of observation n at the path (1, b2, b3, ...), seen through
  // model m's data structure.
  void at(int n, int m, const std::vector<std::int32_t>& path) {
    if (loaded != n) {
      load(n);
      loaded = n;
    }
    passmodel(*pc, m);
    std::fill(pos1.begin(), pos1.end(), 0);
    for (std::size_t i = 0; i < path.size(); ++i) pos1[i] = path[i];
    pc->obs.pos1.setranks(static_cast<int>(path.size()), pc->obs.data.a.s,
                          pc->obs.data.nodetab.data());
  }

  // The word where model m's right-hand side begins.
  std::int64_t eqstart(int m) const {
    const SpecTabs& t = spec();
    const std::int64_t h = t.meqstart(m);
    switch (t.modeltype(m)) {
      case 1:
        return h + 4;
      case 6:
        return h + 2;
      case 43:
      case 44:
      case 41:
      case 42: {
        const std::int32_t thr = t.meqcode(h + 1);
        if (thr == -64) return h + 3;
        if (thr == -63) return h + 5;
        ADD_FAILURE() << "threshold form " << thr;
        return h;
      }
      case 46:
        return tobithead(t.meqcode, h + 1, InfoLevels{1, 1}).next;
      default:
        ADD_FAILURE() << "model type " << t.modeltype(m);
        return h;
    }
  }

  // An outcome of model m as a builder hands it over: class, running number,
  // draw-table row and family as given, levels from the model.
  MapOutcome outcome(int m, int cls, std::int64_t outno, std::int64_t row, Family f) {
    MapOutcome o;
    o.model = m;
    o.cls = cls;
    o.family = f;
    o.outno = outno;
    o.row = row;
    o.eqlevel = spec().eqlevel(m);
    o.reglevel = o.eqlevel;
    o.origins = tab(origins);
    return o;
  }

  // Maps model m's equation for outcome o; the run's end, if any, in the
  // result's status and messages.
  CtlRun map(MapOutcome& o, int sign = 1) {
    std::int64_t pos = eqstart(o.model);
    return program([&] { mapmodel(*pc, o, sign, pos); });
  }

  std::vector<std::int32_t> mapped() const {
    const PassCase& cs = pc->cs;
    return {cs.mapmoel.data(), cs.mapmoel.data() + cs.nmap};
  }
  std::vector<float> values() const {
    const PassCase& cs = pc->cs;
    return {cs.casevals.data(), cs.casevals.data() + cs.nvals};
  }
  // Outcome row's draw marks.
  std::vector<std::int32_t> marks(std::int64_t row) const {
    const int nd = pc->resid.ndist;
    return {drawtab.begin() + (row - 1) * nd, drawtab.begin() + row * nd};
  }
  std::int32_t code(int d, int cls) const {
    return clscode[static_cast<std::size_t>((cls - 1) * pc->resid.ndist + d - 1)];
  }
};

inline const std::string bugmsg =
    "\nERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

}  // namespace kez::testutil
