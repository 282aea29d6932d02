// The prepared cases held in memory for the likelihood: every case's header
// and arrays in a few contiguous runs, the class codes unpacked once, so that
// an evaluation pass walks memory without reading, decoding or allocating.
// The header and integer arrays of a case (its mapped list, levels, draw
// codes, class codes) are mostly those of many others: each distinct set is
// held once, and a case keeps its ID, weight, values and the set it uses.
// Cases that would not fit under the store's limit are not held: the store
// then reads them back from the scratch data set at every walk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/scratch.h"

namespace kez {

// One case as the evaluation reads it. The header is the case's shape,
// shared by every held case of the same counts, starts, role and integer
// arrays: its ID and weight words are 0 there, the case's own are id and
// weight.
struct CaseView {
  const ScrHead* h = nullptr;
  std::int32_t id = 0;
  float weight = 1.0f;
  Table<const std::int32_t> mapmoel;    // header word 24
  Table<const std::int32_t> distlevel;  // 2 ndist: levels, then parents
  Table<const std::int32_t> drawcode;   // T
  Table<const std::int32_t> distdraws;  // ndist
  Table<const std::int32_t> intdimuse;  // integrated dimensions
  Table<const std::int32_t> clscode;    // ndist x 8, class k in column k
  Table<const float> casevals;          // header word 17
};

// What the store keeps of each held case besides its shape.
struct CaseRec {
  const float* vals = nullptr;  // its values
  std::int32_t id = 0;
  float wt = 1.0f;
  std::uint32_t shape = 0;  // 0-based, see CaseStore::shape
  std::int32_t spare = 0;
};

class CaseStore {
 public:
  CaseStore();
  ~CaseStore();
  CaseStore(const CaseStore&) = delete;
  CaseStore& operator=(const CaseStore&) = delete;
  // Empties the store for cases of ndist distributions and nintdim
  // integrated dimensions (the limit stays).
  void reset(int ndist, int nintdim);
  // Appends a case as it is written to the scratch data set (class codes
  // packed). A case that would take the store past its limit frees the
  // store and turns it to streaming from the scratch data set: from then on
  // the store only counts the cases.
  void add(const ScrHead& h, const ScrArrays& a);
  // Ends the adding: frees what only the adding needs.
  void seal();
  // Number of cases held or streamed.
  std::int64_t size() const { return ncases_; }
  // Case k, 1-based (held cases only).
  CaseView at(std::int64_t k) const;
  // What the store keeps of held case k besides its shape.
  const CaseRec& rec(std::int64_t k) const {
    const auto i = static_cast<std::size_t>(k - 1);
    return recs_[i >> recbits][i & (recchunk - 1)];
  }
  // The shapes held: cases of the same shape have the same header but for
  // the ID and weight, and the same integer arrays, viewed in one place.
  std::int64_t nshapes() const { return static_cast<std::int64_t>(shapes_.size()); }
  std::uint32_t shape(std::int64_t k) const { return rec(k).shape; }

  // The most bytes the store's arrays may hold: by default a quarter of the
  // machine's physical memory (the rest of the run needs its own room).
  void setlimit(std::int64_t bytes) { limit_ = bytes; }
  std::int64_t limit() const { return limit_; }
  // The bytes the held cases take: their records, values and shapes (the
  // chunks the records and values are kept in hold up to one more chunk).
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
  void each(InfoLevels lv, F&& f) const;

 private:
  // Records are kept in chunks of a fixed count and values in chunks that
  // no case straddles, so that nothing held is copied while the store
  // grows and nothing but the last chunk stands empty.
  static constexpr int recbits = 12;
  static constexpr std::size_t recchunk = std::size_t{1} << recbits;
  static constexpr std::size_t maxvalchunk = std::size_t{1} << 20;
  struct Shape {
    ScrHead h;
    std::size_t ints = 0;  // its integer arrays in ints_
  };
  // Reads the next case from the channel into the one-case store.
  const CaseStore& readnext(InfoLevels lv) const;
  void rewind() const;
  void release();
  // The shape of a case: an equal one already held, or a new one.
  std::uint32_t shapeof(const ScrHead& h, const ScrArrays& a);
  // Room for n values that no case shares a chunk boundary with.
  float* valroom(std::int64_t n);
  std::int64_t intlen(const ScrHead& h) const;

  int ndist_ = 0, nintdim_ = 0;
  std::int64_t ncases_ = 0;
  std::int64_t limit_ = 0;
  bool streamed_ = false;
  int ch_ = 0;
  std::vector<std::unique_ptr<CaseRec[]>> recs_;
  std::vector<Shape> shapes_;
  std::vector<std::int32_t> ints_;
  std::vector<std::unique_ptr<float[]>> vals_;
  std::int64_t valbytes_ = 0;  // values held
  std::size_t valfirst_ = 0, vallast_ = 0;  // lengths of the first and last chunks
  float* valnext_ = nullptr;
  std::int64_t valleft_ = 0;
  // Adding: the shapes by the hash of their words (chained through next),
  // dropped by seal or once shapes are seldom shared.
  struct ShapeIndex;
  std::unique_ptr<ShapeIndex> index_;
  std::vector<std::int32_t> key_;  // the words of the case being added
  // Streaming: the case as read and the one-case store it is put into.
  struct Reader {
    ScrCase rd;
    std::unique_ptr<CaseStore> one;
  };
  std::unique_ptr<Reader> reader_;
};

template <class F>
void CaseStore::each(InfoLevels lv, F&& f) const {
  if (!streamed_) {
    for (std::int64_t k = 1; k <= ncases_; ++k)
      if (!f(k, at(k))) return;
    return;
  }
  for (std::int64_t k = 1; k <= ncases_; ++k) {
    if (!f(k, readnext(lv).at(1))) break;
  }
  rewind();
}

inline CaseView CaseStore::at(std::int64_t k) const {
  CaseView v;
  const CaseRec& r = rec(k);
  const Shape& s = shapes_[r.shape];
  const ScrHead& h = s.h;
  v.h = &h;
  v.id = r.id;
  v.weight = r.wt;
  const std::int32_t* p = ints_.data() + s.ints;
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
  v.casevals = Table<const float>(r.vals, h.nvals());
  return v;
}

// Reads ncases cases from the scratch data set on channel ch into the store
// and rewinds the channel. A case that cannot be read ends the run with the
// reader's message.
void loadcases(int ch, std::int64_t ncases, int ndist, int nintdim, CaseStore& s, InfoLevels lv);

}  // namespace kez
