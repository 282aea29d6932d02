// Holding back the signals that end a run, and the removal of a file the run
// made while its name still names it, in its ordinary form and in the form
// the signal handler calls.
#include "common/sighold.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/fsstep.h"

namespace kez {

SignalHold::SignalHold() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : stopsignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

namespace {

// True when the name names the file of that device and inode (lstat: the
// name itself, never a link to it), a regular file, empty where asked.
bool stillown(const char* path, dev_t dev, ino_t ino, bool ifempty) {
  struct stat sb;
  return ::lstat(path, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_dev == dev && sb.st_ino == ino &&
         (!ifempty || sb.st_size == 0);
}

}  // namespace

void removeown(const std::string& path, std::uint64_t dev, std::uint64_t ino, bool ifempty) {
  if (path.empty() ||
      !stillown(path.c_str(), static_cast<dev_t>(dev), static_cast<ino_t>(ino), ifempty))
    return;
  if (fsstep(FsStep::unlink, path) != 0) return;
  ::unlink(path.c_str());
}

void removeowninhandler(const char* path, dev_t dev, ino_t ino, bool ifempty) {
  if (path[0] != '\0' && stillown(path, dev, ino, ifempty)) ::unlink(path);
}

}  // namespace kez
