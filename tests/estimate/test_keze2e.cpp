// End-to-end runs of the built kez: each fixture folder under fixtures/kez is
// copied into a fresh folder; its data.kzp and data.txt, when present, are
// turned into the data set data.dat by kezprep; kez runs there with the
// case's arguments and keyboard input; the screen and the output file are
// compared byte for byte with the folder's expect.screen and expect.out. Only
// dates and the elapsed seconds are masked. The control file and the data
// set are left as they were. A case with a golden scratch data set names it
// (fixtures/scratch/<name>.scr); its control file keeps the scratch data set
// as scratch.scr, which must equal the golden byte for byte. The listing
// beside each golden (<name>.txt, made by tests/tools/scrdecode.py) shows
// what the bytes hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/keylines.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;

struct E2eCase {
  const char* name;    // of the test and, unless `folder` says otherwise, the fixture
  std::vector<std::string> args;
  int status;
  const char* keys;
  const char* exe = KEZ_EXE;
  const char* folder = nullptr;  // a fixture shared with another case
  const char* expect = "expect";  // stem of the expected screen and output files
  const char* scratch = nullptr;  // golden scratch data set under fixtures/scratch
};

std::ostream& operator<<(std::ostream& os, const E2eCase& c) { return os << c.name; }

const E2eCase e2ecases[] = {
    {"usage", {}, 1, ""},
    {"example", {"model"}, 0, ""},
    {"err_option", {"model"}, 1, ""},
    {"err_optionscreen", {"model"}, 1, ""},
    {"err_nodsn", {"model"}, 1, ""},
    {"err_modelsemi", {"model"}, 1, ""},
    {"err_hash", {"model"}, 1, ""},
    {"err_toomany", {"model"}, 1, ""},
    {"err_toofew", {"model"}, 1, ""},
    {"err_invname", {"model"}, 1, ""},
    {"err_matrixdim", {"model"}, 1, ""},
    {"err_ghqlong", {"model"}, 1, ""},
    {"err_incrange", {"model"}, 1, ""},
    // Definitions read, the starting values taken, one model's cases
    // prepared and estimated (parameters that no model uses keep their
    // values).
    {"ok_defparm", {"model"}, 0, ""},
    // Residual distributions: too few starting values without and with
    // each hint, a restriction, an autoregressive order and a level.
    {"err_normtoofew", {"model"}, 1, ""},
    {"err_normtoofew3", {"model"}, 1, ""},
    {"err_normtoofewres", {"model"}, 1, ""},
    {"err_restrict", {"model"}, 1, ""},
    {"err_arorder", {"model"}, 1, ""},
    {"err_armalevel", {"model"}, 1, ""},
    // Every kind of definition, a finite mixture of two GHQ vectors among
    // them; a spline whose nodes fall; a regressor set with a variable the
    // data set does not have.
    {"ok_defs", {"model"}, 0, ""},
    {"err_nodes", {"model"}, 1, ""},
    {"err_regsetvar", {"model"}, 1, ""},
    // The statement tables do not fit the smallest edition's work
    // space; the next edition lays them out and reads the statements.
    {"wsfull", {"model"}, 1, ""},
    // MODEL statements: clauses out of order, thresholds from data in a
    // binary model, the old scale syntax, an outcome without a variable.
    {"err_hazorder", {"model"}, 1, ""},
    {"err_thrvars", {"model"}, 1, ""},
    {"err_nbscale", {"model"}, 1, ""},
    {"err_tobitlevel", {"model"}, 1, ""},
    // Seven kinds of model with their clauses, prepared and estimated.
    {"ok_models", {"model"}, 0, ""},
    // Scratch data sets kept through OPTION SCRATCHFILE, byte for byte: a
    // random-effects probit with case weights; an ordered probit with a
    // multinomial logit; hazard spells beside a continuous model; a Tobit
    // model with outcomes below, at, between, at and above its limits.
    {.name = "scr_reprobit", .args = {"model"}, .status = 0, .keys = "", .scratch = "scr_reprobit"},
    {.name = "scr_oprobmnl", .args = {"model"}, .status = 0, .keys = "", .scratch = "scr_oprobmnl"},
    {.name = "scr_hazcont", .args = {"model"}, .status = 0, .keys = "", .scratch = "scr_hazcont"},
    {.name = "scr_tobit", .args = {"model"}, .status = 0, .keys = "", .scratch = "scr_tobit"},
    // The random-effects probit again, over a longer file of that name.
    {.name = "ok_scratchold", .args = {"model"}, .status = 0, .keys = "", .scratch = "scr_reprobit"},
    // A scratch data set named as the data set is refused before the data
    // set is touched (it used to be written over and then read back).
    {"err_scratchdsn", {"model"}, 1, ""},
    // How residuals may be shared: a probit residual that is not integrated
    // beside an integrated one of a continuous model, of a logit model, and
    // beside a continuous model that integrates another distribution; an
    // integratable distribution integrated out of one continuous model and
    // not out of another.
    {"err_probcontres", {"model"}, 1, ""},
    {"err_probotherres", {"model"}, 1, ""},
    {"err_contprobres", {"model"}, 1, ""},
    {"err_contintmix", {"model"}, 1, ""},
    // A probit and a continuous outcome with their own integrated
    // distributions: with several draws they cannot be nested; with one
    // draw each, the second is moved below the first and both outcomes
    // carry both draws.
    {"err_probcontdraws", {"model"}, 1, ""},
    // Draws of two distributions that are not nested: the draw matrix and
    // the hint naming the two outcomes and the two distributions.
    {"err_notnested", {"model"}, 1, ""},
    // Correlated probit outcomes, each with an integrated draw of its own:
    // no one node carries the draws of both.
    {"err_probgroup", {"model"}, 1, ""},
    {.name = "ok_probcont", .args = {"model"}, .status = 0, .keys = "", .scratch = "ok_probcont"},
    // Which observations are read: USEOBS = 2 ends the reading before the
    // observation that cannot be read; USEOBS <= 3 reads it before it ends;
    // USEID reads to the end. No observation left.
    {.name = "ok_useobs", .args = {"model"}, .status = 0, .keys = "", .scratch = "ok_useobs"},
    {"err_useobsle", {"model"}, 1, ""},
    {"err_useidread", {"model"}, 1, ""},
    {"err_noobs", {"model"}, 1, ""},
    // A named scratch data set in a folder that does not exist, and one
    // named as the control file.
    {"err_scratchdir", {"model"}, 1, ""},
    {"err_scratchctl", {"model"}, 1, ""},
    // Data errors of the binary, count and hazard classes.
    {"err_binoutcome", {"model"}, 1, ""},
    {"err_countoutcome", {"model"}, 1, ""},
    {"err_hazcensor", {"model"}, 1, ""},
    // Beside residuals integrated out of continuous models, a residual that
    // probit and continuous outcomes share without integrating it: the
    // probit means shift with the continuous residuals at every node.
    {"ok_crossed", {"model"}, 0, ""},
    // Two intercepts integrated out of probit outcomes and left in
    // continuous outcomes that a family residual links: the observation is
    // refused.
    {"err_condcoupled", {"model"}, 1, ""},
#ifdef WIDEKEZ_EXE
    {"wsfull_widekez", {"model"}, 1, "", WIDEKEZ_EXE, "wsfull", "expect.widekez"},
#endif
};

