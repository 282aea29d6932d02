// Test support: a built program run as a child process in a folder, with its
// keyboard input from a file and its screen into a file or a pipe, or with
// its standard descriptors closed or its screen a pipe nobody reads, or as
// another user than the test's own.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/tempdir.h"

namespace kez::testutil {

namespace fs = std::filesystem;

// In a child: replaces the process by the program with its arguments; a
// program that cannot be started ends the child with status 127.
[[noreturn]] inline void execprogram(const std::string& program,
                                     const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string exe = program;
  argv.push_back(exe.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  ::_exit(127);
}

// Starts a built program in dir with the keyboard input from `keys` and the
// screen into `screen`. The guarded signals start with their default action
// (as from a terminal), except that SIGXFSZ may be ignored; fsize, when not 0,
// limits the size of every file the program writes. With `pipeout` the screen
// goes to a pipe (a file-size limit does not apply to it) whose read end is
// stored there.
inline pid_t startchild(const std::string& program, const fs::path& dir,
                        const std::vector<std::string>& args, const fs::path& keys,
                        const fs::path& screen, rlim_t fsize = 0, bool ignorexfsz = false,
                        int* pipeout = nullptr) {
  int fds[2] = {-1, -1};
  if (pipeout != nullptr && ::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) ::signal(sig, SIG_DFL);
    if (ignorexfsz) ::signal(SIGXFSZ, SIG_IGN);
    if (fsize != 0) {
      struct rlimit rl = {fsize, fsize};
      if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(126);
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int in = ::open(keys.c_str(), O_RDONLY);
    int out = pipeout != nullptr ? fds[1]
                                 : ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    if (pipeout != nullptr) ::close(fds[0]);
    execprogram(program, args);
  }
  if (pipeout != nullptr) {
    ::close(fds[1]);
    *pipeout = fds[0];
  }
  return pid;
}

// How the standard descriptors of a child differ from startchild's.
struct ChildStd {
  std::vector<int> closed;  // of 0, 1 and 2: closed when the program starts
  bool deadpipe = false;    // the screen is a pipe whose reader has quit
  fs::path errors;          // the error stream's file ("": the test's own)
};

// Starts a built program as startchild does (keyboard from `keys`, screen
// into `screen`), with the standard descriptors changed as `io` says. Every
// signal the programs guard, SIGPIPE too, starts with its default action.
inline pid_t startchildstd(const std::string& program, const fs::path& dir,
                           const std::vector<std::string>& args, const fs::path& keys,
                           const fs::path& screen, const ChildStd& io) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE}) ::signal(sig, SIG_DFL);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int in = ::open(keys.c_str(), O_RDONLY);
    int out = -1;
    if (io.deadpipe) {
      int fds[2];
      if (::pipe(fds) != 0) ::_exit(126);
      ::close(fds[0]);
      out = fds[1];
    } else {
      out = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    int err = io.errors.empty() ? 2
                                : ::open(io.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd : {in, out, err})
      if (fd > 2) ::close(fd);
    for (int fd : io.closed) ::close(fd);
    execprogram(program, args);
  }
  return pid;
}

// True in a build with the address sanitizer, whose runtime needs address
// space and descriptors of its own: runs under a limit on either are then
// no test of the program.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

// Starts a built program in dir as startchild does (keyboard from `keys`,
// screen into `screen`), with only the standard descriptors open and the
// limit `resource` (RLIMIT_NOFILE, RLIMIT_AS, ...) set to `value`.
inline pid_t startlimited(const std::string& program, const fs::path& dir,
                          const std::vector<std::string>& args, const fs::path& keys,
                          const fs::path& screen, decltype(RLIMIT_NOFILE) resource,
                          rlim_t value) {
  pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(keys.c_str(), O_RDONLY);
    const int out = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    struct rlimit rl = {value, value};
    if (::setrlimit(resource, &rl) != 0) ::_exit(126);
    execprogram(program, args);
  }
  return pid;
}

