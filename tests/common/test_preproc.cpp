// Pre-processor paths that the screen fixtures under fixtures/preproc do not
// reach: the input-stack helpers, the start checks, the macro expansion
// file, and what is left open or on disk afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/fsstep.h"
#include "common/preproc.h"
#include "common/runend.h"
#include "tests/tempdir.h"

namespace fs = std::filesystem;
using namespace kez;
using namespace kez::testutil;

namespace {

// Cleans a control file with the screen captured; returns the run's status.
// On success the cleaned text is returned in `text`.
int clean(const std::string& ctl, const std::string& mac, std::string& screen,
          std::string* text = nullptr) {
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    ctlclean(ctl, mac, chctl);
    if (text) {
      std::string rec;
      while (readline(chctl, rec) == Rd::ok) *text += rec + "\n";
    }
    return 0;
  });
  resetstdchannels();
  return st;
}

}  // namespace

TEST(InputStack, ShiftAndPush) {
  std::int32_t s[5] = {4, 0, 0, 0, 0};
  int full = -1;
  ipushfront(21, s, 5, full);
  EXPECT_EQ(full, 0);
  ipushfront(22, s, 5, full);
  ipushfront(23, s, 5, full);
  EXPECT_EQ(full, 0);
  EXPECT_EQ(std::vector<int>(s, s + 5), (std::vector<int>{23, 22, 21, 4, 0}));
  // Four inputs are open: a fifth does not fit and nothing changes.
  ipushfront(24, s, 5, full);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(std::vector<int>(s, s + 5), (std::vector<int>{23, 22, 21, 4, 0}));
  ishiftleft(s, 5);
  EXPECT_EQ(std::vector<int>(s, s + 5), (std::vector<int>{22, 21, 4, 0, 0}));
  // Element n is never written by a push, even when it is not 0.
  std::int32_t t[3] = {1, 0, 9};
  ipushfront(5, t, 3, full);
  EXPECT_EQ(full, 0);
  EXPECT_EQ(std::vector<int>(t, t + 3), (std::vector<int>{5, 1, 9}));
}

TEST(Ctlclean, CleanedTextIsRewoundAndInputsClosed) {
  TempDir t("kez_pp");
  std::string ctl = t.file("run.kez");
  put(ctl, "%macro a;A%mend;\n%macro b;B%mend;\nx = %a + %b;\n");
  int first = freeunit();
  std::string screen, text;
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    ctlclean(ctl, "", chctl);
    // The control file and both bodies were on channels from the counter.
    EXPECT_EQ(isunitopen(first), 0);
    EXPECT_EQ(isunitopen(first + 1), 0);
    EXPECT_EQ(isunitopen(first + 2), 0);
    EXPECT_EQ(freeunit(), first + 2);  // the counter stays on the last one given
    std::string rec;
    while (readline(chctl, rec) == Rd::ok) text += rec + "\n";
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 0);
  EXPECT_EQ(screen, "");
  EXPECT_EQ(text, "x = A + B;\n");
}

TEST(Ctlclean, MacroExpansionFileStays) {
  TempDir t("kez_pp");
  std::string ctl = t.file("run.kez"), mac = t.file("run.mac");
  put(ctl, "%macro a;1 2%mend;\nv = %a;\n");
  put(mac, "an older expansion that is longer than the new one\n");
  std::string screen, text;
  EXPECT_EQ(clean(ctl, mac + "   ", screen, &text), 0);
  EXPECT_EQ(text, "v = 1 2;\n");
  EXPECT_EQ(slurp(mac), "v = 1 2;\n");
}

TEST(Ctlclean, ExpansionFileIsNeverTheControlFile) {
  TempDir t("kez_pp");
  std::string ctl = t.file("run.kez");
  const std::string original = "x;\n";
  put(ctl, original);
  fs::create_symlink(ctl, t.file("link.mac"));
  for (const std::string& mac : {ctl, t.file("link.mac")}) {
    std::string screen;
    EXPECT_EQ(clean(ctl, mac, screen), 1);
    EXPECT_EQ(screen, "ERROR: '" + mac + "' is also an input of this run.\n");
    EXPECT_EQ(slurp(ctl), original);
  }
}

