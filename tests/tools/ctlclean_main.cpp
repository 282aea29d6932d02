// Developer driver: cleans a control file and prints the cleaned text on the
// screen after any message of the pre-processor.
//   ctlclean_dev [-m macrofile] file
#include <string>

#include "common/channels.h"
#include "common/preproc.h"
#include "common/runend.h"

int main(int argc, char** argv) {
  using namespace kez;
  return runprogram([&] {
    std::string ctl, mac;
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      if (a == "-m" && i + 1 < argc)
        mac = argv[++i];
      else
        ctl = a;
    }
    if (ctl.empty()) {
      writeline(chscreen, "usage: ctlclean_dev [-m macrofile] file");
      return 2;
    }
    ctlclean(ctl, mac, chctl);
    std::string rec;
    while (readline(chctl, rec) == Rd::ok) writeline(chscreen, rec);
    return 0;
  });
}
