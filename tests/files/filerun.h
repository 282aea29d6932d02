// Test support for the file table: a program of the suite run in a forked
// child of the test, in a folder of its own, with its keyboard a pipe the
// test answers from and its screen a pipe the test reads; every step the
// file layer takes counted, and one of them failed or turned into a signal.
// Before and after each run the folder is taken down entry by entry, and one
// invariant says whether the run kept every file the user had.
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/filesafe.h"
#include "common/fsstep.h"
#include "common/runend.h"
#include "tests/tempdir.h"

namespace kez::filetest {

namespace fs = std::filesystem;

// ---- one entry of a folder ----------------------------------------------------------

// What a name holds: a regular file with its bytes, a symbolic link with
// its target, a folder or a FIFO, with its inode and permission bits: a
// name that holds the same bytes in another file (a hard link broken, a
// file replaced by a copy) or with other permissions has changed.
struct Entry {
  char type = 0;  // 'f' file, 'l' link, 'd' folder, 'p' FIFO, 'o' other
  std::string body;  // a file's bytes, a link's target
  unsigned long long ino = 0;
  unsigned mode = 0;  // the permission bits
  bool operator==(const Entry& o) const {
    return type == o.type && body == o.body && ino == o.ino && mode == o.mode;
  }
};

// Every entry below the folder, by its path relative to it (a folder's own
// entries too; links are not followed).
using Tree = std::map<std::string, Entry>;

inline Tree taketree(const fs::path& dir) {
  Tree t;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path p = it->path();
    const std::string rel = p.lexically_relative(dir).string();
    struct stat sb {};
    if (::lstat(p.c_str(), &sb) != 0) continue;
    Entry e;
    e.ino = sb.st_ino;
    // A folder's bits are the test's to set (one the user may not write).
    if (!S_ISDIR(sb.st_mode)) e.mode = static_cast<unsigned>(sb.st_mode & 07777);
    if (S_ISLNK(sb.st_mode)) {
      e.type = 'l';
      e.body = fs::read_symlink(p).string();
    } else if (S_ISDIR(sb.st_mode)) {
      e.type = 'd';
    } else if (S_ISFIFO(sb.st_mode)) {
      e.type = 'p';
    } else if (S_ISREG(sb.st_mode)) {
      e.type = 'f';
      e.body = testutil::slurp(p.string());
    } else {
      e.type = 'o';
    }
    t[rel] = e;
  }
  return t;
}

// The name a write to `name` reaches in the tree: the end of its chain of
// links (each target relative to its link's folder), made or not.
inline std::string reach(const Tree& t, std::string name) {
  for (int hops = 0; hops < 16; ++hops) {
    auto it = t.find(name);
    if (it == t.end() || it->second.type != 'l') break;
    const fs::path target = it->second.body;
    name = target.is_absolute() ? target.string()
                                : (fs::path(name).parent_path() / target).lexically_normal().string();
  }
  return name;
}

// ---- the run ---------------------------------------------------------------------------

// One step of a run as the seam saw it, with the number of allocations
// (operator new) the run made after it, before its next step.
struct Step {
  FsStep kind;
  std::string path;
  long allocs = 0;
};

// What the seam does in the child: fail step `at` with `err`, or raise
// `sig` there (0: neither); `rofolder` names a folder the user may not
// write, whose missing names cannot be made and whose names cannot be
// renamed onto or removed (as for a user who is not root).
// A failure, once it came, stays, as a full disk or a folder the user may
// no longer write does: after a failed write or flush every write and flush
// fails; after a failed create or link every create and link in that
// folder does (a create of a name not there yet). A failed rename or unlink
// fails once.
// With `after` a signal planned at a rename comes just after it: where the
// signals are not held there, the rename is made first and the signal then
// handled; where they are held, it waits as it would. `watch` names that
// must never be seen as an empty file no run holds (another run would take
// it for the user's and lock it): each is tried at every step and whenever
// a file is made to hold a name.
// `secondname` is a name that a second run makes and finishes between this
// run's start and its hold: at this run's first create or link of that name,
// or of a name made beside it ("r.out.hold"), the file appears there with
// `secondbody`, closed and held by no one (with `secondmode`, when not 0,
// its permission bits). With `allocat` (a step, or 0
// for the run's start) the `allocnth`th allocation (operator new) after it
// throws std::bad_alloc, as when memory runs out there. `nofile` is the limit on open descriptors the run
// gets (0: as it is). `mustheld` names files the run must hold whenever it
// writes: at each write, flush and rename each that is a file is tried
// with a lock of its own. `runas`, when not -1, is the user the run runs
// as (a test that runs as root becomes another user in the child). With
// `nonameless` the run meets a file system
// that makes no file without a name (O_TMPFILE is refused, as FAT and some
// network file systems refuse it), so it takes its fallback.
// `change` is what another process does at one moment of the run (the
// moment stands for a delay there, a loaded machine): at the first step of
// a kind of `changesteps` on a name whose last component is `changeat` ("" for a
// step without a name: the cleaned control text's scratch file, made once
// the control file is open and before it is read), or, with `changelock`,
// when the run first locks such a name. The log then says what each name of
// `changenames` holds after it, for the folder the run started from.
struct StepPlan {
  long at = 0;
  int err = 0;
  int sig = 0;
  bool after = false;
  std::string rofolder;
  std::vector<std::string> watch;
  std::string secondname, secondbody;
  unsigned secondmode = 0;
  long allocat = -1;
  long allocnth = 1;
  int nofile = 0;
  std::vector<std::string> mustheld;
  int runas = -1;
  bool nonameless = false;
  std::function<void()> change;
  std::vector<FsStep> changesteps = {FsStep::create};
  bool changelock = false;
  std::string changeat;
  std::vector<std::string> changenames;
};

