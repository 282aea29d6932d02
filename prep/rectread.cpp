// Rectangular raw records. A record of a structure of depth d with (NB=n)
// lists holds, after its ID (and structure number):
//   the full count list: n3, then one count per level-3 slot (its number of
//   level-4 children), one per level-4 slot, ... down to the level-(d-1)
//   slots;
//   the values: level 1, level 2, then every level-3 slot, every level-4
//   slot, ... each slot in list order, the children of one parent together.
// Only the first n children of a parent with count n are relevant. The record
// is checked and compacted so that it reads like a record that lists only its
// existing branches.
#include "prep/rectread.h"
#include "prep/prepmsg.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "prep/prepdev.h"

namespace kez {

namespace {

// Sizes are computed in 64 bits and held at a ceiling far above any space a
// record can be given, so that absurd (NB=n) numbers cannot wrap around.
constexpr std::int64_t sizecap = std::int64_t{1} << 52;

std::int64_t capmul(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > sizecap / b) return sizecap;
  return std::min(sizecap, a * b);
}

std::int64_t capadd(std::int64_t a, std::int64_t b) { return std::min(sizecap, a + b); }

// Where things lie in a rectangular record of depth d.
struct RectLayout {
  // slots[l]: number of level-l slots (level 2: the branch itself), l = 2..d.
  // cstart[l]: 0-based position in the full count list of the counts of the
  // level-l slots, l = 2..d-1 (cstart[d] is the length of the list).
  // voff[l]: 0-based position of the first level-l value, l = 1..d+1
  // (voff[d + 1] is the record's value count).
  std::vector<std::int64_t> slots, cstart, voff;

  RectLayout(int d, const std::int32_t* nb, const std::int32_t* nvarlev)
      : slots(static_cast<std::size_t>(d) + 2, 0),
        cstart(static_cast<std::size_t>(d) + 2, 0),
        voff(static_cast<std::size_t>(d) + 2, 0) {
    slots[2] = 1;
    for (int l = 3; l <= d; ++l) slots[l] = capmul(slots[l - 1], nb[l - 1]);
    for (int l = 3; l <= d; ++l) cstart[l] = capadd(cstart[l - 1], slots[l - 1]);
    voff[2] = nvarlev[0];
    for (int l = 2; l <= d; ++l) voff[l + 1] = capadd(voff[l], capmul(slots[l], nvarlev[l - 1]));
  }
  std::int64_t listlen(int d) const { return d <= 2 ? 0 : cstart[d]; }
};

// The level number in two columns.
std::string level2(int p) {
  std::string t = std::to_string(p);
  if (t.size() < 2) t.insert(0, 2 - t.size(), ' ');
  return t;
}

// The full count list as read, level by level: for each level p the counts
// of the level-(p-1) slots, as many to a line as a parent has children.
void countdump(int ch, int d, const RectLayout& lay, const std::int32_t* nb,
               const std::int32_t* list, std::int64_t listlen) {
  std::int32_t hi = list[0];
  for (std::int64_t i = 1; i < listlen; ++i) hi = std::max(hi, list[i]);
  const int w = std::max({3, ndigits(imin(list, listlen)), ndigits(hi)});
  for (int p = 3; p <= d; ++p) {
    const std::int64_t n = lay.slots[p - 1];
    const std::int64_t perline = p == 3 ? 1 : nb[p - 2];
    const std::int32_t* c = list + lay.cstart[p - 1];
    for (std::int64_t i = 0; i < n; ++i) {
      if (i == 0)
        writetext(ch, "   Level" + level2(p) + ": ", false);
      else if (i % perline == 0)
        writetext(ch, std::string(12, ' '), false);
      writeint(ch, c[i], w + 1 - ndigits(c[i]), (i + 1) % perline == 0 || i + 1 == n);
    }
  }
}

// The values of one slot, each in its shortest form after a blank.
void slotvalues(int ch, const float* x, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) writereal(ch, x[i], 1, -8, 0, false);
}

