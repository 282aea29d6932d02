// How a reader of the control text ends the run on an error: on each channel
// that the info levels choose, the current line with a caret under the
// cursor's column (when asked), then the message. In a quiet reading (the
// cursor's flag) every stop throws CtlMiss instead and writes nothing.
#pragma once

#include "common/ctlcursor.h"
#include "common/fatal.h"
#include "common/infolevels.h"
#include "common/runend.h"

namespace kez {

template <class F>
[[noreturn]] void ctlfail(const CtlLine& c, bool caret, InfoLevels lv, F text) {
  if (c.quiet) throw CtlMiss{};
  msgroute(lv, [&](int ch) {
    if (caret) showcaret(ch, c.buf, c.col);
    text(ch);
  });
  endrun(1);
}

// The internal-bug stop of a reader.
[[noreturn]] inline void ctlbug(const CtlLine& c, InfoLevels lv) {
  if (c.quiet) throw CtlMiss{};
  bugstop(lv);
}

}  // namespace kez