TEST(Ctlclean, ExpansionFileThatCannotBeOpened) {
  TempDir t("kez_pp");
  std::string ctl = t.file("run.kez");
  put(ctl, "x;\n");
  std::string screen;
  const fs::path here = fs::current_path();
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    fs::current_path(t.dir);
    ctlclean("run.kez", "nodir/x.mac", chctl);
    return 0;
  });
  fs::current_path(here);
  resetstdchannels();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(screen,
            "\n"
            "ERROR opening macro pre-process file 'nodir/x.mac'.  You probably do not\n"
            "have write permission.  Use command line option \"-m /path/filename\" to\n"
            "specify a filename in a directory in which you do have write permission.\n");
}

TEST(Ctlclean, ControlFileMissingOrNameTooLong) {
  TempDir t("kez_pp");
  std::string screen;
  std::string missing = t.file("missing.kez");
  EXPECT_EQ(clean(missing + "  ", "", screen), 1);
  EXPECT_EQ(screen, "ERROR: '" + missing + "' not found.\n");

  // A name beyond the 128-character field is refused as such, never cut,
  // also when the file exists.
  std::string longname = t.file(std::string(140 - t.dir.string().size(), 'k') + ".kez");
  ASSERT_GT(longname.size(), 128u);
  put(longname, "x;\n");
  screen.clear();
  EXPECT_EQ(clean(longname, "", screen), 1);
  EXPECT_EQ(screen, "ERROR: the name '" + longname + "' is longer than 128 characters.\n");
}

TEST(Ctlclean, ReadErrorAndOpenOutputChannel) {
  TempDir t("kez_pp");
  // A directory exists but cannot be read as a file.
  std::string dir = t.file("folder.kez");
  fs::create_directories(dir);
  std::string screen;
  EXPECT_EQ(clean(dir, "", screen), 1);
  EXPECT_EQ(screen, "ERROR encountered while reading '" + dir +
                        "' to strip out comments and\n"
                        "expand macros.  Is the file read-protected?\n"
                        "Nested macros are known to trigger this error on Linux distributions.\n"
                        "Please avoid nested macros under Linux.\n");

  // The output channel must not be open already: an internal bug.
  std::string ctl = t.file("run.kez");
  put(ctl, "x;\n");
  screen.clear();
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    openanon(chctl);
    ctlclean(ctl, "", chctl);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(screen,
            "\nERROR:  the program detected an internal bug.\n"
            "Please report this problem to technical support.\n");
}

TEST(Ctlclean, ControlFileThatCannotBeOpened) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  TempDir t("kez_pp");
  std::string ctl = t.file("locked.kez");
  put(ctl, "x;\n");
  fs::permissions(ctl, fs::perms::none);
  std::string screen;
  const fs::path here = fs::current_path();
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    fs::current_path(t.dir);
    ctlclean("locked.kez", "", chctl);
    return 0;
  });
  fs::current_path(here);
  resetstdchannels();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(screen,
            "ERROR trying to read 'locked.kez'; is the file currently being accessed\n"
            "by another process?\n");
}

TEST(Ctlclean, FailedWriteOfTheCleanedTextIsReported) {
  TempDir t("kez_pp");
  std::string ctl = t.file("run.kez");
  put(ctl, "first;\nsecond;\n");
  std::string screen;
  // A full disk under the expansion file (written beside its name first),
  // showing when the text is flushed.
  injectwritefault("run.mac.tmp", 0, FaultAt::flush);
  EXPECT_EQ(clean(ctl, t.file("run.mac"), screen), 1);
  clearwritefaults();
  EXPECT_EQ(screen,
            "\nsecond;\n\n"
            "ERROR encountered while attempting to write a scratch file.\n"
            "Do you have write permission in the current directory?\n");
  // A device is no expansion file: refused before anything is written.
  if (!fs::exists("/dev/full")) return;
  screen.clear();
  EXPECT_EQ(clean(ctl, "/dev/full", screen), 1);
  EXPECT_EQ(screen,
            "\n"
            "ERROR opening macro pre-process file '/dev/full'.  You probably do not\n"
            "have write permission.  Use command line option \"-m /path/filename\" to\n"
            "specify a filename in a directory in which you do have write permission.\n");
}

TEST(Ctlclean, FifoIsNeverWaitedOn) {
  TempDir t("kez_pp");
  std::string ctl = t.file("run.kez");
  put(ctl, "x;\n");
  std::string fifo = t.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO nobody writes to, as the expansion file or as the control file:
  // refused at once with the open-failure message, never waited on.
  std::string screen;
  EXPECT_EQ(clean(ctl, fifo, screen), 1);
  EXPECT_EQ(screen.rfind("\nERROR opening macro pre-process file", 0), 0u) << screen;
  screen.clear();
  EXPECT_EQ(clean(fifo, "", screen), 1);
  EXPECT_EQ(screen.rfind("ERROR trying to read", 0), 0u) << screen;
  EXPECT_EQ(slurp(ctl), "x;\n");
}

