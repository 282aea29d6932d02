// The top of the estimation program: one fixed sequence of phases, run once;
// the command line with its usage, version and build texts; the closing
// line with the elapsed time.
#include "estimate/run/estdrive.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "common/buildinfo.h"
#include "common/channels.h"
#include "common/clock.h"
#include "common/ctlcursor.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/msgwriter.h"
#include "common/preproc.h"
#include "common/runplan.h"
#include "common/runend.h"
#include "common/vecutil.h"
#include "estimate/ctl/dsn.h"
#include "estimate/ctl/pass1.h"
#include "estimate/data/scratch.h"
#include "estimate/lik/evalfcn.h"
#include "estimate/lik/lnlpass.h"
#include "estimate/run/estreport.h"
#include "estimate/run/estround.h"
#include "estimate/run/gridsearch.h"

namespace kez {

namespace {

void usage() {
  writeline(chscreen, "");
  writeline(chscreen, "Usage:  kez [-h] [-r] [-o outfile] [-m macrofile] file.kez");
  writeline(chscreen, "");
  writeline(chscreen, "where -h shows this help information;");
  writeline(chscreen, "      -r replaces the output file without warning;");
  writeline(chscreen, "      -o specifies the output file (default is file.out);");
  writeline(chscreen, "      -m specifies the macro expansion file; and");
  writeline(chscreen, "      file.kez is the Kez control file.");
}

[[noreturn]] void usagestop() {
  usage();
  endrun(1);
}

// The output name that follows from the control name: ".kez" in any letter
// case becomes ".out", anything else gets ".out" appended.
std::string outputname(const std::string& ctl) {
  if (ctl.size() >= 4 && streqci(ctl.substr(ctl.size() - 4), ".kez"))
    return ctl.substr(0, ctl.size() - 3) + "out";
  return ctl + ".out";
}

// The control file a command-line name stands for: the name with ".kez"
// appended when that file exists, else the name itself; a name longer than
// its field is refused as such (never cut), one found neither way with the
// not-found message.
std::string findctl(const std::string& a) {
  refuselongname(a);
  const std::string withext = a + ".kez";
  if (withext.size() <= namemax && fexists(withext)) return withext;
  if (fexists(a)) return a;
  const std::string shown = a.ends_with(".kez") || a.ends_with(".KEZ") ? a : withext;
  refuselongname(shown);
  msgnotfound(chscreen, shown);
  endrun(1);
}

// The report's open-failure message, then the line cause when it is not
// empty (a failure of the machine: too many open files).
[[noreturn]] void openerror(const std::string& name, const std::string& cause = "") {
  writeline(chscreen, " ");
  int col = 1;
  wraptext(chscreen, col, 72, false, true,
           "ERROR opening \"" + name +
               "\"; you probably do not have write permission or another program is currently "
               "writing to this output file.  Specify command line option \"-o filename\" to "
               "direct the output elsewhere.");
  if (!cause.empty()) writeline(chscreen, cause);
  endrun(1);
}

// The names of the level-1 variables (`_id` and `_one` first).
std::vector<std::string> lev1names(const DsnInfo& ds) {
  const std::int64_t n =
      ds.head.nds > 0 ? std::clamp<std::int64_t>(ds.dsvarcount(1), 0, ds.names.size()) : 0;
  return std::vector<std::string>(ds.names.begin(), ds.names.begin() + n);
}

// The grid file of a grid search and a named scratch file are written by
// the run: neither may be one of the run's other files (files: the control
// file, the report and its backup, the macro expansion file, the data set)
// nor the other one; nor may the grid file's backup be one of these files
// (whether it shares its backup with the report, outbak, or its backup can
// be made, is judged with the run's other backups); neither may be anything but a
// regular file or a new name where a file can be made; a file its owner
// keeps from being written, or a scratch name that holds anything but a
// scratch data set, is not replaced.
void refuseownfiles(const std::string& grid, const std::string& scratch,
                    const std::string& outbak, std::vector<std::string> files) {
  if (!grid.empty()) {
    std::vector<std::string> others = files;
    others.push_back(scratch);
    refusegridfile(grid, others, outbak);
  }
  files.push_back(grid);
  refusescratchfile(scratch, files);
}

// The cleaning stopped with one of the pre-processor's own errors: the
// macro expansion file keeps the text cleaned up to it (on channel 4), the
// user's guide to the fault. It is the one file such a run writes: it may
// be neither the control file nor the data set the text names so far, as
// they stand and once it is held (the command line has judged it against
// the report and its backup).
void keeppartial(const std::string& mac, const std::string& ctl) {
  std::string ds;
  {
    CtlLine c(chctl);
    ds = dsnfile(c);
  }
  keeppartialmacro(mac, {ctl, ds});
}

// What the command line names: the control file found on disk, the report
// and the macro expansion file, and whether the report is replaced without
// a question (-r).
struct KezArgs {
  std::string ctl, out, mac;
  bool ask = true;
};

// The arguments in order; the control name is resolved as it comes. Help,
// the build lines, a misused option and a control file not found end the
// run.
KezArgs readargs(const EstState& st, const std::vector<std::string>& args) {
  // 1. Nothing given yet; ask before an output file is replaced.
  KezArgs k;
  bool havectl = false;
  // 2. No argument at all.
  if (args.empty()) usagestop();
  // 3. The arguments in order.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string a = trimname(args[i]);
    if (a == "-h" || a == "-?") {
      writeline(chscreen, "This is Kez version" + versiontext(st.versioncode) + ".");
      usage();
      endrun(0);
    }
    if (a == "-borndate") {
      writeline(chscreen, "Kez version" + versiontext(st.versioncode));
      std::string date = builddate();
      if (date == nobuilddate) {
        date = "Unknown";
        date.resize(24, ' ');
      }
      writeline(chscreen, "Compile date:  " + date);
      writeline(chscreen, "Compiler:  " + compilertext());
      endrun(0);
    }
    if (a == "-r") {
      k.ask = false;
      continue;
    }
    if (a == "-o" || a == "-m") {
      if (i + 1 >= args.size()) usagestop();
      (a == "-o" ? k.out : k.mac) = trimname(args[++i]);
      continue;
    }
    if (havectl || (!a.empty() && a[0] == '-')) usagestop();
    k.ctl = findctl(a);
    havectl = true;
  }
  // 4. A control file must be named.
  if (!havectl) usagestop();
  // 5. The output name.
  if (k.out.empty()) k.out = outputname(k.ctl);
  return k;
}

// The names the command line gives, before the control file is read: a
// report or macro expansion file that is not a regular file or a new name
// where a file can be made, that its owner keeps from being written or the
// runner may not write, or that is the control file (or the report's
// present backup), is refused before anything is written.
void judgeargs(const KezArgs& k) {
  refuselongname(k.out);
  refuselongname(k.mac);
  if (!k.mac.empty() && notregular(k.mac)) macopenerror(k.mac);
  // A report that cannot be made (its folder, or the folder of a link's
  // target, missing or not to be written) is refused as one that cannot be
  // opened.
  if (!writablename(k.out)) openerror(k.out);
  refusereadonly(k.out);
  if (!k.mac.empty()) refusereadonly(k.mac);
  const std::string bak = bakname(k.out);
  if (samepath(k.out, k.ctl)) alsoinput(k.out);
  if (backsup(k.out) && samepath(bak, k.ctl)) alsoinput(bak);
  if (!k.mac.empty() && (samepath(k.mac, k.ctl) || samepath(k.mac, k.out) ||
                         (backsup(k.out) && samepath(k.mac, bak))))
    alsoinput(k.mac);
}

// The files the control text names: the data set, the grid file of a grid
// search and a named scratch file.
struct CtlFileNames {
  std::string ds, grid, scratch;
};

// Reads the files the cleaned control text names, as the first pass reads
// them, and refuses the ones that are the run's own files as they stand
// now: neither the report, nor its backup, nor the macro expansion file is
// the data set, and neither the grid file nor a named scratch file is any
// of the run's files (refuseownfiles). Whether the report has a backup is
// judged here, after the control text was read, and again by the plan once
// the report is held.
CtlFileNames readctlfiles(const KezArgs& k) {
  CtlLine c(chctl);
  CtlFileNames n;
  n.ds = dsnfile(c);
  const bool backedup = backsup(k.out);
  const std::string bak = backedup ? bakname(k.out) : std::string();
  std::vector<std::string> files{k.ctl, k.out};
  if (backedup) files.push_back(bak);
  if (!k.mac.empty()) files.push_back(k.mac);
  if (!n.ds.empty()) {
    if (samepath(k.out, n.ds)) alsoinput(k.out);
    if (backedup && samepath(bak, n.ds)) alsoinput(bak);
    if (!k.mac.empty() && samepath(k.mac, n.ds)) alsoinput(k.mac);
    files.push_back(n.ds);
  }
  // The grid file is written only by a run that searches a grid.
  const CtlFiles f = ctlfiles(c);
  n.grid = f.read && f.grid ? f.gridfile : std::string();
  n.scratch = f.read ? f.scratchfile : std::string();
  refuseownfiles(n.grid, n.scratch, bak, files);
  return n;
}

// The plan of the run's files: the output file and its backup, the macro
// expansion file, the grid file of a grid search with its backup and a
// named scratch file, each judged here, held from here to the end of the
// run and judged again as held, against the control file, the data set
// and each other. Another run that writes one of them stops this one
// before it writes anything; a name that cannot be held stops it with the
// file's open-failure message. (A missing one is made empty to be held; it
// goes again when the run stops before writing it, while it is still that
// empty file.)
void planfiles(RunPlan& plan, const KezArgs& k, const CtlFileNames& n) {
  plan.add(k.out, true, true, [out = k.out] { openerror(out); });
  plan.add(k.mac, false, true, [mac = k.mac] { macopenerror(mac); });
  plan.add(n.grid, true, true, [grid = n.grid] { gridopenerror(InfoLevels{1, 1}, grid); });
  plan.add(n.scratch, false, true,
           [scratch = n.scratch] { scratchopenerror(scratch, InfoLevels{1, 1}); });
  plan.inputs({k.ctl, n.ds});
  plan.judge();
  plan.hold();
  // What a scratch name holds once held is still a scratch data set.
  if (!n.scratch.empty() && !scrreplaceable(n.scratch))
    notreplaced(n.scratch, "a scratch data set");
}

// The macro expansion file, the question and the backups, then the report
// opened. The macro expansion file, now that every refusal is behind, is
// written where the pre-processor writes it. It takes its name before the
// report's question, so that the user may read it before answering and a
// "no" keeps it; told not to ask, the run gives it its name only once the
// report's and the grid file's backups are made, so that a run stopped
// before leaves the old one as it was.
void openreport(const RunPlan& plan, const KezArgs& k, const CtlFileNames& n) {
  MacroFile macfile;
  if (!k.mac.empty()) {
    macfile.open(k.mac);
    macfile.write(chctl);
  }
  auto keepmac = [&] {
    if (!macfile.pending()) return;
    keepsheld(k.mac);
    macfile.keep();
  };
  // Then an output file that holds a file the run did not make (found when
  // it was held, also one another run finished meanwhile): the question and
  // its backup.
  if (plan.existed(k.out)) {
    if (k.ask) {
      keepmac();
      askoverwr(k.out);
    }
    // The names the question waited on still name the files the run holds.
    plan.keepsheld();
    bakcopy(k.out);
  }
  // The grid file's backup too comes before the report is opened: a backup
  // that cannot be made stops the run with nothing replaced.
  if (!n.grid.empty()) bakcopy(n.grid);
  keepmac();
  // 8. The output file: the file held under its name, or nothing is
  // written.
  if (!openheld(chout, k.out, Access::write)) openerror(k.out, resourceline(errno));
  checkwrites(chout, k.out);
}

}  // namespace

