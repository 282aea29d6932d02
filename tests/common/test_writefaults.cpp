// Write failures that the channel layer keeps: a file that takes N bytes and
// loses the rest (at the write, at the next flush or seek, or at the close),
// the failure reported by every flush, seek and close and cleared by none,
// the screen written line by line, one answer per line at the Y/N question,
// and a backup that cannot be made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/runend.h"
#include "tests/tempdir.h"

namespace fs = std::filesystem;
using namespace kez;
using namespace kez::testutil;

namespace {

// Arms a write fault for the lifetime of the guard.
struct FaultGuard {
  FaultGuard(const std::string& name, std::int64_t after, FaultAt at) {
    injectwritefault(name, after, at);
  }
  ~FaultGuard() { clearwritefaults(); }
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};

std::vector<std::string> treelisting(const TempDir& t) {
  std::vector<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(t.dir))
    r.push_back(fs::relative(e.path(), t.dir).string());
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

// Ten bytes reach the file; where the loss shows depends on the fault.
TEST(WriteFaults, TheLossShowsWhereTheFaultSays) {
  struct Row {
    FaultAt at;
    bool write2, flush, close;  // what the second write, a flush and the close return
  } rows[] = {
      {FaultAt::write, false, false, false},
      {FaultAt::flush, true, false, false},
      {FaultAt::close, true, true, false},
  };
  for (const Row& r : rows) {
    TempDir t("kez_wf");
    FaultGuard g("f.dat", 10, r.at);
    ASSERT_TRUE(openfile(40, t.file("f.dat"), Access::write));
    EXPECT_TRUE(writeline(40, "1234567"));  // 8 bytes: fits
    EXPECT_EQ(writeline(40, "abcdefg"), r.write2) << static_cast<int>(r.at);
    EXPECT_EQ(flushch(40), r.flush) << static_cast<int>(r.at);
    EXPECT_EQ(closech(40), r.close) << static_cast<int>(r.at);
    EXPECT_EQ(slurp(t.file("f.dat")), "1234567\nab") << static_cast<int>(r.at);
  }
  // Another name, or the fault cleared, writes everything.
  TempDir t("kez_wf");
  {
    FaultGuard g("f.dat", 0, FaultAt::write);
    ASSERT_TRUE(openfile(40, t.file("g.dat"), Access::write));
    EXPECT_TRUE(writeline(40, "whole"));
    EXPECT_TRUE(closech(40));
  }
  ASSERT_TRUE(openfile(40, t.file("f.dat"), Access::write));
  EXPECT_TRUE(writeline(40, "whole"));
  EXPECT_TRUE(closech(40));
  EXPECT_EQ(slurp(t.file("f.dat")), "whole\n");
}

// A buffered file larger than the room left (486 KB of records where 64 KB
// fit, the buffer holding all of it): the rewind, a step back, a seek to the
// end and the close each report the loss, and reading on does not clear it.
TEST(WriteFaults, NoSeekClearsAFailedWrite) {
  const std::vector<unsigned char> rec(4000, 7);
  using Op = std::function<bool(int)>;
  const std::pair<const char*, Op> ops[] = {
      {"rewind", [](int ch) { return rewindch(ch); }},
      {"recback", [](int ch) { return recback(ch); }},
      {"recseekend", [](int ch) { return recseekend(ch); }},
      {"flush", [](int ch) { return flushch(ch); }},
      {"sync", [](int ch) { return syncch(ch); }},
  };
  for (const auto& [what, op] : ops) {
    FaultGuard g("", 65536, FaultAt::flush);
    ASSERT_TRUE(openanon(41));
    for (int i = 0; i < 122; ++i) ASSERT_TRUE(recwrite(41, rec.data(), rec.size()));
    EXPECT_FALSE(op(41)) << what;
    // A second seek after the first does not make the channel whole again.
    EXPECT_FALSE(rewindch(41)) << what;
    std::vector<unsigned char> back;
    EXPECT_EQ(recread(41, back), Rd::ok) << what;  // what reached the file reads
    EXPECT_FALSE(closech(41)) << what;
  }
  // Without a fault the same file is whole.
  ASSERT_TRUE(openanon(41));
  for (int i = 0; i < 122; ++i) ASSERT_TRUE(recwrite(41, rec.data(), rec.size()));
  EXPECT_TRUE(rewindch(41));
  EXPECT_TRUE(recseekend(41));
  EXPECT_TRUE(recback(41));
  EXPECT_TRUE(closech(41));
}

// A channel with a failure action: the first flush or seek that sees the
// failure runs it, and the run ends there with the file's message.
TEST(WriteFaults, TheFailureActionRunsAtTheRewind) {
  for (FaultAt at : {FaultAt::write, FaultAt::flush}) {
    std::string screen, file;
    bool after = false;
    FaultGuard g("", 100, at);
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      attachoutput(chout, &file);
      EXPECT_TRUE(openanon(chscratch));
      checkwrites(chscratch, "scratch");
      writeline(chscratch, std::string(200, 'x'));  // lost, and not looked at
      rewindch(chscratch);
      after = true;
      return 0;
    });
    resetstdchannels();
    EXPECT_EQ(st, 1);
    EXPECT_FALSE(after);
    EXPECT_EQ(screen, "\nERROR writing 'scratch'.\n");
    EXPECT_EQ(file, "\nERROR writing 'scratch'.\n");
  }
}

