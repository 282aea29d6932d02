// Data sets for the estimation program's tests, made by kezprep itself in
// the test's folder from a control text and raw data.
#pragma once

#include <filesystem>
#include <string>

#include "common/channels.h"
#include "common/runend.h"
#include "prep/prepmain.h"
#include "tests/tempdir.h"

namespace kez::testutil {

// Runs kezprep on <stem>.kzp in dir; returns its exit status.
inline int prepdataset(const TempDir& t, const std::string& stem) {
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(t.dir);
  std::string screen;
  const int status = runprogram([&] {
    attachoutput(chscreen, &screen);
    return prepmain({"-r", stem});
  });
  resetstdchannels();
  std::filesystem::current_path(here);
  return status;
}

// Writes <stem>.kzp and the raw data file data.txt into dir and runs kezprep
// there; returns its exit status (the data set is <stem>.dat).
inline int makedataset(const TempDir& t, const std::string& stem, const std::string& kzp,
                       const std::string& raw) {
  put(t.file(stem + ".kzp"), "ASCII DATA FILES = data.txt;\n" + kzp);
  put(t.file("data.txt"), raw);
  return prepdataset(t, stem);
}

// Three levels: families (region, income), children (age, girl) and their
// visits (month, weight); observations 1001 (two children), 1002 (one).
inline int families(const TempDir& t, const std::string& stem = "fam") {
  return makedataset(t, stem,
                     "LEVEL 1 VAR = region income;\n"
                     "LEVEL 2 VAR = age girl;\n"
                     "LEVEL 3 VAR = month weight;\n",
                     "1001 2 1 30000 4 1 3 12 3 18\n"
                     "1001 1 1 30000 6 0 5 20\n"
                     "1002 1 2 41000 2 1 7 11\n");
}

}  // namespace kez::testutil
