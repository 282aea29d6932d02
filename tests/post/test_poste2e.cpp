// End-to-end runs of the built resgrid, update and chicmp on the output files
// and control files under fixtures/post: each case runs in a fresh copy of
// the folder with its arguments and keyboard input, and its screen is
// compared byte for byte with fixtures/post/expect/<case>.screen. For update
// the control file is compared with expect/<case>.kez after a normal end,
// its backup with the old file, and after a stop the control file must be as
// it was, with no backup made. No run leaves a temporary file behind or
// changes another file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/tempdir.h"

#if defined(RESGRID_EXE) && defined(UPDATE_EXE) && defined(CHICMP_EXE)

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;
using kez::testutil::startchild;
using kez::testutil::waitchild;

namespace {

struct Case {
  const char* name;
  const char* prog;  // resgrid, update or chicmp
  std::vector<std::string> args;
  int status;
  const char* keys;  // keyboard input
  const char* ctl;   // the control file update works on, or nullptr
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// One argument joining k copies of m1: "m1+m1+...".
std::string joined(int k) {
  std::string s = "m1";
  for (int i = 1; i < k; ++i) s += "+m1";
  return s;
}

const Case cases[] = {
    // Reading: a file written at FILE INFO LEVEL 3 has no count lines.
    {"grid_level3", "resgrid", {"lvl3"}, 1, "", nullptr},
    {"upd_level3", "update", {"lvl3"}, 1, "", nullptr},
    {"chi_level3", "chicmp", {"lvl3", "m1"}, 1, "", nullptr},
    // resgrid: options.
    {"grid_usage", "resgrid", {}, 1, "", nullptr},
    {"grid_help", "resgrid", {"-h", "m1"}, 0, "", nullptr},
    {"grid_badopt", "resgrid", {"-x", "m1"}, 1, "", nullptr},
    {"grid_zero", "resgrid", {"-0", "m1"}, 1, "", nullptr},
    {"grid_noname", "resgrid", {"-c", "-s"}, 1, "", nullptr},
    {"grid_tns", "resgrid", {"-t", "-ns", "m1"}, 1, "", nullptr},
    {"grid_tp", "resgrid", {"-t", "-p", "m1"}, 1, "", nullptr},
    // Two-sided p-values from Student's t with 500 - 5 degrees of freedom:
    // 2*pt(-c(5, 2, 1.8, 3), 495) in R is 7.97e-7, 0.046046, 0.072469 and
    // 0.0028359.
    {"grid_p", "resgrid", {"-p", "m1"}, 0, "", nullptr},
    {"grid_ptendec", "resgrid", {"-10", "-p", "-c", "m1"}, 0, "", nullptr},
    {"grid_elevendec", "resgrid", {"-11", "m1"}, 1, "", nullptr},
    // Nine observations, seven parameters estimated: with -p the marks
    // follow the p-values of Student's t with 2 degrees of freedom
    // (tpvalues.py: bwarm .03632 **, bcold .009852 ***, bx .07283 *, c1 .1396
    // none, s .0006244 ***, t2 .4226 none; strict: *, **, none, none, ***),
    // where the normal cut-offs of the other modes give bwarm, bx ***
    // and c1 **. Columns with other degrees of freedom name them one by one.
    {"grid_fewp", "resgrid", {"-p", "few"}, 0, "", nullptr},
    {"grid_fewstrictp", "resgrid", {"-s", "-p", "few"}, 0, "", nullptr},
    {"grid_few", "resgrid", {"few"}, 0, "", nullptr},
    {"grid_fewmixedp", "resgrid", {"-p", "few", "m1"}, 0, "", nullptr},
    // The same two reports joined into one column: each row keeps the
    // p-value and mark of its own report (the rows of grid_fewp, then those
    // of grid_p), and the note names the degrees of freedom report by report.
    {"grid_joinp", "resgrid", {"-p", "few", "+", "m1"}, 0, "", nullptr},
    // No degrees of freedom left (2 observations, 4 parameters estimated;
    // 1 observation): dashes for every p-value, no mark, and the note says
    // that none can be given, beside a column that has them too.
    {"grid_nodofp", "resgrid", {"-p", "nodof"}, 0, "", nullptr},
    {"grid_nodofbothp", "resgrid", {"-p", "nodof", "nodof1"}, 0, "", nullptr},
    {"grid_nodofmixedp", "resgrid", {"-p", "nodof", "m1"}, 0, "", nullptr},
    {"grid_nodofjoinp", "resgrid", {"-p", "m1", "+", "nodof1"}, 0, "", nullptr},
    // A report of the estimation program with a standard error it could not
    // give ("------", a regressor that is 0 in every record): the estimate
    // and dashes in every mode and column.
    {"grid_se0", "resgrid", {"se0"}, 0, "", nullptr},
    {"grid_se0t", "resgrid", {"-t", "se0"}, 0, "", nullptr},
    {"grid_se0p", "resgrid", {"-p", "se0"}, 0, "", nullptr},
    {"grid_se0c", "resgrid", {"-c", "-t", "se0"}, 0, "", nullptr},
    {"grid_se0two", "resgrid", {"m1", "se0"}, 0, "", nullptr},
    // "+" signs alone name no file.
    {"grid_plus", "resgrid", {"+"}, 1, "", nullptr},
    {"grid_plusplus", "resgrid", {"-t", "+", "++"}, 1, "", nullptr},
    // Thirty-one rounds; numbers in the three-digit exponent form; a title
    // that is none of the three; a log-likelihood of -7.8e302.
    {"grid_r31", "resgrid", {"r31", "m1"}, 0, "", nullptr},
    {"grid_tiny", "resgrid", {"-t", "tiny"}, 0, "", nullptr},
    {"grid_garbled", "resgrid", {"m1", "garbled"}, 1, "", nullptr},
    {"grid_huge", "resgrid", {"-c", "huge"}, 0, "", nullptr},
    // resgrid: columns, joins and the table. m1 has a fixed parameter (gamma),
    // t-statistics of 2.0 (beta) and 1.8 (sigma) and a standard error of 0
    // (rho); m2 lacks gamma, rho and kappa, adds delta, and has the wrapped
    // "Note:" sentence.
    {"grid_two", "resgrid", {"m1", "m2"}, 0, "", nullptr},
    {"grid_join", "resgrid", {"m1", "+", "m2", "m3"}, 0, "", nullptr},
    {"grid_joinarg", "resgrid", {"m1+m2", "m3"}, 0, "", nullptr},
    {"grid_twodec", "resgrid", {"-2", "m1"}, 0, "", nullptr},
    {"grid_strict", "resgrid", {"-s", "-2", "m1"}, 0, "", nullptr},
    {"grid_onedec", "resgrid", {"-1", "m1", "m2"}, 0, "", nullptr},
    {"grid_tstat", "resgrid", {"-t", "m1", "m3"}, 0, "", nullptr},
    {"grid_nostderr", "resgrid", {"-ns", "m1", "m2"}, 0, "", nullptr},
    {"grid_estonly", "resgrid", {"-NS", "m1", "m2"}, 0, "", nullptr},
    {"grid_comma", "resgrid", {"-c", "m1", "m2"}, 0, "", nullptr},
    {"grid_commat", "resgrid", {"-c", "-t", "m1.out", "m2"}, 0, "", nullptr},
    {"grid_huber", "resgrid", {"m2"}, 0, "", nullptr},
    {"grid_hessian", "resgrid", {"-ns", "m3", "m3"}, 0, "", nullptr},
    {"grid_dup", "resgrid", {"m1", "dup"}, 0, "", nullptr},
    {"grid_noest", "resgrid", {"m1", "noest"}, 1, "", nullptr},
    {"grid_iter0", "resgrid", {"iter0"}, 0, "", nullptr},
    {"grid_notfound", "resgrid", {"m1", "m9+m2"}, 1, "", nullptr},
    {"grid_notfoundout", "resgrid", {"m9.out"}, 1, "", nullptr},
    // 101 files of 6 rows joined into one column: 606 rows.
    {"grid_maxpar", "resgrid", {joined(101)}, 1, "", nullptr},
    {"grid_columns", "resgrid",
     {"m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1",
      "m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1", "m1"}, 1, "", nullptr},
    // update.
    {"upd_model", "update", {"model"}, 0, "", "model.kez"},
    {"upd_modelkez", "update", {"model.kez"}, 0, "", "model.kez"},
    {"upd_forced", "update", {"-f", "fail"}, 0, "", "fail.kez"},
    {"upd_forcedrounds", "update", {"-f", "rounds"}, 0, "", "rounds.kez"},
    {"upd_yes", "update", {"fail"}, 0, "maybe\ny\n", "fail.kez"},
    {"upd_no", "update", {"fail"}, 1, "n\n", "fail.kez"},
    {"upd_eof", "update", {"fail"}, 1, "", "fail.kez"},
    // Ten answers that are neither yes nor no: the run says why it stops.
    {"upd_maybe", "update", {"fail"}, 1, "maybe\nmaybe\nmaybe\nmaybe\nmaybe\nmaybe\nmaybe\nmaybe\nmaybe\nmaybe\ny\n",
     "fail.kez"},
    // One control file named twice, and two whose backups share a name:
    // refused before anything is written.
    {"upd_twice", "update", {"model", "model.kez"}, 1, "", "model.kez"},
    {"upd_sharedbak", "update", {"my.a", "my.b"}, 1, "", "my.a.kez"},
    {"upd_flaglater", "update", {"model", "-f"}, 1, "", "model.kez"},
    {"upd_firstname", "update", {"other"}, 1, "", "other.kez"},
    {"upd_nostart", "update", {"nosv"}, 1, "", "nosv.kez"},
    {"upd_usage", "update", {}, 1, "", nullptr},
    {"upd_onlyflag", "update", {"-f"}, 1, "", nullptr},
    {"upd_noctl", "update", {"m1"}, 1, "", nullptr},
    // Estimates in the three-digit exponent form are written back so that
    // they read as the same numbers.
    {"upd_tiny", "update", {"tiny"}, 0, "", "tiny.kez"},
    // "STARTING VALUES;" only inside a comment: nothing is cut; before the
    // real statement: the real one is replaced.
    {"upd_commented", "update", {"cmt"}, 1, "", "cmt.kez"},
    {"upd_commentedfirst", "update", {"cmt2"}, 0, "", "cmt2.kez"},
    // "STARTING VALUES;" in the body of an unused macro: before the real
    // statement the real one is replaced; alone, nothing is cut.
    {"upd_macro", "update", {"mac"}, 0, "", "mac.kez"},
    {"upd_macroonly", "update", {"mac0"}, 1, "", "mac0.kez"},
    // chicmp.
    {"chi_example", "chicmp", {"m1", "two"}, 0, "", nullptr},
    {"chi_outnames", "chicmp", {"m1.out", "two.out"}, 0, "", nullptr},
    {"chi_firstfailed", "chicmp", {"twofail", "two"}, 0, "", nullptr},
    {"chi_nested", "chicmp", {"small", "large"}, 1, "", nullptr},
    {"chi_equal", "chicmp", {"m1", "twofail"}, 1, "", nullptr},
    {"chi_far", "chicmp", {"m1", "far"}, 0, "", nullptr},
    {"chi_iter0", "chicmp", {"iter0", "two"}, 0, "", nullptr},
    {"chi_usage", "chicmp", {"m1"}, 1, "", nullptr},
    {"chi_notfound", "chicmp", {"m1", "m9"}, 1, "", nullptr},
    {"chi_notfoundout", "chicmp", {"m9.OUT", "m1"}, 1, "", nullptr},
    {"chi_r31", "chicmp", {"m1", "r31"}, 0, "", nullptr},
    {"chi_huge", "chicmp", {"m1", "huge"}, 1, "", nullptr},
    // Runs on another data set, or on fewer observations of the same one.
    {"chi_otherdata", "chicmp", {"m1", "otherdata"}, 1, "", nullptr},
    {"chi_fewer", "chicmp", {"fewer", "m1"}, 1, "", nullptr},
};

// An empty name is refused with the usage; a name longer than 128 characters
// (here a path to files that exist, whose name with ".out" passes 128
// characters) is named as too long.
const std::string longpath = [] {
  std::string s;
  for (int i = 0; i < 62; ++i) s += "./";
  return s;
}();

const Case namecases[] = {
    {"grid_emptyname", "resgrid", {""}, 1, "", nullptr},
    {"grid_emptylater", "resgrid", {"-t", "m1", ""}, 1, "", nullptr},
    {"upd_emptyname", "update", {"-f", ""}, 1, "", nullptr},
    {"upd_emptylater", "update", {"model", " "}, 1, "", "model.kez"},
    {"chi_emptyname", "chicmp", {"", "m1"}, 1, "", nullptr},
    {"grid_longname", "resgrid", {std::string(129, 'm')}, 1, "", nullptr},
    {"grid_longpath", "resgrid", {"m1", longpath + "./m1"}, 1, "", nullptr},
    {"upd_longpath", "update", {longpath + "model"}, 1, "", "model.kez"},
    {"chi_longpath", "chicmp", {"m1", longpath + "./two"}, 1, "", nullptr},
};

std::string program(const std::string& prog) {
  if (prog == "resgrid") return RESGRID_EXE;
  if (prog == "update") return UPDATE_EXE;
  return CHICMP_EXE;
}

class PostRun : public ::testing::TestWithParam<Case> {};

TEST_P(PostRun, Screen) {
  const Case& c = GetParam();
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  const fs::path root = fs::temp_directory_path() /
                        ("kez_post_" + std::to_string(::getpid()) + "_" + c.name);
  fs::remove_all(root);
  const fs::path dir = root / "run";
  fs::create_directories(dir);
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(fixture)) {
    if (!e.is_regular_file()) continue;
    const std::string f = e.path().filename().string();
    fs::copy_file(e.path(), dir / f);
    before[f] = slurp(e.path().string());
  }
  put((root / "keys").string(), c.keys);
  const int status = waitchild(
      startchild(program(c.prog), dir, c.args, root / "keys", root / "screen"));
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(slurp((root / "screen").string()),
            slurp((fixture / "expect" / (std::string(c.name) + ".screen")).string()));
  std::string bak;
  if (c.ctl != nullptr) {
    const std::string ctl = c.ctl;
    bak = ctl.substr(0, ctl.find('.')) + ".bak";
    if (c.status == 0) {
      EXPECT_EQ(slurp((dir / ctl).string()),
                slurp((fixture / "expect" / (std::string(c.name) + ".kez")).string()));
      EXPECT_EQ(slurp((dir / bak).string()), before[ctl]) << "backup";
    } else {
      EXPECT_EQ(slurp((dir / ctl).string()), before[ctl]) << "changed";
    }
  }
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string f = e.path().filename().string();
    EXPECT_EQ(f.find(".tmp"), std::string::npos) << "left behind: " << f;
    // A run that stops has replaced nothing, so it has backed up nothing.
    if (c.ctl != nullptr && (f == c.ctl || (c.status == 0 && f == bak))) continue;
    if (before.count(f))
      EXPECT_EQ(slurp(e.path().string()), before[f]) << "changed: " << f;
    else
      ADD_FAILURE() << "new file: " << f;
  }
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PostRun, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Names, PostRun, ::testing::ValuesIn(namecases),
                         [](const auto& info) { return std::string(info.param.name); });

