// Test support for the readers of the second pass: the tables of a small
// specification laid out in a work space of their own, with the settings,
// limits, data-set description and running counts a reader is handed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/ctlcursor.h"
#include "estimate/ctl/pass2.h"
#include "tests/estimate/ctltest.h"

namespace kez::testutil {

struct SpecFixture {
  SpecSize sz;
  Limits lim;
  RunSettings set;
  DsnInfo ds;
  std::unique_ptr<WorkSpace> ws;
  SpecTabs t;
  Pass2Counts n;

  // Messages go to both channels.
  SpecFixture() {
    set.fileinfolvl = 1;
    set.scrinfolvl = 1;
  }
  // Lays the tables out for the counts and limits as they now stand.
  void carve(std::int64_t bytes = 100000) {
    ws = std::make_unique<WorkSpace>(bytes);
    carvespec(*ws, sz, lim, t, {1, 1});
  }
  // Runs body on text as the control text, with its first line read when
  // `first` is set.
  CtlRun with(const std::string& text, const std::function<void(Pass2&)>& body,
              bool first = true) {
    return runctl(text, [&] {
      CtlLine c(chctl);
      if (first) nextline(c);
      Pass2 p{c, set, lim, sz, ds, t, n};
      body(p);
    });
  }
};

}  // namespace kez::testutil
