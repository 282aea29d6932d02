// The data set statement and the data set's header read by the estimation
// program, and the setup driver around it, on data sets made by kezprep.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/channels.h"
#include "common/dataset.h"
#include "common/preproc.h"
#include "estimate/ctl/dsn.h"
#include "estimate/ctl/setup.h"
#include "estimate/ctl/setupdrv.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/dsfixture.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;
using testutil::slurp;
using testutil::TempDir;

// Tests how the estimation program reads the data set statement and the data set's header, then
// the setup driver built on it, using data sets made in a temporary folder. The helpers dsn and
// setup move into that folder, run opendsn or setupdrv on a control text, and keep the screen and
// file output, the exit status and the workspace bytes used. Each helper restores the working
// folder afterwards. dsn also checks where the data channel is left. setversion patches the
// version word of a data set copy so the version rule can be tested.
struct DsnRun {
  testutil::CtlRun run;
  std::unique_ptr<WorkSpace> ws = std::make_unique<WorkSpace>(16000000);  // holds ds's tables
  DsnInfo ds;
  std::int64_t used = 0;
};

// Runs opendsn in the folder on a control text.
DsnRun dsn(const TempDir& t, const std::string& text, int filelvl = 5, int scrlvl = 3) {
  DsnRun r;
  // Data set names are resolved against the working folder, so the run happens inside the
  // temporary folder and the old folder is restored at the end.
  const fs::path here = fs::current_path();
  fs::current_path(t.dir);
  RunSettings set;
  set.fileinfolvl = filelvl;
  set.scrinfolvl = scrlvl;
  // The work runs under runctl, which fills r.run with the status and the captured screen and file
  // text.
  r.run = testutil::runctl(text, [&] {
    CtlLine c(chctl);
    opendsn(c, *r.ws, set, r.ds);
    r.used = r.ws->workused();
    // The data pass starts at the first observation's record A.
    std::vector<unsigned char> rec;
    EXPECT_EQ(recread(chdataset, rec), Rd::ok);
    EXPECT_EQ(rec.size(), 16u);
    // The record's first word is the first observation's id, 1001 in these fixtures, or 0 when the
    // set has no observations.
    EXPECT_EQ(get32(rec.data()), r.ds.head.nobs > 0 ? 1001u : 0u);
  });
  fs::current_path(here);
  return r;
}

// A one-level data set of three observations.
int onelevel(const TempDir& t, const std::string& stem) {
  // Ids 1001 to 1003, each with values for a and b.
  return testutil::makedataset(t, stem, "VAR = a b;\n", "1001 1 2\n1002 3 4\n1003 5 6\n");
}

TEST(DataSetHeader, TheTrailerAndTheTables) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  // Only the first DSN statement is used: the result is fam.dat, and the missing data set "other"
  // causes no error.
  DsnRun r = dsn(t, "OPTION ITERATIONS = 5;\nDSN = fam;\nDSN = other;\n");
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.ds.dsname, "fam.dat");
  EXPECT_EQ(r.ds.head.date.size(), 24u);
  EXPECT_EQ(r.ds.head.version, 209);
  EXPECT_EQ(r.ds.head.nds, 1);
  EXPECT_EQ(r.ds.head.nobs, 2);
  EXPECT_EQ(r.ds.head.nvars, 9);
  EXPECT_EQ(r.ds.head.nlev, 3);
  EXPECT_EQ(r.ds.head.maxr, 16);
  EXPECT_EQ(r.ds.maxbr2, 2);
  EXPECT_EQ(r.ds.dsstructno(1), 0.0f);
  EXPECT_EQ(r.ds.dsnlevels(1), 3);
  // (1,2) 2 children, (1,3) 3 visits, (2,3) 2 visits in one child.
  EXPECT_EQ(r.ds.dsbranchmax(1), 2);
  EXPECT_EQ(r.ds.dsbranchmax(3), 3);
  EXPECT_EQ(r.ds.dsbranchmax(4), 2);
  EXPECT_EQ(r.ds.dsvarcount(1), 4);
  EXPECT_EQ(r.ds.dsvarcount(2), 3);
  EXPECT_EQ(r.ds.dsvarcount(3), 2);
  EXPECT_EQ(r.ds.dsvarfirst(2), 5);
  // Names are stored in fixed 8-byte slots, so the fifth name starts at byte 32.
  EXPECT_EQ(std::string(r.ds.dsvarname.data() + 8 * 4, 8), "_branch2");
  // The six tables one after another, each on a whole element of its size.
  EXPECT_EQ(r.used, 4 * 1 + 4 * 4 + 4 * 1 + 4 * 3 + 4 * 3 + 8 * 9);
}

