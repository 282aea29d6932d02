// Holding back the signals that end a run, for the length of one step that
// must be whole when a signal comes (the file layer makes, renames and
// unlinks files under it), and the one rule by which a run removes a file it
// made: only while the name still names that file.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kez {

// The signals that end a run, which guardsignals catches. A file-size limit
// is not among them: with SIGXFSZ ignored, a write beyond the limit fails
// like one on a full disk and is reported by the checked writes. SIGPIPE
// comes when the screen is a pipe whose reader has quit; SIGQUIT from the
// keyboard (Ctrl-\); SIGXCPU when a limit on the processor time is reached.
inline constexpr int stopsignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU};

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

// Removes the file at path while the name still names the file the run
// made (a regular file of that device and inode, and with ifempty still
// empty): a file that another run or the user put under the name, and a
// link, stay. The removal is a step of the test seam (fsstep), which may
// fail it as the system would.
void removeown(const std::string& path, std::uint64_t dev, std::uint64_t ino, bool ifempty);

// The same rule inside a signal handler: only calls that are safe there
// (lstat, unlink), no seam and no memory.
void removeowninhandler(const char* path, dev_t dev, ino_t ino, bool ifempty);

}  // namespace kez
