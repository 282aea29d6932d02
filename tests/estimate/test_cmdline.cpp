// The command line of the estimation program, run in a fresh folder: the
// control-name and output-name rules, the usage, version and build texts,
// the overwrite question with its backup, and the closing line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/channels.h"
#include "common/clock.h"
#include "common/fsstep.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;
using testutil::slurp;

// A control text that passes the command line and the setup, and what its
// run then ends with: the exit status and the whole output file. The screen
// stays silent.
const std::string ctltext = "OPTION SCREEN INFO LEVEL = 0;\nDSN = data;\nSTARTING VALUES;\n";
const int ctlstatus = 1;
const std::string ctlreport =
    "\nERROR encountered while reading the starting values.  Did you forget\n"
    "to close with a semicolon?\n";

const std::string usagetext =
    "\n"
    "Usage:  kez [-h] [-r] [-o outfile] [-m macrofile] file.kez\n"
    "\n"
    "where -h shows this help information;\n"
    "      -r replaces the output file without warning;\n"
    "      -o specifies the output file (default is file.out);\n"
    "      -m specifies the macro expansion file; and\n"
    "      file.kez is the Kez control file.\n";

struct CmdRun {
  int status = 0;
  std::string screen;
};

// Runs the program in the folder with the arguments and keyboard input.
CmdRun runkez(const testutil::TempDir& t, const std::vector<std::string>& args,
           const std::string& keys = "") {
  CmdRun r;
  const fs::path here = fs::current_path();
  fs::current_path(t.dir);
  setclock([] { return 1.7e9; });
  r.status = runprogram([&] {
    attachoutput(chscreen, &r.screen);
    attachinput(chkeyboard, keys);
    return estmain(args, kezworksize);
  });
  setclock({});
  resetstdchannels();
  fs::current_path(here);
  return r;
}

TEST(KezCommandLine, NamesOfControlAndOutputFiles) {
  struct {
    std::vector<std::string> files;  // control files present
    std::vector<std::string> args;
    std::string output;              // the output file written
  } const t[] = {
      {{"model.kez"}, {"model"}, "model.out"},
      {{"model.KEZ"}, {"model.KEZ"}, "model.out"},
      {{"a.b"}, {"a.b"}, "a.b.out"},
      {{"x"}, {"x"}, "x.out"},
      {{"run.Kez"}, {"run.Kez"}, "run.out"},
      {{"model.kez"}, {"-o", "res.txt", "model"}, "res.txt"},
      {{"model.kez"}, {"-o", "first", "-o", "second", "model"}, "second"},
  };
  for (const auto& k : t) {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    for (const auto& f : k.files) put(d.file(f), ctltext);
    CmdRun r = runkez(d, k.args);
    EXPECT_EQ(r.status, ctlstatus) << k.args.back() << r.screen;
    EXPECT_TRUE(fs::exists(d.file(k.output))) << k.output;
    EXPECT_EQ(slurp(d.file(k.output)), ctlreport);
  }
}

TEST(KezCommandLine, UsageVersionAndNotFound) {
  struct {
    std::vector<std::string> args;
    int status;
    std::string screen;
  } const t[] = {
      {{}, 1, usagetext},
      {{"model", "-o"}, 1, usagetext},
      {{"-x"}, 1, usagetext},
      {{"model", "model"}, 1, usagetext},
      {{"-h", "model"}, 0, "This is Kez version 2.09.\n" + usagetext},
      {{"-?"}, 0, "This is Kez version 2.09.\n" + usagetext},
      {{"nothere", "-h"}, 1, "ERROR: 'nothere.kez' not found.\n"},
      {{"data.KEZ"}, 1, "ERROR: 'data.KEZ' not found.\n"},
      {{"data.Kez"}, 1, "ERROR: 'data.Kez.kez' not found.\n"},
      {{"ab"}, 1, "ERROR: 'ab.kez' not found.\n"},
  };
  for (const auto& k : t) {
    testutil::TempDir d;
    put(d.file("model.kez"), ctltext);
    CmdRun r = runkez(d, k.args);
    std::string line;
    for (const auto& a : k.args) line += a + " ";
    EXPECT_EQ(r.status, k.status) << line;
    EXPECT_EQ(r.screen, k.screen) << line;
    EXPECT_FALSE(fs::exists(d.file("model.out"))) << line;
  }
}