// Every value of the record as read, slot by slot, each slot marked relevant
// or irrelevant by its parent's count (counts: the checked full list).
void valuedump(int ch, int d, const RectLayout& lay, const std::int32_t* nb,
               const std::int32_t* nvarlev, const float* values, const std::int32_t* counts) {
  writeline(ch, "");
  writetext(ch, "Level 1: ", false);
  slotvalues(ch, values, nvarlev[0]);
  writetext(ch, "", true);
  writeline(ch, "");
  writetext(ch, "Level 2: ", false);
  slotvalues(ch, values + lay.voff[2], nvarlev[1]);
  writetext(ch, "", true);
  for (int p = 3; p <= d; ++p) {
    writeline(ch, "");
    const std::int64_t nbp = nb[p - 1];
    const std::int64_t nvp = nvarlev[p - 1];
    bool first = true;
    for (std::int64_t i = 0; i < lay.slots[p - 1]; ++i) {
      const std::int32_t q = counts[lay.cstart[p - 1] + i];
      for (std::int64_t j = 0; j < nbp; ++j) {
        writetext(ch, first ? "Level" + level2(p) + ": " : std::string(9, ' '), false);
        first = false;
        slotvalues(ch, values + lay.voff[p] + (i * nbp + j) * nvp, nvp);
        if (j == 0 && q == 0) {
          writetext(ch, "  [irrelevant; nb(", false);
          writeint(ch, p, 0, false);
          writetext(ch, ")=0]", true);
        } else if (j == 0) {
          writetext(ch, "  [relevant; nb(", false);
          writeint(ch, p, 0, false);
          writetext(ch, ")=", false);
          writeint(ch, q, 0, false);
          writetext(ch, ")]", true);
        } else {
          writetext(ch, j < q ? "  [relevant]" : "  [irrelevant]", true);
        }
      }
    }
  }
}

void lines(int ch, std::initializer_list<std::string_view> ls) {
  for (auto l : ls) writeline(ch, l);
}

// What showvars needs to name the record and show it in a message.
struct RectRecord {
  int d;
  const RectLayout& lay;
  const std::int32_t* nb;
  const std::int32_t* nvarlev;
  const std::int32_t* asread;  // the count list as read
  std::int64_t listlen;
  std::int64_t obsno;
  std::int32_t id, stno;
};

[[noreturn]] void counterror(const RectRecord& r) {
  both([&](int ch) {
    if (r.stno != 0)
      msg3int(ch, 72, true, "ERROR encountered in the number of subbranches (data structure ",
              r.stno, ", observation ", r.obsno, ", ID=", r.id, "):");
    else
      msg2int(ch, 72, true, "ERROR encountered in the number of subbranches (observation ",
              r.obsno, ", ID=", r.id, "):");
    countdump(ch, r.d, r.lay, r.nb, r.asread, r.listlen);
  });
  endrun(1);
}

[[noreturn]] void valueerror(const RectRecord& r, int p, int irrvalue, const float* values,
                             const std::int32_t* counts) {
  both([&](int ch) {
    if (r.stno != 0)
      msg3int(ch, 72, true, "ERROR: an irrelevant value of a level ", p,
              " variable in data structure ", r.stno, " was not ", irrvalue, ".");
    else
      msg2int(ch, 72, true, "ERROR: an irrelevant value of a level ", p, " variable was not ",
              irrvalue, ".");
    lines(ch, {"It is a very good idea to set irrelevant values in rectangular data",
               "structures to some special value (e.g., -99), so they can be tested",
               "here, but if such test is not desired, specify \"OPTION IRRELEVANCE",
               "CHECK = NO;\" in the control file.  (Only kEZ gurus should attempt",
               "this.)"});
    msg2int(ch, 72, true, "The following variables were read (observation ", r.obsno, ", ID=",
            r.id, "):");
    valuedump(ch, r.d, r.lay, r.nb, r.nvarlev, values, counts);
    lines(ch, {"", "Very often this error message is the result of",
               "(1) an incorrect (too long or too short) variable list in the control",
               "    file;",
               "(2) a missing value that is represented by nothing, such as when",
               "    a Stata outfile statement contains the comma option;",
               "(3) an incorrect specification of the number of subbranches written."});
  });
  endrun(1);
}

}  // namespace

Rd rdrectrec(FreeInput& in, bool withst, double& idv, double& stv, std::int32_t* counts,
             std::int64_t listlen, float* values, std::int64_t nval) {
  in.start();
  Rd r = in.real8(idv);
  if (r != Rd::ok) return r;
  if (withst && (r = in.real8(stv)) != Rd::ok) return r;
  for (std::int64_t i = 0; i < listlen; ++i)
    if ((r = in.int32(counts[i])) != Rd::ok) return r;
  if (nval > 0) return in.reals(values, nval);
  return Rd::ok;
}

int rdrect(FreeInput& in, const RectRecId& rec, const RectShape& shape, RectRoom room,
           std::int64_t& listlen, std::int64_t& nval) {
  const int d = shape.d;
  if (shape.nb.size() < d || shape.nvarlev.size() < d) bugstop({1, 1});
  const RectLayout lay(d, shape.nb.data(), shape.nvarlev.data());
  listlen = lay.listlen(d);
  nval = lay.voff[d + 1];
  if (nval > room.space || nval > room.values.size() || listlen > room.counts.size()) return 2;
  double idv = 0, stv = 0;
  if (rdrectrec(in, rec.stno != 0, idv, stv, room.counts.data(), listlen, room.values.data(),
                nval) != Rd::ok)
    return 3;
  if (idv != rec.id || (rec.stno != 0 && stv != rec.stno)) return 1;
  return 0;
}

