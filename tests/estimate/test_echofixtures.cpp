// Every control file of the estimation program's fixtures, read by the
// setup and both passes over its own data set and then echoed: a run that
// reaches the echo writes it whole, and no fixture ends in an internal-bug
// stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "estimate/run/echospec.h"
#include "estimate/run/estdrive.h"
#include "prep/prepmain.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool echoed = false;  // the passes ended and the echo ran
  int status = 0;
  std::string file, screen;
};

// Runs the control file of fixture folder `src` as kez would up to the end
// of the second pass, then the echo with statistics records that the data
// pass prepared but never fed.
Outcome runecho(const fs::path& src, const testutil::TempDir& t) {
  const fs::path dir = t.dir / src.filename();
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(src))
    if (e.path().filename().string().rfind("expect", 0) != 0)
      fs::copy_file(e.path(), dir / e.path().filename());
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  Outcome o;
  if (fs::exists(dir / "data.kzp")) {
    std::string prep;
    const int st = runprogram([&] {
      attachoutput(chscreen, &prep);
      return prepmain({"-r", "data"});
    });
    resetstdchannels();
    EXPECT_EQ(st, 0) << prep;
  }
  EstState st(kezworksize);
  std::vector<float> fval;
  std::vector<std::int32_t> fcnt;
  std::vector<double> spar, sspl;
  std::vector<char> names;
  std::string outfile;
  o.status = runprogram([&] {
    attachoutput(chscreen, &o.screen);
    st.versioncode = 10 * st.versioncode + 5;
    startup(st, {"model"});
    {
      CtlLine c(chctl);
      setupdrv(c, st.ws, st.set, st.lim, st.sz, st.setup);
      ctlpass2(c, st.ws, st.set, st.lim, st.sz, st.setup.ds, st.spec);
    }
    closech(chctl);
    closech(chout);
    attachoutput(chout, &o.file);
    o.echoed = true;
    const std::size_t slots = static_cast<std::size_t>(st.lim.maxfreqcat) *
                              static_cast<std::size_t>(st.lim.maxstatvar);
    fval.assign(slots, -99999.0f);
    fcnt.assign(slots, 0);
    spar.assign(5 * static_cast<std::size_t>(st.sz.nparext), 0.0);
    sspl.assign(5 * static_cast<std::size_t>(st.sz.nspline), 0.0);
    const std::int64_t maxdim = std::max<std::int64_t>(st.sz.maxdim, 1);
    names.assign(static_cast<std::size_t>(8 * maxdim * maxdim), ' ');
    DataSummary d;
    EchoData& e = d.echo;
    e.maxref = st.lim.maxref;
    e.maxxnode = st.lim.maxxnode;
    e.maxfreqcat = st.lim.maxfreqcat;
    e.maxstatvar = st.lim.maxstatvar;
    const DsnInfo& ds = st.setup.ds;
    e.nlev = ds.head.nlev;
    e.nvars = ds.head.nvars;
    e.dsvarcount = ds.dsvarcount;
    e.dsvarfirst = ds.dsvarfirst;
    e.names = &ds.names;
    // The records as the data pass prepares them before its first
    // observation.
    StatRecs sr;
    sr.n = st.lim.maxfreqcat;
    sr.nrec = st.lim.maxstatvar;
    sr.val = Table<float>(fval.data(), static_cast<std::int64_t>(fval.size()));
    sr.cnt = Table<std::int32_t>(fcnt.data(), static_cast<std::int64_t>(fcnt.size()));
    statsprep(sr, st.spec.t, st.spec.t.modeltype.size(), InfoLevels{1, 1});
    echorecs(e, sr);
    e.statpar = Table<double>(spar.data(), static_cast<std::int64_t>(spar.size()));
    e.statspl = Table<double>(sspl.data(), static_cast<std::int64_t>(sspl.size()));
    st.set.fileinfolvl = 5;
    st.set.debugflag = 1;
    echospec(st.spec.t, static_cast<std::int32_t>(st.sz.nstartval), maxdim, d, st.set,
             Table<char>(names.data(), static_cast<std::int64_t>(names.size())));
    return 0;
  });
  resetstdchannels();
  fs::current_path(here);
  return o;
}

TEST(EchoFixtures, EveryControlFileEchoesWithoutInternalBug) {
  testutil::TempDir t("kez_echofix");
  int echoed = 0;
  for (const auto& e : fs::directory_iterator(fs::path(KEZ_FIXTURES) / "kez")) {
    if (!fs::exists(e.path() / "model.kez")) continue;
    const Outcome o = runecho(e.path(), t);
    const std::string name = e.path().filename().string();
    EXPECT_EQ(o.file.find("internal bug"), std::string::npos) << name << "\n" << o.file;
    EXPECT_EQ(o.screen.find("internal bug"), std::string::npos) << name << "\n" << o.screen;
    if (!o.echoed) continue;
    ++echoed;
    EXPECT_EQ(o.status, 0) << name << "\n" << o.file;
    EXPECT_NE(o.file.find("The following models have been specified:"), std::string::npos)
        << name;
  }
  // ok_defparm, ok_defs, ok_models and example at least.
  EXPECT_GE(echoed, 4);
}

}  // namespace
}  // namespace kez
