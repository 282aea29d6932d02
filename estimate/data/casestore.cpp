// The in-memory store of prepared cases.
#include "estimate/data/casestore.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "common/channels.h"

namespace kez {

namespace {

// Returns a quarter of physical memory in bytes, or no limit when `sysconf` reports nothing
// usable. For example, 4,194,304 pages of 4096 bytes give 1,048,576 x 4096, which is 4 GiB. The
// page count is divided before the multiply.
std::int64_t defaultlimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(pages) / 4 * static_cast<std::int64_t>(size);
}

// Swapping with an empty vector gives up the capacity as well, which `clear` would keep.
template <class T>
void freeall(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// FNV-1a over the words of a shape.
std::uint64_t hashwords(const std::vector<std::int32_t>& w) {
  // These are the 64-bit FNV offset basis and prime. Each 32-bit word is folded in whole rather
  // than byte by byte.
  std::uint64_t x = 1469598103934665603ULL;
  for (const std::int32_t v : w) {
    x ^= static_cast<std::uint32_t>(v);
    x *= 1099511628211ULL;
  }
  return x;
}

// Header words 2 to 25: all but the ID and the weight.
constexpr std::size_t headfirst = 1, headlast = 24;

}  // namespace

// The shapes by hash; next chains shapes of the same hash.
struct CaseStore::ShapeIndex {
  // `first` holds, for each hash, the most recently added shape. `next[s]` leads to the earlier
  // shape of the same hash, and UINT32_MAX ends the chain.
  std::unordered_map<std::uint64_t, std::uint32_t> first;
  std::vector<std::uint32_t> next;
};

CaseStore::CaseStore() : limit_(defaultlimit()) {}
CaseStore::~CaseStore() = default;

// Frees every held record, shape, value chunk and key, and clears the value cursor. The case
// count, dimensions and streaming flag are left as they are.
void CaseStore::release() {
  freeall(recs_);
  freeall(shapes_);
  freeall(ints_);
  freeall(vals_);
  freeall(key_);
  valbytes_ = 0;
  vallast_ = valfirst_ = 0;
  valnext_ = nullptr;
  valleft_ = 0;
  index_.reset();
}

void CaseStore::reset(int ndist, int nintdim) {
  ndist_ = ndist;
  nintdim_ = nintdim;
  ncases_ = 0;
  streamed_ = false;
  // The first chunks stay (a one-case store reset for every case read
  // allocates nothing after the first).
  if (recs_.size() > 1) recs_.resize(1);
  if (vals_.size() > 1) vals_.resize(1);
  // When a value chunk exists, the cursor restarts at the start of the first chunk with its whole
  // length free.
  vallast_ = vals_.empty() ? 0 : valfirst_;
  valbytes_ = 0;
  valnext_ = vals_.empty() ? nullptr : vals_[0].get();
  valleft_ = static_cast<std::int64_t>(vallast_);
  shapes_.clear();
  ints_.clear();
  index_ = std::make_unique<ShapeIndex>();
}

// After this, `shapeof` only compares a case with the case before it, because the hash index is
// gone.
void CaseStore::seal() {
  index_.reset();
  freeall(key_);
  shapes_.shrink_to_fit();
  ints_.shrink_to_fit();
}

std::int64_t CaseStore::bytes() const {
  // A streamed store holds no cases, so it takes no bytes.
  if (streamed_) return 0;
  return static_cast<std::int64_t>(sizeof(CaseRec)) * ncases_ +
         static_cast<std::int64_t>(shapes_.size() * sizeof(Shape) + ints_.size() * sizeof(std::int32_t)) +
         valbytes_;
}

// `ncases_` is set before `release`, which leaves it alone. The one-case store takes the same
// `ndist_` and `nintdim_` so that `readnext` can fill it.
void CaseStore::stream(int ch, std::int64_t ncases) {
  streamed_ = true;
  ch_ = ch;
  ncases_ = ncases;
  release();
  reader_ = std::make_unique<Reader>();
  reader_->one = std::make_unique<CaseStore>();
  reader_->one->reset(ndist_, nintdim_);
}

// The reader's buffers are reused for every case. The returned store's case 1 holds only until the
// next call resets it.
const CaseStore& CaseStore::readnext(InfoLevels lv) const {
  Reader& r = *reader_;
  rdscrcase(ch_, ndist_, nintdim_, r.rd, lv);
  CaseStore& one = *r.one;
  one.reset(ndist_, nintdim_);
  const ScrCase& c = r.rd;
  one.add(c.h, ScrArrays{c.arr(1), c.arr(2), c.arr(3), c.arr(4), c.arr(5), c.arr(6),
                         Table<const float>(c.vals.data(), static_cast<std::int64_t>(c.vals.size()))});
  return one;
}

void CaseStore::rewind() const { rewindch(ch_); }

// Counts the int32 words of a case's shape, in the order `at` slices them. For example, ndist 2,
// nmap 10, T 3 and nintdim 1 give 10 + 4 + 3 + 2 + 1 + 16 = 36.
std::int64_t CaseStore::intlen(const ScrHead& h) const {
  const std::int64_t n = ndist_;
  return h.nmap() + 2 * n + h.noutcomes() + n + nintdim_ + 8 * n;
}

float* CaseStore::valroom(std::int64_t n) {
  if (n > valleft_) {
    // Chunks double from 16 KB up to 4 MB; a case larger than that has a
    // chunk of its own.
    const std::size_t len =
        std::max(vallast_ == 0 ? 4096 : std::min(maxvalchunk, 2 * vallast_), static_cast<std::size_t>(n));
    // The length of the first chunk is remembered so that `reset` can reuse it.
    if (vals_.empty()) valfirst_ = len;
    vallast_ = len;
    // Whatever was left in the previous chunk is abandoned, so no case's values cross a chunk
    // boundary.
    vals_.push_back(std::unique_ptr<float[]>(new float[len]));
    valnext_ = vals_.back().get();
    valleft_ = static_cast<std::int64_t>(len);
  }
  float* p = valnext_;
  valbytes_ += static_cast<std::int64_t>(sizeof(float)) * n;
  valnext_ += n;
  valleft_ -= n;
  return p;
}

namespace {

template <class T>
void append(std::vector<T>& v, const Table<const T>& t, std::int64_t n) {
  // An empty table is never indexed, because `&t(1)` is only taken when n > 0.
  if (n > 0) v.insert(v.end(), &t(1), &t(1) + n);
}

}  // namespace

std::uint32_t CaseStore::shapeof(const ScrHead& h, const ScrArrays& a) {
  const std::int64_t n = ndist_;
  // The words that make the shape: the header but for the ID and weight,
  // then the integer arrays with the class codes unpacked.
  key_.assign(h.w.begin() + headfirst, h.w.begin() + headlast + 1);
  // `at` marks where the integer arrays begin in `key_`. The header part holds headlast -
  // headfirst + 1 = 24 words.
  const std::size_t at = key_.size();
  append(key_, a.mapmoel, h.nmap());
  append(key_, a.distlevel, 2 * n);
  append(key_, a.drawcode, h.noutcomes());
  append(key_, a.distdraws, n);
  append(key_, a.intdimuse, nintdim_);
  // The n packed class words go at the front of 8n slots, and `pack6` unpacks them there.
  const std::size_t cls = key_.size();
  key_.resize(cls + static_cast<std::size_t>(8 * n));
  for (std::int64_t j = 1; j <= n; ++j) key_[cls + static_cast<std::size_t>(j - 1)] = a.clspacked(j);
  pack6(2, ndist_, key_.data() + cls);
  auto same = [&](std::uint32_t s) {
    const Shape& sh = shapes_[s];
    return std::equal(key_.begin(), key_.begin() + static_cast<std::ptrdiff_t>(at),
                      sh.h.w.begin() + headfirst) &&
           std::equal(key_.begin() + static_cast<std::ptrdiff_t>(at), key_.end(),
                      ints_.begin() + static_cast<std::ptrdiff_t>(sh.ints));
  };
  // Most often the shape of the case before.
  if (ncases_ > 1) {
    // `add` has already counted the new case, so `ncases_ - 1` is the case before it. When
    // `ncases_` is 1 there is no earlier case.
    const std::uint32_t prev = rec(ncases_ - 1).shape;
    if (same(prev)) return prev;
  }
  std::uint64_t hash = 0;
  if (index_) {
    hash = hashwords(key_);
    const auto it = index_->first.find(hash);
    if (it != index_->first.end()) {
      for (std::uint32_t s = it->second; s != UINT32_MAX; s = index_->next[s])
        if (same(s)) return s;
    }
  }
  const auto s = static_cast<std::uint32_t>(shapes_.size());
  Shape sh;
  sh.h = h;
  // Zeroing the ID and weight makes the shared header identical for every case of the shape. Each
  // case keeps its own ID and weight in its `CaseRec`.
  sh.h.id() = 0;
  sh.h.setweight(0.0f);
  sh.ints = ints_.size();
  shapes_.push_back(sh);
  ints_.insert(ints_.end(), key_.begin() + static_cast<std::ptrdiff_t>(at), key_.end());
  if (index_) {
    const auto [it, fresh] = index_->first.try_emplace(hash, s);
    index_->next.push_back(fresh ? UINT32_MAX : it->second);
    it->second = s;
    // Cases that seldom share a shape are not looked up any more.
    if (shapes_.size() > 1024 && 2 * shapes_.size() > static_cast<std::size_t>(ncases_)) index_.reset();
  }
  return s;
}

void CaseStore::add(const ScrHead& h, const ScrArrays& a) {
  if (streamed_) {
    ++ncases_;
    return;
  }
  // This is the most a case can add: a record, a new shape and 4 bytes per integer word and value.
  // The check therefore assumes the case brings a new shape.
  const std::int64_t more = static_cast<std::int64_t>(sizeof(CaseRec) + sizeof(Shape)) +
                            4 * (intlen(h) + h.nvals());
  if (bytes() + more > limit_) {
    // The limit-breaking case is counted by `ncases_ + 1` and is read back from the scratch data
    // set along with all the others.
    stream(chscratch, ncases_ + 1);
    return;
  }
  ++ncases_;
  const auto i = static_cast<std::size_t>(ncases_ - 1);
  // For example, case 5000 has i = 4999, which is slot 4999 - 4096 = 903 of chunk 1. A new chunk
  // of 4096 records is allocated only when i enters it.
  if ((i >> recbits) >= recs_.size()) recs_.push_back(std::unique_ptr<CaseRec[]>(new CaseRec[recchunk]));
  CaseRec& r = recs_[i >> recbits][i & (recchunk - 1)];
  r.shape = shapeof(h, a);
  r.id = h.id();
  r.wt = h.weight();
  float* v = valroom(h.nvals());
  if (h.nvals() > 0) std::memcpy(v, &a.casevals(1), sizeof(float) * static_cast<std::size_t>(h.nvals()));
  r.vals = v;
}

void loadcases(int ch, std::int64_t ncases, int ndist, int nintdim, CaseStore& s, InfoLevels lv) {
  s.reset(ndist, nintdim);
  ScrCase c;
  // The single `ScrCase` buffer is reused for every case read.
  for (std::int64_t k = 1; k <= ncases; ++k) {
    rdscrcase(ch, ndist, nintdim, c, lv);
    s.add(c.h, ScrArrays{c.arr(1), c.arr(2), c.arr(3), c.arr(4), c.arr(5), c.arr(6),
                         Table<const float>(c.vals.data(), static_cast<std::int64_t>(c.vals.size()))});
  }
  s.seal();
  rewindch(ch);
}

}  // namespace kez