// A run's end as the test saw it.
struct Outcome {
  int status = -1;          // exit status, 128 + signal, or -1 when it hung
  std::string screen;       // the screen and the error stream together
  std::vector<Step> steps;  // every step the seam saw, in order
  bool hit = false;         // the planned step was reached
  long hitat = 0;           // the step it was reached at (from 1)
  int questions = 0;        // questions answered
  std::vector<std::string> unheld;  // watched names seen empty and not held
  std::vector<std::string> writtenunheld;  // names of mustheld the run did not hold at a write
  bool allocfailed = false;  // the planned allocation failed
  long allocsfirst = 0;      // allocations before the first step
  bool secondmade = false;   // the second run's file was made
  unsigned long long secondino = 0;
  unsigned secondmode = 0;
  bool changed = false;      // the plan's change came
  std::map<std::string, Entry> changedto;  // what each name of changenames held after it
  std::vector<std::string> changedgone;    // the names of changenames that held nothing
};

// ---- a file system without nameless files -----------------------------------------

// From now on this process, and every process it starts, finds that no
// folder makes a file without a name: every open with O_TMPFILE fails with
// EOPNOTSUPP, the answer of a file system that has none (the C library's
// tmpfile then makes a named file too). A filter on the system call
// (seccomp), so the programs' own code runs as it would there. False where
// the machine allows no such filter.
inline bool refusenameless() {
#if defined(__x86_64__)
  constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  // The low half of a 64-bit argument (both machines are little-endian).
  constexpr unsigned nr = offsetof(struct seccomp_data, nr);
  constexpr unsigned archat = offsetof(struct seccomp_data, arch);
  constexpr unsigned openatflags = offsetof(struct seccomp_data, args[2]);
  // O_TMPFILE is O_DIRECTORY with a bit of its own: that bit alone tells it.
  constexpr unsigned tmpbit = __O_TMPFILE & ~O_DIRECTORY;
#if defined(__NR_open)
  constexpr unsigned openflags = offsetof(struct seccomp_data, args[1]);
#endif
  struct sock_filter f[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, archat),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr),
#if defined(__NR_open)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, openflags),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpbit, 4, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, openatflags),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpbit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {static_cast<unsigned short>(sizeof f / sizeof f[0]), f};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#endif
}

// Why a run cannot be shown a file system without nameless files here
// ("" when it can): tried once, in a child.
inline const std::string& whynofallback() {
  static const std::string why = []() -> std::string {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!refusenameless()) ::_exit(2);
      const int fd = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      ::_exit(fd < 0 && errno == EOPNOTSUPP ? 0 : 3);
    }
    int ws = 0;
    if (pid < 0 || ::waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws)) return "no child process";
    if (WEXITSTATUS(ws) == 2) return "the machine allows no filter on system calls (seccomp)";
    if (WEXITSTATUS(ws) != 0) return "the filter on system calls did not refuse O_TMPFILE";
    return "";
  }();
  return why;
}

