// update refuses a control file whose backup name is another name of the
// same file (a hard link, or a symbolic link either way): the file would be
// its own backup; and a backup that is another control file of the run or
// a report it reads, at the start or once held. Nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/filesafe.h"
#include "common/runend.h"
#include "post/update.h"
#include "tests/tempdir.h"

namespace kez::updplan {
namespace {

namespace fs = std::filesystem;
using testutil::folderstate;
using testutil::foldernames;
using testutil::TempDir;

TEST(UpdatePlan, ABackupThatIsAnotherNameOfTheControlFileIsRefused) {
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> make;
  } rows[] = {
      {"model.bak a hard link of model.kez",
       [&](const fs::path& d) {
         fs::copy_file(fixture / "model.kez", d / "model.kez");
         fs::create_hard_link(d / "model.kez", d / "model.bak");
       }},
      {"model.bak a symbolic link to model.kez",
       [&](const fs::path& d) {
         fs::copy_file(fixture / "model.kez", d / "model.kez");
         fs::create_symlink("model.kez", d / "model.bak");
       }},
      {"model.kez a symbolic link to model.bak",
       [&](const fs::path& d) {
         fs::copy_file(fixture / "model.kez", d / "model.bak");
         fs::create_symlink("model.bak", d / "model.kez");
       }},
  };
  for (const Row& r : rows) {
    TempDir t("kez_updplan");
    fs::copy_file(fixture / "model.out", t.dir / "model.out");
    r.make(t.dir);
    const auto before = folderstate(t.dir, true);
    const fs::path here = fs::current_path();
    fs::current_path(t.dir);
    std::string screen;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      return updmain({"-f", "model"});
    });
    resetstdchannels();
    fs::current_path(here);
    EXPECT_EQ(st, 1) << r.what;
    EXPECT_EQ(screen,
              "ERROR: 'model.bak' is another name of 'model.kez'; the old file would be lost "
              "without a backup.\n")
        << r.what;
    const auto after = folderstate(t.dir, true);
    EXPECT_EQ(after, before) << r.what << ": " << foldernames(after);
  }
}

// A backup name that reaches another control file of the run, or a report
// the run reads, would take that file's place: refused before anything is
// written, whether the link was there at the start or made while the run
// held its names.
std::function<void()> atlock;
int lockseam(const std::string& path) {
  if (atlock && path.ends_with("q.kez")) {
    auto act = std::move(atlock);
    atlock = nullptr;
    act();
  }
  return 0;
}

TEST(UpdatePlan, ABackupThatIsAnotherFileOfTheRunIsRefused) {
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> files;  // each given the model's control file and report
    std::function<void(const fs::path&)> make;
    bool athold;  // made at the lock of q.kez
    std::string refused;
  } rows[] = {
      {"w.bak a link to q.kez", {"-f", "q", "w"}, {"q", "w"},
       [](const fs::path& d) { fs::create_symlink("q.kez", d / "w.bak"); }, false, "w.bak"},
      {"z.kez a link to q.bak, the backup of q.bak.kez", {"-f", "q.bak", "z"}, {"q.bak", "z"},
       [](const fs::path& d) {
         fs::rename(d / "z.kez", d / "q.bak");
         fs::create_symlink("q.bak", d / "z.kez");
       },
       false, "q.bak"},
      {"q.bak a link to q.out made at the hold", {"-f", "q"}, {"q"},
       [](const fs::path& d) { fs::create_symlink("q.out", d / "q.bak"); }, true, "q.bak"},
      {"q.bak a hard link of w.kez made at the hold", {"-f", "q", "w"}, {"q", "w"},
       [](const fs::path& d) { fs::create_hard_link(d / "w.kez", d / "q.bak"); }, true, "q.bak"},
  };
  for (const Row& r : rows) {
    TempDir t("kez_updplan");
    for (const std::string& f : r.files) {
      fs::copy_file(fixture / "model.kez", t.dir / (f + ".kez"));
      fs::copy_file(fixture / "model.out", t.dir / (f + ".out"));
    }
    std::map<std::string, std::string> before;
    if (!r.athold) {
      r.make(t.dir);
      before = folderstate(t.dir, true);
    } else {
      atlock = [&] {
        r.make(t.dir);
        before = folderstate(t.dir, true);
      };
      setlockhook(lockseam);
    }
    const fs::path here = fs::current_path();
    fs::current_path(t.dir);
    std::string screen;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      return updmain(r.args);
    });
    resetstdchannels();
    setlockhook(nullptr);
    releaseruns();
    fs::current_path(here);
    EXPECT_EQ(st, 1) << r.what;
    EXPECT_EQ(screen, "ERROR: '" + r.refused + "' is also an input of this run.\n") << r.what;
    const auto after = folderstate(t.dir, true);
    EXPECT_EQ(after, before) << r.what << ": " << foldernames(after);
  }
}

}  // namespace
}  // namespace kez::updplan
