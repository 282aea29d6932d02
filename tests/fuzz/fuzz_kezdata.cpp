// Fuzz harness of the estimation program's data-set reader: the first byte
// of the input chooses one of a few fixed control files (a digit names it);
// the rest is the binary data set 'data.dat' that the control file reads.
// kez runs in process, as its main runs it, in a private folder: setup, the
// data pass over the data set, the report before the run and a short
// estimation. Checks after every run:
// - the exit status is 0 or 1;
// - the internal-bug stop did not happen (screen and output file);
// - a run that ends with status 1 says ERROR on the screen;
// - a run that ends with status 0 did not report a non-finite estimate or
//   log-likelihood as converged.
// A failed check writes what it found to standard error and aborts, so that
// libFuzzer keeps the input and a replay of a corpus fails.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"
#include "tests/fuzz/fuzzfolder.h"

namespace fs = std::filesystem;

namespace {

// The control files. Each names the data set 'data' and keeps the
// estimation short; the variables are those of tests/fuzz/kezdata/*.kzp,
// from which the corpus's data sets were made.
#define SHORT "OPTION ITERATIONS = 2;\nDSN = data;\n"

const std::vector<std::string>& setups() {
  static const std::vector<std::string> s = {
      // 0: one level, a continuous and a probit model.
      SHORT
      "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "CONTINUOUS MODEL; OUTCOME = y;\n  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_IID, REF=e);\n"
      "PROBIT MODEL; OUTCOME = d; MODEL = PAR b1 * x;\n"
      "STARTING VALUES; b0 T 0 b1 T 0 sd T 1;\n",
      // 1: three levels, seven kinds of model.
      SHORT
      "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
      "DEFINE VECTOR cuts; DIM = 2; INCREASING;\n"
      "DEFINE REGRESSOR SET child; VAR = age girl;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "DEFINE SPLINE dur; NODES = 0 20;\n"
      "CONTINUOUS MODEL; KEEP IF weight > 0;\n"
      "  OUTCOME = LOG(weight);\n"
      "  MODEL = PAR b0 + REGSET child + RES(DRAW=_IID, REF=e);\n"
      "PROBIT MODEL; OUTCOME = girl; MODEL = PAR b1 * age;\n"
      "ORDERED LOGIT MODEL; DENOMINATOR;\n"
      "  OUTCOMES = girl (girl+1); THRESHOLDS = cuts; MODEL = REGSET child;\n"
      "POISSON MODEL; OUTCOME = month; EXPOSURE = ; INCIDENCE = EXP(PAR b0);\n"
      "HAZARD MODEL; CENSOR = girl; DURATION = (age+girl-1) age; TIMEMARKS = month;\n"
      "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1;\n"
      "TOBIT MODEL; OUTCOME = income; LOWER LIMIT = 0;\n"
      "  MODEL = PAR b0 + RES(DRAW=_IID, REF=e);\n"
      "MULTINOMIAL LOGIT MODEL; OUTCOME = region; MODEL 1 = PAR b0; MODEL 2 = PAR b1;\n"
      "STARTING VALUES;\n"
      "  b0 T 1 b1 T 0 c1 T -1 c2 T 1 g1 T 0 g2 T 0 sd T 1 h1 T 0 h2 T 0 h3 T 0;\n",
      // 2: two levels, a random-effects probit with case weights.
      "OPTION WEIGHT = wt;\n" SHORT
      "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 3; NAME = u;\n"
      "PROBIT MODEL; OUTCOME = y;\n"
      "  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=region, REF=u);\n"
      "STARTING VALUES; b0 T 0 b1 T 0 sd T 1;\n",
      // 3: two levels, a Tobit model with two limits, a hazard model
      // without time marks and a negative binomial model.
      SHORT
      "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
      "DEFINE PARAMETER a;\nDEFINE SPLINE dur; NODES = 3;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "TOBIT MODEL; OUTCOME = y; LOWER LIMIT = lo; UPPER LIMIT = 10;\n"
      "  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_IID, REF=e);\n"
      "HAZARD MODEL; CENSOR = cens; DURATION = start stop;\n"
      "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1 * x;\n"
      "NEGATIVE BINOMIAL MODEL; OUTCOME = n; DISPERSION = EXP(PAR a);\n"
      "  INCIDENCE = EXP(PAR b0 + PAR b1 * x);\n"
      "STARTING VALUES; b0 T 0 b1 T 0 sd T 1 h1 T 0 h2 T 0 a T 1;\n",
      // 4: two levels, an ordered probit and a multinomial logit.
      SHORT
      "DEFINE PARAMETER b1;\nDEFINE VECTOR cuts; DIM = 2; INCREASING;\n"
      "DEFINE PARAMETER a1;\nDEFINE PARAMETER a2;\nDEFINE PARAMETER c1;\n"
      "ORDERED PROBIT MODEL;\n"
      "  OUTCOMES = (grade-1) grade; THRESHOLDS = cuts; MODEL = PAR b1 * x;\n"
      "MULTINOMIAL LOGIT MODEL; OUTCOME = choice;\n"
      "  MODEL 1 = PAR a1 + PAR c1 * x;\n  MODEL 2 = PAR a2;\n"
      "STARTING VALUES; b1 T 0 k1 T -1 k2 T 1 a1 T 0 a2 T 0 c1 T 0;\n",
  };
  return s;
}

