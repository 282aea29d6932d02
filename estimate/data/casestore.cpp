// The in-memory store of prepared cases.
#include "estimate/data/casestore.h"

#include <unistd.h>

#include <limits>

#include "common/channels.h"

namespace kez {

namespace {

std::int64_t defaultlimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(pages) / 4 * static_cast<std::int64_t>(size);
}

template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

CaseStore::CaseStore() : limit_(defaultlimit()) {}

void CaseStore::reset(int ndist, int nintdim) {
  ndist_ = ndist;
  nintdim_ = nintdim;
  ncases_ = 0;
  streamed_ = false;
  heads_.clear();
  ints_.clear();
  vals_.clear();
  intoff_.assign(1, 0);
  valoff_.assign(1, 0);
}

std::int64_t CaseStore::bytes() const {
  auto b = [](const auto& v) {
    return static_cast<std::int64_t>(v.size() * sizeof(v[0]));
  };
  return b(heads_) + b(ints_) + b(vals_) + b(intoff_) + b(valoff_);
}

void CaseStore::stream(int ch, std::int64_t ncases) {
  streamed_ = true;
  ch_ = ch;
  ncases_ = ncases;
  release(heads_);
  release(ints_);
  release(vals_);
  release(intoff_);
  release(valoff_);
  reader_ = std::make_unique<Reader>();
  reader_->one = std::make_unique<CaseStore>();
  reader_->one->reset(ndist_, nintdim_);
}

const CaseStore& CaseStore::readnext(int filelvl, int scrlvl) const {
  Reader& r = *reader_;
  rdscrcase(ch_, ndist_, nintdim_, r.rd, filelvl, scrlvl);
  CaseStore& one = *r.one;
  one.reset(ndist_, nintdim_);
  const ScrCase& c = r.rd;
  one.add(c.h, ScrArrays{c.arr(1), c.arr(2), c.arr(3), c.arr(4), c.arr(5), c.arr(6),
                         Table<const float>(c.vals.data(), static_cast<std::int64_t>(c.vals.size()))});
  return one;
}

void CaseStore::rewind() const { rewindch(ch_); }

namespace {

template <class T>
void append(std::vector<T>& v, const Table<const T>& t, std::int64_t n) {
  if (n > 0) v.insert(v.end(), &t(1), &t(1) + n);
}

}  // namespace

void CaseStore::add(const ScrHead& hd, const ScrArrays& a) {
  const ScrHead& h = hd;
  const std::int64_t n = ndist_;
  if (streamed_) {
    ++ncases_;
    return;
  }
  const std::int64_t more =
      static_cast<std::int64_t>(sizeof(ScrHead)) +
      4 * (h.nmap() + 2 * n + h.noutcomes() + n + nintdim_ + 8 * n + h.nvals()) + 16;
  if (bytes() + more > limit_) {
    stream(chscratch, ncases_ + 1);
    return;
  }
  ++ncases_;
  heads_.push_back(h);
  append(ints_, a.mapmoel, h.nmap());
  append(ints_, a.distlevel, 2 * n);
  append(ints_, a.drawcode, h.noutcomes());
  append(ints_, a.distdraws, n);
  append(ints_, a.intdimuse, nintdim_);
  // The class codes, unpacked into their ndist x 8 matrix once.
  const std::size_t cls = ints_.size();
  ints_.resize(cls + static_cast<std::size_t>(8 * n));
  for (std::int64_t j = 1; j <= n; ++j) ints_[cls + static_cast<std::size_t>(j - 1)] = a.clspacked(j);
  pack6(2, ndist_, ints_.data() + cls);
  append(vals_, a.casevals, h.nvals());
  intoff_.push_back(static_cast<std::int64_t>(ints_.size()));
  valoff_.push_back(static_cast<std::int64_t>(vals_.size()));
}

void loadcases(int ch, std::int64_t ncases, int ndist, int nintdim, CaseStore& s, int filelvl,
               int scrlvl) {
  s.reset(ndist, nintdim);
  ScrCase c;
  for (std::int64_t k = 1; k <= ncases; ++k) {
    rdscrcase(ch, ndist, nintdim, c, filelvl, scrlvl);
    s.add(c.h, ScrArrays{c.arr(1), c.arr(2), c.arr(3), c.arr(4), c.arr(5), c.arr(6),
                         Table<const float>(c.vals.data(), static_cast<std::int64_t>(c.vals.size()))});
  }
  rewindch(ch);
}

}  // namespace kez
