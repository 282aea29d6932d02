// Reports whose fields grow, written by kez and read back by the readers: a
// binary logit beside fixed parameters whose values round into a new digit
// at the report writer's last digit (through resgrid, update -f, the rerun
// and chicmp), and a model of 1001 parameters whose rows are numbered from
// 1000 on (through chicmp; resgrid and update stop at their own limits).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/tempdir.h"

#if defined(RESGRID_EXE) && defined(UPDATE_EXE) && defined(CHICMP_EXE) && defined(KEZ_EXE) && \
    defined(KEZPREP_EXE)

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;
using kez::testutil::TempDir;

namespace grownfields {
namespace {

using kez::testutil::ProgRun;

ProgRun run(const char* exe, const fs::path& dir, const std::vector<std::string>& args) {
  return kez::testutil::runtoend(exe, dir, args);
}

const char* const readerror = "ERROR or END-OF-FILE encountered while reading";

class GrownFields : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path src = fs::path(KEZ_FIXTURES) / "lik" / "logit";
    for (const char* f : {"data.kzp", "data.txt"}) fs::copy_file(src / f, t.dir / f);
    ASSERT_EQ(run(KEZPREP_EXE, t.dir, {"-r", "data"}).status, 0);
  }
  // The logit of y on x1 and x2 with the given further definitions and
  // starting values; g2 free or fixed at 0.
  void control(const std::string& name, const std::string& defs, const std::string& values,
               bool g2free = true) {
    put((t.dir / (name + ".kez")).string(),
        "DSN = data;\n"
        "OPTION TABLE FORMAT;\n"
        "OPTION STARTING VALUE FORMAT;\n"
        "DEFINE PARAMETER b0;\n"
        "DEFINE REGRESSOR SET x; VAR = x1 x2;\n" +
            defs +
            "LOGIT MODEL; OUTCOME = y; MODEL = PAR b0 + REGSET x;\n"
            "STARTING VALUES;\n"
            "  b0 T -0.5 g1 T 1 g2 " +
            (g2free ? "T 0.8" : "F 0") + "\n" + values + ";\n");
  }
  // kez on control file `name`, which must end normally; its report.
  std::string kez(const std::string& name) {
    const ProgRun r = run(KEZ_EXE, t.dir, {"-r", name});
    EXPECT_EQ(r.status, 0) << r.screen;
    return slurp((t.dir / (name + ".out")).string());
  }
  // chicmp on the nested and the full run: the test of one restriction.
  void expectchicmp(const std::string& small, const std::string& full) {
    const ProgRun c = run(CHICMP_EXE, t.dir, {small, full});
    EXPECT_EQ(c.status, 0) << c.screen;
    EXPECT_NE(c.screen.find("With 1 degrees of freedom, P(chi2 > 2*"), std::string::npos)
        << c.screen;
  }
  TempDir t;
};

const char* const carrydefs =
    "DEFINE PARAMETER bz;\n"
    "DEFINE PARAMETER bn;\n"
    "DEFINE PARAMETER bp;\n";
const char* const carryvalues =
    "  bz F 9999999999.95 bn F -9999999999.95 bp F 99999999999.5\n";

TEST_F(GrownFields, CarriedEstimatesAreWrittenAndReadBack) {
  control("carry", carrydefs, carryvalues);
  control("nested", carrydefs, carryvalues, false);
  const std::string rows =
      "  4  bz          F     10000000000.\n"
      "  5  bn          F    -10000000000.\n"
      "  6  bp          F     1.000000E+11\n";
  const std::string first = kez("carry");
  EXPECT_NE(first.find(rows + "\n"), std::string::npos) << first;
  // The starting-values listing keeps a blank before each grown value; the
  // block for a new control file writes the powers of ten.
  EXPECT_NE(first.find("\n  4  bz         F 9999999999.950001\n"
                       "  5  bn         F -9999999999.950001\n"
                       "  6  bp         F 99999999999.500000\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("\nbz          F   10000000000.\n"
                       "bn          F  -10000000000.\n"
                       "bp          F   1.000000E+11\n;\n"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("****"), std::string::npos) << first;
  kez("nested");

  const ProgRun g = run(RESGRID_EXE, t.dir, {"-c", "carry"});
  ASSERT_EQ(g.status, 0) << g.screen;
  for (const char* cell : {"\nbz,10000000000.0000\n", "\nbn,-10000000000.0000\n",
                           "\nbp,100000000000.0000\n"})
    EXPECT_NE(g.screen.find(cell), std::string::npos) << cell << g.screen;
  expectchicmp("nested", "carry");

  // update -f writes the values back; the rerun reads them and reports the
  // same rows.
  const ProgRun u = run(UPDATE_EXE, t.dir, {"-f", "carry"});
  ASSERT_EQ(u.status, 0) << u.screen;
  const std::string ctl = slurp((t.dir / "carry.kez").string());
  EXPECT_NE(ctl.find("\nbz          F    10000000000.\n"
                     "bn          F   -10000000000.\n"
                     "bp          F    1.000000E+11\n"),
            std::string::npos)
      << ctl;
  const std::string second = kez("carry");
  EXPECT_NE(second.find(rows + "\n"), std::string::npos) << second;
}

TEST_F(GrownFields, RowNumbersFromOneThousand) {
  // b0, g1, g2 and a vector of 998 fixed parameters nothing uses: 1001.
  std::string values;
  for (int i = 1; i <= 998; ++i) values += "  z" + std::to_string(i) + " F 0\n";
  const std::string defs = "DEFINE VECTOR z; DIMENSION = 998; INCREASING = NO;\n";
  control("big", defs, values);
  control("bignest", defs, values, false);
  const std::string out = kez("big");
  EXPECT_NE(out.find("\n999  z996       F      0.000000\n"
                     "1000  z997       F      0.000000\n"
                     "1001  z998       F      0.000000\n"),
            std::string::npos);
  EXPECT_NE(out.find("\n999  z996        F              0.0\n"
                     "1000  z997        F              0.0\n"
                     "1001  z998        F              0.0\n\n"),
            std::string::npos);
  EXPECT_EQ(out.find("***  "), std::string::npos);
  kez("bignest");
  expectchicmp("bignest", "big");
  // resgrid and update take at most 600 and 500 parameters: they stop at
  // their limits, not at a row they cannot read.
  const ProgRun g = run(RESGRID_EXE, t.dir, {"big"});
  EXPECT_EQ(g.status, 1);
  EXPECT_NE(g.screen.find("ERROR: maximum number of parameters (600) is exceeded."),
            std::string::npos)
      << g.screen;
  const ProgRun u = run(UPDATE_EXE, t.dir, {"-f", "big"});
  EXPECT_EQ(u.status, 1);
  EXPECT_NE(u.screen.find("ERROR: maximum number of parameters (500) is exceeded."),
            std::string::npos)
      << u.screen;
  EXPECT_EQ(g.screen.find(readerror), std::string::npos);
  EXPECT_EQ(u.screen.find(readerror), std::string::npos);
}

}  // namespace
}  // namespace grownfields

#endif
