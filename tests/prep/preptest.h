// Helpers of the kezprep tests: a fresh working folder for each test (the
// program works with names relative to it), small file helpers and an
// in-process run of kezprep with the screen and keyboard captured.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/filesafe.h"
#include "common/runend.h"
#include "prep/prepmain.h"
#include "prep/prepout.h"
#include "prep/prepstate.h"
#include "tests/tempdir.h"

namespace preptest {

namespace fs = std::filesystem;

using kez::testutil::put;
using kez::testutil::slurp;

// Makes a fresh folder the working folder for the test's lifetime and puts
// the old one back afterwards.
struct WorkDir {
  fs::path old, dir;
  WorkDir() {
    old = fs::current_path();
    dir = fs::temp_directory_path() /
          ("kez_prepu_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~WorkDir() {
    kez::closeall();
    // A run cut short inside the test keeps its names held; the next test
    // of this process starts as a new run would.
    kez::releaseruns();
    fs::current_path(old);
    fs::remove_all(dir);
  }
  // Names of the files in the folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
};

// Runs kezprep in process on the arguments with the keyboard input; returns
// the exit status and the screen. The state keeps the run's tables.
inline int runprep(kez::PrepState& st, const std::vector<std::string>& args,
                   std::string& screen, const std::string& keys = "") {
  int status = kez::runprogram([&] {
    kez::attachoutput(kez::chscreen, &screen);
    kez::attachinput(kez::chkeyboard, keys);
    return kez::prepmain(st, args);
  });
  kez::resetstdchannels();
  return status;
}

// The same up to the data pass: the command line, the output files and the
// control text, leaving the input files open and the data set unwritten. The
// summary file, as far as it was written, takes its name as after a stop.
inline int runsetup(kez::PrepState& st, const std::vector<std::string>& args,
                    std::string& screen, const std::string& keys = "") {
  int status = kez::runprogram([&] {
    kez::attachoutput(kez::chscreen, &screen);
    kez::attachinput(kez::chkeyboard, keys);
    kez::OutputGuard guard(st);
    kez::prepsetup(st, args);
    return 0;
  });
  kez::resetstdchannels();
  return status;
}

}  // namespace preptest