namespace detail {

inline StepPlan plan;
inline long stepcount = 0;
// The allocation seam (allocfail.cpp): operator new counts every allocation
// while `allocpaused` is clear (the hook's own are not the run's), and
// counts `allocdown` down: the one that brings it to 0 throws
// std::bad_alloc.
inline std::atomic<long> allocdown{0};
inline std::atomic<long> allocount{0};
inline std::atomic<bool> allocpaused{false};
inline bool seconddone = false;
inline int steplog = -1;
inline std::map<std::string, std::string> temps;  // a file's temporary file, as made
inline std::vector<std::string> seenunheld;

inline void logline(const std::string& line) {
  // A line the log cannot take is lost; the run goes on as it would.
  if (steplog >= 0) [[maybe_unused]] const ssize_t n = ::write(steplog, line.data(), line.size());
}

// True when the name is a file (an empty one, with emptyonly) that another
// process could lock now: no run holds it.
inline bool lockablenow(const std::string& name, bool emptyonly) {
  struct stat sb {};
  if (::stat(name.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || (emptyonly && sb.st_size != 0))
    return false;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) ::flock(fd, LOCK_UN);
  ::close(fd);
  return free;
}

// Each watched name that is an empty file which another process could lock
// now is one a second run would take for the user's.
inline void trywatched() {
  for (const std::string& name : plan.watch) {
    if (std::find(seenunheld.begin(), seenunheld.end(), name) != seenunheld.end()) continue;
    if (!lockablenow(name, true)) continue;
    seenunheld.push_back(name);
    logline("unheld " + name + "\n");
  }
}

inline void madehook(const std::string&) { trywatched(); }

// Each name of mustheld that is a file another process could lock now is
// one the run writes without holding it.
inline void trymustheld() {
  static std::vector<std::string> told;
  for (const std::string& name : plan.mustheld) {
    if (std::find(told.begin(), told.end(), name) != told.end()) continue;
    if (!lockablenow(name, false)) continue;
    told.push_back(name);
    logline("unheldwrite " + name + "\n");
  }
}

// The second run of the plan makes and finishes its file when this run
// first reaches for the name.
inline void secondrun(FsStep kind, const std::string& path) {
  if (plan.secondname.empty() || seconddone) return;
  if (kind != FsStep::create && kind != FsStep::link) return;
  const std::string base = fs::path(path).filename().string();
  if (base != plan.secondname && base.rfind(plan.secondname + ".", 0) != 0) return;
  seconddone = true;
  const int fd = ::open(plan.secondname.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, plan.secondbody.data(), plan.secondbody.size());
  if (plan.secondmode != 0) ::fchmod(fd, plan.secondmode);
  struct stat sb {};
  ::fstat(fd, &sb);
  ::close(fd);
  logline("made " + std::to_string(sb.st_ino) + " " + std::to_string(sb.st_mode & 07777) + "\n");
}

inline bool changedone = false;

// A file's bytes as hexadecimal digits, for a line of the log, and back.
inline std::string tohex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}
inline std::string fromhex(const std::string& h) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    bytes += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return bytes;
}

// The plan's change, once; then what each name it concerns holds.
inline void dochange() {
  changedone = true;
  plan.change();
  for (const std::string& name : plan.changenames) {
    struct stat sb {};
    if (::lstat(name.c_str(), &sb) != 0) {
      logline("gone " + name + "\n");
      continue;
    }
    char type = 'o';
    std::string body;
    if (S_ISLNK(sb.st_mode)) {
      type = 'l';
      body = fs::read_symlink(name).string();
    } else if (S_ISDIR(sb.st_mode)) {
      type = 'd';
    } else if (S_ISFIFO(sb.st_mode)) {
      type = 'p';
    } else if (S_ISREG(sb.st_mode)) {
      type = 'f';
      body = testutil::slurp(name);
    }
    const unsigned mode = S_ISDIR(sb.st_mode) ? 0 : static_cast<unsigned>(sb.st_mode & 07777);
    logline("entry " + name + " " + std::string(1, type) + " " + std::to_string(sb.st_ino) + " " +
            std::to_string(mode) + " " + tohex(body) + "\n");
  }
  logline("changed\n");
}

inline bool changeshere(const std::string& path) {
  return plan.change && !changedone && fs::path(path).filename().string() == plan.changeat;
}

// The lock seam in the child: the plan's change at its lock.
inline int lockplan(const std::string& path) {
  allocpaused = true;
  if (plan.changelock && changeshere(path)) dochange();
  allocpaused = false;
  return 0;
}

// The allocations since the last step, to the log.
inline void logallocs() {
  const long n = allocount.exchange(0);
  if (n > 0) logline("allocs " + std::to_string(n) + "\n");
}

