// File safety: names with control characters, kinds of names, identity by
// device and inode, opening that never waits on a FIFO, checked writes of an
// output (on a full device), files that replace others only when complete,
// and the removal of unfinished files on a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/fsstep.h"
#include "common/runend.h"
#include "tests/tempdir.h"

namespace fs = std::filesystem;
using namespace kez;
using namespace kez::testutil;

namespace {

std::vector<std::string> listing(const TempDir& t) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(t.dir)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

TEST(FileNames, ControlCharactersAreFound) {
  struct Row {
    std::string name;
    std::size_t pos;
  } rows[] = {
      {"run.dat", std::string::npos},
      {"my out.dat", std::string::npos},
      {"caf\xc3\xa9.dat", std::string::npos},  // bytes above 127 are letters of a name
      {std::string("new\0.txt", 8), 3},
      {"a\tb", 1},
      {"line\n", 4},
      {"\x1b[1m", 0},
      {"del\x7f", 3},
  };
  for (const Row& r : rows) EXPECT_EQ(badnamechar(r.name), r.pos) << r.name;
}

TEST(FileNames, KindsAndIdentity) {
  TempDir t("kez_fs");
  put(t.file("a.txt"), "a");
  put(t.file("b.txt"), "a");
  fs::create_directory(t.file("dir"));
  fs::create_symlink(t.file("a.txt"), t.file("link.txt"));
  fs::create_hard_link(t.file("a.txt"), t.file("hard.txt"));
  fs::create_symlink("/dev/zero", t.file("zero.sum"));
  ASSERT_EQ(::mkfifo(t.file("fifo").c_str(), 0600), 0);

  EXPECT_EQ(filekind(t.file("a.txt")), Kind::regular);
  EXPECT_EQ(filekind(t.file("link.txt")), Kind::regular);
  EXPECT_EQ(filekind(t.file("dir")), Kind::directory);
  EXPECT_EQ(filekind(t.file("fifo")), Kind::other);
  EXPECT_EQ(filekind(t.file("zero.sum")), Kind::other);
  EXPECT_EQ(filekind(t.file("none")), Kind::missing);
  EXPECT_EQ(filekind(std::string("a.txt\0x", 7)), Kind::missing);
  for (const char* n : {"dir", "fifo", "zero.sum"}) EXPECT_TRUE(notregular(t.file(n))) << n;
  for (const char* n : {"a.txt", "link.txt", "none"}) EXPECT_FALSE(notregular(t.file(n))) << n;

  // One file under several names; equal contents are not one file.
  EXPECT_TRUE(samepath(t.file("a.txt"), t.file("link.txt")));
  EXPECT_TRUE(samepath(t.file("hard.txt"), t.file("link.txt")));
  EXPECT_FALSE(samepath(t.file("a.txt"), t.file("b.txt")));
  EXPECT_TRUE(samepath("gone.dat", "gone.dat"));
  EXPECT_FALSE(samepath(t.file("gone.dat"), t.file("gone2.dat")));
  // A file not yet made is known by its folder and its last name: two names
  // of one folder with the same last name are one file, whatever the path.
  fs::create_symlink(t.file("dir"), t.file("dirlink"));
  EXPECT_TRUE(samepath(t.file("gone.dat"), t.file("dir/../gone.dat")));
  EXPECT_TRUE(samepath(t.file("dir/new.txt"), t.file("dirlink/new.txt")));
  EXPECT_TRUE(samepath(t.file("dir/new.txt"), (t.dir / "." / "dir" / "new.txt").string()));
  EXPECT_FALSE(samepath(t.file("dir/new.txt"), t.file("new.txt")));
  EXPECT_FALSE(samepath(t.file("dir/new.txt"), t.file("dir/New.txt")));
  // A missing name is never an existing file, nor a name in a missing folder.
  EXPECT_FALSE(samepath(t.file("a.txt"), t.file("dir/a.txt")));
  EXPECT_FALSE(samepath(t.file("nodir/x"), t.file("./nodir/x")));
  {
    const fs::path here = fs::current_path();
    fs::current_path(t.dir);
    EXPECT_TRUE(samepath("x.txt", "./x.txt"));
    EXPECT_TRUE(samepath("x.txt", t.file("x.txt")));
    EXPECT_TRUE(samepath("dir/y", "dirlink/y"));
    fs::current_path(here);
  }
  // Identity is decided without opening: a FIFO without a writer is asked
  // about and the question returns at once.
  EXPECT_TRUE(samepath(t.file("fifo"), t.file("fifo")));
  EXPECT_FALSE(samepath(t.file("fifo"), t.file("a.txt")));
}

TEST(FileNames, OutputThatIsAnInputIsRefused) {
  TempDir t("kez_fs");
  put(t.file("in.txt"), "data");
  fs::create_symlink(t.file("in.txt"), t.file("out.dat"));
  std::string screen, file;
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    refuseinput(t.file("other.dat"), {t.file("in.txt")});
    attachoutput(chout, &file);
    refuseinput(t.file("out.dat"), {t.file("x"), t.file("in.txt")});
    return 0;
  });
  resetstdchannels();
  const std::string msg = "ERROR: '" + t.file("out.dat") + "' is also an input of this run.\n";
  EXPECT_EQ(st, 1);
  EXPECT_EQ(screen, msg);
  EXPECT_EQ(file, msg);

  // The file open on a channel.
  screen.clear();
  st = runprogram([&] {
    attachoutput(chscreen, &screen);
    openfile(30, t.file("in.txt"), Access::read);
    refuseinput(t.file("out.dat"), 30);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(screen, msg);
  EXPECT_EQ(slurp(t.file("in.txt")), "data");
}

TEST(Channels, FifoIsRefusedAtOnce) {
  TempDir t("kez_fs");
  std::string fifo = t.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody is at the other end: each open would wait for ever.
  for (Access a : {Access::read, Access::write, Access::readwrite, Access::update}) {
    EXPECT_FALSE(openfile(31, fifo, a));
    EXPECT_FALSE(isopen(31));
  }
  // A name with a NUL byte opens nothing, not the name before the NUL.
  put(t.file("new"), "keep");
  EXPECT_FALSE(openfile(31, t.file("new") + std::string("\0.txt", 5), Access::write));
  EXPECT_EQ(slurp(t.file("new")), "keep");
  EXPECT_FALSE(pathexists(t.file("new") + std::string("\0.txt", 5)));
}

TEST(Channels, WriteModeEmptiesOnlyRegularFiles) {
  TempDir t("kez_fs");
  put(t.file("old.txt"), "a longer old content");
  ASSERT_TRUE(openfile(31, t.file("old.txt"), Access::write));
  writeline(31, "new");
  EXPECT_TRUE(closech(31));
  EXPECT_EQ(slurp(t.file("old.txt")), "new\n");
  // A character device can still be written (and is not emptied).
  ASSERT_TRUE(openfile(31, "/dev/null", Access::write));
  writeline(31, "gone");
  EXPECT_TRUE(closech(31));
  // Creating refuses a name that is taken.
  EXPECT_FALSE(openfile(31, t.file("old.txt"), Access::create));
  EXPECT_EQ(slurp(t.file("old.txt")), "new\n");
}

TEST(Askoverwr, AnswerLinesAreReadInBoundedMemory) {
  // Only the first characters of a line are kept; the line is still one
  // record.
  std::string rec;
  attachinput(32, std::string(1000, 'x') + "\nshort\n");
  EXPECT_EQ(readline(32, rec, 256), Rd::ok);
  EXPECT_EQ(rec, std::string(256, 'x'));
  EXPECT_EQ(readline(32, rec, 256), Rd::ok);
  EXPECT_EQ(rec, "short");
  EXPECT_EQ(readline(32, rec, 256), Rd::eof);
  closech(32);
}

TEST(Askoverwr, GivesUpAfterTenAskings) {
  const std::string question = "         do you wish to overwrite it? (Y/N) ";
  const std::string noanswer = "\nERROR: no answer; nothing was replaced.\n";
  const std::string endofinput = "\nERROR: no answer (end of input); nothing was replaced.\n";
  struct Row {
    std::string keys;
    int status;
    int askings;
    std::string tail;  // what the screen shows after the last question
  } rows[] = {
      // "yes x" without end: ten askings, then no, and the screen says so.
      {[] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "x\n";
         return s;
       }(),
       1, 10, noanswer},
      // A long line without end: one wrong answer, read in bounded memory,
      // and then the end of the input (which the screen names).
      {std::string(1 << 20, '\0'), 1, 2, endofinput},
      // The tenth answer still counts.
      {"x\nx\nx\nx\nx\nx\nx\nx\nx\ny\n", 0, 10, ""},
      {"x\nx\nx\nx\nx\nx\nx\nx\nx\nx\ny\n", 1, 10, noanswer},
      // A long answer acts on its first letter.
      {"y" + std::string(5000, 'z') + "\n", 0, 1, ""},
      // A no says nothing more.
      {"x\nn\n", 1, 2, ""},
  };
  for (const Row& r : rows) {
    std::string screen;
    int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      attachinput(chkeyboard, r.keys);
      askoverwr("run.dat");
      return 0;
    });
    resetstdchannels();
    EXPECT_EQ(st, r.status) << r.keys.substr(0, 20);
    std::string want = "WARNING: 'run.dat' already exists;\n";
    for (int i = 0; i < r.askings; ++i) want += question;
    EXPECT_EQ(screen, want + r.tail) << r.keys.substr(0, 20);
  }
}

