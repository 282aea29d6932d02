// Holding back the signals that end a run, for the length of one step that
// must be whole when a signal comes: the file layer makes, renames and
// unlinks files under it. The signals are those that guardsignals catches.
#pragma once

#include <signal.h>

namespace kez {

// Holds the signals that guardsignals catches back for its lifetime: a file
// is never created without being listed for the handler, none is removed
// after it took its final name, and no name the run makes for a moment
// (an anonymous scratch file's, a placeholder's temporary one) is left.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t old_;
};

}  // namespace kez