inline bool sigheld(int sig) {
  sigset_t cur;
  sigemptyset(&cur);
  ::sigprocmask(SIG_BLOCK, nullptr, &cur);
  return sigismember(&cur, sig) == 1;
}

inline bool isdata(FsStep kind) { return kind == FsStep::write || kind == FsStep::flush; }

// The folder of a name as a step gives it.
inline std::string folderof(const std::string& path) {
  const std::string f = fs::path(path).parent_path().string();
  return f.empty() ? "." : f;
}

inline bool inrofolder(const std::string& path) {
  if (plan.rofolder.empty()) return false;
  return fs::path(path).parent_path().filename() == plan.rofolder;
}

// The failure that stays after the planned one: its kind of step and, for
// a step on a name, the folder.
inline bool failedbefore = false;
inline bool faileddata = false;
inline std::string failedfolder;

// A step on a name that a folder the user may not write refuses.
inline bool refusedin(FsStep kind, const std::string& path) {
  if (kind == FsStep::rename || kind == FsStep::link || kind == FsStep::unlink) return true;
  struct stat sb {};
  return kind == FsStep::create && ::lstat(path.c_str(), &sb) != 0;
}

// The seam's hook in the child: each step goes to the log, then the plan.
inline int stepplan(FsStep kind, const std::string& path) {
  logallocs();
  ++stepcount;
  logline(std::to_string(static_cast<int>(kind)) + " " + path + "\n");
  if (!plan.watch.empty()) trywatched();
  if (!plan.mustheld.empty() && kind != FsStep::create && kind != FsStep::link) trymustheld();
  secondrun(kind, path);
  if (!plan.changelock && changeshere(path) &&
      std::find(plan.changesteps.begin(), plan.changesteps.end(), kind) != plan.changesteps.end())
    dochange();
  if (kind == FsStep::create) {
    const std::size_t t = path.rfind(".tmp");
    if (t != std::string::npos) temps[path.substr(0, t)] = path;
  }
  if (inrofolder(path) && refusedin(kind, path)) return EACCES;
  if (failedbefore) {
    if (faileddata ? isdata(kind)
                   : (kind == FsStep::create || kind == FsStep::link) &&
                         folderof(path) == failedfolder && refusedin(kind, path))
      return plan.err;
  }
  if (stepcount != plan.at) return 0;
  logline("hit\n");
  if (plan.sig != 0) {
    if (plan.after && kind == FsStep::rename && !sigheld(plan.sig) && temps.count(path)) {
      ::rename(temps[path].c_str(), path.c_str());
      ::raise(plan.sig);
      return 0;
    }
    ::raise(plan.sig);
    return 0;
  }
  failedbefore =
      plan.err != 0 && (isdata(kind) || kind == FsStep::create || kind == FsStep::link);
  faileddata = isdata(kind);
  failedfolder = folderof(path);
  return plan.err;
}

// The hook itself: its own allocations are not counted, and the planned
// allocation failure is armed as it returns.
inline int stephook(FsStep kind, const std::string& path) {
  allocpaused = true;
  const int err = stepplan(kind, path);
  if (plan.allocat > 0 && stepcount == plan.allocat) allocdown = plan.allocnth;
  allocpaused = false;
  return err;
}

inline std::vector<Step> readsteps(const std::string& log, Outcome& out) {
  std::vector<Step> steps;
  std::istringstream in(testutil::slurp(log));
  std::string line;
  while (std::getline(in, line)) {
    if (line == "hit") {
      out.hit = true;
      out.hitat = static_cast<long>(steps.size());
      continue;
    }
    if (line == "allocfail") {
      out.allocfailed = true;
      continue;
    }
    if (line.rfind("allocs ", 0) == 0) {
      (steps.empty() ? out.allocsfirst : steps.back().allocs) += std::stol(line.substr(7));
      continue;
    }
    if (line == "changed") {
      out.changed = true;
      continue;
    }
    if (line.rfind("gone ", 0) == 0) {
      out.changedgone.push_back(line.substr(5));
      continue;
    }
    if (line.rfind("entry ", 0) == 0) {
      std::istringstream entry(line.substr(6));
      std::string name, type, hex;
      Entry e;
      entry >> name >> type >> e.ino >> e.mode >> hex;
      e.type = type.empty() ? 'o' : type[0];
      e.body = fromhex(hex);
      out.changedto[name] = e;
      continue;
    }
    if (line.rfind("made ", 0) == 0) {
      std::istringstream made(line.substr(5));
      made >> out.secondino >> out.secondmode;
      out.secondmade = true;
      continue;
    }
    if (line.rfind("unheldwrite ", 0) == 0) {
      out.writtenunheld.push_back(line.substr(12));
      continue;
    }
    if (line.rfind("unheld ", 0) == 0) {
      out.unheld.push_back(line.substr(7));
      continue;
    }
    const std::size_t sp = line.find(' ');
    steps.push_back({static_cast<FsStep>(std::stoi(line.substr(0, sp))), line.substr(sp + 1)});
  }
  return steps;
}

}  // namespace detail