// ---- checked writes ------------------------------------------------------------

TEST(CheckedWrites, FullDeviceEndsTheRunWithTheFileName) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The failure shows at the explicit close, at the end of the run, or when
  // the writes are settled; each time the run ends with status 1.
  for (int way = 0; way < 3; ++way) {
    std::string screen;
    bool after = false;
    int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      EXPECT_TRUE(openfile(chout, "/dev/full", Access::write));
      checkwrites(chout, "/dev/full");
      writeline(chout, "a summary line");
      if (way == 0) closech(chout);
      if (way == 1) settlewrites();
      after = true;
      return 0;
    });
    resetstdchannels();
    EXPECT_EQ(st, 1) << way;
    EXPECT_EQ(after, way == 2) << way;
    EXPECT_EQ(screen, "\nERROR writing '/dev/full'.\n") << way;
  }
  // Another channel's failure is also written to the output file.
  std::string screen, file;
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    attachoutput(chout, &file);
    EXPECT_TRUE(openfile(33, "/dev/full", Access::write));
    checkwrites(33, "grid.out");
    writeline(33, "x");
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(screen, "\nERROR writing 'grid.out'.\n");
  EXPECT_EQ(file, "\nERROR writing 'grid.out'.\n");
  // Without a failure action a channel closes as before.
  st = runprogram([&] {
    EXPECT_TRUE(openfile(33, "/dev/full", Access::write));
    writeline(33, "x");
    EXPECT_FALSE(closech(33));
    return 0;
  });
  EXPECT_EQ(st, 0);
}

// ---- files that replace others -------------------------------------------------

TEST(PendingFile, ReplacesOnlyWhenKept) {
  TempDir t("kez_fs");
  std::string target = t.file("run.dat");
  put(target, "old");
  put(t.file("run.dat.tmp"), "someone else's");
  {
    PendingFile p;
    ASSERT_TRUE(p.create(34, target));
    EXPECT_EQ(p.path(), target + ".tmp1");
    writeline(34, "new");
    EXPECT_EQ(slurp(target), "old");
  }
  // Dropped unkept: the old file and the foreign one stay, nothing else.
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(listing(t), (std::vector<std::string>{"run.dat", "run.dat.tmp"}));

  // A link in the way of a temporary name is never written through.
  fs::remove(t.file("run.dat.tmp"));
  fs::create_symlink(t.file("victim"), t.file("run.dat.tmp"));
  {
    PendingFile p;
    ASSERT_TRUE(p.create(34, target));
    EXPECT_EQ(p.path(), target + ".tmp1");
    writeline(34, "new");
    EXPECT_TRUE(p.keep(target));
    EXPECT_EQ(p.path(), "");
  }
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_FALSE(fs::exists(t.file("victim")));
  fs::remove(t.file("run.dat.tmp"));

  // Closed before it is kept (as the data set writer does), or kept open.
  for (bool closefirst : {true, false}) {
    PendingFile p;
    ASSERT_TRUE(p.create(34, target));
    writeline(34, closefirst ? "closed" : "open");
    if (closefirst) closech(34);
    EXPECT_TRUE(p.keep(target));
    EXPECT_FALSE(isopen(34));
    EXPECT_EQ(slurp(target), closefirst ? "closed\n" : "open\n");
  }
  EXPECT_EQ(listing(t), (std::vector<std::string>{"run.dat"}));
}

