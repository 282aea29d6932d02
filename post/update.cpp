// update: the command line, the check of every file before anything is
// changed, the reading of the estimates, the question for a run that did not
// converge, and the new STARTING VALUES block, written to a temporary file
// beside the control file; once it is complete the old file is backed up and
// the new one renamed into its place.
#include "post/update.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/fixfmt.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runplan.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "post/postmsg.h"
#include "post/startfind.h"

namespace kez {

namespace {

constexpr int chestout = 12;  // the output file
constexpr int chestctl = 13;  // the control file

// cause, when given, is the machine's failure that kept the file from being
// opened (resourceline).
[[noreturn]] void outerror(const UpdFile& f, const std::string& cause = "") {
  say("ERROR or END-OF-FILE encountered while reading '" + f.file + ".out';");
  say("      the control file was not updated.");
  if (!cause.empty()) say(cause);
  endrun(1);
}

[[noreturn]] void ctlerror(const UpdFile& f, const std::string& cause = "") {
  say("ERROR or END-OF-FILE encountered while reading '" + f.file + ".kez';");
  say("the control file was not updated.");
  if (!cause.empty()) say(cause);
  endrun(1);
}

// The control file cannot be updated; why, when given, says what could not
// be written where that was the temporary file beside it.
[[noreturn]] void writeerror(const UpdFile& f, const std::string& why = "") {
  say("");
  say("ERROR: unable to update '" + f.file + ".kez'.  Is the file read-only?");
  if (!why.empty()) say(why);
  endrun(1);
}

// Stops with the write error when the control file may not be written: its
// owner's write permission is taken away (also when update runs as root) or
// the runner lacks it, whoever may write the folder.
void refusereadonlyctl(const UpdFile& f) {
  if (pathexists(f.ctlname) && !maywrite(f.ctlname)) writeerror(f);
}

}  // namespace

std::size_t updargs(const std::vector<std::string>& args, bool& force) {
  force = !args.empty() && args[0] == "-f";
  const std::size_t first = force ? 1 : 0;
  // An empty name names no file: the usage, as without any.
  const bool emptyname = std::any_of(args.begin() + static_cast<std::ptrdiff_t>(first), args.end(),
                                     [](const std::string& a) { return trimname(a).empty(); });
  if (first >= args.size() || emptyname) {
    say("");
    say("Usage: \"update [-f] file [...]\"");
    say("to update 'file.kez' with the values found in 'file.out'.");
    say("Option -f forces an update, even if the estimation did not converge.");
    endrun(1);
  }
  return first;
}

void refuseshared(const std::vector<UpdFile>& files) {
  for (std::size_t j = 0; j < files.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      const std::string &a = files[i].ctlname, &b = files[j].ctlname;
      if (samepath(a, b)) {
        say("ERROR: '" + b + "' is named twice; name each control file once.");
        endrun(1);
      }
    }
  }
}

void holdfiles(const std::vector<UpdFile>& files) {
  // The plan of the run's files: each control file and its backup, judged
  // (none is a report the run reads or another control file of the run, or
  // its backup; no two share a backup, no backup is another name of its
  // file, the backup can be made, the folder takes the temporary file) and
  // held before anything is written, then judged again as held.
  RunPlan plan;
  for (const UpdFile& f : files) plan.add(f.ctlname, true, false, [&f] { writeerror(f); });
  std::vector<std::string> reports;
  for (const UpdFile& f : files) reports.push_back(f.outname);
  plan.inputs(std::move(reports));
  plan.judge();
  // A file the run may not write is left alone (through a symbolic link:
  // the file it points to), before the first file is updated.
  for (const UpdFile& f : files) {
    refusereadonlyctl(f);
    if (!folderwritable(f.ctlname)) writeerror(f, tempfault(f.ctlname, EACCES));
  }
  plan.hold();
}

std::vector<UpdFile> updcheck(const std::vector<std::string>& args, std::size_t first) {
  std::vector<UpdFile> files;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string a = trimname(args[i]);
    UpdFile f;
    if (a.size() < 5 || !a.ends_with(".kez")) {
      f.file = a;
      f.ctlname = a + ".kez";
    } else {
      f.file = a.substr(0, a.size() - 4);
      f.ctlname = a;
    }
    f.outname = f.file + ".out";
    for (const std::string* name : {&f.outname, &f.ctlname}) {
      refuselongname(*name);
      if (!readable(*name)) {
        msgnotfound(chscreen, *name);
        endrun(1);
      }
    }
    files.push_back(f);
  }
  refuseshared(files);
  return files;
}

void updopen(const UpdFile& f) {
  closech(chestout);
  closech(chestctl);
  if (!openfile(chestout, f.outname, Access::read)) outerror(f, resourceline(errno));
  if (!openfile(chestctl, f.ctlname, Access::read)) ctlerror(f, resourceline(errno));
}

