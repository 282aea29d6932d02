// Shared part of the estimation program's fuzz harnesses: the private folder,
// the data set made once by kezprep, the run in process through runprogram
// and the checks after every run.
//
// The control text under fuzzing names its own data set, scratch file and
// grid file. So that a run can neither write nor read outside the private
// folder (the harness may run as root), the file opens, removals, renames and
// mode changes of the program are refused during a run when their name is
// absolute or climbs out with "..": the program then sees a file it may not
// open, as it would for a folder without access rights.
#include "tests/fuzz/kezharness.h"
#include "tests/fuzz/fuzzfolder.h"
#include "tests/familydata.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "common/channels.h"
#include "common/clock.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"
#include "prep/prepmain.h"

namespace fs = std::filesystem;

namespace {

// True while the program runs; only then are names checked.
bool inrun = false;

// A name the program may use during a run: relative, and not climbing out.
bool allowed(const char* path) {
  return !inrun || path == nullptr || kezfuzz::staysinside(path);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int refuse() {
  errno = EACCES;
  return -1;
}

mode_t modearg(int flags, std::va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

// The program reaches files through open and stdio; these stand in front.
extern "C" {

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  std::va_list ap;
  va_start(ap, flags);
  const mode_t mode = modearg(flags, ap);
  va_end(ap);
  if (!allowed(path)) return refuse();
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  std::va_list ap;
  va_start(ap, flags);
  const mode_t mode = modearg(flags, ap);
  va_end(ap);
  if (!allowed(path)) return refuse();
  return real(path, flags, mode);
}

std::FILE* fopen(const char* path, const char* mode) {
  static auto real = next<std::FILE* (*)(const char*, const char*)>("fopen");
  if (!allowed(path)) {
    errno = EACCES;
    return nullptr;
  }
  return real(path, mode);
}

int remove(const char* path) {
  static auto real = next<int (*)(const char*)>("remove");
  return allowed(path) ? real(path) : refuse();
}

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  return allowed(path) ? real(path) : refuse();
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  return allowed(from) && allowed(to) ? real(from, to) : refuse();
}

int chmod(const char* path, mode_t mode) {
  static auto real = next<int (*)(const char*, mode_t)>("chmod");
  return allowed(path) ? real(path, mode) : refuse();
}

}  // extern "C"

namespace kezfuzz {

namespace {

const fs::path& privatefolder() { return kezfuzz::privatefolder("kezfuzz", 256, 512); }

void emptyfolder() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(privatefolder())) fs::remove_all(e.path(), ec);
}

void put(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] void fail(const std::string& what, int status, const std::string& screen) {
  std::error_code ec;
  fs::current_path(homedir(), ec);
  std::string msg = "\nkezfuzz: check failed: " + what + "\n  exit status " +
                    std::to_string(status) + "\n  screen:\n" + screen + "\n";
  std::fwrite(msg.data(), 1, msg.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

// The five families of tests/familydata.h, named by an ASCII DATA FILES
// statement of their own.
const std::string prepctl = std::string("ASCII DATA FILES = data.txt;\n") + kez::testutil::familylevels;
const char* const prepraw = kez::testutil::familyraw;

}  // namespace

const std::string& kezdataset() {
  static const std::string bytes = [] {
    const fs::path& dir = privatefolder();
    emptyfolder();
    put(dir / "data.kzp", prepctl);
    put(dir / "data.txt", prepraw);
    std::string screen;
    fs::current_path(dir);
    const int status = kez::runprogram([&] {
      kez::attachoutput(kez::chscreen, &screen);
      kez::attachinput(kez::chkeyboard, "");
      return kez::prepmain({"-r", "data"});
    });
    kez::resetstdchannels();
    fs::current_path(homedir());
    if (status != 0) fail("kezprep could not make the data set", status, screen);
    return slurp(dir / "data.dat");
  }();
  return bytes;
}

void runkez(const std::string& ctl, const std::string& dat) {
  const fs::path& dir = privatefolder();
  emptyfolder();
  put(dir / "model.kez", ctl);
  if (!dat.empty()) {
    put(dir / "data.dat", dat);
    put(dir / "model.dat", dat);
  }

  int status = 0;
  std::string screen;
  kez::setclock([] { return 1796113507.0; });
  fs::current_path(dir);
  inrun = true;
  status = kez::runprogram([&] {
    kez::attachoutput(kez::chscreen, &screen);
    kez::attachinput(kez::chkeyboard, "");
    return kez::estmain({"model"}, kez::kezworksize);
  });
  kez::resetstdchannels();
  inrun = false;
  kez::setclock({});
  const std::string out = slurp(dir / "model.out");
  fs::current_path(homedir());

  // With KEZFUZZ_VERBOSE set, each run tells how it ended (for triage).
  if (std::getenv("KEZFUZZ_VERBOSE") != nullptr) {
    std::string msg = "kezfuzz: status " + std::to_string(status) + "\n" + screen + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
  }

  if (status != 0 && status != 1) fail("exit status other than 0 or 1", status, screen);
  // (A control text that holds the line itself may see it echoed.)
  if (!hasbugline(ctl, false) && (hasbugline(screen, true) || hasbugline(out, true)))
    fail("internal-bug stop", status, screen);
}

}  // namespace kezfuzz