TEST(PendingFile, NewFileKeepsThePermissionBitsOfTheOldOne) {
  TempDir t("kez_fs");
  std::string target = t.file("run.dat");
  put(target, "old");
  for (unsigned mode : {0444u, 0640u, 0600u}) {
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    PendingFile p;
    ASSERT_TRUE(p.create(34, target));
    writeline(34, "new");
    ASSERT_TRUE(p.keep(target));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(slurp(target), "new\n");
  }
}

TEST(PendingFile, FailedKeepLeavesTheOldFile) {
  TempDir t("kez_fs");
  // A folder in the way: the rename fails and the file is discarded.
  fs::create_directories(t.file("run.dat/inside"));
  {
    PendingFile p;
    ASSERT_TRUE(p.create(34, t.file("run.dat")));
    writeline(34, "new");
    EXPECT_FALSE(p.keep(t.file("run.dat")));
    EXPECT_NE(p.path(), "");
  }
  EXPECT_EQ(listing(t), (std::vector<std::string>{"run.dat"}));
  EXPECT_TRUE(fs::is_directory(t.file("run.dat/inside")));

  // A checked output of the run that failed: the run ends before the rename.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  put(t.file("good.dat"), "old");
  std::string screen;
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    EXPECT_TRUE(openfile(chout, "/dev/full", Access::write));
    checkwrites(chout, "run.sum");
    writeline(chout, "summary");
    PendingFile p;
    EXPECT_TRUE(p.create(34, t.file("good.dat")));
    writeline(34, "new");
    p.keep(t.file("good.dat"));
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(screen, "\nERROR writing 'run.sum'.\n");
  EXPECT_EQ(slurp(t.file("good.dat")), "old");
  EXPECT_EQ(listing(t), (std::vector<std::string>{"good.dat", "run.dat"}));
}

TEST(Bakcopy, OnlyRegularFilesAndOnlyWholeCopies) {
  TempDir t("kez_fs");
  // A name that never ends (a device) or has no bytes (a folder) is not
  // copied, and an old backup stays as it was.
  fs::create_symlink("/dev/zero", t.file("zero.sum"));
  put(t.file("zero.bak"), "old backup");
  bakcopy(t.file("zero.sum"));
  EXPECT_EQ(slurp(t.file("zero.bak")), "old backup");
  fs::create_directory(t.file("dir.sum"));
  put(t.file("dir.bak"), "old backup");
  bakcopy(t.file("dir.sum"));
  EXPECT_EQ(slurp(t.file("dir.bak")), "old backup");
  ASSERT_EQ(::mkfifo(t.file("fifo.sum").c_str(), 0600), 0);
  bakcopy(t.file("fifo.sum"));
  EXPECT_FALSE(fs::exists(t.file("fifo.bak")));
  // A backup name that is not a regular file is left alone, and the run
  // stops there.
  put(t.file("run.sum"), "summary");
  fs::create_symlink("/dev/full", t.file("run.bak"));
  std::string screen;
  EXPECT_EQ(runprogram([&] {
              attachoutput(chscreen, &screen);
              bakcopy(t.file("run.sum"));
              return 0;
            }),
            1);
  resetstdchannels();
  EXPECT_TRUE(fs::is_symlink(t.file("run.bak")));
  EXPECT_EQ(slurp(t.file("run.sum")), "summary");
  for (const auto& f : listing(t)) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

// ---- signals ---------------------------------------------------------------------

// (That a signal ignored at the start stays ignored is shown by the run of
// the program under a file-size limit with SIGXFSZ ignored.)
// Each file being replaced is named on the screen (standard output, here a
// file) before the unfinished files go.
TEST(Signals, UnfinishedFilesAreRemovedAndTheStatusIsOne) {
  TempDir t("kez_fs");
  put(t.file("run.dat"), "old");
  put(t.file("run.sum"), "old summary");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string screen = t.dir.string() + "/../kez_fs_screen_" + std::to_string(::getpid());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(2);
      guardsignals();
      PendingFile p, q;
      if (!p.create(35, t.file("run.dat")) || !q.create(36, t.file("run.sum"))) ::_exit(3);
      writeline(35, "new");
      flushch(35);
      ::raise(sig);
      ::_exit(4);  // not reached
    }
    int ws = 0;
    ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws)) << sig;
    EXPECT_EQ(WEXITSTATUS(ws), 1) << sig;
    EXPECT_EQ(slurp(t.file("run.dat")), "old") << sig;
    EXPECT_EQ(slurp(t.file("run.sum")), "old summary") << sig;
    EXPECT_EQ(listing(t), (std::vector<std::string>{"run.dat", "run.sum"})) << sig;
    EXPECT_EQ(slurp(screen), "ERROR: stopped by a signal; '" + t.file("run.dat") +
                                 "' was not replaced.\nERROR: stopped by a signal; '" +
                                 t.file("run.sum") + "' was not replaced.\n")
        << sig;
    fs::remove(screen);
  }
}

// A file-size limit is a failed write, never a silent death by SIGXFSZ: the
// write beyond the limit fails, the run ends with status 1 and the file's
// message, and the unfinished file is removed. The limit is set in a child.
TEST(Signals, FileSizeLimitIsAWriteFailure) {
  TempDir t("kez_fs");
  put(t.file("run.dat"), "old");
  const std::string screen = t.dir.string() + "/../kez_fs_fsize_" + std::to_string(::getpid());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit rl = {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(2);
    const int fd = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(2);
    ::_exit(runprogram([&] {
      PendingFile p;
      if (!p.create(35, t.file("run.dat"))) return 3;
      checkwrites(35, t.file("run.dat"));
      for (int i = 0; i < 1000; ++i) writeline(35, std::string(70, 'x'));
      p.keep(t.file("run.dat"));
      return 0;
    }));
  }
  int ws = 0;
  ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
  EXPECT_TRUE(WIFEXITED(ws)) << (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0);
  EXPECT_EQ(WEXITSTATUS(ws), 1);
  EXPECT_EQ(slurp(screen), "\nERROR writing '" + t.file("run.dat") + "'.\n");
  EXPECT_EQ(slurp(t.file("run.dat")), "old");
  EXPECT_EQ(listing(t), (std::vector<std::string>{"run.dat"}));
  fs::remove(screen);
}

