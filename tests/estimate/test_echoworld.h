// Test support for the echo of the statements: a control text read by
// both passes into the statement tables over a small data set (Y, X, T1
// and T2 at level 1, G and TM at level 2, H at level 3), statistics records to fill by
// hand, and the echo run with the output file and the screen captured.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/pass1.h"
#include "estimate/ctl/pass2.h"
#include "estimate/ctl/setup.h"
#include "estimate/data/valstats.h"
#include "estimate/run/echospec.h"
#include "tests/estimate/ctltest.h"

namespace kez::testutil {

struct EchoWorld {
  RunSettings set;
  Limits lim;
  SpecSize sz;
  DsnInfo ds;
  SpecOut out;
  std::unique_ptr<WorkSpace> ws;
  std::vector<float> structs{0};
  std::vector<std::int32_t> count{4, 2, 1}, first{1, 5, 7}, depth{3};
  std::vector<float> freqval;
  std::vector<std::int32_t> freqcnt;
  std::vector<double> statpar, statspl;
  std::vector<char> names;
  DataSummary d;
  CtlRun read;  // what the passes wrote

  // Reads text (ending in '\n') through both passes; `options` runs on the
  // settings and limits after their defaults.
  explicit EchoWorld(const std::string& text, int maxfreqcat = 20, int maxstatvar = 100) {
    setdefaults(set);
    set.fileinfolvl = 1;
    set.scrinfolvl = 1;
    limitdefaults(lim, 100);
    lim.maxfreqcat = maxfreqcat;
    lim.maxstatvar = maxstatvar;
    ds.head.nlev = 3;
    ds.head.nds = 1;
    ds.head.nvars = 7;
    ds.names = {"Y       ", "X       ", "T1      ", "T2      ", "G       ", "TM      ",
                "H       "};
    ds.dsstructno = Table<float>(structs.data(), 1);
    ds.dsvarcount = Table<std::int32_t>(count.data(), 3);
    ds.dsvarfirst = Table<std::int32_t>(first.data(), 3);
    ds.dsnlevels = Table<std::int32_t>(depth.data(), 1);
    ws = std::make_unique<WorkSpace>(4000000);
    const std::string lev1[] = {"_id     ", "_one    "};
    read = runctl("DSN = data;\n" + text, [&] {
      CtlLine c(chctl);
      ctlpass1(c, set, lim, OptionData{5, lev1, 2}, sz);
      ctlpass2(c, *ws, set, lim, sz, ds, out);
    });
    // Every slot free, as the data pass leaves a record it never fed.
    const auto slots = static_cast<std::size_t>(lim.maxfreqcat) *
                       static_cast<std::size_t>(std::max(lim.maxstatvar, 1));
    freqval.assign(slots, -99999.0f);
    freqcnt.assign(slots, 0);
    statpar.assign(5 * static_cast<std::size_t>(sz.nparext), 0.0);
    statspl.assign(5 * static_cast<std::size_t>(sz.nspline), 0.0);
    names.assign(static_cast<std::size_t>(8 * std::max<std::int64_t>(sz.maxdim, 1) *
                                          std::max<std::int64_t>(sz.maxdim, 1)),
                 '?');
  }

  // Slot k of frequency record j.
  float& val(std::int64_t j, std::int64_t k) {
    return freqval[static_cast<std::size_t>((j - 1) * lim.maxfreqcat + k - 1)];
  }
  std::int32_t& cnt(std::int64_t j, std::int64_t k) {
    return freqcnt[static_cast<std::size_t>((j - 1) * lim.maxfreqcat + k - 1)];
  }
  // Record j as a frequency table of (value, count) pairs.
  void freq(std::int64_t j, const std::vector<std::pair<float, int>>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      val(j, static_cast<std::int64_t>(i) + 1) = rows[i].first;
      cnt(j, static_cast<std::int64_t>(i) + 1) = rows[i].second;
    }
  }
  // Record j in the moments form, with the running mean and sum of squared
  // deviations that the sums give.
  void moments(std::int64_t j, float n, float sum, float sumsq, float lo, float hi) {
    const float v[] = {n, sum, sumsq, lo, hi};
    for (int k = 1; k <= 5; ++k) val(j, k) = v[k - 1];
    cnt(j, 1) = -2;
    const double mean = n > 0 ? static_cast<double>(sum) / n : 0.0;
    momstore(&cnt(j, 1), {mean, static_cast<double>(sumsq) - mean * sum});
  }

  EchoData& wire() {
    EchoData& e = d.echo;
    e.maxref = lim.maxref;
    e.maxxnode = lim.maxxnode;
    e.maxfreqcat = lim.maxfreqcat;
    e.maxstatvar = lim.maxstatvar;
    e.nlev = ds.head.nlev;
    e.nvars = ds.head.nvars;
    e.dsvarcount = ds.dsvarcount;
    e.dsvarfirst = ds.dsvarfirst;
    e.names = &ds.names;
    e.freqval = Table<const float>(freqval.data(), static_cast<std::int64_t>(freqval.size()));
    e.freqcnt =
        Table<const std::int32_t>(freqcnt.data(), static_cast<std::int64_t>(freqcnt.size()));
    e.statpar = Table<double>(statpar.data(), static_cast<std::int64_t>(statpar.size()));
    e.statspl = Table<double>(statspl.data(), static_cast<std::int64_t>(statspl.size()));
    return e;
  }

  // The echo with the levels given (debugflag follows from them).
  CtlRun echo(int filelvl = 4, int scrlvl = 0) {
    set.fileinfolvl = filelvl;
    set.scrinfolvl = scrlvl;
    set.debugflag = filelvl > 4 || scrlvl > 4 ? 1 : 0;
    wire();
    return runctl("", [&] {
      echospec(out.t, static_cast<std::int32_t>(sz.nstartval), std::max<std::int64_t>(sz.maxdim, 1),
               d, set, Table<char>(names.data(), static_cast<std::int64_t>(names.size())));
    });
  }
};

}  // namespace kez::testutil
