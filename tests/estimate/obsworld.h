// Test support for the data pass's reading of observations: a data set made
// by kezprep opened as the estimation program opens it, and the storage of
// one observation sized for the largest one, all inside one run so that a
// fatal end gives its status and its messages.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "estimate/ctl/dsn.h"
#include "estimate/data/obsread.h"
#include "tests/estimate/ctltest.h"
#include "tests/tempdir.h"

namespace kez::testutil {

struct ObsWorld {
  std::unique_ptr<WorkSpace> ws = std::make_unique<WorkSpace>(1000000);
  RunSettings set;
  DsnInfo ds;
  ObsSource src;
  std::vector<std::int32_t> structno, nodetab, lvloff;
  std::vector<float> valvec;
  ObsData o;

  // Sizes the storage of one observation by the data set's maxima.
  void room() {
    const ObsSizes z = obssizes(src.desc);
    structno.assign(static_cast<std::size_t>(z.structno), -7);
    nodetab.assign(static_cast<std::size_t>(z.nodetab), -7);
    lvloff.assign(static_cast<std::size_t>(z.lvloff), -7);
    valvec.assign(static_cast<std::size_t>(z.valvec), -7.0f);
    o.structno = Table<std::int32_t>(structno.data(), z.structno);
    o.nodetab = Table<std::int32_t>(nodetab.data(), z.nodetab);
    o.lvloff = Table<std::int32_t>(lvloff.data(), z.lvloff);
    o.valvec = Table<float>(valvec.data(), z.valvec);
  }

  // In the folder: opens the data set <stem>.dat on channel 12 as the
  // control text "DSN = <stem>;" names it, sizes the storage and runs body,
  // all in one run.
  CtlRun run(const TempDir& t, const std::string& stem, const std::function<void()>& body) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(t.dir);
    CtlRun r = runctl("DSN = " + stem + ";\n", [&] {
      CtlLine c(chctl);
      opendsn(c, *ws, set, ds);
      obssource(ds, src);
      room();
      body();
    });
    std::filesystem::current_path(here);
    return r;
  }

  // The record view of the observation read last, for structure 1.
  DataRec rec() const {
    DataRec d;
    fillrec(d, o, ds);
    recstruct(d, ds, 1, InfoLevels{1, 1});
    return d;
  }
};

}  // namespace kez::testutil
