// Shared part of the kezprep fuzz harnesses: the private folder, the run in
// process through runprogram, the checks after every run and a checker of
// the data set's framing and trailer.
//
// The control text under fuzzing names its own output and input files. So
// that a run can neither write nor read outside the private folder (the
// harness may run as root), the file opens, removals and renames of the
// program are refused during a run when their name is absolute or climbs out
// with "..": the program then sees a file it may not open, as it would for a
// folder without write permission.
#include "tests/fuzz/fuzzharness.h"
#include "tests/fuzz/fuzzfolder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

#include "common/channels.h"
#include "common/clock.h"
#include "common/filehelp.h"
#include "common/runend.h"
#include "prep/prepmain.h"
#include "prep/prepstate.h"

namespace fs = std::filesystem;

namespace {

// True while the program runs; only then are names checked.
bool inrun = false;

// A name the program may use during a run: relative, and not climbing out.
bool allowed(const char* path) {
  return !inrun || path == nullptr || kezfuzz::staysinside(path);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program reaches files through stdio only; these stand in front of it.
extern "C" {

std::FILE* fopen(const char* path, const char* mode) {
  static auto real = next<std::FILE* (*)(const char*, const char*)>("fopen");
  if (!allowed(path)) {
    errno = EACCES;
    return nullptr;
  }
  return real(path, mode);
}

int remove(const char* path) {
  static auto real = next<int (*)(const char*)>("remove");
  if (!allowed(path)) {
    errno = EACCES;
    return -1;
  }
  return real(path);
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  if (!allowed(from) || !allowed(to)) {
    errno = EACCES;
    return -1;
  }
  return real(from, to);
}

}  // extern "C"

namespace kezfuzz {

namespace {

const fs::path& privatefolder() { return kezfuzz::privatefolder("kezfuzz", 64, 256); }

// What a run left, for a failed check.
struct Seen {
  int status = 0;
  std::string screen;
  std::string dsname, sumname;
  std::vector<std::string> files;
};

[[noreturn]] void fail(const std::string& what, const Seen& s) {
  std::error_code ec;
  fs::current_path(homedir(), ec);
  std::string msg = "\nkezfuzz: check failed: " + what + "\n  exit status " +
                    std::to_string(s.status) + "\n  data set '" + s.dsname + "', summary '" +
                    s.sumname + "'\n  files left:";
  for (const auto& f : s.files) msg += " '" + f + "'";
  msg += "\n  screen:\n" + s.screen + "\n";
  std::fwrite(msg.data(), 1, msg.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name of a file of the folder as the program named it: "./x" is "x".
std::string plain(const std::string& name) {
  if (name.empty()) return name;
  return fs::path(name).lexically_normal().string();
}

// The backup name of the summary file (the rule of the file helpers).
std::string backupof(const std::string& sumname) {
  if (sumname.empty()) return sumname;
  return plain(kez::bakname(sumname));
}

bool istempof(const std::string& f, const std::string& ds) {
  if (ds.empty() || f.size() < ds.size() + 4 || f.compare(0, ds.size(), ds) != 0) return false;
  std::string_view rest(f);
  rest.remove_prefix(ds.size());
  if (rest.substr(0, 4) != ".tmp") return false;
  rest.remove_prefix(4);
  for (char c : rest)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void runprep(const std::vector<InFile>& files, const std::vector<std::string>& args) {
  const fs::path& dir = privatefolder();

  // A clean folder with the inputs in it.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path(), ec);
  std::set<std::string> inputs;
  for (const auto& f : files) {
    std::ofstream out(dir / f.name, std::ios::binary);
    out.write(f.text.data(), static_cast<std::streamsize>(f.text.size()));
    inputs.insert(f.name);
  }

  // The run, as the program's main makes it, with the state's names kept.
  Seen s;
  kez::setclock([] { return 1796113507.0; });
  fs::current_path(dir);
  inrun = true;
  s.status = kez::runprogram([&] {
    kez::PrepState st;
    struct Keep {
      kez::PrepState& st;
      Seen& s;
      ~Keep() {
        s.dsname = st.dsname;
        s.sumname = st.sumname;
      }
    } keep{st, s};
    kez::attachoutput(kez::chscreen, &s.screen);
    kez::attachinput(kez::chkeyboard, "");
    return kez::prepmain(st, args);
  });
  kez::resetstdchannels();
  inrun = false;
  fs::current_path(homedir());

  for (const auto& e : fs::directory_iterator(dir)) s.files.push_back(e.path().filename().string());

  // With KEZFUZZ_VERBOSE set, each run tells how it ended (for triage).
  if (std::getenv("KEZFUZZ_VERBOSE") != nullptr) {
    std::string msg = "kezfuzz: status " + std::to_string(s.status) + ", data set '" + s.dsname +
                      "'\n" + s.screen + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
  }

  // The checks.
  if (s.status != 0 && s.status != 1) fail("exit status other than 0 or 1", s);
  // (An input that holds the line itself may see it echoed.)
  bool bugininput = false;
  for (const auto& f : files) bugininput = bugininput || hasbugline(f.text, false);
  if (!bugininput && hasbugline(s.screen, true)) fail("internal-bug stop", s);

  const std::string ds = plain(s.dsname), sum = plain(s.sumname), bak = backupof(s.sumname);
  bool dsthere = false, sumthere = false;
  for (const auto& f : s.files) {
    if (istempof(f, ds)) fail("temporary data set '" + f + "' left behind", s);
    if (!ds.empty() && f == ds) dsthere = true;
    if (!sum.empty() && f == sum) sumthere = true;
    if (inputs.count(f) == 0 && f != ds && f != sum && f != bak)
      fail("unexpected file '" + f + "' in the folder", s);
  }
  const bool dsisinput = inputs.count(ds) != 0;
  if (s.status == 0) {
    if (!dsthere) fail("status 0 without a data set", s);
    if (!sumthere) fail("status 0 without a summary file", s);
    std::string why = checkdataset(slurp(dir / ds));
    if (!why.empty()) fail("data set: " + why, s);
  } else if (dsthere && !dsisinput) {
    fail("data set left after a failed run", s);
  }
}

// ---- the data set ------------------------------------------------------------

namespace {

struct Reader {
  const std::string& b;
  std::size_t pos = 0;
  explicit Reader(const std::string& bytes) : b(bytes) {}
  static std::uint32_t le32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
  }
  // The next framed record; false when the framing does not agree.
  bool record(std::string_view& rec) {
    if (b.size() - pos < 8) return false;
    std::uint32_t n = le32(b.data() + pos);
    if (n > 0x7FFFFFFFu || b.size() - pos - 8 < n) return false;
    if (le32(b.data() + pos + 4 + n) != n) return false;
    rec = std::string_view(b.data() + pos + 4, n);
    pos += 8 + n;
    return true;
  }
};

std::int32_t i32(std::string_view r, std::size_t i) {
  return static_cast<std::int32_t>(Reader::le32(r.data() + 4 * i));
}
float f32(std::string_view r, std::size_t i) {
  return std::bit_cast<float>(Reader::le32(r.data() + 4 * i));
}

}  // namespace

std::string checkdataset(const std::string& bytes) {
  Reader rd(bytes);
  std::vector<std::string_view> recs;
  while (rd.pos < bytes.size()) {
    std::string_view r;
    if (!rd.record(r)) return "framing broken at byte " + std::to_string(rd.pos);
    recs.push_back(r);
  }
  if (recs.size() < 8) return "fewer than eight records";
  const std::size_t t = recs.size() - 8;
  const auto& t1 = recs[t];
  const auto& t2 = recs[t + 1];
  const auto& t3 = recs[t + 2];
  if (t1.size() != 24) return "T1 is not 24 bytes";
  if (t2.size() != 4 || i32(t2, 0) != 2095) return "T2 is not the version code";
  if (t3.size() != 24) return "T3 is not six integers";
  const std::int64_t nds = i32(t3, 0), nobs = i32(t3, 1), nvars = i32(t3, 2), nlev = i32(t3, 3),
                     maxr = i32(t3, 4), maxs = i32(t3, 5);
  if (nds < 1 || nlev < 1 || nvars < 2 || nobs < 0) return "T3 counts out of range";
  if (static_cast<std::int64_t>(t) != 2 * nobs) return "record count does not match T3";
  if (static_cast<std::int64_t>(recs[t + 3].size()) != 4 * (nlev - 1) * (nlev - 1))
    return "T4 length";
  if (static_cast<std::int64_t>(recs[t + 4].size()) != 4 * nds) return "T5 length";
  if (static_cast<std::int64_t>(recs[t + 5].size()) != 4 * nds) return "T6 length";
  std::int64_t sumdepth = 0;
  for (std::int64_t s = 0; s < nds; ++s) {
    std::int32_t d = i32(recs[t + 5], static_cast<std::size_t>(s));
    if (d < 1 || d > nlev) return "T6 depth out of range";
    sumdepth += d;
  }
  if (static_cast<std::int64_t>(recs[t + 6].size()) != 8 * sumdepth) return "T7 length";
  if (static_cast<std::int64_t>(recs[t + 7].size()) != 44 * nvars) return "T8 length";

  std::int64_t bigr = 0, bigs = 0;
  for (std::int64_t o = 0; o < nobs; ++o) {
    const auto& a = recs[static_cast<std::size_t>(2 * o)];
    const auto& b = recs[static_cast<std::size_t>(2 * o + 1)];
    const std::string on = "observation " + std::to_string(o + 1) + ": ";
    if (a.size() != 16) return on + "record A is not 16 bytes";
    const std::int64_t id = i32(a, 0), k = i32(a, 1), s = i32(a, 2), r = i32(a, 3);
    if (k < 1 || s < 2 + k || r < 2) return on + "K, S or R out of range";
    bigr = std::max(bigr, r);
    bigs = std::max(bigs, s);
    const std::int64_t words = k + 2 * s + (nlev - 1) * k + r;
    if (static_cast<std::int64_t>(b.size()) != 4 * words) return on + "record B length";
    const std::size_t nt = static_cast<std::size_t>(k), lo = nt + 2 * static_cast<std::size_t>(s),
                      vv = lo + static_cast<std::size_t>((nlev - 1) * k);
    // Node table: the root, the observation, and children inside the table.
    if (i32(b, nt) != 1 || i32(b, nt + static_cast<std::size_t>(s)) != 2) return on + "node 1";
    if (i32(b, nt + 1) != k || i32(b, nt + static_cast<std::size_t>(s) + 1) != 3)
      return on + "node 2";
    for (std::int64_t n = 0; n < s; ++n) {
      std::int64_t cnt = i32(b, nt + static_cast<std::size_t>(n));
      std::int64_t first = i32(b, nt + static_cast<std::size_t>(s + n));
      if (cnt < 0) return on + "negative child count";
      if (first != 0 && (first < 2 || first + cnt - 1 > s))
        return on + "first child outside the node table";
    }
    // Level offsets inside the value vector; _branch2 numbers the branches.
    for (std::int64_t br = 0; br < k; ++br)
      for (std::int64_t l = 0; l < nlev - 1; ++l) {
        std::int64_t off = i32(b, lo + static_cast<std::size_t>(br * (nlev - 1) + l));
        // A level without branches starts where the vector ends.
        if (off < 0 || off > r || (l == 0 && off == r))
          return on + "level offset outside the value vector";
        if (l == 0 && f32(b, vv + static_cast<std::size_t>(off)) != static_cast<float>(br + 1))
          return on + "_branch2 is not the branch number";
      }
    if (f32(b, vv) != static_cast<float>(id)) return on + "_id is not the ID";
    if (f32(b, vv + 1) != 1.0f) return on + "_one is not 1";
  }
  if (nobs > 0 && (bigr != maxr || bigs != maxs)) return "largest R or S in T3 does not match";
  return "";
}

}  // namespace kezfuzz