namespace {

// Runs `body` in a child whose standard output and error go to files in the
// folder; returns the child's exit status (or 128 + the signal that ended it)
// and leaves the two texts in out and err.
int fsguardchild(const TempDir& t, const std::function<void()>& body, std::string& out,
                 std::string& err) {
  const std::string o = t.file("child.out"), e = t.file("child.err");
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int fo = ::open(o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = ::open(e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fo < 0 || fe < 0 || ::dup2(fo, 1) < 0 || ::dup2(fe, 2) < 0) ::_exit(120);
    body();
    ::_exit(121);
  }
  int ws = 0;
  if (::waitpid(pid, &ws, 0) != pid) return -1;
  out = slurp(o);
  err = slurp(e);
  fs::remove(o);
  fs::remove(e);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

}  // namespace

// A signal that comes while nothing is being replaced still says why the run
// stopped; at an open question the message starts a line of its own; on
// SIGPIPE (the screen's reader has quit) it goes to the error stream, and
// unfinished files go as on the other signals.
TEST(Signals, EveryStopBySignalSaysWhy) {
  TempDir t("kez_fs");
  put(t.file("run.dat"), "old");
  const std::string stopped = "ERROR: stopped by a signal.\n";
  const std::string notreplaced =
      "ERROR: stopped by a signal; '" + t.file("run.dat") + "' was not replaced.\n";
  struct Row {
    int sig;
    bool pending;   // a new run.dat is being written
    bool question;  // the screen holds an open question line
    std::string out, err;
  } rows[] = {
      {SIGTERM, false, false, stopped, ""},
      {SIGINT, false, false, stopped, ""},
      {SIGHUP, false, true, "\n" + stopped, ""},
      {SIGTERM, true, true, "\n" + notreplaced, ""},
      {SIGPIPE, false, false, "", stopped},
      {SIGPIPE, true, false, "", notreplaced},
      // Ctrl-\ stops the run like the others: no core, no file left.
      {SIGQUIT, false, false, stopped, ""},
      {SIGQUIT, true, true, "\n" + notreplaced, ""},
  };
  for (const Row& r : rows) {
    std::string out, err;
    const int st = fsguardchild(
        t,
        [&] {
          guardsignals();
          PendingFile p;
          if (r.pending && !p.create(35, t.file("run.dat"))) ::_exit(122);
          questionopen(r.question);
          ::raise(r.sig);
        },
        out, err);
    EXPECT_EQ(st, 1) << r.sig;
    EXPECT_EQ(out, r.out) << r.sig;
    EXPECT_EQ(err, r.err) << r.sig;
    EXPECT_EQ(listing(t), (std::vector<std::string>{"run.dat"})) << r.sig;
    EXPECT_EQ(slurp(t.file("run.dat")), "old") << r.sig;
  }
}

// A program started with its keyboard, screen or error stream closed finds
// them open on /dev/null: the files it opens afterwards take other
// descriptors, and nothing it writes to the screen reaches them.
TEST(StdDescriptors, ClosedOnesAreOpenedOnTheNullDevice) {
  TempDir t("kez_fs");
  for (const std::vector<int>& closed :
       std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 1}, {0, 1, 2}}) {
    put(t.file("held.txt"), "Yes\n");
    std::string out, err;
    const int st = fsguardchild(
        t,
        [&] {
          for (int fd : closed) ::close(fd);
          keepstdfds();
          for (int fd = 0; fd <= 2; ++fd)
            if (::fcntl(fd, F_GETFD) == -1) ::_exit(10 + fd);
          const int fd = ::open(t.file("held.txt").c_str(), O_RDWR);
          if (fd <= 2) ::_exit(13);
          // The keyboard is the null device or the test's own; never the file.
          char c = 0;
          if (std::find(closed.begin(), closed.end(), 0) != closed.end() && ::read(0, &c, 1) != 0)
            ::_exit(14);
          ssize_t n = ::write(1, "screen\n", 7);
          (void)n;
          ::_exit(0);
        },
        out, err);
    EXPECT_EQ(st, 0) << closed.size();
    EXPECT_EQ(slurp(t.file("held.txt")), "Yes\n");
  }
}

// A symbolic link is judged by the file it points to, also when that file
// is not made yet: the link's target is taken relative to the link's folder,
// through a chain of links.
TEST(FileNames, LinksStandForWhatTheyPointTo) {
  TempDir t("kez_fs");
  fs::create_directories(t.dir / "sub");
  fs::create_symlink("run.out", t.dir / "expand.txt");           // not made yet
  fs::create_symlink("../run.out", t.dir / "sub" / "up.txt");   // relative to sub/
  fs::create_symlink("expand.txt", t.dir / "chain.txt");         // a link to a link
  fs::create_symlink("other.out", t.dir / "elsewhere.txt");
  const std::string d = t.dir.string() + "/";
  EXPECT_TRUE(samepath(d + "expand.txt", d + "run.out"));
  EXPECT_TRUE(samepath(d + "sub/up.txt", d + "run.out"));
  EXPECT_TRUE(samepath(d + "chain.txt", d + "./run.out"));
  EXPECT_FALSE(samepath(d + "elsewhere.txt", d + "run.out"));
  EXPECT_EQ(linkend(d + "sub/up.txt"), d + "sub/../run.out");
  EXPECT_EQ(linkend(d + "run.out"), d + "run.out");
  // Taking the lock through the link makes the file it points to.
  bool made = false;
  lockrun(d + "chain.txt", true, &made);
  EXPECT_TRUE(made);
  EXPECT_TRUE(fs::is_regular_file(t.dir / "run.out"));
  EXPECT_TRUE(lockmade(d + "run.out"));
  EXPECT_TRUE(samepath(d + "expand.txt", d + "run.out"));
  // Held already under another name, the file is not another run's.
  lockrun(d + "sub/up.txt", true, &made);
  EXPECT_FALSE(made);
  releaseruns();
  EXPECT_FALSE(lockmade(d + "run.out"));
}

// An unfinished file goes at a discard, a fatal stop or a signal only while
// its name still names the file created: a file another run renamed onto
// that name stays.
TEST(PendingFile, RemovesOnlyTheFileItCreated) {
  TempDir t("kez_fs");
  enum How { bydiscard, bystop, bysignal };
  for (How how : {bydiscard, bystop, bysignal}) {
    const std::string target = t.file("run.dat");
    put(target, "old");
    std::string out, err;
    const int st = fsguardchild(
        t,
        [&] {
          ::_exit(runprogram([&] {
            PendingFile p;
            if (!p.create(35, target)) return 3;
            writeline(35, "new");
            flushch(35);
            put(target + ".other", "another run's file");
            fs::rename(target + ".other", p.path());
            if (how == bydiscard) p.discard();
            if (how == bystop) endrun(1);
            if (how == bysignal) ::raise(SIGTERM);
            return 0;
          }));
        },
        out, err);
    EXPECT_EQ(st, how == bydiscard ? 0 : 1) << how;
    EXPECT_EQ(slurp(target + ".tmp"), "another run's file") << how;
    EXPECT_EQ(slurp(target), "old") << how;
    fs::remove(target + ".tmp");
  }
}

