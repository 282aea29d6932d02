// End-to-end runs of the built kezprep: each fixture folder under
// fixtures/prep is copied into a fresh folder, the program runs there with
// the case's arguments and keyboard input, and its screen (and summary file
// where the case names one) is compared byte for byte with the folder's
// expect.screen (and expect.sum). Only the build date and the creation date
// of the data set are masked. Every run must leave no temporary data set
// behind and the files it found as they were, apart from the summary file,
// its backup and, after a normal end, the data set. Further runs meet a
// hostile environment: signals, a file-size limit and endless answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/buildinfo.h"
#include "common/channels.h"
#include "common/filesafe.h"
#include "common/runend.h"
#include "prep/prepargs.h"
#include "prep/prepmain.h"
#include "dsimage.h"
#include "tests/childrun.h"
#include "tests/tempdir.h"

#ifdef KEZPREP_EXE

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::startchild;
using kez::testutil::waitchild;
using kez::testutil::slurp;

namespace {

// Runs the program in dir with the arguments and keyboard input; the screen
// goes to `screen`. Returns the exit status.
int runprepexe(const fs::path& dir, const std::vector<std::string>& args, const fs::path& keys,
               const fs::path& screen) {
  return waitchild(startchild(KEZPREP_EXE, dir, args, keys, screen));
}

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* keys;  // keyboard input
  const char* sum;   // summary file to compare, or nullptr
};

std::ostream& operator<<(std::ostream& os, const RunCase& c) { return os << c.name; }

const RunCase runcases[] = {
    // Command line.
    {"help", {"-h", "-x"}, 0, "", nullptr},
    {"usage", {}, 1, "", nullptr},
    {"badarg", {"-r", "run", "other"}, 1, "", nullptr},
    {"borndate", {"-borndate"}, 0, "", nullptr},
    {"notfound", {"data"}, 1, "", nullptr},
    // Runs that end normally after reading the control file.
    {"ok_twolevel", {"run"}, 0, "", "run.sum"},
    {"warn_firstid", {"run.kzp"}, 0, "", "run.sum"},
    // Output and input files.
    {"ask_no", {"run"}, 1, "maybe\nn\n", nullptr},
    {"ask_yes", {"run"}, 0, "y\n", "run.sum"},
    {"replace_no", {"-r", "run"}, 1, "", nullptr},
    {"err_empty", {"run"}, 1, "", nullptr},
    {"err_outsyntax", {"run"}, 1, "", nullptr},
    {"err_isinput", {"run"}, 1, "", nullptr},
    // A file name cut by a NUL byte would make the data set and the summary
    // one file named 'new'.
    {"err_nulname", {"run"}, 1, "", nullptr},
    {"err_idnotfound", {"run"}, 1, "", "run.sum"},
    {"err_asciinotfound", {"run"}, 1, "", "run.sum"},
    {"err_twoascii", {"run"}, 1, "", "run.sum"},
    // Pre-scan and options.
    {"err_levelspec", {"run"}, 1, "", "run.sum"},
    {"err_nolist", {"run"}, 1, "", "run.sum"},
    {"err_posint", {"run"}, 1, "", "run.sum"},
    {"err_scansyntax", {"run"}, 1, "", "run.sum"},
    {"err_varlist", {"run"}, 1, "", "run.sum"},
    {"err_longname", {"run"}, 1, "", "run.sum"},
    {"err_reserved", {"run"}, 1, "", "run.sum"},
    {"err_devsuffix", {"run"}, 1, "", "run.sum"},
    {"err_option", {"run"}, 1, "", "run.sum"},
    {"err_optionmax", {"run"}, 1, "", "run.sum"},
    {"err_optionyesno", {"run"}, 1, "", "run.sum"},
    // Scratch space.
    {"err_space", {"run"}, 1, "", "run.sum"},
    // Full reading.
    {"err_unexpected", {"run"}, 1, "", "run.sum"},
    {"err_order", {"run"}, 1, "", "run.sum"},
    {"err_expectednb", {"run"}, 1, "", "run.sum"},
    {"err_rectangular", {"run"}, 1, "", "run.sum"},
    {"err_level2nb", {"run"}, 1, "", "run.sum"},
    {"err_dupname", {"run"}, 1, "", "run.sum"},
    {"err_dupnameds", {"run"}, 1, "", "run.sum"},
    {"err_level1reuse", {"run"}, 1, "", "run.sum"},
    {"err_dupds", {"run"}, 1, "", "run.sum"},
    {"err_noascii", {"run"}, 1, "", "run.sum"},
    {"err_dsnolist", {"run"}, 1, "", "run.sum"},
    // Raw data.
    {"err_dot", {"run"}, 1, "", "run.sum"},
    {"err_eof", {"run"}, 1, "", "run.sum"},
    {"err_idnotint", {"run"}, 1, "", "run.sum"},
    {"err_unmatched", {"run"}, 1, "", "run.sum"},
    {"err_idfilebad", {"run"}, 1, "", "run.sum"},
    {"err_toomany", {"run"}, 1, "", "run.sum"},
    {"err_level1", {"run"}, 1, "", "run.sum"},
    {"err_negcount", {"run"}, 1, "", "run.sum"},
    {"err_structline", {"run"}, 1, "", "run.sum"},
    {"err_undeclared", {"run"}, 1, "", "run.sum"},
    {"err_stnotint", {"run"}, 1, "", "run.sum"},
    {"err_corrupt", {"run"}, 1, "", "run.sum"},
    {"err_dataspace", {"run"}, 1, "", "run.sum"},
    {"err_branchspace", {"run"}, 1, "", "run.sum"},
    // Rectangular records.
    {"err_rectcount", {"run"}, 1, "", "run.sum"},
    {"err_rectvalue", {"run"}, 1, "", "run.sum"},
    // A run stopped by bad data leaves the old data set as it was.
    {"err_keepold", {"-r", "run"}, 1, "", "run.sum"},
};