TEST(KezCommandLine, BuildLines) {
  testutil::TempDir d;
  CmdRun r = runkez(d, {"-borndate", "x"});
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.screen.size(), 60u);
  EXPECT_EQ(r.screen.substr(0, 32), "Kez version 2.09\nCompile date:  ");
  EXPECT_EQ(r.screen.substr(56, 12), "\nCompiler:  ");
}

TEST(KezCommandLine, ExistingOutputFile) {
  // "n", or the end of the keyboard input, leaves the old output file and
  // its backup as they were.
  for (const char* keys : {"maybe\nn\n", ""}) {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), ctltext);
    put(d.file("model.out"), "old report\n");
    put(d.file("model.bak"), "old backup\n");
    CmdRun r = runkez(d, {"model"}, keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.screen.substr(0, 35), "WARNING: 'model.out' already exists");
    EXPECT_EQ(slurp(d.file("model.out")), "old report\n");
    EXPECT_EQ(slurp(d.file("model.bak")), "old backup\n");
  }
  // "y": the backup is made, then the report written.
  {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), ctltext);
    put(d.file("model.out"), "old report\n");
    CmdRun r = runkez(d, {"model"}, "y\n");
    EXPECT_EQ(r.status, ctlstatus);
    EXPECT_EQ(slurp(d.file("model.bak")), "old report\n");
    EXPECT_EQ(slurp(d.file("model.out")), ctlreport);
  }
  // "-r": no question, the backup still made.
  {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), ctltext);
    put(d.file("model.out"), "old report\n");
    CmdRun r = runkez(d, {"-r", "model"});
    EXPECT_EQ(r.status, ctlstatus);
    EXPECT_EQ(r.screen, "");
    EXPECT_EQ(slurp(d.file("model.bak")), "old report\n");
  }
}