// A file named by a symbolic link is written beside the file the link
// names and takes that file's place; the link stays. A dangling link's
// target is made so.
TEST(PendingFile, LinkStaysAndItsTargetIsReplaced) {
  TempDir t("kez_fs");
  fs::create_directories(t.dir / "sub");
  for (bool dangling : {false, true}) {
    fs::remove(t.file("sub/real.dat"));
    fs::remove(t.file("lnk.dat"));
    if (!dangling) put(t.file("sub/real.dat"), "old");
    fs::create_symlink("sub/real.dat", t.file("lnk.dat"));
    PendingFile p;
    ASSERT_TRUE(p.create(34, t.file("lnk.dat")));
    EXPECT_EQ(p.path(), t.file("sub/real.dat.tmp")) << dangling;
    writeline(34, "new");
    EXPECT_TRUE(p.keep(t.file("lnk.dat")));
    EXPECT_TRUE(fs::is_symlink(t.file("lnk.dat"))) << dangling;
    EXPECT_EQ(slurp(t.file("sub/real.dat")), "new\n") << dangling;
    EXPECT_EQ(listing(t), (std::vector<std::string>{"lnk.dat", "sub"})) << dangling;
  }
}

// ---- names held for the run -------------------------------------------------------

// A file made empty only to hold a name goes when the run stops (a signal,
// a fatal message, a "no") before anything was written to it, also when the
// signal comes as the file is made; a file the run wrote into, a file that
// was there before, a file put under the name by another run while this one
// went, and every file of a run that ends normally stay. A name that is a
// dangling symbolic link stays a link: the file made is the link's target,
// and that is what goes.
namespace {
// Raises SIGTERM as lockrun makes a file: the signal waits until the file
// is recorded.
void termatmaking(const std::string&) { ::raise(SIGTERM); }
}  // namespace

TEST(HeldNames, EmptyFileMadeToHoldANameGoesAtAStop) {
  TempDir t("kez_fs");
  enum How { bysignal, atmaking, bystop, byend };
  struct Row {
    const char* what;
    How how;
    bool existed;   // the file was there before the run
    bool written;   // the run wrote a line into it
    bool replaced;  // another empty file was put under the name after it was made
    bool link;      // the run names it by a link made before the file
    bool stays;
  } rows[] = {
      {"signal before the first write", bysignal, false, false, false, false, false},
      {"signal as the file is made", atmaking, false, false, false, false, false},
      {"signal after a write", bysignal, false, true, false, false, true},
      {"fatal stop before the first write", bystop, false, false, false, false, false},
      {"fatal stop after a write", bystop, false, true, false, false, true},
      {"normal end without a write", byend, false, false, false, false, true},
      {"signal, the user's own empty file", bysignal, true, false, false, false, true},
      {"fatal stop, the user's own empty file", bystop, true, false, false, false, true},
      {"signal, another run's file under the name", bysignal, false, false, true, false, true},
      {"fatal stop, another run's file under the name", bystop, false, false, true, false, true},
      {"signal, a dangling link", bysignal, false, false, false, true, false},
      {"signal as the file is made, a dangling link", atmaking, false, false, false, true, false},
      {"fatal stop, a dangling link", bystop, false, false, false, true, false},
      {"fatal stop after a write, a dangling link", bystop, false, true, false, true, true},
  };
  for (const Row& r : rows) {
    const std::string f = t.file("held.out"), lnk = t.file("lnk.out");
    fs::remove(f);
    fs::remove(lnk);
    if (r.existed) put(f, "");
    if (r.link) fs::create_symlink("held.out", lnk);
    const std::string name = r.link ? lnk : f;
    std::string out, err;
    const int st = fsguardchild(
        t,
        [&] {
          ::_exit(runprogram([&] {
            if (r.how == atmaking) setmadehook(termatmaking);
            lockrun(name, true);
            if (r.replaced) {
              put(f + ".new", "");
              fs::rename(f + ".new", f);
            }
            if (r.written) {
              openfile(35, name, Access::write);
              writeline(35, "the report's head");
              flushch(35);
            }
            if (r.how == bysignal) ::raise(SIGTERM);
            if (r.how == bystop) endrun(1);
            return 0;
          }));
        },
        out, err);
    EXPECT_EQ(st, r.how == byend ? 0 : 1) << r.what;
    EXPECT_EQ(fs::exists(f), r.stays) << r.what;
    if (r.link) EXPECT_TRUE(fs::is_symlink(lnk)) << r.what;
  }
}

// Another run that holds the backup's name (writing its own report there)
// stops the backup before anything is copied; the name is held once, also
// when the backup is another name of a file the run holds already.
TEST(HeldNames, BackupNameIsHeldBeforeTheCopy) {
  TempDir t("kez_fs");
  put(t.file("r.out"), "this run's old report");
  put(t.file("r.bak"), "the other run's report");
  const int other = ::open(t.file("r.bak").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  std::string screen;
  EXPECT_EQ(runprogram([&] {
              attachoutput(chscreen, &screen);
              bakcopy(t.file("r.out"));
              return 0;
            }),
            1);
  resetstdchannels();
  ::close(other);
  releaseruns();
  EXPECT_EQ(screen, "ERROR: '" + t.file("r.bak") + "' is being written by another run.\n");
  EXPECT_EQ(slurp(t.file("r.bak")), "the other run's report");
  EXPECT_EQ(listing(t), (std::vector<std::string>{"r.bak", "r.out"}));
  // Held by this run already: the copy goes ahead, and the new backup is
  // the file the run holds under that name.
  EXPECT_EQ(runprogram([&] {
              lockrun(t.file("r.bak"), false);
              bakcopy(t.file("r.out"));
              keepsheld(t.file("r.bak"));
              return 0;
            }),
            0);
  releaseruns();
  EXPECT_EQ(slurp(t.file("r.bak")), "this run's old report");
  // A missing backup is held by an empty file, which a stop before the
  // copy takes away again.
  fs::remove(t.file("r.bak"));
  EXPECT_EQ(runprogram([&] {
              lockrun(t.file("r.bak"), true);
              endrun(1);
              return 0;
            }),
            1);
  releaseruns();
  EXPECT_EQ(listing(t), (std::vector<std::string>{"r.out"}));
}

// A name that no longer names the file the run holds (removed, or replaced
// by another run's file while a question waited) is not written.
TEST(HeldNames, ChangedWhileTheRunWaited) {
  TempDir t("kez_fs");
  struct Row {
    const char* what;
    std::function<void(const std::string&)> change;
    int status;
  } rows[] = {
      {"unchanged", [](const std::string&) {}, 0},
      {"removed", [](const std::string& f) { fs::remove(f); }, 1},
      {"replaced by another file",
       [](const std::string& f) {
         fs::remove(f);
         put(f, "another run's report");
       },
       1},
  };
  for (const Row& r : rows) {
    const std::string f = t.file("r.out");
    put(f, "old report");
    std::string screen;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      lockrun(f, true);
      r.change(f);
      keepsheld(f);
      return 0;
    });
    resetstdchannels();
    releaseruns();
    EXPECT_EQ(st, r.status) << r.what;
    EXPECT_EQ(screen, r.status == 0 ? ""
                                    : "ERROR: '" + f +
                                          "' was changed while the run waited; nothing was "
                                          "written.\n")
        << r.what;
    fs::remove(f);
  }
}

