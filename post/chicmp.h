// chicmp: the likelihood-ratio test between two runs of nested
// specifications, from their output files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kez {

// One run as the test sees it: the file name as opened, the number of
// parameters estimated in the last round reached, the log-likelihood, and
// the observations it was fitted to.
struct ChiRun {
  std::string name;
  std::int32_t npar = 0;
  double lnl = 0;
  std::string dataset;       // the data set's name as the report gives it
  std::int64_t obsused = 0;  // observations used
};

// Runs chicmp on the command-line arguments (without the program name).
int chimain(const std::vector<std::string>& args);

// Resolves the argument (argument + ".out", else the argument itself) and
// opens it on channel 4; the not-found stop when neither exists.
std::string chiname(const std::string& arg);

// The two summary lines and the test (or the equal-count and nesting stops).
void lrreport(const ChiRun& a, const ChiRun& b);

}  // namespace kez
