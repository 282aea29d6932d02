// The binary data set that kezprep writes. Every value goes to the file as
// little-endian bytes built here explicitly (32-bit integers, single and
// double precision reals, blank-padded names), so the file is the same on
// every platform; the framing of the records is the channel layer's.
#include "prep/dswriter.h"

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/dstree.h"
#include "common/runend.h"

namespace kez {

namespace {

// kezprep has no info levels: its messages go to the summary file (when it
// is open) and then to the screen.
constexpr int allch = 1;

// A state the reading of the observation should have excluded.
[[noreturn]] void internal() { bugstop(allch, allch); }

// A count or position stored back into a 32-bit table entry.
std::int32_t narrow(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    internal();
  return static_cast<std::int32_t>(v);
}

// ---- little-endian payloads --------------------------------------------------

inline void put32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Copies n 4-byte values (integers or single precision reals) as little-endian
// words; returns the byte after them. On a little-endian machine the words
// are already in file order and are copied as they stand.
template <class T>
unsigned char* putwords(unsigned char* p, const T* v, std::int64_t n) {
  static_assert(sizeof(T) == 4);
  if (n <= 0) return p;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, v, static_cast<std::size_t>(n) * 4);
  } else {
    for (std::int64_t i = 0; i < n; ++i) put32(p + 4 * i, std::bit_cast<std::uint32_t>(v[i]));
  }
  return p + 4 * n;
}