// ---- a placeholder is never another's ----------------------------------------------

namespace {

// A second run in a child of the first, at the point of the first run that
// a test chose: it holds the name (and, when it gets it, writes its report
// there and ends). Its exit status and screen are told on the first run's
// screen, after the first run's own lines.
std::string secondname;

void secondrun() {
  int fds[2];
  if (::pipe(fds) != 0) ::_exit(123);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    setmadehook(nullptr);
    setfsstephook(nullptr);
    std::string screen;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      lockrun(secondname, true);
      openfile(35, secondname, Access::write);
      writeline(35, "the second run's report");
      return 0;
    });
    const std::string told = "second run: " + std::to_string(st) + " " + screen;
    if (::write(fds[1], told.data(), told.size()) < 0) ::_exit(124);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string told;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) told.append(buf, n);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  if (::write(1, told.data(), told.size()) < 0) ::_exit(125);
}

void secondatmaking(const std::string&) { secondrun(); }

// The step a test acts at, and what it does there: play the second run,
// raise a signal, or fail the step with an error.
FsStep actstep = FsStep::link;
std::string actsuffix;
int actsignal = 0;
int acterror = 0;
bool actsecond = false;
// The next file made at a name with actsuffix is made as on a file system
// without nameless files (the seam refuses the nameless one).
bool actnonameless = false;

int actatstep(FsStep step, const std::string& path) {
  if (actnonameless && step == FsStep::create && path.find(actsuffix) != std::string::npos) {
    actnonameless = false;
    return EOPNOTSUPP;
  }
  if (step != actstep || path.find(actsuffix) == std::string::npos) return 0;
  if (actsecond) secondrun();
  if (actsignal != 0) ::raise(actsignal);
  return acterror;
}

}  // namespace

// Of two runs that reach one new name together, the file the first makes
// appears under the name already held: the second stops, saying another run
// writes it, and never takes the empty file for the user's; a second run that gets the
// name first is the one whose file is found (held, or finished and then the
// user's own, to be asked about and backed up). A signal or a failure at
// the link leaves neither the file nor its temporary name; a file system
// without hard links gets the name made directly.
TEST(HeldNames, PlaceholderAppearsAlreadyHeld) {
  TempDir t("kez_fs");
  const std::string f = t.file("schools.out");
  const std::string busy = "ERROR: '" + f + "' is being written by another run.\n";
  struct Row {
    const char* what;
    bool atmaking;  // the second run comes as the file is made
    bool second;    // the second run comes at the link step
    int signal, error;
    int status;
    std::string out;        // the first run's screen
    bool exists;            // the name holds a file after the first run
    std::string holds;      // ... with this text
  } rows[] = {
      {"second run as the file is made", true, false, 0, 0, 0,
       "second run: 1 " + busy + "made\n", true, ""},
      {"second run takes the name before the link", false, true, 0, 0, 0,
       "second run: 0 found\n", true, "the second run's report\n"},
      {"signal at the link", false, false, SIGTERM, 0, 1, "ERROR: stopped by a signal.\n", false,
       ""},
      {"the link fails", false, false, 0, EACCES, 0, "not held\n", false, ""},
      {"no hard links on the file system", false, false, 0, EPERM, 0, "made\n", true, ""},
  };
  for (const Row& r : rows) {
    fs::remove(f);
    secondname = f;
    actstep = FsStep::link;
    actsuffix = "schools.out";
    actsecond = r.second;
    actsignal = r.signal;
    acterror = r.error;
    std::string out, err;
    const int st = fsguardchild(
        t,
        [&] {
          ::_exit(runprogram([&] {
            guardsignals();
            if (r.atmaking) setmadehook(secondatmaking);
            setfsstephook(actatstep);
            bool created = false;
            lockrun(f, true, &created);
            setfsstephook(nullptr);
            const char* what = created ? "made\n" : pathexists(f) ? "found\n" : "not held\n";
            writetext(chscreen, what, false);
            flushch(chscreen);
            return 0;
          }));
        },
        out, err);
    EXPECT_EQ(st, r.status) << r.what;
    EXPECT_EQ(out, r.out) << r.what;
    EXPECT_EQ(fs::exists(f), r.exists) << r.what;
    EXPECT_EQ(slurp(f), r.holds) << r.what;
    EXPECT_EQ(listing(t), r.exists ? std::vector<std::string>{"schools.out"}
                                   : std::vector<std::string>{})
        << r.what;
  }
}

// ---- a signal says what happened -----------------------------------------------------

