// The data set statement and the data set's header. The first statement
// that begins with "DSN =" names the data set; the file is looked for with
// ".dat" appended first, then as written, then both again with the path
// separators exchanged. The trailer is read by stepping back eight records
// from the end; its tables are laid out in the work space in a fixed order.
#include "estimate/ctl/dsn.h"

#include <cerrno>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/dataset.h"
#include "common/fatal.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"

namespace kez {

namespace {

// Each table starts on the first whole element after the bytes in use, with
// nothing left free after it.
constexpr PlaceRule dsnrule{StartRule::firstwhole, 0};

// The statement as found: its status and the name's columns.
enum class Dsn { found, missing, malformed };

struct DsnStmt {
  Dsn status = Dsn::missing;
  std::string name;
};

// 1. to 3. The first statement that begins with "DSN =", its name and ';'.
DsnStmt finddsn(CtlLine& c) {
  DsnStmt st;
  rewindch(c.ch);
  if (!nextline(c)) return st;
  while (!kwmatch(c, "DSN =")) {
    int eot = 0;
    skipto(c, ';', eot);
    if (eot != 0) return st;
  }
  st.status = Dsn::malformed;
  int first = 0, last = -1;
  rdquoted(c, first, last);
  if (first == 0 || last < first) return st;
  std::string name = c.text(first, last);
  // Cut at a control character the name would be another file's.
  if (const std::size_t bad = badnamechar(name); bad != std::string::npos) {
    c.col = first + static_cast<int>(bad);
    return st;
  }
  if (!kwmatch(c, ";")) return st;
  st.status = Dsn::found;
  st.name = name;
  return st;
}

std::string exchanged(std::string s) {
  for (char& ch : s) {
    if (ch == '/')
      ch = '\\';
    else if (ch == '\\')
      ch = '/';
  }
  return s;
}

// The file of a data set name; "" when none of the four forms exists.
std::string findfile(const std::string& name) {
  for (const std::string& n : {name, exchanged(name)}) {
    if (fexists(n + ".dat")) return n + ".dat";
    if (fexists(n)) return n;
  }
  return "";
}

template <class F>
[[noreturn]] void stop(const RunSettings& set, F text) {
  msgroute({set.fileinfolvl, set.scrinfolvl}, text);
  endrun(1);
}

// The line after the open failure's message that says why the data set
// could not be opened, where the cause is known: a folder or another file
// that is not a data set in the name's place, a file the user may not
// read, or a run out of file descriptors or memory. Empty otherwise.
std::string dsopencause(const std::string& name, int err) {
  switch (filekind(name)) {
    case Kind::directory: return "'" + name + "' is a folder, not a data set.";
    case Kind::other: return "'" + name + "' is not a regular file.";
    default: break;
  }
  if (err == EACCES) return "You may not read '" + name + "'.";
  return resourceline(err);
}

}  // namespace

std::string dsnfile(CtlLine& c) {
  const DsnStmt st = finddsn(c);
  rewindch(c.ch);
  return st.status == Dsn::found ? findfile(st.name) : std::string();
}

void opendsn(CtlLine& c, WorkSpace& ws, const RunSettings& set, DsnInfo& ds) {
  // The statement.
  const DsnStmt st = finddsn(c);
  if (st.status == Dsn::missing) {
    stop(set, [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR:  no data set specification found.  The syntax is:");
      writeline(ch, "      DSN = '/path/dsn';");
    });
  }
  if (st.status == Dsn::malformed) {
    const bool caret = c.col <= CtlLine::linelen && badnamechar(c.buf) != std::string::npos;
    stop(set, [&](int ch) {
      if (caret) showcaret(ch, c.buf, c.col);
      writeline(ch, "");
      writeline(ch, "ERROR in data set name specification.  The syntax is:");
      writeline(ch, "      DSN = '/path/data.set.name';");
    });
  }
  // The file.
  ds.dsname = findfile(st.name);
  if (ds.dsname.empty()) {
    const bool hasdat = st.name.size() >= 4 && st.name.substr(st.name.size() - 4) == ".dat";
    const std::string shown = hasdat ? st.name : st.name + ".dat";
    stop(set, [&](int ch) { msgnotfound(ch, shown); });
  }

  // 1. The passes read the control text from its start.
  rewindch(c.ch);
  // 2. The data set on channel 12; only a regular file is read.
  if (notregular(ds.dsname) || !openfile(chdataset, ds.dsname, Access::read)) {
    const std::string cause = dsopencause(ds.dsname, errno);
    stop(set, [&](int ch) {
      int col = 1;
      wraptext(ch, col, 72, false, true,
               "ERROR:  '" + ds.dsname +
                   "' could not be opened.  Is it perhaps currently being read by another "
                   "instance of kEZ?");
      if (!cause.empty()) writeline(ch, cause);
    });
  }
  // 3. to 5. T1 to T3.
  DsHead& h = ds.head;
  const DsStatus hs = rddshead(chdataset, h);
  if (hs == DsStatus::oldversion) dsoldversion(h.version, {set.fileinfolvl, set.scrinfolvl});
  if (hs != DsStatus::ok) dsreadfail(ds.dsname, {set.fileinfolvl, set.scrinfolvl});

  // 6. The six tables, in this order, checked against the size once.
  const SpaceCount nds = h.nds, nlev = h.nlev, nvars = h.nvars;
  Layout lay(ws.workused());
  const Slot<float> sstruct = lay.add<float>(nds, dsnrule);
  const Slot<std::int32_t> sbranch = lay.add<std::int32_t>((nlev - 1) * (nlev - 1), dsnrule);
  const Slot<std::int32_t> snlev = lay.add<std::int32_t>(nds, dsnrule);
  const Slot<std::int32_t> scount = lay.add<std::int32_t>(nlev * nds, dsnrule);
  const Slot<std::int32_t> sfirst = lay.add<std::int32_t>(nlev * nds, dsnrule);
  const Slot<char> snames = lay.add<char>(nvars * 8, dsnrule);
  ws.take(lay, {set.fileinfolvl, set.scrinfolvl});
  ds.dsstructno = ws.view(sstruct, {set.fileinfolvl, set.scrinfolvl});
  ds.dsbranchmax = ws.view(sbranch, {set.fileinfolvl, set.scrinfolvl});
  ds.dsnlevels = ws.view(snlev, {set.fileinfolvl, set.scrinfolvl});
  ds.dsvarcount = ws.view(scount, {set.fileinfolvl, set.scrinfolvl});
  ds.dsvarfirst = ws.view(sfirst, {set.fileinfolvl, set.scrinfolvl});
  ds.dsvarname = ws.view(snames, {set.fileinfolvl, set.scrinfolvl});

  // 7. T4 to T8's names. The structure numbers are kept as reals only.
  std::vector<std::int32_t> structno(static_cast<std::size_t>(h.nds));
  DsDescTabs t;
  t.branchmax = ds.dsbranchmax;
  t.structno = Table<std::int32_t>(structno.data(), h.nds);
  t.depth = ds.dsnlevels;
  t.varcount = ds.dsvarcount;
  t.varfirst = ds.dsvarfirst;
  t.names = ds.dsvarname;
  if (rddsdesc(chdataset, h, t) != DsStatus::ok)
    dsreadfail(ds.dsname, {set.fileinfolvl, set.scrinfolvl});
  for (int s = 1; s <= h.nds; ++s) ds.dsstructno(s) = static_cast<float>(t.structno(s));
  ds.names.assign(static_cast<std::size_t>(std::max(h.nvars, 0)), std::string());
  for (std::int64_t v = 1; v <= static_cast<std::int64_t>(ds.names.size()); ++v)
    ds.names[static_cast<std::size_t>(v - 1)] = std::string(ds.dsvarname.data() + 8 * (v - 1), 8);
  ds.maxbr2 = 1;
  if (h.nlev > 1 && ds.dsbranchmax(1) > 1) ds.maxbr2 = ds.dsbranchmax(1);

  // 8. The data pass reads the observations from the start.
  rewindch(chdataset);
}

}  // namespace kez