TEST(KezCommandLine, OutputFileThatCannotBeOpened) {
  testutil::TempDir d;
  put(d.file("model.kez"), ctltext);
  CmdRun r = runkez(d, {"-o", "nofolder/x.out", "model"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen,
            " \n"
            "ERROR opening \"nofolder/x.out\"; you probably do not have write\n"
            "permission or another program is currently writing to this output file. \n"
            "Specify command line option \"-o filename\" to direct the output\n"
            "elsewhere.\n");
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// Files the run writes never replace one of its own files; a name that is
// not a regular file is refused before anything is written.
TEST(KezCommandLine, OutputsThatAreInputsAreRefused) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> extra;  // further files present
    std::string screen;
  } const t[] = {
      {{"-o", "model.kez", "model"}, {}, "ERROR: 'model.kez' is also an input of this run.\n"},
      {{"-m", "model.kez", "model"}, {}, "ERROR: 'model.kez' is also an input of this run.\n"},
      {{"-m", "model.out", "model"}, {}, "ERROR: 'model.out' is also an input of this run.\n"},
      // The backup of the existing output "model.kez.out" would be "model.bak".
      {{"-o", "model.kez.out", "model.bak"}, {"model.kez.out"},
       "ERROR: 'model.bak' is also an input of this run.\n"},
  };
  for (const auto& k : t) {
    testutil::TempDir d;
    put(d.file("model.kez"), ctltext);
    put(d.file("model.bak"), ctltext);
    for (const auto& f : k.extra) put(d.file(f), "old\n");
    CmdRun r = runkez(d, k.args, "y\n");
    EXPECT_EQ(r.status, 1) << k.args[1];
    EXPECT_NE(r.screen.find(k.screen), std::string::npos) << r.screen;
    EXPECT_EQ(slurp(d.file("model.kez")), ctltext);
    EXPECT_EQ(slurp(d.file("model.bak")), ctltext);
    EXPECT_FALSE(fs::exists(d.file("model.out")));
  }
  // A folder as the output name.
  testutil::TempDir d;
  put(d.file("model.kez"), ctltext);
  fs::create_directory(d.file("model.out"));
  CmdRun r = runkez(d, {"model"}, "y\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen.substr(0, 26), " \nERROR opening \"model.out");
  EXPECT_FALSE(fs::exists(d.file("model.bak")));
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// The data set named by the control text is one of the run's files too.
TEST(KezCommandLine, OutputsThatAreTheDataSetAreRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", "data.dat", "model"},
        std::vector<std::string>{"-m", "data.dat", "model"},
        std::vector<std::string>{"-o", "data.out", "model"}}) {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), ctltext);
    const std::string before = slurp(d.file("data.dat"));
    // "data.out" exists: its backup would be "data.bak"; make that the data set's name.
    if (args[1] == "data.out") {
      put(d.file("data.out"), "old\n");
      put(d.file("model.kez"), "DSN = data.bak;\nSTARTING VALUES; a T 1;\n");
      std::filesystem::copy_file(d.file("data.dat"), d.file("data.bak"));
    }
    CmdRun r = runkez(d, args, "y\n");
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_NE(r.screen.find("is also an input of this run."), std::string::npos) << r.screen;
    EXPECT_EQ(slurp(d.file("data.dat")), before);
    if (args[1] == "data.out") {
      EXPECT_EQ(slurp(d.file("data.bak")), before);
    }
  }
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// Names on the command line that no run may take: a name longer than its
// 128-character field (also the path to a control file that exists), a
// device as the macro expansion file, and a macro expansion file that is
// the output file by another name before either exists. Nothing is written.
TEST(KezCommandLine, NamesARunMayNotTake) {
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  const std::string longctl = deep + "/model.kez";  // 131 characters
  const std::string longout = deep + "/" + std::string(10, 'o') + ".out";
  const std::string macopen =
      "\nERROR opening macro pre-process file '/dev/null'.  You probably do not\n"
      "have write permission.  Use command line option \"-m /path/filename\" to\n"
      "specify a filename in a directory in which you do have write permission.\n";
  struct {
    std::vector<std::string> args;
    std::string screen;
  } const t[] = {
      {{longctl}, "ERROR: the name '" + longctl + "' is longer than 128 characters.\n"},
      {{deep + "/model"},
       "ERROR: the name '" + deep + "/model.kez' is longer than 128 characters.\n"},
      {{"-o", longout, "model"}, "ERROR: the name '" + longout + "' is longer than 128 characters.\n"},
      {{"-m", longout, "model"}, "ERROR: the name '" + longout + "' is longer than 128 characters.\n"},
      {{"-m", "/dev/null", "model"}, macopen},
      {{"-m", "x.txt", "-o", "./x.txt", "model"}, "ERROR: 'x.txt' is also an input of this run.\n"},
      {{"-m", "./x.txt", "-o", "x.txt", "model"}, "ERROR: './x.txt' is also an input of this run.\n"},
  };
  for (const auto& k : t) {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), ctltext);
    put(d.file(longctl), ctltext);
    CmdRun r = runkez(d, k.args);
    EXPECT_EQ(r.status, 1) << k.args[0];
    EXPECT_EQ(r.screen, k.screen) << k.args[0];
    EXPECT_FALSE(fs::exists(d.file("model.out"))) << k.args[0];
    EXPECT_FALSE(fs::exists(d.file("x.txt"))) << k.args[0];
    EXPECT_FALSE(fs::exists(d.file(longout))) << k.args[0];
  }
  // /dev/full the same way.
  testutil::TempDir d;
  put(d.file("model.kez"), ctltext);
  CmdRun r = runkez(d, {"-m", "/dev/full", "model"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("ERROR opening macro pre-process file '/dev/full'."), std::string::npos)
      << r.screen;
}