// A write of the new control file that fails (here at the file-size limit,
// with its signal ignored so that the write returns an error) leaves the old
// control file and its backup as they were (the backup is made only once the
// new file is complete), says what could not be written, and leaves no
// temporary file.
TEST(PostUpdate, FailedWriteKeepsTheOldControlFile) {
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  const fs::path root =
      fs::temp_directory_path() / ("kez_post_" + std::to_string(::getpid()) + "_limit");
  fs::remove_all(root);
  const fs::path dir = root / "run";
  fs::create_directories(dir);
  for (const char* f : {"model.out", "model.kez"}) fs::copy_file(fixture / f, dir / f);
  const std::string old = slurp((dir / "model.kez").string());
  put((root / "keys").string(), "");
  // The new block is longer than the old one: the backup fits, the new file
  // does not.
  const rlim_t limit = old.size();
  const int status = waitchild(startchild(UPDATE_EXE, dir, {"model"}, root / "keys",
                                          root / "screen", limit, true));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(slurp((root / "screen").string()),
            "\nERROR: unable to update 'model.kez'.  Is the file read-only?\n"
            "The file would pass the limit on the size of files.\n");
  EXPECT_EQ(slurp((dir / "model.kez").string()), old);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"model.kez", "model.out"}));
  fs::remove_all(root);
}

