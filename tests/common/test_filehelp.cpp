// File helpers: the overwrite question and its answers, the backup copy and
// its naming rule, the free-channel counter and the small queries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/runend.h"
#include "tests/tempdir.h"

namespace fs = std::filesystem;
using namespace kez;
using namespace kez::testutil;

namespace {

const std::string question = "         do you wish to overwrite it? (Y/N) ";

// Runs askoverwr on the keyboard text; returns the status (0 when it returned).
int ask(const std::string& keys, std::string& screen) {
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    attachinput(chkeyboard, keys);
    askoverwr("run.out   ");
    return 0;
  });
  resetstdchannels();
  return st;
}

}  // namespace

TEST(Askoverwr, AnswersActOnTheirFirstLetter) {
  std::string screen;
  EXPECT_EQ(ask("maybe\n\nY\n", screen), 0);
  EXPECT_EQ(screen, "WARNING: 'run.out' already exists;\n" + question + question + question);

  struct Case {
    const char* keys;
    int status;
  } cases[] = {{"yes\n", 0}, {"y", 0}, {"No\n", 1}, {"n\nY\n", 1}, {"x\nnever\n", 1}};
  for (const auto& k : cases) {
    screen.clear();
    EXPECT_EQ(ask(k.keys, screen), k.status) << k.keys;
  }
}

TEST(Askoverwr, EndOfInputIsNoAndTouchesNothing) {
  TempDir t("kez_fh");
  std::string f = t.file("run.out");
  put(f, "old results\n");
  std::string screen;
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    attachinput(chkeyboard, "maybe\n");
    askoverwr(f);
    bakcopy(f);
    openfile(40, f, Access::write);
    writeline(40, "new");
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(screen, "WARNING: '" + f + "' already exists;\n" + question + question +
                        "\nERROR: no answer (end of input); nothing was replaced.\n");
  EXPECT_EQ(slurp(f), "old results\n");
  EXPECT_FALSE(fs::exists(t.file("run.bak")));
}

TEST(Bakcopy, NamingRule) {
  EXPECT_EQ(bakname("run.out"), "run.bak");
  EXPECT_EQ(bakname("res.old.out"), "res.bak");
  EXPECT_EQ(bakname("data/set.2/run.out"), "data/set.2/run.bak");
  EXPECT_EQ(bakname("results"), "results.bak");
  EXPECT_EQ(bakname("data/set.2/results   "), "data/set.2/results.bak");
  EXPECT_EQ(bakname("x.bak"), "x.bak");
}

TEST(Bakcopy, CopiesReplacesAndNeverCopiesOntoItself) {
  TempDir t("kez_fh");
  const char raw[] = "line 1\r\n\0\xff end";
  const std::string bytes(raw, sizeof raw - 1);
  struct Case {
    const char* name;
    const char* backup;
  } cases[] = {
      {"run.out", "run.bak"},
      {"res.old.out", "res.bak"},
      {"data/set.2/run.out", "data/set.2/run.bak"},
      {"results", "results.bak"},
  };
  for (const auto& k : cases) {
    put(t.file(k.name), bytes);
    put(t.file(k.backup), "an older backup that is longer than the file");
    bakcopy(t.file(k.name) + "   ");
    EXPECT_EQ(slurp(t.file(k.backup)), bytes) << k.name;
    EXPECT_EQ(slurp(t.file(k.name)), bytes) << k.name;
  }
  // A missing file: nothing happens.
  bakcopy(t.file("missing.out"));
  EXPECT_FALSE(fs::exists(t.file("missing.bak")));
  // A file whose backup name is its own name stays as it is.
  put(t.file("x.bak"), "keep me");
  bakcopy(t.file("x.bak"));
  EXPECT_EQ(slurp(t.file("x.bak")), "keep me");
  // A backup name that is another name of the file (here the file is a
  // link to it) is refused: the old file would go without a backup.
  fs::create_symlink(t.file("x.bak"), t.file("x.out"));
  std::string screen;
  EXPECT_EQ(runprogram([&] {
              attachoutput(chscreen, &screen);
              bakcopy(t.file("x.out"));
              return 0;
            }),
            1);
  resetstdchannels();
  releaseruns();
  EXPECT_EQ(screen, "ERROR: '" + t.file("x.bak") + "' is another name of '" + t.file("x.out") +
                        "'; the old file would be lost without a backup.\n");
  EXPECT_EQ(slurp(t.file("x.bak")), "keep me");
  // No channel stays open.
  EXPECT_EQ(isunitopen(freeunit()), 0);
}