// The output file and the grid file would both be backed up to one name:
// the run stops before the question, the backup and the output file, and
// every file stays as it was. With only one of them there, the run goes on.
// (The grid file is backed up only by a run that searches a grid.)
TEST(KezCommandLine, TwoFilesNeverShareABackup) {
  const std::string ctl = "OPTION GRIDFILE = 'model.txt';\n" + ctltext + "a T GRID(0,1,2)\n";
  {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), ctl);
    put(d.file("model.out"), "old report\n");
    put(d.file("model.txt"), "old grid\n");
    put(d.file("model.bak"), "old backup\n");
    for (const char* keys : {"y\n", ""}) {
      CmdRun r = runkez(d, {"model"}, keys);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.screen,
                "ERROR: 'model.out' and 'model.txt' would both be backed up to 'model.bak'; "
                "choose another name for one of them.\n");
      EXPECT_EQ(slurp(d.file("model.out")), "old report\n");
      EXPECT_EQ(slurp(d.file("model.txt")), "old grid\n");
      EXPECT_EQ(slurp(d.file("model.bak")), "old backup\n");
    }
    // Through a macro expansion file: refused before that file is written.
    CmdRun r = runkez(d, {"-r", "-m", "model.mac", "model"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(d.file("model.mac")));
    EXPECT_EQ(slurp(d.file("model.out")), "old report\n");
  }
  // One of the two there: one backup, and the run goes on as before.
  for (const char* there : {"model.out", "model.txt"}) {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), ctl);
    put(d.file(there), "old\n");
    CmdRun r = runkez(d, {"-r", "model"});
    EXPECT_EQ(r.status, ctlstatus) << there << r.screen;
    EXPECT_EQ(slurp(d.file("model.out")), ctlreport) << there;
  }
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// Holds an exclusive lock on a file, as another run writing it does (a lock
// of its own open file, so this process's run meets it too).
struct HeldByAnotherRun {
  int fd = -1;
  explicit HeldByAnotherRun(const std::string& name) {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~HeldByAnotherRun() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether the run searches a grid is read from STARTING VALUES as the first
// pass reads them, and every refusal of the grid file or the scratch file
// comes before the report is backed up or opened: the report, its backup
// and the file refused stay as they were. The report model.out and its
// backup model.bak are there in every row.
TEST(KezCommandLine, GridAndScratchFilesSettledBeforeTheReport) {
  const std::string report = "old report\n", backup = "old backup\n";
  struct {
    const char* what;
    std::string options, startvals;
    std::vector<std::pair<std::string, std::string>> files;  // further files there
    std::string held, readonly;  // a file another run holds; one whose owner may not write it
    std::string screen;          // "": the run goes on, and the report is backed up
  } const t[] = {
      {"GRID with its '(' on the next line: a shared backup",
       "OPTION GRIDFILE = 'model.txt';\n", "b1 T GRID\n(0, 1, 3);\n", {{"model.txt", "old grid\n"}},
       "", "",
       "ERROR: 'model.out' and 'model.txt' would both be backed up to 'model.bak'; choose "
       "another name for one of them.\n"},
      {"a quoted name holding ';' before a GRID entry: a shared backup",
       "OPTION GRIDFILE = 'model.txt';\n", "'a;b' T 1\nb1 T GRID(0, 1, 3);\n",
       {{"model.txt", "old grid\n"}}, "", "",
       "ERROR: 'model.out' and 'model.txt' would both be backed up to 'model.bak'; choose "
       "another name for one of them.\n"},
      {"GRID with its '(' on the next line: a grid file another run writes",
       "OPTION GRIDFILE = 'points.txt';\n", "b1 T GRID\n(0, 1, 3);\n",
       {{"points.txt", "old points\n"}}, "points.txt", "",
       "ERROR: 'points.txt' is being written by another run.\n"},
      {"the grid file is the report's backup", "OPTION GRIDFILE = 'model.bak';\n",
       "b1 T GRID(0, 1, 3);\n", {}, "", "", "ERROR: 'model.bak' is also an input of this run.\n"},
      {"the grid file is the scratch file",
       "OPTION GRIDFILE = 'cases.scr';\nOPTION SCRATCHFILE = 'cases.scr';\n",
       "b1 T GRID(0, 1, 3);\n", {}, "", "", "ERROR: 'cases.scr' is also an input of this run.\n"},
      {"a read-only grid file", "OPTION GRIDFILE = 'points.txt';\n", "b1 T GRID(0, 1, 3);\n",
       {{"points.txt", "old points\n"}}, "", "points.txt",
       "ERROR: 'points.txt' is read-only; it was not replaced.\n"},
      {"a read-only scratch file", "OPTION SCRATCHFILE = 'cases.scr';\n", "b1 T 1;\n",
       {{"cases.scr", ""}}, "", "cases.scr",
       "ERROR: 'cases.scr' is read-only; it was not replaced.\n"},
      {"a scratch file that is not a scratch data set", "OPTION SCRATCHDSN = 'notes.txt';\n",
       "b1 T 1;\n", {{"notes.txt", "my notes\n"}}, "", "",
       "ERROR: 'notes.txt' exists and is not a scratch data set; it was not replaced.\n"},
      {"the scratch file is the report's backup", "OPTION SCRATCHFILE = 'model.bak';\n",
       "b1 T 1;\n", {}, "", "", "ERROR: 'model.bak' is also an input of this run.\n"},
      {"a scratch file another run writes", "OPTION SCRATCHFILE = 'cases.scr';\n", "b1 T 1;\n",
       {{"cases.scr", ""}}, "cases.scr", "", "ERROR: 'cases.scr' is being written by another run.\n"},
      // No grid search: the grid file is none of the run's files.
      {"a parameter named 'grid(' is not a grid", "OPTION GRIDFILE = 'model.txt';\n",
       "'grid(' T 1;\n", {{"model.txt", "old grid\n"}}, "", "", ""},
      {"a label GRID(0) is not a grid", "OPTION GRIDFILE = 'model.txt';\n", "GRID(0) T 1;\n",
       {{"model.txt", "old grid\n"}}, "", "", ""},
      {"a read-only grid file of a run without a grid search",
       "OPTION GRIDFILE = 'points.txt';\n", "b1 T 1;\n", {{"points.txt", "old points\n"}}, "",
       "points.txt", ""},
  };
  for (const auto& k : t) {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), "OPTION SCREEN INFO LEVEL = 0;\n" + k.options +
                                 "DSN = data;\nSTARTING VALUES;\n" + k.startvals);
    put(d.file("model.out"), report);
    put(d.file("model.bak"), backup);
    for (const auto& [name, text] : k.files) put(d.file(name), text);
    if (!k.readonly.empty()) fs::permissions(d.file(k.readonly), fs::perms::owner_read);
    CmdRun r;
    {
      std::unique_ptr<HeldByAnotherRun> other;
      if (!k.held.empty()) other = std::make_unique<HeldByAnotherRun>(d.file(k.held));
      r = runkez(d, {"-r", "model"});
    }
    if (k.screen.empty()) {
      // The run goes on to the control text's own error; the report was
      // backed up and the grid file left alone.
      EXPECT_EQ(slurp(d.file("model.bak")), report) << k.what;
      EXPECT_NE(slurp(d.file("model.out")), report) << k.what;
    } else {
      EXPECT_EQ(r.status, 1) << k.what;
      EXPECT_EQ(r.screen, k.screen) << k.what;
      EXPECT_EQ(slurp(d.file("model.out")), report) << k.what;
      EXPECT_EQ(slurp(d.file("model.bak")), backup) << k.what;
    }
    for (const auto& [name, text] : k.files) EXPECT_EQ(slurp(d.file(name)), text) << k.what;
    for (const char* made : {"points.txt", "cases.scr", "model.txt"}) {
      bool there = false;
      for (const auto& f : k.files) there = there || f.first == made;
      EXPECT_EQ(fs::exists(d.file(made)), there) << k.what << " " << made;
    }
  }
  // A report the run makes has no backup to share, also when the control
  // text is read again through a macro expansion file after the report was
  // made empty to be held: the run goes on.
  testutil::TempDir d;
  ASSERT_EQ(testutil::families(d, "data"), 0);
  put(d.file("model.kez"), "OPTION SCREEN INFO LEVEL = 0;\nOPTION GRIDFILE = 'model.txt';\n"
                           "DSN = data;\nSTARTING VALUES;\nb1 T GRID(0, 1, 3);\n");
  put(d.file("model.txt"), "old grid\n");
  const CmdRun r = runkez(d, {"-m", "model.mac", "model"});
  EXPECT_EQ(r.screen, "");
  EXPECT_NE(slurp(d.file("model.out")), "");
  EXPECT_TRUE(fs::exists(d.file("model.mac")));
  EXPECT_EQ(slurp(d.file("model.txt")), "old grid\n");
}

}  // namespace
}  // namespace kez


