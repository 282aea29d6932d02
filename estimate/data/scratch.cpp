// The scratch data set: case header, packing of the class codes, per-case
// work, and the file on channel 13.
#include "estimate/data/scratch.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/channels.h"
#include "common/dataset.h"
#include "common/fatal.h"
#include "common/filesafe.h"
#include "common/filehelp.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "estimate/data/loadblock.h"

namespace kez {

void ScrHead::setweight(float wt) { w[25] = std::bit_cast<std::int32_t>(wt); }


// ---- class codes -------------------------------------------------------------

static_assert(loadbase == 6, "the stored class codes are packed in base 6");

void pack6(int mode, int n, std::int32_t* m) {
  if (mode == 1) {
    // Entry j is overwritten only after its own eight codes are read; the
    // codes of class k > 1 of earlier entries lie beyond the first n.
    for (int j = 1; j <= n; ++j) {
      std::int32_t v = 0;
      for (int k = 1; k <= 8; ++k) v = loadbase * v + m[(k - 1) * n + (j - 1)] - lowestload;
      m[j - 1] = v;
    }
  } else {
    // From the last distribution down: entry (k-1)n + j with k > 1 lies above
    // every packed entry not yet read, and entry j itself is read first.
    for (int j = n; j >= 1; --j) {
      std::int32_t v = m[j - 1];
      for (int k = 8; k >= 1; --k) {
        m[(k - 1) * n + (j - 1)] = v % loadbase + lowestload;
        v /= loadbase;
      }
    }
  }
}

// ---- per-case work -----------------------------------------------------------

std::int64_t casework(const ScrHead& h, const CaseShape& c, InfoLevels lv) {
  const std::int64_t L = h.ncls(cllogit), P = h.ncls(clprobit), Y = h.ncls(clcontin),
                     M = h.ncls(clmnl), E = h.mnleqs();
  const std::int64_t T = h.noutcomes();
  const std::int64_t D = c.depth < 1 ? 1 : c.depth;
  const std::int64_t n = c.ndist;

  // 1. Dimensions of the distributions integrated in this case, and of the
  // autocorrelated ones.
  std::int64_t S = 0, Q = 0, A = 0;
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t dd = static_cast<std::int64_t>(c.distdim[j]) * c.distdraws[j];
    if (c.distlevel[j] > 0) {
      S += dd;
      Q += dd * dd;
    }
    const std::int64_t u = (c.distcode[j] < 0 ? -static_cast<std::int64_t>(c.distcode[j])
                                              : c.distcode[j]) % 10;
    if (u == 2 || u == 3) A += dd * dd;
  }

  // 2. Covariance terms per distribution and class.
  std::int64_t N = 0;
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t dd = static_cast<std::int64_t>(c.distdim[j]) * c.distdraws[j];
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t nk = k < 8 ? h.ncls(k) : E;
      LoadForm f{};
      if (!decodeload(c.clscode[(k - 1) * n + j], f)) bugstop(lv);
      N += loadblocklen(f, nk, dd);
    }
  }

  // 3. to 5.
  std::int64_t work = ((P > S ? P : S) + 2) * Y + (2 * D + 1) * S +
                      2 * (Y * Y * (D + 1) + Y * S + Y + T + E - M + A + D * Q) +
                      (L + P) * (4 * D + 4) + (2 * D + 2) * P * P + N + P;
  if (Y > 0 && P > 0 && !c.stdnormonly) work += Y * (2 * D + 1) * n * P;
  work += 2 * D * N;
  return work;
}

void casedims(ScrHead& h, const CaseShape& c, std::int64_t& maxwork, std::int64_t worksize,
              InfoLevels lv) {
  const std::int64_t work = casework(h, c, lv);
  // A case that needs more doubles than 32 bits count can never be laid out.
  if (work > std::numeric_limits<std::int32_t>::max()) {
    wsfull(worksize, 8 * work, 0, lv);
  }
  h.work() = static_cast<std::int32_t>(work);
  if (work > maxwork) maxwork = work;
}

// ---- the file ----------------------------------------------------------------

