// The private folder of a fuzz harness and the internal-bug search that
// every harness runs over what the programs wrote.
#include "tests/fuzz/fuzzfolder.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace kezfuzz {

namespace {

const char* const bugtext = "ERROR:  the program detected an internal bug.";

fs::path& folder() {
  static fs::path f;
  return f;
}

fs::path& home() {
  static fs::path h;
  return h;
}

void removefolder() {
  if (folder().empty()) return;
  std::error_code ec;
  fs::remove_all(folder(), ec);
}

}  // namespace

// The search compares byte by byte, out of sight of the fuzzer's comparison
// hooks: a fuzzer that learnt the line would write it into an input (control
// text, raw data, a data set's values) that the programs' error messages echo.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
bool hasbugline(const std::string& text, bool ownline) {
  const std::size_t n = std::strlen(bugtext);
  for (std::size_t i = 0; i + n <= text.size(); ++i) {
    if (ownline && i > 0 && text[i - 1] != '\n') continue;
    std::size_t j = 0;
    while (j < n && text[i + j] == bugtext[j]) ++j;
    if (j == n && (!ownline || i + n == text.size() || text[i + n] == '\n')) return true;
  }
  return false;
}

const fs::path& privatefolder(const char* tag, int mmapmb, int trimmb) {
  if (folder().empty()) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(tag) + "_XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror((std::string(tag) + ": mkdtemp").c_str());
      std::abort();
    }
    folder() = tmpl;
    home() = fs::current_path();
    std::atexit(removefolder);
    ::mallopt(M_MMAP_THRESHOLD, mmapmb << 20);
    ::mallopt(M_TRIM_THRESHOLD, trimmb << 20);
  }
  return folder();
}

const fs::path& homedir() { return home(); }

bool staysinside(std::string_view p) {
  if (!p.empty() && p.front() == '/') return false;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (p.substr(i, j - i) == "..") return false;
    i = j + 1;
  }
  return true;
}

}  // namespace kezfuzz
