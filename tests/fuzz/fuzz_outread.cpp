// Fuzz harness of the output-file reader: the input, after its first byte,
// is an output file of the estimation program, x.out in a private folder.
// resgrid (with options the first byte chooses), chicmp and update -f run on
// it in process, update against a fixed control file x.kez beside it. Every
// run must end with status 0 or 1 and never reach the internal-bug stop;
// update must leave no temporary file, and must leave the control file as it
// was unless it ended normally, when the file ends in a new block.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "post/chicmp.h"
#include "post/resgrid.h"
#include "post/update.h"

namespace {

namespace fs = std::filesystem;

const char* const control =
    "DSN = d;\n/* An old block, commented out:\nSTARTING VALUES;\n  beta T 1; */\n"
    "DEFINE PARAMETER alpha;\nSTARTING VALUES;\n  alpha T 0.5 beta F 1;\n";

// Option sets of resgrid, one chosen per input.
const std::vector<std::vector<std::string>> gridopts = {
    {}, {"-p"}, {"-t", "-c"}, {"-2"}, {"-NS"}, {"-ns", "-s"}, {"-10", "-p", "-c"}, {"-0"},
};

// The private folder, in memory where the system offers it: every run
// writes, syncs and removes a few files.
std::string privatedir() {
  std::error_code ec;
  const fs::path parent =
      fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string base = (parent / "kezfuzz_outread.XXXXXX").string();
  if (!mkdtemp(base.data())) std::abort();
  static std::string made;
  made = base;
  std::atexit([] {
    std::error_code e;
    fs::remove_all(made, e);
  });
  return base;
}

void put(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

[[noreturn]] void failcheck(const char* what, const std::string& screen) {
  std::fprintf(stderr, "fuzz_outread: %s\n--- screen ---\n%s\n", what, screen.c_str());
  std::abort();
}

// Runs one program in process with the screen kept and an empty keyboard.
int run(const std::function<int()>& body, std::string& screen) {
  const int st = kez::runprogram([&] {
    kez::attachoutput(kez::chscreen, &screen);
    kez::attachinput(kez::chkeyboard, "");
    return body();
  });
  kez::resetstdchannels();
  kez::closeall();
  if (st != 0 && st != 1) failcheck("exit status neither 0 nor 1", screen);
  if (screen.find("internal bug") != std::string::npos) failcheck("internal-bug stop", screen);
  return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string dir = privatedir();
  const std::string out = dir + "/x.out", ctl = dir + "/x.kez";
  for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
  put(out, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  put(ctl, control);

  std::string screen;
  std::vector<std::string> args = gridopts[data[0] % gridopts.size()];
  args.push_back(out);
  run([&] { return kez::gridmain(args); }, screen);

  screen.clear();
  run([&] { return kez::chimain({out, out}); }, screen);

  screen.clear();
  const int st = run([&] { return kez::updmain({"-f", ctl}); }, screen);
  const std::string now = slurp(ctl);
  if (st != 0 && now != control) failcheck("control file changed by a failed update", screen);
  if (st == 0 && (now.size() < 2 || now.compare(now.size() - 2, 2, ";\n") != 0))
    failcheck("updated control file without its block", screen);
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != "x.out" && n != "x.kez" && n != "x.bak") failcheck(("stray file " + n).c_str(), screen);
  }
  return 0;
}
