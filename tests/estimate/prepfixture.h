// Test support for the builders of the data pass: a pass context over a
// data set made by kezprep and real MODEL statements, with the case's draw
// tables and the summary-statistics records bound to storage of their own,
// and one case built as the class dispatcher builds it: the outcome counts,
// then the hazard, continuous and count builders for the classes the case
// has, each with the draw-table rows of its outcomes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "estimate/ctl/modelframe.h"
#include "estimate/data/outcomes.h"
#include "estimate/data/prepcont.h"
#include "estimate/data/prephaz.h"
#include "estimate/data/valstats.h"
#include "tests/estimate/passfixture.h"

namespace kez::testutil {

struct PrepWorld : ResidWorld {
  std::vector<std::int32_t> statcnt;
  std::vector<float> statval;
  StatRecs stats;
  PassOutcomes counted;  // the outcome counts of the last case

  PrepWorld(const TempDir& t, const std::string& dsfile, const std::string& text,
            int maxT = 32)
      : ResidWorld(t, dsfile, text, maxT) {
    if (ctl.status != 0) return;
    // The statistics records, prepared as the driver prepares them.
    stats.n = lim.maxfreqcat;
    stats.nrec = lim.maxstatvar;
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(stats.n * stats.nrec, 0));
    statval.assign(n, 0.0f);
    statcnt.assign(n, 0);
    stats.val = tab(statval);
    stats.cnt = tab(statcnt);
    statsprep(stats, spec.t, sz.nmodel, InfoLevels{1, 1});
  }

  // Builds the numerator case of observation n as the dispatcher does; the
  // run's end, if any, in the result's status and messages.
  CtlRun build(int n) {
    return program([&] {
      PassCtx& c = *pc;
      load(n);
      c.cs.role = 0;
      if (obsoutcomes(c) != 0) return;
      counted = c.out;
      c.cs.nvals = 0;
      c.cs.nmap = 0;
      for (auto* v : {&drawlist, &distdraws, &intdimuse, &clsuse, &lastuser, &loadmark, &drawtab})
        std::fill(v->begin(), v->end(), 0);
      std::fill(clscode.begin(), clscode.end(), -1);
      c.resid.nintres = 0;
      const auto& k = c.out.cls;
      std::int64_t row = 1;
      if (k[clhazard - 1] > 0) prephaz(c, &stats, k[clhazard - 1], row);
      row += k[clhazard - 1] + k[cllogit - 1] + k[clprobit - 1] + c.out.mnpsum;
      if (k[clcontin - 1] > 0) prepcont(c, &stats, k[clcontin - 1], row);
      row += k[clcontin - 1];
      const int cls[] = {clbinom, clnegbin, clpoisson};
      for (int i = 0; i < 3; ++i) {
        if (k[cls[i] - 1] > 0) prepcount(c, &stats, cls[i], k[cls[i] - 1], row);
        row += k[cls[i] - 1];
      }
    });
  }

  std::vector<float> values() const {
    const PassCase& cs = pc->cs;
    return {cs.casevals.data(), cs.casevals.data() + cs.nvals};
  }
  std::vector<std::int32_t> mapped() const {
    const PassCase& cs = pc->cs;
    return {cs.mapmoel.data(), cs.mapmoel.data() + cs.nmap};
  }

  // Model m's block of statistics records: its first record and length.
  std::pair<std::int64_t, std::int64_t> statblock(int m) const {
    std::int64_t s = 0, l = 0;
    statvarblock(spec.t.statvarptr(m), lim.maxstatvar, s, l);
    return {s, l};
  }
  // Slot i of statistics record j: its value and count.
  float statv(std::int64_t j, std::int64_t i) const {
    return statval[static_cast<std::size_t>((j - 1) * stats.n + i - 1)];
  }
  std::int32_t statc(std::int64_t j, std::int64_t i) const {
    return statcnt[static_cast<std::size_t>((j - 1) * stats.n + i - 1)];
  }
};

// The values as their bit patterns, so that NaN compares equal to NaN.
inline std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

}  // namespace kez::testutil