void cmdline(EstState& st, const std::vector<std::string>& args) {
  const KezArgs k = readargs(st, args);
  st.ctlname = k.ctl;
  st.set.ctlname = k.ctl;
  judgeargs(k);
  // 6. The cleaned control text, read as the first pass reads it, cleaned
  // to a scratch file; the macro expansion file is written from it only
  // once every file of the run is settled (at one of the pre-processor's
  // own errors, with the text cleaned up to it).
  ctlclean(k.ctl, chctl, [&] {
    if (!k.mac.empty()) keeppartial(k.mac, k.ctl);
  });
  const CtlFileNames n = readctlfiles(k);
  // 7. The plan, then 8. the output file.
  RunPlan plan;
  planfiles(plan, k, n);
  openreport(plan, k, n);
}

void startup(EstState& st, const std::vector<std::string>& args) {
  st.starttime = wallseconds();
  st.startdate = fdatestr();
  cmdline(st, args);
}

void elapsed(EstState& st) {
  // The whole seconds of the time between the two readings: a tenth of a
  // second that crosses a second's boundary is 0 seconds.
  st.starttime = std::floor(wallseconds() - st.starttime);
  const auto secs = static_cast<std::int64_t>(st.starttime);
  if (st.set.fileinfolvl > 3) {
    writeline(chout, " ");
    msg1int(chout, 72, true, "Elapsed clock time is ", secs, " seconds.");
  }
  if (st.set.scrinfolvl > 3) {
    writeline(chscreen, " ");
    msg1int(chscreen, 72, true, "Elapsed clock time is ", secs, " seconds.");
  }
}

