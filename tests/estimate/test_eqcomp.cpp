// The compiled equations against the interpreter of the mapped lists: every
// likelihood fixture, and models that mix equations the compiler takes with
// equations it leaves to the interpreter (products of parameters, loaded
// residuals), evaluated both ways must give the same log-likelihood,
// gradients and outer products to the bit; the equations left to the
// interpreter must also agree with central differences.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimate/lik/eqcomp.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// A pass over the world's cases whose equations are all interpreted.
struct Interpreted : testutil::OtherPass {
  explicit Interpreted(LikWorld& w) : OtherPass(w, [](PassSpec& spec) { spec.interpret = true; }) {}
};

// Codes 100 and 111 at x both ways: the same bits everywhere.
void sameboth(LikWorld& w, Interpreted& in, const std::vector<double>& x, const std::string& at) {
  for (const int code : {100, 111}) {
    const LikEval a = w.eval(code, x);
    const LikEval b = in.eval(code, x);
    ASSERT_EQ(a.run.status, 0) << at << a.run.screen;
    ASSERT_EQ(b.run.status, 0) << at << b.run.screen;
    testutil::expectsamebits(a, b, at + " code " + std::to_string(code));
  }
}

// Every fixture of the likelihood references, both ways.
TEST(CompiledEquations, FixturesAgreeWithTheInterpreter) {
  const std::filesystem::path root(KEZ_FIXTURES);
  int runs = 0;
  for (const char* sub : {"lik", "integ", "closed"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / sub)) {
      if (!std::filesystem::exists(entry.path() / "model.kez")) continue;
      const std::string at = std::string(sub) + "/" + entry.path().filename().string();
      TempDir t;
      LikWorld w(t, entry.path());
      ASSERT_TRUE(w.ready()) << at << w.messages();
      Interpreted in(w);
      ASSERT_TRUE(in.ready()) << at << in.messages();
      for (const auto& x : testutil::startandmoved(w)) sameboth(w, in, x, at);
      ++runs;
    }
  }
  EXPECT_GT(runs, 20);
}

// A random-intercept probit with a plain equation beside a logit whose
// equation holds a product of two parameters and a residual loaded by a
// parameter; and the same without the residual (the road of one node).
struct MixedCase {
  const char* name;
  const char* control;
};

const MixedCase mixed[] = {
    {"integrated",
     "DSN = data;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a;\n"
     "DEFINE PARAMETER c;\nDEFINE PARAMETER lam;\n"
     "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 8;\n"
     "  NAME = u;\n"
     "PROBIT MODEL; OUTCOME = y;\n"
     "  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=_id, REF=u);\n"
     "LOGIT MODEL; OUTCOME = x > 0;\n"
     "  MODEL = PAR a - PAR a * PAR c * z + PAR lam * INTRES(DRAW=_id, REF=u);\n"
     "STARTING VALUES;\n"
     "  b0 T -0.3 b1 T 0.5 a T 0.2 c T 0.7 lam T 0.6 su T 0.9;\n"},
    {"one node",
     "DSN = data;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a;\n"
     "DEFINE PARAMETER c;\n"
     "PROBIT MODEL; OUTCOME = y;\n"
     "  MODEL = PAR b0 + PAR b1 * x;\n"
     "LOGIT MODEL; OUTCOME = x > 0;\n"
     "  MODEL = PAR a - PAR a * PAR c * z + PAR c * z;\n"
     "STARTING VALUES;\n"
     "  b0 T -0.3 b1 T 0.5 a T 0.2 c T 0.7;\n"},
    {"runs",
     "DSN = data;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER b2;\n"
     "DEFINE PARAMETER c;\nDEFINE PARAMETER d;\nDEFINE PARAMETER e;\n"
     "LOGIT MODEL; OUTCOME = y;\n"
     "  MODEL = PAR b0 + PAR b1 * x + PAR b2 * z;\n"
     "PROBIT MODEL; OUTCOME = x > 0;\n"
     "  MODEL = PAR c - PAR d * z - PAR e * y + PAR b1 * PAR c * y;\n"
     "STARTING VALUES;\n"
     "  b0 T -0.3 b1 T 0.5 b2 T -0.4 c T 0.2 d T 0.7 e T 0.3;\n"},
};

TEST(CompiledEquations, MixedCasesAgreeAndTheInterpretedOnesAreRight) {
  const std::filesystem::path data = std::filesystem::path(KEZ_FIXTURES) / "integ" / "probit";
  for (const MixedCase& m : mixed) {
    TempDir t;
    for (const char* f : {"data.kzp", "data.txt"})
      std::filesystem::copy_file(data / f, t.dir / f);
    ASSERT_EQ(testutil::prepdataset(t, "data"), 0);
    LikWorld w(t, "data", m.control);
    ASSERT_TRUE(w.ready()) << m.name << w.messages();
    Interpreted in(w);
    ASSERT_TRUE(in.ready()) << m.name << in.messages();
    for (const auto& x : testutil::startandmoved(w)) sameboth(w, in, x, m.name);
    // Central differences of the log-likelihood: right on both roads.
    testutil::gradcheck(w, testutil::startandmoved(w)[1]);
  }
}

