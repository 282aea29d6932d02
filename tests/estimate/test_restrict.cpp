// Parameter domain checks: each domain code, the increasing-vector round
// rule, the Cholesky block rule, and the message of the first violation.
#include <gtest/gtest.h>

#include <vector>

#include "estimate/ctl/restrict.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

// The flag starts at -1, so a call that never returns a flag keeps -1.
struct Check {
  int flag = -1;
  testutil::CtlRun run;
};

// Masks default to 1 for every parameter and rounds to 1. The info levels are fixed at {5, 3}, so
// each message goes to both the file and the screen.
Check check(std::vector<std::int32_t> codes, std::vector<double> values,
            std::vector<std::int32_t> masks = {}, int rounds = 1) {
  if (masks.empty()) masks.assign(codes.size(), 1);
  std::string names;
  for (std::size_t i = 0; i < codes.size(); ++i)
    names += ("p" + std::to_string(i + 1) + "       ").substr(0, 8);
  Check c;
  const auto n = static_cast<std::int64_t>(codes.size());
  c.run = testutil::runctl("", [&] {
    c.flag = chkrestrict(Table<const std::int32_t>(masks.data(), n),
                         Table<const std::int32_t>(codes.data(), n), rounds,
                         Table<const double>(values.data(), n),
                         Table<const char>(names.data(), 8 * n), {5, 3});
  });
  return c;
}

// Only p1's message appears, although p2 and p3 are also checked. The run status stays 0, so a
// violation is reported through the flag without ending the run. Zero prints as ".0".
TEST(ChkRestrict, FirstViolationOnly) {
  Check c = check({1, 2, 3}, {0.0, -1.0, 1.0});
  EXPECT_EQ(c.flag, 1);
  EXPECT_EQ(c.run.status, 0);
  const std::string msg =
      "\nERROR:  parameter 'p1' is initialized at .0;\n        it must be strictly positive.\n";
  EXPECT_EQ(c.run.screen, msg);
  EXPECT_EQ(c.run.file, msg);
}

// The cases show code 0 taking any value, 1 strictly positive, 2 between -1 and 1, and 3 between 0
// and 1. Code 41 starts an increasing vector and 4 continues it; code 5 marks a Cholesky block.
// Within the block {5, 5, 0}, p2 = 0.0 fails as not strictly positive and p3 = -1.0 fails the
// range test.
TEST(ChkRestrict, DomainsAndTheirTexts) {
  struct {
    std::vector<std::int32_t> codes;
    std::vector<double> values;
    std::string screen;
  } const t[] = {
      {{0, 1, 2, 3}, {-7, 1e-300, -0.999, 0.001}, ""},
      {{2},
       {1.5},
       "\nERROR:  parameter 'p1' is initialized at 1.5;\n        it must be between -1 and 1.\n"},
      {{0, 3},
       {5, 0.0},
       "\nERROR:  parameter 'p2' is initialized at .0;\n        it must be between 0 and 1.\n"},
      {{41, 4, 4},
       {1, 2, 2},
       "\nERROR:  parameter 'p3' is initialized at 2.0;\n        it must be larger than p2.\n"},
      {{41, 4, 4}, {1, 2, 3}, ""},
      // A Cholesky block of dimension 2 passes; the parameter after it fails.
      {{5, 5, 0, 1},
       {1.0, 0.5, 0.9, -1},
       "\nERROR:  parameter 'p4' is initialized at -1.0;\n        it must be strictly positive.\n"},
      {{5, 5, 0},
       {1.0, 0.5, -1.0},
       "\nERROR:  parameter 'p3' is initialized at -1.0;\n        it must be between -1 and 1.\n"},
      {{5, 5, 0},
       {1.0, 0.0, 0.5},
       "\nERROR:  parameter 'p2' is initialized at .0;\n        it must be strictly positive.\n"},
      {{}, {}, ""},
  };
  for (const auto& k : t) {
    Check c = check(k.codes, k.values);
    // The flag is 1 exactly when a message is expected; the empty parameter list gives 0.
    EXPECT_EQ(c.flag, k.screen.empty() ? 0 : 1) << k.screen;
    EXPECT_EQ(c.run.screen, k.screen);
  }
}

TEST(ChkRestrict, RoundsOfIncreasingVectorsAndCholeskyBlocks) {
  // The fixed p2 sits between the estimated p1 and p3, and the message names p1.
  Check c = check({41, 4, 4}, {1, 2, 3}, {1, 0, 1});
  EXPECT_EQ(c.flag, 1);
  EXPECT_EQ(c.run.screen,
            "\nERROR:  parameter 'p1' is part of a strictly increasing vector.\n"
            "If it is estimated, all subsequent parameters of that same set must\n"
            "also be estimated.\n");
  // Estimated in round 2 only, with the element after it fixed there.
  c = check({41, 4}, {1, 2}, {2, 1}, 2);
  // With two rounds, p1 is estimated in round 2 while p2 is not, so the check fails.
  EXPECT_EQ(c.flag, 1);
  c = check({41, 4}, {1, 2}, {2, 1}, 1);  // round 2 is not tested
  EXPECT_EQ(c.flag, 0);

  // p3 is fixed while p1 and p2 are estimated, and the message names p1 together with the
  // offending p3.
  c = check({5, 5, 0}, {1, 1, 0.5}, {1, 1, 0});
  EXPECT_EQ(c.flag, 1);
  EXPECT_EQ(c.run.screen,
            "\nERROR:  all parameters related to a distribution which is estimated\n"
            "using a Cholesky decomposition must either all be estimated or all\n"
            "be fixed.  This is not the case for p1 and p3.\n");
}

}  // namespace
}  // namespace kez