// The fixture in a namespace of its own: other tests of the program have a
// KezRun of their own.
namespace e2e {

class KezRun : public ::testing::TestWithParam<E2eCase> {};

TEST_P(KezRun, ScreenAndOutput) {
  const E2eCase& c = GetParam();
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "kez" / (c.folder ? c.folder : c.name);
  const std::string expect = c.expect;
  testutil::TempDir t(std::string("kez_e2e_") + c.name);
  const fs::path dir = t.dir / "run";
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(fixture)) {
    const std::string f = e.path().filename().string();
    if (f.rfind("expect", 0) != 0) fs::copy_file(e.path(), dir / f);
  }
  if (fs::exists(dir / "data.kzp")) {
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    std::string screen;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      return prepmain({"-r", "data"});
    });
    resetstdchannels();
    fs::current_path(here);
    ASSERT_EQ(st, 0) << screen;
  }
  const std::string ctl =
      fs::exists(dir / "model.kez") ? testutil::slurp((dir / "model.kez").string()) : "";
  const std::string data =
      fs::exists(dir / "data.dat") ? testutil::slurp((dir / "data.dat").string()) : "";

  put((t.dir / "keys").string(), c.keys);
  const int status = testutil::waitchild(
      testutil::startchild(c.exe, dir, c.args, t.dir / "keys", t.dir / "screen"));
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(testutil::maskedtimes(testutil::slurp((t.dir / "screen").string())),
            testutil::slurp((fixture / (expect + ".screen")).string()));
  if (fs::exists(fixture / (expect + ".out"))) {
    EXPECT_EQ(testutil::maskedtimes(testutil::slurp((dir / "model.out").string())),
              testutil::slurp((fixture / (expect + ".out")).string()));
  }
  if (c.scratch) {
    const fs::path gold = fs::path(KEZ_FIXTURES) / "scratch" / (std::string(c.scratch) + ".scr");
    const std::string got = testutil::slurp((dir / "scratch.scr").string());
    const std::string want = testutil::slurp(gold.string());
    // Binary texts: report where they part, not the bytes themselves.
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    EXPECT_TRUE(got == want) << "scratch.scr has " << got.size() << " bytes, " << gold << " has "
                             << want.size() << "; they differ from byte " << at;
  }
  if (!ctl.empty()) {
    EXPECT_EQ(testutil::slurp((dir / "model.kez").string()), ctl);
  }
  if (!data.empty()) {
    EXPECT_EQ(testutil::slurp((dir / "data.dat").string()), data);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KezRun, ::testing::ValuesIn(e2ecases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace e2e

// The demo: the pupils-in-schools example of examples/schools through
// kezprep and kez; the output file against its golden (dates and seconds
// masked) and read back by the key lines the post-estimation programs use.
TEST(KezDemo, SchoolsExample) {
  const fs::path src = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools";
  testutil::TempDir t("kez_demo");
  const fs::path dir = t.dir / "run";
  fs::create_directories(dir);
  for (const char* f : {"pupils.txt", "schools.kzp", "schools.kez"})
    fs::copy_file(src / f, dir / f);
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  std::string screen;
  const int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    return prepmain({"-r", "schools"});
  });
  resetstdchannels();
  fs::current_path(here);
  ASSERT_EQ(st, 0) << screen;
  put((t.dir / "keys").string(), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, dir, {"schools"}, t.dir / "keys", t.dir / "screen"));
  ASSERT_EQ(status, 0) << testutil::slurp((t.dir / "screen").string());
  const std::string out = testutil::maskedtimes(testutil::slurp((dir / "schools.out").string()));
  EXPECT_EQ(out,
            testutil::slurp((fs::path(KEZ_FIXTURES) / "kez" / "demo" / "schools.out").string()));
  const testutil::KeyRead k = testutil::readkeys(out);
  EXPECT_EQ(k.fault, "");
  EXPECT_EQ(k.nobs, 100);
  EXPECT_EQ(k.nparm, 5);
  EXPECT_EQ(k.rounds, 1);
  EXPECT_TRUE(k.converged);
  EXPECT_TRUE(k.havelnl);
  EXPECT_NEAR(k.lnl, -1974.8155, 1e-9);
  EXPECT_EQ(k.rows, 5);
}

}  // namespace
}  // namespace kez

#endif  // KEZ_EXE
