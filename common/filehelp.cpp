// File helpers: the overwrite question, the backup copy with its naming
// rule, the free-channel counter, existence and open-channel queries and the
// "not found" message.
#include "common/filehelp.h"

#include <cerrno>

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

bool backsup(std::string_view name) {
  const std::string f = trimname(name);
  return bakname(f) != f && filekind(f) == Kind::regular && !lockmade(f);
}

namespace {

// The line that says the backup's name is another name of the file.
std::string selfbackupline(const std::string& f) {
  return "ERROR: '" + bakname(f) + "' is another name of '" + f +
         "'; the old file would be lost without a backup.";
}

}  // namespace

void refuseselfbackup(std::string_view name) {
  const std::string f = trimname(name);
  if (backsup(f) && samepath(f, bakname(f))) filestop(selfbackupline(f));
}

void refusesharedbackup(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty() || samepath(a, b) || !backsup(a) || !backsup(b)) return;
  const std::string bak = bakname(a);
  if (!samepath(bak, bakname(b))) return;
  filestop("ERROR: '" + a + "' and '" + b + "' would both be backed up to '" + bak +
           "'; choose another name for one of them.");
}

namespace {

// The line that says the backup cannot be made.
std::string nobackupline(const std::string& bak) {
  return "ERROR: unable to make the backup '" + bak + "'.";
}


// True when what the backup's name holds now may be replaced by a copy:
// nothing, or a regular file its owner has not kept from being written.
bool backupnamefree(const std::string& bak) {
  const FileStat old = statpath(bak);
  return old.kind == Kind::missing || (old.kind == Kind::regular && maywrite(bak));
}

// True when the backup's name may take a copy and its folder (the folder of
// the file a link names) takes a new file.
bool backupwritable(const std::string& bak) { return backupnamefree(bak) && folderwritable(bak); }

enum class Backup { made, kept, failed, changed, self };

// What became of a backup, and for one that failed the line that says why
// ("" where the failure says nothing more than the message).
struct Copied {
  Backup how;
  std::string cause;
};

// Copies f to its backup bak, which the run holds with f (a caller that
// holds neither, a test, has both held here).
Copied copybackup(const std::string& f, const std::string& bak) {
  if (!stillheld(f)) return {Backup::changed, {}};
  if (!backsup(f)) return {Backup::kept, {}};
  // A backup that is the file itself under another name would be lost
  // with it.
  if (samepath(f, bak)) return {Backup::self, {}};
  // Nor does an empty file replace a backup: a report a stopped run had
  // emptied would take the place of the only copy of the old one.
  if (statpath(f).size == 0 && filekind(bak) != Kind::missing) return {Backup::kept, {}};
  if (!backupnamefree(bak)) return {Backup::failed, {}};
  // The backup's name was held with the file, from what the file held then;
  // one that no longer names the file held is left alone. A file held
  // without its backup was held as one the run made: nothing of the user's
  // is lost, but no backup is made behind the run's plan either.
  if (isheld(bak)) {
    if (!stillheld(bak)) return {Backup::changed, {}};
  } else if (isheld(f)) {
    return {Backup::failed, {}};
  } else {
    for (const auto& [name, create] : {std::pair{f, false}, std::pair{bak, true}})
      if (std::string cause = lockrun(name, create); !cause.empty())
        return {Backup::failed, std::move(cause)};
  }
  int in = freeunit();
  if (!openfile(in, f, Access::read)) return {Backup::failed, resourceline(errno)};
  // The copy goes to a file beside the backup and replaces an old backup
  // only when complete.
  PendingFile copy;
  int out = freeunit();
  if (!copy.create(out, bak)) {
    const int err = errno;
    closech(in);
    return {Backup::failed, tempfault(bak, err)};
  }
  // The copy is held from its making: once renamed it is the backup the
  // run holds.
  // A failed read or write says why where its errno tells (a full disk,
  // the limit on the size of files): errno is cleared first, so that a
  // failure that sets none names no cause it did not have.
  errno = 0;
  bool ok = true;
  for (;;) {
    int b = getbyte(in);
    if (b == -1) break;
    if (b < 0 || putch(out, static_cast<char>(b)) != 0) {  // a read or write error
      ok = false;
      break;
    }
  }
  std::string cause = ok ? std::string() : writefault(errno);
  closech(in);
  if (!ok) return {Backup::failed, cause};
  if (!stillheld(bak)) return {Backup::changed, {}};
  errno = 0;
  if (!copy.keep(bak)) return {Backup::failed, writefault(errno)};
  return {Backup::made, {}};
}

}  // namespace

void nobackup(const std::string& bak, const std::string& cause) {
  filestop(nobackupline(bak), cause);
}

void refusebackup(std::string_view name) {
  const std::string f = trimname(name);
  const std::string bak = bakname(f);
  if (backsup(f) && !backupwritable(bak)) nobackup(bak);
}

void bakcopy(std::string_view name) {
  const std::string f = trimname(name);
  const std::string bak = bakname(f);
  const Copied c = copybackup(f, bak);
  switch (c.how) {
    case Backup::made:
    case Backup::kept:
      return;
    case Backup::failed:
      nobackup(bak, c.cause);
    case Backup::self:
      filestop(selfbackupline(f));
    case Backup::changed:
      keepsheld(f);
      keepsheld(bak);
      nobackup(bak);
  }
}

bool trybakcopy(std::string_view name) {
  const std::string f = trimname(name);
  const std::string bak = bakname(f);
  const Copied c = copybackup(f, bak);
  switch (c.how) {
    case Backup::made:
    case Backup::kept:
      return true;
    case Backup::failed:
      writeline(chscreen, nobackupline(bak));
      if (!c.cause.empty()) writeline(chscreen, c.cause);
      return false;
    case Backup::self:
      writeline(chscreen, selfbackupline(f));
      return false;
    case Backup::changed:
      writeline(chscreen, changedline(stillheld(f) ? bak : f));
      return false;
  }
  return false;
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