// The 24-character date and time text.
const std::regex e2edate("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");

class PrepRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PrepRun, ScreenAndSummary) {
  const RunCase& c = GetParam();
  fs::path fixture = fs::path(KEZ_FIXTURES) / "prep" / c.name;
  fs::path root = fs::temp_directory_path() /
                  ("kez_prep_" + std::to_string(::getpid()) + "_" + c.name);
  fs::remove_all(root);
  fs::path dir = root / "run";
  fs::create_directories(dir);
  // The fixture's inputs, and their contents to check afterwards.
  std::map<std::string, std::string> before;
  if (fs::exists(fixture)) {
    for (const auto& e : fs::directory_iterator(fixture)) {
      std::string f = e.path().filename().string();
      if (f.rfind("expect.", 0) == 0) continue;
      fs::copy_file(e.path(), dir / f);
      before[f] = slurp(e.path());
    }
  }
  put(root / "keys", c.keys);
  int status = runprepexe(dir, c.args, root / "keys", root / "screen");
  EXPECT_EQ(status, c.status);
  // A data set the run wrote reads back whole.
  if (status == 0 && fs::exists(dir / "run.dat")) dsimage::readback(slurp(dir / "run.dat"));

  // The build date and the creation date of a data set are masked on both
  // sides.
  auto mask = [](const std::string& t) { return std::regex_replace(t, e2edate, "<date>"); };
  std::string screen = mask(slurp(root / "screen"));
  std::string want = mask(slurp(fixture / "expect.screen"));
  if (std::string(c.name) == "borndate")
    want = std::regex_replace(want, std::regex("@COMPILER@"), kez::compilertext());
  EXPECT_EQ(screen, want);
  if (c.sum != nullptr) {
    EXPECT_EQ(mask(slurp(dir / c.sum)), mask(slurp(fixture / "expect.sum")));
  }

