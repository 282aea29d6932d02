// The work space region: one zeroed block of the work-space size, the ledger
// of bytes in use, and the bounds check of every table handed out. In builds
// with the address sanitizer the bytes that no live table covers (beyond the
// bytes in use, gaps and spare elements) are marked unusable, so that a table
// used after its phase was released, or written past its end into a gap, is
// reported.
#include "common/workspace.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KEZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEZ_ASAN 1
#endif
#endif
#ifdef KEZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace kez {

namespace {

void hide(std::byte* p, std::int64_t n) {
#ifdef KEZ_ASAN
  if (n > 0) __asan_poison_memory_region(p, static_cast<std::size_t>(n));
#else
  (void)p;
  (void)n;
#endif
}

void unhide(std::byte* p, std::int64_t n) {
#ifdef KEZ_ASAN
  if (n > 0) __asan_unpoison_memory_region(p, static_cast<std::size_t>(n));
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace

WorkSpace::WorkSpace(std::int64_t worksize) : size_(std::max<std::int64_t>(worksize, 0)) {
  // calloc of a large block maps fresh pages, which the system zeroes only
  // when they are first touched.
  region_ = static_cast<std::byte*>(std::calloc(static_cast<std::size_t>(size_) + 1, 1));
  if (region_ == nullptr) throw std::bad_alloc();
  hide(region_, size_);
}

WorkSpace::~WorkSpace() {
  unhide(region_, size_);
  std::free(region_);
}

void WorkSpace::take(const Layout& lay, InfoLevels lv, std::int64_t outcomes) {
  if (lay.faulty() || lay.base() != used_) bugstop(lv);
  if (!lay.fits(size_)) wsfull(size_, lay.used().value(), outcomes, lv);
  const std::int64_t end = lay.used().value();
  clear(used_, end);
  used_ = end;
}

void WorkSpace::release(const Mark& m) {
  assert(m.used <= used_);
  used_ = std::min(used_, m.used);
  hide(region_ + used_, touched_ - used_);
}

std::int64_t WorkSpace::expose(int elsize, std::int64_t start, std::int64_t count, InfoLevels lv) {
  // The piece covers bytes elsize (start - 1) up to elsize (start - 1 + count).
  const SpaceCount first = SpaceCount(elsize) * (SpaceCount(start) - 1);
  const SpaceCount end = first + SpaceCount(elsize) * count;
  if (start < 1 || count < 0 || !end.within(size_)) bugstop(lv);
  unhide(region_ + first.value(), end.value() - first.value());
  // The caller may write the piece: its bytes no longer count as untouched.
  touched_ = std::max(touched_, end.value());
  return first.value();
}

void WorkSpace::clear(std::int64_t from, std::int64_t to) {
  const std::int64_t dirty = std::min(to, touched_);
  if (dirty > from) {
    unhide(region_ + from, dirty - from);
    std::fill(region_ + from, region_ + dirty, std::byte{0});
    hide(region_ + from, dirty - from);
  }
}

}  // namespace kez
