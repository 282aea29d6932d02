// Every file of a run in every state, and every step of a run failed,
// interrupted, killed or met by a failed allocation: kez (with a grid
// search, a named scratch file and a macro expansion file, and plainly with
// its anonymous scratch file), kezprep and update, each run in a forked
// child on small inputs. The rows are made from the programs' roles times
// the states (and from the steps of a clean run); after each run one
// invariant is checked (filecheck.h), and that the row's planned failure
// came. Rows that fail for a fault of the programs not yet mended are
// listed in knownfaults, each with its reason, and nowhere else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/editions.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "estimate/run/estdrive.h"
#include "post/update.h"
#include "prep/prepmain.h"
#include "tests/files/filecheck.h"
#include "tests/tempdir.h"

namespace kez::filetest {
namespace {

using testutil::put;
using testutil::slurp;

// The table makes some thousand folders and runs, each of which syncs its
// files to the disk: in memory (where the machine has a tmpfs at /dev/shm
// and no other place is asked for) they take a third less time.
const bool inmemory = [] {
  if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0)
    ::setenv("TMPDIR", "/dev/shm", 0);
  return true;
}();

// ---- the programs ----------------------------------------------------------------------

// One program with its inputs, arguments and the names it writes.
struct Program {
  std::string id;
  Body body;
  std::vector<std::string> args;
  std::map<std::string, std::string> inputs;  // made before every run
  std::vector<Role> roles;                    // files and backups alike
  std::string partner;                        // another of the run's files (a hard link's)
  std::set<std::string> afterq;               // the roles written after the question
  std::string macro;                          // the macro expansion file ("" for none)
};

// The tiny model needs a small part of the smallest edition's work space;
// a run is given just that, as the editions differ only in its size (a
// sanitized build fills all of it at every start).
constexpr std::int64_t tinyworksize = kezworksize / 16;
int kezbody(const std::vector<std::string>& a) { return estmain(a, tinyworksize); }
int prepbody(const std::vector<std::string>& a) { return prepmain(a); }
int updbody(const std::vector<std::string>& a) { return updmain(a); }

const std::string fixtures = KEZ_FIXTURES;

// A file the run writes in place, with its backup when it has one (a file
// named as its own backup has none), and the backup as a role of its own.
// With `cut`, a kill may leave it cut where it came (a report, a named
// scratch file: each is written as the run goes).
std::vector<Role> inplace(const std::string& name, bool backedup = true, bool cut = false) {
  const std::string bak = bakname(name);
  if (!backedup || bak == name) return {Role{name, "", false, true, false, cut}};
  return {Role{name, bak, false, true, false, cut}, Role{bak, "", false, true, true, false}};
}

// A file the run replaces whole, and its backup.
std::vector<Role> wholefile(const std::string& name, bool backedup, bool optional) {
  const std::string bak = backedup ? bakname(name) : "";
  std::vector<Role> r = {Role{name, bak, true, optional, false, false}};
  if (backedup) r.push_back(Role{bak, "", false, true, true, false});
  return r;
}

std::vector<Role> joined(std::vector<std::vector<Role>> parts) {
  std::vector<Role> r;
  for (auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// A tiny logit: eight records, two parameters.
const std::string rawdata =
    "1 1 0.5\n2 0 -1.0\n3 1 1.5\n4 0 0.2\n5 1 -0.3\n6 0 -0.8\n7 1 0.9\n8 0 1.1\n";
const std::string prepctl = "ASCII DATA FILES = d.txt;\nVAR = y x;\n";

// The data set kezprep makes of the raw data, made once.
const std::string& dataset() {
  static const std::string bytes = [] {
    testutil::TempDir t("kez_files_ds");
    put(t.file("mk.kzp"), "OUTPUT DATA FILE = d.dat;\n" + prepctl);
    put(t.file("d.txt"), rawdata);
    Keyboard none;
    none.answer.clear();
    const Outcome o = runchild(t.dir, t.file("steps"), prepbody, {"-r", "mk"}, {}, none);
    EXPECT_EQ(o.status, 0) << o.screen;
    return slurp(t.file("d.dat"));
  }();
  return bytes;
}

std::string kezctl(const std::string& options, bool grid) {
  return "OPTION TITLE = 'Tiny';\n" + options +
         "DSN = d;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
         "LOGIT MODEL; OUTCOME = y;\n  MODEL = PAR b0 + PAR b1 * x;\n"
         "STARTING VALUES;\n  b0 T " +
         std::string(grid ? "GRID(-1,1,3)" : "0") + "\n  b1 T 0;\n";
}

// kez with a grid search, a named scratch file and a macro expansion file;
// the grid file and the report may be given other names.
Program kezgrid(const std::string& grid = "g.txt", const std::string& report = "r.out") {
  Program p{"kez", kezbody, {"-m", "r.mac", "r"}, {}, {}, "r.kez", {}, "r.mac"};
  if (report != "r.out") p.args = {"-o", report, "-m", "r.mac", "r"};
  p.inputs = {{"d.dat", dataset()},
              {"r.kez", kezctl("OPTION GRIDFILE = '" + grid + "';\nOPTION SCRATCHFILE = 's.scr';\n",
                               true)}};
  p.roles = joined(
      {inplace(report, true, true), wholefile("r.mac", false, true), inplace(grid, true, true),
       inplace("s.scr", false, true)});
  for (const Role& r : p.roles)
    if (r.name != "r.mac") p.afterq.insert(r.name);
  return p;
}

// kez plainly: the report and its backup, the scratch file anonymous.
Program kezplain() {
  Program p{"kezplain", kezbody, {"r"}, {}, {}, "r.kez", {}, ""};
  p.inputs = {{"d.dat", dataset()}, {"r.kez", kezctl("", false)}};
  p.roles = inplace("r.out", true, true);
  p.afterq = {"r.out", "r.bak"};
  return p;
}

Program kezprep(const std::string& mac = "p.mac") {
  Program p{"kezprep", prepbody, {"-m", mac, "p"}, {}, {}, "p.kzp", {}, mac};
  p.inputs = {{"p.kzp", "OUTPUT DATA FILE = p.dat;\n" + prepctl}, {"d.txt", rawdata}};
  p.roles = joined({wholefile("p.dat", false, true), wholefile("p.sum", true, true),
                    mac == "p.mac" ? wholefile(mac, false, true) : inplace(mac, false)});
  for (const Role& r : p.roles) p.afterq.insert(r.name);
  return p;
}

// kez with its macro expansion file given another name (as a user might
// give the report's backup name).
Program kezmac(const std::string& mac) {
  Program p = kezgrid();
  for (std::string& a : p.args)
    if (a == "r.mac") a = mac;
  for (Role& r : p.roles)
    if (r.name == "r.mac") r.name = mac;
  return p;
}

// The program without its macro expansion file (-m and its role taken
// away).
Program withoutmac(Program p) {
  std::vector<std::string> args;
  std::string mac;
  for (std::size_t i = 0; i < p.args.size(); ++i) {
    if (p.args[i] == "-m" && i + 1 < p.args.size()) {
      mac = p.args[++i];
      continue;
    }
    args.push_back(p.args[i]);
  }
  p.args = args;
  std::erase_if(p.roles, [&](const Role& r) { return r.name == mac; });
  p.afterq.erase(mac);
  return p;
}

// update of two control files: the first converged, the second not (its
// question comes after the first is updated). With `second` the second
// control file's name.
Program update(const std::string& second = "u2") {
  Program p{"update", updbody, {"u1", second}, {}, {}, "u1.out", {}, ""};
  p.inputs = {{"u1.out", slurp(fixtures + "/post/model.out")},
              {second + ".out", slurp(fixtures + "/post/fail.out")}};
  p.roles = joined({wholefile("u1.kez", true, false), wholefile(second + ".kez", true, false)});
  p.afterq = {second + ".kez", second + ".bak"};
  return p;
}

// The user's file under a role's name.
std::string userfile(const std::string& program, const std::string& name) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kez") == 0)
    return slurp(fixtures + (name.rfind("u1", 0) == 0 ? "/post/model.kez" : "/post/fail.kez"));
  return "the user's " + name + " of " + program + "\n";
}

// A scratch data set of the grid run, for a scratch file that a run may
// replace: made once.
const std::string& scratchset() {
  static const std::string bytes = [] {
    testutil::TempDir t("kez_files_scr");
    const Program p = kezgrid();
    for (const auto& [name, body] : p.inputs) put(t.file(name), body);
    const Outcome o = runchild(t.dir, t.file("steps"), p.body, p.args, {}, {});
    EXPECT_EQ(o.status, 0) << o.screen;
    return slurp(t.file("s.scr"));
  }();
  return bytes;
}

// What a role holds when the user has it: a scratch file a scratch data set.
std::string present(const std::string& program, const std::string& name) {
  if (name == "s.scr") return scratchset();
  return userfile(program, name);
}

// ---- the states ------------------------------------------------------------------------

enum class State {
  absent, regular, empty, folder, fifo, linkfile, linkfolder, dangling, danglingnodir, hardlink,
  rofolder, readonly, held, replacedatq, removedatq,
  // Its backup another name of it: a hard link, a symbolic link to it, or
  // the name itself a symbolic link to its backup.
  bakhardlink, baksymlink, linktobak,
  baklonglink,   // its backup a link to a name whose temporary name passes the limit
  linkedatq,     // replaced at the question by a link to another of the run's files
  secondrun,     // made and finished by a second run between this run's start and its hold
  secondrunro,   // ... and left read-only (0444)
  longlink,      // a dangling link to a name a placeholder's name would pass the limit beside
  emptynobak     // empty, and its backup absent
};

const char* statename(State s) {
  static const char* names[] = {"absent", "regular", "empty", "a folder", "a FIFO",
                                "a link to a file", "a link to a folder", "a dangling link",
                                "a dangling link into a missing folder",
                                "a hard link to another of the run's files",
                                "a link into a folder the user may not write", "read-only",
                                "held by another run", "replaced at the question",
                                "removed at the question",
                                "its backup a hard link to it",
                                "its backup a symbolic link to it",
                                "a symbolic link to its backup",
                                "its backup a link to a name near the limit",
                                "replaced at the question by a link to another of the run's files",
                                "made by a second run before the hold",
                                "made read-only by a second run before the hold",
                                "a dangling link to a name near the limit",
                                "empty, its backup absent"};
  return names[static_cast<int>(s)];
}

const std::vector<State> allstates = {
    State::absent,   State::regular,  State::empty,         State::folder,
    State::fifo,     State::linkfile, State::linkfolder,    State::dangling,
    State::danglingnodir, State::hardlink, State::rofolder, State::readonly,
    State::held,     State::replacedatq, State::removedatq, State::bakhardlink,
    State::baksymlink, State::linktobak, State::baklonglink, State::linkedatq, State::secondrun,
    State::secondrunro, State::longlink, State::emptynobak};

// The states that concern a file with a backup, and those that concern a
// name the run may make.
bool needsbackup(State s) {
  return s == State::bakhardlink || s == State::baksymlink || s == State::linktobak ||
         s == State::baklonglink || s == State::emptynobak;
}
bool needsoptional(State s) {
  return s == State::secondrun || s == State::secondrunro || s == State::longlink;
}

// A legal name of 251 characters: a placeholder's name made beside it
// (".hold") passes the file system's limit of 255.
const std::string longname = std::string(247, 'n') + ".txt";

// A legal name of 252 characters: the temporary name a backup's copy is
// made under beside it (".tmp") passes the limit.
const std::string longbak = std::string(248, 'n') + ".bak";

// The refusal of a backup that is another name of its file.
std::string samebackupline(const Role& r) {
  return "ERROR: '" + r.backup + "' is another name of '" + r.name +
         "'; the old file would be lost without a backup.";
}

// The run's file that a role is replaced by a link to at the question: the
// first role's is the macro expansion file (as a user might point the
// report at it), every other's the first role's, or its own backup.
std::string linkpartner(const std::vector<Role>& roles, const Role& r) {
  const Role& first = roles.front();
  if (r.name != first.name) return first.name;
  for (const Role& o : roles)
    if (o.name.find(".mac") != std::string::npos && o.name != r.name) return o.name;
  for (const Role& o : roles)
    if (!o.isbackup && o.name != r.name) return o.name;
  return r.backup;
}

// A folder for one run: the program's inputs, every role a regular file
// (a backup too), then one role in the state asked.
struct Scene {
  testutil::TempDir t;
  fs::path dir;
  int lockfd = -1;
  StepPlan plan;
  FsStep kind = FsStep::create;  // the planned step's kind
  Keyboard keys;
  UserAct act;
  std::string expect;         // the line the run must stop with
  bool wantquestion = false;  // the run must ask before it goes on
  bool eitherway = false;     // a refusal, or a run that holds every name it writes
  bool mustfinish = false;    // the run must end normally (status 0)
  bool writesbefore = false;  // the run may write before the stop that the row causes
  std::string cause;          // a stop (status 1) must name this cause
  std::map<std::string, std::string> left;  // what a kill left, name by name
  int lastquestions = 0;                    // the questions the last run asked
  std::shared_ptr<const Outcome> lastoutcome;  // the last run's end

  explicit Scene(const std::string& tag) : t("kez_files_" + tag), dir(t.dir / "run") {
    std::error_code ec;
    fs::create_directories(dir);
  }
  ~Scene() {
    if (lockfd >= 0) ::close(lockfd);
    std::error_code ec;
    fs::permissions(dir / "ro", fs::perms::owner_all, ec);
  }
  std::string at(const std::string& name) const { return (dir / name).string(); }

  // The user's files are kept from the group and others' writing: a file
  // replaced must keep these bits, not take a new file's.
  void setup(const Program& p, bool fresh) {
    for (const auto& [name, body] : p.inputs) put(at(name), body);
    for (const Role& r : p.roles)
      if (!fresh || !r.optional) {
        put(at(r.name), present(p.id, r.name));
        fs::permissions(at(r.name),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      }
  }

  void apply(const Program& p, const Role& r, State s) {
    const std::string f = at(r.name);
    const std::string body = present(p.id, r.name);
    std::error_code ec;
    auto clear = [&] { fs::remove(f, ec); };
    switch (s) {
      case State::absent: clear(); break;
      case State::regular: break;
      case State::empty: put(f, ""); break;
      case State::folder:
        clear();
        put(f + "/inside", "a file in a folder\n");
        break;
      case State::fifo:
        clear();
        ::mkfifo(f.c_str(), 0644);
        break;
      case State::linkfile:
        clear();
        put(at("other.txt"), body);
        fs::create_symlink("other.txt", f);
        break;
      case State::linkfolder:
        clear();
        put(at("adir/inside"), "a file in a folder\n");
        fs::create_symlink("adir", f);
        break;
      case State::dangling:
        clear();
        fs::create_symlink("gone.txt", f);
        break;
      case State::danglingnodir:
        clear();
        fs::create_symlink("nodir/gone.txt", f);
        break;
      case State::hardlink:
        clear();
        fs::create_hard_link(at(p.partner), f);
        break;
      case State::rofolder:
        clear();
        put(at("ro/" + fs::path(r.name).filename().string()), body);
        fs::create_symlink("ro/" + fs::path(r.name).filename().string(), f);
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        plan.rofolder = "ro";
        break;
      case State::readonly:
        fs::permissions(f, fs::perms::owner_read | fs::perms::group_read);
        // The macro expansion file is refused as the report is.
        if (r.name == p.macro) expect = "ERROR: '" + r.name + "' is read-only; it was not replaced.";
        break;
      case State::held:
        if (!fs::exists(f)) put(f, "");
        lockfd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(lockfd, LOCK_EX | LOCK_NB);
        break;
      case State::bakhardlink:
      case State::baksymlink:
      case State::linktobak: {
        const std::string b = at(r.backup);
        fs::remove(b, ec);
        if (s == State::bakhardlink) fs::create_hard_link(f, b);
        if (s == State::baksymlink) fs::create_symlink(r.name, b);
        if (s == State::linktobak) {
          put(b, body);
          clear();
          fs::create_symlink(r.backup, f);
        }
        expect = samebackupline(r);
        break;
      }
      case State::baklonglink:
        // Refused before any backup is made, as the backup itself would be.
        fs::remove(at(r.backup), ec);
        fs::create_symlink(longbak, at(r.backup));
        expect = "ERROR: unable to make the backup '" + r.backup + "'.";
        cause = "The name '" + longbak +
                ".tmp' would pass the file system's limit on the length of a name.";
        break;
      case State::linkedatq: {
        const std::string to = linkpartner(p.roles, r);
        act = {r.name, false, to};
        const std::string path = f;
        keys.atquestion = [path, to](int n) {
          if (n != 1) return;
          std::error_code e;
          fs::create_symlink(to, path + ".new", e);
          fs::rename(path + ".new", path, e);
        };
        expect = "ERROR: '" + r.name + "' was changed while the run waited; nothing was written.";
        break;
      }
      case State::secondrun:
        clear();
        plan.secondname = r.name;
        plan.secondbody = "another run's finished " + r.name + "\n";
        wantquestion = r.name == p.roles.front().name;
        break;
      case State::secondrunro:
        // Found at the hold, it is refused as a read-only file found at the
        // start is, whoever runs the program.
        clear();
        plan.secondname = r.name;
        plan.secondbody = "another run's finished " + r.name + "\n";
        plan.secondmode = 0444;
        expect = "ERROR: '" + r.name + "' is read-only; it was not replaced.";
        break;
      case State::longlink:
        clear();
        fs::create_symlink(longname, f);
        plan.mustheld = {longname};
        eitherway = true;
        break;
      case State::emptynobak:
        put(f, "");
        fs::remove(at(r.backup), ec);
        break;
      case State::replacedatq:
      case State::removedatq: {
        const bool removed = s == State::removedatq;
        act = {r.name, removed, removed ? "" : "the file the user put there\n"};
        const std::string path = f;
        keys.atquestion = [path, removed](int n) {
          if (n != 1) return;
          if (removed) {
            ::unlink(path.c_str());
          } else {
            put(path + ".new", "the file the user put there\n");
            std::error_code e;
            fs::rename(path + ".new", path, e);
          }
        };
        break;
      }
    }
  }
};

// ---- known faults ----------------------------------------------------------------------

// Rows that fail for a fault of the programs, each with the reason; a row
// listed here that passes is an error too, so the list only shrinks.
const std::map<std::string, std::string>& knownfaults() {
  // The faults, each named by the routine that has it.
  const char* updempty =
      "an empty control file is found at its turn, after the ones before it were updated "
      "(post/update.cpp): each file is read, checked and updated in turn, and the ones "
      "before it were updated whole and said so";
  static const std::map<std::string, std::string> rows = {
      {"update/u2.kez/empty", updempty},
      {"update/u2.kez/empty, its backup absent", updempty},
  };
  return rows;
}

// Runs the rows' faults against the list: each fault row must be listed,
// each listed row of this program must still fail.
void settle(const std::string& program, const std::map<std::string, std::vector<std::string>>& rows,
            const std::set<std::string>& ran) {
  if (std::getenv("KEZ_FILES_LIST") != nullptr) std::printf("RUNS %s %zu\n", program.c_str(), ran.size());
  for (const auto& [row, faults] : rows) {
    if (faults.empty()) continue;
    // For whoever mends the list: each fault row as an entry of it, with the
    // first fault as its reason.
    if (std::getenv("KEZ_FILES_LIST") != nullptr)
      std::printf("LIST {\"%s\", \"%s\"},\n", row.c_str(), faults.front().c_str());
    std::string text;
    for (const std::string& f : faults) text += "\n    " + f;
    EXPECT_TRUE(knownfaults().count(row)) << row << ":" << text;
  }
  for (const auto& [row, why] : knownfaults()) {
    if (row.rfind(program + "/", 0) != 0 || !ran.count(row)) continue;
    auto it = rows.find(row);
    EXPECT_TRUE(it != rows.end() && !it->second.empty())
        << row << " passes now: take it off the list of known faults (" << why << ")";
  }
}

// A finished run's files in the program's starting state, by role name.
std::map<std::string, std::string> finished(const Program& p, bool fresh) {
  Scene sc(p.id + "_clean");
  sc.setup(p, fresh);
  const Outcome o = runchild(sc.dir, sc.t.file("steps"), p.body, p.args, {}, sc.keys);
  EXPECT_EQ(o.status, 0) << p.id << "\n" << o.screen;
  std::map<std::string, std::string> m;
  for (const Role& r : p.roles)
    m[r.name] = slurp(sc.at(r.name));
  return m;
}

// A step's file as rows name it: an anonymous scratch file's random
// letters left out.
std::string stepfile(const Step& s) {
  const std::string base = fs::path(s.path).filename().string();
  return base.rfind("kezscr", 0) == 0 ? "kezscrXXXXXX" : base;
}

// True when the folder takes files without a name (O_TMPFILE): there a
// killed run has no reason to leave a name it made.
bool namelessfiles(const fs::path& dir) {
  static const bool nameless = [&] {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }();
  return nameless;
}

// Whether the row's planned failure came: the step planned was reached and
// is the step the clean run took there, the allocation planned failed, the
// second run's file was made, the question the user or the signal waited
// for was asked.
std::vector<std::string> missedplan(const Scene& sc, const Outcome& o,
                                    const std::vector<Step>* steps) {
  std::vector<std::string> faults;
  const StepPlan& plan = sc.plan;
  if (plan.at != 0) {
    if (!o.hit) {
      faults.push_back("the planned step " + std::to_string(plan.at) + " was never reached");
    } else if (steps != nullptr && plan.at <= static_cast<long>(steps->size()) &&
               o.hitat >= 1 && o.hitat <= static_cast<long>(o.steps.size())) {
      const Step &want = (*steps)[static_cast<std::size_t>(plan.at - 1)],
                 &got = o.steps[static_cast<std::size_t>(o.hitat - 1)];
      if (want.kind != got.kind || stepfile(want) != stepfile(got))
        faults.push_back("the planned step " + std::to_string(plan.at) + " (" +
                         fsstepname(want.kind) + " " + stepfile(want) + ") came as " +
                         fsstepname(got.kind) + " " + stepfile(got));
    }
  }
  if (plan.allocat >= 0 && !o.allocfailed)
    faults.push_back("the planned allocation after step " + std::to_string(plan.allocat) +
                     " never came");
  if (!plan.secondname.empty() && !o.secondmade)
    faults.push_back("the second run never made '" + plan.secondname + "'");
  if (plan.change && !o.changed) faults.push_back("the change the row waits for never came");
  if ((sc.keys.signal != 0 || sc.keys.atquestion) && o.questions == 0)
    faults.push_back("the question the row waits for was never asked");
  return faults;
}

// The check of one run of a scene: the invariant, the row's own
// expectation and its planned failure; the faults found.
std::vector<std::string> judgescene(Scene& sc, const std::vector<Role>& roles,
                                    const std::map<std::string, std::string>* complete,
                                    const std::vector<Step>* steps, Tree before, const Tree* atq,
                                    const Keyboard& keys, const Outcome& o) {
  if (sc.lockfd >= 0) {
    ::close(sc.lockfd);
    sc.lockfd = -1;
  }
  std::error_code ec;
  fs::permissions(sc.dir / "ro", fs::perms::owner_all, ec);
  const Tree after = taketree(sc.dir);
  // The second run's finished file was there before this run held the name.
  if (o.secondmade)
    before[sc.plan.secondname] = Entry{'f', sc.plan.secondbody, o.secondino, o.secondmode};
  // So was what another process changed while the run went on.
  for (const auto& [name, e] : o.changedto) before[name] = e;
  for (const std::string& name : o.changedgone) before.erase(name);
  Judged j;
  j.roles = &roles;
  j.out = &o;
  j.injected = sc.plan.at != 0 || sc.plan.allocat >= 0 || sc.plan.nofile != 0 || sc.writesbefore;
  j.stepfailed = (sc.plan.err != 0 && sc.kind != FsStep::unlink) || sc.plan.allocat >= 0;
  j.signalled = sc.plan.sig != 0;
  j.killed = sc.plan.sig == SIGKILL;
  j.nameless = namelessfiles(sc.dir) && !sc.plan.nonameless;
  sc.left.clear();
  j.left = &sc.left;
  j.answeredno = !keys.answer.empty() && (keys.answer[0] == 'n' || keys.answer[0] == 'N');
  // What the run wrote before its question stays where the question, or
  // what the user did while it waited, stopped the run.
  const bool stoppedatq = j.answeredno || keys.signal != 0 ||
                          o.screen.find("was changed while the run waited") != std::string::npos;
  j.atquestion = stoppedatq ? atq : nullptr;
  j.complete = complete;
  j.steps = steps;
  j.at = sc.plan.at;
  j.after = sc.plan.after;
  j.act = sc.act;
  j.expect = sc.expect;
  std::vector<std::string> faults = checkrun(before, after, j);
  for (const std::string& f : missedplan(sc, o, steps)) faults.push_back(f);
  for (const std::string& name : o.unheld)
    faults.push_back("'" + name + "' appeared as an empty file no run held");
  for (const std::string& name : o.writtenunheld)
    faults.push_back("'" + name + "' was written while the run did not hold it");
  if (sc.wantquestion && o.questions == 0 && o.status == 0)
    faults.push_back("a file that appeared before the hold was replaced without a question");
  if (sc.eitherway && o.status != 0 && o.status != 1)
    faults.push_back("neither a refusal nor a run that ends");
  if (sc.mustfinish && o.status != 0) faults.push_back("did not end normally");
  if (!sc.cause.empty() && o.status == 1) {
    // Named once: a cause told twice is a stop that lost track of itself.
    auto lower = [](std::string text) {
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      return text;
    };
    const std::string screen = lower(o.screen), cause = lower(sc.cause);
    std::size_t told = 0;
    for (std::size_t at = screen.find(cause); at != std::string::npos;
         at = screen.find(cause, at + 1))
      ++told;
    if (told == 0) faults.push_back("stopped without naming the cause (" + sc.cause + ")");
    if (told > 1) faults.push_back("named the cause (" + sc.cause + ") more than once");
  }
  if (!faults.empty()) {
    // The status and the screen's last lines say what the run did.
    std::size_t from = o.screen.find_last_not_of('\n');
    from = from == std::string::npos ? 0 : from;
    for (int lines = 0; lines < 4 && from > 0; ++lines) from = o.screen.rfind('\n', from - 1);
    from = from == std::string::npos ? 0 : from;
    // KEZ_FILES_SCREEN shows the whole screen.
    if (std::getenv("KEZ_FILES_SCREEN") != nullptr) from = 0;
    faults.push_back("status " + std::to_string(o.status) + ", screen ends:" + o.screen.substr(from));
  }
  return faults;
}

// One run of a scene and its check; the faults found.
std::vector<std::string> runscene(Scene& sc, const Program& p, const std::vector<Role>& roles,
                                  const std::map<std::string, std::string>* complete,
                                  const std::vector<Step>* steps = nullptr) {
  const Tree before = taketree(sc.dir);
  Tree atq;
  bool asked = false;
  auto useract = sc.keys.atquestion;
  Keyboard keys = sc.keys;
  keys.atquestion = [&](int n) {
    if (n == 1) {
      atq = taketree(sc.dir);
      asked = true;
    }
    if (useract) useract(n);
  };
  const Outcome o = runchild(sc.dir, sc.t.file("steps"), p.body, p.args, sc.plan, keys);
  sc.lastquestions = o.questions;
  sc.lastoutcome = std::make_shared<Outcome>(o);
  return judgescene(sc, roles, complete, steps, before, asked ? &atq : nullptr, keys, o);
}
// ---- every role in every state ---------------------------------------------------------

struct StateCase {
  const char* name;
  std::function<Program()> make;
  std::vector<std::pair<std::string, std::function<Program()>>> sharing;  // a backup name shared
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class FileStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(FileStates, EveryRoleInEveryState) {
  const StateCase& c = GetParam();
  const Program p = c.make();
  std::map<std::string, std::vector<std::string>> rows;
  std::set<std::string> ran;
  for (const Role& r : p.roles) {
    for (State s : allstates) {
      if (s == State::absent && !r.optional) continue;
      if (needsbackup(s) && r.backup.empty()) continue;
      if (needsoptional(s) && (!r.optional || r.isbackup)) continue;
      const std::string row = p.id + "/" + r.name + "/" + statename(s);
      Scene sc(p.id + "_state");
      sc.setup(p, false);
      sc.apply(p, r, s);
      // A name the run wrote before its question may change after it.
      if (s == State::linkedatq && !p.afterq.count(r.name)) sc.expect.clear();
      ran.insert(row);
      rows[row] = runscene(sc, p, p.roles, nullptr);
      // Told not to ask (-r), the run backs the second run's file up as it
      // would any file it found.
      if (s == State::secondrun && sc.wantquestion) {
        Program q = p;
        q.args.insert(q.args.begin(), "-r");
        Scene sr(p.id + "_state");
        sr.setup(q, false);
        sr.apply(q, r, s);
        sr.wantquestion = false;
        ran.insert(row + ", under -r");
        rows[row + ", under -r"] = runscene(sr, q, q.roles, nullptr);
      }
    }
  }
  // The run declined at its question keeps everything but what it wrote
  // before asking.
  {
    const std::string row = p.id + "/no at the question";
    Scene sc(p.id + "_no");
    sc.setup(p, false);
    sc.keys.answer = "n\n";
    ran.insert(row);
    rows[row] = runscene(sc, p, p.roles, nullptr);
  }
  // A signal while the question waits.
  {
    const std::string row = p.id + "/a signal at the question";
    Scene sc(p.id + "_sigq");
    sc.setup(p, false);
    sc.keys.signal = SIGINT;
    ran.insert(row);
    rows[row] = runscene(sc, p, p.roles, nullptr);
  }
  // Every name the run makes appears already held: at no step is one an
  // empty file that a second run started beside it could lock.
  {
    const std::string row = p.id + "/new names appear held";
    Scene sc(p.id + "_watch");
    sc.setup(p, true);
    for (const Role& r : p.roles)
      if (r.optional) sc.plan.watch.push_back(r.name);
    ran.insert(row);
    rows[row] = runscene(sc, p, p.roles, nullptr);
  }
  // Two roles whose backups share a name, or a role named as another's
  // backup.
  for (const auto& [what, make] : c.sharing) {
    const Program q = make();
    std::vector<std::string> absent = {""};  // all there, then each optional one missing
    for (const Role& r : q.roles)
      if (r.optional) absent.push_back(r.name);
    for (const std::string& gone : absent) {
      const std::string row = p.id + "/" + what + "/" + (gone.empty() ? "all there" : gone + " absent");
      Scene sc(p.id + "_share");
      sc.setup(q, false);
      if (!gone.empty()) fs::remove(sc.at(gone));
      ran.insert(row);
      rows[row] = runscene(sc, q, q.roles, nullptr);
    }
  }
  // A file that a second run finishes between this run's start and its hold
  // (another run of the same command that ended first), whose backup name
  // is another file of the run or its backup: judged as the file there at
  // the start would be. Where its backup name is another file of the run
  // (the grid file, the report, the macro expansion file) the run stops
  // before anything is written, asked or told not to ask, with the refusal
  // that file would get at the start; where it is another file's backup,
  // with the refusal of a shared backup.
  for (const auto& [what, make] : c.sharing) {
    const Program q = make();
    for (const Role& r : q.roles) {
      if (!r.optional || r.isbackup || r.backup.empty()) continue;
      std::string refusal;
      for (const Role& o : q.roles) {
        if (o.name == r.name) continue;
        if (!o.isbackup && o.name == r.backup)
          refusal = "ERROR: '" + r.backup + "' is also an input of this run.";
        else if (o.backup == r.backup && refusal.empty())
          refusal = "would both be backed up to '" + r.backup + "'";
      }
      if (refusal.empty()) continue;
      for (const bool norask : {false, true}) {
        if (norask && p.id == "update") continue;
        Program run = q;
        if (norask) run.args.insert(run.args.begin(), "-r");
        const std::string row = p.id + "/" + what + "/" + r.name + " " +
                                statename(State::secondrun) + (norask ? ", under -r" : "");
        Scene sc(p.id + "_late");
        sc.setup(run, false);
        sc.apply(run, r, State::secondrun);
        if (norask) sc.wantquestion = false;
        if (!refusal.empty()) sc.expect = refusal;
        ran.insert(row);
        rows[row] = runscene(sc, run, run.roles, nullptr);
      }
    }
  }
  settle(p.id, rows, ran);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FileStates,
    ::testing::Values(
        StateCase{"kez", [] { return kezgrid(); },
                  {{"the grid file shares the report's backup", [] { return kezgrid("r.txt"); }},
                   {"the grid file is the report's backup", [] { return kezgrid("r.bak"); }},
                   {"the report shares the grid file's backup",
                    [] { return kezgrid("g.txt", "g.out"); }},
                   {"the report is the grid file's backup",
                    [] { return kezgrid("g.txt", "g.bak"); }},
                   {"the macro file is the report's backup", [] { return kezmac("r.bak"); }}}},
        StateCase{"kezplain", kezplain, {}},
        StateCase{"kezprep", [] { return kezprep(); },
                  {{"the macro file is the summary's backup", [] { return kezprep("p.bak"); }}}},
        StateCase{"update", [] { return update(); },
                  {{"two control files share a backup", [] { return update("u1.x"); }}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- every step failed, and signalled ----------------------------------------------

struct StepCase {
  const char* name;
  std::function<Program()> make;
  bool fresh;  // the optional roles absent (placeholders made), else all present
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class FileSteps : public ::testing::TestWithParam<StepCase> {};


// The steps worth trying, each with its name in the rows: every step but a
// write ("rename r.bak 1" for the first rename onto r.bak; a flush only
// where something was written since the last), and the first, second and
// last write of each file.
std::vector<std::pair<long, std::string>> chosen(const std::vector<Step>& steps) {
  std::map<std::string, std::vector<long>> writes, others;
  std::set<std::string> pending;  // files written since their last flush
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const long n = static_cast<long>(i) + 1;
    const FsStep kind = steps[i].kind;
    const std::string key = std::string(fsstepname(kind)) + " " + stepfile(steps[i]);
    if (kind == FsStep::write) pending.insert(steps[i].path);
    // A flush with nothing to write cannot fail.
    if (kind == FsStep::flush && pending.erase(steps[i].path) == 0) continue;
    (kind == FsStep::write ? writes : others)[key].push_back(n);
  }
  std::vector<std::pair<long, std::string>> r;
  for (const auto& [key, ns] : others)
    for (std::size_t k = 0; k < ns.size(); ++k) r.push_back({ns[k], key + " " + std::to_string(k + 1)});
  for (const auto& [key, ns] : writes) {
    r.push_back({ns.front(), key + " first"});
    if (ns.size() > 1) r.push_back({ns[1], key + " second"});
    if (ns.size() > 2) r.push_back({ns.back(), key + " last"});
  }
  std::sort(r.begin(), r.end());
  return r;
}

// A program's configuration for the step rows: what a finished run writes,
// and the steps of a clean run.
struct CleanRun {
  Program p;
  std::string config;
  std::map<std::string, std::string> complete;
  std::vector<Step> steps;
  long allocsfirst = 0;  // allocations before the first step
};

// With `nonameless` the steps are those of a run on a file system that
// makes no file without a name.
CleanRun cleanrun(const StepCase& c, bool nonameless = false) {
  CleanRun r{c.make(), c.fresh ? "new" : "present", {}, {}, 0};
  r.complete = finished(r.p, c.fresh);
  Scene sc(r.p.id + "_count");
  sc.setup(r.p, c.fresh);
  StepPlan plan;
  plan.nonameless = nonameless;
  const Outcome o = runchild(sc.dir, sc.t.file("steps"), r.p.body, r.p.args, plan, sc.keys);
  EXPECT_EQ(o.status, 0) << o.screen;
  EXPECT_FALSE(o.steps.empty());
  r.steps = o.steps;
  r.allocsfirst = o.allocsfirst;
  return r;
}

TEST_P(FileSteps, EveryStepFailedAndSignalled) {
  const StepCase& c = GetParam();
  const CleanRun clean = cleanrun(c);
  const Program& p = clean.p;
  const std::vector<Step>& steps = clean.steps;
  std::map<std::string, std::vector<std::string>> rows;
  std::set<std::string> ran;
  for (const auto& [n, stepname] : chosen(steps)) {
    const Step& s = steps[static_cast<std::size_t>(n - 1)];
    const bool data = s.kind == FsStep::write || s.kind == FsStep::flush;
    struct Try {
      const char* what;
      int err, sig;
      bool after;
    };
    std::vector<Try> tries = {{data ? "ENOSPC" : "EACCES", data ? ENOSPC : EACCES, 0, false},
                              {n % 2 ? "SIGTERM" : "SIGINT", 0, n % 2 ? SIGTERM : SIGINT, false}};
    if (s.kind == FsStep::rename) tries.push_back({"SIGTERM just after", 0, SIGTERM, true});
    for (const Try& t : tries) {
      const std::string row = p.id + "/" + clean.config + "/" + stepname + "/" + t.what;
      Scene sc(p.id + "_step");
      sc.setup(p, c.fresh);
      sc.plan.at = n;
      sc.plan.err = t.err;
      sc.plan.sig = t.sig;
      sc.plan.after = t.after;
      sc.kind = s.kind;
      ran.insert(row);
      rows[row] = runscene(sc, p, p.roles, &clean.complete, &steps);
    }
  }
  settle(p.id, rows, ran);
}

// A kill that no handler sees (SIGKILL, as from the OOM killer or a power
// loss) at each step, then the same command run again, on a file system
// that makes files without a name (O_TMPFILE) and on one that does not
// (the fallback, forced by a filter on the system call): the kill keeps
// every file the user had whole or in its backup and leaves nothing of its
// own but what killleft (filecheck.h) lists for that kind, each only where
// the steps before the kill had made it; the second run ends normally and
// keeps the invariant over what the kill left. KEZ_FILES_LEFT prints what
// each kill left.
struct KillCase {
  StepCase step;
  bool fallback;  // the file system makes no file without a name
};
void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.step.name << (c.fallback ? " fallback" : " nameless");
}

class FileKills : public ::testing::TestWithParam<KillCase> {};

TEST_P(FileKills, EveryStepKilledAndRunAgain) {
  const StepCase& c = GetParam().step;
  const bool fallback = GetParam().fallback;
  if (fallback && !whynofallback().empty()) GTEST_SKIP() << whynofallback();
  if (!fallback) {
    testutil::TempDir probe("kez_files_probe");
    if (!namelessfiles(probe.dir))
      GTEST_SKIP() << "the temporary folder's file system makes no file without a name: "
                      "the fallback rows are all there is";
  }
  const CleanRun clean = cleanrun(c, fallback);
  const Program& p = clean.p;
  const std::string kind = fallback ? "fallback" : "nameless";
  // The kind is the one asked for: only where files have no name is a
  // temporary file linked to its name, only in the fallback is a
  // placeholder made under a name of its own.
  for (const Step& s : clean.steps) {
    const std::string base = fs::path(s.path).filename().string();
    if (fallback && s.kind == FsStep::link) {
      EXPECT_EQ(base.find(".tmp"), std::string::npos) << base;
    }
    if (!fallback && s.kind == FsStep::create) {
      EXPECT_EQ(base.find(".hold"), std::string::npos) << base;
    }
  }
  std::map<std::string, std::vector<std::string>> rows;
  std::set<std::string> ran;
  for (const auto& [n, stepname] : chosen(clean.steps)) {
    // A file killed in its second write is killed as in its first: each
    // costs two runs.
    if (stepname.ends_with(" second")) continue;
    const std::string row = p.id + "/" + clean.config + "/" + kind + "/" + stepname + "/SIGKILL";
    Scene sc(p.id + "_kill");
    sc.setup(p, c.fresh);
    sc.plan.at = n;
    sc.plan.sig = SIGKILL;
    sc.plan.nonameless = fallback;
    sc.kind = clean.steps[static_cast<std::size_t>(n - 1)].kind;
    std::vector<std::string> faults = runscene(sc, p, p.roles, &clean.complete, &clean.steps);
    const std::map<std::string, std::string> left = sc.left;
    sc.plan = StepPlan{};
    sc.plan.nonameless = fallback;
    sc.kind = FsStep::create;
    sc.mustfinish = true;
    for (const std::string& f : runscene(sc, p, p.roles, &clean.complete))
      faults.push_back("the second run: " + f);
    ran.insert(row);
    rows[row] = faults;
    if (std::getenv("KEZ_FILES_LEFT") != nullptr) {
      std::string text;
      for (const auto& [name, what] : left) text += " " + name + " (" + what + ");";
      std::printf("LEFT %s:%s asked %d\n", row.c_str(), text.empty() ? " nothing;" : text.c_str(),
                  sc.lastquestions);
    }
  }
  settle(p.id, rows, ran);
}

// Memory that runs out at the first and at the last allocation after each
// step (and before the first): the run stops with the memory-exhausted
// message and status 1, keeps every old file and leaves nothing it made.
class FileAllocs : public ::testing::TestWithParam<StepCase> {};

TEST_P(FileAllocs, AnAllocationFailedAfterEveryStep) {
  const StepCase& c = GetParam();
  const CleanRun clean = cleanrun(c);
  const Program& p = clean.p;
  std::map<std::string, std::vector<std::string>> rows;
  std::set<std::string> ran;
  std::vector<std::pair<long, std::string>> points = {{0, "start"}};
  for (const auto& point : chosen(clean.steps)) points.push_back(point);
  for (const auto& [n, stepname] : points) {
    const long allocs =
        n == 0 ? clean.allocsfirst : clean.steps[static_cast<std::size_t>(n - 1)].allocs;
    // Where the run allocates nothing before its next step there is no
    // allocation to fail.
    std::vector<std::pair<long, std::string>> nths;
    if (allocs >= 1) nths.push_back({1, "the first allocation after it fails"});
    if (allocs >= 2) nths.push_back({allocs, "the last allocation after it fails"});
    for (const auto& [nth, what] : nths) {
      const std::string row = p.id + "/" + clean.config + "/" + stepname + "/" + what;
      Scene sc(p.id + "_alloc");
      sc.setup(p, c.fresh);
      sc.plan.allocat = n;
      sc.plan.allocnth = nth;
      sc.expect = "the memory of this machine is exhausted";
      ran.insert(row);
      rows[row] = runscene(sc, p, p.roles, &clean.complete, &clean.steps);
    }
  }
  settle(p.id, rows, ran);
}

const auto stepcases = ::testing::Values(StepCase{"kez", [] { return kezgrid(); }, false},
                                         StepCase{"kez_new", [] { return kezgrid(); }, true},
                                         StepCase{"kezplain", kezplain, false},
                                         StepCase{"kezprep", [] { return kezprep(); }, false},
                                         StepCase{"kezprep_new", [] { return kezprep(); }, true},
                                         StepCase{"update", [] { return update(); }, false},
                                         StepCase{"update_new", [] { return update(); }, true});
const auto stepcasename = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Programs, FileSteps, stepcases, stepcasename);
INSTANTIATE_TEST_SUITE_P(
    Programs, FileKills,
    ::testing::Values(KillCase{{"kez", [] { return kezgrid(); }, false}, false},
                      KillCase{{"kez_new", [] { return kezgrid(); }, true}, false},
                      KillCase{{"kezplain", kezplain, false}, false},
                      KillCase{{"kezplain_new", kezplain, true}, false},
                      KillCase{{"kezprep", [] { return kezprep(); }, false}, false},
                      KillCase{{"kezprep_new", [] { return kezprep(); }, true}, false},
                      KillCase{{"update", [] { return update(); }, false}, false},
                      KillCase{{"update_new", [] { return update(); }, true}, false},
                      KillCase{{"kez", [] { return kezgrid(); }, false}, true},
                      KillCase{{"kez_new", [] { return kezgrid(); }, true}, true},
                      KillCase{{"kezplain", kezplain, false}, true},
                      KillCase{{"kezplain_new", kezplain, true}, true},
                      KillCase{{"kezprep", [] { return kezprep(); }, false}, true},
                      KillCase{{"kezprep_new", [] { return kezprep(); }, true}, true},
                      KillCase{{"update", [] { return update(); }, false}, true},
                      KillCase{{"update_new", [] { return update(); }, true}, true}),
    [](const auto& info) {
      return std::string(info.param.step.name) + (info.param.fallback ? "_fallback" : "");
    });
INSTANTIATE_TEST_SUITE_P(Programs, FileAllocs, stepcases, stepcasename);

// ---- too few descriptors ------------------------------------------------------------

// Each program with a limit of 5 to 12 open descriptors: it ends normally,
// or stops with status 1 naming the cause; nothing is lost either way.
class FileDescriptors : public ::testing::TestWithParam<StepCase> {};

TEST_P(FileDescriptors, TooFewOpenFiles) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers need descriptors of their own at any moment (a pipe
  // through which they try whether memory can be read before they report an
  // object's type): at the limit they report the run's own objects as
  // wrong ones and end it. The rows run in the optimised build.
  GTEST_SKIP() << "the sanitizers' own checks fail without free descriptors";
#endif
  const StepCase& c = GetParam();
  const Program p = c.make();
  const std::map<std::string, std::string> complete = finished(p, c.fresh);
  std::map<std::string, std::vector<std::string>> rows;
  std::set<std::string> ran;
  for (int limit = 5; limit <= 12; ++limit) {
    const std::string row = p.id + "/" + (c.fresh ? "new" : "present") + "/" +
                            std::to_string(limit) + " descriptors";
    Scene sc(p.id + "_fds");
    sc.setup(p, c.fresh);
    sc.plan.nofile = limit;
    sc.cause = "too many open files";
    ran.insert(row);
    rows[row] = runscene(sc, p, p.roles, &complete);
  }
  settle(p.id, rows, ran);
}

INSTANTIATE_TEST_SUITE_P(Programs, FileDescriptors,
                         ::testing::Values(StepCase{"kez", [] { return kezgrid(); }, false},
                                           StepCase{"kezplain", kezplain, false},
                                           StepCase{"kezprep", [] { return kezprep(); }, false},
                                           StepCase{"update", [] { return update(); }, false}),
                         stepcasename);

// ---- the macro expansion file -------------------------------------------------------

// The programs that write a macro expansion file.
std::vector<Program> macroprograms() { return {kezgrid(), kezprep()}; }

// The program told not to ask (-r).
Program unasked(Program p) {
  p.args.insert(p.args.begin(), "-r");
  return p;
}

void expectnone(const std::string& row, const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& f : faults) text += "\n    " + f;
  EXPECT_TRUE(faults.empty()) << row << ":" << text;
}

// A macro expansion file the runner may not write (root's file, its owner's
// write bit set, in a folder anyone may write) is refused as the report is,
// before anything is written. The runner is an unprivileged user that a
// test running as root becomes in the child.
TEST(FileMacro, AFileTheRunnerMayNotWriteIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs a file of another user: runs when the tests run as root";
  for (const Program& p : macroprograms()) {
    const std::string row = p.id + "/" + p.macro + "/root's file, the runner another user";
    Scene sc(p.id + "_runner");
    sc.setup(p, true);
    put(sc.at(p.macro), present(p.id, p.macro));
    fs::permissions(sc.at(p.macro), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
    fs::permissions(sc.dir, fs::perms::all);
    sc.plan.runas = 65534;
    sc.expect = "ERROR: '" + p.macro + "' is read-only; it was not replaced.";
    expectnone(row, runscene(sc, p, p.roles, nullptr));
  }
}

// The macro expansion file's writes fail as on a full disk (at its first
// write) or at the limit on the size of files (when it is flushed): the run
// stops with the pre-processor's write error and the line that names the
// cause, never a permission it did not lack, and the old file stays.
TEST(FileMacro, AFailedWriteNamesItsCause) {
  struct Fault {
    const char* what;
    FsStep kind;
    int err;
    std::string cause;
  };
  const Fault faults[] = {
      {"a full disk at its first write", FsStep::write, ENOSPC, "The disk is full."},
      {"the file-size limit when it is flushed", FsStep::flush, EFBIG,
       "The file would pass the limit on the size of files."}};
  for (const Program& p : macroprograms()) {
    const std::map<std::string, std::string> complete = finished(p, false);
    Scene counted(p.id + "_count");
    counted.setup(p, false);
    const Outcome clean =
        runchild(counted.dir, counted.t.file("steps"), p.body, p.args, {}, counted.keys);
    ASSERT_EQ(clean.status, 0) << clean.screen;
    for (const Fault& f : faults) {
      const std::string row = p.id + "/" + p.macro + "/" + f.what;
      long at = 0;
      for (std::size_t i = 0; i < clean.steps.size() && at == 0; ++i)
        if (clean.steps[i].kind == f.kind && stepfile(clean.steps[i]) == p.macro + ".tmp")
          at = static_cast<long>(i) + 1;
      ASSERT_NE(at, 0) << row << ": the clean run takes no such step";
      Scene sc(p.id + "_macfault");
      sc.setup(p, false);
      sc.plan.at = at;
      sc.plan.err = f.err;
      sc.kind = f.kind;
      sc.expect = "ERROR encountered while attempting to write a scratch file.\n"
                  "Do you have write permission in the current directory?\n" + f.cause + "\n";
      std::vector<std::string> found = runscene(sc, p, p.roles, &complete, &clean.steps);
      if (slurp(sc.at(p.macro)) != present(p.id, p.macro))
        found.push_back("the old macro expansion file was not kept");
      expectnone(row, found);
    }
  }
}

// A run that a file of its plan stops after the macro expansion file is
// written (a backup, the data set or the summary file whose temporary
// file's name would pass the file system's limit) leaves the old expansion
// file as it was, and every other file.
TEST(FileMacro, ARunStoppedByItsPlanKeepsTheOldFile) {
  // 252 characters: a temporary name beside it (".tmp") passes the limit of 255.
  const std::string longtarget = std::string(248, 'l') + ".old";
  struct Row {
    Program p;
    std::string role;  // made a link to a file of the long name
    std::string says;
    std::vector<std::string> absent;  // roles the user does not have
  };
  const Row rows[] = {
      {unasked(kezgrid()), "r.bak", "ERROR: unable to make the backup 'r.bak'.", {}},
      // No report to back up before the grid file.
      {unasked(kezgrid()), "g.bak", "ERROR: unable to make the backup 'g.bak'.", {"r.out", "r.bak"}},
      {unasked(kezprep()), "p.dat", "ERROR opening \"p.dat\"", {}},
      {kezprep(), "p.dat", "ERROR opening \"p.dat\"", {}},
      {unasked(kezprep()), "p.sum", "ERROR opening \"p.sum\"", {}},
  };
  for (const Row& r : rows) {
    const std::string row = r.p.id + (r.p.args.front() == "-r" ? " -r" : "") + "/" + r.role +
                            "/its temporary name too long";
    Scene sc(r.p.id + "_planstop");
    sc.setup(r.p, false);
    for (const std::string& gone : r.absent) fs::remove(sc.at(gone));
    const std::string body = present(r.p.id, r.role);
    fs::remove(sc.at(r.role));
    put(sc.at(longtarget), body);
    fs::create_symlink(longtarget, sc.at(r.role));
    sc.expect = r.says;
    std::vector<std::string> found = runscene(sc, r.p, r.p.roles, nullptr);
    if (slurp(sc.at(r.p.macro)) != present(r.p.id, r.p.macro))
      found.push_back("the old macro expansion file was not kept");
    expectnone(row, found);
  }
}

// Each of the pre-processor's own errors, met by kez and by kezprep through
// their own command line: the run stops with the error's message, and the
// macro expansion file holds the text cleaned up to the error (an old one
// replaced, a missing one made, its permission bits kept); nothing else is
// written. A macro expansion file that is one of the run's inputs is
// refused there as at any other start.
TEST(FileMacro, ThePreprocessorsOwnErrorsKeepTheTextUpToThem) {
  struct Err {
    const char* what;
    std::string tail;  // after the program's control text
    std::string says;  // <ctl> is the control file's name
    std::string kept;  // after the program's cleaned control text
  };
  std::string manydefs;
  for (int i = 1; i <= 21; ++i) manydefs += "%macro m" + std::to_string(i) + ";x%mend;\n";
  const std::string last = "last = 1;\n";
  const Err errs[] = {
      {"a comment not closed", last + "/* open\n", "ERROR: comment in '<ctl>' was not closed.",
       last},
      {"a string not closed", last + "x = 'abc", "ERROR: string in '<ctl>' was not closed.",
       last + "x = 'abc\n"},
      {"a string over two lines", last + "x = 'abc;\ny;\n",
       "ERROR in '<ctl>': string spans multiple lines around line", last},
      {"a line too long", last + std::string(81, 'x') + ";\n", "ERROR:  line ", last},
      {"a macro name too long", last + "x = %abcdefghijklmn;\n",
       "ERROR: macro name '%abcdefghijkl...' exceeds 12 characters.", last},
      {"an unresolved reference", last + "x = %nothing ;\n",
       "ERROR: macro reference '%nothing' could not be resolved.", last},
      {"no macro name", last + "x = % ;\n", "ERROR: macro name expected after % sign.", last},
      {"too many definitions", last + manydefs,
       "ERROR: the maximum number of macro definitions (20) is exceeded.", last},
      {"too many layers",
       last + "%macro a;1%mend;\n%macro b;%a%mend;\n%macro c;%b%mend;\n%macro d;%c%mend;\n"
              "%macro e;%d%mend;\nx = %e;\n",
       "ERROR: the maximum number of macro reference layers (4) is exceeded.", last},
      {"a definition not ended", last + "%macro a; x\n",
       "ERROR or END-OF-FILE encountered while reading a macro definition in", last},
      {"an illegal macro name", last + "%macro mendx; y %mend;\n",
       "ERROR: illegal macro name, 'mendx'.", last},
  };
  struct Case {
    Program p;
    std::string ctl;  // the control file as the program names it
    bool there;       // the macro expansion file there before the run
  };
  for (const Case& c : {Case{kezgrid(), "r.kez", true}, Case{kezprep(), "p.kzp", true},
                        Case{kezgrid(), "r.kez", false}, Case{kezprep(), "p.kzp", false}}) {
    const std::string base = finished(c.p, false).at(c.p.macro);
    for (const Err& e : errs) {
      // A missing file is tried with the first error only.
      if (!c.there && &e != &errs[0]) continue;
      const std::string row = c.p.id + "/" + c.p.macro + (c.there ? "" : " absent") + "/" + e.what;
      Program q = c.p;
      q.inputs[c.ctl] += e.tail;
      Scene sc(q.id + "_ownerr");
      sc.setup(q, false);
      if (!c.there) fs::remove(sc.at(q.macro));
      const Tree before = taketree(sc.dir);
      Keyboard none;
      none.answer.clear();
      const Outcome o = runchild(sc.dir, sc.t.file("steps"), q.body, q.args, {}, none);
      const Tree after = taketree(sc.dir);
      std::vector<std::string> found;
      std::string says = e.says;
      if (const std::size_t at = says.find("<ctl>"); at != std::string::npos)
        says.replace(at, 5, c.ctl);
      if (o.status != 1 || o.screen.find(says) == std::string::npos)
        found.push_back("did not stop with \"" + says + "\"");
      for (const auto& [path, was] : before)
        if (path != q.macro && !(after.count(path) && after.at(path) == was))
          found.push_back("'" + path + "' was changed");
      for (const auto& [path, now] : after)
        if (path != q.macro && !before.count(path)) found.push_back("left '" + path + "'");
      const Entry* mac = after.count(q.macro) ? &after.at(q.macro) : nullptr;
      if (mac == nullptr || mac->body != base + e.kept)
        found.push_back("the macro expansion file holds '" + (mac ? mac->body : "(nothing)") +
                        "', not the text cleaned up to the error");
      else if (c.there && mac->mode != before.at(q.macro).mode)
        found.push_back("the macro expansion file's permission bits were not kept");
      if (!found.empty()) found.push_back("status " + std::to_string(o.status) + ", screen:\n" + o.screen);
      expectnone(row, found);
    }
  }
  // The macro expansion file named as an input that the text cleaned up to
  // the error names: refused, and nothing is written.
  struct Input {
    Program p;
    std::string input;
  };
  for (Input in : {Input{kezgrid(), "d.dat"}, Input{kezprep(), "d.txt"}}) {
    Program& q = in.p;
    for (std::string& a : q.args)
      if (a == q.macro) a = in.input;
    q.inputs[q.id == "kez" ? "r.kez" : "p.kzp"] += errs[0].tail;
    const std::string row = q.id + "/-m " + in.input + "/" + errs[0].what;
    Scene sc(q.id + "_ownerrin");
    sc.setup(q, false);
    const Tree before = taketree(sc.dir);
    Keyboard none;
    none.answer.clear();
    const Outcome o = runchild(sc.dir, sc.t.file("steps"), q.body, q.args, {}, none);
    std::vector<std::string> found;
    const std::string says = "ERROR: '" + in.input + "' is also an input of this run.";
    if (o.status != 1 || o.screen.find(says) == std::string::npos)
      found.push_back("did not stop with \"" + says + "\": " + o.screen);
    if (!(taketree(sc.dir) == before)) found.push_back("the folder was changed");
    expectnone(row, found);
  }
}

// ---- the cause of a stop -------------------------------------------------------------

// A backup that cannot be made, or a temporary file that cannot be named,
// stops the run with the file's message and one line that says why: the
// step of the backup copy that fails (its making with too many open files,
// its writing or flushing on a full disk or past the limit on the size of
// files), or a link whose target's name leaves no room for a temporary
// name beside it (".tmp" would pass the limit of 255). The run keeps every
// file as the invariant says.
TEST(FileCauses, AStopNamesItsCauseOnce) {
  std::map<std::string, std::vector<std::string>> rows;
  std::set<std::string> ran;
  const StepCase plain{"kezplain", kezplain, false};
  const CleanRun clean = cleanrun(plain);
  const Program& p = clean.p;
  const std::string nobak = "ERROR: unable to make the backup 'r.bak'.";
  struct Fail {
    FsStep kind;
    std::string file;
    int err;
    const char* what;
    std::string cause;
  };
  const std::vector<Fail> fails = {
      {FsStep::create, "r.bak.tmp", EMFILE, "too many open files",
       "The run has too many open files."},
      {FsStep::write, "r.bak.tmp", ENOSPC, "a full disk", "The disk is full."},
      {FsStep::write, "r.bak.tmp", EFBIG, "the limit on the size of files",
       "The file would pass the limit on the size of files."},
      {FsStep::flush, "r.bak.tmp", ENOSPC, "a full disk", "The disk is full."},
  };
  for (const Fail& f : fails) {
    long at = 0;
    for (std::size_t i = 0; i < clean.steps.size() && at == 0; ++i)
      if (clean.steps[i].kind == f.kind && stepfile(clean.steps[i]) == f.file)
        at = static_cast<long>(i) + 1;
    const std::string row =
        "kezplain/" + std::string(fsstepname(f.kind)) + " " + f.file + "/" + f.what;
    Scene sc("kezplain_cause");
    sc.setup(p, false);
    sc.plan.at = at;
    sc.plan.err = f.err;
    sc.kind = f.kind;
    sc.expect = nobak;
    sc.cause = f.cause;
    ran.insert(row);
    rows[row] = at == 0 ? std::vector<std::string>{"the clean run has no step " + f.file}
                        : runscene(sc, p, p.roles, &clean.complete, &clean.steps);
  }
  // A name of 252 characters: its temporary name would have 256.
  auto longtarget = [](const std::string& ext) { return std::string(252 - ext.size(), 'n') + ext; };
  {
    // The old backup a link to such a name.
    const std::string target = longtarget(".bak");
    const std::string row = "kezplain/r.bak a link to a name of 252 characters";
    Scene sc("kezplain_longbak");
    sc.setup(p, false);
    fs::remove(sc.at("r.bak"));
    put(sc.at(target), present(p.id, "r.bak"));
    fs::create_symlink(target, sc.at("r.bak"));
    sc.expect = nobak;
    sc.cause = "The name '" + target + ".tmp' would pass the file system's limit on the length of "
               "a name.";
    ran.insert(row);
    rows[row] = runscene(sc, p, p.roles, nullptr);
  }
  {
    // kezprep's data set a link to such a name (without a macro expansion
    // file: this stop is about the data set alone).
    const Program q = withoutmac(kezprep());
    const std::string target = longtarget(".dat");
    const std::string row = "kezprep/p.dat a link to a name of 252 characters";
    Scene sc("kezprep_longdat");
    sc.setup(q, false);
    fs::remove(sc.at("p.dat"));
    put(sc.at(target), present(q.id, "p.dat"));
    fs::create_symlink(target, sc.at("p.dat"));
    sc.expect = "ERROR opening \"p.dat\"; you probably do not have write permission.";
    sc.cause = "The name '" + target + ".tmp' would pass the file system's limit on the length of "
               "a name.";
    ran.insert(row);
    rows[row] = runscene(sc, q, q.roles, nullptr);
  }
  settle("causes", rows, ran);
}

// ---- a name that changes before the first write --------------------------------------

// A moment of a run at which another process changes a name (the seam
// stands for a delay there): a step or a lock of a name (see StepPlan).
struct Moment {
  const char* what;
  std::vector<FsStep> steps;
  bool lock;
  std::string at;
  bool judged;  // the plan was judged before it: the run may write first
};

// What another process does to one name: with `partner`, makes it another
// name of that file (the stop may name either); with `body`, puts a file
// that holds it there (the user's act, which the run must keep).
struct Change {
  const char* what;
  std::string name;
  std::function<void(const Scene&)> make;
  std::string partner = "";
  std::string body = "";
};

Change linkto(const std::string& name, const std::string& to) {
  return {"a link to", name, [name, to](const Scene& sc) {
            fs::remove(sc.at(name));
            fs::create_symlink(to, sc.at(name));
          }, to};
}
Change hardlinkof(const std::string& name, const std::string& of) {
  return {"a hard link of", name, [name, of](const Scene& sc) {
            fs::remove(sc.at(name));
            fs::create_hard_link(sc.at(of), sc.at(name));
          }, of};
}
Change fifo(const std::string& name) {
  return {"a FIFO", name, [name](const Scene& sc) {
            fs::remove(sc.at(name));
            ::mkfifo(sc.at(name).c_str(), 0644);
          }};
}
Change folder(const std::string& name) {
  return {"a folder", name, [name](const Scene& sc) {
            fs::remove(sc.at(name));
            fs::create_directory(sc.at(name));
          }};
}
Change appears(const std::string& name) {
  return {"appears", name, [name](const Scene& sc) {
            put(sc.at(name), "another run's finished " + name + "\n");
          }};
}
Change movedonto(const std::string& name) {
  const std::string body = "a file put under " + name + "\n";
  return {"another file moved onto it", name, [name, body](const Scene& sc) {
            put(sc.at(name + ".new"), body);
            fs::rename(sc.at(name + ".new"), sc.at(name));
          }, "", body};
}

// One row: a program, a name it writes (or a backup name) changed at a
// moment from the start checks to the first write, absent at the start
// where `absent` says so.
struct MomentRow {
  Program p;
  Change change;
  std::string to;  // what the change makes the name reach, for the row's name
  Moment at;
  std::vector<std::string> absent;
  std::string tag = "";  // what sets the row's program apart from the plain one
};

// A name of a run's plan, or a backup name, that becomes a link (symbolic
// or hard) to an input, to another file of the run or to the macro
// expansion file, or a FIFO or a folder, at each moment from the start
// checks to the first write (before the control file is read, at the
// hold's first and last lock, after the hold); a file that appears before
// the plan is judged whose backup is the grid file or the macro expansion
// file; a file put under the report's or the grid file's name before it is
// opened. Each run stops with status 1 and a message that names the name
// changed, renames, copies and writes nothing onto another file of the run
// or an input, and keeps the invariant; where the change came before the
// plan was judged it writes nothing at all.
TEST(FileMoments, ANameThatChangesBeforeTheFirstWriteIsRefused) {
  std::vector<MomentRow> rows;
  const std::vector<Moment> kezat = {
      {"before the control file is read", {FsStep::create}, false, "", false},
      {"at the hold's first lock", {}, true, "r.out", false},
      {"at the hold's last lock", {}, true, "s.scr", false},
      {"after the hold", {FsStep::create}, false, "r.mac.tmp", true}};
  const std::vector<std::pair<Change, std::string>> kezchanges = {
      {linkto("r.mac", "r.kez"), "the control file"},
      {hardlinkof("r.mac", "d.dat"), "the data set"},
      {linkto("r.out", "d.dat"), "the data set"},
      {hardlinkof("r.out", "d.dat"), "the data set"},
      {linkto("r.out", "r.mac"), "the macro expansion file"},
      {linkto("g.txt", "r.kez"), "the control file"},
      {hardlinkof("g.txt", "r.out"), "the report"},
      {linkto("r.bak", "r.kez"), "the control file"},
      {hardlinkof("r.bak", "r.mac"), "the macro expansion file"},
      {fifo("r.out"), ""},
      {folder("r.mac"), ""},
      {fifo("g.txt"), ""},
  };
  for (const Moment& m : kezat)
    for (const auto& [c, to] : kezchanges) rows.push_back({kezgrid(), c, to, m, {}});
  const std::vector<Moment> prepat = {
      {"before the control file is read", {FsStep::create}, false, "", false},
      {"at the hold's first lock", {}, true, "p.dat", false},
      {"at the hold's last lock", {}, true, "p.mac", false},
      {"after the hold", {FsStep::create}, false, "p.mac.tmp", true}};
  const std::vector<std::pair<Change, std::string>> prepchanges = {
      {linkto("p.mac", "d.txt"), "the raw data"},
      {linkto("p.dat", "p.kzp"), "the control file"},
      {hardlinkof("p.dat", "d.txt"), "the raw data"},
      {linkto("p.bak", "d.txt"), "the raw data"},
      {hardlinkof("p.sum", "p.mac"), "the macro expansion file"},
      {fifo("p.dat"), ""},
      {folder("p.sum"), ""},
  };
  for (const Moment& m : prepat)
    for (const auto& [c, to] : prepchanges) rows.push_back({kezprep(), c, to, m, {}});
  const std::vector<Moment> updat = {
      {"at the hold's first lock", {}, true, "u1.kez", false},
      {"at the hold's last lock", {}, true, "u2.bak", false},
      {"after the hold", {FsStep::create}, false, "u1.kez.tmp", true}};
  const std::vector<std::pair<Change, std::string>> updchanges = {
      {linkto("u1.bak", "u1.out"), "the report it reads"},
      {linkto("u2.bak", "u1.kez"), "the other control file"},
      {hardlinkof("u1.bak", "u2.kez"), "the other control file"},
  };
  for (const Moment& m : updat)
    for (const auto& [c, to] : updchanges) rows.push_back({update(), c, to, m, {}});
  // A name the run makes (absent at the start) changed at its own lock,
  // after the start checks saw nothing there.
  for (const Change& c : {linkto("r.out", "d.dat"), hardlinkof("r.out", "d.dat"), fifo("r.out"),
                          folder("r.out")})
    rows.push_back({kezgrid(), c, c.partner.empty() ? "" : "the data set", kezat[1],
                    {"r.out", "r.bak"}, "r.out absent"});
  for (const Change& c : {linkto("p.dat", "p.kzp"), fifo("p.dat"), folder("p.dat")})
    rows.push_back({kezprep(), c, c.partner.empty() ? "" : "the control file", prepat[1],
                    {"p.dat"}, "p.dat absent"});
  // A report that another run finishes before the plan is judged, whose
  // backup is the grid file or the macro expansion file.
  for (const Moment& m : {kezat[0], kezat[1]}) {
    rows.push_back(
        {kezgrid("r.bak"), appears("r.out"), "", m, {"r.out", "r.bak"}, "the grid file r.bak"});
    rows.push_back({kezmac("r.bak"), appears("r.out"), "", m, {"r.out", "r.bak"}, "-m r.bak"});
  }
  // The macro expansion file of a run that a comment left open in the
  // control file ends, which then holds the text cleaned up to it: its
  // name made a link to the control file before the text is read, or at
  // its own lock.
  {
    Program p = kezgrid();
    p.inputs["r.kez"] += "/* left open\n";
    const Moment atmac = {"at its own lock", {}, true, "r.mac", false};
    for (const Moment& m : {kezat[0], atmac})
      rows.push_back({p, linkto("r.mac", "r.kez"), "the control file", m, {}, "a comment left open"});
    Program q = kezprep();
    q.inputs["p.kzp"] += "/* left open\n";
    const Moment atpmac = {"at its own lock", {}, true, "p.mac", false};
    for (const Moment& m : {prepat[0], atpmac})
      rows.push_back({q, linkto("p.mac", "d.txt"), "the raw data", m, {}, "a comment left open"});
  }
  // A file put under the report's or the grid file's name before it is
  // opened (where the name, held already, is opened or made to be written).
  for (const std::string name : {"r.out", "g.txt"})
    rows.push_back({kezgrid(), movedonto(name), "",
                    {"where it is opened", {FsStep::open, FsStep::create}, false, name, true}, {}});

  std::map<std::string, std::vector<std::string>> found;
  std::set<std::string> ran;
  for (const MomentRow& r : rows) {
    const std::string row = r.p.id + (r.tag.empty() ? "" : ", " + r.tag) + "/" + r.change.name +
                            " " + r.change.what + (r.to.empty() ? "" : " " + r.to) + "/" +
                            r.at.what;
    Scene sc(r.p.id + "_moment");
    sc.setup(r.p, false);
    for (const std::string& gone : r.absent) fs::remove(sc.at(gone));
    sc.plan.change = [make = r.change.make, &sc] { make(sc); };
    sc.plan.changesteps = r.at.steps;
    sc.plan.changelock = r.at.lock;
    sc.plan.changeat = r.at.at;
    // The folder the run started from holds what the change made; a file
    // the user put there is the user's act.
    if (r.change.body.empty()) sc.plan.changenames = {r.change.name};
    else sc.act = {r.change.name, false, r.change.body};
    sc.writesbefore = r.at.judged;
    Program p = r.p;
    std::vector<std::string> faults = runscene(sc, p, p.roles, nullptr);
    // The stop names the name changed, the file it was made another name
    // of, or the backup it takes the place of.
    const Outcome& o = *sc.lastoutcome;
    bool named = false;
    for (const std::string& n : {r.change.name, r.change.partner, bakname(r.change.name)})
      named = named || (!n.empty() && (o.screen.find("'" + n + "'") != std::string::npos ||
                                       o.screen.find("\"" + n + "\"") != std::string::npos));
    if (o.status != 1 || !named)
      faults.push_back("status " + std::to_string(o.status) + " without a stop that names '" +
                       r.change.name + "': " + o.screen);
    ran.insert(row);
    found[row] = faults;
  }
  settle("moments", found, ran);
}

// ---- the harness itself -------------------------------------------------------------

// A row whose planned step never comes fails, whatever the run did: a step
// renumbered or taken away cannot leave a row that passes without its fault.
TEST(FileHarness, ARowWhoseStepNeverComesFails) {
  const Program p = kezplain();
  Scene sc("harness_miss");
  sc.setup(p, false);
  sc.plan.at = 100000;
  sc.plan.sig = SIGTERM;
  const std::vector<std::string> faults = runscene(sc, p, p.roles, nullptr);
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(faults.front(), "the planned step 100000 was never reached");
}

// The same bytes under a name are not the same file: a file copied over
// (its hard links broken) or given other permission bits has changed, and
// a file replaced keeps the permission bits of the one it replaces.
TEST(FileHarness, TheSameBytesInAnotherFileOrModeAreAChange) {
  const std::vector<Role> roles = wholefile("p.sum", false, true);
  Outcome ok;
  ok.status = 0;
  Judged j;
  j.roles = &roles;
  j.out = &ok;
  const Tree before = {{"in.txt", Entry{'f', "data\n", 11, 0640}},
                       {"p.sum", Entry{'f', "old\n", 12, 0640}}};
  Tree copied = before;
  copied["in.txt"].ino = 21;
  EXPECT_EQ(checkrun(before, copied, j),
            std::vector<std::string>{"'in.txt' was changed and is none of the run's files"});
  Tree chmodded = before;
  chmodded["in.txt"].mode = 0644;
  EXPECT_EQ(checkrun(before, chmodded, j),
            std::vector<std::string>{"'in.txt' was changed and is none of the run's files"});
  Tree replaced = before;
  replaced["p.sum"] = Entry{'f', "new\n", 22, 0644};
  EXPECT_EQ(checkrun(before, replaced, j),
            std::vector<std::string>{"'p.sum' was replaced with other permission bits"});
  replaced["p.sum"].mode = 0640;
  EXPECT_TRUE(checkrun(before, replaced, j).empty());
}

// A kill is judged by the steps it came after: a new name holds the empty
// file that held it only once it was linked, a report only the beginning of
// the finished one, a temporary name only while its file was named and not
// yet renamed; a placeholder's or scratch file's name only where files are
// made under a name; nothing else at all.
TEST(FileHarness, AKillLeavesOnlyWhatItsStepsMade) {
  const std::vector<Role> roles = inplace("r.out", true, true);
  const std::map<std::string, std::string> complete = {{"r.out", "head\nbody\n"}, {"r.bak", ""}};
  auto step = [](FsStep k, const std::string& p) { return Step{k, p, 0}; };
  const std::vector<Step> nameless = {
      step(FsStep::create, "r.out"),      step(FsStep::link, "r.out"),
      step(FsStep::write, ""),            step(FsStep::create, "r.bak.tmp"),
      step(FsStep::link, "r.bak.tmp"),    step(FsStep::rename, "r.bak")};
  const std::vector<Step> fallback = {
      step(FsStep::create, "r.out"),      step(FsStep::create, "r.out.hold"),
      step(FsStep::link, "r.out"),        step(FsStep::unlink, "r.out.hold"),
      step(FsStep::create, "./kezscrXXXXXX"), step(FsStep::unlink, "./kezscrAb12Cd"),
      step(FsStep::write, "")};
  // The fallback where the file system moves a file onto a name only where
  // the name is free: the placeholder is moved, not linked.
  const std::vector<Step> moved = {step(FsStep::create, "r.out"),
                                   step(FsStep::create, "r.out.hold"),
                                   step(FsStep::rename, "r.out"), step(FsStep::write, "")};
  struct Case {
    const char* what;
    int kind;  // 0 nameless files, 1 the fallback that links, 2 the one that moves
    long at;  // the step the kill came at
    Tree left;
    std::string fault;  // the first fault ("" none)
  };
  const Entry none{'f', "", 1, 0644};
  const std::vector<Case> cases = {
      {"an empty new name held", false, 3, {{"r.out", none}}, ""},
      {"an empty new name not yet linked", false, 2, {{"r.out", none}}, "left an empty 'r.out'"},
      {"a report cut", false, 4, {{"r.out", Entry{'f', "head\nbo", 1, 0644}}}, ""},
      {"a report that is not the finished one's beginning", false, 4,
       {{"r.out", Entry{'f', "body\n", 1, 0644}}},
       "'r.out' left by a kill is not the beginning of the finished run's"},
      {"a temporary file linked for its rename", false, 6,
       {{"r.out", none}, {"r.bak.tmp", Entry{'f', "", 2, 0644}}}, ""},
      {"a temporary name before its link", false, 5,
       {{"r.out", none}, {"r.bak.tmp", Entry{'f', "", 2, 0644}}},
       "left 'r.bak.tmp', which the steps before the kill had not named"},
      {"a placeholder's name with nameless files", false, 3,
       {{"r.out", none}, {"r.out.hold", Entry{'f', "", 1, 0644}}},
       "left 'r.out.hold', which no kill may leave"},
      {"a placeholder's name in the fallback", true, 4,
       {{"r.out", none}, {"r.out.hold", Entry{'f', "", 1, 0644}}}, ""},
      {"a placeholder's name unlinked", true, 5,
       {{"r.out", none}, {"r.out.hold", Entry{'f', "", 1, 0644}}},
       "left 'r.out.hold', which the steps before the kill had not named"},
      {"the scratch file before its unlinking", true, 6,
       {{"r.out", none}, {"kezscrAb12Cd", Entry{'f', "", 3, 0600}}}, ""},
      {"the scratch file after it", true, 7,
       {{"r.out", none}, {"kezscrAb12Cd", Entry{'f', "", 3, 0600}}},
       "left 'kezscrAb12Cd', which the steps before the kill had not named"},
      {"a placeholder's name before its move", 2, 3,
       {{"r.out.hold", Entry{'f', "", 1, 0644}}}, ""},
      {"a new name held by the move", 2, 4, {{"r.out", none}}, ""},
      {"a placeholder's name after its move", 2, 4,
       {{"r.out", none}, {"r.out.hold", Entry{'f', "", 1, 0644}}},
       "left 'r.out.hold', which the steps before the kill had not named"},
      {"a name of no form", false, 3, {{"r.out", none}, {"r.out.x", Entry{'f', "", 4, 0644}}},
       "left 'r.out.x', which no kill may leave"},
  };
  for (const Case& c : cases) {
    Outcome killed;
    killed.status = 128 + SIGKILL;
    Judged j;
    j.roles = &roles;
    j.out = &killed;
    j.injected = j.signalled = j.killed = true;
    j.nameless = c.kind == 0;
    j.complete = &complete;
    j.steps = c.kind == 0 ? &nameless : c.kind == 1 ? &fallback : &moved;
    j.at = c.at;
    const std::vector<std::string> faults = checkrun({}, c.left, j);
    if (c.fault.empty()) {
      EXPECT_TRUE(faults.empty()) << c.what << ": " << faults.front();
    } else {
      ASSERT_FALSE(faults.empty()) << c.what;
      EXPECT_EQ(faults.front(), c.fault) << c.what;
    }
  }
}

// ---- many files ---------------------------------------------------------------------

// update with forty control files holds eighty names: a signal at its
// question (asked for the first, which did not converge) leaves none of the
// empty files that held the backups' names.
TEST(FileMany, FortyControlFilesAndASignalAtTheQuestion) {
  Program p{"update40", updbody, {}, {}, {}, "n1.out", {}, ""};
  for (int i = 0; i < 40; ++i) {
    const std::string n = "n" + std::to_string(i);
    p.args.push_back(n);
    p.inputs[n + ".out"] = slurp(fixtures + (i == 0 ? "/post/fail.out" : "/post/model.out"));
    p.inputs[n + ".kez"] = slurp(fixtures + "/post/model.kez");
    const std::vector<Role> r = wholefile(n + ".kez", true, false);
    p.roles.insert(p.roles.end(), r.begin(), r.end());
  }
  std::map<std::string, std::vector<std::string>> rows;
  const std::string row = "update40/a signal at the question";
  Scene sc("update40");
  for (const auto& [name, body] : p.inputs) put(sc.at(name), body);
  sc.keys.signal = SIGTERM;
  rows[row] = runscene(sc, p, p.roles, nullptr);
  settle("update40", rows, {row});
}

}  // namespace
}  // namespace kez::filetest