  // An old summary file is kept as its backup.
  if (before.count("run.sum") && c.status == 0) {
    EXPECT_EQ(slurp(dir / "run.bak"), before["run.sum"]);
  }
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string f = e.path().filename().string();
    EXPECT_EQ(f.find(".tmp"), std::string::npos) << "left behind: " << f;
    // The summary file is always rewritten; the data set only by a run that
    // ends normally.
    bool output = f == "run.sum" || f == "run.bak" || (f == "run.dat" && c.status == 0);
    if (before.count(f) && !output) {
      EXPECT_EQ(slurp(e.path()), before[f]) << "changed: " << f;
    }
  }
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PrepRun, ::testing::ValuesIn(runcases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a hostile environment: signals, a file-size limit, endless answers ----------

// Everything that comes through the pipe, up to its end.
std::string drain(int fd) {
  std::string r;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    r.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return r;
}


// A folder with a control file, raw data of `nobs` observations of `nvars`
// variables, and an old data set and summary file.
// True when the run (pid) writes its temporary data set in dir: the file is
// there as "run.dat.tmp", or, where the file system makes files without a
// name, the run has one open in dir that has none yet (no link to it; the
// system names it "<dir>/#<inode> (deleted)") and holds data already: the
// empty placeholder made the same way before the data set is held must not
// count, or a run stopped at it would not yet hold the data set.
bool writingtemp(pid_t pid, const fs::path& dir) {
  if (fs::exists(dir / "run.dat.tmp")) return true;
  std::error_code ec;
  const std::string nameless = (fs::canonical(dir, ec) / "#").string();
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : fs::directory_iterator(fds, ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    struct stat sb {};
    if (!ec && target.rfind(nameless, 0) == 0 && ::stat(e.path().c_str(), &sb) == 0 &&
        S_ISREG(sb.st_mode) && sb.st_nlink == 0 && sb.st_size > 0)
      return true;
  }
  return false;
}

struct Hostile {
  fs::path root, dir;
  const std::string olddat = "old data set\n", oldsum = "old summary\n";
  Hostile(const std::string& name, int nobs, int nvars) {
    root = fs::temp_directory_path() / ("kez_preph_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(root);
    dir = root / "run";
    fs::create_directories(dir);
    std::string vars, line;
    for (int v = 1; v <= nvars; ++v) vars += (v % 8 == 0 ? "\n v" : " v") + std::to_string(v);
    put(dir / "run.kzp", "ASCII DATA FILES = a.txt;\nVAR =" + vars + ";\n");
    std::string data;
    data.reserve(static_cast<std::size_t>(nobs) * static_cast<std::size_t>(nvars + 1) * 3);
    for (int i = 1; i <= nobs; ++i) {
      data += std::to_string(i);
      for (int v = 1; v <= nvars; ++v) data += v % 2 ? " 1" : " 2";
      data += '\n';
    }
    put(dir / "a.txt", data);
    put(dir / "run.dat", olddat);
    put(dir / "run.sum", oldsum);
    put(root / "keys", "");
  }
  ~Hostile() { fs::remove_all(root); }
  std::string screen() const { return slurp(root / "screen"); }
  // The old data set and summary as they were, no backup (the summary is
  // backed up only when it is replaced), and no temporary file.
  void untouched() const {
    EXPECT_TRUE(slurp(dir / "run.dat") == olddat) << "the old data set was replaced";
    EXPECT_EQ(slurp(dir / "run.sum"), oldsum);
    EXPECT_FALSE(fs::exists(dir / "run.bak"));
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
          << "left behind: " << e.path().filename();
  }
};

TEST(PrepHostile, SignalsRemoveTheTemporaryDataSet) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Hostile h("sig" + std::to_string(sig), 400000, 4);
    pid_t pid = startchild(KEZPREP_EXE, h.dir, {"-r", "run"}, h.root / "keys", h.root / "screen");
    ASSERT_GT(pid, 0);
    // As soon as the temporary data set is there, the run is interrupted.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = writingtemp(pid, h.dir);
      if (!seen) ::usleep(500);
    }
    ::kill(pid, sig);
    EXPECT_TRUE(seen) << sig;
    EXPECT_EQ(waitchild(pid), 1) << sig;
    h.untouched();
  }
}

TEST(PrepHostile, FileSizeLimitSignalRemovesTheTemporaryDataSet) {
  // The data set outgrows the limit; SIGXFSZ keeps its default action, so
  // the write is never retried and the signal ends the run.
  Hostile h("xfsz", 20000, 4);
  pid_t pid = startchild(KEZPREP_EXE, h.dir, {"-r", "run"}, h.root / "keys", h.root / "screen", 64 * 1024);
  EXPECT_EQ(waitchild(pid), 1);
  h.untouched();
}