// The program's body, run in the child as its main would run it.
using Body = std::function<int(const std::vector<std::string>&)>;

// What the test does at each question before it answers (its number from
// 1), and the answers ("" for the end of input at once).
// With `signal` the test sends that signal to the run at its first
// question instead of an answer.
struct Keyboard {
  std::function<void(int)> atquestion;
  std::string answer = "y\n";
  int signal = 0;
};

// Runs the body in a forked child in dir with the arguments; the step log
// is kept in `log` (outside dir). A child that does not end within a few
// seconds is killed and reported with status -1.
inline Outcome runchild(const fs::path& dir, const std::string& log, const Body& body,
                        const std::vector<std::string>& args, const StepPlan& plan,
                        const Keyboard& keys) {
  Outcome out;
  int screenfd[2], keyfd[2];
  if (::pipe(screenfd) != 0 || ::pipe(keyfd) != 0) return out;
  const int logfd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(keyfd[0], 0);
    ::dup2(screenfd[1], 1);
    ::dup2(screenfd[1], 2);
    for (int fd : {keyfd[0], keyfd[1], screenfd[0], screenfd[1]}) ::close(fd);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (plan.runas >= 0) {
      const auto id = static_cast<uid_t>(plan.runas);
      if (::setgid(static_cast<gid_t>(id)) != 0 || ::setuid(id) != 0) ::_exit(125);
    }
    if (plan.nonameless && !refusenameless()) ::_exit(126);
    int log = logfd;
    if (plan.nofile > 0) {
      // Only the keyboard, the screen and the log stay open (the log far
      // above the limit, where it takes none of the run's descriptors).
      log = ::dup2(logfd, 900);
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != log) ::close(fd);
      struct rlimit lim {};
      ::getrlimit(RLIMIT_NOFILE, &lim);
      lim.rlim_cur = static_cast<rlim_t>(plan.nofile);
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    resetstdchannels();
    setclock([] { return 1.8e9; });
    detail::plan = plan;
    detail::stepcount = 0;
    detail::steplog = log;
    detail::seconddone = false;
    detail::changedone = false;
    setfsstephook(detail::stephook);
    if (plan.changelock) setlockhook(detail::lockplan);
    if (!plan.watch.empty()) setmadehook(detail::madehook);
    detail::allocount = 0;
    if (plan.allocat == 0) detail::allocdown = plan.allocnth;
    const int status = runprogram([&] { return body(args); });
    detail::allocpaused = true;
    detail::logallocs();
    ::_exit(status);
  }
  ::close(logfd);
  ::close(screenfd[1]);
  ::close(keyfd[0]);
  int keys_w = keyfd[1];
  if (keys.answer.empty()) {
    ::close(keys_w);
    keys_w = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    struct pollfd pfd = {screenfd[0], POLLIN, 0};
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count());
    if (left <= 0 || ::poll(&pfd, 1, left) <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(screenfd[0]);
      if (keys_w >= 0) ::close(keys_w);
      out.status = -1;
      return out;
    }
    char buf[4096];
    const ssize_t n = ::read(screenfd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.screen.append(buf, static_cast<std::size_t>(n));
    const std::string prompt = "(Y/N) ";
    if (keys_w >= 0 && out.screen.size() >= prompt.size() &&
        out.screen.compare(out.screen.size() - prompt.size(), prompt.size(), prompt) == 0) {
      ++out.questions;
      if (keys.atquestion) keys.atquestion(out.questions);
      if (keys.signal != 0) {
        ::kill(pid, keys.signal);
        continue;
      }
      // A run that ended meanwhile reads no answer: it was written for nothing.
      [[maybe_unused]] const ssize_t n = ::write(keys_w, keys.answer.data(), keys.answer.size());
    }
  }
  ::close(screenfd[0]);
  if (keys_w >= 0) ::close(keys_w);
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  out.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  out.steps = detail::readsteps(log, out);
  return out;
}

}  // namespace kez::filetest
