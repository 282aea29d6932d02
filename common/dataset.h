// The binary data set, writer and reader both: a sequential file of
// length-framed records, per observation record A (ID, K, S, R) and record B
// (structure numbers, node table, level offsets, values), then the eight
// trailer records T1 to T8 at the very end. Every word is little-endian on
// disk whatever the machine. The reader finds the trailer by stepping back
// eight records from the end and refuses a file whose framing, counts or
// record lengths do not agree, so that nothing read from it can lead a later
// walk outside its tables.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/dstree.h"
#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// ---- little-endian words ----------------------------------------------------------

inline void put32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t get64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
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

// The reverse of putwords: n words from p into v; returns the byte after them.
template <class T>
const unsigned char* getwords(const unsigned char* p, T* v, std::int64_t n) {
  static_assert(sizeof(T) == 4);
  if (n <= 0) return p;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(v, p, static_cast<std::size_t>(n) * 4);
  } else {
    for (std::int64_t i = 0; i < n; ++i) v[i] = std::bit_cast<T>(get32(p + 4 * i));
  }
  return p + 4 * n;
}

// The payload of one record, built value by value.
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
  std::size_t size() const { return bytes_.size(); }
  // Writes the payload as one record on the channel and empties it; false on
  // a write failure.
  bool write(int ch);

 private:
  std::vector<unsigned char> bytes_;
};

// ---- the version rule ---------------------------------------------------------------

// kezprep writes its version times 10 plus 5 (2095 for 2.09). A reader takes
// a code above 999 divided by 10, so that the version is the program version
// times 100; a version below 100 (1.00) is too old to be read.
inline int dsversion(std::int32_t code) { return code > 999 ? code / 10 : code; }
inline constexpr int dsoldest = 100;

// ---- writing ---------------------------------------------------------------------------

// Writes record A (ID, K, S, R) and record B (structure numbers, node table,
// level offsets, values) of one observation. The view's tables give the
// counts: R is the length of the value vector; the node table must hold 2S
// entries, the level offsets (nlev-1)K, structno K. False on a write failure,
// or when the record would be longer than a record can be.
bool dswrobs(int ch, std::int32_t id, int nlev, const ObsView& obs,
             Table<const std::int32_t> structno);

// What the trailer holds besides the structure tables.
struct DsInfo {
  std::int32_t version = 0;             // T2, the version code
  std::int32_t nobs = 0;                // observations written
  std::int32_t maxr = 0;                // the largest R
  std::int32_t maxs = 0;                // the largest S
  int nvars = 0;                        // entries of the name table
  Table<const std::int32_t> branchmax;  // (NLEV-1)^2 maxima, (i, j) at (j-2)(NLEV-1)+i
  Table<const std::int32_t> structno;   // NDS declared structure numbers (0 when none)
  Table<const char> names;              // NVARS names of 8 characters, blank-padded
  Table<const float> devcode;           // NVARS values subtracted from the variables
  Table<const double> mean, sd, vmin, vmax;  // NVARS statistics of the raw values
  std::string_view date;                // the creation date, 24 characters
};

// Writes the trailer records T1 to T8 in order: date, version code, counts,
// branch maxima, structure numbers, depths, the values per branch of each
// structure and level (built-ins counted) with the name-table index of each
// block, names with subtracted values and statistics. Stops at the first
// record that cannot be written and returns false; flushing and closing are
// the caller's.
bool dswrtrailer(int ch, const StructTabs& st, const DsInfo& info);

// ---- reading ----------------------------------------------------------------------------

enum class DsStatus {
  ok,
  bad,        // a failed read, or a file whose records do not agree
  oldversion  // the version is below dsoldest
};

// T1 to T3.
struct DsHead {
  std::string date;          // 24 characters
  std::int32_t vercode = 0;  // as stored
  int version = 0;           // by the version rule
  int nds = 0;               // data structures
  std::int32_t nobs = 0;     // observations
  int nvars = 0;             // entries of the name list
  int nlev = 0;              // levels
  std::int32_t maxr = 0;     // largest number of values of one observation
  std::int32_t maxs = 0;     // largest node table of one observation
};

// Positions the channel after its last record, steps back eight records and
// reads T1 (with one more try from the end when that read fails), T2 and T3.
// The channel is left after T3. Returns oldversion, with the version in h,
// when T2 is too old (T3 is then not read).
DsStatus rddshead(int ch, DsHead& h);

