// How a reader of the control text ends the run on an error: on each channel
// that the info levels choose, the current line with a caret under the
// cursor's column (when asked), then the message. A quiet reading throws
// CtlMiss instead and writes nothing.
#pragma once

#include "common/ctlcursor.h"
#include "common/fatal.h"
#include "common/infolevels.h"
#include "common/runend.h"

namespace kez {

// Thrown instead of ending the run by a quiet reading of the text (one made
// before anything is written, to learn what the text asks for): it meets an
// error that the reading proper will report, and gives up.
struct CtlMiss {};

template <class F>
[[noreturn]] void ctlfail(const CtlLine& c, bool caret, InfoLevels lv, F text) {
  msgroute(lv, [&](int ch) {
    if (caret) showcaret(ch, c.buf, c.col);
    text(ch);
  });
  endrun(1);
}

}  // namespace kez
