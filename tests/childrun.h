// Test support: a built program run as a child process in a folder, with its
// keyboard input from a file and its screen into a file or a pipe, or with
// its standard descriptors closed or its screen a pipe nobody reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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


}  // namespace kez::testutil