namespace kez {
namespace {

// A seam for the moment between two steps of a run, in this process: at the
// first step of one of the kinds whose name is the one given, act (as
// another process would while the machine is loaded).
std::function<void()> stepact;
std::vector<FsStep> stepkinds;
std::string stepname;

int actatstep(FsStep kind, const std::string& path) {
  if (stepact && path == stepname &&
      std::find(stepkinds.begin(), stepkinds.end(), kind) != stepkinds.end()) {
    auto act = std::move(stepact);
    stepact = nullptr;
    act();
  }
  return 0;
}

CmdRun runkezat(const testutil::TempDir& d, const std::vector<std::string>& args,
                std::vector<FsStep> kinds, const std::string& name, std::function<void()> act) {
  stepkinds = std::move(kinds);
  stepname = name;
  bool acted = false;
  stepact = [&acted, act = std::move(act)] {
    acted = true;
    act();
  };
  setfsstephook(actatstep);
  CmdRun r = runkez(d, args);
  setfsstephook(nullptr);
  stepact = nullptr;
  EXPECT_TRUE(acted) << "the step at '" << name << "' never came";
  return r;
}

// A report that another run finishes while this one reads its control text
// is judged as one there at the start: where its backup is the grid file or
// the macro expansion file, the run stops before anything is written, and
// the report that appeared is left as it is.
TEST(KezCommandLine, AReportThatAppearsWhileTheControlTextIsReadIsJudged) {
  const std::string other = "another run's report\n";
  struct {
    const char* what;
    std::string options;
    std::vector<std::string> args;
  } const t[] = {
      {"the grid file is the report's backup",
       "OPTION GRIDFILE = 'model.bak';\nDSN = data;\nSTARTING VALUES;\nb1 T GRID(0, 1, 3);\n",
       {"-r", "model"}},
      {"the macro expansion file is the report's backup", "DSN = data;\nSTARTING VALUES;\n",
       {"-r", "-m", "model.bak", "model"}},
  };
  for (const auto& k : t) {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), "OPTION SCREEN INFO LEVEL = 0;\n" + k.options);
    // The cleaned text's scratch file (a step without a name) is made once
    // the control file is open, before it is read.
    const CmdRun r =
        runkezat(d, k.args, {FsStep::create}, "", [&] { put(d.file("model.out"), other); });
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.screen, "ERROR: 'model.bak' is also an input of this run.\n") << k.what;
    EXPECT_EQ(slurp(d.file("model.out")), other) << k.what;
    EXPECT_FALSE(fs::exists(d.file("model.bak"))) << k.what;
  }
}