// One list compiled on its own: the map, nvals stored values (all x), the
// equation's first value at v, six parameter slots and two distributions
// (one of one dimension, one of two).
struct OneEq {
  CompEq eq;
  std::vector<CompTerm> terms;
};
OneEq compileone(const std::vector<std::int32_t>& map, int nvals, std::int64_t v, float x) {
  static const std::int32_t dimv[2] = {1, 2};
  ScrHead h{};
  std::vector<float> vals(static_cast<std::size_t>(nvals), x);
  CaseView c;
  c.h = &h;
  c.mapmoel = Table<const std::int32_t>(map.data(), static_cast<std::int64_t>(map.size()));
  c.casevals = Table<const float>(vals.data(), static_cast<std::int64_t>(vals.size()));
  OneEq r;
  r.eq = compeq(c, 1, v, 6, Table<const std::int32_t>(dimv, 2), r.terms, InfoLevels{1, 1});
  return r;
}

// The compiler's verdict per equation: which lists it takes and which it
// leaves, and the spans it records for both.
TEST(CompiledEquations, WhatCompiles) {
  struct Row {
    std::vector<std::int32_t> map;
    int nvals;
    int nterms;  // -1: left to the interpreter
    int dc;
    int n01;
  };
  const std::vector<Row> rows = {
      // A parameter, a parameter times a value, an inner product of two.
      {{-3, 1, 2, 1, -3, -2, 2, 2, 9, -3, 1, 3, 3, 2, -99}, 3, 3, 3, 0},
      // The value first, then the parameter.
      {{-3, 2, 9, 2, 4, -99}, 1, 1, 1, 0},
      // The standard normal residual: a flag, no term.
      {{-3, 1, 2, 1, -7, 1, 7, 9999, -99}, 0, 1, 0, 1},
      // A residual element alone; one outside its distribution's
      // dimensions, or of no distribution.
      {{-3, 1, 2, 1, -7, -1, 7, 1, 1, 1, -99}, 0, 2, 0, 0},
      {{-3, 1, 2, 1, -7, -1, 7, 1, 3, 1, -99}, 0, -1, 0, 0},
      {{-3, 1, 2, 1, -7, -1, 7, 3, 1, 1, -99}, 0, -1, 0, 0},
      // Parameters times values that follow on one another: one run; a
      // change of sign, a gap in the parameters, or a parameter alone
      // between them starts a new term.
      {{-3, 2, 2, 1, 9, -3, 2, 2, 2, 9, -3, 2, 9, 2, 3, -99}, 3, 1, 3, 0},
      {{-3, 2, 2, 1, 9, -3, -2, 2, 2, 9, -99}, 2, 2, 2, 0},
      {{-3, 2, 2, 1, 9, -3, 2, 2, 3, 9, -99}, 2, 2, 2, 0},
      {{-3, 2, 2, 1, 9, -3, 1, 2, 4, -3, 2, 2, 2, 9, -99}, 2, 3, 2, 0},
      // A product of two parameters; a value alone; a loaded residual.
      {{-3, 2, 2, 1, 2, 2, -99}, 0, -1, 0, 0},
      {{-3, 1, 2, 1, -3, -1, 9, -99}, 1, -1, 1, 0},
      {{-7, 2, 2, 1, 7, 1, 1, 1, -99}, 0, -1, 0, 0},
      // A parameter slot outside the run's.
      {{-3, 1, 2, 9, -99}, 0, -1, 0, 0},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const OneEq one = compileone(row.map, row.nvals + 1, 1, 0.5f);
    const CompEq& e = one.eq;
    EXPECT_EQ(e.nterms, row.nterms) << "row " << r;
    EXPECT_EQ(e.dm, static_cast<std::int32_t>(row.map.size())) << "row " << r;
    EXPECT_EQ(e.dc, row.dc) << "row " << r;
    EXPECT_EQ(e.n01, row.n01) << "row " << r;
    EXPECT_EQ(static_cast<int>(one.terms.size()), row.nterms < 0 ? 0 : row.nterms) << "row " << r;
  }
  // A run: its first parameter and value, its length.
  {
    const OneEq one =
        compileone({-3, 2, 2, 1, 9, -3, 2, 2, 2, 9, -3, 2, 9, 2, 3, -99}, 5, 2, 1.0f);
    const std::vector<CompTerm>& terms = one.terms;
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].slot, 1);
    EXPECT_EQ(terms[0].n, 3);
    EXPECT_EQ(terms[0].val, 1 | comprun);
  }
  // The signs and spans of the first row's terms.
  {
    const OneEq one =
        compileone({-3, 1, 2, 1, -3, -2, 2, 2, 9, -3, 1, 3, 3, 2, -99}, 4, 2, 1.0f);
    const std::vector<CompTerm>& terms = one.terms;
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].slot, 1);
    EXPECT_EQ(terms[0].n, 1);
    EXPECT_EQ(terms[0].val, 0);
    EXPECT_EQ(terms[1].slot, 2);
    EXPECT_EQ(terms[1].n, -1);  // subtracted
    EXPECT_EQ(terms[1].val, 1);  // the equation's first value
    EXPECT_EQ(terms[2].slot, 3);
    EXPECT_EQ(terms[2].n, 2);
    EXPECT_EQ(terms[2].val, 2);
  }
  // A residual term: its element of the draws and its distribution and sign
  // (the second dimension of the fourth draw of distribution 2, subtracted).
  {
    const OneEq one = compileone({-3, 1, 2, 1, -7, -1, 7, 2, 2, 4, -99}, 2, 1, 1.0f);
    const std::vector<CompTerm>& terms = one.terms;
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1].n, 0);
    EXPECT_EQ(terms[1].slot, 8);  // (4 - 1) x 2 + 2
    EXPECT_EQ(compresid(terms[1]), 2);
    EXPECT_EQ(compsign(terms[1]), -1);
  }
}

}  // namespace
}  // namespace kez
