// File helpers: the overwrite question, the backup copy with its naming
// rule, the free-channel counter, existence and open-channel queries and the
// "not found" message.
#include "common/filehelp.h"

#include <sys/stat.h>

#include "common/channels.h"
#include "common/filesafe.h"
#include "common/runend.h"

namespace kez {

namespace {

// The run-wide free-channel counter; it only grows.
int& unitcounter() {
  static int next = 20;
  return next;
}

// Consecutive failed keyboard reads after which the question is given up:
// a read error on the keyboard does not go away by asking again.
constexpr int maxreaderrors = 3;

// The question is asked at most this many times; then the answer is no.
constexpr int maxaskings = 10;

// Characters of an answer line read at once; only the first one counts, and
// a longer line goes on as the next answer.
constexpr std::size_t answerlen = 256;

// The question ends without an answer: its open line is ended and the
// screen says why the run stops.
[[noreturn]] void noanswer(const std::string& why) {
  writeline(chscreen, "");
  writeline(chscreen, why);
  endrun(1);
}

}  // namespace

std::string trimname(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  return std::string(name.substr(0, n));
}

bool askyesno(std::string_view prompt) {
  int errors = 0;
  for (int asked = 1; asked <= maxaskings; ++asked) {
    writetext(chscreen, prompt, false);
    std::string answer;
    questionopen(true);
    Rd st = readline(chkeyboard, answer, answerlen);
    questionopen(false);
    if (st == Rd::eof) {
      // No answer will come: as a no, and the screen says so.
      noanswer("ERROR: no answer (end of input); nothing was replaced.");
    }
    if (st == Rd::error) {
      // The keyboard cannot be read (a folder, a failing device).
      if (++errors >= maxreaderrors) break;
      continue;
    }
    errors = 0;
    char c = answer.empty() ? ' ' : answer[0];
    if (c == 'y' || c == 'Y') return true;
    if (c == 'n' || c == 'N') return false;
  }
  // No answer was read, or none that was yes or no, however often asked.
  noanswer("ERROR: no answer; nothing was replaced.");
}

void askoverwr(std::string_view name) {
  writeline(chscreen, "WARNING: '" + trimname(name) + "' already exists;");
  if (!askyesno("         do you wish to overwrite it? (Y/N) ")) endrun(1);
}

std::string bakname(std::string_view name) {
  std::string f = trimname(name);
  std::size_t slash = f.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = f.find('.', base);
  if (dot == std::string::npos) return f + ".bak";
  return f.substr(0, dot + 1) + "bak";
}

namespace {

// True when the run would back the file up: it exists and its backup name
// names another file.
bool backedup(const std::string& name) {
  return fexists(name) && !samepath(name, bakname(name));
}

}  // namespace

void refusesharedbackup(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty() || samepath(a, b) || !backedup(a) || !backedup(b)) return;
  const std::string bak = bakname(a);
  if (!samepath(bak, bakname(b))) return;
  filestop("ERROR: '" + a + "' and '" + b + "' would both be backed up to '" + bak +
           "'; choose another name for one of them.");
}

namespace {

// The backup cannot be made: the run stops before the original is touched.
[[noreturn]] void nobackup(const std::string& bak) {
  filestop("ERROR: unable to make the backup '" + bak + "'.");
}

}  // namespace

void bakcopy(std::string_view name) {
  std::string f = trimname(name);
  std::string bak = bakname(f);
  // Regular files only: a device or a FIFO never ends, and a directory has
  // no bytes to copy (the callers refuse to write over such a name). A file
  // whose backup name is its own name (or another name of the same file) is
  // not backed up.
  if (filekind(f) != Kind::regular || samepath(f, bak)) return;
  // An empty file the run made to hold the name is nothing of the user's:
  // backing it up would only empty the user's backup.
  if (lockmade(f)) return;
  // Nor does an empty file replace a backup: a report a stopped run had
  // emptied would take the place of the only copy of the old one.
  if (struct stat sb {}; ::stat(f.c_str(), &sb) == 0 && sb.st_size == 0 &&
                         filekind(bak) != Kind::missing)
    return;
  // The backup takes the place of a regular file only, and of none that its
  // owner has kept from being written.
  const FileStat old = statpath(bak);
  if (old.kind != Kind::missing && (old.kind != Kind::regular || !maywrite(bak))) nobackup(bak);
  // The run holds the backup's name before it copies onto it: another run
  // that writes a file of that name stops, or this one does. (A missing
  // backup is held by an empty file, which goes when the run stops first.)
  lockrun(bak, true);
  int in = freeunit();
  if (!openfile(in, f, Access::read)) nobackup(bak);
  // The copy goes to a file beside the backup and replaces an old backup
  // only when complete.
  PendingFile copy;
  int out = freeunit();
  if (!copy.create(out, bak)) {
    closech(in);
    nobackup(bak);
  }
  // The copy is held too: once renamed it is the backup the run holds.
  lockrun(copy.path(), false);
  bool ok = true;
  for (;;) {
    int b = getbyte(in);
    if (b == -1) break;
    if (b < 0 || putch(out, static_cast<char>(b)) != 0) {  // a read or write error
      ok = false;
      break;
    }
  }
  closech(in);
  if (!ok) nobackup(bak);
  keepsheld(bak);
  if (!copy.keep(bak)) nobackup(bak);
}

int freeunit() {
  int& next = unitcounter();
  while (isopen(next)) ++next;
  return next;
}

int fexists(std::string_view name) { return pathexists(trimname(name)) ? 1 : 0; }

int isunitopen(int ch) { return isopen(ch) ? 1 : 0; }

void msgnotfound(int ch, std::string_view name) {
  writeline(ch, "ERROR: '" + trimname(name) + "' not found.");
}

int putch(int ch, char c) { return putbyte(ch, static_cast<unsigned char>(c)) ? 0 : 1; }

int isreadonly(int) { return 0; }

}  // namespace kez
