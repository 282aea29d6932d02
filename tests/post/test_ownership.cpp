// No file is lost to a name a run does not own, and every stop says why:
// the built programs run on the pupils-in-schools example, one table row
// per way of naming a file the run must not write or of stopping it early.
// Each row gives the program and its arguments, the keyboard input, the
// files to make first, a file-size limit or a signal for the child, the
// exit status and ERROR line expected, and the files whose bytes must stay
// as they were (or that must not appear).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/childrun.h"
#include "tests/tempdir.h"

#if defined(KEZ_EXE) && defined(KEZPREP_EXE) && defined(RESGRID_EXE) && defined(UPDATE_EXE)

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;
using kez::testutil::startchild;
using kez::testutil::TempDir;
using kez::testutil::waitchild;

namespace {

// A file made before the run. Its text is written as it stands, except:
// "@ctl:" followed by lines gives the example's control file with those
// lines after its title; "@link:" followed by a name makes a symbolic link
// to that name; "@cr:" and "@bom:" give the example's file of that name with
// lone CR line ends or behind a byte-order mark; "@big:" gives its raw data
// with the first pupil's ses set to 1e38; "@ro:" followed by a text gives a
// file of that text whose owner may not write it; "@grid:" followed by lines
// gives the control file of "@ctl:" with b0 and bses searched on a grid
// of 1001 x 1001 points; "@gridnl:" the same with each "(" of the two GRID
// entries on the line after its GRID; "@grid3:" the control file of "@ctl:"
// with b0 alone searched on three points; "@dir:" makes a folder and
// "@fifo:" a FIFO.
struct Make {
  std::string name;
  std::string text;
};

// What the child meets besides its arguments: a limit on the size of every
// file it writes (0: none); a signal sent once its screen shows `when`; a
// keyboard that stays open after `keys` (so that a question waits); a file
// whose lock another process holds while the run goes on.
struct Apply {
  rlim_t fsize = 0;
  int signal = 0;
  std::string when;
  bool holdkeys = false;
  std::string lockheld;
  bool deadpipe = false;  // the screen is a pipe whose reader has quit
};

// A program and its arguments, run in the row's folder.
struct Command {
  std::string program;
  std::vector<std::string> args;
};

struct Row {
  std::string what;
  std::string program;
  std::vector<std::string> args;
  std::string keys;
  std::vector<Make> make;
  Apply apply;
  int status;                      // the exit status (-1: not checked)
  std::string says;                // a text the screen holds ("" : no ERROR at all)
  std::vector<std::string> kept;   // files whose bytes stay as they were
  std::vector<std::string> absent = {};  // files that must not appear
  std::vector<Command> first = {};  // runs before the row's command, each exiting 0
  std::vector<Command> then = {};   // runs after it, each exiting 0
  // Files the row's run leaves, each with a text it holds.
  std::vector<std::pair<std::string, std::string>> holding = {};
  std::vector<std::string> links = {};  // names that stay symbolic links
};

const std::string schools = "schools.kez";
const std::string example = (fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools").string();

// A folder name path of 121 characters: a control file below it has a name
// longer than 128.
const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');

std::string ctlwith(const std::string& lines) {
  std::string ctl = slurp(example + "/" + schools);
  const std::string title = "OPTION TITLE = 'Pupils in schools';\n";
  ctl.replace(ctl.find(title), title.size(), title + lines);
  return ctl;
}

// The example's file with every line end a lone CR.
std::string withcr(std::string s) {
  for (char& ch : s)
    if (ch == '\n') ch = '\r';
  return s;
}

// The raw data with the first pupil's ses (the fourth number) set to 1e38.
std::string withbig(std::string s) {
  const std::size_t end = s.find('\n');
  std::string first = s.substr(0, end);
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) at = first.find(' ', at) + 1;
  const std::size_t stop = first.find(' ', at);
  first.replace(at, stop - at, "1e38");
  return first + s.substr(end);
}

void make(const fs::path& dir, const Make& m) {
  const fs::path p = dir / m.name;
  const std::string own = example + "/" + m.name;
  if (m.text.rfind("@link:", 0) == 0) {
    fs::create_symlink(m.text.substr(6), p);
  } else if (m.text == "@dir:") {
    fs::create_directories(p);
  } else if (m.text == "@fifo:") {
    ::mkfifo(p.c_str(), 0600);
  } else if (m.text.rfind("@ctl:", 0) == 0) {
    put(p.string(), ctlwith(m.text.substr(5)));
  } else if (m.text.rfind("@grid3:", 0) == 0) {
    std::string ctl = ctlwith(m.text.substr(7));
    const std::string b0 = "b0    T 0";
    ctl.replace(ctl.find(b0), b0.size(), "b0    T GRID(-1,1,3)");
    put(p.string(), ctl);
  } else if (m.text.rfind("@grid:", 0) == 0 || m.text.rfind("@gridnl:", 0) == 0) {
    const bool nl = m.text[5] == 'n';
    std::string ctl = ctlwith(m.text.substr(nl ? 8 : 6));
    const std::string grid = nl ? "GRID\n(" : "GRID(";
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"b0    T 0", "b0    T " + grid + "-1,1,1001)"},
                                   {"bses  T 0", "bses  T " + grid + "0,1,1001)"}})
      ctl.replace(ctl.find(from), from.size(), to);
    put(p.string(), ctl);
  } else if (m.text.rfind("@ro:", 0) == 0) {
    put(p.string(), m.text.substr(4));
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  } else if (m.text == "@cr:") {
    put(p.string(), withcr(slurp(own)));
  } else if (m.text == "@bom:") {
    put(p.string(), "\xEF\xBB\xBF" + slurp(own));
  } else if (m.text == "@big:") {
    put(p.string(), withbig(slurp(own)));
  } else {
    put(p.string(), m.text);
  }
}