// A step that changes what a name holds is whole when a signal comes at it:
// a finished file renamed onto its name, or a backup, is not named as not
// replaced (it was), and an anonymous scratch file's name is gone from the
// folder. However many names the run holds, a signal removes every file it
// made and names every file it did not replace.
TEST(Signals, AStepThatChangesANameIsWhole) {
  TempDir t("kez_fs");
  const std::string dat = t.file("run.dat");
  const std::string stopped = "ERROR: stopped by a signal.\n";
  struct Row {
    const char* what;
    FsStep step;
    const char* at;  // a part of the name the step concerns
    std::function<void()> body;
    std::string out;
    std::map<std::string, std::string> after;
  } rows[] = {
      {"a finished file at its rename", FsStep::rename, "run.dat",
       [&] {
         PendingFile p;
         if (!p.create(35, dat)) ::_exit(122);
         writeline(35, "new");
         p.keep(dat);
       },
       stopped, {{"run.dat", "new\n"}, {"run.bak", "older"}}},
      {"a backup at its rename", FsStep::rename, "run.bak", [&] { bakcopy(dat); }, stopped,
       {{"run.dat", "old"}, {"run.bak", "old"}}},
      {"an anonymous scratch file at its unlink (no nameless files)", FsStep::unlink, "kezscr",
       [&] {
         actnonameless = true;
         if (!openanon(40, t.dir.string())) ::_exit(122);
       },
       stopped, {{"run.dat", "old"}, {"run.bak", "older"}}},
      {"eighty names held and a file being replaced", FsStep::create, "never",
       [&] {
         for (int i = 0; i < 80; ++i) lockrun(t.file("n" + std::to_string(i) + ".bak"), true);
         PendingFile p;
         if (!p.create(35, dat)) ::_exit(122);
         ::raise(SIGTERM);
       },
       "ERROR: stopped by a signal; '" + dat + "' was not replaced.\n",
       {{"run.dat", "old"}, {"run.bak", "older"}}},
  };
  for (const Row& r : rows) {
    put(dat, "old");
    put(t.file("run.bak"), "older");
    actstep = r.step;
    actsuffix = r.at;
    actsecond = false;
    actsignal = SIGTERM;
    acterror = 0;
    std::string out, err;
    const int st = fsguardchild(
        t,
        [&] {
          ::_exit(runprogram([&] {
            guardsignals();
            setfsstephook(actatstep);
            r.body();
            return 0;
          }));
        },
        out, err);
    EXPECT_EQ(st, 1) << r.what;
    EXPECT_EQ(out, r.out) << r.what;
    const auto now = folderstate(t.dir, false);
    EXPECT_EQ(now, r.after) << r.what << ": " << foldernames(now);
    for (const auto& [n, body] : now) fs::remove(t.file(n));
  }
}

// A run killed where it cannot clean up (SIGKILL) as its placeholder for a
// new name is about to take the name leaves no placeholder and no
// temporary name where the file system makes files without a name; elsewhere
// the temporary name ("r.out.hold") is what it can leave (the guide says
// so). The next run holds the name.
namespace {
bool killunnamed = true;
int killatlink(FsStep step, const std::string& path) {
  if (step == FsStep::create && path.ends_with("r.out") && !killunnamed) return EOPNOTSUPP;
  // As the placeholder takes the name: its link, or its move from the
  // temporary name.
  if ((step == FsStep::link || step == FsStep::rename) && path.ends_with("r.out"))
    ::kill(::getpid(), SIGKILL);
  return 0;
}
}  // namespace

TEST(HeldNames, AKilledRunLeavesNoPlaceholderName) {
  TempDir t("kez_fs");
  const std::string out = t.file("r.out");
  for (const bool unnamed : {true, false}) {
    killunnamed = unnamed;
    std::string screen, err;
    const int st = fsguardchild(
        t,
        [&] {
          ::_exit(runprogram([&] {
            guardsignals();
            setfsstephook(killatlink);
            lockrun(out, true);
            return 0;
          }));
        },
        screen, err);
    EXPECT_EQ(st, 128 + SIGKILL) << unnamed;
    EXPECT_EQ(listing(t), unnamed ? std::vector<std::string>{}
                                  : std::vector<std::string>{"r.out.hold"})
        << unnamed;
    bool made = false;
    EXPECT_EQ(runprogram([&] {
                lockrun(out, true, &made);
                return 0;
              }),
              0);
    releaseruns();
    EXPECT_TRUE(made) << unnamed;
    for (const auto& e : fs::directory_iterator(t.dir)) fs::remove(e.path());
  }
}

// Where the file system makes no file without a name, the placeholder is
// never under its temporary name and the held name at once: a run killed
// (SIGKILL) at any step of the hold leaves it under one of them, so that
// the next run, writing the held file, writes it under no second name.
namespace {
long killnth = 0;
long stepsseen = 0;
int killatnth(FsStep step, const std::string& path) {
  if (step == FsStep::create && path.ends_with("r.out")) return EOPNOTSUPP;  // the nameless one
  if (++stepsseen == killnth) ::kill(::getpid(), SIGKILL);
  return 0;
}
}  // namespace

TEST(HeldNames, AKilledPlaceholderIsNeverASecondName) {
  TempDir t("kez_fs");
  const std::string out = t.file("r.out");
  for (killnth = 1; killnth <= 4; ++killnth) {
    std::string screen, err;
    const int st = fsguardchild(
        t,
        [&] {
          ::_exit(runprogram([&] {
            guardsignals();
            stepsseen = 0;
            setfsstephook(killatnth);
            lockrun(out, true);
            return 0;
          }));
        },
        screen, err);
    EXPECT_TRUE(st == 0 || st == 128 + SIGKILL) << killnth << ": " << st;
    struct stat a {}, b {};
    if (::stat(out.c_str(), &a) == 0 && ::stat((out + ".hold").c_str(), &b) == 0)
      EXPECT_NE(a.st_ino, b.st_ino) << "killed at step " << killnth;
    for (const auto& e : fs::directory_iterator(t.dir)) fs::remove(e.path());
  }
}

// A file that replaces another whole has no name until it takes its place
// where the file system makes files without one: a run killed (SIGKILL)
// while it writes or at its link leaves only the old file; at the rename
// (which needs the name) it can leave the temporary name. Where the file
// system makes none (the seam refuses the nameless file), the file is
// written under its temporary name, which a kill leaves: the guide says so.
namespace {
bool pendingnameless = true;
FsStep killstep = FsStep::write;
int killpending(FsStep step, const std::string& path) {
  // The nameless file is refused; the named one made after it is not.
  if (step == FsStep::create && path.ends_with("run.dat.tmp") && !pendingnameless) {
    pendingnameless = true;
    return EOPNOTSUPP;
  }
  if (step == killstep && path.ends_with(killstep == FsStep::rename ? "run.dat" : "run.dat.tmp"))
    ::kill(::getpid(), SIGKILL);
  return 0;
}
}  // namespace