namespace {

[[noreturn]] void writefail(InfoLevels lv) {
  errstop(lv,
          {"ERROR encountered while writing the scratch data set.  Do you have",
           "sufficient permission to write in this directory?  Is the disk full?"});
}

[[noreturn]] void readfail(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    if (ch == chout && !isopen(chout)) return;
    writeline(ch, "");
    writeline(ch, "ERROR or END-OF-FILE encountered while reading the scratch data set.");
  });
  endrun(1);
}

}  // namespace

bool isscrhead(const ScrHead& h) {
  for (int k = 1; k <= neqclass; ++k)
    if (h.ncls(k) < 0) return false;
  if (h.mnleqs() < 0 || h.nintres() < 0 || h.nvals() < 0 || h.work() < 0 || h.nmap() < 0)
    return false;
  // The group starts rise from 1 to at most one past the end of their array.
  for (int g = 1; g <= 5; ++g) {
    const std::int32_t v0 = g == 1 ? 1 : h.valstart(g - 1), m0 = g == 1 ? 1 : h.mapstart(g - 1);
    if (h.valstart(g) < v0 || h.valstart(g) - 1 > h.nvals()) return false;
    if (h.mapstart(g) < m0 || h.mapstart(g) - 1 > h.nmap()) return false;
  }
  const std::int32_t r = h.role();
  if (r != rolesingle && r != rolenumer && r != roledenom && r != roledenom2) return false;
  const float wt = h.weight();
  return std::isfinite(wt) && wt >= 0;
}

bool scrreplaceable(const std::string& name) {
  const FileStat st = statpath(name);
  if (st.kind == Kind::missing) return true;
  if (st.kind != Kind::regular) return false;
  const int ch = freeunit();
  if (!openfile(ch, name, Access::read)) {
    // A file the machine gave no descriptor or memory to open is not judged
    // by what it holds: the run stops and says why.
    if (std::string cause = resourceline(errno); !cause.empty())
      scratchopenerror(name, InfoLevels{1, 1}, cause);
    return false;
  }
  std::vector<unsigned char> buf;
  const Rd got = recread(ch, buf);
  // An empty file holds nothing to lose.
  bool ok = got == Rd::eof;
  if (got == Rd::ok && buf.size() == 26 * 4) {
    ScrHead h;
    getwords(buf.data(), h.w.data(), 26);
    ok = isscrhead(h);
  }
  closech(ch);
  return ok;
}

void scratchopenerror(const std::string& name, InfoLevels lv, const std::string& cause) {
  const std::string text =
      "ERROR opening scratch file '" + name + "'.  You probably do not have write permission.";
  msgroute(lv, [&](int ch) {
    int col = 1;
    wraptext(ch, col, 72, false, true, text);
    if (!cause.empty()) writeline(ch, cause);
  });
  endrun(1);
}

void refusescratchfile(const std::string& name, const std::vector<std::string>& inputs) {
  const std::string trimmed = trimname(name);
  if (trimmed.empty()) return;
  // Only a regular file, or a new one where a file can be made, is opened:
  // a folder, a FIFO, a link to a folder and a dangling link into a missing
  // folder are refused before anything is opened. A named scratch file
  // never takes the place of one of the run's inputs, nor of a file its
  // owner keeps from being written (whoever runs the program), nor of a
  // file that holds anything but an earlier scratch data set.
  refuselongname(trimmed);
  if (!writablename(trimmed) || badnamechar(trimmed) != std::string::npos)
    scratchopenerror(trimmed, InfoLevels{1, 1});
  refuseinput(trimmed, inputs);
  refusereadonly(trimmed);
  if (!scrreplaceable(trimmed)) notreplaced(trimmed, "a scratch data set");
}