TEST(DataSetHeader, FindingTheFile) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "mydata"), 0);  // 2 observations
  ASSERT_EQ(onelevel(t, "other"), 0);              // 3 observations
  // Both "mydata.dat" and "mydata": the first wins.
  fs::copy_file(t.file("other.dat"), t.file("mydata"));
  // With both files present, the name with .dat added is tried first, giving fam's 2 observations.
  EXPECT_EQ(dsn(t, "DSN = 'mydata';\n").ds.head.nobs, 2);
  fs::remove(t.file("mydata.dat"));
  // After mydata.dat is removed, the bare name is opened instead, giving other's 3 observations.
  EXPECT_EQ(dsn(t, "DSN = 'mydata';\n").ds.head.nobs, 3);
  // 'dir\mydata' is found as dir/mydata.dat.
  fs::create_directory(t.file("dir"));
  fs::copy_file(t.file("other.dat"), t.file("dir/mydata.dat"));
  // The backslash in the written name is treated as a path separator.
  DsnRun r = dsn(t, "DSN = 'dir\\mydata';\n");
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.ds.dsname, "dir/mydata.dat");
  // A one-level data set.
  EXPECT_EQ(r.ds.head.nlev, 1);
  EXPECT_EQ(r.ds.dsbranchmax.size(), 0);
  EXPECT_EQ(r.ds.maxbr2, 1);
}

TEST(DataSetHeader, Messages) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  // An empty file, a folder with the .dat name, and a folder with only the bare name, each giving
  // a different message.
  put(t.file("empty.dat"), "");
  fs::create_directory(t.file("folder.dat"));
  fs::create_directory(t.file("schools"));
  struct {
    const char* text;
    std::string screen;
  } const k[] = {
      {"OPTION ITERATIONS = 5;\n",
       "\nERROR:  no data set specification found.  The syntax is:\n      DSN = '/path/dsn';\n"},
      {"DSN = fam\nSTARTING VALUES;\n",
       "\nERROR in data set name specification.  The syntax is:\n"
       "      DSN = '/path/data.set.name';\n"},
      {"DSN = ;\n",
       "\nERROR in data set name specification.  The syntax is:\n"
       "      DSN = '/path/data.set.name';\n"},
      {"DSN = 'x.dat';\n", "ERROR: 'x.dat' not found.\n"},
      {"DSN = 'x';\n", "ERROR: 'x.dat' not found.\n"},
      {"DSN = empty;\n", "\nERROR encountered in 'empty.dat'.\n"},
      {"DSN = folder;\n",
       "ERROR:  'folder.dat' could not be opened.  Is it perhaps currently being\n"
       "read by another instance of kEZ?\n'folder.dat' is a folder, not a data set.\n"},
      // A folder of the name as written, with no data set beside it: the
      // examples' folder of the same name as a worked file's DSN.
      {"DSN = schools;\n",
       "ERROR:  'schools' could not be opened.  Is it perhaps currently being\n"
       "read by another instance of kEZ?\n'schools' is a folder, not a data set.\n"},
  };
  // At the default levels (file 5, screen 3) every failure ends with status 1 and sends the same
  // text to both channels.
  for (const auto& c : k) {
    DsnRun r = dsn(t, c.text);
    EXPECT_EQ(r.run.status, 1) << c.text;
    EXPECT_EQ(r.run.screen, c.screen) << c.text;
    EXPECT_EQ(r.run.file, c.screen) << c.text;
  }
  // The info levels route the messages.
  DsnRun r = dsn(t, "DSN = 'x';\n", 0, 3);
  EXPECT_EQ(r.run.file, "");
  EXPECT_EQ(r.run.screen, "ERROR: 'x.dat' not found.\n");
}

