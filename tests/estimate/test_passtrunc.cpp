// Every control file among the test fixtures, cut after each of its
// statements, run through the setup and both passes in a folder with a data
// set: a cut text may end the run with a message, but never with the
// internal-bug stop (and, in the checked build, never out of bounds). A text
// that cleans to nothing at all says that it holds no statements.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/preproc.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> controlfiles() {
  std::vector<fs::path> v;
  for (const char* sub : {"kez", "preproc"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(KEZ_FIXTURES) / sub))
      if (e.path().extension() == ".kez") v.push_back(e.path());
  return v;
}

// True when the pre-processor leaves no line of the control file.
bool cleansempty(const std::string& file) {
  bool empty = false;
  std::string screen;
  runprogram([&] {
    attachoutput(chscreen, &screen);
    ctlclean(file, "", chctl);
    std::string rec;
    empty = readline(chctl, rec) != Rd::ok;
    closech(chctl);
    return 0;
  });
  resetstdchannels();
  return empty;
}

TEST(PassesOnCutTexts, NeverTheInternalBugStop) {
  testutil::TempDir d;
  ASSERT_EQ(testutil::families(d, "data"), 0);
  const std::vector<fs::path> files = controlfiles();
  ASSERT_GE(files.size(), 10u);
  int runs = 0;
  for (const fs::path& f : files) {
    const std::string text = testutil::slurp(f.string());
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      if (cut < text.size() && (cut == 0 || text[cut - 1] != ';')) continue;
      testutil::put(d.file("model.kez"), text.substr(0, cut) + "\n");
      fs::remove(d.file("model.out"));
      std::string screen;
      const fs::path here = fs::current_path();
      fs::current_path(d.dir);
      setclock([] { return 1.7e9; });
      const int status = runprogram([&] {
        attachoutput(chscreen, &screen);
        return estmain({"-r", "model"}, kezworksize);
      });
      setclock({});
      resetstdchannels();
      fs::current_path(here);
      const std::string out =
          fs::exists(d.file("model.out")) ? testutil::slurp(d.file("model.out")) : "";
      ++runs;
      if (cleansempty(d.file("model.kez")))
        EXPECT_NE(screen.find("ERROR: 'model.kez' holds no statements."), std::string::npos);
      EXPECT_TRUE(status == 0 || status == 1) << f << " cut at " << cut;
      EXPECT_EQ(screen.find("internal bug"), std::string::npos)
          << f << " cut at " << cut << "\n" << screen;
      EXPECT_EQ(out.find("internal bug"), std::string::npos) << f << " cut at " << cut;
    }
  }
  EXPECT_GT(runs, 40);
}

}  // namespace
}  // namespace kez
