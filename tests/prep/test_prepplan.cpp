// What kezprep decides about its data set and summary, it decides from the
// files it holds: a data set another run finished before this one held the
// name is asked about, never taken for a new file of its own; a summary
// whose backup name is another name of it is refused before anything is
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/fsstep.h"
#include "tests/prep/preptest.h"

namespace kez::prepplan {
namespace {

namespace fs = std::filesystem;
using preptest::runprep;
using preptest::WorkDir;
using testutil::folderstate;
using testutil::foldernames;
using testutil::put;
using testutil::slurp;

const std::string control = "ASCII DATA FILES = a.txt;\nVAR = x;\n";

// The other run's data set and what the seam does with it: at the step
// where this run's new file would take the name run.dat, the other run has
// made and finished it.
std::string otherdata;
int finishfirst(FsStep step, const std::string& path) {
  if (step == FsStep::link && path.ends_with("run.dat") && !otherdata.empty()) {
    put("run.dat", otherdata);
    otherdata.clear();
  }
  return 0;
}

}  // namespace

TEST(PrepPlan, ADataSetFinishedBeforeTheHoldIsAskedAbout) {
  WorkDir wd;
  put("run.kzp", control);
  put("a.txt", "1 2\n2 3\n");
  otherdata = "the other run's data set";
  setfsstephook(finishfirst);
  PrepState st;
  std::string screen;
  const int status = runprep(st, {"run"}, screen, "n\n");
  setfsstephook(nullptr);
  EXPECT_EQ(status, 1) << screen;
  EXPECT_EQ(screen,
            "WARNING: 'run.dat' already exists;\n"
            "         do you wish to overwrite it? (Y/N) ");
  EXPECT_EQ(slurp("run.dat"), "the other run's data set");
  EXPECT_FALSE(fs::exists("run.sum"));
}

TEST(PrepPlan, ASummaryWhoseBackupIsAnotherNameOfItIsRefused) {
  struct Row {
    const char* what;
    std::function<void()> make;
  } rows[] = {
      {"run.bak a hard link of run.sum",
       [] {
         put("run.sum", "the old summary\n");
         fs::create_hard_link("run.sum", "run.bak");
       }},
      {"run.bak a symbolic link to run.sum",
       [] {
         put("run.sum", "the old summary\n");
         fs::create_symlink("run.sum", "run.bak");
       }},
      {"run.sum a symbolic link to run.bak",
       [] {
         put("run.bak", "the old summary\n");
         fs::create_symlink("run.bak", "run.sum");
       }},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", control);
    put("a.txt", "1 2\n2 3\n");
    r.make();
    const auto before = folderstate(wd.dir, true);
    PrepState st;
    std::string screen;
    EXPECT_EQ(runprep(st, {"-r", "run"}, screen), 1) << r.what;
    EXPECT_EQ(screen,
              "ERROR: 'run.bak' is another name of 'run.sum'; the old file would be lost "
              "without a backup.\n")
        << r.what;
    const auto after = folderstate(wd.dir, true);
    EXPECT_EQ(after, before) << r.what << ": " << foldernames(after);
  }
}

}  // namespace kez::prepplan
