// Output and input files of kezprep. The data set and summary names come from
// "-o", the control file's output statement or the control file's name; no
// file that the run creates may be one of the run's inputs; the data set is
// written to a temporary file beside it so that an existing data set is only
// ever replaced by a complete one. All messages here go to the screen only.
#include "prep/prepout.h"

#include <system_error>
#include <vector>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "prep/prepargs.h"

namespace kez {

namespace {

// File names are fields of this many characters; a longer one is refused.
constexpr std::size_t namemax = 128;

[[noreturn]] void outsyntax(const CtlLine& c) {
  showcaret(chscreen, c.buf, c.col);
  writeline(chscreen, "ERROR in syntax of output data file specification.  The syntax is:");
  writeline(chscreen, "   OPTION OUTPUT DATA FILE = filename.dat [(REPLACE)];");
  endrun(1);
}

[[noreturn]] void openerror(const std::string& name) {
  int col = 1;
  wraptext(chscreen, col, 72, false, true,
           "ERROR opening \"" + name + "\"; you probably do not have write permission.");
  endrun(1);
}

[[noreturn]] void notinput(const std::string& name) {
  writeline(chscreen, "ERROR: '" + name + "' is also an input of this run.");
  endrun(1);
}

// The rest of an output statement after its keywords: the name, an optional
// (REPLACE) clause and the closing ';'.
std::string rdoutstmt(CtlLine& c, int& replace) {
  if (kwmatch(c, ";")) outsyntax(c);
  int first = 0, last = -1;
  rdquoted(c, first, last);
  if (first == 0) outsyntax(c);
  std::string name = c.text(first, last);
  // A bare name runs on into its "(REPLACE)"; it ends before the "(".
  if (std::size_t p = name.find('('); p != std::string::npos) {
    c.col = first + static_cast<int>(p);
    if (p == 0) outsyntax(c);
    name.resize(p);
  }
  if (name.empty()) outsyntax(c);
  if (kwmatch(c, "(REPLACE")) {
    if (kwmatch(c, ")") || kwmatch(c, "=YES)"))
      replace = 0;
    else if (kwmatch(c, "=NO)"))
      replace = 1;
    else
      outsyntax(c);
  }
  if (!kwmatch(c, ";")) outsyntax(c);
  return name;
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

// True when the two names are one file: the same name, or the same device
// and inode.
bool samepath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!fexists(a) || !fexists(b)) return false;
  int ch = freeunit();
  if (!openfile(ch, a, Access::read)) return false;
  bool same = samefile(ch, b);
  closech(ch);
  return same;
}

// Refuses an output that is the control file, the cleaned control text (a
// macro expansion file), or a file the control text names as input.
void checkoutput(const std::string& out, const std::string& ctlname,
                 const std::vector<std::string>& inputs) {
  if (samepath(ctlname, out) || samefile(chctl, out)) notinput(out);
  for (const auto& in : inputs)
    if (samepath(in, out)) notinput(out);
}

// A name beside the data set for the temporary file, not yet taken.
std::string tempname(const std::string& dsname) {
  std::string name = dsname + ".tmp";
  for (int k = 1; fexists(name); ++k) name = dsname + ".tmp" + std::to_string(k);
  return name;
}

[[noreturn]] void lastline(const CtlLine& c) {
  writeline(chscreen, "");
  writeline(chscreen, "ERROR encountered in control file.  Last line read:");
  writeline(chscreen, c.buf);
  prepsyntax();
  endrun(1);
}

}  // namespace

void PendingFile::discard() {
  if (path_.empty()) return;
  if (isopen(ch_) && chname(ch_) == path_) closech(ch_);
  removefile(path_);
  path_.clear();
}

bool PendingFile::keep(const std::string& finalpath) {
  if (path_.empty()) return false;
  if (isopen(ch_) && chname(ch_) == path_) closech(ch_);
  if (!renamefile(path_, finalpath)) return false;
  path_.clear();
  return true;
}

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
// start.
void settlenames(PrepState& st) {
  // 1. The output statement of the control text, unless "-o" named the file.
  std::string name = st.outname;
  if (name.empty()) {
    CtlLine c(chctl);
    if (!nextline(c)) {
      showcaret(chscreen, c.buf, 1);
      writeline(chscreen, "ERROR or END-OF-FILE encountered in the control file.");
      endrun(1);
    }
    for (;;) {
      if (kwmatch(c, "OUTPUT DATA FILE=") || kwmatch(c, "OPTION OUTPUT DATA FILE=")) {
        name = rdoutstmt(c, st.replace);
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

void prepmacro(PrepState& st) {
  settlenames(st);
  const std::string& mac = st.macname;
  for (const auto& in : inputnames())
    if (samepath(in, mac)) notinput(mac);
  if (samepath(mac, st.dsname) || samepath(mac, st.sumname)) notinput(mac);
  if (fexists(st.sumname) && samepath(mac, bakname(st.sumname))) notinput(mac);
  closech(chctl);
}

void prepout(PrepState& st) {
  settlenames(st);
  if (st.dsname.size() > namemax) openerror(st.dsname);
  if (st.sumname.size() > namemax) openerror(st.sumname);

  // Nothing the run creates or replaces may be one of its inputs: neither
  // the data set, nor the summary file, nor the backup of the summary file.
  std::vector<std::string> inputs = inputnames();
  checkoutput(st.dsname, st.ctlname, inputs);
  checkoutput(st.sumname, st.ctlname, inputs);
  if (samepath(st.dsname, st.sumname)) notinput(st.sumname);
  if (fexists(st.sumname)) {
    std::string bak = bakname(st.sumname);
    if (bak != st.sumname) {
      checkoutput(bak, st.ctlname, inputs);
      if (samepath(bak, st.dsname)) notinput(bak);
    }
  }

  // 4. The question before an existing data set is replaced.
  if (st.replace == 1 && fexists(st.dsname)) askoverwr(st.dsname);
  // 5. The backup of an existing summary file.
  bakcopy(st.sumname);
  // 6. The data set is written beside its final name and takes that name
  // only when complete; the summary file is written in place.
  std::string temp = tempname(st.dsname);
  if (!openfile(chscratch, temp, Access::write)) openerror(st.dsname);
  st.dstemp.hold(temp, chscratch);
  if (!openfile(chout, st.sumname, Access::write)) openerror(st.sumname);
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
  if (!kwmatch(c, ";")) lastline(c);
  if (name.size() > namemax || !fexists(name)) {
    writeline(chscreen, "");
    writeline(chscreen, "ERROR: ID file '" + name + "' not found.");
    endrun(1);
  }
  if (!openfile(chidfile, name, Access::read)) {
    writeline(chscreen, "");
    writeline(chscreen, "ERROR opening '" + name + "' for reading.");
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
    st.nascii += 1;
    if (name.size() > namemax || !fexists(name)) {
      writeline(chscreen, "");
      writeline(chscreen, "ERROR: ascii input file '" + name + "' not found.");
      endrun(1);
    }
    if (!openfile(chascii + st.nascii, name, Access::read)) {
      writeline(chscreen, "");
      writeline(chscreen, "ERROR opening '" + name + "' for reading.");
      if (st.nascii >= 10) {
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