#undef SHORT

using kezfuzz::homedir;

bool hasbugline(const std::string& text) { return kezfuzz::hasbugline(text, false); }

const fs::path& privatefolder() { return kezfuzz::privatefolder("kezdata", 64, 256); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] void fail(const std::string& what, int status, const std::string& screen,
                       const std::string& out) {
  std::error_code ec;
  fs::current_path(homedir(), ec);
  std::string msg = "\nfuzz_kezdata: check failed: " + what + "\n  exit status " +
                    std::to_string(status) + "\n  screen:\n" + screen + "\n  output file:\n" +
                    out + "\n";
  std::fwrite(msg.data(), 1, msg.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

// A converged run's result tables: no estimate, standard error or
// log-likelihood that is not a number (the criteria above them may hold
// Infinity: a relative change from 0).
bool reportsnonfinite(const std::string& out) {
  std::size_t from = out.find("ESTIMATION CONVERGED SUCCESSFULLY");
  if (from == std::string::npos) return false;
  for (;;) {
    from = out.find("\nLog Likelihood:", from);
    if (from == std::string::npos) return false;
    std::size_t to = out.find("\n=", from + 1);
    if (to == std::string::npos) to = out.size();
    const std::string table = out.substr(from, to - from);
    for (const char* bad : {"NaN", "Infinity"})
      if (table.find(bad) != std::string::npos) return true;
    from = to;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Any byte chooses a setup; the digits '0'..'4' choose setups 0..4.
  const std::string& ctl = setups()[(data[0] + 2u) % setups().size()];
  const fs::path& dir = privatefolder();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path(), ec);
  {
    std::ofstream c(dir / "run.kez", std::ios::binary);
    c << ctl;
    std::ofstream d(dir / "data.dat", std::ios::binary);
    d.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
  }

  std::string screen;
  kez::setclock([] { return 1796113507.0; });
  fs::current_path(dir);
  const int status = kez::runprogram([&] {
    kez::attachoutput(kez::chscreen, &screen);
    kez::attachinput(kez::chkeyboard, "");
    return kez::estmain({"run"}, kez::kezworksize);
  });
  kez::resetstdchannels();
  fs::current_path(homedir());
  const std::string out = slurp(dir / "run.out");

  if (std::getenv("KEZFUZZ_VERBOSE") != nullptr) {
    std::string msg = "fuzz_kezdata: status " + std::to_string(status) + "\n" + screen + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
  }
  if (status != 0 && status != 1) fail("exit status other than 0 or 1", status, screen, out);
  if (hasbugline(screen) || hasbugline(out)) fail("internal-bug stop", status, screen, out);
  if (status == 1 && screen.find("ERROR") == std::string::npos)
    fail("status 1 without an ERROR on the screen", status, screen, out);
  if (status == 0 && reportsnonfinite(out))
    fail("a non-finite result reported as converged", status, screen, out);
  return 0;
}