// The payload of one trailer record.
class Payload {
 public:
  void i32(std::int32_t v) {
    unsigned char b[4];
    put32(b, static_cast<std::uint32_t>(v));
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void r32(float v) {
    unsigned char b[4];
    put32(b, std::bit_cast<std::uint32_t>(v));
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void f64(double v) {
    unsigned char b[8];
    put64(b, std::bit_cast<std::uint64_t>(v));
    bytes_.insert(bytes_.end(), b, b + 8);
  }
  // A text cut or blank-padded to `width` characters.
  void text(std::string_view t, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      bytes_.push_back(static_cast<unsigned char>(i < t.size() ? t[i] : ' '));
  }
  // Writes the payload as one record; false on failure.
  bool write(int ch) {
    bool ok = recwrite(ch, bytes_.data(), bytes_.size());
    bytes_.clear();
    return ok;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// The room for record B, kept from one observation to the next so that the
// writer allocates only when an observation is larger than all before it.
std::vector<unsigned char>& obsbuffer() {
  static std::vector<unsigned char> buf;
  return buf;
}

// A write failure of an observation's records: the message, then the run ends.
[[noreturn]] void obsfail() {
  msgroute(allch, allch, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR encountered while writing the output data set.  Is there");
    writeline(ch, "sufficient space on the disk?  Does the data set already exist");
    writeline(ch, "and is it owned by someone else?");
  });
  endrun(1);
}

// A write failure of the trailer. The data set is incomplete, so the run
// ends here like any other failure to write it.
[[noreturn]] void trailerfail() {
  msgroute(allch, allch, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR encountered while writing the output data set.");
    writeline(ch, "Is there sufficient space on the disk?");
  });
  endrun(1);
}

// One level-2 branch's subbranch-count list.
inline const std::int32_t* column(const std::int32_t* subcounts, int bspace, int b) {
  return subcounts + static_cast<std::int64_t>(b - 1) * bspace;
}

// The walk shared by nbrlevel and cntstart: p-2 steps from m = 1 at the
// list's first entry, each summing the child counts of the m branches of one
// level into the number of branches of the next.
void countwalk(int p, const std::int32_t* list, int len, std::int64_t& m, std::int64_t& t) {
  m = 1;
  t = 1;
  for (int step = 1; step <= p - 2; ++step) {
    std::int64_t next = 0;
    for (std::int64_t i = t; i < t + m; ++i) {
      if (i >= 1 && i <= len) next += list[i - 1];
    }
    t += m;
    m = next;
  }
}

// Recursive part of maxbranch: visits every level-i branch below the
// positions b(1..i-1) (the deepest level turning fastest, like an odometer)
// and folds the counts of the levels below each into the maxima.
void visitlevel(int i, int nlev, std::int32_t* bm, int s, const std::int32_t* nodetab,
                std::int32_t* b) {
  const int nb = branchsize(i - 1, b, i, s, nodetab);
  for (b[i - 1] = 1; b[i - 1] <= nb; ++b[i - 1]) {
    for (int j = i + 1; j <= nlev; ++j) {
      const int n = branchsize(i, b, j, s, nodetab);
      if (n == 0) break;
      std::int32_t& e = bm[static_cast<std::int64_t>(j - 2) * (nlev - 1) + i - 1];
      if (n > e) e = n;
    }
    if (i < nlev - 1) visitlevel(i + 1, nlev, bm, s, nodetab, b);
  }
}

}  // namespace

// ---- subbranch-count lists ----------------------------------------------------

std::int64_t nbrlevel(int p, const std::int32_t* list, int len) {
  if (p <= 2) return 1;
  std::int64_t m, t;
  countwalk(p, list, len, m, t);
  return m;
}

std::int64_t cntstart(int p, const std::int32_t* list, int len) {
  if (p <= 2) return 0;
  std::int64_t m, t;
  countwalk(p, list, len, m, t);
  return t - 1;
}

// ---- tree description ---------------------------------------------------------

void nodetable(int nlev, int bspace, int k, int s, const std::int32_t* subcounts,
               const std::int32_t* stidx, const std::int32_t* depth,
               Table<std::int32_t> nodetab) {
  const std::int64_t ns = s;
  if (k < 0 || ns < static_cast<std::int64_t>(k) + 2 || 2 * ns > nodetab.size()) internal();
  std::int32_t* nt = nodetab.data();
  auto count = [&](std::int64_t n) -> std::int32_t& { return nt[n - 1]; };
  auto first = [&](std::int64_t n) -> std::int32_t& { return nt[ns + n - 1]; };

  // 1. The node above the tree and the observation's own node.
  count(1) = 1;
  first(1) = 2;
  count(2) = k;
  first(2) = 3;

  // 2. Two levels: the level-2 branches have no nodes below them.
  if (nlev <= 2) {
    if (ns != static_cast<std::int64_t>(k) + 2) internal();
    for (std::int64_t n = 3; n <= k + 2; ++n) {
      count(n) = 0;
      first(n) = 0;
    }
    return;
  }

  // 3. The level-2 nodes; children that are nodes themselves are numbered
  // from `next` on, level by level.
  std::int64_t next = static_cast<std::int64_t>(k) + 3;
  for (int b = 1; b <= k; ++b) {
    const std::int64_t n = b + 2;
    const int d = depth[stidx[b - 1] - 1];
    if (d <= 2) {
      count(n) = 0;
      first(n) = 0;
      continue;
    }
    if (bspace < 1) internal();
    const std::int32_t n3 = column(subcounts, bspace, b)[0];
    count(n) = n3;
    if (d == 3) {
      first(n) = 0;
    } else {
      first(n) = narrow(next);
      next += n3;
    }
  }

  // 4. The nodes of levels 3 .. nlev-1: all level-(p-1) branches of every
  // deep enough level-2 branch, before any branch of level p.
  std::int64_t n = static_cast<std::int64_t>(k) + 2;
  for (int p = 4; p <= nlev; ++p) {
    for (int b = 1; b <= k; ++b) {
      const int d = depth[stidx[b - 1] - 1];
      if (d < p) continue;
      const std::int32_t* list = column(subcounts, bspace, b);
      const std::int64_t m = nbrlevel(p - 1, list, bspace);
      const std::int64_t c0 = cntstart(p - 1, list, bspace);
      if (m < 0 || c0 + m > bspace || n + m > ns) internal();
      for (std::int64_t kk = 1; kk <= m; ++kk) {
        n += 1;
        const std::int32_t c = list[c0 + kk - 1];
        count(n) = c;
        if (c == 0 || d == p) {
          first(n) = 0;
        } else {
          first(n) = narrow(next);
          next += c;
        }
      }
    }
  }
  // The node count must be the one counted while the observation was read.
  if (n != ns || next != ns + 1) internal();
}

void mklvloff(int k, int nlev, int bspace, const std::int32_t* subcounts,
              const std::int32_t* nvarlev, const std::int32_t* depth, const std::int32_t* stidx,
              Table<std::int32_t> lvloff) {
  if (nlev <= 1 || k <= 0) return;
  if (static_cast<std::int64_t>(nlev - 1) * k > lvloff.size()) internal();
  std::int32_t* off = lvloff.data();
  // The running position runs through the whole observation: after _id,
  // _one and the level-1 values, branch after branch.
  std::int64_t pos = static_cast<std::int64_t>(nvarlev[(stidx[0] - 1) * nlev]) + 2;
  for (int b = 1; b <= k; ++b) {
    const int st = stidx[b - 1];
    const int d = depth[st - 1];
    const std::int32_t* nv = nvarlev + static_cast<std::int64_t>(st - 1) * nlev;  // nv[l-1]
    const std::int32_t* list = column(subcounts, bspace, b);
    std::int32_t* row = off + static_cast<std::int64_t>(nlev - 1) * (b - 1);  // row[l-2]
    // Level 2: _branch2 and the level-2 values of the branch.
    row[0] = d >= 2 ? narrow(pos) : 0;
    pos += static_cast<std::int64_t>(nv[1]) + 1;
    // Levels 3 .. d: the values of all level-l branches of b, one after the other.
    for (int l = 3; l <= nlev; ++l) {
      if (l <= d) {
        row[l - 2] = narrow(pos);
        pos += static_cast<std::int64_t>(nv[l - 1]) * nbrlevel(l, list, bspace);
      } else {
        row[l - 2] = 0;
      }
    }
  }
}

void maxbranch(int nlev, Table<std::int32_t> branchmax, int s, const std::int32_t* nodetab,
               Table<std::int32_t> bpos) {
  if (nlev <= 1) return;
  if (branchmax.size() < static_cast<std::int64_t>(nlev - 1) * (nlev - 1) ||
      bpos.size() < nlev - 1)
    internal();
  std::int32_t* bm = branchmax.data();
  std::int32_t* b = bpos.data();
  b[0] = 1;
  // Inside the observation as a whole.
  for (int j = 2; j <= nlev; ++j) {
    const int n = branchsize(1, b, j, s, nodetab);
    std::int32_t& e = bm[static_cast<std::int64_t>(j - 2) * (nlev - 1)];  // element (1, j)
    if (n > e) e = n;
  }
  // Inside every branch of levels 2 .. nlev-1.
  if (nlev > 2) visitlevel(2, nlev, bm, s, nodetab, b);
}

// ---- writing ------------------------------------------------------------------

void wrobs(std::int32_t id, int nlev, int k, int s, int r, const std::int32_t* structno,
           const std::int32_t* nodetab, const std::int32_t* lvloff, const float* valvec) {
  // Record A.
  unsigned char a[16];
  put32(a, static_cast<std::uint32_t>(id));
  put32(a + 4, static_cast<std::uint32_t>(k));
  put32(a + 8, static_cast<std::uint32_t>(s));
  put32(a + 12, static_cast<std::uint32_t>(r));
  if (!recwrite(chscratch, a, sizeof a)) obsfail();

  // Record B: structure numbers, node table, level offsets, values.
  const std::int64_t noff = nlev > 1 ? static_cast<std::int64_t>(nlev - 1) * k : 0;
  const std::int64_t words = static_cast<std::int64_t>(k) + 2 * static_cast<std::int64_t>(s) +
                             noff + static_cast<std::int64_t>(r);
  if (k < 0 || s < 0 || r < 0 || words > std::numeric_limits<std::int32_t>::max() / 4) obsfail();
  std::vector<unsigned char>& buf = obsbuffer();
  buf.resize(static_cast<std::size_t>(words) * 4);
  unsigned char* p = buf.data();
  p = putwords(p, structno, k);
  p = putwords(p, nodetab, 2 * static_cast<std::int64_t>(s));
  p = putwords(p, lvloff, noff);
  putwords(p, valvec, r);
  if (!recwrite(chscratch, buf.data(), buf.size())) obsfail();
}

void wrdsinfo(std::int32_t version, int nlev, int nds, std::int32_t nobs,
              const std::int32_t* branchmax, std::int32_t maxr, std::int32_t maxs, int nvars,
              const std::int32_t* structno, const std::int32_t* depth,
              const std::int32_t* nvarlev, const std::int32_t* firstvar, const double* mean,
              const double* sd, const double* vmin, const double* vmax, const float* devcode,
              const std::string* names, std::string_view date) {
  Payload t;
  auto put = [&] {
    if (!t.write(chscratch)) trailerfail();
  };

  // T1: the creation date.
  t.text(date, 24);
  put();
  // T2: the version code.
  t.i32(version);
  put();
  // T3: the counts.
  t.i32(nds);
  t.i32(nobs);
  t.i32(nvars);
  t.i32(nlev);
  t.i32(maxr);
  t.i32(maxs);
  put();
  // T4: the branch maxima, row by row (i outer, j inner); empty with one level.
  for (int i = 1; i <= nlev - 1; ++i) {
    for (int j = 2; j <= nlev; ++j) t.i32(branchmax[static_cast<std::int64_t>(j - 2) * (nlev - 1) + i - 1]);
  }
  put();
  // T5 and T6: declared structure numbers and depths.
  for (int st = 1; st <= nds; ++st) t.i32(structno[st - 1]);
  put();
  for (int st = 1; st <= nds; ++st) t.i32(depth[st - 1]);
  put();
  // T7: values per branch of each structure and level, built-ins included,
  // then where each block starts in the name list.
  for (int st = 1; st <= nds; ++st) {
    for (int l = 1; l <= depth[st - 1]; ++l) {
      const std::int64_t c = nvarlev[static_cast<std::int64_t>(st - 1) * nlev + l - 1];
      t.i32(narrow(c + (l == 1 ? 2 : l == 2 ? 1 : 0)));
    }
  }
  for (int st = 1; st <= nds; ++st) {
    for (int l = 1; l <= depth[st - 1]; ++l)
      t.i32(firstvar[static_cast<std::int64_t>(st - 1) * nlev + l - 1]);
  }
  put();
  // T8: names, subtracted values, means, standard deviations, minima, maxima.
  for (int v = 1; v <= nvars; ++v) t.text(names[v - 1], 8);
  for (int v = 1; v <= nvars; ++v) t.r32(devcode[v - 1]);
  for (const double* x : {mean, sd, vmin, vmax}) {
    for (int v = 1; v <= nvars; ++v) t.f64(x[v - 1]);
  }
  put();

  // The bytes still buffered must reach the file before it counts as written.
  if (!flushch(chscratch)) trailerfail();
  closech(chscratch);
}

}  // namespace kez