TEST(PrepHostile, SummaryThatCannotBeWrittenIsAFailure) {
  // One observation of many variables: the data set is complete below the
  // limit, the summary is not. With SIGXFSZ ignored the write fails instead.
  const int nvars = 300;
  const rlim_t limit = 16000;
  Hostile h("fullsum", 1, nvars);
  int fd = -1;
  pid_t pid =
      startchild(KEZPREP_EXE, h.dir, {"-r", "run"}, h.root / "keys", h.root / "screen", limit, true, &fd);
  ASSERT_GT(pid, 0);
  const std::string screen = drain(fd);
  EXPECT_EQ(waitchild(pid), 1);
  const std::string msg =
      "\nERROR writing 'run.sum'.\nThe file would pass the limit on the size of files.\n";
  ASSERT_GE(screen.size(), msg.size());
  EXPECT_EQ(screen.substr(screen.size() - msg.size()), msg);
  h.untouched();
  // The same run without the limit ends normally: the limit alone made it
  // fail, and the summary is larger than the data set.
  Hostile ok("fullsum_ok", 1, nvars);
  EXPECT_EQ(waitchild(startchild(KEZPREP_EXE, ok.dir, {"-r", "run"}, ok.root / "keys", ok.root / "screen")), 0);
  EXPECT_LT(fs::file_size(ok.dir / "run.dat"), limit);
  EXPECT_GT(fs::file_size(ok.dir / "run.sum"), limit);
}

TEST(PrepHostile, SignalsLeaveNoDataSetWhereNoneWas) {
  for (int sig : {SIGINT, SIGTERM}) {
    Hostile h("signew" + std::to_string(sig), 400000, 4);
    fs::remove(h.dir / "run.dat");
    pid_t pid = startchild(KEZPREP_EXE, h.dir, {"run"}, h.root / "keys", h.root / "screen");
    ASSERT_GT(pid, 0);
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = writingtemp(pid, h.dir);
      if (!seen) ::usleep(500);
    }
    ::kill(pid, sig);
    EXPECT_TRUE(seen) << sig;
    EXPECT_EQ(waitchild(pid), 1) << sig;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(h.dir)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    // The old summary is backed up only when it is replaced: no backup.
    EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "run.kzp", "run.sum"})) << sig;
    EXPECT_EQ(slurp(h.dir / "run.sum"), h.oldsum);
  }
}

TEST(PrepHostile, FileSizeLimitIsAFailedWriteOfTheDataSet) {
  // With SIGXFSZ ignored the data set's write fails at the limit: the run
  // says so, names the limit, and leaves the old files.
  Hostile h("xfszign", 20000, 4);
  int fd = -1;
  pid_t pid = startchild(KEZPREP_EXE, h.dir, {"-r", "run"}, h.root / "keys", h.root / "screen",
                         64 * 1024, true, &fd);
  ASSERT_GT(pid, 0);
  const std::string screen = drain(fd);
  EXPECT_EQ(waitchild(pid), 1);
  EXPECT_EQ(screen,
            "\nERROR encountered while writing the output data set.  Is there\n"
            "sufficient space on the disk?  Does the data set already exist\n"
            "and is it owned by someone else?\n"
            "The file would pass the limit on the size of files.\n");
  h.untouched();
}

// ---- one run per data set ----------------------------------------------------------

// The screen of a run that found the data set held by another.
std::string heldby(const std::string& name) {
  return "ERROR: '" + name + "' is being written by another run.\n";
}