// A control file that is a symbolic link: the file it points to takes the
// new block (written beside it and renamed there), the link stays a link,
// and the backup is made under the link's name.
TEST(PostUpdate, ThroughASymbolicLink) {
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  const fs::path root =
      fs::temp_directory_path() / ("kez_post_" + std::to_string(::getpid()) + "_link");
  fs::remove_all(root);
  const fs::path dir = root / "run", real = root / "real";
  fs::create_directories(dir);
  fs::create_directories(real);
  fs::copy_file(fixture / "model.out", dir / "model.out");
  fs::copy_file(fixture / "model.kez", real / "model.kez");
  fs::create_symlink("../real/model.kez", dir / "model.kez");
  const std::string old = slurp((real / "model.kez").string());
  put((root / "keys").string(), "");
  const int status =
      waitchild(startchild(UPDATE_EXE, dir, {"model"}, root / "keys", root / "screen"));
  EXPECT_EQ(status, 0) << slurp((root / "screen").string());
  EXPECT_TRUE(fs::is_symlink(dir / "model.kez"));
  EXPECT_EQ(slurp((real / "model.kez").string()),
            slurp((fixture / "expect" / "upd_model.kez").string()));
  EXPECT_EQ(slurp((dir / "model.bak").string()), old);
  for (const fs::path& d : {dir, real})
    for (const auto& e : fs::directory_iterator(d))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
  fs::remove_all(root);
}

