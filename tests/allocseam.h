// Test support: memory that runs out on demand. A test binary replaces the
// global operator new with one that counts the allocations and, once armed,
// throws std::bad_alloc at the Nth from then on (and, when `persist` is set,
// at every one after it, as a machine whose memory is gone), so that a run
// meets an exhausted memory at a chosen point. Exactly one source file of a
// binary writes KEZ_DEFINE_ALLOCSEAM to define the replacement; unarmed it
// only passes every request to malloc.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "common/fsstep.h"
#include "common/runend.h"
#include "tests/childrun.h"
#include "tests/tempdir.h"

namespace kez::testutil {

using kez::FsStep;
using kez::setfsstephook;

struct AllocSeam {
  std::atomic<bool> armed{false};
  std::atomic<long> left{0};       // allocations until the failure
  std::atomic<bool> persist{false};
  std::atomic<long> count{0};      // allocations since the last arming
  std::atomic<long> failed{0};     // requests refused since the last arming
};

inline AllocSeam& allocseam() {
  static AllocSeam s;
  return s;
}

// The nth allocation from now on fails (n >= 1); with persist every later
// one fails too.
inline void armalloc(long n, bool persist) {
  AllocSeam& s = allocseam();
  s.count = 0;
  s.failed = 0;
  s.persist = persist;
  s.left = n;
  s.armed = true;
}

// Allocations succeed again; the counts stay for the test to read.
inline void disarmalloc() { allocseam().armed = false; }

// Starts counting without failing (to learn how many allocations a stretch
// of a run makes).
inline void countalloc() { armalloc(0x7fffffffL, false); }

// True when the request must fail; counts it.
inline bool allocfails() {
  AllocSeam& s = allocseam();
  if (!s.armed.load(std::memory_order_relaxed)) return false;
  ++s.count;
  const long left = --s.left;
  if (left == 0 || (left < 0 && s.persist)) {
    ++s.failed;
    return true;
  }
  return false;
}

// Arming at a step of the file layer: the steps that change what the
// folder holds (writes aside) are counted, and at step `at` the seam is
// armed to fail the `nth` allocation after it (and every later one with
// `persist`). `at` 0 only counts.
struct StepArming {
  int steps = 0;
  int at = 0;
  long nth = 1;
  bool persist = false;
};

inline StepArming& steparming() {
  static StepArming a;
  return a;
}

inline int armatstep(FsStep step, const std::string&) {
  StepArming& a = steparming();
  if (step == FsStep::write) return 0;
  if (++a.steps == a.at) armalloc(a.nth, a.persist);
  return 0;
}

// Sets the file layer's hook to armatstep, from step 0.
inline void armatstep(int at, long nth, bool persist) {
  steparming() = StepArming{0, at, nth, persist};
  setfsstephook(armatstep);
}

// What a program's body run with the seam armed did: its exit status, its
// screen, and the steps of the file layer it counted.
struct ArmedRun {
  int status = -1;
  std::string screen;
  int steps = 0;
};

// Runs body through runprogram in a child, in dir, with the seam armed at
// step `at` (0: only counting) and its screen in a file beside dir.
inline ArmedRun runarmed(const std::filesystem::path& dir, int at, long nth, bool persist,
                         const std::function<int()>& body) {
  const std::string o = dir.string() + ".screen", n = dir.string() + ".steps";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::close(fd);
    armatstep(at, nth, persist);
    const int st = runprogram(body);
    disarmalloc();
    setfsstephook(nullptr);
    put(n, std::to_string(steparming().steps));
    ::_exit(st);
  }
  ArmedRun r;
  r.status = waitchild(pid);
  r.screen = slurp(o);
  r.steps = std::atoi(slurp(n).c_str());
  std::filesystem::remove(o);
  std::filesystem::remove(n);
  return r;
}

}  // namespace kez::testutil

#define KEZ_DEFINE_ALLOCSEAM                                                        \
  void* operator new(std::size_t n) {                                               \
    if (kez::testutil::allocfails()) throw std::bad_alloc();                        \
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;                            \
    throw std::bad_alloc();                                                         \
  }                                                                                 \
  void* operator new[](std::size_t n) { return ::operator new(n); }                 \
  void* operator new(std::size_t n, const std::nothrow_t&) noexcept {               \
    if (kez::testutil::allocfails()) return nullptr;                                \
    return std::malloc(n != 0 ? n : 1);                                             \
  }                                                                                 \
  void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {           \
    return ::operator new(n, t);                                                    \
  }                                                                                 \
  void operator delete(void* p) noexcept { std::free(p); }                          \
  void operator delete[](void* p) noexcept { std::free(p); }                        \
  void operator delete(void* p, std::size_t) noexcept { std::free(p); }             \
  void operator delete[](void* p, std::size_t) noexcept { std::free(p); }           \
  void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }   \
  void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
