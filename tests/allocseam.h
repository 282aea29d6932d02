// Test support: memory that runs out on demand. A test binary replaces the
// global operator new with one that counts the allocations and, once armed,
// throws std::bad_alloc at the Nth from then on (and, when `persist` is set,
// at every one after it, as a machine whose memory is gone), so that a run
// meets an exhausted memory at a chosen point. Exactly one source file of a
// binary writes KEZ_DEFINE_ALLOCSEAM to define the replacement; unarmed it
// only passes every request to malloc.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace kez::testutil {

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