PointDims pointdims(Table<const std::int32_t> points, Table<const std::int32_t> offsets) {
  // The offsets, then the numbers of points themselves, with the numbers of
  // points as the mask both times.
  PointDims d;
  const auto n = static_cast<int>(points.size());
  if (n == 0 || offsets.size() < n) return d;
  d.points.assign(points.data(), points.data() + n);
  d.ruleoffsets.assign(offsets.data(), offsets.data() + n);
  compress(n, points.data(), d.ruleoffsets.data());
  compress(n, points.data(), d.points.data());
  const auto kept = static_cast<std::size_t>(n - icount(0, points.data(), n));
  d.points.resize(kept);
  d.ruleoffsets.resize(kept);
  return d;
}

int estmain(EstState& st, const std::vector<std::string>& args) {
  // A run holds no file of a run before it in the same process (tests run
  // the program's body more than once).
  releaseruns();
  // 1. The version code carries the edition in its last digit.
  st.versioncode = 10 * st.versioncode + 5;
  // 2. Clock, date, command line, cleaned control text, output file.
  startup(st, args);
  // 3. Setup and first pass: every OPTION statement, the data set's header
  // and the counts of the statements.
  {
    CtlLine c(chctl);
    setupdrv(c, st.ws, st.set, st.lim, st.sz, st.setup);
    // 4. Second pass: the statement tables, filled from every DEFINE
    // and MODEL statement and the STARTING VALUES.
    ctlpass2(c, st.ws, st.set, st.lim, st.sz, st.setup.ds, st.spec);
  }
  // 5. The control text has been read.
  closech(chctl);
  // 6. The data pass: every observation read once and prepared as cases in
  // the scratch data set and the case store.
  {
    const PassInput in{st.set, st.lim, st.sz, st.spec.t, st.spec.exprlen, st.setup.ds};
    dataload(st.ws, in, st.pass, st.cases, st.summary);
  }
  // 7. The pre-run report.
  const auto nparm = static_cast<std::int32_t>(st.sz.nstartval);
  {
    const DsnInfo& ds = st.setup.ds;
    RunHead head;
    head.versioncode = st.versioncode;
    head.ctlname = st.ctlname;
    head.dsname = ds.dsname;
    head.startdate = st.startdate;
    head.createdate = ds.head.date;
    head.creatorver = ds.head.version;
    head.nlev = ds.head.nlev;
    head.lev1names = lev1names(ds);
    // The report shows the integration points the pass ran with.
    SpecTabs shown = st.spec.t;
    shown.intpoints = Table<std::int32_t>(st.pass.intpoints.data(), st.spec.t.intpoints.size());
    prerunrep(st.ws, st.set, head, st.summary, shown, nparm, st.sz.ngrid, st.sz.maxdim);
  }
  // 8. The Gauss-Hermite offsets, then the numbers of integration points,
  // kept for the dimensions that have points (the evaluation keeps its own
  // copy, with the distributions that have them).
  const IntegTabs integ = integtabs(st.spec.t.distdim, st.pass.points(), st.pass.ruleoffsets(),
                                    st.pass.ghqnodes, st.pass.ghqweights);
  st.intdims = pointdims(st.pass.points(), st.pass.ruleoffsets());
  // 9. The optimiser's arrays.
  OptArrays opt;
  optcarve(st.ws, nparm, st.sz.nparext, st.spec.ncholpar, st.spec.t.tfmask,
           {st.set.fileinfolvl, st.set.scrinfolvl}, opt);
  // 10. The evaluation's arrays.
  const PassSpec pspec{st.spec.t,   st.sz, st.cases, wtscale(st.summary, st.set.weightvar),
                       &integ,      st.pass.contintflag};
  StorePass pass(st.ws, pspec, InfoLevels{st.set.fileinfolvl, st.set.scrinfolvl});
  EvalSettings eset;
  eset.ensurepd = st.set.ensurepdflag != 0 ? 1 : 0;
  PassSeam seam(pass, eset);
  // 11. The estimation.
  estentry(st.ws, seam, st.set, st.spec, nparm, opt, Table<const std::int32_t>(),
           st.set.numsearch != 0 ? 1 : 0, roundreporter());
  // 12. The closing line.
  elapsed(st);
  return 0;
}

int estmain(const std::vector<std::string>& args, std::int64_t worksize) {
  EstState st(worksize);
  return estmain(st, args);
}

}  // namespace kez