// The version code of T2 rewritten in a copy of a data set.
void setversion(const std::string& path, std::uint32_t code) {
  std::string bytes = slurp(path);
  // Eight records back from the end is T1; T2's word follows it.
  std::size_t pos = bytes.size();
  for (int k = 0; k < 8; ++k)
    pos -= get32(reinterpret_cast<const unsigned char*>(bytes.data()) + pos - 4) + 8;
  // Skips T1's leading word, its 24 date bytes and its trailing word, then T2's leading word,
  // leaving pos on T2's first data word.
  pos += 4 + 24 + 4 + 4;
  unsigned char w[4];
  put32(w, code);
  bytes.replace(pos, 4, reinterpret_cast<const char*>(w), 4);
  put(path, bytes);
}

TEST(DataSetHeader, VersionRule) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  struct {
    std::uint32_t code;
    int status, version;
  } const k[] = {{2095, 0, 209}, {100, 0, 100}, {1000, 0, 100}, {99, 1, 0}};
  for (const auto& c : k) {
    // Overwriting makes each case patch a fresh copy instead of the previous case's result.
    fs::copy_file(t.file("fam.dat"), t.file("v.dat"), fs::copy_options::overwrite_existing);
    setversion(t.file("v.dat"), c.code);
    DsnRun r = dsn(t, "DSN = v;\n");
    EXPECT_EQ(r.run.status, c.status) << c.code;
    if (c.status == 0) {
      EXPECT_EQ(r.ds.head.version, c.version) << c.code;
    } else {
      EXPECT_EQ(r.run.screen,
                "\nERROR:  the data were created with kezprep version 0.99;\n"
                "only version 1.00 and later is supported.\n");
    }
  }
}

TEST(DataSetHeader, CutTrailerIsRefused) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  std::string bytes = slurp(t.file("fam.dat"));
  // Dropping the last 10 bytes breaks the final trailer record, which gives only the general error
  // for the file.
  put(t.file("cut.dat"), bytes.substr(0, bytes.size() - 10));
  DsnRun r = dsn(t, "DSN = cut;\n");
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen, "\nERROR encountered in 'cut.dat'.\n");
}

struct SetupRun {
  testutil::CtlRun run;
  std::unique_ptr<WorkSpace> ws = std::make_unique<WorkSpace>(16000000);  // holds the tables
  RunSettings set;
  Limits lim;
  SpecSize sz;
  SetupOut out;
  std::int64_t used = 0;
};

// The control text goes through the pre-processor, as in a run.
SetupRun setup(const TempDir& t, const std::string& text) {
  SetupRun s;
  const fs::path here = fs::current_path();
  fs::current_path(t.dir);
  // Writes the control text to setup.kez, then ctlclean preprocesses it into chctl, which setupdrv
  // reads.
  put(t.file("setup.kez"), text);
  // The lambda always returns 0, so a status of 1 comes from runprogram when the run stops on an
  // error.
  s.run.status = runprogram([&] {
    attachoutput(chout, &s.run.file);
    attachoutput(chscreen, &s.run.screen);
    ctlclean("setup.kez", "", chctl);
    CtlLine c(chctl);
    setupdrv(c, *s.ws, s.set, s.lim, s.sz, s.out);
    s.used = s.ws->workused();
    return 0;
  });
  // Restores the standard channels, which were pointed at this run's strings.
  resetstdchannels();
  fs::current_path(here);
  return s;
}