void showvars(const RectShape& shape, std::int64_t listlen, RectRoom room,
              const RectRecId& from, int irrcheck, int irrvalue, std::int64_t& relequal,
              Table<std::int32_t> copytab) {
  const int d = shape.d;
  if (d < 3) return;  // no counts and no slots: the record is compact already
  if (shape.nb.size() < d || shape.nvarlev.size() < d) bugstop({1, 1});
  const std::int32_t* nb = shape.nb.data();
  const std::int32_t* nvarlev = shape.nvarlev.data();
  const RectLayout lay(d, nb, nvarlev);
  // The list and the values must be the whole record, and the work area must
  // hold the list.
  if (listlen != lay.listlen(d) || listlen > room.counts.size() || listlen > copytab.size() ||
      lay.voff[d + 1] > room.values.size())
    bugstop({1, 1});
  std::int32_t* counts = room.counts.data();
  float* values = room.values.data();
  std::int32_t* copy = copytab.data();
  // The checks work on the copy, which ends as the full list with every
  // irrelevant count 0; the column keeps the counts as read for the dump.
  std::copy(counts, counts + listlen, copy);
  const RectRecord rec{d, lay, nb, nvarlev, counts, listlen, from.obsno, from.id, from.stno};

  // 1. The number of level-3 branches.
  if (copy[0] < 0 || copy[0] > nb[2]) counterror(rec);

  // 2. Level by level, the counts of the children of each level-(p-2) slot:
  // the relevant ones within 0..NBp, the others set to 0 (with the check on,
  // they must have been 0 or the irrelevance value).
  for (int p = 4; p <= d; ++p) {
    const std::int64_t nbc = nb[p - 2];  // children per level-(p-2) slot
    for (std::int64_t i = 0; i < lay.slots[p - 2]; ++i) {
      const std::int32_t q = copy[lay.cstart[p - 2] + i];
      std::int32_t* c = copy + lay.cstart[p - 1] + i * nbc;
      for (std::int64_t j = 0; j < nbc; ++j) {
        if (j < q) {
          if (c[j] < 0 || c[j] > nb[p - 1]) counterror(rec);
        } else {
          if (irrcheck && c[j] != 0 && c[j] != irrvalue) counterror(rec);
          c[j] = 0;
        }
      }
    }
  }

  // 3. With the check on: relevant values equal to the irrelevance value are
  // counted; every value of an irrelevant slot must be that value.
  if (irrcheck) {
    const float irr = static_cast<float>(irrvalue);
    for (int p = 3; p <= d; ++p) {
      const std::int64_t nbp = nb[p - 1];
      const std::int64_t nvp = nvarlev[p - 1];
      for (std::int64_t i = 0; i < lay.slots[p - 1]; ++i) {
        const std::int64_t q = copy[lay.cstart[p - 1] + i];
        const float* x = values + lay.voff[p] + i * nbp * nvp;
        relequal += rcount(x, q * nvp, irr);
        const std::int64_t rest = (nbp - q) * nvp;
        if (rcount(x + q * nvp, rest, irr) != rest) valueerror(rec, p, irrvalue, values, copy);
      }
    }
  }

  // 4. The values of the relevant slots close up behind the level-2 values,
  // level by level, each parent's relevant children in order. Values only
  // ever move towards the front.
  std::int64_t w = lay.voff[3];
  for (int p = 3; p <= d; ++p) {
    const std::int64_t nbp = nb[p - 1];
    const std::int64_t nvp = nvarlev[p - 1];
    for (std::int64_t i = 0; i < lay.slots[p - 1]; ++i) {
      const std::int64_t n = copy[lay.cstart[p - 1] + i] * nvp;
      const std::int64_t from = lay.voff[p] + i * nbp * nvp;
      if (n > 0 && w != from)
        std::memmove(values + w, values + from, static_cast<std::size_t>(n) * sizeof(float));
      w += n;
    }
  }

  // 5. The count list of the existing branches: n3, then the counts of the
  // relevant children of every slot one level up, level by level.
  std::int64_t out = 0;
  counts[out++] = copy[0];
  for (int p = 4; p <= d; ++p) {
    const std::int64_t nbc = nb[p - 2];
    for (std::int64_t i = 0; i < lay.slots[p - 2]; ++i) {
      const std::int32_t q = copy[lay.cstart[p - 2] + i];
      const std::int32_t* c = copy + lay.cstart[p - 1] + i * nbc;
      for (std::int32_t j = 0; j < q; ++j) counts[out++] = c[j];
    }
  }
}

}  // namespace kez