// The exit status of the child, or 128 + the signal that ended it.
inline int waitchild(pid_t pid) {
  int ws = 0;
  if (::waitpid(pid, &ws, 0) != pid) return -1;
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// The exit status of the child (or 128 + its signal), or -1 once it has run
// for `limit` without ending: it is then killed.
inline int waitlimited(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int ws = 0;
    const pid_t got = ::waitpid(pid, &ws, WNOHANG);
    if (got == pid) return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    if (got < 0) return -2;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &ws, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A program run to its end with an empty keyboard: its status and screen.
struct ProgRun {
  int status = 0;
  std::string screen;
};

inline ProgRun runtoend(const std::string& exe, const fs::path& dir,
                        const std::vector<std::string>& args) {
  put((dir / "keys").string(), "");
  ProgRun r;
  r.status = waitchild(startchild(exe, dir, args, dir / "keys", dir / "screen"));
  r.screen = slurp((dir / "screen").string());
  return r;
}

// ---- a run as another user -------------------------------------------------------------

// A place where a test running as root runs built programs as an
// unprivileged user (nobody): a folder of its own that the user may reach
// whatever folder the tests were built and run in (a checkout in a private
// home folder, a private TMPDIR), holding a copy of each program the user
// is to run (bin/) and the folder the runs work in (run/, its mode the
// test's). Where the test cannot become the user, or finds no such folder,
// `why` says so and the test skips with it. Everything is removed with it.
class OtherUser {
 public:
  explicit OtherUser(const std::vector<std::string>& programs) {
    if (::geteuid() != 0) {
      why_ = "needs to run a program as another user: runs when the tests run as root";
      return;
    }
    if (const struct passwd* pw = ::getpwnam("nobody"); pw != nullptr && pw->pw_uid != 0) {
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
    std::string tried;
    for (const fs::path& top : candidates()) {
      if (settle(top, programs)) return;
      tried += (tried.empty() ? "" : ", ") + top.string();
    }
    if (why_.empty())
      why_ = "no folder that the user " + std::to_string(uid_) +
             " may reach and run a program in (tried " + tried + ")";
  }
  ~OtherUser() { drop(); }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  // Why programs cannot run as the user here ("" when they can).
  const std::string& why() const { return why_; }
  // The folder the runs work in (0777 unless the test changes it), and a
  // name in it.
  const fs::path& dir() const { return run_; }
  std::string file(const std::string& name) const { return (run_ / name).string(); }
  // The user's copy of a built program.
  std::string program(const std::string& built) const {
    return (base_ / "bin" / fs::path(built).filename()).string();
  }

  // Starts the user's copy of a built program as startchild does (keyboard
  // from `keys`, screen into `screen`, both opened as the test's own user),
  // then becomes the user, with no group of the test's, and runs it in dir.
  // The child ends with status 125 where it could not become the user, 126
  // where the folder cannot be entered.
  pid_t start(const std::string& built, const fs::path& dir, const std::vector<std::string>& args,
              const fs::path& keys, const fs::path& screen) const {
    const std::string exe = program(built);
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE}) ::signal(sig, SIG_DFL);
      int in = ::open(keys.c_str(), O_RDONLY);
      int out = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::close(in);
      ::close(out);
      if (!become(uid_, gid_)) ::_exit(125);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      execprogram(exe, args);
    }
    return pid;
  }

 private:
  uid_t uid_ = 65534;
  gid_t gid_ = 65534;
  fs::path base_, run_;
  std::string why_;

  // The system's temporary folders, the test's own first.
  static std::vector<fs::path> candidates() {
    std::vector<fs::path> c;
    std::error_code ec;
    const fs::path own = fs::temp_directory_path(ec);
    if (!ec) c.push_back(own);
    for (const char* d : {"/tmp", "/var/tmp", "/dev/shm"})
      if (c.empty() || c.front() != d) c.push_back(d);
    return c;
  }

  // Drops every privilege of root for the user: no supplementary group (a
  // group of root's would let it write what it may not), its group, then
  // its user.
  static bool become(uid_t uid, gid_t gid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 &&
           ::geteuid() == uid;
  }

  // Makes the place under top and tries it as the user: true when the user
  // may enter and write run/ and run each copy, and when the test cannot
  // become the user at all (`why` then says so: no other folder helps).
  bool settle(const fs::path& top, const std::vector<std::string>& programs) {
    std::string tmpl = (top / "kez_otheruser_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return false;
    base_ = tmpl;
    run_ = base_ / "run";
    std::error_code ec;
    fs::create_directory(base_ / "bin", ec);
    fs::create_directory(run_, ec);
    ::chmod(base_.c_str(), 0755);
    ::chmod((base_ / "bin").c_str(), 0755);
    ::chmod(run_.c_str(), 0777);
    for (const std::string& p : programs) {
      fs::copy_file(p, program(p), fs::copy_options::overwrite_existing, ec);
      if (ec || ::chmod(program(p).c_str(), 0755) != 0) {
        drop();
        return false;
      }
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!become(uid_, gid_)) ::_exit(2);
      if (::access(run_.c_str(), W_OK | X_OK) != 0) ::_exit(1);
      for (const std::string& p : programs)
        if (::access(program(p).c_str(), X_OK) != 0) ::_exit(1);
      ::_exit(0);
    }
    const int st = waitchild(pid);
    if (st == 0) return true;
    drop();
    if (st == 2)
      why_ = "cannot become the user " + std::to_string(uid_) +
             " (no permission to change user here)";
    return st == 2;  // no other folder helps
  }

  void drop() {
    if (base_.empty()) return;
    std::error_code ec;
    fs::permissions(run_, fs::perms::owner_all, ec);
    fs::remove_all(base_, ec);
    base_.clear();
    run_.clear();
  }
};


}  // namespace kez::testutil