// The report is opened as the file held under its name: a file put under
// the name after the backup was made (moved onto it, or a FIFO or a folder
// in its place) is never emptied or written; the run stops with the
// message of a name changed while it waited, and the old report is in its
// backup.
TEST(KezCommandLine, AFilePutUnderTheReportsNameBeforeItIsOpenedIsLeftAlone) {
  const std::string theirs = "someone's file\n";
  struct {
    const char* what;
    std::function<void(const testutil::TempDir&)> make;
  } const t[] = {
      {"a file moved onto it",
       [&](const testutil::TempDir& d) {
         put(d.file("new.txt"), theirs);
         fs::rename(d.file("new.txt"), d.file("model.out"));
       }},
      {"a FIFO",
       [](const testutil::TempDir& d) {
         fs::remove(d.file("model.out"));
         ::mkfifo(d.file("model.out").c_str(), 0644);
       }},
      {"a folder",
       [](const testutil::TempDir& d) {
         fs::remove(d.file("model.out"));
         fs::create_directory(d.file("model.out"));
       }},
  };
  for (const auto& k : t) {
    testutil::TempDir d;
    ASSERT_EQ(testutil::families(d, "data"), 0);
    put(d.file("model.kez"), ctltext);
    put(d.file("model.out"), "old report\n");
    // Where the report is opened to be written (by its name).
    const CmdRun r = runkezat(d, {"-r", "model"}, {FsStep::create, FsStep::open}, "model.out",
                              [&] { k.make(d); });
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.screen,
              "ERROR: 'model.out' was changed while the run waited; nothing was written.\n")
        << k.what;
    EXPECT_EQ(slurp(d.file("model.bak")), "old report\n") << k.what;
    if (fs::is_regular_file(fs::symlink_status(d.file("model.out")))) {
      EXPECT_EQ(slurp(d.file("model.out")), theirs) << k.what;
    }
  }
}

}  // namespace
}  // namespace kez
