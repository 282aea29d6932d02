// File safety: names, identity, checked writes, files that replace others
// only when complete, and the signal handler that removes unfinished files.
// The handler only reads a fixed table of names and calls unlink and _exit,
// which are safe inside a signal handler.
#include "common/filesafe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>

#include "common/runend.h"

namespace kez {

namespace {

// The unfinished files, by absolute name, for the signal handler. A slot is
// filled before it is marked used, and marked unused before its file goes.
constexpr int maxslots = 32;
constexpr std::size_t slotlen = 4096;

struct Slot {
  volatile std::sig_atomic_t used;
  char path[slotlen];
};

Slot slots[maxslots];

constexpr int guarded[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

extern "C" void onsignal(int) {
  for (const Slot& s : slots)
    if (s.used) ::unlink(s.path);
  ::_exit(1);
}

int addslot(const std::string& path) {
  std::string abs = path;
  if (!path.empty() && path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return -1;
    abs = std::string(cwd) + "/" + path;
  }
  if (abs.size() >= slotlen) return -1;
  for (int i = 0; i < maxslots; ++i) {
    Slot& s = slots[i];
    if (s.used) continue;
    std::memcpy(s.path, abs.c_str(), abs.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.used = 1;
    return i;
  }
  return -1;
}

void dropslot(int& i) {
  if (i >= 0) slots[i].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  i = -1;
}

// Holds the guarded signals back for its lifetime, so that a file is never
// created without being listed for the handler.
class SignalHold {
 public:
  SignalHold() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : guarded) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalHold() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

Kind filekind(const std::string& path) { return statpath(path).kind; }

bool notregular(const std::string& path) {
  Kind k = filekind(path);
  return k != Kind::missing && k != Kind::regular;
}

std::size_t badnamechar(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return i;
  }
  return std::string_view::npos;
}

bool samepath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  FileStat sa = statpath(a), sb = statpath(b);
  if (sa.kind == Kind::missing || sb.kind == Kind::missing) return false;
  return sa.dev == sb.dev && sa.ino == sb.ino;
}

void alsoinput(const std::string& name) {
  const std::string msg = "ERROR: '" + name + "' is also an input of this run.";
  if (isopen(chout)) writeline(chout, msg);
  writeline(chscreen, msg);
  endrun(1);
}

void namelong(const std::string& name) {
  const std::string msg = "ERROR: the name '" + name + "' is longer than 128 characters.";
  if (isopen(chout)) writeline(chout, msg);
  writeline(chscreen, msg);
  endrun(1);
}

namespace {
std::vector<int> runlocks;  // descriptors whose locks the process holds
}  // namespace

void lockrun(const std::string& name, bool create, bool* created) {
  if (created) *created = false;
  // An existing name is opened as it is; a missing one is made empty (and
  // when another run makes it first, that file is the one to lock).
  int fd = -1;
  bool made = false;
  for (int tries = 0; fd < 0 && tries < 3; ++tries) {
    const Kind k = filekind(name);
    if (k == Kind::missing) {
      if (!create) return;
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      made = fd >= 0;
      if (fd < 0 && errno != EEXIST) return;  // the open that follows says why
    } else if (k == Kind::regular) {
      fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0 && errno != ENOENT) return;
    } else {
      return;  // the terminal, a pipe or a device: nothing to lock
    }
  }
  struct stat sb {};
  if (fd < 0 || ::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    if (fd >= 0) ::close(fd);
    return;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    if (!busy) return;
    const std::string msg = "ERROR: '" + name + "' is being written by another run.";
    if (isopen(chout)) writeline(chout, msg);
    writeline(chscreen, msg);
    endrun(1);
  }
  if (created) *created = made;
  runlocks.push_back(fd);
}

void releaseruns() {
  for (int fd : runlocks) ::close(fd);
  runlocks.clear();
}

void refuseinput(const std::string& out, const std::vector<std::string>& files) {
  for (const auto& f : files)
    if (samepath(f, out)) alsoinput(out);
}

void refuseinput(const std::string& out, int ch) {
  if (samefile(ch, out)) alsoinput(out);
}

void checkwrites(int ch, const std::string& name) {
  setfailaction(ch, [ch, name] {
    const std::string msg = "ERROR writing '" + name + "'.";
    for (int to : {chout, chscreen}) {
      if (to == ch || !isopen(to)) continue;
      writeline(to, "");
      writeline(to, msg);
    }
    endrun(1);
  });
}

bool PendingFile::create(int ch, const std::string& target) {
  discard();
  SignalHold hold;
  for (int k = 0; k < 1000; ++k) {
    std::string name = target + ".tmp" + (k == 0 ? std::string() : std::to_string(k));
    // A new file only: a name already taken, by a file or a link, is never
    // written through.
    if (openfile(ch, name, Access::create)) {
      this->hold(name, ch);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void PendingFile::hold(const std::string& path, int ch) {
  discard();
  path_ = path;
  ch_ = ch;
  slot_ = addslot(path);
}

void PendingFile::discard() {
  if (path_.empty()) return;
  if (isopen(ch_) && chname(ch_) == path_) {
    setfailaction(ch_, nullptr);
    closech(ch_);
  }
  removefile(path_);
  dropslot(slot_);
  path_.clear();
}

bool PendingFile::keep(const std::string& finalpath) {
  if (path_.empty()) return false;
  settlewrites();
  if (isopen(ch_) && chname(ch_) == path_) {
    setfailaction(ch_, nullptr);
    bool ok = syncch(ch_);
    if (!closech(ch_) || !ok) return false;
  } else if (!syncpath(path_)) {
    return false;
  }
  FileStat old = statpath(finalpath);
  if (old.kind == Kind::regular) setmode(path_, old.mode);
  if (!renamefile(path_, finalpath)) return false;
  dropslot(slot_);
  path_.clear();
  return true;
}

void guardsignals() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onsignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : guarded) sigaddset(&sa.sa_mask, sig);
  for (int sig : guarded) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace kez