namespace {

// The estimate in the block: the number writer's text (skip -4, width 13,
// free decimals) when the control-file reader takes it back as the same
// number; otherwise (the writer's three-digit exponent form, "1.000000-120")
// the shortest text that reads back exactly, in the same columns.
std::string esttext(double v) {
  const std::string t = realtext(v, -4, 13, 0);
  const std::size_t a = t.find_first_not_of(' ');
  double back = 0;
  int err = 1;
  if (a != std::string::npos) rdreal8(std::string_view(t).substr(a), back, err);
  if (err == 0 && back == v) return t;
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string r(buf, res.ptr);
  for (char& c : r)
    if (c == 'e') c = 'E';
  const int lead = std::max(16 - static_cast<int>(r.size()), v < 0 ? 3 : 4);
  return std::string(static_cast<std::size_t>(lead), ' ') + r;
}

}  // namespace

std::vector<std::string> startblock(const EstFile& est) {
  std::vector<std::string> lines;
  for (const ResRow& r : est.rows) {
    std::string name = r.name;
    name.resize(8, ' ');
    lines.push_back(name + (r.free ? "    T" : "    F") + esttext(r.est));
  }
  lines.push_back(";");
  return lines;
}

void wrstart(const UpdFile& f, const EstFile& est) {
  // 1. The control file, line by line.
  std::vector<std::string> lines;
  for (;;) {
    std::string rec;
    const Rd st = readline(chestctl, rec);
    if (st == Rd::eof) break;
    if (st != Rd::ok) ctlerror(f);
    lines.push_back(std::move(rec));
  }
  closech(chestctl);
  // 2. The STARTING VALUES statement; the first item after it must be the
  // first parameter of the run.
  const StartPlace at = findstart(lines);
  if (!at.found || at.first.empty()) ctlerror(f);
  if (est.rows.empty() || at.first != est.rows[0].name) {
    say("ERROR encountered while comparing the first variable names of '" + f.file + ".kez'");
    say("and '" + f.file + ".out'; the control file was not updated.");
    endrun(1);
  }
  // 3. A file the run may not write is left alone (through a symbolic
  // link: the file it points to).
  refusereadonlyctl(f);
  // 4. The lines up to the statement's line (the old values after the
  // keyword on that line dropped), then the block, into a file beside the
  // control file (beside a link's target), flushed to the disk.
  PendingFile tmp;
  const int ch = freeunit();
  // A signal before it takes its place names the control file as given.
  // Held from its making: once renamed, it is the control file the run
  // holds.
  if (!tmp.create(ch, f.ctlname)) writeerror(f, tempfault(f.ctlname, errno));
  setfailaction(ch, [&f] { writeerror(f, tempfault(f.ctlname, errno)); });
  for (std::size_t i = 0; i <= at.line; ++i) {
    std::string l = lines[i];
    if (i == at.line && l.find_first_not_of(" \t\r", at.after) != std::string::npos)
      l.resize(at.after);
    if (!writeline(ch, l)) writeerror(f, tempfault(f.ctlname, errno));
  }
  for (const std::string& l : startblock(est))
    if (!writeline(ch, l)) writeerror(f, tempfault(f.ctlname, errno));
  setfailaction(ch, nullptr);
  if (!syncch(ch) || !closech(ch)) writeerror(f, tempfault(f.ctlname, errno));
  // 5. The new content is complete: only now is the old file backed up, so
  // that a refused, declined or failed update leaves the user's last backup
  // alone; then the new file takes its place.
  bakcopy(f.ctlname);
  keepsheld(f.ctlname);
  if (!tmp.takeplace(f.ctlname)) writeerror(f);
}

bool askyn(std::string_view question) { return askyesno(std::string(question) + " (Y/N) "); }

int updmain(const std::vector<std::string>& args) {
  bool force = false;
  const std::size_t first = updargs(args, force);
  const std::vector<UpdFile> files = updcheck(args, first);
  holdfiles(files);
  for (const UpdFile& f : files) {
    updopen(f);
    OutReader r(chestout, [&f] { outerror(f); });
    EstFile est;
    rdestim(
        r, est,
        [](std::int32_t n) {
          if (n > maxpar) {
            say("ERROR: maximum number of parameters (" + std::to_string(maxpar) +
                ") is exceeded.  Remedy: increase parameter maxpar and recompile.");
            endrun(1);
          }
        },
        [](int round) { say("...estimation round" + inttext(round, 2) + " converged..."); },
        [&](const RoundState& s) {
          if (s.converged) return;
          const std::string text =
              s.rounds > 1 ? "WARNING: '" + f.file + "', round" + inttext(s.rounds, 2) +
                                 " did not converge; "
                           : "WARNING: '" + f.file + "' did not converge; ";
          if (force) {
            say(text + "update is forced.");
          } else {
            writetext(chscreen, text, false);
            if (!askyn("update anyway?")) endrun(1);
            // The file the question was about, and its backup, are still
            // the ones held.
            keepsheld(f.ctlname);
            keepsheld(bakname(f.ctlname));
          }
        });
    closech(chestout);
    wrstart(f, est);
    const std::int64_t n = est.npar;
    const std::string head = "'" + f.file + ".kez' has been updated ";
    if (est.state.rounds == 1)
      msg1int(chscreen, 0, true, head + "(", n, " parameters)");
    else if (est.state.rounds > 1)
      msg2int(chscreen, 0, true, head + "with results from round ", est.state.rounds, " (", n,
              " parameters)");
  }
  return 0;
}

}  // namespace kez