// A control file without write permission for its owner is left alone, also
// when update runs with rights that could write it anyway; the backup of an
// earlier update stays as it was.
TEST(PostUpdate, ReadOnlyControlFile) {
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  const fs::path root =
      fs::temp_directory_path() / ("kez_post_" + std::to_string(::getpid()) + "_readonly");
  fs::remove_all(root);
  const fs::path dir = root / "run";
  fs::create_directories(dir);
  for (const char* f : {"model.out", "model.kez"}) fs::copy_file(fixture / f, dir / f);
  const std::string old = slurp((dir / "model.kez").string());
  fs::permissions(dir / "model.kez", fs::perms::owner_read | fs::perms::group_read);
  put((dir / "model.bak").string(), "the backup of an earlier update\n");
  put((root / "keys").string(), "");
  const int status =
      waitchild(startchild(UPDATE_EXE, dir, {"model"}, root / "keys", root / "screen"));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(slurp((root / "screen").string()),
            "\nERROR: unable to update 'model.kez'.  Is the file read-only?\n");
  EXPECT_EQ(slurp((dir / "model.kez").string()), old);
  EXPECT_EQ(fs::status(dir / "model.kez").permissions(),
            fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(slurp((dir / "model.bak").string()), "the backup of an earlier update\n");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
  fs::remove_all(root);
}

}  // namespace

#endif
