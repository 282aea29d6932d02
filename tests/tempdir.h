// Test support shared by every test folder: a temporary folder per test that
// is removed afterwards (with every channel closed first), and whole-file
// reading and writing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "common/channels.h"

namespace kez::testutil {

struct TempDir {
  std::filesystem::path dir;
  explicit TempDir(const std::string& prefix = "kez") {
    // A parameterised test's name holds a '/' ("Run/3"): kept, it would make
    // a folder inside a folder, and only the inner one would be removed.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    dir = std::filesystem::temp_directory_path() /
          (prefix + "_" + std::to_string(::getpid()) + "_" + test);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~TempDir() {
    closeall();
    std::filesystem::remove_all(dir);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (dir / name).string(); }
};

// Writes text to a file, creating its folder when needed.
inline void put(const std::string& path, const std::string& text) {
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream(path, std::ios::binary) << text;
}

// The whole content of a file ("" when it cannot be read).
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a folder with its content ("-> target" for a symbolic
// link), and with modes its permission bits too: two states of a folder
// compare equal only when no file in it was made, removed or changed.
inline std::map<std::string, std::string> folderstate(const std::filesystem::path& dir,
                                                      bool modes) {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (std::filesystem::is_symlink(e.symlink_status())) {
      m[n] = "-> " + std::filesystem::read_symlink(e.path()).string();
    } else {
      m[n] = slurp(e.path().string());
      if (modes)
        m[n] += "|" + std::to_string(static_cast<unsigned>(
                          std::filesystem::status(e.path()).permissions()));
    }
  }
  return m;
}

// The names of a folder state, to show which files differ.
inline std::string foldernames(const std::map<std::string, std::string>& m) {
  std::string r;
  for (const auto& [name, body] : m) r += name + " ";
  return r;
}

}  // namespace kez::testutil
