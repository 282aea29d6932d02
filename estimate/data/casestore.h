// The prepared cases held in memory for the likelihood: every case's header
// and arrays in a few contiguous runs (all headers, all integer arrays, all
// values) with an offset per case, the class codes unpacked once, so that an
// evaluation pass walks memory without reading, decoding or allocating.
#pragma once

#include <cstdint>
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
  // Empties the store for cases of ndist distributions and nintdim
  // integrated dimensions.
  void reset(int ndist, int nintdim);
  // Appends a case as it is written to the scratch data set (class codes
  // packed).
  void add(const ScrHead& h, const ScrArrays& a);
  // Number of cases held.
  std::int64_t size() const { return static_cast<std::int64_t>(heads_.size()); }
  // Case k, 1-based.
  CaseView at(std::int64_t k) const;

 private:
  int ndist_ = 0, nintdim_ = 0;
  std::vector<ScrHead> heads_;
  std::vector<std::int32_t> ints_;
  std::vector<float> vals_;
  std::vector<std::int64_t> intoff_{0}, valoff_{0};
};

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