// The screen is flushed at every line end, also when it is a pipe: each line
// can be read from the pipe as soon as it is written, while an open line
// waits for its end.
TEST(WriteFaults, TheScreenIsWrittenLineByLine) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fflush(stdout);
  const int saved = ::dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fds[1], 1), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  auto drain = [&] {
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
  };
  resetstdchannels();
  writeline(chscreen, "Iteration 1");
  const std::string first = drain();
  writetext(chscreen, "open ", false);
  const std::string open = drain();
  writeline(chscreen, "line");
  const std::string second = drain();
  ::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(first, "Iteration 1\n");
  EXPECT_EQ(open, "");
  EXPECT_EQ(second, "open line\n");
}

// One answer line is one answer, however long (only its first characters are
// kept): a 50 MB line and then "y" is answered at the second asking.
TEST(WriteFaults, OneLineIsOneAnswer) {
  std::string rec;
  attachinput(42, std::string(300, 'z'));  // a last line without its end
  EXPECT_EQ(readline(42, rec, 256), Rd::ok);
  EXPECT_EQ(rec, std::string(256, 'z'));
  EXPECT_EQ(readline(42, rec, 256), Rd::eof);
  closech(42);

  const std::string question = "         do you wish to overwrite it? (Y/N) ";
  std::string screen;
  const int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    attachinput(chkeyboard, std::string(50 << 20, 'x') + "\ny\n");
    askoverwr("run.out");
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 0);
  EXPECT_EQ(screen, "WARNING: 'run.out' already exists;\n" + question + question);
}

// A backup that cannot be made stops the run before the caller goes on; the
// original, an old backup and the folder stay as they were.
TEST(Bakcopy, ABackupThatCannotBeMadeEndsTheRun) {
  struct Row {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::function<void()> arm;
  } rows[] = {
      {"a folder in its place",
       [](const TempDir& t) { fs::create_directories(t.file("run.bak/inside")); }, [] {}},
      {"a protected old backup",
       [](const TempDir& t) {
         put(t.file("run.bak"), "old backup");
         fs::permissions(t.file("run.bak"), fs::perms::owner_read | fs::perms::group_read);
       },
       [] {}},
      {"a device in its place",
       [](const TempDir& t) { fs::create_symlink("/dev/full", t.file("run.bak")); }, [] {}},
      {"a full disk at the write",
       [](const TempDir& t) { put(t.file("run.bak"), "old backup"); },
       [] { injectwritefault("run.bak.tmp", 5, FaultAt::write); }},
      {"a full disk at the flush", [](const TempDir&) {},
       [] { injectwritefault("run.bak.tmp", 5, FaultAt::flush); }},
      {"a failed close", [](const TempDir& t) { put(t.file("run.bak"), "old backup"); },
       [] { injectwritefault("run.bak.tmp", 5, FaultAt::close); }},
  };
  for (const Row& r : rows) {
    TempDir t("kez_bak");
    put(t.file("run.out"), "the report of the last run\n");
    r.make(t);
    const std::vector<std::string> before = treelisting(t);
    const std::string oldbak =
        fs::is_regular_file(t.file("run.bak")) ? slurp(t.file("run.bak")) : "";
    std::string screen, file;
    bool after = false;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      attachoutput(chout, &file);
      r.arm();
      bakcopy(t.file("run.out"));
      after = true;
      return 0;
    });
    clearwritefaults();
    resetstdchannels();
    releaseruns();  // each row is a run of its own: the next holds its names anew
    const std::string msg = "ERROR: unable to make the backup '" + t.file("run.bak") + "'.\n";
    EXPECT_EQ(st, 1) << r.what;
    EXPECT_FALSE(after) << r.what;
    EXPECT_EQ(screen, msg) << r.what;
    EXPECT_EQ(file, msg) << r.what;
    EXPECT_EQ(slurp(t.file("run.out")), "the report of the last run\n") << r.what;
    EXPECT_EQ(treelisting(t), before) << r.what;
    if (!oldbak.empty()) {
      fs::permissions(t.file("run.bak"), fs::perms::owner_all);
      EXPECT_EQ(slurp(t.file("run.bak")), oldbak) << r.what;
    }
  }
  // A folder that cannot be written (not for the superuser, who writes it).
  if (::geteuid() != 0) {
    TempDir t("kez_bak");
    put(t.file("ro/run.out"), "report\n");
    fs::permissions(t.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    std::string screen;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      bakcopy(t.file("ro/run.out"));
      return 0;
    });
    resetstdchannels();
    fs::permissions(t.file("ro"), fs::perms::owner_all);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(screen, "ERROR: unable to make the backup '" + t.file("ro/run.bak") + "'.\n");
  }
}
