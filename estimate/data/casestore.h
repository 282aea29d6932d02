// The prepared cases held in memory for the likelihood: every case's header
// and arrays in a few contiguous runs (all headers, all integer arrays, all
// values) with an offset per case, the class codes unpacked once, so that an
// evaluation pass walks memory without reading, decoding or allocating.
// Cases that would not fit under the store's limit are not held: the store
// then reads them back from the scratch data set at every walk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/workspace.h"
#include "estimate/data/scratch.h"

namespace kez {

// One case as the evaluation reads it.
struct CaseView {
  const ScrHead* h = nullptr;
  Table<const std::int32_t> mapmoel;    // header word 24
  Table<const std::int32_t> distlevel;  // 2 ndist: levels, then parents
  Table<const std::int32_t> drawcode;   // T
  Table<const std::int32_t> distdraws;  // ndist
  Table<const std::int32_t> intdimuse;  // integrated dimensions
  Table<const std::int32_t> clscode;    // ndist x 8, class k in column k
  Table<const float> casevals;          // header word 17
};

class CaseStore {
 public:
  CaseStore();
  // Empties the store for cases of ndist distributions and nintdim
  // integrated dimensions (the limit stays).
  void reset(int ndist, int nintdim);
  // Appends a case as it is written to the scratch data set (class codes
  // packed). A case that would take the store past its limit frees the
  // store and turns it to streaming from the scratch data set: from then on
  // the store only counts the cases.
  void add(const ScrHead& h, const ScrArrays& a);
  // Number of cases held or streamed.
  std::int64_t size() const { return ncases_; }
  // Case k, 1-based (held cases only).
  CaseView at(std::int64_t k) const;

  // The most bytes the store's arrays may hold: by default a quarter of the
  // machine's physical memory (the arrays may hold up to twice their size
  // while they grow, and the rest of the run needs its own room).
  void setlimit(std::int64_t bytes) { limit_ = bytes; }
  std::int64_t limit() const { return limit_; }
  // The bytes the arrays hold.
  std::int64_t bytes() const;
  // Whether the cases are read from the scratch data set at every walk.
  bool streamed() const { return streamed_; }
  // Turns the store to streaming ncases cases from the scratch data set
  // on channel ch (rewound), freeing what it held.
  void stream(int ch, std::int64_t ncases);

  // Calls f(k, case k) for k = 1, 2, ... while it returns true. Held cases
  // are viewed in place; streamed ones are read from the channel one at a
  // time into buffers of the store's own (the view holds until the next
  // case) and the channel is rewound after the walk. A case that cannot be
  // read ends the run with the reader's message.
  template <class F>
  void each(int filelvl, int scrlvl, F&& f) const;

 private:
  // Reads the next case from the channel into the one-case store.
  const CaseStore& readnext(int filelvl, int scrlvl) const;
  void rewind() const;

  int ndist_ = 0, nintdim_ = 0;
  std::int64_t ncases_ = 0;
  std::int64_t limit_ = 0;
  bool streamed_ = false;
  int ch_ = 0;
  std::vector<ScrHead> heads_;
  std::vector<std::int32_t> ints_;
  std::vector<float> vals_;
  std::vector<std::int64_t> intoff_{0}, valoff_{0};
  // Streaming: the case as read and the one-case store it is put into.
  struct Reader {
    ScrCase rd;
    std::unique_ptr<CaseStore> one;
  };
  std::unique_ptr<Reader> reader_;
};

template <class F>
void CaseStore::each(int filelvl, int scrlvl, F&& f) const {
  if (!streamed_) {
    for (std::int64_t k = 1; k <= ncases_; ++k)
      if (!f(k, at(k))) return;
    return;
  }
  for (std::int64_t k = 1; k <= ncases_; ++k) {
    if (!f(k, readnext(filelvl, scrlvl).at(1))) break;
  }
  rewind();
}

inline CaseView CaseStore::at(std::int64_t k) const {
  CaseView v;
  const ScrHead& h = heads_[static_cast<std::size_t>(k - 1)];
  v.h = &h;
  const std::int32_t* p = ints_.data() + intoff_[static_cast<std::size_t>(k - 1)];
  const std::int64_t n = ndist_;
  auto take = [&p](std::int64_t len) {
    Table<const std::int32_t> t(p, len);
    p += len;
    return t;
  };
  v.mapmoel = take(h.nmap());
  v.distlevel = take(2 * n);
  v.drawcode = take(h.noutcomes());
  v.distdraws = take(n);
  v.intdimuse = take(nintdim_);
  v.clscode = take(8 * n);
  v.casevals = Table<const float>(vals_.data() + valoff_[static_cast<std::size_t>(k - 1)],
                                  h.nvals());
  return v;
}

// Reads ncases cases from the scratch data set on channel ch into the store
// and rewinds the channel. A case that cannot be read ends the run with the
// reader's message.
void loadcases(int ch, std::int64_t ncases, int ndist, int nintdim, CaseStore& s, int filelvl,
               int scrlvl);

}  // namespace kez