TEST(PendingFile, AKilledRunLeavesNoTemporaryNameWhereFilesCanHaveNone) {
  TempDir t("kez_fs");
  const std::string target = t.file("run.dat");
  struct Row {
    bool nameless;
    FsStep at;
    std::vector<std::string> left;
  } rows[] = {
      {true, FsStep::write, {"run.dat"}},
      {true, FsStep::flush, {"run.dat"}},
      {true, FsStep::link, {"run.dat"}},
      {true, FsStep::rename, {"run.dat", "run.dat.tmp"}},
      {false, FsStep::write, {"run.dat", "run.dat.tmp"}},
      {false, FsStep::rename, {"run.dat", "run.dat.tmp"}},
  };
  for (const Row& r : rows) {
    const std::string what =
        std::string(r.nameless ? "nameless, " : "named, ") + fsstepname(r.at);
    put(target, "old");
    pendingnameless = r.nameless;
    killstep = r.at;
    std::string out, err;
    const int st = fsguardchild(
        t,
        [&] {
          ::_exit(runprogram([&] {
            setfsstephook(killpending);
            PendingFile p;
            if (!p.create(34, target)) return 2;
            writeline(34, "new");
            return p.keep(target) ? 0 : 3;
          }));
        },
        out, err);
    EXPECT_EQ(st, 128 + SIGKILL) << what;
    EXPECT_EQ(listing(t), r.left) << what;
    EXPECT_EQ(slurp(target), "old") << what;
    for (const std::string& f : r.left)
      if (f != "run.dat") fs::remove(t.file(f));
  }
}

// The file without a name takes the first free temporary name when it takes
// its place (a name the user took meanwhile stays his), and can be read
// back from its start before; the same holds for the named one.
TEST(PendingFile, TakesAFreeNameAtItsPlaceAndReadsBack) {
  TempDir t("kez_fs");
  const std::string target = t.file("run.dat");
  for (const bool nameless : {true, false}) {
    put(target, "old");
    pendingnameless = nameless;
    killstep = FsStep::unlink;  // no kill: only the refusal of nameless files
    setfsstephook(killpending);
    {
      PendingFile p;
      ASSERT_TRUE(p.create(34, target)) << nameless;
      EXPECT_EQ(p.path(), target + ".tmp");
      EXPECT_EQ(fs::exists(target + ".tmp"), !nameless) << nameless;
      writeline(34, "new");
      ASSERT_TRUE(flushch(34));
      ASSERT_TRUE(p.openread(35));
      std::string line;
      EXPECT_EQ(readline(35, line), Rd::ok);
      EXPECT_EQ(line, "new");
      closech(35);
      if (nameless) put(target + ".tmp", "the user's own");
      EXPECT_TRUE(p.keep(target)) << nameless;
    }
    setfsstephook(nullptr);
    EXPECT_EQ(slurp(target), "new\n");
    if (nameless) {
      EXPECT_EQ(slurp(target + ".tmp"), "the user's own");
      fs::remove(target + ".tmp");
    }
    EXPECT_EQ(listing(t), std::vector<std::string>{"run.dat"}) << nameless;
    releaseruns();
  }
}

// A temporary file whose lock is refused (a file system that keeps no lock
// for it, or another process that took it between its making and its lock)
// is not written: it is gone again, the caller learns why (errno), and the
// line that follows the file's message names the lock. Named or not.
namespace {
std::string lockrefusedon;
int lockerr = 0;
int refuselock(const std::string& path) { return path.ends_with(lockrefusedon) ? lockerr : 0; }

// The folder takes no file without a name: the first making of a temporary
// file (the nameless one) is refused as such a file system refuses it.
int nonameless(FsStep step, const std::string& path) {
  if (step == FsStep::create && path.ends_with("run.dat.tmp") && !pendingnameless) {
    pendingnameless = true;
    return EOPNOTSUPP;
  }
  return 0;
}
}  // namespace

TEST(PendingFile, ALockRefusedLeavesNothingAndSaysWhy) {
  TempDir t("kez_fs");
  const std::string target = t.file("run.dat");
  for (const bool nameless : {true, false}) {
    for (const int err : {ENOLCK, EWOULDBLOCK}) {
      const std::string what =
          std::string(nameless ? "nameless, " : "named, ") + std::strerror(err);
      put(target, "old");
      pendingnameless = nameless;
      setfsstephook(nonameless);
      lockrefusedon = "run.dat.tmp";
      lockerr = err;
      setlockhook(refuselock);
      {
        PendingFile p;
        errno = 0;
        EXPECT_FALSE(p.create(34, target)) << what;
        EXPECT_EQ(errno, err) << what;
        EXPECT_EQ(p.path(), "") << what;
        EXPECT_FALSE(isopen(34)) << what;
      }
      setlockhook(nullptr);
      setfsstephook(nullptr);
      EXPECT_EQ(listing(t), std::vector<std::string>{"run.dat"}) << what;
      EXPECT_EQ(slurp(target), "old") << what;
      releaseruns();
    }
  }
  EXPECT_EQ(tempfault(target, ENOLCK), "The file system does not lock '" + target + ".tmp'.");
}

// The signal handler finds a file the run made by the name it was made
// under, also when the working folder was removed meanwhile (a name through
// "..", where no absolute name can be told): a signal leaves no temporary
// file and says which file was not replaced.
TEST(Signals, AFileMadeAfterTheWorkingFolderWentIsStillRemoved) {
  TempDir t("kez_fs");
  put(t.file("run.dat"), "old");
  fs::create_directory(t.file("gone"));
  std::string out, err;
  const int st = fsguardchild(
      t,
      [&] {
        ::_exit(runprogram([&] {
          if (::chdir(t.file("gone").c_str()) != 0 || ::rmdir(t.file("gone").c_str()) != 0)
            return 2;
          // The folder takes no file without a name: the file is made
          // under its temporary name.
          pendingnameless = false;
          setfsstephook(nonameless);
          PendingFile p;
          if (!p.create(34, "../run.dat")) return 3;
          writeline(34, "new");
          flushch(34);
          ::raise(SIGTERM);
          return 4;
        }));
      },
      out, err);
  EXPECT_EQ(st, 1) << out << err;
  EXPECT_EQ(out, "ERROR: stopped by a signal; '../run.dat' was not replaced.\n");
  EXPECT_EQ(listing(t), std::vector<std::string>{"run.dat"});
  EXPECT_EQ(slurp(t.file("run.dat")), "old");
}
