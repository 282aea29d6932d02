// Observation assembly: the next ID from the ID file or the first ASCII file,
// the records that carry it gathered from every ASCII file in turn, each read
// by its data structure into the observation's value vector and subbranch
// counts, with every check on the raw data and its message. A record is read
// twice: first its leading numbers, to see whether it belongs to the
// observation, then in full after stepping back over it.
#include "prep/rawread.h"
#include "prep/prepmsg.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "common/dstree.h"
#include "common/workspace.h"
#include "prep/prepdev.h"
#include "prep/rectread.h"

namespace kez {

namespace {

void lines(int ch, std::initializer_list<std::string_view> ls) {
  for (auto l : ls) writeline(ch, l);
}

// The name of the file on the reader's channel, for messages.
std::string fname(const FreeInput& in) { return chname(in.channel()); }

// ---- advice that follows several messages ----------------------------------------

void commonreasons(int ch) {
  lines(ch, {"", "Common reasons for this error are:",
             "(1) The data contain fewer variables than the .kzp control file",
             "    specifies.  In particular, the observation ID is assumed to be",
             "    in the data and should not be specified in the .kzp control file.",
             "(2) There are missing values in the form of a period (\".\")."});
}

void recthint(int ch) {
  lines(ch, {"", "A potential cause of this error is that your raw data are rectangular",
             "while you did not specify that.  The kezprep control file syntax for",
             "rectangular data is:", "", "   LEVEL 1 VAR = varlist;",
             "   LEVEL 2 VAR = varlist;  /* always one level 2 branch per record */",
             "   LEVEL 3 VAR (NB=n3) = varlist;  /* n3 level 3 branches */",
             "   LEVEL 4 VAR (NB=n4) = varlist;  /* n4 level 4 branches */",
             "   et cetera...", ""});
}

// ---- the errors of the raw data ---------------------------------------------------

[[noreturn]] void corrupt(const FreeInput& in, std::int64_t obsno, std::int32_t id) {
  const std::string file = fname(in);
  both([&](int ch) {
    msg2int(ch, 72, true, "ERROR encountered while reading '" + file + "' (observation ", obsno,
            ", ID=", id, "), possibly because the raw data file is corrupt.");
  });
  endrun(1);
}

[[noreturn]] void notonline(const FreeInput& in, std::int64_t obsno, std::int32_t id,
                            std::int32_t stno) {
  const std::string file = fname(in);
  both([&](int ch) {
    msg3int(ch, 72, true, "ERROR encountered while reading '" + file + "' (observation ", obsno,
            ", ID=", id, "), probably because the data structure number (", stno,
            ") is not on the same line as the ID, as is required.");
  });
  endrun(1);
}

[[noreturn]] void branchspace(int bspace) {
  both([&](int ch) {
    msg1int(ch, 71, true,
            "ERROR: maximum space allocated to store numbers of subbranches in any one level 2 "
            "branch (",
            bspace, ") is exceeded.");
    lines(ch, {"Remedy: specify \"option maximum branch space = n;\" in the control file,",
               "where is n sufficiently high for your data."});
  });
  endrun(1);
}

[[noreturn]] void dataspace(int dspace) {
  both([&](int ch) {
    msg1int(ch, 72, true,
            "ERROR: maximum space allocated to store data values in any one observation (",
            dspace, ") is exceeded.");
    lines(ch, {"Remedy: specify \"option maximum data space = n;\" in the control file,",
               "where is n sufficiently high for your data."});
  });
  endrun(1);
}

[[noreturn]] void readfail(FreeInput& in, std::int64_t obsno, std::int32_t id, bool declared,
                           std::int32_t stno) {
  const std::string file = fname(in);
  both([&](int ch) {
    const std::string head =
        "ERROR or unexpected END-OF-FILE encountered while reading '" + file + "' (observation ";
    if (declared)
      msg3int(ch, 72, true, head, obsno, ", ID=", id, "), in particular data structure ", stno,
              ".");
    else
      msg2int(ch, 72, true, head, obsno, ", ID=", id, ").");
    commonreasons(ch);
  });
  baddatanote(in);
  endrun(1);
}

[[noreturn]] void toomanybranches(int maxl2, std::int64_t obsno, std::int32_t id) {
  both([&](int ch) {
    msg3int(ch, 72, true, "ERROR: the maximum number of level 2 branches (", maxl2,
            ") is exceeded in observation ", obsno, " (ID=", id, ").");
    lines(ch, {"Remedy: specify \"option maximum number of level 2 branches = n;\" in the",
               "control file, where is n sufficiently high for your data."});
  });
  endrun(1);
}

[[noreturn]] void level1differ(std::int64_t obsno, std::int32_t id, bool hint) {
  both([&](int ch) {
    msg2int(ch, 72, true,
            "ERROR:  level 1 variables must be equal in all records of an observation.  This is "
            "violated in observation ",
            obsno, " (ID=", id, ").");
    if (hint) recthint(ch);
  });
  endrun(1);
}

[[noreturn]] void undeclared(std::int64_t obsno, std::int32_t id, std::int32_t stno) {
  both([&](int ch) {
    msg3int(ch, 72, true, "ERROR: a record in observation ", obsno, " (ID=", id,
            ") has data structure = ", stno,
            ";  this value is not accounted for in your control file specifications.");
  });
  endrun(1);
}

[[noreturn]] void idnotint(FreeInput& in, double v) {
  both([&](int ch) {
    msg1real(ch, 72, true,
             "ERROR: program attempted to read an ID from an ascii data file.  IDs must always "
             "be integers, but instead value ",
             8, v,
             " was read.  If your IDs are all integers, this error is most likely caused by a "
             "mismatch of the number of variables actually present in the ascii file and the "
             "number listed in the kezprep control file.");
  });
  showbadline(in, true, true);
  baddatanote(in);
  endrun(1);
}

[[noreturn]] void stnotint(FreeInput& in, double v) {
  both([&](int ch) {
    msg1real(ch, 72, true,
             "ERROR: program attempted to read a data structure number from an ascii data file. "
             " The number read is not an integer: ",
             -8, v,
             ".  This error is most likely the result of a mismatch of the numbers of variables "
             "actually present in the ascii file and listed in the kezprep control file.");
  });
  showbadline(in, true, true);
  baddatanote(in);
  endrun(1);
}

// Data left in an ASCII file (or a failed read of the ID source) once the
// IDs have run out. m is the number of observations assembled; id the
// leading number of the record that could not be matched.
[[noreturn]] void unmatched(FreeInput& in, std::int64_t m, double id) {
  const std::string file = fname(in);
  both([&](int ch) {
    writeline(ch, "");
    int col = 1;
    wraptext(ch, col, 72, true, false,
             "ERROR: The ID file has been read entirely.  The number of ID's that could be "
             "matched with any of the ascii data files is ");
    msgint(ch, col, 72, false, m);
    wraptext(ch, col, 72, false, false,
             ".  However, ascii file '" + file +
                 "' has not been read entirely yet.  It must contain records with ID's that "
                 "have not been matched with the ID file.  The first such record has ID = ");
    // An integral ID is shown as the integer it is.
    if (id == std::round(id) && std::fabs(id) < 1e15)
      msgint(ch, col, 72, false, static_cast<std::int64_t>(id));
    else
      msgreal(ch, col, 72, false, -8, id);
    wraptext(ch, col, 72, false, true,
             ".  This error message may be the result of an incorrect variable list in the "
             "control file (for a data structure that is contained in the above mentioned "
             "ascii file).  Kezprep then reads in too many or too few lines; it reads the first "
             "variable on the next line and interprets it as an ID, where it really is some "
             "variable.  The ID can never be matched and the rest of the data set is not read "
             "any further.");
  });
  showbadline(in, true, true);
  endrun(1);
}

// A negative subbranch count, refused as soon as it is read. shown holds the
// counts of the record up to and including the negative one; they are
// listed level by level, the children of each level's branches on one line.
[[noreturn]] void negcount(const FreeInput& in, std::int64_t obsno, std::int32_t id, int d,
                           const std::vector<std::int32_t>& shown) {
  const std::string file = fname(in);
  int w = 4;
  if (!shown.empty()) {
    auto [lo, hi] = std::minmax_element(shown.begin(), shown.end());
    w = std::max({w, ndigits(*lo), ndigits(*hi)});
  }
  both([&](int ch) {
    msg2int(ch, 72, true, "ERROR encountered while reading '" + file + "' (observation ", obsno,
            ", ID=", id,
            ").  One or more indicated number of subbranches in your data are negative:");
    std::size_t pos = 0;
    std::int64_t m = 1;  // branches of level p whose child counts follow
    for (int p = 2; p <= d - 1 && pos < shown.size(); ++p) {
      std::string line = "   Number of level";
      std::string lv = std::to_string(p + 1);
      line += std::string(lv.size() < 2 ? 2 - lv.size() : 0, ' ') + lv + " subbranches:";
      std::int64_t next = 0;
      for (std::int64_t j = 0; j < m && pos < shown.size(); ++j, ++pos) {
        std::string t = std::to_string(shown[pos]);
        line += std::string(t.size() < static_cast<std::size_t>(w) ? w - t.size() : 0, ' ') + t;
        next += shown[pos];
      }
      writeline(ch, line);
      m = next;
    }
    recthint(ch);
  });
  endrun(1);
}

// An ID or structure number: a number that is an integer in the 32-bit range.
bool integral(double x, std::int32_t& v) {
  if (!(x >= std::numeric_limits<std::int32_t>::min() &&
        x <= std::numeric_limits<std::int32_t>::max()))
    return false;
  if (std::round(x) != x) return false;
  v = static_cast<std::int32_t>(x);
  return true;
}

}  // namespace

// ---- input files ----------------------------------------------------------------------

RawData::RawData(const PrepState& st) {
  files_.reserve(static_cast<std::size_t>(st.nascii) + 1);
  // The slot of the ID file exists also when there is none, so that a
  // channel number is its index.
  for (int ch = chidfile; ch <= chascii + st.nascii; ++ch) files_.emplace_back(ch);
}

void RawData::rewind() {
  for (auto& f : files_)
    if (isopen(f.channel())) f.rewind();
}

// ---- counting rule ----------------------------------------------------------------------

std::int64_t nvalbranch(int d, Table<const std::int32_t> nvarlev, Table<const std::int32_t> list) {
  std::int64_t n = nvarlev(1);
  if (d >= 2) n += nvarlev(2);
  for (int l = 3; l <= d; ++l) n += static_cast<std::int64_t>(nvarlev(l)) * nbrlevel(l, list);
  return n;
}

// ---- next ID ----------------------------------------------------------------------------

int nextid(const PrepState& st, RawData& rd, std::int64_t obsno, double& raw, std::int32_t& id,
           int& ch) {
  // 1. One number from the ID file, or the leading number of the next record
  // of the first ASCII file, which stays to be read in full.
  FreeInput& src = rd.file(st.idflag == 1 ? chidfile : chascii + 1);
  ch = src.channel();
  src.start();
  Rd r = src.real8(raw);
  if (st.idflag != 1 && r == Rd::ok) src.backrec();
  // 2. An integral number is the ID.
  if (r == Rd::ok) return integral(raw, id) ? rawok : rawnotint;
  // A failed read of the ID source: nothing more can be matched.
  if (r == Rd::error) unmatched(src, obsno - 1, rd.previd);
  // 3. The IDs have run out: no ASCII file may still hold a record.
  for (int f = 1; f <= st.nascii; ++f) {
    FreeInput& in = rd.file(chascii + f);
    in.start();
    double lead = 0;
    Rd q = in.real8(lead);
    if (q == Rd::eof) continue;
    if (q == Rd::error) corrupt(in, obsno, rd.previd);
    unmatched(in, obsno - 1, lead);
  }
  return rawend;
}

// ---- one record ---------------------------------------------------------------------------

int rdbranch(PrepState& st, FreeInput& in, std::int64_t obsno, std::int32_t expid,
             std::int32_t expst, int stx, int b, std::int64_t pos, std::int64_t space,
             std::int64_t& nval, bool& branchspace) {
  PrepSpace& sp = st.sp;
  const bool declared = sp.dsnum(1) != 0;
  const int d = sp.depth(stx);
  const int bspace = st.maxbranch;
  Table<std::int32_t> column = sp.subcounts.sub(static_cast<std::int64_t>(b - 1) * bspace + 1, bspace);
  std::int32_t* list = column.data();
  const Table<const std::int32_t> nvarlev = sp.levcount.sub(lvix(st, 1, stx), st.nlev);
  nval = 0;
  branchspace = false;

  // The leading numbers, as doubles.
  in.start();
  double idv = 0, stv = 0;
  if (in.real8(idv) != Rd::ok) return rawfail;
  if (declared && in.real8(stv) != Rd::ok) return rawfail;
  auto mismatch = [&] { return idv != expid || (declared && stv != expst); };

  // The subbranch counts, level by level: the child count of the level-2
  // branch itself, then those of its level-3 branches, and so on down to the
  // children of the level-(d-1) branches. Each is checked as it is read.
  int len = 0;
  if (d >= 3) {
    std::int64_t m = 1;  // branches of level p whose child counts follow
    for (int p = 2; p <= d - 1; ++p) {
      std::int64_t next = 0;
      for (std::int64_t j = 0; j < m; ++j) {
        if (len >= bspace) {
          // The list would grow beyond its room: reading stops here.
          if (mismatch()) return rawmismatch;
          branchspace = true;
          return rawspace;
        }
        std::int32_t c = 0;
        if (in.int32(c) != Rd::ok) return rawfail;
        if (c < 0) {
          if (mismatch()) return rawmismatch;
          std::vector<std::int32_t> shown(list, list + len);
          shown.push_back(c);
          negcount(in, obsno, expid, d, shown);
        }
        list[len++] = c;
        next += c;
      }
      m = next;
    }
  }

  // The values, as many as fit.
  nval = nvalbranch(d, nvarlev, column.sub(1, len));
  const std::int64_t n = std::min(space, nval);
  if (n > 0 && in.reals(sp.dsvalvec.sub(pos, n).data(), n) != Rd::ok) return rawfail;

  if (mismatch()) return rawmismatch;
  if (nval > space) return rawspace;
  return rawok;
}

// ---- one observation -------------------------------------------------------------------------

bool rdobs(PrepState& st, RawData& rd, std::int64_t obsno, int irrcheck) {
  PrepSpace& sp = st.sp;
  const bool declared = sp.dsnum(1) != 0;
  const int nv1 = st.nv1;
  // Every value goes to a position of the value vector, 1 .. maxdata; a
  // position beyond it stops the run with the data-space message before
  // anything is stored there.
  const std::int64_t dspace = std::min<std::int64_t>(st.maxdata, sp.dsvalvec.size());
  float* val = sp.dsvalvec.data();  // val[i - 1] is position i

  for (;;) {
    // 1. The ID.
    double raw = 0;
    std::int32_t id = 0;
    int ch = 0;
    const int status = nextid(st, rd, obsno, raw, id, ch);
    if (status == rawend) return false;
    if (status == rawnotint) idnotint(rd.file(ch), raw);

    // 2. Are the IDs still in increasing order?
    if (obsno > 1 && id < rd.previd) rd.idsorted = 0;
    rd.previd = id;

    // 3. _id and _one lead the value vector.
    int k = 0;
    if (dspace < 2) dataspace(st.maxdata);
    val[0] = static_cast<float>(id);
    val[1] = 1.0f;
    std::int64_t next = 3;  // position of the next value
    std::int64_t s = 2;     // nodes

    // 4. The records of this ID, file after file; within a file they follow
    // each other.
    for (int f = 1; f <= st.nascii; ++f) {
      FreeInput& in = rd.file(chascii + f);
      for (;;) {
        // The leading numbers, then back to the record's start.
        in.start();
        double lead[2] = {0.0, 0.0};
        Rd r = in.real8(lead[0]);
        if (r == Rd::eof) break;
        // A record cut off after its ID cannot be read in full.
        const int idline = in.records();
        if (r == Rd::ok && declared && (r = in.real8(lead[1])) == Rd::eof) r = Rd::error;
        in.backrec();
        if (r != Rd::ok) corrupt(in, obsno, id);
        // The structure number must follow the ID on its line: stepping back
        // over the line it was found on would leave the ID's line behind.
        std::int32_t stno = 0;
        if (declared && in.records() != idline) {
          if (!integral(lead[1], stno)) stnotint(in, lead[1]);
          notonline(in, obsno, id, stno);
        }
        std::int32_t recid = 0;
        if (!integral(lead[0], recid)) idnotint(in, lead[0]);
        if (recid != id) break;  // the record belongs to a later observation

        // A new level-2 branch and its structure.
        k += 1;
        if (k > st.maxl2) toomanybranches(st.maxl2, obsno, id);
        int stx = 1;
        if (declared) {
          if (!integral(lead[1], stno)) stnotint(in, lead[1]);
          stx = 0;
          for (int i = 1; i <= st.nds && stx == 0; ++i)
            if (sp.dsnum(i) == stno) stx = i;
          if (stx == 0) undeclared(obsno, id, stno);
        }
        sp.brdsno(k) = stno;
        sp.brdsidx(k) = stx;
        if (st.nlev > 1) next += 1;  // room for _branch2

        // The record in full; a rectangular one is then checked and
        // compacted into the form of the others. Below 0, space says that
        // not even _branch2 fits.
        const std::int64_t space = dspace - next + 1;
        const int d = sp.depth(stx);
        const Table<std::int32_t> column =
            sp.subcounts.sub(static_cast<std::int64_t>(k - 1) * st.maxbranch + 1, st.maxbranch);
        std::int64_t nval = 0;
        bool brspace = false;
        int rs = rawok;
        if (sp.rectflag(stx) == 1) {
          const RectShape shape{d, sp.nbnum.sub(lvix(st, 1, stx), st.nlev),
                                sp.levcount.sub(lvix(st, 1, stx), st.nlev)};
          const RectRoom room{column, space > 0 ? sp.dsvalvec.sub(next, space) : Table<float>(),
                              space};
          const RectRecId rec{obsno, id, stno};
          std::int64_t listlen = 0;
          rs = rdrect(in, rec, shape, room, listlen, nval);
          brspace = rs == rawspace && listlen > st.maxbranch;
          if (rs == rawok) {
            showvars(shape, listlen, room, rec, irrcheck, st.irrvalue, rd.relequal,
                     sp.sccopy);
            nval = nvalbranch(d, shape.nvarlev, column);
          }
        } else {
          rs = rdbranch(st, in, obsno, id, stno, stx, k, next, space, nval, brspace);
        }
        if (rs == rawmismatch) {
          if (declared) notonline(in, obsno, id, stno);
          corrupt(in, obsno, id);
        }
        if (rs == rawspace) {
          if (brspace) branchspace(st.maxbranch);
          dataspace(st.maxdata);
        }
        if (rs == rawfail) readfail(in, obsno, id, declared, stno);
        // The record's values, and the room for _branch2 before them, lie
        // inside the value vector.
        if (nval < nv1 || nval > space || (st.nlev > 1 && next < 4)) bugstop({1, 1});

        float* rec = val + (next - 1);  // the record's values
        if (k == 1) {
          // The level-1 values are kept to compare later records with; with
          // levels below, they move back over the room for _branch2, which
          // follows them.
          float* blk = sp.lev1blk.data();
          blk[0] = val[0];
          blk[1] = val[1];
          std::copy(rec, rec + nv1, blk + 2);
          if (st.nlev > 1) {
            std::copy(rec, rec + nv1, rec - 1);
            rec[nv1 - 1] = 1.0f;
          }
          next += nval;
        } else {
          if (!requal(rec, sp.lev1blk.data() + 2, nv1))
            level1differ(obsno, id, sp.rectflag(stx) == -1);
          if (st.nlev > 1) {
            // _branch2 takes the room before the record; its deeper values
            // close up over the repeated level-1 values.
            rec[-1] = static_cast<float>(k);
            std::copy(rec + nv1, rec + nval, rec);
            next += nval - nv1;
          }
        }

        // The nodes of this branch: itself and its branches of levels 3 to
        // depth - 1.
        s += 1;
        for (int l = 3; l <= d - 1; ++l) s += nbrlevel(l, column);
        // The node table holds 2 x (branch space) x (level-2 maximum) entries.
        if (2 * s > sp.dsnodetab.size()) branchspace(st.maxbranch);
      }
    }

    // 5. An ID of the ID file that no ASCII file carries is skipped.
    if (k > 0) {
      rd.id = id;
      rd.k = k;
      rd.s = s;
      rd.r = next - 1;
      return true;
    }
  }
}

// ---- notes on the bad line ---------------------------------------------------------------------

void showbadline(FreeInput& in, bool tosum, bool toscreen) {
  const std::string file = fname(in);
  in.backrec();
  std::string text;
  in.line(text);
  if (text.size() > 256) text.resize(256);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  auto group = [&](int ch) {
    lines(ch, {"", "The error was found in or very near to the following line in",
               "file '" + file + "':", text});
  };
  if (tosum) group(chout);
  if (toscreen) group(chscreen);
}

void baddatanote(FreeInput& in) {
  in.backrec();
  std::string text;
  in.line(text);
  if (text.size() > 256) text.resize(256);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  // The words of the line, split at the separators of the data files.
  auto sep = [](char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && sep(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t j = i;
    while (j < text.size() && !sep(text[j])) ++j;
    const std::string_view word(text.data() + i, j - i);
    double v = 0;
    int err = 0;
    rdreal8(word, v, err);
    if (err) {
      both([&](int ch) {
        writeline(ch, "");
        if (word == ".")
          writeline(ch, "NOTE: the cause of the error may be a missing value ('.') in the data:");
        else
          writeline(ch, "NOTE: the cause of the error may be a non-numeric word in the data: '" +
                            std::string(word) + "':");
        writeline(ch, text);
      });
      return;
    }
    i = j;
  }
}

}  // namespace kez
