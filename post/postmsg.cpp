// Shared pieces of the post-estimation programs.
#include "post/postmsg.h"

#include "common/channels.h"
#include "common/filesafe.h"
#include "common/fixfmt.h"

namespace kez {

bool readable(const std::string& name) { return filekind(name) == Kind::regular; }

std::string mintext(double v, int d) {
  std::string t = fixtext(v, 400, d);
  std::size_t a = t.find_first_not_of(' ');
  return a == std::string::npos ? t : t.substr(a);
}

int intwidth(double v, int d) {
  std::string t = mintext(v, d);
  std::size_t p = t.find('.');
  int w = static_cast<int>(p == std::string::npos ? t.size() : p);
  return w < 1 ? 1 : w;
}

void say(std::string_view text) { writeline(chscreen, text); }

}  // namespace kez
