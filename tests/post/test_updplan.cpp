// update refuses a control file whose backup name is another name of the
// same file (a hard link, or a symbolic link either way): the file would be
// its own backup. Nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/channels.h"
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

}  // namespace
}  // namespace kez::updplan
