// Output and input files of kezprep. The data set and summary names come from
// "-o", the control file's output statement or the control file's name; no
// file that the run creates may be one of the run's inputs, and a name from
// "-o" is replaced only when it is empty or a data set; only regular files
// are read and written; the run holds a lock on its data set; the data set
// and the summary file are written to temporary files beside them, so that
// an old one is only ever replaced by a complete one. The messages of the
// setup go to the screen only.
#include "prep/prepout.h"

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "common/channels.h"
#include "common/dataset.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/msgwriter.h"
#include "common/preproc.h"
#include "common/runplan.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "prep/prepargs.h"
#include "prep/prepmsg.h"

namespace kez {

namespace {

[[noreturn]] void outsyntax(const CtlLine& c) {
  showcaret(chscreen, c.buf, c.col);
  writeline(chscreen, "ERROR in syntax of output data file specification.  The syntax is:");
  writeline(chscreen, "   OPTION OUTPUT DATA FILE = filename.dat [(REPLACE)];");
  endrun(1);
}

// The open-failure message; a line after it says what could not be
// written when that was the temporary file beside the name (why: "" for
// none).
[[noreturn]] void openerror(const std::string& name, const std::string& why = "") {
  int col = 1;
  wraptext(chscreen, col, 72, false, true,
           "ERROR opening \"" + name + "\"; you probably do not have write permission.");
  if (!why.empty()) writeline(chscreen, why);
  endrun(1);
}

// The rest of an output statement after its keywords: the name, an optional
// (REPLACE) clause and the closing ';'. False at the first fault, with the
// column at it; name is then the statement's name when that was read whole
// before the fault, else empty.
bool rdoutstmt(CtlLine& c, int& replace, std::string& name) {
  name.clear();
  if (kwmatch(c, ";")) return false;
  int first = 0, last = -1;
  rdquoted(c, first, last);
  if (first == 0) return false;
  std::string text = c.text(first, last);
  // A bare name runs on into its "(REPLACE)"; it ends before the "(".
  if (std::size_t p = text.find('('); p != std::string::npos) {
    c.col = first + static_cast<int>(p);
    if (p == 0) return false;
    text.resize(p);
  }
  if (text.empty()) return false;
  // A control character would cut the name short when the file is opened.
  if (std::size_t p = badnamechar(text); p != std::string::npos) {
    c.col = first + static_cast<int>(p);
    return false;
  }
  name = text;
  if (kwmatch(c, "(REPLACE")) {
    if (kwmatch(c, ")") || kwmatch(c, "=YES)"))
      replace = 0;
    else if (kwmatch(c, "=NO)"))
      replace = 1;
    else
      return false;
  }
  return kwmatch(c, ";");
}

// The ID file and ASCII data files that the control text names, wherever
// they stand; the full reading reports what is wrong with the statements.
std::vector<std::string> inputnames() {
  std::vector<std::string> names;
  rewindch(chctl);
  CtlLine c(chctl);
  if (!nextline(c)) return names;
  for (;;) {
    int first = 0, last = -1, eot = 0;
    if (kwmatch(c, "ID FILE=")) {
      if (kwmatch(c, ";")) continue;
      rdquoted(c, first, last);
      if (first == 0) break;
      names.push_back(c.text(first, last));
    } else if (kwmatch(c, "ASCII DATA FILEs=")) {
      bool more = true;
      while (more && !kwmatch(c, ";")) {
        rdquoted(c, first, last);
        if (first == 0) more = false;
        else names.push_back(c.text(first, last));
      }
      if (!more) break;
      continue;
    }
    skipto(c, ';', eot);
    if (eot) break;
  }
  rewindch(chctl);
  return names;
}

[[noreturn]] void lastline(const CtlLine& c) {
  writeline(chscreen, "");
  writeline(chscreen, "ERROR encountered in control file.  Last line read:");
  writeline(chscreen, c.buf);
  prepsyntax();
  endrun(1);
}

// Refuses an output that is the control file, the cleaned control text (a
// macro expansion file), or a file the control text names as input.
void checkoutput(const std::string& out, const std::string& ctlname,
                 const std::vector<std::string>& inputs) {
  if (samepath(ctlname, out)) alsoinput(out);
  refuseinput(out, chctl);
  refuseinput(out, inputs);
}

// The statement's name must not hold a control character, which would cut
// it short when the file is opened.
void checkname(const CtlLine& c, const std::string& name) {
  if (badnamechar(name) != std::string::npos) lastline(c);
}

}  // namespace

std::string defaultdsname(const std::string& ctlname) {
  std::size_t n = ctlname.size();
  if (n >= 4 && ctlname.compare(n - 4, 4, ".kzp") == 0) return ctlname.substr(0, n - 3) + "dat";
  if (n >= 4 && ctlname.compare(n - 4, 4, ".KZP") == 0) return ctlname.substr(0, n - 3) + "DAT";
  return ctlname + ".dat";
}

void outnames(const std::string& given, std::string& dsname, std::string& sumname) {
  std::size_t p = given.find_last_of("./\\");
  if (p == std::string::npos || given[p] != '.') {
    dsname = given + ".dat";
    sumname = given + ".sum";
  } else if (p + 1 == given.size()) {
    dsname = given.substr(0, p);
    sumname = given + "sum";
  } else if (given.compare(p, std::string::npos, ".dat") == 0 ||
             given.compare(p, std::string::npos, ".DAT") == 0) {
    dsname = given;
    sumname = given.substr(0, p) + ".sum";
  } else {
    dsname = given;
    sumname = given + ".sum";
  }
}

namespace {

// The names of the data set and the summary file; channel 4 is left at its
// start. partial: the text is what was cleaned up to one of the
// pre-processor's own errors, where an empty text names no output file and
// an output statement names the file it read whole before the text ends or
// goes wrong, else none.
void settlenames(PrepState& st, bool partial = false) {
  // 1. The output statement of the control text, unless "-o" named the file.
  std::string name = st.outname;
  if (name.empty()) {
    CtlLine c(chctl);
    if (!nextline(c)) {
      if (partial) {
        rewindch(chctl);
        outnames(defaultdsname(st.ctlname), st.dsname, st.sumname);
        return;
      }
      showcaret(chscreen, c.buf, 1);
      writeline(chscreen, "ERROR or END-OF-FILE encountered in the control file.");
      endrun(1);
    }
    for (;;) {
      if (kwmatch(c, "OUTPUT DATA FILE=") || kwmatch(c, "OPTION OUTPUT DATA FILE=")) {
        // Cut short by the error, the statement names what it read whole:
        // the pre-processor's message alone says what is wrong.
        if (!rdoutstmt(c, st.replace, name) && !partial) outsyntax(c);
        break;
      }
      int eot = 0;
      skipto(c, ';', eot);
      if (eot) break;
    }
    // 2. Else the control file's name.
    if (name.empty()) name = defaultdsname(st.ctlname);
  }
  // 3. The summary name; channel 4 goes back to its start.
  rewindch(chctl);
  outnames(name, st.dsname, st.sumname);
}

}  // namespace

namespace {

// A write to the data set failed in this run: the summary file then does not
// take the place of the old one either.
bool failedwrite = false;

// A name that "-o" gave is replaced only when it is empty or holds a binary
// data set, whose trailer's head reads; anything else is refused.
bool replaceable(const std::string& name) {
  const int ch = freeunit();
  if (!openfile(ch, name, Access::read)) return false;
  bool ok = getbyte(ch) == -1;
  if (!ok && rewindch(ch)) {
    DsHead h;
    ok = rddshead(ch, h) != DsStatus::bad;
  }
  closech(ch);
  return ok;
}

// The summary file could not be written or completed, err being the
// failure's errno: its message on the screen and the line that names the
// cause where the failure says it (a full disk, the limit on the size of
// files, the machine's own failure).
[[noreturn]] void sumfail(const std::string& name, int err) {
  const std::string cause = writefault(err);
  failedwrite = true;
  writeline(chscreen, "");
  writeline(chscreen, "ERROR writing '" + name + "'.");
  if (!cause.empty()) writeline(chscreen, cause);
  endrun(1);
}

// Every failed write, flush or close of the summary file ends the run as
// sumfail says, once the failure shows.
void checksummary(const std::string& name) {
  setfailaction(chout, [name] { sumfail(name, errno); });
}

// The data set could not be completed or take its final name: the message
// and the line that names the cause of errno, as for a failed write.
[[noreturn]] void renamefail() {
  const std::string cause = writefault(errno);
  failedwrite = true;
  both([&](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR encountered while writing the output data set.  Is there");
    writeline(ch, "sufficient space on the disk?  Does the data set already exist");
    writeline(ch, "and is it owned by someone else?");
    if (!cause.empty()) writeline(ch, cause);
  });
  endrun(1);
}

// The macro expansion file (when one is named) is none of the run's inputs
// (the control file, the files the control text names) and none of its
// outputs (the data set, the summary file and its backup).
void checkmacfile(const PrepState& st, const std::vector<std::string>& inputs) {
  const std::string& mac = st.macname;
  if (mac.empty()) return;
  refuseinput(mac, inputs);
  if (samepath(mac, st.ctlname)) alsoinput(mac);
  if (samepath(mac, st.dsname) || samepath(mac, st.sumname)) alsoinput(mac);
  if (backsup(st.sumname) && samepath(mac, bakname(st.sumname))) alsoinput(mac);
}

// What the run may not write over, checked before anything is written: the
// names must fit their fields and be regular files or new names; no output
// may be an input or another output; the macro expansion file may be none
// of them; a data set that "-o" names must be empty or a data set.
void checkoutputs(PrepState& st) {
  for (const std::string* n : {&st.dsname, &st.sumname})
    refuselongname(*n);
  // Only regular files are written: a directory, a device, a FIFO or a
  // socket is refused before anything is asked, backed up or opened.
  if (notregular(st.dsname)) openerror(st.dsname);
  if (notregular(st.sumname)) openerror(st.sumname);
  // A data set or summary file its owner keeps from being written is not
  // replaced, also when the run has the rights to do it.
  for (const std::string* n : {&st.dsname, &st.sumname}) refusereadonly(*n);

  // Nothing the run creates or replaces may be one of its inputs: neither
  // the data set, nor the summary file, nor the backup of the summary file,
  // nor the macro expansion file.
  const std::vector<std::string> inputs = inputnames();
  checkmacfile(st, inputs);
  checkoutput(st.dsname, st.ctlname, inputs);
  checkoutput(st.sumname, st.ctlname, inputs);
  if (samepath(st.dsname, st.sumname)) alsoinput(st.sumname);
  if (backsup(st.sumname)) {
    const std::string bak = bakname(st.sumname);
    checkoutput(bak, st.ctlname, inputs);
    if (samepath(bak, st.dsname)) alsoinput(bak);
  }

  // A name given on the command line may be any file: only an empty one or
  // a data set is replaced.
  if (!st.outname.empty() && fexists(st.dsname) && !replaceable(st.dsname))
    notreplaced(st.dsname, "a data set");

  // Both are written to temporary files beside them (beside a link's
  // target): a folder that takes no new file is refused now, before
  // anything is held, backed up or written.
  for (const std::string* n : {&st.dsname, &st.sumname})
    if (!folderwritable(*n)) openerror(*n, tempfault(*n, EACCES));
}

// The plan of the run's files: the data set, the summary file with its
// backup and the macro expansion file, judged together against the run's
// inputs (the control file, the files the control text names) and each
// other (the summary's backup can be made), held to the end of the run and
// judged again once held. A name that did not
// exist is held by an empty file the run makes (through a symbolic link,
// the file the link names), which goes again when the run stops before
// writing it while it is still that empty file: the data set until it is
// made, the summary and its backup until they take their names, the macro
// expansion file until the control text is expanded into it. True when
// the data set's name held a file the run did not make (also one another
// run finished since this one began): the run asks before it replaces it.
bool claimdataset(PrepState& st, std::vector<std::string> inputs) {
  RunPlan plan;
  plan.add(st.dsname, false, true, [&] { openerror(st.dsname); });
  plan.add(st.sumname, true, true, [&] { openerror(st.sumname); });
  plan.add(st.macname, false, true, [&] { macopenerror(st.macname); });
  inputs.push_back(st.ctlname);
  plan.inputs(std::move(inputs));
  plan.judge();
  SignalHold hold;
  plan.hold();
  return plan.existed(st.dsname);
}

}  // namespace

void checkmacname(const std::string& name) {
  refuselongname(name);
  if (notregular(name)) macopenerror(name);
  refusereadonly(name);
}

void keeppartial(PrepState& st) {
  settlenames(st, true);
  std::vector<std::string> inputs = inputnames();
  checkmacfile(st, inputs);
  inputs.push_back(st.ctlname);
  keeppartialmacro(st.macname, std::move(inputs));
}

void outputfailed() { failedwrite = true; }

void prepout(PrepState& st) {
  settlenames(st);
  checkoutputs(st);
  const bool existed = claimdataset(st, inputnames());

  // 4. The question before an existing data set is replaced.
  if (st.replace == 1 && existed) askoverwr(st.dsname);
  // The names the question was about still name the files the run holds,
  // the macro expansion file's too: it is written only now.
  keepsheld(st.dsname);
  keepsheld(st.sumname);
  keepsheld(bakname(st.sumname));
  if (!st.macname.empty()) keepsheld(st.macname);
  // The macro expansion file, now that it is known to be none of the files
  // the run reads or writes: written now, it takes its name once the data
  // set and the summary file are made, so that a run stopped before leaves
  // the old one as it was.
  MacroFile mac;
  if (!st.macname.empty()) {
    mac.open(st.macname);
    mac.write(chctl);
  }
  // 5. The data set and the summary file are written beside their final
  // names and take those names only when complete; the summary's backup is
  // made only then (prepkeep). Each is held from its making: after the
  // rename it is the file the run holds.
  if (!st.dstemp.create(chscratch, st.dsname)) openerror(st.dsname, tempfault(st.dsname, errno));
  if (!st.sumtemp.create(chout, st.sumname)) openerror(st.sumname, tempfault(st.sumname, errno));
  checksummary(st.sumname);
  if (!st.macname.empty()) {
    // A stop before the expansion file has its name writes no summary: the
    // old one stays as it was, as the old expansion file does.
    failedwrite = true;
    keepsheld(st.macname);
    mac.keep();
    failedwrite = false;
  }
}

void prepkeep(PrepState& st) {
  // The summary's last lines reach the disk first; a failed write among
  // them ends the run (through the channel's failure action, with the
  // failure's own errno) before the data set takes its name; so does a
  // failed sync. The data set was closed after its trailer. errno is
  // cleared before each step whose failure it names: one that no system
  // call reports names no cause.
  errno = 0;
  const bool synced = syncch(chout);
  const int syncerr = errno;
  errno = 0;
  const bool closed = closech(chout);
  if (!synced) sumfail(st.sumname, syncerr);
  if (!closed) sumfail(st.sumname, errno);
  errno = 0;
  if (!st.dstemp.sync()) renamefail();
  // The names to be replaced are still the ones the run holds; else
  // neither file takes its name.
  if (!stillheld(st.dsname) || !stillheld(st.sumname)) {
    failedwrite = true;
    keepsheld(st.dsname);
    keepsheld(st.sumname);
  }
  // Both new files are complete on the disk: only now is the old summary
  // backed up (a backup that cannot be made leaves both old files as they
  // were).
  bakcopy(st.sumname);
  SignalHold hold;
  // Each takes the place of the file its name reaches (a link stays).
  errno = 0;
  if (!st.dstemp.keep(st.dsname)) renamefail();
  errno = 0;
  if (!st.sumtemp.keep(st.sumname)) sumfail(st.sumname, errno);
}

OutputGuard::OutputGuard(PrepState& st) : st_(st) { failedwrite = false; }

OutputGuard::~OutputGuard() {
  // Only the summary file is settled here; the temporary data set goes with
  // the run's state, and the empty file that held a new data set's name
  // with the run's held names (dropunwritten).
  PendingFile& sum = st_.sumtemp;
  if (sum.path().empty()) return;
  // No exception leaves a destructor: memory that runs out again while the
  // summary is settled (its backup copy) leaves the old summary as it was.
  try {
    settlesummary();
  } catch (const std::bad_alloc&) {
  }
  // A summary that did not take its place goes.
  sum.discard();
}

void OutputGuard::settlesummary() {
  PendingFile& sum = st_.sumtemp;
  bool keep = !failedwrite && isopen(chout) && chname(chout) == sum.path() &&
              stillheld(st_.sumname);
  if (keep) {
    // Nothing may end the run again here: the channel's failure action goes
    // first, and a failure shows in the result.
    setfailaction(chout, nullptr);
    keep = syncch(chout);
    keep = closech(chout) && keep;
  }
  // The old summary is backed up only now that the new one is complete.
  if (keep) keep = trybakcopy(st_.sumname);
  if (keep) {
    SignalHold hold;
    sum.takeplace(st_.sumname);
  }
}

void openidfile(PrepState& st, CtlLine& c) {
  if (kwmatch(c, ";")) {
    st.idflag = 0;
    return;
  }
  int first = 0, last = -1;
  rdquoted(c, first, last);
  if (first == 0) lastline(c);
  std::string name = c.text(first, last);
  checkname(c, name);
  if (!kwmatch(c, ";")) lastline(c);
  refuselongname(name);
  if (!fexists(name)) {
    writeline(chscreen, "");
    writeline(chscreen, "ERROR: ID file '" + name + "' not found.");
    endrun(1);
  }
  // Only an open that failed has a cause: a file that is not a regular one
  // is refused before any.
  const bool regular = !notregular(name);
  if (!regular || !openfile(chidfile, name, Access::read)) {
    const std::string cause = regular ? resourceline(errno) : std::string();
    writeline(chscreen, "");
    writeline(chscreen, "ERROR opening '" + name + "' for reading.");
    if (!cause.empty()) writeline(chscreen, cause);
    endrun(1);
  }
  st.idflag = 1;
}

void openascii(PrepState& st, CtlLine& c) {
  if (st.nascii != 0) {
    writeline(chscreen, "");
    writeline(chscreen, "ERROR: multiple ascii data files need to be specified in one statement:");
    writeline(chscreen, "      ASCII DATA FILES = filename [filename ...]];");
    endrun(1);
  }
  for (;;) {
    if (kwmatch(c, ";")) return;
    int first = 0, last = -1;
    rdquoted(c, first, last);
    if (first == 0) lastline(c);
    std::string name = c.text(first, last);
    checkname(c, name);
    st.nascii += 1;
    refuselongname(name);
    if (!fexists(name)) {
      writeline(chscreen, "");
      writeline(chscreen, "ERROR: ascii input file '" + name + "' not found.");
      endrun(1);
    }
    // A directory, a device or a FIFO is never read; the hint on the number
    // of open files does not apply to it.
    const bool regular = !notregular(name);
    if (!regular || !openfile(chascii + st.nascii, name, Access::read)) {
      const std::string cause = resourceline(errno);
      writeline(chscreen, "");
      writeline(chscreen, "ERROR opening '" + name + "' for reading.");
      if (regular && !cause.empty()) writeline(chscreen, cause);
      if (regular && st.nascii >= 10) {
        for (std::string_view l :
             {"", "You may have reached the maximum number of open files as dictated by",
              "the operating system.  To increase the limit, type the following at the",
              "Linux prompt:", "", "limit descriptors n", "",
              "with n at least equal to five plus the number of ascii files you wish",
              "to convert.  To set the highest limit, type:", "", "unlimit descriptors"})
          writeline(chscreen, l);
      }
      endrun(1);
    }
  }
}

}  // namespace kez