// Tables that receive T4 to T8, laid out as the estimation program keeps
// them. varcount and varfirst hold NLEV entries per structure, entry
// (s-1)*NLEV + l, of which only the first depth(s) are read (the others are
// left as they are): the values of one level-l branch of s, built-ins
// counted, and the 1-based index of the first name of that block. names holds
// 8 characters per name. The statistics are read only when their tables are
// not empty.
struct DsDescTabs {
  Table<std::int32_t> branchmax;  // (NLEV-1)^2, zeroed first
  Table<std::int32_t> structno;   // NDS
  Table<std::int32_t> depth;      // NDS
  Table<std::int32_t> varcount;   // NLEV x NDS
  Table<std::int32_t> varfirst;   // NLEV x NDS
  Table<char> names;              // 8 x NVARS
  Table<float> devcode;           // NVARS or empty
  Table<double> mean, sd, vmin, vmax;  // NVARS each or empty
};

// Reads T4 to T8 from the channel's position (after T3) into the tables,
// which must be at least as long as h's counts make them; the caller then
// rewinds the channel for the observations. A table too short is a fault of
// the caller (bugstop on the screen).
DsStatus rddsdesc(int ch, const DsHead& h, DsDescTabs t);

// What reading the observations needs of the trailer.
struct DsDesc {
  int nlev = 0;
  std::int32_t nobs = 0;
  std::int64_t maxr = 0, maxs = 0;
  std::int64_t maxk = 0;  // largest K: T4's (1, 2), or the largest S - 2 with one level
  std::string date;       // T1, which must follow the last observation
  Table<const std::int32_t> structno, depth, varcount;
};
DsDesc dsdesc(const DsHead& h, const DsDescTabs& t);

// Record A of one observation.
struct DsRecA {
  std::int32_t id = 0, k = 0, s = 0, r = 0;
};

// Room for one observation's record B: each table at least as long as the
// largest observation needs (structno and stidx K, nodetab 2S, lvloff
// (NLEV-1)K, valvec R). stidx, the structure index of each branch found from
// its structure number, may be left empty when it is not wanted.
struct DsObsRoom {
  Table<std::int32_t> structno;
  Table<std::int32_t> nodetab;
  Table<std::int32_t> lvloff;
  Table<float> valvec;
  Table<std::int32_t> stidx;
};

// Reads record B of the observation whose record A is `a`. K, S and R are
// checked against the trailer's maxima and the room before anything is
// read; the record must have exactly their length; every structure number
// must be declared in T5, the node table must be one the writer can have
// made, and the level offsets must be those that the tree and T7 give, ending
// at R.
DsStatus rddsrec(int ch, const DsDesc& d, const DsRecA& a, DsObsRoom room);

// Reads observation n (1-based) from the channel's position: record A, then
// record B through rddsrec. Observation nobs must be followed by the trailer;
// an n above nobs is refused without reading.
DsStatus rddsobs(int ch, const DsDesc& d, std::int64_t n, DsObsRoom room, DsRecA& a);

// The observation just read, as a view of exactly its lengths (room.stidx
// must not be empty).
ObsView obsview(const DsObsRoom& room, const DsRecA& a, int nlev);

// A whole trailer held in vectors, for callers that keep it outside a work
// space.
struct DsTrailer {
  DsHead head;
  std::vector<std::int32_t> branchmax, structno, depth, varcount, varfirst;
  std::vector<char> names;
  std::vector<float> devcode;
  std::vector<double> mean, sd, vmin, vmax;
  DsDescTabs tabs();
  DsDesc desc();
  // Name v (1-based), 8 characters.
  std::string_view name(int v) const {
    return std::string_view(names.data() + 8 * static_cast<std::size_t>(v - 1), 8);
  }
};

// Reads the whole trailer (all of T8) and rewinds the channel.
DsStatus rddstrailer(int ch, DsTrailer& t);

// ---- the reader's messages ---------------------------------------------------------
// Each goes to channel 8 when filelvl is above 0 and to channel 6 when scrlvl
// is above 0, then the run ends with status 1.

// The data set `fname` could not be positioned or its trailer read, or it
// does not agree with itself: "ERROR encountered in '<file name>'.".
[[noreturn]] void dsreadfail(std::string_view fname, InfoLevels lv);

// Observation n could not be read: "ERROR in reading the data set at
// observation <n>.".
[[noreturn]] void dsobsfail(std::int64_t n, InfoLevels lv);

// The data set was written by a version below 1.00.
[[noreturn]] void dsoldversion(int version, InfoLevels lv);

}  // namespace kez
