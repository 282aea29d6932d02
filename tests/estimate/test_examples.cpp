// The bundled examples under examples/, each run as a user runs it: its raw
// data, kezprep control file and kez control file copied into a fresh
// folder, kezprep and then kez run there. The key lines of the output file
// (title, observation counts, parameter counts, the final banner, the
// convergence criteria and the results table; dates and seconds masked)
// against the golden tests/fixtures/examples/<folder>.keys, and the fit
// against an independent reference (exampleref.h): the estimates within
// 1e-3 relative and the maximised log-likelihood within 1e-5 (for the joint
// example also within 1e-5 of the exact log-likelihood).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/exampleref.h"
#include "tests/estimate/keylines.h"
#include "tests/estimate/peerrun.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;
using exampleref::ExampleRef;
using testutil::slurp;
using testutil::TempDir;

const fs::path examples = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples";

// Dates and elapsed seconds, the texts that change from run to run.
bool startswith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// The lines a reader of the report looks at first: the title, the
// observation note, the parameter counts, the final banner and everything
// from the convergence criteria to the end.
std::string keylines(const std::string& out) {
  std::istringstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::string keys;
  bool note = false, tail = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (startswith(l, "Note: the number of observations")) note = true;
    if (startswith(l, "Convergence based on:")) tail = true;
    const bool banner = l.find("ESTIMATION CONVERGED SUCCESSFULLY") != std::string::npos ||
                        l.find("ESTIMATION FAILED TO CONVERGE") != std::string::npos;
    if (i == 1 || note || tail || banner || startswith(l, "Number of parameters"))
      keys += l + "\n";
    if (note && l.empty()) note = false;
  }
  return keys;
}

// The golden tests/fixtures/examples/<name>; with KEZ_GOLDEN_WRITE set in
// the environment it is written from `got` instead (read every renewed file).
std::string examplegolden(const std::string& name, const std::string& got) {
  const std::string path = std::string(KEZ_FIXTURES) + "/examples/" + name;
  if (std::getenv("KEZ_GOLDEN_WRITE") != nullptr) {
    testutil::put(path, got);
    return got;
  }
  return slurp(path);
}

// Copies the example's files into t's folder, runs kezprep and kez there and
// returns kez's output file, dates and seconds masked.
std::string runexample(const TempDir& t, const ExampleRef& ref) {
  const std::string stem = ref.stem;
  for (const auto& e : fs::directory_iterator(examples / ref.folder)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".txt" || ext == ".kzp" || ext == ".kez")
      fs::copy_file(e.path(), t.dir / e.path().filename());
  }
  EXPECT_EQ(testutil::prepdataset(t, stem), 0);
  testutil::put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {stem}, t.dir / "keys", t.dir / "screen"));
  EXPECT_EQ(status, 0) << slurp(t.file("screen"));
  return testutil::maskedtimes(slurp(t.file(stem + ".out")));
}

class Example : public ::testing::TestWithParam<const ExampleRef*> {};

TEST_P(Example, KeyLinesAndReference) {
  const ExampleRef& ref = *GetParam();
  TempDir t(std::string("kez_example_") + ref.folder);
  const std::string out = runexample(t, ref);

  EXPECT_EQ(keylines(out), examplegolden(std::string(ref.folder) + ".keys", keylines(out)));
  const testutil::KeyRead k = testutil::readkeys(out);
  EXPECT_EQ(k.fault, "");
  EXPECT_TRUE(k.converged);
  EXPECT_TRUE(k.havelnl);

  const testutil::FitResults r = testutil::fitresults(out);
  testutil::expectpeerlnl(r, ref, ref.lnl);
  testutil::expectpeerests(r, ref);
  // The continuous outcomes in closed form and the binary outcomes'
  // effect integrated given them: the fixed rule's value is the exact
  // likelihood at the printed digits.
  if (&ref == &exampleref::joint) EXPECT_NEAR(r.lnliter, exampleref::joint_exactlnl, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, ::testing::ValuesIn(exampleref::all),
                         [](const auto& info) { return std::string(info.param->folder); });

}  // namespace
}  // namespace kez

#endif  // KEZ_EXE
