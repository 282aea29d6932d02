// Test support for fits against other implementations: the built kez run
// on a control file of a fixture folder (over the data set kezprep makes
// there, in a fresh folder), and the output file read back: the
// log-likelihood of the last iteration line and of the first results table,
// the line naming the kind of standard errors, and the table's rows.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"
#include "tests/tempdir.h"

namespace kez::testutil {

// kez's log-likelihood at a peer's estimates (ref.est, ref.npar of them)
// within lnltol of lnl, and every element of its gradient there within
// gradtol of 0 (the peer's estimates are its maximum).
template <class Ref>
void expectpeermax(LikWorld& w, const Ref& ref, double lnl, double lnltol, double gradtol) {
  ASSERT_EQ(w.nparm(), ref.npar);
  const std::vector<double> est(ref.est, ref.est + ref.npar);
  const LikEval e = w.eval(100, est);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_LE(std::fabs(e.lnl - lnl), lnltol) << ref.folder << ": " << e.lnl << " against " << lnl;
  const LikEval g = w.eval(120, est);
  ASSERT_EQ(g.run.status, 0) << g.run.screen;
  for (int i = 0; i < ref.npar; ++i)
    EXPECT_LE(std::fabs(g.grad1[static_cast<std::size_t>(i)]), gradtol)
        << ref.folder << " gradient " << i + 1;
}

}  // namespace kez::testutil

#ifdef KEZ_EXE

namespace kez::testutil {

// One row of a results table (free parameters).
struct FitRow {
  std::string name;
  double est = 0.0, se = 0.0;
};

struct FitResults {
  bool converged = false;
  bool found = false;     // a results table
  double lnl = 0.0;       // its log-likelihood (4 decimals)
  std::string heading;    // the line naming the kind of standard errors
  bool iterfound = false;
  double lnliter = 0.0;   // the last iteration line's (6 decimals)
  std::vector<FitRow> rows;
};

inline FitResults fitresults(const std::string& out) {
  static const std::regex row(R"(^\s*[0-9]+\s+(\S+)\s+[TF]\s+(\S+)\s+(\S+)\s+\S+\s*$)");
  static const std::regex iter(R"(^ITERATION\s+[0-9]+\s+LOG-LIKELIHOOD:\s+(\S+)\s*$)");
  FitResults r;
  r.converged = out.find("ESTIMATION CONVERGED SUCCESSFULLY") != std::string::npos;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!r.found) {
      if (std::regex_match(line, m, iter)) {
        r.iterfound = true;
        r.lnliter = std::stod(m[1].str());
      } else if (line.rfind("Log Likelihood:", 0) == 0) {
        r.found = true;
        r.lnl = std::stod(line.substr(15));
        if (std::getline(in, line)) r.heading = line;
      }
      continue;
    }
    if (line.rfind("=====", 0) == 0 || line.rfind("-----", 0) == 0) break;
    if (std::regex_match(line, m, row))
      r.rows.push_back({m[1].str(), std::stod(m[2].str()), std::stod(m[3].str())});
  }
  return r;
}

// Runs kez on `ctl`.kez of the fixture folder in t's folder.
inline FitResults runfit(const TempDir& t, const std::filesystem::path& folder,
                         const std::string& ctl) {
  for (const auto& e : std::filesystem::directory_iterator(folder))
    std::filesystem::copy_file(e.path(), t.dir / e.path().filename());
  EXPECT_EQ(prepdataset(t, "data"), 0);
  put(t.file("keys"), "");
  const int status =
      waitchild(startchild(KEZ_EXE, t.dir, {ctl}, t.dir / "keys", t.dir / "screen"));
  EXPECT_EQ(status, 0) << slurp(t.file("screen"));
  return fitresults(slurp(t.file(ctl + ".out")));
}

// A fit's estimates within 1e-3 relative of the peer's (ref.npar rows);
// from row `signfree` on (1-based), the estimate's absolute value (a
// standard deviation identified up to its sign).
template <class Ref>
void expectpeerests(const FitResults& r, const Ref& ref, int signfree = 0) {
  ASSERT_EQ(r.rows.size(), static_cast<std::size_t>(ref.npar));
  for (int i = 0; i < ref.npar; ++i) {
    const FitRow& x = r.rows[static_cast<std::size_t>(i)];
    const double est = signfree > 0 && i + 1 >= signfree ? std::fabs(x.est) : x.est;
    EXPECT_LE(std::fabs(est - ref.est[i]), 1e-3 * std::fabs(ref.est[i]))
        << ref.folder << " " << x.name << ": " << x.est << " against " << ref.est[i];
  }
}

// A converged fit whose last iteration line's log-likelihood (six decimals)
// agrees with its table's and lies within 1e-5 of the peer's maximum lnl.
template <class Ref>
void expectpeerlnl(const FitResults& r, const Ref& ref, double lnl) {
  ASSERT_TRUE(r.found) << "no results table";
  ASSERT_TRUE(r.iterfound) << "no iteration line";
  EXPECT_TRUE(r.converged);
  // The last iteration's value is the table's, with more decimals.
  EXPECT_NEAR(r.lnliter, r.lnl, 5.1e-5);
  EXPECT_NEAR(r.lnliter, lnl, 1e-5) << ref.folder;
}

}  // namespace kez::testutil

#endif  // KEZ_EXE
