// The binary data set: records A and B of each observation and the trailer,
// written from the tables of a run and read back with every count checked
// against the record that holds it. The framing of the records is the
// channel layer's; every value is packed and unpacked here as little-endian
// bytes.
#include "common/dataset.h"

#include <algorithm>
#include <limits>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"

namespace kez {

namespace {

// The longest payload a record can have.
constexpr std::int64_t maxpayload = 0x7FFFFFFF;

// n words of `bytes` bytes each as a payload length; -1 when n is negative
// or the payload would be longer than a record can be.
std::int64_t paybytes(std::int64_t n, int bytes) {
  if (n < 0 || n > maxpayload / bytes) return -1;
  return n * bytes;
}

// a * b for non-negative a and b; -1 when the product passes maxpayload.
std::int64_t mulcap(std::int64_t a, std::int64_t b) {
  if (a < 0 || b < 0) return -1;
  if (b != 0 && a > maxpayload / b) return -1;
  return a * b;
}

// A fault of the caller: tables shorter than its own counts.
[[noreturn]] void callerfault() { bugstop({0, 1}); }

// The buffer of the records read, kept from one record to the next so that
// reading allocates only when a record is longer than all before it.
std::vector<unsigned char>& rdbuf() {
  static std::vector<unsigned char> buf;
  return buf;
}

// The room for record B when writing, kept the same way.
std::vector<unsigned char>& wrbuf() {
  static std::vector<unsigned char> buf;
  return buf;
}

// Reads the next record; false on a failed read or when its payload is not
// `want` bytes long (a negative want, from a size that cannot be, is never met).
bool readrec(int ch, std::int64_t want) {
  std::vector<unsigned char>& b = rdbuf();
  if (want < 0 || recread(ch, b) != Rd::ok) return false;
  return static_cast<std::int64_t>(b.size()) == want;
}

std::int32_t word(const unsigned char* p) { return static_cast<std::int32_t>(get32(p)); }

// Positions the channel before the eighth record from its end.
bool backeight(int ch) {
  if (!recseekend(ch)) return false;
  for (int i = 0; i < 8; ++i)
    if (!recback(ch)) return false;
  return true;
}

// Index (1-based) of a structure number in T5; 0 when it is not declared.
int structindex(const DsDesc& d, std::int32_t number) {
  const std::int64_t n = d.structno.size();
  const std::int32_t* v = d.structno.data();
  for (std::int64_t i = 0; i < n; ++i)
    if (v[i] == number) return static_cast<int>(i + 1);
  return 0;
}

}  // namespace

bool Payload::write(int ch) {
  const bool ok = recwrite(ch, bytes_.data(), bytes_.size());
  bytes_.clear();
  return ok;
}

// ---- writing ---------------------------------------------------------------------------

bool dswrobs(int ch, std::int32_t id, int nlev, const ObsView& obs,
             Table<const std::int32_t> structno) {
  const std::int64_t k = obs.k, s = obs.s, r = obs.valvec.size();
  const std::int64_t noff = nlev > 1 ? static_cast<std::int64_t>(nlev - 1) * k : 0;
  if (k < 0 || s < 0 || r > std::numeric_limits<std::int32_t>::max()) return false;
  if (structno.size() < k || obs.nodetab.size() < 2 * s || obs.lvloff.size() < noff)
    callerfault();

  // Record A.
  unsigned char a[16];
  put32(a, static_cast<std::uint32_t>(id));
  put32(a + 4, static_cast<std::uint32_t>(k));
  put32(a + 8, static_cast<std::uint32_t>(s));
  put32(a + 12, static_cast<std::uint32_t>(r));
  if (!recwrite(ch, a, sizeof a)) return false;

  // Record B: structure numbers, node table, level offsets, values.
  const std::int64_t words = k + 2 * s + noff + r;
  if (words > maxpayload / 4) return false;
  std::vector<unsigned char>& buf = wrbuf();
  buf.resize(static_cast<std::size_t>(words) * 4);
  unsigned char* p = buf.data();
  p = putwords(p, structno.data(), k);
  p = putwords(p, obs.nodetab.data(), 2 * s);
  p = putwords(p, obs.lvloff.data(), noff);
  putwords(p, obs.valvec.data(), r);
  return recwrite(ch, buf.data(), buf.size());
}

bool dswrtrailer(int ch, const StructTabs& st, const DsInfo& info) {
  const int nlev = st.nlev, nds = st.nds, nvars = info.nvars;
  const std::int64_t m1 = nlev > 1 ? nlev - 1 : 0;
  if (info.branchmax.size() < m1 * m1 || info.structno.size() < nds || st.depth.size() < nds ||
      info.names.size() < 8 * static_cast<std::int64_t>(nvars) || info.devcode.size() < nvars ||
      info.mean.size() < nvars || info.sd.size() < nvars || info.vmin.size() < nvars ||
      info.vmax.size() < nvars)
    callerfault();
  // Entry (s, l) of a structure-and-level table.
  auto tab = [&](Table<const std::int32_t> t, int s, int l) {
    const std::int64_t i = static_cast<std::int64_t>(s - 1) * nlev + l;
    if (i > t.size()) callerfault();
    return t(i);
  };
  Payload t;

  // T1: the creation date.
  t.text(info.date, 24);
  if (!t.write(ch)) return false;
  // T2: the version code.
  t.i32(info.version);
  if (!t.write(ch)) return false;
  // T3: the counts.
  t.i32(nds);
  t.i32(info.nobs);
  t.i32(nvars);
  t.i32(nlev);
  t.i32(info.maxr);
  t.i32(info.maxs);
  if (!t.write(ch)) return false;
  // T4: the branch maxima, row by row (i outer, j inner); empty with one level.
  for (int i = 1; i <= nlev - 1; ++i) {
    for (int j = 2; j <= nlev; ++j) t.i32(info.branchmax(static_cast<std::int64_t>(j - 2) * m1 + i));
  }
  if (!t.write(ch)) return false;
  // T5 and T6: declared structure numbers and depths.
  for (int s = 1; s <= nds; ++s) t.i32(info.structno(s));
  if (!t.write(ch)) return false;
  for (int s = 1; s <= nds; ++s) t.i32(st.depth(s));
  if (!t.write(ch)) return false;
  // T7: values per branch of each structure and level, built-ins included,
  // then where each block starts in the name list.
  for (int s = 1; s <= nds; ++s) {
    for (int l = 1; l <= st.depth(s); ++l) {
      const std::int64_t c = static_cast<std::int64_t>(tab(st.nvarlev, s, l)) + (l == 1 ? 2 : l == 2 ? 1 : 0);
      if (c > std::numeric_limits<std::int32_t>::max()) callerfault();
      t.i32(static_cast<std::int32_t>(c));
    }
  }
  for (int s = 1; s <= nds; ++s) {
    for (int l = 1; l <= st.depth(s); ++l) t.i32(tab(st.firstvar, s, l));
  }
  if (!t.write(ch)) return false;
  // T8: names, subtracted values, means, standard deviations, minima, maxima.
  for (int v = 1; v <= nvars; ++v)
    t.text(std::string_view(info.names.data() + 8 * static_cast<std::int64_t>(v - 1), 8), 8);
  for (int v = 1; v <= nvars; ++v) t.r32(info.devcode(v));
  for (const Table<const double>* x : {&info.mean, &info.sd, &info.vmin, &info.vmax}) {
    for (int v = 1; v <= nvars; ++v) t.f64((*x)(v));
  }
  return t.write(ch);
}

// ---- reading the trailer -------------------------------------------------------------

DsStatus rddshead(int ch, DsHead& h) {
  // T1, with one more try from the end.
  bool got = false;
  for (int attempt = 0; attempt < 2 && !got; ++attempt) {
    if (!backeight(ch)) return DsStatus::bad;
    got = readrec(ch, 24);
  }
  if (!got) return DsStatus::bad;
  const std::vector<unsigned char>& b = rdbuf();
  h.date.assign(b.begin(), b.end());

  // T2: the version.
  if (!readrec(ch, 4)) return DsStatus::bad;
  h.vercode = word(b.data());
  h.version = dsversion(h.vercode);
  if (h.version < dsoldest) return DsStatus::oldversion;

  // T3: the counts. Every later record is sized by them, so they must be
  // counts a data set can have.
  if (!readrec(ch, 24)) return DsStatus::bad;
  h.nds = word(b.data());
  h.nobs = word(b.data() + 4);
  h.nvars = word(b.data() + 8);
  h.nlev = word(b.data() + 12);
  h.maxr = word(b.data() + 16);
  h.maxs = word(b.data() + 20);
  if (h.nds < 1 || h.nobs < 0 || h.nvars < 0 || h.nlev < 1 || h.maxr < 0 || h.maxs < 0)
    return DsStatus::bad;
  // Records T4, T5 and T8 must be able to hold what T3 says.
  if (paybytes(mulcap(h.nlev - 1, h.nlev - 1), 4) < 0 || paybytes(h.nds, 4) < 0 ||
      paybytes(h.nvars, 44) < 0)
    return DsStatus::bad;
  return DsStatus::ok;
}

DsStatus rddsdesc(int ch, const DsHead& h, DsDescTabs t) {
  const std::int64_t nlev = h.nlev, nds = h.nds, nvars = h.nvars;
  const std::int64_t m1 = nlev - 1;
  if (t.branchmax.size() < m1 * m1 || t.structno.size() < nds || t.depth.size() < nds ||
      t.varcount.size() < nlev * nds || t.varfirst.size() < nlev * nds ||
      t.names.size() < 8 * nvars)
    callerfault();
  const bool stats = t.devcode.size() > 0;
  if (stats && (t.devcode.size() < nvars || t.mean.size() < nvars || t.sd.size() < nvars ||
                t.vmin.size() < nvars || t.vmax.size() < nvars))
    callerfault();
  const std::vector<unsigned char>& b = rdbuf();

  // T4: the branch maxima, row by row into the table's columns.
  std::fill(t.branchmax.data(), t.branchmax.data() + m1 * m1, 0);
  if (!readrec(ch, paybytes(m1 * m1, 4))) return DsStatus::bad;
  const unsigned char* p = b.data();
  for (std::int64_t i = 1; i <= m1; ++i) {
    for (std::int64_t j = 2; j <= nlev; ++j, p += 4) {
      const std::int32_t v = word(p);
      if (v < 0) return DsStatus::bad;
      t.branchmax((j - 2) * m1 + i) = v;
    }
  }
  // T5 and T6: structure numbers and depths.
  if (!readrec(ch, 4 * nds)) return DsStatus::bad;
  getwords(b.data(), t.structno.data(), nds);
  if (!readrec(ch, 4 * nds)) return DsStatus::bad;
  getwords(b.data(), t.depth.data(), nds);
  std::int64_t blocks = 0;
  for (std::int64_t s = 1; s <= nds; ++s) {
    if (t.depth(s) < 1 || t.depth(s) > nlev) return DsStatus::bad;
    blocks += t.depth(s);
  }
  // T7: per structure and level the values of one branch and the first
  // name of the block; every block lies inside the name list.
  if (!readrec(ch, paybytes(2 * blocks, 4))) return DsStatus::bad;
  p = b.data();
  const unsigned char* q = p + 4 * blocks;
  for (std::int64_t s = 1; s <= nds; ++s) {
    for (std::int64_t l = 1; l <= t.depth(s); ++l, p += 4, q += 4) {
      const std::int64_t count = word(p), first = word(q);
      if (count < 0 || first < 1 || first + count - 1 > nvars) return DsStatus::bad;
      t.varcount((s - 1) * nlev + l) = static_cast<std::int32_t>(count);
      t.varfirst((s - 1) * nlev + l) = static_cast<std::int32_t>(first);
    }
  }
  // T8: the names, then the subtracted values and the statistics.
  if (!readrec(ch, 44 * nvars)) return DsStatus::bad;
  if (nvars > 0) std::memcpy(t.names.data(), b.data(), static_cast<std::size_t>(8 * nvars));
  if (stats) {
    p = getwords(b.data() + 8 * nvars, t.devcode.data(), nvars);
    for (Table<double>* x : {&t.mean, &t.sd, &t.vmin, &t.vmax}) {
      for (std::int64_t v = 1; v <= nvars; ++v, p += 8) (*x)(v) = std::bit_cast<double>(get64(p));
    }
  }
  return DsStatus::ok;
}

DsDesc dsdesc(const DsHead& h, const DsDescTabs& t) {
  DsDesc d;
  d.nlev = h.nlev;
  d.nobs = h.nobs;
  d.maxr = h.maxr;
  d.maxs = h.maxs;
  // With one level the branches of an observation are its records, which no
  // maximum counts; its node table bounds them.
  d.maxk = h.nlev > 1 ? t.branchmax(1) : std::max<std::int64_t>(0, d.maxs - 2);
  d.date = h.date;
  d.structno = t.structno.sub(1, h.nds);
  d.depth = t.depth.sub(1, h.nds);
  d.varcount = t.varcount.sub(1, static_cast<std::int64_t>(h.nlev) * h.nds);
  return d;
}

// ---- reading the observations ------------------------------------------------------------

DsStatus rddsrec(int ch, const DsDesc& d, const DsRecA& a, DsObsRoom room) {
  const std::int64_t nlev = d.nlev, k = a.k, s = a.s, r = a.r;
  const std::int64_t noff = nlev > 1 ? (nlev - 1) * k : 0;
  // 1. The counts of record A against the trailer and the room, before
  // anything is read.
  if (k < 0 || s < k + 2 || r < 0 || k > d.maxk || s > d.maxs || r > d.maxr) return DsStatus::bad;
  if (k > room.structno.size() || 2 * s > room.nodetab.size() || noff > room.lvloff.size() ||
      r > room.valvec.size() || (room.stidx.size() > 0 && k > room.stidx.size()))
    return DsStatus::bad;

  // 2. Record B, exactly as long as the counts make it.
  if (!readrec(ch, paybytes(k + 2 * s + noff + r, 4))) return DsStatus::bad;
  const unsigned char* p = rdbuf().data();
  p = getwords(p, room.structno.data(), k);
  p = getwords(p, room.nodetab.data(), 2 * s);
  p = getwords(p, room.lvloff.data(), noff);
  getwords(p, room.valvec.data(), r);

  // 3. The tree must be one the writer can have made.
  if (!nodetabok(a.k, a.s, room.nodetab)) return DsStatus::bad;

  // 4. Each branch's structure is declared, and the level offsets are those
  // of the tree with the block sizes of T7, the last block ending at R.
  const std::int32_t* nt = room.nodetab.data();
  const std::int32_t* off = room.lvloff.data();
  auto count = [&](int sx, std::int64_t l) -> std::int64_t {
    return d.varcount((sx - 1) * nlev + l);
  };
  std::int64_t pos = 0;
  for (std::int64_t b = 1; b <= k; ++b) {
    const int sx = structindex(d, room.structno(b));
    if (sx == 0) return DsStatus::bad;
    if (room.stidx.size() > 0) room.stidx(b) = sx;
    const int depth = d.depth(sx);
    if (b == 1) pos = count(sx, 1);
    if (nlev == 1) continue;
    const std::int32_t* row = off + (nlev - 1) * (b - 1);  // row[l-2]
    // Level 2: _branch2 and the level-2 values.
    if (row[0] != (depth >= 2 ? pos : 0)) return DsStatus::bad;
    pos += depth >= 2 ? count(sx, 2) : 1;
    // Levels 3..depth: the values of every record of the level in the branch.
    const int path[2] = {1, static_cast<int>(b)};
    for (int l = 3; l <= nlev; ++l) {
      if (l > depth) {
        if (row[l - 2] != 0) return DsStatus::bad;
        continue;
      }
      if (row[l - 2] != pos) return DsStatus::bad;
      pos += count(sx, l) * branchsize(2, path, l, a.s, nt);
      if (pos > r) return DsStatus::bad;
    }
    // Nothing lies below the branch's deepest level.
    if (depth >= 2 && depth < nlev && branchsize(2, path, depth + 1, a.s, nt) != 0)
      return DsStatus::bad;
  }
  if (k == 0 && d.varcount.size() > 0) pos = d.varcount(1);
  if (pos != r) return DsStatus::bad;
  return DsStatus::ok;
}

DsStatus rddsobs(int ch, const DsDesc& d, std::int64_t n, DsObsRoom room, DsRecA& a) {
  if (n < 1 || n > d.nobs) return DsStatus::bad;
  if (!readrec(ch, 16)) return DsStatus::bad;
  const unsigned char* p = rdbuf().data();
  a.id = word(p);
  a.k = word(p + 4);
  a.s = word(p + 8);
  a.r = word(p + 12);
  const DsStatus st = rddsrec(ch, d, a, room);
  if (st != DsStatus::ok) return st;
  // The last observation is followed by the trailer.
  if (n == d.nobs) {
    if (!readrec(ch, 24) ||
        std::string_view(reinterpret_cast<const char*>(rdbuf().data()), 24) != d.date ||
        !recback(ch))
      return DsStatus::bad;
  }
  return DsStatus::ok;
}

ObsView obsview(const DsObsRoom& room, const DsRecA& a, int nlev) {
  ObsView v;
  v.k = a.k;
  v.s = a.s;
  v.valvec = room.valvec.sub(1, a.r);
  v.nodetab = room.nodetab.sub(1, 2 * static_cast<std::int64_t>(a.s));
  v.lvloff = room.lvloff.sub(1, nlev > 1 ? static_cast<std::int64_t>(nlev - 1) * a.k : 0);
  v.stidx = room.stidx.sub(1, a.k);
  return v;
}

// ---- a whole trailer -------------------------------------------------------------------

DsDescTabs DsTrailer::tabs() {
  auto t32 = [](std::vector<std::int32_t>& v) {
    return Table<std::int32_t>(v.data(), static_cast<std::int64_t>(v.size()));
  };
  auto t64 = [](std::vector<double>& v) {
    return Table<double>(v.data(), static_cast<std::int64_t>(v.size()));
  };
  DsDescTabs t;
  t.branchmax = t32(branchmax);
  t.structno = t32(structno);
  t.depth = t32(depth);
  t.varcount = t32(varcount);
  t.varfirst = t32(varfirst);
  t.names = Table<char>(names.data(), static_cast<std::int64_t>(names.size()));
  t.devcode = Table<float>(devcode.data(), static_cast<std::int64_t>(devcode.size()));
  t.mean = t64(mean);
  t.sd = t64(sd);
  t.vmin = t64(vmin);
  t.vmax = t64(vmax);
  return t;
}

DsDesc DsTrailer::desc() { return dsdesc(head, tabs()); }

DsStatus rddstrailer(int ch, DsTrailer& t) {
  DsStatus st = rddshead(ch, t.head);
  if (st != DsStatus::ok) return st;
  const DsHead& h = t.head;
  // The records after T3 must be as long as its counts say before room is
  // made for them: a cut or damaged file must not ask for memory it does
  // not hold.
  const std::int64_t want[5] = {paybytes(mulcap(h.nlev - 1, h.nlev - 1), 4), 4LL * h.nds,
                                4LL * h.nds, -1, 44LL * h.nvars};
  for (int i = 0; i < 5; ++i) {
    std::vector<unsigned char>& b = rdbuf();
    if (recread(ch, b) != Rd::ok) return DsStatus::bad;
    if (want[i] >= 0 && static_cast<std::int64_t>(b.size()) != want[i]) return DsStatus::bad;
  }
  for (int i = 0; i < 5; ++i)
    if (!recback(ch)) return DsStatus::bad;
  const auto m1 = static_cast<std::size_t>(h.nlev - 1);
  const auto nds = static_cast<std::size_t>(h.nds), nlev = static_cast<std::size_t>(h.nlev);
  const auto nvars = static_cast<std::size_t>(h.nvars);
  t.branchmax.assign(m1 * m1, 0);
  t.structno.assign(nds, 0);
  t.depth.assign(nds, 0);
  t.varcount.assign(nlev * nds, 0);
  t.varfirst.assign(nlev * nds, 0);
  t.names.assign(8 * nvars, ' ');
  t.devcode.assign(nvars, 0.0f);
  for (auto* x : {&t.mean, &t.sd, &t.vmin, &t.vmax}) x->assign(nvars, 0.0);
  st = rddsdesc(ch, h, t.tabs());
  if (st != DsStatus::ok) return st;
  rewindch(ch);
  return DsStatus::ok;
}

// ---- messages ----------------------------------------------------------------------------

void dsreadfail(std::string_view fname, InfoLevels lv) {
  std::string name(fname);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  msgroute(lv, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR encountered in '" + name + "'.");
  });
  endrun(1);
}

void dsobsfail(std::int64_t n, InfoLevels lv) {
  msgroute(lv, [&](int ch) {
    msg1int(ch, 72, true, "ERROR in reading the data set at observation ", n, ".");
  });
  endrun(1);
}

void dsoldversion(int version, InfoLevels lv) {
  // The version divided by 100 with two decimals in five columns, as the
  // data set's own version is shown (asterisks when it does not fit).
  const std::int64_t v = version;
  const std::int64_t a = v < 0 ? -v : v;
  std::string num = std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
  if (v < 0) num.insert(0, "-");
  if (num.size() > 5) num = "*****";
  num.insert(0, 5 - num.size(), ' ');
  msgroute(lv, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR:  the data were created with kezprep version" + num + ";");
    writeline(ch, "only version 1.00 and later is supported.");
  });
  endrun(1);
}

}  // namespace kez