namespace {

// The step of the expansion file's temporary file that fails, and how.
FsStep failkind = FsStep::write;
int failerr = 0;

int failmacstep(FsStep kind, const std::string& path) {
  return kind == failkind && path.find("run.mac.tmp") != std::string::npos ? failerr : 0;
}

}  // namespace

// A write of the expansion file that fails for want of room, or at the
// limit on the size of files, says so after the write error: the
// permission that message asks about is not what was lacking. The old file
// stays as it was.
TEST(Ctlclean, FailedWriteOfTheExpansionFileNamesItsCause) {
  TempDir t("kez_pp");
  const std::string ctl = t.file("run.kez"), mac = t.file("run.mac");
  put(ctl, "first;\n/* a comment */ second;\n");
  const std::string message =
      "\nERROR encountered while attempting to write a scratch file.\n"
      "Do you have write permission in the current directory?\n";
  struct Row {
    FsStep kind;
    int err;
    std::string screen;
  } const rows[] = {
      // Nothing was written before the first line failed: no echo.
      {FsStep::write, ENOSPC, message + "The disk is full.\n"},
      {FsStep::write, EDQUOT, message + "The disk is full.\n"},
      // The whole text was written when its flush failed: the last line
      // is echoed.
      {FsStep::flush, EFBIG,
       "\nsecond;\n" + message + "The file would pass the limit on the size of files.\n"},
      {FsStep::flush, EMFILE, "\nsecond;\n" + message + "The run has too many open files.\n"},
      // Any other failure has no cause line.
      {FsStep::write, EIO, message},
  };
  for (const Row& r : rows) {
    put(mac, "the old expansion\n");
    failkind = r.kind;
    failerr = r.err;
    setfsstephook(failmacstep);
    std::string screen;
    const int st = clean(ctl, mac, screen);
    setfsstephook(nullptr);
    EXPECT_EQ(st, 1) << r.err;
    EXPECT_EQ(screen, r.screen) << r.err;
    EXPECT_EQ(slurp(mac), "the old expansion\n") << r.err;
    EXPECT_EQ(folderstate(t.dir, false).size(), 2u) << foldernames(folderstate(t.dir, false));
  }
}

// Cleaned to a scratch file alone, the text written up to one of the
// pre-processor's own errors is handed to the caller after the error's
// message, rewound (the programs keep it in their macro expansion file);
// a failed write hands nothing on, nor does a cleaning that ends well.
TEST(Ctlclean, OwnErrorHandsOnTheTextUpToIt) {
  TempDir t("kez_pp");
  const std::string ctl = t.file("run.kez");
  struct Row {
    std::string text;
    bool failwrite;
    int status;
    bool called;
    std::string handed;
  } const rows[] = {
      {"%macro v;1 2%mend;\nfirst = %v;\nx = 'open\n", false, 1, true, "first = 1 2;\n"},
      {"first;\nsecond = %none ;\n", false, 1, true, "first;\n"},
      {"first;\n/* open", false, 1, true, "first;\n"},
      {"first;\nsecond;\n", false, 0, false, ""},
      {"first;\nx = 'open\n", true, 1, false, ""},
  };
  for (const Row& r : rows) {
    put(ctl, r.text);
    std::string screen, handed;
    bool called = false;
    // The scratch file is anonymous: its writes fail as a full disk would.
    failkind = FsStep::write;
    failerr = ENOSPC;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      if (r.failwrite) setfsstephook([](FsStep kind, const std::string& path) {
        return kind == FsStep::write && path.empty() ? ENOSPC : 0;
      });
      ctlclean(ctl, chctl, [&] {
        called = true;
        // The error's message is out before.
        EXPECT_NE(screen.find("ERROR"), std::string::npos) << r.text;
        std::string rec;
        while (readline(chctl, rec) == Rd::ok) handed += rec + "\n";
      });
      return 0;
    });
    setfsstephook(nullptr);
    resetstdchannels();
    closeall();
    EXPECT_EQ(st, r.status) << r.text << screen;
    EXPECT_EQ(called, r.called) << r.text;
    EXPECT_EQ(handed, r.handed) << r.text;
    if (r.failwrite) {
      EXPECT_NE(screen.find("ERROR encountered while attempting to write a scratch file.\n"
                            "Do you have write permission in the current directory?\n"
                            "The disk is full.\n"),
                std::string::npos)
          << screen;
    }
  }
}