// Holds an exclusive lock on a file in a child process until `release`.
struct LockHolder {
  pid_t pid = -1;
  int release = -1;
  LockHolder(const fs::path& file) {
    int ready[2], rel[2];
    if (::pipe(ready) != 0 || ::pipe(rel) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(2);
      ::close(rel[1]);
      while (::read(rel[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(rel[0]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) pid = -1;
    ::close(ready[0]);
    release = rel[1];
  }
  ~LockHolder() {
    if (release >= 0) ::close(release);
    if (pid > 0) waitchild(pid);
  }
};

// Waits until the file holds the text (at most 60 seconds).
bool showsup(const fs::path& file, const std::string& text) {
  for (int i = 0; i < 6000; ++i) {
    if (slurp(file.string()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct Outcome {
  int status = -1;
  std::string screen;
};

// Starts the program in dir with its keyboard on a FIFO that gets `keys`;
// applies the row's limit, signal and held keyboard.
Outcome start(const std::string& program, const fs::path& root, const fs::path& dir,
              const std::vector<std::string>& args, const std::string& keys, const Apply& a) {
  const fs::path fifo = root / "keys", screen = root / "screen";
  fs::remove(fifo);
  if (::mkfifo(fifo.c_str(), 0600) != 0) return {};
  kez::testutil::ChildStd io;
  io.deadpipe = true;
  const pid_t pid = a.deadpipe ? kez::testutil::startchildstd(program, dir, args, fifo, screen, io)
                               : startchild(program, dir, args, fifo, screen, a.fsize);
  if (pid <= 0) return {};
  // The child opens the keyboard before it runs the program.
  const int kb = ::open(fifo.c_str(), O_WRONLY);
  if (kb >= 0 && !keys.empty() && ::write(kb, keys.data(), keys.size()) < 0) {
  }
  if (kb >= 0 && !a.holdkeys) ::close(kb);
  if (a.signal != 0 && showsup(screen, a.when)) ::kill(pid, a.signal);
  Outcome o;
  o.status = waitchild(pid);
  if (kb >= 0 && a.holdkeys) ::close(kb);
  o.screen = slurp(screen.string());
  return o;
}

// A folder with the example's raw data, control files and data set.
void example_in(const fs::path& root, const fs::path& dir) {
  fs::create_directories(dir);
  for (const char* f : {"pupils.txt", "schools.kzp", "schools.kez"})
    fs::copy_file(fs::path(example) / f, dir / f);
  const Outcome o = start(KEZPREP_EXE, root, dir, {"-r", "schools"}, "", {});
  ASSERT_EQ(o.status, 0) << o.screen;
}

void runrow(const Row& r) {
  SCOPED_TRACE(r.what);
  TempDir t("kez_own");
  const fs::path dir = t.dir / "work";
  example_in(t.dir, dir);
  for (const Make& m : r.make) make(dir, m);
  std::map<std::string, std::string> before;
  for (const std::string& f : r.kept) {
    ASSERT_TRUE(fs::exists(dir / f)) << f;
    before[f] = slurp((dir / f).string());
  }
  for (const Command& cmd : r.first) {
    const Outcome f = start(cmd.program, t.dir, dir, cmd.args, "", {});
    ASSERT_EQ(f.status, 0) << f.screen;
  }
  std::unique_ptr<LockHolder> holder;
  if (!r.apply.lockheld.empty()) {
    holder = std::make_unique<LockHolder>(dir / r.apply.lockheld);
    ASSERT_GT(holder->pid, 0);
  }
  const Outcome o = start(r.program, t.dir, dir, r.args, r.keys, r.apply);
  holder.reset();
  if (r.status >= 0) EXPECT_EQ(o.status, r.status) << o.screen;
  if (r.says.empty())
    EXPECT_EQ(o.screen.find("ERROR"), std::string::npos) << o.screen;
  else
    EXPECT_NE(o.screen.find(r.says), std::string::npos) << o.screen;
  for (const std::string& f : r.kept) EXPECT_EQ(slurp((dir / f).string()), before[f]) << f;
  for (const std::string& f : r.absent) EXPECT_FALSE(fs::exists(dir / f)) << f;
  for (const auto& [f, text] : r.holding)
    EXPECT_NE(slurp((dir / f).string()).find(text), std::string::npos) << f << " holds " << text;
  for (const std::string& f : r.links) EXPECT_TRUE(fs::is_symlink(dir / f)) << f;
  for (const Command& cmd : r.then) {
    const Outcome n = start(cmd.program, t.dir, dir, cmd.args, "", {});
    EXPECT_EQ(n.status, 0) << n.screen;
  }
}

std::vector<Row> rows() {
  const std::string notscratch = "exists and is not a scratch data set; it was not replaced.";
  const std::string macopen = "ERROR opening macro pre-process file '";
  const std::vector<std::string> inputs = {"pupils.txt", "schools.dat", "schools.kez"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), inputs.begin(), inputs.end());
    return more;
  };
  return {
      // A named scratch file replaces only a scratch data set (or nothing).
      {"scratch file onto the raw data", KEZ_EXE, {"-r", "scr"}, "",
       {{"scr.kez", "@ctl:OPTION SCRATCHFILE = 'pupils.txt';\n"}}, {}, 1,
       "ERROR: 'pupils.txt' " + notscratch, with({"scr.kez"})},
      {"scratch file onto another model's control file", KEZ_EXE, {"-r", "scr"}, "",
       {{"scr.kez", "@ctl:OPTION SCRATCHDSN = 'other.kez';\n"}, {"other.kez", "@ctl:"}}, {}, 1,
       "ERROR: 'other.kez' " + notscratch, with({"scr.kez", "other.kez"})},
      {"scratch file through a symbolic link onto the raw data", KEZ_EXE, {"-r", "scr"}, "",
       {{"scr.kez", "@ctl:OPTION SCRATCHFILE = 'cases.scr';\n"}, {"cases.scr", "@link:pupils.txt"}},
       {}, 1, "ERROR: 'cases.scr' " + notscratch, with({"scr.kez"})},
      // The macro expansion file is a regular file of its own.
      {"macro expansion file /dev/null", KEZ_EXE, {"-r", "-m", "/dev/null", "schools"}, "", {}, {},
       1, macopen + "/dev/null'.", inputs, {"schools.out"}},
      {"macro expansion file /dev/full", KEZ_EXE, {"-r", "-m", "/dev/full", "schools"}, "", {}, {},
       1, macopen + "/dev/full'.", inputs, {"schools.out"}},
      {"macro expansion file that is the output file by another name", KEZ_EXE,
       {"-r", "-m", "x.txt", "-o", "./x.txt", "schools"}, "", {}, {}, 1,
       "ERROR: 'x.txt' is also an input of this run.", inputs, {"x.txt", "schools.out"}},
      // Two files of one run that would share a backup.
      {"output and grid file backed up to one name", KEZ_EXE, {"-r", "grid"}, "",
       {{"grid.kez", "@grid:OPTION GRIDFILE = 'grid.txt';\n"},
        {"grid.out", "the report of the last run\n"},
        {"grid.txt", "the grid of the last run\n"},
        {"grid.bak", "an older report\n"}},
       {}, 1,
       "ERROR: 'grid.out' and 'grid.txt' would both be backed up to 'grid.bak'; choose another "
       "name for one of them.",
       with({"grid.kez", "grid.out", "grid.txt", "grid.bak"})},
      // A grid search is read as the control file's reader reads it (a GRID
      // entry whose "(" stands on the next line), and every refusal of the
      // grid or scratch file comes before the report is backed up or opened.
      {"a grid file another run writes, its GRID across a line end", KEZ_EXE, {"-r", "split"}, "",
       {{"split.kez", "@gridnl:OPTION GRIDFILE = 'points.txt';\n"},
        {"split.out", "the report of the last run\n"},
        {"split.bak", "the user's own backup\n"},
        {"points.txt", "the grid of the last run\n"}},
       {.lockheld = "points.txt"}, 1, "ERROR: 'points.txt' is being written by another run.",
       with({"split.kez", "split.out", "split.bak", "points.txt"})},
      {"output and grid file backed up to one name, GRID across a line end", KEZ_EXE,
       {"-r", "run"}, "",
       {{"run.kez", "@gridnl:OPTION GRIDFILE = 'run.txt';\n"},
        {"run.out", "the report of the last run\n"},
        {"run.txt", "the grid of the last run\n"},
        {"run.bak", "an older report\n"}},
       {}, 1,
       "ERROR: 'run.out' and 'run.txt' would both be backed up to 'run.bak'; choose another "
       "name for one of them.",
       with({"run.kez", "run.out", "run.txt", "run.bak"})},
      {"a grid file that is the report's backup", KEZ_EXE, {"-r", "x"}, "",
       {{"x.kez", "@grid:OPTION GRIDFILE = 'x.bak';\n"},
        {"x.out", "the report of the last run\n"},
        {"x.bak", "an older report\n"}},
       {}, 1, "ERROR: 'x.bak' is also an input of this run.",
       with({"x.kez", "x.out", "x.bak"})},
      {"a grid file its owner made read-only", KEZ_EXE, {"-r", "grid"}, "",
       {{"grid.kez", "@grid:OPTION GRIDFILE = 'points.txt';\n"},
        {"grid.out", "the report of the last run\n"},
        {"points.txt", "@ro:the grid of the last run\n"}},
       {}, 1, "ERROR: 'points.txt' is read-only; it was not replaced.",
       with({"grid.kez", "grid.out", "points.txt"}), {"grid.bak"}},
      {"a scratch file its owner made read-only", KEZ_EXE, {"-r", "scr"}, "",
       {{"scr.kez", "@ctl:OPTION SCRATCHFILE = 'cases.scr';\n"},
        {"scr.out", "the report of the last run\n"},
        {"cases.scr", "@ro:"}},
       {}, 1, "ERROR: 'cases.scr' is read-only; it was not replaced.",
       with({"scr.kez", "scr.out", "cases.scr"}), {"scr.bak"}},
      // A name longer than its field.
      {"control file path longer than 128 characters", KEZ_EXE, {"-r", deep + "/schools.kez"}, "",
       {{deep + "/schools.kez", "@ctl:"}}, {}, 1,
       "ERROR: the name '" + deep + "/schools.kez' is longer than 128 characters.",
       with({deep + "/schools.kez"}), {deep + "/schools.out"}},
      // A question that gets no answer.
      {"end of input at the overwrite question", KEZ_EXE, {"schools"}, "maybe\n",
       {{"schools.out", "the report of the last run\n"}}, {}, 1,
       "ERROR: no answer (end of input); nothing was replaced.", with({"schools.out"}),
       {"schools.bak"}},
      {"a signal while the question waits", KEZ_EXE, {"schools"}, "",
       {{"schools.out", "the report of the last run\n"}},
       {.signal = SIGTERM, .when = "(Y/N) ", .holdkeys = true}, 1,
       "(Y/N) \nERROR: stopped by a signal.\n", with({"schools.out"}),
       {"schools.bak"}},
      // An empty report (a run stopped after emptying it) never replaces
      // the backup that holds the only copy of the old one.
      {"an empty report beside the only copy of the old one", KEZ_EXE, {"-r", "schools"}, "",
       {{"schools.out", ""}, {"schools.bak", "the only copy of the old report\n"}}, {}, 0, "",
       with({"schools.bak"}), {}, {}, {}, {{"schools.out", "Log Likelihood:"}}},
      // Another run holds the report.
      {"a report another run is writing", KEZ_EXE, {"-r", "schools"}, "",
       {{"schools.out", "the report of the other run\n"}}, {.lockheld = "schools.out"}, 1,
       "ERROR: 'schools.out' is being written by another run.", with({"schools.out"}),
       {"schools.bak"}},
      // A macro body that holds a STARTING VALUES statement is not the one
      // update replaces; the file still runs afterwards.
      {"update with STARTING VALUES in an unused macro body", UPDATE_EXE, {"-f", "mac"}, "",
       {{"mac.kez", "@ctl:%macro unused;\nSTARTING VALUES;\n  b0 T 9\n%mend;\n"}}, {}, 0,
       "'mac.kez' has been updated", inputs, {}, {{KEZ_EXE, {"-r", "mac"}}},
       {{KEZ_EXE, {"-r", "mac"}}}, {{"mac.kez", "%macro unused;\nSTARTING VALUES;\n  b0 T 9\n%mend;"}}},
      // kezprep's output names: only a data set (or nothing) is replaced.
      {"kezprep -r -o onto an estimation control file", KEZPREP_EXE,
       {"-r", "-o", "spells.kez", "schools"}, "", {{"spells.kez", "@ctl:"}}, {}, 1,
       "ERROR: 'spells.kez' exists and is not a data set; it was not replaced.",
       with({"spells.kez", "schools.sum"})},
      {"kezprep under a file-size limit", KEZPREP_EXE, {"-r", "schools"}, "", {},
       {.fsize = 20000}, 1, "ERROR encountered while writing the output data set.",
       with({"schools.sum"}), {"schools.dat.tmp", "schools.sum.tmp"}},
      // Line ends and the byte-order mark of raw data.
      {"raw data with lone CR line ends", KEZPREP_EXE, {"-r", "schools"}, "",
       {{"pupils.txt", "@cr:"}}, {}, 0, "Number of observations:     100", {}},
      {"raw data behind a byte-order mark", KEZPREP_EXE, {"-r", "schools"}, "",
       {{"pupils.txt", "@bom:"}}, {}, 0, "Number of observations:     100", {}},
      // The post programs refuse an empty name.
      {"resgrid with an empty name", RESGRID_EXE, {""}, "", {}, {}, 1, "Usage: resgrid", inputs},
      // One huge value: finite statistics in kez's table of variables, as in
      // kezprep's summary.
      {"a value of 1e38 in the table of variables", KEZ_EXE, {"-r", "big"}, "",
       {{"pupils.txt", "@big:"}, {"big.kez", "@ctl:OPTION FILE INFO LEVEL = 5;\n"}}, {}, -1,
       "", {}, {}, {{KEZPREP_EXE, {"-r", "schools"}}}, {}, {{"big.out", "1.71E+36"}}},
  };
}

TEST(Ownership, NoFileLostAndEveryStopSaysWhy) {
  for (const Row& r : rows()) runrow(r);
}

// Every name a run writes is held, the backups too; a file made only to
// hold a name goes when the run stops before writing it; an interrupted
// grid search keeps what it wrote; update stops like the other programs.
std::vector<Row> heldrows() {
  const std::vector<std::string> inputs = {"pupils.txt", "schools.dat", "schools.kez"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), inputs.begin(), inputs.end());
    return more;
  };
  const std::string post = (fs::path(KEZ_FIXTURES) / "post").string();
  const std::vector<Make> fail = {{"fail.kez", slurp(post + "/fail.kez")},
                                  {"fail.out", slurp(post + "/fail.out")}};
  auto failwith = [&](std::vector<Make> more) {
    more.insert(more.end(), fail.begin(), fail.end());
    return more;
  };
  const std::string report = "the report of the last run\n";
  const std::string gridctl = "OPTION GRIDFILE = 'gridpoints.txt';\n";
  return {
      // The backup's name, kezprep's summary, the scratch file and update's
      // files are held like the reports: another run's file stays whole.
      {"a backup name another run is writing", KEZ_EXE, {"-r", "schools"}, "",
       {{"schools.out", report}, {"schools.bak", "the other run's report\n"}},
       {.lockheld = "schools.bak"}, 1, "ERROR: 'schools.bak' is being written by another run.",
       with({"schools.out", "schools.bak"})},
      {"a scratch file another run is using", KEZ_EXE, {"-r", "scr"}, "",
       {{"scr.kez", "@ctl:OPTION SCRATCHFILE = 'cases.scr';\n"}}, {.lockheld = "cases.scr"}, 1,
       "ERROR: 'cases.scr' is being written by another run.", with({"scr.kez"})},
      {"a summary file another run is writing", KEZPREP_EXE, {"-r", "schools"}, "", {},
       {.lockheld = "schools.sum"}, 1, "ERROR: 'schools.sum' is being written by another run.",
       with({"schools.sum"})},
      {"a control file another run holds", UPDATE_EXE, {"-f", "fail"}, "", fail,
       {.lockheld = "fail.kez"}, 1, "ERROR: 'fail.kez' is being written by another run.",
       {"fail.kez"}},
      {"a control file's backup another run holds", UPDATE_EXE, {"-f", "fail"}, "",
       failwith({{"fail.bak", "the other run's file\n"}}), {.lockheld = "fail.bak"}, 1,
       "ERROR: 'fail.bak' is being written by another run.", {"fail.kez", "fail.bak"}},
      // A grid file made to hold its name goes at a "no"; a run without a
      // grid search makes none.
      {"no at the question with a new grid file", KEZ_EXE, {"grid"}, "n\n",
       {{"grid.kez", "@grid:" + gridctl}, {"grid.out", report},
        {"gridpoints.bak", "the user's own grid\n"}},
       {}, 1, "", with({"grid.out", "gridpoints.bak"}), {"gridpoints.txt", "grid.bak"}},
      {"a grid file named but no grid searched", KEZ_EXE, {"-r", "-o", "g.out", "nogrid"}, "",
       {{"nogrid.kez", "@ctl:" + gridctl}}, {}, 0, "", inputs, {"gridpoints.txt"}},
      // A signal during the grid search keeps the report's head and every
      // grid point written (the second point on the screen: the first is in
      // both files).
      {"a signal during the grid search", KEZ_EXE, {"-r", "grid"}, "",
       {{"grid.kez", "@grid:" + gridctl}}, {.signal = SIGINT, .when = "-0.998"}, 1,
       "ERROR: stopped by a signal.", inputs, {}, {}, {},
       {{"grid.out", "Number of parameters in model:"}, {"grid.out", "GRID SEARCH"},
        {"gridpoints.txt", "ln-L"}, {"gridpoints.txt", "-1.0         0.0  -2252.4577"}}},
      // SIGQUIT (the keyboard's quit key) is one of the signals that stop a run cleanly.
      {"SIGQUIT while the question waits", KEZ_EXE, {"schools"}, "", {{"schools.out", report}},
       {.signal = SIGQUIT, .when = "(Y/N) ", .holdkeys = true}, 1,
       "(Y/N) \nERROR: stopped by a signal.\n", with({"schools.out"}), {"schools.bak"}},
      // A report named by a dangling link: the file made where it points
      // goes at the stop, and the link stays.
      {"a report named by a dangling link, its macro file held", KEZ_EXE,
       {"-r", "-o", "lnk.out", "-m", "busy.mac", "schools"}, "",
       {{"reports", "@dir:"}, {"lnk.out", "@link:reports/run1.out"}, {"busy.mac", "their expansion\n"}},
       {.lockheld = "busy.mac"}, 1, "ERROR: 'busy.mac' is being written by another run.",
       with({"busy.mac"}), {"reports/run1.out"}, {}, {}, {}, {"lnk.out"}},
      {"a macro file named by a dangling link, the grid file held", KEZ_EXE,
       {"-r", "-m", "exp.lnk", "grid"}, "",
       {{"reports", "@dir:"}, {"exp.lnk", "@link:reports/exp.txt"}, {"grid.kez", "@grid:" + gridctl},
        {"gridpoints.txt", "the other run's grid\n"}},
       {.lockheld = "gridpoints.txt"}, 1,
       "ERROR: 'gridpoints.txt' is being written by another run.",
       with({"gridpoints.txt", "grid.kez"}), {"grid.out"}, {}, {}, {}, {"exp.lnk"}},
      // A report its owner made read-only is refused before its backup.
      {"a read-only report", KEZ_EXE, {"-r", "schools"}, "",
       {{"schools.out", "@ro:" + report}, {"schools.bak", "the user's own backup\n"}}, {}, 1,
       "ERROR: 'schools.out' is read-only; it was not replaced.",
       with({"schools.out", "schools.bak"})},
      // update: a screen whose reader has quit does not fail a finished
      // update; a signal at its question says so on a line of its own.
      {"update whose screen's reader has quit", UPDATE_EXE, {"-f", "fail"}, "", fail,
       {.deadpipe = true}, 0, "", {}, {}, {}, {}, {{"fail.bak", "starting values;\nb0       TF    0.000"}, {"fail.kez", "starting values;\nb0          T"}}},
      {"a signal at update's question", UPDATE_EXE, {"fail"}, "", fail,
       {.signal = SIGTERM, .when = "(Y/N) ", .holdkeys = true}, 1,
       "update anyway? (Y/N) \nERROR: stopped by a signal.\n", {"fail.kez"}},
  };
}

TEST(Ownership, EveryNameHeldAndNothingLeftEmpty) {
  for (const Row& r : heldrows()) runrow(r);
}

// Every file a run may write, back up, replace or remove is judged and held
// at its command line, before the first write: a refusal that concerns the
// grid file, the scratch file or a backup leaves the report, its backup and
// the macro expansion file as they were; a name that only a run that makes
// a file of its own could be refused for is not refused.
std::vector<Row> planrows() {
  const std::vector<std::string> inputs = {"pupils.txt", "schools.dat", "schools.kez"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), inputs.begin(), inputs.end());
    return more;
  };
  const std::string report = "the report of the last run\n";
  const std::string backup = "the user's own backup\n";
  const std::string gridopen = "ERROR opening \"sub/g.txt\"";
  const std::string scropen = "ERROR opening scratch file 'sub/s.scr'.";
  auto grid = [&](const std::string& opt, Make sub, std::vector<Make> more = {}) {
    std::vector<Make> m = {{"g.kez", "@grid3:" + opt},
                           {"g.out", report},
                           {"g.bak", backup},
                           {"sub", "@dir:"},
                           std::move(sub)};
    m.insert(m.end(), more.begin(), more.end());
    return m;
  };
  const std::string gridctl = "OPTION GRIDFILE = 'sub/g.txt';\n";
  const std::string scrctl = "OPTION SCRATCHFILE = 'sub/s.scr';\n";
  const std::vector<std::string> gkept = with({"g.kez", "g.out", "g.bak"});
  std::vector<Row> rows = {
      // The grid file's backup, judged with the report's.
      {"the grid file's backup held by another run", KEZ_EXE, {"-r", "g"}, "",
       grid("OPTION GRIDFILE = 'points.txt';\n", {"points.txt", "the grid of the last run\n"},
            {{"points.bak", "the other run's grid\n"}}),
       {.lockheld = "points.bak"}, 1, "ERROR: 'points.bak' is being written by another run.",
       with({"g.kez", "g.out", "g.bak", "points.txt", "points.bak"})},
      {"the grid file's backup a folder", KEZ_EXE, {"-r", "g"}, "",
       grid("OPTION GRIDFILE = 'points.txt';\n", {"points.txt", "the grid of the last run\n"},
            {{"points.bak", "@dir:"}}),
       {}, 1, "ERROR: unable to make the backup 'points.bak'.",
       with({"g.kez", "g.out", "g.bak", "points.txt"})},
      {"the grid file's backup read-only", KEZ_EXE, {"-r", "g"}, "",
       grid("OPTION GRIDFILE = 'points.txt';\n", {"points.txt", "the grid of the last run\n"},
            {{"points.bak", "@ro:the user's own grid\n"}}),
       {}, 1, "ERROR: unable to make the backup 'points.bak'.",
       with({"g.kez", "g.out", "g.bak", "points.txt", "points.bak"})},
      // The macro expansion file is written only after every refusal.
      {"the report's backup held, a macro expansion file named", KEZ_EXE,
       {"-r", "-m", "x.mac", "schools"}, "",
       {{"schools.out", report}, {"schools.bak", backup}, {"x.mac", "the user's expansion\n"}},
       {.lockheld = "schools.bak"}, 1, "ERROR: 'schools.bak' is being written by another run.",
       with({"schools.out", "schools.bak", "x.mac"})},
      {"kezprep's summary backup held, a macro expansion file named", KEZPREP_EXE,
       {"-r", "-m", "x.mac", "schools"}, "",
       {{"schools.sum", "the last summary\n"}, {"schools.bak", backup},
        {"x.mac", "the user's expansion\n"}},
       {.lockheld = "schools.bak"}, 1, "ERROR: 'schools.bak' is being written by another run.",
       with({"schools.sum", "schools.bak", "x.mac"})},
      // A new grid file whose backup name is the report's: it has no backup
      // to make, with or without a macro expansion file.
      {"a new grid file backed up to the report's backup name", KEZ_EXE, {"-r", "g"}, "",
       {{"g.kez", "@grid3:OPTION GRIDFILE = 'g.txt';\n"}, {"g.out", report}, {"g.bak", backup}},
       {}, 0, "", inputs, {}, {}, {}, {{"g.bak", report}, {"g.txt", "ln-L"}}},
      {"the same with a macro expansion file", KEZ_EXE, {"-r", "-m", "x.mac", "g"}, "",
       {{"g.kez", "@grid3:OPTION GRIDFILE = 'g.txt';\n"}, {"g.out", report}, {"g.bak", backup}},
       {}, 0, "", inputs, {}, {}, {}, {{"g.bak", report}, {"g.txt", "ln-L"}}},
  };
  // A grid or scratch file that no file can be written to is refused with
  // its open-failure message before anything is opened.
  const std::vector<std::pair<std::string, std::string>> notfiles = {
      {"a folder", "@dir:"},
      {"a FIFO", "@fifo:"},
      {"a link to a folder", "@link:."},
      {"a dangling link into a missing folder", "@link:nofolder/x"}};
  for (const auto& [what, text] : notfiles) {
    rows.push_back({"the grid file " + what, KEZ_EXE, {"-r", "g"}, "",
                    grid(gridctl, {"sub/g.txt", text}), {}, 1, gridopen, gkept});
    rows.push_back({"the scratch file " + what, KEZ_EXE, {"-r", "g"}, "",
                    grid(scrctl, {"sub/s.scr", text}), {}, 1, scropen, gkept});
  }
  // New content first, the backup last: a temporary file that cannot be
  // made or written leaves the file and its backup as they were.
  const std::string post = (fs::path(KEZ_FIXTURES) / "post").string();
  const std::string longname = std::string(250, 'c') + ".kez";
  rows.push_back({"update, the control file a link to a name too long for its temporary file",
                  UPDATE_EXE, {"-f", "fail"}, "",
                  {{longname, slurp(post + "/fail.kez")},
                   {"fail.kez", "@link:" + longname},
                   {"fail.out", slurp(post + "/fail.out")},
                   {"fail.bak", backup}},
                  {}, 1,
                  "ERROR: unable to update 'fail.kez'.  Is the file read-only?\n"
                  "The name '" + longname + ".tmp' would pass the file system's limit on the "
                  "length of a name.\n",
                  {longname, "fail.bak"}, {}, {}, {}, {}, {"fail.kez"}});
  rows.push_back({"kezprep, the data set past the limit on file sizes", KEZPREP_EXE,
                  {"-r", "schools"}, "",
                  {{"schools.sum", "the last summary\n"}, {"schools.bak", backup}},
                  {.fsize = 2048}, 1, "ERROR encountered while writing the output data set.",
                  with({"schools.sum", "schools.bak"})});
  return rows;
}

TEST(Ownership, EveryFileSettledBeforeTheFirstWrite) {
  for (const Row& r : planrows()) runrow(r);
}

// update backs up a control file only when it replaces it: a refused or
// declined update leaves the control file and the user's earlier backup as
// they were (and makes none where there was none); of two control files,
// the one updated is backed up and the one declined keeps its backup.
std::vector<Row> updbackuprows() {
  const std::string post = (fs::path(KEZ_FIXTURES) / "post").string();
  const std::string failkez = slurp(post + "/fail.kez");
  const std::string older = "the backup of an earlier update\n";
  auto files = [&](const std::string& kez, bool backup) {
    std::vector<Make> m = {{"fail.kez", kez}, {"fail.out", slurp(post + "/fail.out")}};
    if (backup) m.push_back({"fail.bak", older});
    return m;
  };
  std::string othername = failkez;
  othername.replace(othername.find("starting values;\nb0"), 19, "starting values;\nbx");
  const std::string readonly = "ERROR: unable to update 'fail.kez'.  Is the file read-only?";
  const Apply waits = {.signal = SIGTERM, .when = "(Y/N) ", .holdkeys = true};
  std::vector<Make> two = files(failkez, true);
  two.push_back({"model.kez", slurp(post + "/model.kez")});
  two.push_back({"model.out", slurp(post + "/model.out")});
  return {
      {"a read-only control file beside an earlier backup", UPDATE_EXE, {"-f", "fail"}, "",
       files("@ro:" + failkez, true), {}, 1, readonly, {"fail.kez", "fail.bak"}},
      {"a read-only control file without a backup", UPDATE_EXE, {"-f", "fail"}, "",
       files("@ro:" + failkez, false), {}, 1, readonly, {"fail.kez"}, {"fail.bak"}},
      {"no at update anyway? beside an earlier backup", UPDATE_EXE, {"fail"}, "n\n",
       files(failkez, true), {}, 1, "", {"fail.kez", "fail.bak"}},
      {"no at update anyway? without a backup", UPDATE_EXE, {"fail"}, "n\n", files(failkez, false),
       {}, 1, "", {"fail.kez"}, {"fail.bak"}},
      {"no answer to update anyway?", UPDATE_EXE, {"fail"}, "", files(failkez, true), {}, 1,
       "ERROR: no answer (end of input); nothing was replaced.", {"fail.kez", "fail.bak"}},
      {"a signal at update anyway? beside an earlier backup", UPDATE_EXE, {"fail"}, "",
       files(failkez, true), waits, 1, "update anyway? (Y/N) \nERROR: stopped by a signal.\n",
       {"fail.kez", "fail.bak"}},
      {"another first parameter beside an earlier backup", UPDATE_EXE, {"-f", "fail"}, "",
       files(othername, true), {}, 1,
       "ERROR encountered while comparing the first variable names of 'fail.kez'",
       {"fail.kez", "fail.bak"}},
      {"yes at update anyway?", UPDATE_EXE, {"fail"}, "y\n", files(failkez, true), {}, 0, "", {},
       {}, {}, {}, {{"fail.bak", "starting values;\nb0       TF    0.000"},
                    {"fail.kez", "starting values;\nb0          T"}}},
      {"one control file updated, the next declined", UPDATE_EXE, {"model", "fail"}, "n\n", two,
       {}, 1, "'model.kez' has been updated", {"fail.kez", "fail.bak"}, {}, {}, {},
       {{"model.bak", "starting values;\nb0       TF    0.000"},
        {"model.kez", "starting values;\nb0          T   -1.2345678901"}}},
  };
}

TEST(Ownership, UpdateBacksUpOnlyWhatItReplaces) {
  for (const Row& r : updbackuprows()) runrow(r);
}

// Two control files, run a and run b, beside a report same.out of an
// earlier run; run a is started on same.out (or the program and arguments
// given) and waits at the overwrite question, its keyboard a fifo (kb) and
// its screen a file.
struct WaitingRun {
  TempDir t{"kez_own"};
  fs::path dir = t.dir / "work";
  fs::path screen = t.dir / "screen_a";
  pid_t a = -1;
  int kb = -1;
  void launch(const std::string& program = KEZ_EXE,
              const std::vector<std::string>& args = {"-o", "same.out", "a"},
              const std::vector<Make>& more = {}) {
    example_in(t.dir, dir);
    for (const Make& m : more) make(dir, m);
    put((dir / "a.kez").string(), ctlwith("OPTION TITLE = 'run a';\n"));
    put((dir / "b.kez").string(), ctlwith("OPTION TITLE = 'run b';\n"));
    put((dir / "same.out").string(), "the report of an earlier run\n");
    const fs::path fifo = t.dir / "keys_a";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    a = startchild(program, dir, args, fifo, screen);
    ASSERT_GT(a, 0);
    kb = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(kb, 0);
    ASSERT_TRUE(showsup(screen, "(Y/N) "));
  }
  // Run b on same.out with -r while run a waits.
  Outcome runb() const {
    return start(KEZ_EXE, t.dir, dir, {"-r", "-o", "same.out", "b"}, "", {});
  }
  // Answers run a's question with yes (or the answer given); its exit
  // status.
  int answeryes(const std::string& answer = "y\n") {
    EXPECT_EQ(::write(kb, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    ::close(kb);
    return waitchild(a);
  }
};

// kezprep waits at its overwrite question with a new macro expansion file;
// meanwhile that file is removed and another run writes one of that name.
// Answered no, the other run's file stays; answered yes, the run stops
// before it writes anything, as for its data set and summary.
TEST(Ownership, KezprepMacroFileChangedWhileTheQuestionWaits) {
  struct Case {
    std::string answer;
    std::string says;  // "" : no ERROR line
  } cases[] = {
      {"n\n", ""},
      {"y\n", "ERROR: 'q.mac' was changed while the run waited; nothing was written."},
  };
  for (const Case& c : cases) {
    WaitingRun w;
    ASSERT_NO_FATAL_FAILURE(w.launch(KEZPREP_EXE, {"-m", "q.mac", "schools"}));
    const fs::path& dir = w.dir;
    const std::string dataset = slurp((dir / "schools.dat").string());
    const std::string summary = slurp((dir / "schools.sum").string());
    ASSERT_TRUE(fs::exists(dir / "q.mac"));
    fs::remove(dir / "q.mac");
    put((dir / "q.mac").string(), "the other run's expansion\n");

    EXPECT_EQ(w.answeryes(c.answer), 1) << c.answer;
    const std::string screen = slurp(w.screen.string());
    if (c.says.empty())
      EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
    else
      EXPECT_NE(screen.find(c.says), std::string::npos) << screen;
    EXPECT_EQ(slurp((dir / "q.mac").string()), "the other run's expansion\n") << c.answer;
    EXPECT_EQ(slurp((dir / "schools.dat").string()), dataset) << c.answer;
    EXPECT_EQ(slurp((dir / "schools.sum").string()), summary) << c.answer;
    EXPECT_FALSE(fs::exists(dir / "schools.bak")) << c.answer;
  }
}

// A run waits at the overwrite question; meanwhile its report is removed
// and another run writes a report of that name. Answered yes, the first
// run writes nothing: the name no longer names the file it held.
TEST(Ownership, ReportChangedWhileTheQuestionWaits) {
  WaitingRun w;
  ASSERT_NO_FATAL_FAILURE(w.launch());
  const fs::path& dir = w.dir;

  fs::remove(dir / "same.out");
  const Outcome b = w.runb();
  EXPECT_EQ(b.status, 0) << b.screen;

  EXPECT_EQ(w.answeryes(), 1);
  EXPECT_NE(slurp(w.screen.string())
                .find("ERROR: 'same.out' was changed while the run waited; nothing was written."),
            std::string::npos)
      << slurp(w.screen.string());
  const std::string report = slurp((dir / "same.out").string());
  EXPECT_NE(report.find("run b"), std::string::npos);
  EXPECT_EQ(report.find("run a"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "same.bak"));
}

// A file put under a held name while the run waits at its question is
// never locked again, backed up or written over: answered yes, the run
// stops before it writes anything, and the user's file stays.
TEST(Ownership, HeldNamesReplacedWhileTheQuestionWaits) {
  const std::string post = (fs::path(KEZ_FIXTURES) / "post").string();
  const std::string gridctl = "@grid3:OPTION GRIDFILE = 'points.txt';\n";
  const std::string scrctl = "@grid3:OPTION SCRATCHFILE = 'cases.scr';\n";
  struct Case {
    std::string what, program;
    std::vector<std::string> args;
    std::vector<Make> make;
    std::string replaced;            // the name the user puts a file under
    std::vector<std::string> kept;   // files that stay as they were
  } cases[] = {
      {"kez, the grid file", KEZ_EXE, {"g"},
       {{"g.kez", gridctl}, {"g.out", "the report of the last run\n"},
        {"points.txt", "the grid of the last run\n"}, {"points.bak", "the user's own grid\n"}},
       "points.txt", {"g.out", "points.bak"}},
      {"kez, the grid file's backup", KEZ_EXE, {"g"},
       {{"g.kez", gridctl}, {"g.out", "the report of the last run\n"},
        {"points.txt", "the grid of the last run\n"}, {"points.bak", "the user's own grid\n"}},
       "points.bak", {"g.out", "points.txt"}},
      {"kez, the scratch file", KEZ_EXE, {"g"},
       {{"g.kez", scrctl}, {"g.out", "the report of the last run\n"}}, "cases.scr",
       {"g.out"}},
      {"update, the control file's backup", UPDATE_EXE, {"fail"},
       {{"fail.kez", slurp(post + "/fail.kez")}, {"fail.out", slurp(post + "/fail.out")},
        {"fail.bak", "the user's own backup\n"}},
       "fail.bak", {"fail.kez"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitingRun w;
    ASSERT_NO_FATAL_FAILURE(w.launch(c.program, c.args, c.make));
    std::map<std::string, std::string> before;
    for (const std::string& f : c.kept) before[f] = slurp((w.dir / f).string());
    const std::string mine = "the user's new file\n";
    fs::remove(w.dir / c.replaced);
    put((w.dir / c.replaced).string(), mine);

    EXPECT_EQ(w.answeryes(), 1);
    const std::string screen = slurp(w.screen.string());
    EXPECT_NE(screen.find("ERROR: '" + c.replaced +
                          "' was changed while the run waited; nothing was written."),
              std::string::npos)
        << screen;
    EXPECT_EQ(slurp((w.dir / c.replaced).string()), mine);
    for (const std::string& f : c.kept) EXPECT_EQ(slurp((w.dir / f).string()), before[f]) << f;
  }
}

// Two runs started on one report: the first waits at the overwrite question
// holding the report; the second stops at once with the message and writes
// nothing; the first, answered, writes the report alone.
TEST(Ownership, TwoRunsOnOneReport) {
  WaitingRun w;
  ASSERT_NO_FATAL_FAILURE(w.launch());
  const fs::path& dir = w.dir;

  const Outcome b = w.runb();
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.screen, "ERROR: 'same.out' is being written by another run.\n");
  EXPECT_EQ(slurp((dir / "same.out").string()), "the report of an earlier run\n");
  // The first run holds the backup's name from its start: nothing is in it.
  EXPECT_EQ(slurp((dir / "same.bak").string()), "");

  EXPECT_EQ(w.answeryes(), 0) << slurp(w.screen.string());
  const std::string report = slurp((dir / "same.out").string());
  EXPECT_NE(report.find("run a"), std::string::npos);
  EXPECT_EQ(report.find("run b"), std::string::npos);
  EXPECT_EQ(report.find("Log Likelihood:"), report.rfind("Log Likelihood:"));
  EXPECT_EQ(slurp((dir / "same.bak").string()), "the report of an earlier run\n");
}

}  // namespace

#endif
