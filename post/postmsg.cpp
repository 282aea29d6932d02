// Shared pieces of the post-estimation programs.
#include "post/postmsg.h"

#include <csignal>
#include <cstdio>

#include "common/channels.h"
#include "common/filesafe.h"
#include "common/fixfmt.h"
#include "common/runend.h"

namespace kez {

bool readable(const std::string& name) { return filekind(name) == Kind::regular; }

std::string mintext(double v, int d) {
  // The field is wider than any finite value's text needs.
  std::string t = fixtext(v, 400, d);
  std::size_t a = t.find_first_not_of(' ');
  return a == std::string::npos ? t : t.substr(a);
}

std::string growtext(double v, int w, int d) {
  std::string t = mintext(v, d);
  if (static_cast<int>(t.size()) < w) t.insert(0, static_cast<std::size_t>(w) - t.size(), ' ');
  return t;
}

int intwidth(double v, int d) {
  std::string t = mintext(v, d);
  std::size_t p = t.find('.');
  int w = static_cast<int>(p == std::string::npos ? t.size() : p);
  return w < 1 ? 1 : w;
}

void impossiblevalue(const std::string& name, std::int64_t line, std::string_view what,
                     std::string_view text) {
  say("ERROR: line " + std::to_string(line) + " of '" + name + "' holds an impossible " +
      std::string(what) + ": " + std::string(text));
  endrun(1);
}

void say(std::string_view text) {
  // The guard's action, when one is set, runs at the failed flush.
  if (!writeline(chscreen, text)) flushch(chscreen);
}

namespace {

// The screen itself failed: the message goes to standard error.
void tablefailed() {
  std::fputs("ERROR: the table could not be written.\n", stderr);
  std::fflush(stderr);
}

}  // namespace

void guardtable() {
  // A reader that has quit (a pipe into a pager) is a failed write like a
  // full disk, with its message, rather than a silent end by the signal:
  // these programs replace no file that the signal would have to clear up.
  std::signal(SIGPIPE, SIG_IGN);
  setfailaction(chscreen, [] {
    tablefailed();
    endrun(1);
  });
}

int tableend(int status) {
  if (std::fclose(stdout) != 0 && status == 0) {
    tablefailed();
    return 1;
  }
  return status;
}

}  // namespace kez