void opnscratch(const std::string& name, InfoLevels lv) {
  const std::string trimmed = trimname(name);
  // A write that fails, also one that shows only when the buffered cases
  // are flushed at the rewind, ends the run with the scratch file's message.
  auto onfail = [lv] { writefail(lv); };
  if (trimmed.empty()) {
    if (openanon(chscratch, ".")) {
      setfailaction(chscratch, onfail);
      return;
    }
    const std::string cause = resourceline(errno);
    msgroute(lv, [&](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR opening a scratch file in the current working directory.  You");
      writeline(ch, "probably do not have write permission.  Note: use \"option scratchdsn\"");
      writeline(ch, "to change the directory in which Kez creates its scratch data set.");
      if (!cause.empty()) writeline(ch, cause);
    });
    endrun(1);
  }
  // The name was judged and held with the run's other files at the command
  // line; the file opened is the file held under it, or nothing is written.
  keepsheld(trimmed);
  if (notregular(trimmed)) scratchopenerror(trimmed, lv);
  if (!openheld(chscratch, trimmed, Access::readwrite))
    scratchopenerror(trimmed, lv, resourceline(errno));
  setfailaction(chscratch, onfail);
}

void wrscrcase(ScrHead& h, int ndist, int nintdim, const ScrArrays& a, InfoLevels lv) {
  const std::int64_t T = h.noutcomes();
  const std::int64_t lens[6] = {h.nmap(), 2 * static_cast<std::int64_t>(ndist), T, ndist,
                                nintdim, ndist};
  const Table<const std::int32_t>* arrs[6] = {&a.mapmoel,  &a.distlevel, &a.drawcode,
                                              &a.distdraws, &a.intdimuse, &a.clspacked};
  std::int64_t nint = 0;
  for (int i = 0; i < 6; ++i) {
    // The arrays handed in must hold what the header says they hold.
    if (lens[i] < 0 || arrs[i]->size() < lens[i]) bugstop(lv);
    nint += lens[i];
  }
  if (h.nvals() < 0 || a.casevals.size() < h.nvals()) bugstop(lv);

  unsigned char head[26 * 4];
  putwords(head, h.w.data(), 26);
  if (!recwrite(chscratch, head, sizeof head)) writefail(lv);

  // One buffer for the run: the case record is built without allocating
  // once the largest case has been written.
  static std::vector<unsigned char> buf;
  buf.resize(static_cast<std::size_t>(4 * (nint + h.nvals())));
  unsigned char* p = buf.data();
  for (int i = 0; i < 6; ++i) {
    if (lens[i] > 0) p = putwords(p, &(*arrs[i])(1), lens[i]);
  }
  if (h.nvals() > 0) putwords(p, &a.casevals(1), h.nvals());
  if (!recwrite(chscratch, buf.data(), buf.size())) writefail(lv);
}

Table<const std::int32_t> ScrCase::arr(int i) const {
  const std::size_t a = off[static_cast<std::size_t>(i - 1)];
  const std::size_t b = off[static_cast<std::size_t>(i)];
  return Table<const std::int32_t>(words.data() + a, static_cast<std::int64_t>(b - a));
}

void rdscrcase(int ch, int ndist, int nintdim, ScrCase& c, InfoLevels lv) {
  std::vector<unsigned char>& buf = c.buf;
  if (recread(ch, buf) != Rd::ok || buf.size() != 26 * 4) readfail(lv);
  getwords(buf.data(), c.h.w.data(), 26);

  const std::int64_t lens[6] = {c.h.nmap(), 2 * static_cast<std::int64_t>(ndist),
                                c.h.noutcomes(), ndist, nintdim, ndist};
  std::int64_t nint = 0;
  for (std::int64_t len : lens) {
    if (len < 0) readfail(lv);
    nint += len;
  }
  if (c.h.nvals() < 0) readfail(lv);
  if (recread(ch, buf) != Rd::ok ||
      static_cast<std::int64_t>(buf.size()) != 4 * (nint + c.h.nvals())) {
    readfail(lv);
  }
  c.words.resize(static_cast<std::size_t>(nint));
  c.vals.resize(static_cast<std::size_t>(c.h.nvals()));
  const unsigned char* p = getwords(buf.data(), c.words.data(), nint);
  getwords(p, c.vals.data(), c.h.nvals());
  std::size_t o = 0;
  for (int i = 0; i < 6; ++i) {
    c.off[static_cast<std::size_t>(i)] = o;
    o += static_cast<std::size_t>(lens[i]);
  }
  c.off[6] = o;
}

}  // namespace kez
