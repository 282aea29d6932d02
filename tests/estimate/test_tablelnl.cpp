// The 8-decimal "Log Likelihood:" line of the table-format results: its
// field of 16 columns widens for a log-likelihood that does not fit, a blank
// kept after the key text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "estimate/run/estreport.h"

namespace kez {
namespace {

// The report of a one-parameter round with TABLE FORMAT at the given
// log-likelihood.
std::string tablereport(double lnl) {
  std::vector<double> val = {0.5};
  std::string names = "beta0   ";
  std::vector<std::int32_t> free = {1};
  std::vector<double> m1 = {-4.0}, m2 = {0.0}, w1 = {0.0}, w2 = {0.0}, w3 = {0.0};
  std::vector<char> fn(8, ' ');
  ReportIn in;
  in.n = 1;
  in.q = 1;
  in.converged = true;
  in.outopts = {5, 5, 0, 0, 0, 0, 1, 0, 0, 0};
  in.convcrit = {0.1, -1, -1, -1, 0.0123, 2.5e-7, 0.75, 1e-5};
  in.lnl = lnl;
  in.parval = Table<const double>(val.data(), 1);
  in.parname = Table<const char>(names.data(), 8);
  in.freeflag = Table<const std::int32_t>(free.data(), 1);
  in.m1 = m1.data();
  in.m2 = m2.data();
  in.w1 = w1.data();
  in.w2 = w2.data();
  in.w3 = w3.data();
  in.names = fn.data();
  std::string file, screen;
  PrevRound prev;
  const int st = runprogram([&] {
    attachoutput(chout, &file);
    attachoutput(chscreen, &screen);
    estreport(in, prev);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 0);
  return file;
}

TEST(TableFormat, LogLikelihoodFieldWidens) {
  const std::pair<double, const char*> cases[] = {
      {-1234.56789, "\nLog Likelihood:  -1234.56789000\n"},
      // A value that fills the 16 columns; grown ones keep a blank after
      // the key text.
      {-999999.99999999, "\nLog Likelihood:-999999.99999999\n"},
      {-2000000.0, "\nLog Likelihood: -2000000.00000000\n"},
      {-123456789012.5, "\nLog Likelihood: -123456789012.50000000\n"},
      {-14702597.26554114, "\nLog Likelihood: -14702597.26554114\n"},
      // Rounding that carries into a new digit.
      {-9999999.999999999, "\nLog Likelihood: -10000000.00000000\n"},
  };
  for (const auto& [lnl, line] : cases) {
    const std::string out = tablereport(lnl);
    ASSERT_NE(out.find("Results in table-format:"), std::string::npos);
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("Log Likelihood:*"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace kez
