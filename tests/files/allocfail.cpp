// The allocation seam of the file table: the test program's own operator
// new and delete, over malloc and free. In a run's child they count the
// run's allocations and, once the step hook arms them, make the one planned
// throw std::bad_alloc, as when memory runs out at that point of the run.
// Every form that the sanitizers' runtime also gives is given here, so that
// each allocation is freed by the allocator that made it.
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "tests/files/filerun.h"

namespace {

void* allocate(std::size_t n) {
  using namespace kez::filetest::detail;
  if (!allocpaused.load(std::memory_order_relaxed)) {
    allocount.fetch_add(1, std::memory_order_relaxed);
    if (allocdown.load(std::memory_order_relaxed) > 0 && allocdown.fetch_sub(1) == 1) {
      static const char line[] = "allocfail\n";
      if (steplog >= 0) [[maybe_unused]] const ssize_t w = ::write(steplog, line, sizeof line - 1);
      throw std::bad_alloc();
    }
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The forms that must not throw pass the seam by: their callers (a
// temporary buffer of a sort) go on without the memory, as they would.
void* allocatequiet(std::size_t n) noexcept { return std::malloc(n == 0 ? 1 : n); }

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocatequiet(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocatequiet(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
