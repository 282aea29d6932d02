// The log-likelihood and gradient of some hundreds of generated models
// (tests/oracles/genmodels.py: every outcome class but the hazard, one to
// three data levels, integrated and non-integrated residuals, correlated
// blocks, MODEL statements in shuffled order) against the generator's own
// brute-force evaluation of each model's mathematics, held in
// fixtures/genmodels.txt. Every model either agrees, within 1e-8 in the
// log-likelihood and 1e-6 relative in every gradient element, or fails the
// evaluation with the message the generator expects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// One generated model as the fixture holds it.
struct GenModel {
  int seed = 0;
  // "ok"; "nan <text>": the evaluation fails with a message holding the
  // text; "stop <text>": the data pass stops with it.
  std::string expect;
  // Outcomes evaluated together whose integrated distributions no outcome
  // uses together: the data pass may instead stop with this text.
  std::string orstop;
  std::string kzp, raw, kez;
  std::vector<double> par, grad;
  double lnl = 0.0;
};

std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  std::string w;
  while (in >> w) v.push_back(std::stod(w));
  return v;
}

// The models of the fixture: sections opened by "@@ <name> [value]" lines.
// KEZ_GENMODELS names another file of the same form (to replay a model
// being minimised).
std::vector<GenModel> readmodels() {
  const char* other = std::getenv("KEZ_GENMODELS");
  std::ifstream in(other != nullptr ? std::filesystem::path(other)
                                    : std::filesystem::path(KEZ_FIXTURES) / "genmodels.txt");
  std::vector<GenModel> all;
  GenModel m;
  std::string line, *text = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("@@ ", 0) != 0) {
      if (text != nullptr) *text += line + "\n";
      continue;
    }
    const std::string key = line.substr(3, line.find(' ', 3) - 3);
    const std::string value = line.size() > 4 + key.size() ? line.substr(4 + key.size()) : "";
    text = nullptr;
    if (key == "model") {
      m = GenModel();
      m.seed = std::stoi(value);
    } else if (key == "expect") {
      m.expect = value;
    } else if (key == "orstop") {
      m.orstop = value;
    } else if (key == "kzp") {
      text = &m.kzp;
    } else if (key == "raw") {
      text = &m.raw;
    } else if (key == "kez") {
      text = &m.kez;
    } else if (key == "par") {
      m.par = numbers(value);
    } else if (key == "lnl") {
      m.lnl = std::stod(value);
    } else if (key == "grad") {
      m.grad = numbers(value);
    } else if (key == "end") {
      all.push_back(m);
    }
  }
  return all;
}

const std::vector<GenModel>& fixturemodels() {
  static const std::vector<GenModel> all = readmodels();
  return all;
}

// Models that disagree through a fault already known, by seed. A listed
// model must still disagree: once it agrees it is taken off the list.
const std::map<int, const char*>& knowndisagreements() {
  // None today. Interleaved probit blocks of several units, a correlated
  // pair evaluated at the wrong draw and the derivative by a conditioning
  // loading (seeds 187, 188, 237, 331, 5003-5042) all agree now.
  static const std::map<int, const char*> known = {};
  return known;
}

// What is wrong with the evaluation of m: "" when it agrees.
std::string disagreement(const GenModel& m) {
  TempDir t;
  LikWorld w(t, "data", m.kzp, m.raw, m.kez);
  const std::string message = m.expect.substr(m.expect.find(' ') + 1);
  if (m.expect.rfind("stop ", 0) == 0) {
    if (!w.ready() && w.messages().find(message) != std::string::npos) return "";
    return "expected the data pass to stop with \"" + message + "\"\n" +
           (w.ready() ? std::string("it went through\n") : w.messages());
  }
  if (!w.ready() && !m.orstop.empty() && w.messages().find(m.orstop) != std::string::npos)
    return "";
  if (!w.ready()) return "not evaluated:\n" + w.messages();
  if (static_cast<std::size_t>(w.nparm()) != m.par.size())
    return "the program has " + std::to_string(w.nparm()) + " parameters";
  const LikEval e = w.eval(120, m.par);
  if (e.run.status != 0) return "the evaluation stopped the run:\n" + e.run.screen;
  if (m.expect != "ok") {
    if (std::isnan(e.lnl) && e.run.screen.find(message) != std::string::npos) return "";
    std::ostringstream s;
    s << "expected a failed evaluation with \"" << message << "\"; log-likelihood "
      << e.lnl << "\n" << e.run.screen;
    return s.str();
  }
  std::ostringstream s;
  s.precision(17);
  if (!(std::fabs(e.lnl - m.lnl) <= 1e-8))
    s << "log-likelihood " << e.lnl << " against " << m.lnl << "\n";
  for (std::size_t i = 0; i < m.grad.size(); ++i) {
    const double want = m.grad[i];
    if (!(std::fabs(e.grad1[i] - want) <= 1e-6 * std::max(1.0, std::fabs(want))))
      s << "gradient " << i + 1 << ": " << e.grad1[i] << " against " << want << "\n";
  }
  if (!s.str().empty() && !e.run.screen.empty()) s << e.run.screen;
  return s.str();
}

// The fixture is replayed in shards, so that the runner can spread them.
constexpr int kshards = 24;

class GenModels : public ::testing::TestWithParam<int> {};

TEST(GenModelsFixture, HoldsEnoughModels) {
  EXPECT_GE(fixturemodels().size(), 300u);
  for (const auto& [seed, why] : knowndisagreements()) {
    bool found = false;
    for (const GenModel& m : fixturemodels()) found = found || m.seed == seed;
    EXPECT_TRUE(found) << "known disagreement " << seed << " is not in the fixture";
  }
}

TEST_P(GenModels, AgreeWithTheReference) {
  const std::vector<GenModel>& all = fixturemodels();
  for (std::size_t k = static_cast<std::size_t>(GetParam()); k < all.size(); k += kshards) {
    const GenModel& m = all[k];
    const std::string why = disagreement(m);
    const auto known = knowndisagreements().find(m.seed);
    if (known == knowndisagreements().end())
      EXPECT_EQ(why, "") << "generated model " << m.seed << " (tests/oracles/genmodels.py --seed "
                         << m.seed << "):\n"
                         << m.kez;
    else
      EXPECT_NE(why, "") << "generated model " << m.seed << " now agrees (" << known->second
                         << "): remove it from the list of known disagreements";
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, GenModels, ::testing::Range(0, kshards));

}  // namespace
}  // namespace kez