// An empty file never takes the place of a backup (a report emptied by a
// run that was stopped before its head would replace the only copy of the
// old one); a backup name that is a symbolic link stays a link, and the
// copy takes the place of the file it names.
TEST(Bakcopy, EmptyFilesAndLinkedBackups) {
  TempDir t("kez_fh");
  struct Case {
    const char* what;
    std::string text;    // the file backed up
    std::string backup;  // the old backup ("" none; "@link" a link to keep/old.bak)
    std::string after;   // the backup's text afterwards
  } cases[] = {
      {"empty file, a backup exists", "", "the only copy of the old report\n",
       "the only copy of the old report\n"},
      {"empty file, no backup", "", "", ""},
      {"empty file, a backup link", "", "@link", "the linked backup\n"},
      {"a report, a backup link", "the report\n", "@link", "the report\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(t.dir);
    fs::create_directories(t.dir / "keep");
    put(t.file("run.out"), c.text);
    if (c.backup == "@link") {
      put(t.file("keep/old.bak"), "the linked backup\n");
      fs::create_symlink("keep/old.bak", t.file("run.bak"));
    } else if (!c.backup.empty()) {
      put(t.file("run.bak"), c.backup);
    }
    EXPECT_EQ(runprogram([&] {
                bakcopy(t.file("run.out"));
                return 0;
              }),
              0)
        << c.what;
    releaseruns();
    EXPECT_TRUE(fs::exists(t.file("run.bak"))) << c.what;
    EXPECT_EQ(slurp(t.file("run.bak")), c.after) << c.what;
    EXPECT_EQ(fs::is_symlink(t.file("run.bak")), c.backup == "@link") << c.what;
    EXPECT_EQ(slurp(t.file("run.out")), c.text) << c.what;
    for (const auto& e : fs::recursive_directory_iterator(t.dir))
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << c.what;
  }
}

TEST(Freeunit, SameChannelUntilOpened) {
  int a = freeunit();
  EXPECT_GE(a, 20);
  EXPECT_EQ(freeunit(), a);
  ASSERT_TRUE(openanon(a));
  EXPECT_EQ(isunitopen(a), 1);
  int b = freeunit();
  EXPECT_GT(b, a);
  closech(a);
  EXPECT_EQ(isunitopen(a), 0);
  // A channel below the counter is never offered again.
  EXPECT_EQ(freeunit(), b);
}

TEST(FileQueries, ExistsNotFoundPutchReadonly) {
  TempDir t("kez_fh");
  put(t.file("here.kez"), "x");
  EXPECT_EQ(fexists(t.file("here.kez")), 1);
  EXPECT_EQ(fexists(t.file("here.kez") + "  "), 1);
  EXPECT_EQ(fexists(t.file("gone.kez")), 0);

  std::string out;
  attachoutput(41, &out);
  msgnotfound(41, "model.kez     ");
  EXPECT_EQ(out, "ERROR: 'model.kez' not found.\n");
  EXPECT_EQ(putch(41, 'z'), 0);
  EXPECT_EQ(out.back(), 'z');
  EXPECT_EQ(isreadonly(41), 0);
  closech(41);
  EXPECT_NE(putch(41, 'z'), 0);
}
