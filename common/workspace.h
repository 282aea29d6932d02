// The work space as a ledger. The programs lay every variable-size table out
// in one work space of a fixed size and stop with wsfull when it is
// exhausted; the editions differ only in that size. WorkSpace is that one
// region of bytes: it keeps the exact byte accounting of the layouts (64-bit)
// and hands out typed, 1-based tables that view the region at the byte
// offsets the layout rules give. Going back to a mark frees nothing and
// allocates nothing; the next phase reuses the same bytes.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "common/fatal.h"
#include "common/infolevels.h"
#include "common/layout.h"

namespace kez {

// A 1-based view of n elements. Copies share the elements.
template <class T>
class Table {
 public:
  Table() = default;
  Table(T* p, std::int64_t n) : p_(p), n_(n) {}
  // A table converts to a read-only view of the same elements, which keeps
  // its length and bounds checks.
  template <class U>
    requires std::is_same_v<const U, T> && (!std::is_same_v<U, T>)
  Table(const Table<U>& t) : p_(t.data()), n_(t.size()) {}
  T& operator()(std::int64_t i) {
    assert(i >= 1 && i <= n_);
    return p_[i - 1];
  }
  const T& operator()(std::int64_t i) const {
    assert(i >= 1 && i <= n_);
    return p_[i - 1];
  }
  std::int64_t size() const { return n_; }
  // Pointer to element 1 (for routines that take plain 1-based arrays). A
  // read-only table hands out read-only elements only, here and below.
  T* data() { return p_; }
  const T* data() const { return p_; }
  std::span<T> span() { return {p_, static_cast<std::size_t>(n_)}; }
  std::span<const T> span() const { return {p_, static_cast<std::size_t>(n_)}; }
  // The view of elements first .. first + n - 1.
  Table sub(std::int64_t first, std::int64_t n) {
    assert(first >= 1 && n >= 0 && first - 1 + n <= n_);
    return Table(p_ + (first - 1), n);
  }
  Table<const T> sub(std::int64_t first, std::int64_t n) const {
    assert(first >= 1 && n >= 0 && first - 1 + n <= n_);
    return Table<const T>(p_ + (first - 1), n);
  }

 private:
  T* p_ = nullptr;
  std::int64_t n_ = 0;
};

// Element types a work space can be viewed as: plain values whose alignment
// divides their size, so that a piece that starts on a whole element of its
// size is aligned.
template <class T>
concept SpaceElement = std::is_trivially_copyable_v<T> && sizeof(T) % alignof(T) == 0 &&
                       alignof(T) <= alignof(std::max_align_t);

class WorkSpace {
 public:
  // The region of worksize bytes, all zero. Its pages are given by the
  // system as they are first written, so an edition whose space is mostly
  // unused costs only what it uses.
  explicit WorkSpace(std::int64_t worksize);
  ~WorkSpace();
  WorkSpace(const WorkSpace&) = delete;
  WorkSpace& operator=(const WorkSpace&) = delete;

  std::int64_t worksize() const { return size_; }
  std::int64_t workused() const { return used_; }

  // Carves n elements by wscarve's rule (first whole element after the bytes
  // in use, one spare element after the piece). The table is zeroed.
  template <SpaceElement T>
  Table<T> carve(std::int64_t n, InfoLevels lv) {
    const std::int64_t before = used_;
    const std::int64_t start =
        wscarve(static_cast<int>(sizeof(T)), n, used_, size_, lv);
    clear(before, used_);
    return view(Slot<T>{start, n}, lv);
  }

  // Takes a phase laid out from the bytes in use into the ledger: the bytes
  // in use become those after its last piece, and the bytes of its pieces are
  // zero. Stops through wsfull (with `outcomes` for its sentence) when the
  // layout passes the size; a faulty layout, or one laid out from another
  // count of bytes in use, is a fault of the program.
  void take(const Layout& lay, InfoLevels lv, std::int64_t outcomes = 0);

  // The table of a piece. The piece must lie inside the region (a fault of
  // the program otherwise); its contents are left as they are, so a phase
  // that restores its layout sees its tables again as it left them.
  template <SpaceElement T>
  Table<T> view(Slot<T> s, InfoLevels lv) {
    const std::int64_t first =
        expose(static_cast<int>(sizeof(T)), s.start, s.count, lv);
    return Table<T>(reinterpret_cast<T*>(region_ + first), s.count);
  }

  // The 1-based index of a table's first element in the view of its element
  // type (the position by which the layouts name a piece).
  template <SpaceElement T>
  std::int64_t startof(const Table<T>& t) const {
    const auto* p = reinterpret_cast<const std::byte*>(t.data());
    assert(p >= region_ && p <= region_ + size_);
    return (p - region_) / static_cast<std::int64_t>(sizeof(T)) + 1;
  }

  // A point of the ledger to come back to; release restores the bytes in use,
  // so that the tables taken after the mark are given up and their bytes are
  // taken again, zeroed, by the next carve. Nothing is allocated or freed.
  struct Mark {
    std::int64_t used;
  };
  Mark mark() const { return {used_}; }
  void release(const Mark& m);

 private:
  // Checks that the piece lies inside the region, makes its bytes usable and
  // returns the byte offset of its first element.
  std::int64_t expose(int elsize, std::int64_t start, std::int64_t count, InfoLevels lv);
  // Zeroes the bytes from .. to - 1 that may have been written before.
  void clear(std::int64_t from, std::int64_t to);

  std::int64_t size_;
  std::int64_t used_ = 0;
  // Bytes from here on have never been handed out and are still zero.
  std::int64_t touched_ = 0;
  std::byte* region_ = nullptr;
};

// A piece list names the pieces of a phase once, in layout order: called
// with a function `piece`, it calls piece(table, count) for every piece,
// where table is the Table<T> that receives the piece and count its number of
// elements. From that one list follow the layout (planpieces) and the tables
// (carvepieces).

// The layout of the pieces of a list placed by `rule` after `used` bytes.
template <class List>
Layout planpieces(std::int64_t used, PlaceRule rule, List&& list) {
  Layout lay(used);
  list([&]<class T>(Table<T>&, SpaceCount n) { lay.add<T>(n, rule); });
  return lay;
}

// Lays the pieces of a list out after the bytes in use, takes them into the
// ledger (stopping through wsfull when they do not fit) and sets every table
// of the list to its piece.
template <class List>
void carvepieces(WorkSpace& ws, PlaceRule rule, List&& list, InfoLevels lv,
                 std::int64_t outcomes = 0) {
  const Layout lay = planpieces(ws.workused(), rule, list);
  ws.take(lay, lv, outcomes);
  Layout again(lay.base());
  list([&]<class T>(Table<T>& t, SpaceCount n) {
    t = ws.view(again.add<T>(n, rule), lv);
  });
}

}  // namespace kez