TEST(PrepHostile, SecondRunOnOneDataSetStops) {
  // With an old data set and without one: the first run holds the data set
  // (or the empty file that stands for it) from before its question to its
  // end; the second stops before it writes anything. The first is stopped
  // while it writes, so that the second surely meets it.
  for (bool old : {true, false}) {
    Hostile h(old ? "lockold" : "locknew", 100000, 4);
    if (!old) fs::remove(h.dir / "run.dat");
    put(h.root / "keys", "y\n");
    pid_t first = startchild(KEZPREP_EXE, h.dir, {"run"}, h.root / "keys", h.root / "screen");
    ASSERT_GT(first, 0);
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      seen = writingtemp(first, h.dir);
      if (!seen) ::usleep(500);
    }
    ASSERT_TRUE(seen);
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    const std::string sumnow = slurp(h.dir / "run.sum"), baknow = slurp(h.dir / "run.bak");
    pid_t second = startchild(KEZPREP_EXE, h.dir, {"-r", "run"},
                              h.root / "keys", h.root / "screen2");
    EXPECT_EQ(waitchild(second), 1);
    // The first run was still going when the second ended.
    int ws = 0;
    EXPECT_EQ(::waitpid(first, &ws, WNOHANG), 0);
    EXPECT_EQ(slurp(h.root / "screen2"), heldby("run.dat"));
    EXPECT_EQ(slurp(h.dir / "run.sum"), sumnow);
    EXPECT_EQ(slurp(h.dir / "run.bak"), baknow);
    ASSERT_EQ(::kill(first, SIGCONT), 0);
    EXPECT_EQ(waitchild(first), 0);
    // The data set and its summary are the first run's, whole.
    dsimage::readback(slurp(h.dir / "run.dat"));
    EXPECT_EQ(slurp(h.dir / "run.sum").rfind("Documentation for 'run.dat'\n", 0), 0u);
    EXPECT_EQ(slurp(h.dir / "run.bak"), h.oldsum);
    for (const auto& e : fs::directory_iterator(h.dir))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
  }
}

TEST(PrepHostile, NewDataSetIsHeldToTheEndOfTheRun) {
  // The data set replaces the old one by a rename; the lock goes with the
  // new file. A run in this process keeps its locks until they are given up,
  // so a second run meets the lock on the new data set.
  Hostile h("locknewfile", 10, 2);
  const fs::path here = fs::current_path();
  fs::current_path(h.dir);
  std::string screen;
  const int status = kez::runprogram([&] {
    kez::attachoutput(kez::chscreen, &screen);
    return kez::prepmain({"-r", "run"});
  });
  kez::resetstdchannels();
  fs::current_path(here);
  ASSERT_EQ(status, 0) << screen;
  const std::string made = slurp(h.dir / "run.dat");
  EXPECT_NE(made, h.olddat);
  pid_t pid = startchild(KEZPREP_EXE, h.dir, {"-r", "run"}, h.root / "keys", h.root / "screen");
  EXPECT_EQ(waitchild(pid), 1);
  EXPECT_EQ(h.screen(), heldby("run.dat"));
  EXPECT_EQ(slurp(h.dir / "run.dat"), made);
  kez::releaseruns();
  pid = startchild(KEZPREP_EXE, h.dir, {"-r", "run"}, h.root / "keys", h.root / "screen");
  EXPECT_EQ(waitchild(pid), 0);
}

TEST(PrepHostile, EndlessAnswersEndAsNo) {
  auto asked = [](int n) {
    std::string q = "WARNING: 'run.dat' already exists;\n";
    for (int i = 0; i < n; ++i) q += "         do you wish to overwrite it? (Y/N) ";
    return q + "\nERROR: no answer; nothing was replaced.\n";
  };
  // "yes x": ten askings, then no. A keyboard that is /dev/zero is one line
  // without end: each 64 MiB of it is a failed read, and three of those end
  // the question as a no. The screen says why.
  Hostile h("endless", 1, 1);
  std::string xs;
  for (int i = 0; i < 100000; ++i) xs += "x\n";
  put(h.root / "keys", xs);
  for (const fs::path& keys : {h.root / "keys", fs::path("/dev/zero")}) {
    if (!fs::exists(keys)) continue;
    pid_t pid = startchild(KEZPREP_EXE, h.dir, {"run"}, keys, h.root / "screen");
    EXPECT_EQ(waitchild(pid), 1) << keys;
    EXPECT_EQ(h.screen(), asked(keys == fs::path("/dev/zero") ? 3 : 10)) << keys;
    EXPECT_EQ(slurp(h.dir / "run.dat"), h.olddat);
    EXPECT_EQ(slurp(h.dir / "run.sum"), h.oldsum);
    EXPECT_FALSE(fs::exists(h.dir / "run.bak"));
  }
}

}  // namespace

#endif