TEST(SetupDriver, StepRangeFollowsTheModels) {
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  struct {
    const char* text;
    std::int32_t high;
  } const k[] = {
      {"DSN = fam;\nCONTINUOUS MODEL; y = x;\nTOBIT MODEL; y = x;\nSTARTING VALUES;\n", 4},
      {"DSN = fam;\nCONTINUOUS MODEL; y = x;\nPROBIT MODEL; y = x;\nSTARTING VALUES;\n", 1},
      {"OPTION VERSION = 2;\nDSN = fam;\nLOGIT MODEL; y = x;\nSTARTING VALUES;\n", 1},
      {"option version = 1 ;\nDSN = fam;\nLOGIT MODEL; y = x;\nSTARTING VALUES;\n", 4},
      {"OPTION VERSION=1;\nDSN = fam;\nLOGIT MODEL; y = x;\nSTARTING VALUES;\n", 4},
      {"DSN = fam;\nOPTION STEP RANGE = 6;\nPROBIT MODEL;\nSTARTING VALUES;\n", 6},
  };
  // The cases show continuous with tobit giving 4 and a probit model giving 1. VERSION 2 gives 1
  // for a logit model and VERSION 1 gives 4, whatever the case or spacing. An explicit STEP RANGE
  // of 6 wins over the probit default.
  for (const auto& c : k) {
    SetupRun s = setup(t, c.text);
    ASSERT_EQ(s.run.status, 0) << c.text << s.run.screen;
    EXPECT_EQ(s.set.steprange[1], c.high) << c.text;
    // Each case still reads fam's header through the driver.
    EXPECT_EQ(s.out.ds.head.nobs, 2);
  }
}

TEST(SetupDriver, LimitsFromTheDataAndTheSplines) {
  TempDir t;
  // One observation of 2 + 2 + 2 + 2 x 1297 = 2600 values.
  std::string raw = "1 1297 1 2 3";
  // Each of the 1297 passes adds one c, m, w row, giving 2 + 2 + 2 + 2 × 1297 = 2600 values.
  for (int v = 1; v <= 1297; ++v) raw += " 1 2";
  ASSERT_EQ(testutil::makedataset(t, "big",
                                  "LEVEL 1 VAR = a b;\nLEVEL 2 VAR = c;\nLEVEL 3 VAR = m w;\n",
                                  raw + "\n"),
            0);
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  SetupRun s = setup(t, "DSN = big;\nSTARTING VALUES;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.out.ds.head.maxr, 2600);
  // Twice the largest record, 2 × 2600 = 5200, which is above the 5000 seen for fam's 16-value
  // records.
  EXPECT_EQ(s.lim.vdimmax, 5200);

  const std::string splines =
      "DEFINE SPLINE a; DEFINE SPLINE b;\nDEFINE SPLINE c;\nSTARTING VALUES;\n";
  s = setup(t, "DSN = fam;\n" + splines);
  EXPECT_EQ(s.lim.vdimmax, 5000);
  // Three spline definitions give 23 here, and both work arrays are sized to it.
  EXPECT_EQ(s.lim.maxmspl, 23);
  EXPECT_EQ(s.out.msplwork1.size(), 23);
  EXPECT_EQ(s.out.msplwork2.size(), 23);
  s = setup(t, "DSN = fam;\nOPTION MAXIMUM NUMBER OF HAZARD MODEL SPLINES = 5;\n" + splines);
  // The option caps the spline count at 5.
  EXPECT_EQ(s.lim.maxmspl, 5);
  // No spline: two empty arrays, each still followed by its spare element.
  SetupRun none = setup(t, "DSN = fam;\nSTARTING VALUES;\n");
  EXPECT_EQ(none.lim.maxmspl, 0);
  EXPECT_EQ(none.out.msplwork1.size(), 0);
  // 120 bytes of data set tables plus the 4-byte spare element after each of the two empty spline
  // arrays.
  EXPECT_EQ(none.used, 120 + 4 + 4);
}

TEST(SetupDriver, LevelsOfTheControlTextRouteTheDataSetMessages) {
  TempDir t;
  // The data set is missing, so the run stops at the DSN statement, and the levels set in the
  // control text decide where the message goes.
  SetupRun s = setup(t, "OPTION FILE INFO LEVEL = 0;\nDSN = nothere;\nSTARTING VALUES;\n");
  EXPECT_EQ(s.run.status, 1);
  EXPECT_EQ(s.run.file, "");
  EXPECT_EQ(s.run.screen, "ERROR: 'nothere.dat' not found.\n");
  s = setup(t, "OPTION SCREEN INFO LEVEL = 0;\nDSN = nothere;\nSTARTING VALUES;\n");
  EXPECT_EQ(s.run.screen, "");
  EXPECT_EQ(s.run.file, "ERROR: 'nothere.dat' not found.\n");
}

}  // namespace
}  // namespace kez
