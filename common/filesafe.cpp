// File safety: names, identity, checked writes, files that replace others
// only when complete, and the signal handler that removes unfinished files.
// The handler only reads the record of held files, which changes only while
// the signals wait, and calls write, lstat, unlink and _exit, which are safe
// inside a signal handler.
#include "common/filesafe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "common/fsstep.h"
#include "common/runend.h"

namespace kez {

namespace {

// What the run holds, one entry per name: the name as given, the file a
// write to it reaches (a symbolic link resolved once, when the name was
// held), the identity of the file held under that name (device and inode)
// and the descriptor that carries its lock (-1 when the lock is carried by
// the entry of another name of the same file: one process never locks one
// file twice). Every check of a name compares it with its own entry, never
// with whichever file the run holds.
//
// The list is also the one record of the files the run made and removes at
// a stop: a placeholder (made empty to hold a name, removed while it is
// still that empty file) and a file that is to take another's place
// (PendingFile, under its temporary name, with the line that tells the
// user which file was not replaced). The signal handler reads it: an entry
// is filled before it is armed and disarmed once its file is gone or has
// taken its final name, and the list changes size, or an armed entry its
// fields, only while the signals wait. A signal in between finds the name
// gone (or no longer the file of the entry) and passes over it. Only
// enter() adds to the list.
//
// The names are kept as given: the programs never change their working
// folder, so a relative name reaches the same file at a signal as when it
// was recorded, also where the working folder was renamed or removed
// meanwhile.
enum class Own { found, placeholder, pending };

struct Held {
  std::string name;
  std::string path;
  int fd = -1;
  std::uint64_t dev = 0, ino = 0;
  Own own = Own::found;
  std::string note;  // a pending file's line at a signal
  volatile std::sig_atomic_t armed = 0;  // a stop removes the file
};
std::vector<Held> held;

// Set while the screen holds a line without its line end (a question waiting
// for its answer): the handler's message then starts on a line of its own.
volatile std::sig_atomic_t lineopen = 0;

// Writes the whole text, or as much of it as can be written; nothing can be
// done about a failed write here.
void say(int fd, const char* text, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

extern "C" void onsignal(int sig) {
  const int saved = errno;
  // The screen is the pipe that broke on SIGPIPE: its message goes to the
  // error stream instead. A write to the broken pipe fails with EPIPE (the
  // signal is held while the handler runs) and nothing loops on it.
  const int fd = sig == SIGPIPE ? 2 : 1;
  if (lineopen && fd == 1) say(fd, "\n", 1);
  bool told = false;
  const std::size_t n = held.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Held& h = held[i];
    if (!h.armed || h.note.empty()) continue;
    // A file that two unfinished ones were to replace is named once.
    bool again = false;
    for (std::size_t j = 0; j < i && !again; ++j) {
      const Held& t = held[j];
      if (!t.armed || t.note.size() != h.note.size()) continue;
      std::size_t k = 0;
      while (k < h.note.size() && t.note[k] == h.note[k]) ++k;
      again = k == h.note.size();
    }
    if (again) continue;
    say(fd, h.note.data(), h.note.size());
    told = true;
  }
  if (!told) {
    static const char stopped[] = "ERROR: stopped by a signal.\n";
    say(fd, stopped, sizeof stopped - 1);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Held& h = held[i];
    if (h.armed)
      removeowninhandler(h.path.c_str(), static_cast<dev_t>(h.dev), static_cast<ino_t>(h.ino),
                         h.own == Own::placeholder);
  }
  errno = saved;
  ::_exit(1);
}

// The line the handler writes for a file that was being replaced.
std::string stoppednote(const std::string& target) {
  return "ERROR: stopped by a signal; '" + target + "' was not replaced.\n";
}

// The one way into the record: the file open on fd (-1 when another entry
// carries its lock), of that device and inode, held under name and, when
// the name is a link, under path, the file a write to it reaches. A file
// the run made (own: a placeholder, or a pending file whose signal line
// names target) is armed at once: a stop removes it while the name still
// names it. What the entries need is had before the list changes: memory
// that runs out leaves no entry half made (the caller then removes the
// file).
void enter(const std::string& name, const std::string& path, int fd, std::uint64_t dev,
           std::uint64_t ino, Own own, const std::string& target) {
  Held first;
  first.name = name;
  first.path = path;
  first.fd = fd;
  first.dev = dev;
  first.ino = ino;
  first.own = own;
  if (own == Own::pending) first.note = stoppednote(target);
  Held reached;
  if (path != name) {
    reached.name = path;
    reached.path = path;
    reached.dev = dev;
    reached.ino = ino;
  }
  SignalHold hold;
  held.reserve(held.size() + 2);
  first.armed = own != Own::found ? 1 : 0;
  held.push_back(std::move(first));
  if (path != name) held.push_back(std::move(reached));
}

// The entry whose descriptor is fd, for the file of that device and inode
// (a pending file's own), or null.
Held* entryoffd(int fd, std::uint64_t dev, std::uint64_t ino) {
  for (Held& h : held)
    if (fd >= 0 && h.fd == fd && h.dev == dev && h.ino == ino) return &h;
  return nullptr;
}

// The handler passes over the entry from now on.
void disarm(Held& h) {
  h.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

Kind filekind(const std::string& path) { return statpath(path).kind; }

bool notregular(const std::string& path) {
  Kind k = filekind(path);
  return k != Kind::missing && k != Kind::regular;
}

bool writablename(const std::string& path) {
  return !notregular(path) && (pathexists(path) || folderwritable(path));
}

std::size_t badnamechar(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return i;
  }
  return std::string_view::npos;
}

std::string linkend(const std::string& name) {
  std::string path = name;
  // As many links as the system itself follows before it gives up.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat sb {};
    if (path.empty() || path.find('\0') != std::string::npos ||
        ::lstat(path.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode))
      return path;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return path;
    std::string target(buf, static_cast<std::size_t>(n));
    if (target[0] != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  return path;
}

namespace {

// Where a name stands on disk: an existing file by its device and inode; a
// file not yet made by its folder's device and inode and its last name
// component. `known` is false when neither can be told (the folder is
// missing, or the name ends in a '/', "." or "..").
struct Place {
  bool known = false;
  bool exists = false;
  std::uint64_t dev = 0, ino = 0;
  std::string leaf;
};

Place placeof(const std::string& name) {
  Place p;
  const FileStat st = statpath(name);
  if (st.kind != Kind::missing) {
    p.known = p.exists = true;
    p.dev = st.dev;
    p.ino = st.ino;
    return p;
  }
  // A link to a file not yet made stands where that file will be made.
  const std::string path = linkend(name);
  const std::size_t slash = path.rfind('/');
  const std::string folder = folderpart(path);
  p.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (p.leaf.empty() || p.leaf == "." || p.leaf == "..") return p;
  const FileStat fs = statpath(folder);
  if (fs.kind != Kind::directory) return p;
  p.known = true;
  p.dev = fs.dev;
  p.ino = fs.ino;
  return p;
}

}  // namespace

bool samepath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const Place pa = placeof(a), pb = placeof(b);
  if (!pa.known || !pb.known || pa.exists != pb.exists) return false;
  return pa.dev == pb.dev && pa.ino == pb.ino && pa.leaf == pb.leaf;
}

void filestop(const std::string& msg, const std::string& cause) {
  for (int ch : {chout, chscreen}) {
    if (ch == chout && !isopen(chout)) continue;
    writeline(ch, msg);
    if (!cause.empty()) writeline(ch, cause);
  }
  endrun(1);
}

void alsoinput(const std::string& name) {
  const std::string msg = "ERROR: '" + name + "' is also an input of this run.";
  filestop(msg);
}

void notreplaced(const std::string& name, std::string_view what) {
  const std::string msg =
      "ERROR: '" + name + "' exists and is not " + std::string(what) + "; it was not replaced.";
  filestop(msg);
}

void refusereadonly(const std::string& name) {
  if (pathexists(name) && !maywrite(name))
    filestop("ERROR: '" + name + "' is read-only; it was not replaced.");
}

void refuselongname(const std::string& name) {
  if (name.size() > namemax)
    filestop("ERROR: the name '" + name + "' is longer than 128 characters.");
}

namespace {

void (*madehook)(const std::string&) = nullptr;
int (*lockhook)(const std::string&) = nullptr;

// True when the file open on fd is the file st describes.
bool isfile(int fd, const FileStat& st) {
  struct stat sb {};
  return fd >= 0 && ::fstat(fd, &sb) == 0 && static_cast<std::uint64_t>(sb.st_dev) == st.dev &&
         static_cast<std::uint64_t>(sb.st_ino) == st.ino;
}

// The entry that carries the lock of the file st describes, when the run
// holds it (under any name): a second lock would be refused as another
// run's.
const Held* lockof(const FileStat& st) {
  if (st.kind != Kind::regular) return nullptr;
  for (const Held& h : held)
    if (isfile(h.fd, st)) return &h;
  return nullptr;
}

// The name's own entry (the first made for it), or null when the run has
// not held the name.
const Held* entryof(const std::string& name) {
  for (const Held& h : held)
    if (h.name == name) return &h;
  return nullptr;
}

}  // namespace

void setmadehook(void (*hook)(const std::string& path)) { madehook = hook; }

void setlockhook(int (*hook)(const std::string& path)) { lockhook = hook; }

bool lockmade(const std::string& name) {
  const FileStat st = statpath(name);
  if (st.kind != Kind::regular) return false;
  for (const Held& h : held)
    if (h.own == Own::placeholder && h.dev == st.dev && h.ino == st.ino) return true;
  return false;
}

std::string heldpath(const std::string& name) {
  if (const Held* h = entryof(name)) return h->path;
  return linkend(name);
}

namespace {

// True when err is a lock the file system refuses to take.
bool lockrefused(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL;
}

// The line a failure names by itself, whatever the file and its folder: the
// machine's (resourceline), a name the file system finds too long, a lock
// it refuses, a full disk, the limit on the size of files; tried is the
// name the run tried to make or lock. "" for any other failure.
std::string failureline(const std::string& tried, int err) {
  if (err == ENAMETOOLONG)
    return "The name '" + tried + "' would pass the file system's limit on the length of a name.";
  if (lockrefused(err)) return "The file system does not lock '" + tried + "'.";
  return writefault(err);
}

// Takes the exclusive lock on the open file, named name, without waiting:
// 0, or the errno of the failure (EWOULDBLOCK when another process holds
// it).
int lockfd(int fd, const std::string& name) {
  if (lockhook != nullptr)
    if (const int err = lockhook(name); err != 0) return err;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

[[noreturn]] void busy(const std::string& name) {
  filestop("ERROR: '" + name + "' is being written by another run.");
}

// The line that says why the name could not be held: err is the failure's
// errno, tried the name the run tried to make or lock.
std::string holdfault(const std::string& tried, int err) {
  if (std::string cause = failureline(tried, err); !cause.empty()) return cause;
  if (err == EACCES || err == EPERM || err == EROFS)
    return "The folder '" + folderpart(tried) + "' may not be written.";
  return "'" + tried + "' could not be held: " + std::strerror(err) + ".";
}

// A placeholder: the empty file made to hold a missing name, with its lock.
// fd is -1 when it was not made: err then says why (EEXIST: the name was
// taken meanwhile, and the caller holds what is there now), tried the name
// the failure concerns.
struct Made {
  int fd = -1;
  int err = 0;
  std::string tried;
  bool recorded = false;  // the file is in the list already (see below)
};

// The temporary name goes whatever the seam says: it was the run's own for
// the length of one step.
void droptemp(const std::string& tmp) {
  fsstep(FsStep::unlink, tmp);
  ::unlink(tmp.c_str());
}

// The name under /proc of the file open on fd, made without asking for
// memory.
struct ProcName {
  char text[48];
};
ProcName procname(int fd) {
  ProcName p;
  std::snprintf(p.text, sizeof p.text, "/proc/self/fd/%d", fd);
  return p;
}

// Gives the file open on fd the name path: 0, or the errno of the failure
// (EEXIST where the name was taken meanwhile). With hard links to an open
// file through /proc, else through the descriptor itself (which needs more
// rights than a user has).
int linkopen(int fd, const std::string& path) {
  if (fsstep(FsStep::link, path) != 0) return errno;
  // No memory is asked for here: once its backup is made, a finished file
  // goes on to its rename with no allocation that could fail in between.
  if (::linkat(AT_FDCWD, procname(fd).text, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  if (errno != ENOENT) return errno;
#ifdef AT_EMPTY_PATH
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
#endif
  return errno;
}

// Gives the file `from` the second name `to`: 0, or the errno of the failure.
int linkname(const std::string& from, const std::string& to) {
  if (fsstep(FsStep::link, to) != 0) return errno;
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves the placeholder made under tmp onto path in one step, which fails
// (EEXIST) where path holds a file already: 0, or the errno of the failure.
// The file is never under both names, so a kill leaves it under one of
// them. Where the file system cannot rename without replacing, it is
// linked to path and tmp unlinked (a kill between the two can leave tmp
// as a second name of the file). Whatever the outcome, tmp is gone.
int movenew(const std::string& tmp, const std::string& path) {
  if (fsstep(FsStep::rename, path) != 0) {
    const int err = errno;
    droptemp(tmp);
    return err;
  }
  int err = ENOSYS;
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  err = errno;
#endif
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) {
    droptemp(tmp);
    return err;
  }
  err = linkname(tmp, path);
  droptemp(tmp);
  return err;
}

// Closes the descriptor and gives back the failure.
Made failed(int fd, int err, const std::string& tried) {
  if (fd >= 0) ::close(fd);
  return {-1, err, tried};
}

// Where the file system allows it, the placeholder is made without a name
// in its folder (O_TMPFILE), locked, and linked to its name, which fails
// where the name was taken meanwhile: until the link it is nothing anyone
// else can see, and a run killed before it leaves nothing. `unnamed` is
// false when the file system makes no such file (the caller then makes it
// under a name).
Made makeunnamed(const std::string& path, bool& unnamed) {
  bool unsupported = false;
  const int fd = opennameless(path, unsupported);
  unnamed = fd >= 0;
  if (fd < 0) return unsupported ? Made{} : Made{-1, errno, path};
  if (int err = lockfd(fd, path); err != 0) return failed(fd, err, path);
  // The answer is made before the link: nothing asks for memory between
  // the file's taking the name and its record.
  Made linked{fd, 0, path};
  if (int err = linkopen(fd, path); err != 0) {
    // A file system that links no file (FAT) takes the name as below.
    unnamed = err != EPERM && err != ENOTSUP && err != EOPNOTSUPP;
    return failed(fd, unnamed ? err : 0, path);
  }
  return linked;
}

// Records the file open on fd as held under name (and under path, the file
// a write to the name reaches, when that is another name). A file the run
// made is armed at once: a stop removes it while it is still that empty
// file.
void record(const std::string& name, const std::string& path, int fd, bool made) {
  struct stat sb {};
  ::fstat(fd, &sb);
  enter(name, path, fd, static_cast<std::uint64_t>(sb.st_dev),
        static_cast<std::uint64_t>(sb.st_ino), made ? Own::placeholder : Own::found, {});
}

// Records a file the run has just made to hold the name; when that cannot
// be done (no memory) the file, still empty and known to nothing else,
// goes again before the failure goes on: nothing made is left unrecorded.
void recordmade(const std::string& name, const std::string& path, int fd) {
  try {
    record(name, path, fd, true);
  } catch (const std::bad_alloc&) {
    struct stat sb {};
    if (::fstat(fd, &sb) == 0)
      removeown(path, static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino),
                true);
    ::close(fd);
    throw;
  }
}

// Elsewhere the placeholder is made and locked under a temporary name beside
// path (path + ".hold", not a name a finished file is written to) and moved
// onto path (movenew), which fails where the name was taken meanwhile. A
// run killed before the move can leave the temporary name, never a second
// name of the held file. A file system without hard links (FAT) takes the
// name directly: the file is locked as soon as it is made, and recorded
// before, so that a file this run made is never left unrecorded, also when
// another run locked it in between (this run then stops as below).
Made makenamed(const std::string& name, const std::string& path) {
  int fd = -1;
  std::string tmp;
  for (int k = 0; fd < 0 && k < 1000; ++k) {
    tmp = path + ".hold" + (k == 0 ? std::string() : std::to_string(k));
    if (fsstep(FsStep::create, tmp) != 0) return {-1, errno, tmp};
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) return {-1, errno, tmp};
  }
  if (fd < 0) return {-1, EEXIST, tmp};
  int err = lockfd(fd, tmp);
  if (err != 0) {
    droptemp(tmp);
    return failed(fd, err, tmp);
  }
  err = movenew(tmp, path);
  if (err == 0) return {fd, 0, path};
  ::close(fd);
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP) return {-1, err, path};
  if (fsstep(FsStep::create, path) != 0) return {-1, errno, path};
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return {-1, errno, path};
  recordmade(name, path, fd);
  err = lockfd(fd, path);
  if (err == EWOULDBLOCK) busy(name);
  if (err != 0) return {-1, err, path, true};
  return {fd, 0, path, true};
}

}  // namespace

std::string lockrun(const std::string& name, bool create, bool* created) {
  if (created) *created = false;
  // The file a write to the name reaches: a symbolic link is resolved here,
  // once, and the run writes, renames onto and removes that file, never the
  // link.
  const std::string path = linkend(name);
  // A file the run holds already (under another name) is held under this
  // one too, with the lock it has: a second lock of the process on it
  // would be refused as another run's.
  if (const FileStat st = statpath(name); lockof(st) != nullptr) {
    enter(name, path, -1, st.dev, st.ino, Own::found, {});
    return {};
  }
  // From before a file is made to hold the name until it is recorded, the
  // signals wait: none leaves the empty file, or its temporary name, behind.
  SignalHold hold;
  // An existing name is opened as it is and locked; a missing one is made
  // empty, locked before it takes the name (and when another run takes the
  // name first, that run's file is the one to lock, which it holds or has
  // finished).
  for (int tries = 0; tries < 3; ++tries) {
    const Kind k = filekind(name);
    if (k == Kind::missing) {
      if (!create) return {};
      // A link to a file not yet made makes that file, beside the link's
      // target as the link names it; never a file through another link.
      bool unnamed = false;
      Made m = makeunnamed(path, unnamed);
      if (!unnamed && m.err == 0) m = makenamed(name, path);
      if (m.fd >= 0) {
        if (madehook != nullptr) madehook(path);
        if (!m.recorded) recordmade(name, path, m.fd);
        if (created) *created = true;
        return {};
      }
      if (m.err == EEXIST && !m.recorded) continue;
      return holdfault(m.tried, m.err);
    }
    // The terminal, a pipe or a device: nothing to lock (such a name is
    // refused where it is judged).
    if (k != Kind::regular) return {};
    // Read access is enough for the lock; a file its owner may only write
    // is opened for writing, which changes nothing in it.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == EACCES)
      fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) continue;  // gone meanwhile: made, or found, again
    if (fd < 0) return holdfault(path, errno);
    struct stat sb {};
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
      ::close(fd);
      continue;
    }
    if (const int err = lockfd(fd, name); err != 0) {
      ::close(fd);
      if (err == EWOULDBLOCK) busy(name);
      return holdfault(path, err);
    }
    record(name, path, fd, false);
    return {};
  }
  // The name changed under the run at every try.
  return holdfault(path, EBUSY);
}

bool stillheld(const std::string& name) {
  const Held* h = entryof(name);
  if (h == nullptr) return true;
  const FileStat st = statpath(name);
  return st.kind == Kind::regular && st.dev == h->dev && st.ino == h->ino;
}

bool isheld(const std::string& name) { return entryof(name) != nullptr; }

std::string changedline(const std::string& name) {
  return "ERROR: '" + name + "' was changed while the run waited; nothing was written.";
}

void keepsheld(const std::string& name) {
  if (stillheld(name)) return;
  filestop(changedline(name));
}

bool openheld(int ch, const std::string& name, Access access) {
  // A name the run does not hold has nothing to be compared with.
  const Held* h = entryof(name);
  if (h == nullptr) return openfile(ch, name, access);
  const std::uint64_t dev = h->dev, ino = h->ino;
  closech(ch);
  keepsheld(name);
  if (fsstep(FsStep::open, name) != 0) return false;
  // Opened as it is (non-blocking: a FIFO put in its place is not waited
  // on), then compared with what the run holds before anything is cut.
  const int how = access == Access::readwrite ? O_RDWR : O_WRONLY;
  const int fd = ::open(name.c_str(), how | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    keepsheld(name);
    errno = err;
    return false;
  }
  struct stat sb {};
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) ||
      static_cast<std::uint64_t>(sb.st_dev) != dev || static_cast<std::uint64_t>(sb.st_ino) != ino) {
    ::close(fd);
    filestop(changedline(name));
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  return openfd(ch, fd, name, access);
}

void dropunwritten() {
  for (Held& h : held) {
    if (h.own != Own::placeholder) continue;
    removeown(h.path, h.dev, h.ino, true);
    disarm(h);
    h.own = Own::found;
  }
}

void releaseruns() {
  SignalHold hold;
  for (Held& h : held)
    if (h.fd >= 0) ::close(h.fd);
  held.clear();
}

namespace {

// The folder of the file a write to name reaches.
std::string folderof(const std::string& name) { return folderpart(heldpath(name)); }

}  // namespace

bool folderwritable(const std::string& name) {
  // As with a file, a folder whose owner's write permission is taken away
  // is not written, also by a run with the rights to write it anyway.
  const std::string dir = folderof(name);
  struct stat sb {};
  return ::stat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) && (sb.st_mode & S_IWUSR) != 0 &&
         ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string writefault(int err) {
  if (std::string cause = resourceline(err); !cause.empty()) return cause;
  if (err == ENOSPC || err == EDQUOT) return "The disk is full.";
  if (err == EFBIG) return "The file would pass the limit on the size of files.";
  return {};
}

std::string tempfault(const std::string& target, int err) {
  // The machine's failure names itself, as does a temporary name too long
  // for the file system (the first one tried, the shortest) and a lock it
  // refuses.
  if (err == ENAMETOOLONG || err == ENOLCK || !resourceline(err).empty())
    return failureline(heldpath(target) + ".tmp", err);
  if (pathexists(target) && !maywrite(target)) return {};
  if (std::string cause = failureline(target, err); !cause.empty()) return cause;
  const std::string dir = folderof(target);
  if (filekind(dir) != Kind::directory) return "The folder '" + dir + "' does not exist.";
  if (!folderwritable(target)) return "The folder '" + dir + "' may not be written.";
  return "The temporary file for '" + target + "' could not be made.";
}

void keepstdfds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the ones below it are open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void questionopen(bool open) {
  lineopen = open ? 1 : 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void refuseinput(const std::string& out, const std::vector<std::string>& files) {
  for (const auto& f : files)
    if (samepath(f, out)) alsoinput(out);
}

void refuseinput(const std::string& out, int ch) {
  if (samefile(ch, out)) alsoinput(out);
}

void checkwrites(int ch, const std::string& name) {
  setfailaction(ch, [ch, name] {
    const std::string msg = "ERROR writing '" + name + "'.";
    for (int to : {chout, chscreen}) {
      if (to == ch || !isopen(to)) continue;
      writeline(to, "");
      writeline(to, msg);
    }
    endrun(1);
  });
}

namespace {

// True when the channel holds the file of that device and inode. Compared
// by identity, not by name: a destructor asks, and may not ask for memory.
bool chholds(int ch, std::uint64_t dev, std::uint64_t ino) {
  const FileStat st = statch(ch);
  return st.kind == Kind::regular && st.dev == dev && st.ino == ino;
}

// The next name a temporary file beside dest may take, from the kth on:
// dest + ".tmp", ".tmp1", ... that names nothing now (neither a file nor a
// link: a name taken is never written through). k is left at the one
// chosen. "" with errno set when none can be: the name would pass the file
// system's limit, the folder cannot be searched, or none of the first
// thousand is free (EEXIST). A file made without a name is told so now,
// not when it takes its place.
std::string freetempname(const std::string& dest, int& k) {
  for (; k < 1000; ++k) {
    std::string name = dest + ".tmp" + (k == 0 ? std::string() : std::to_string(k));
    struct stat sb {};
    if (::lstat(name.c_str(), &sb) == 0) continue;
    if (errno == ENOENT) return name;
    return {};
  }
  errno = EEXIST;
  return {};
}

}  // namespace

bool PendingFile::create(int ch, const std::string& target) {
  discard();
  // Beside the file a write to target reaches: a link's target is replaced
  // in its own folder and the link stays.
  const std::string dest = heldpath(target);
  SignalHold hold;
  for (int k = 0; k < 1000; ++k) {
    std::string name = freetempname(dest, k);
    if (name.empty()) return false;
    // Without a name where the file system allows it; else a new file
    // under the name (a name taken meanwhile is passed over).
    bool unsupported = false;
    int fd = opennameless(name, unsupported);
    const bool named = fd < 0 && unsupported;
    if (named) {
      if (fsstep(FsStep::create, name) != 0) return false;
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) return false;
    struct stat sb {};
    ::fstat(fd, &sb);
    path_ = std::move(name);
    named_ = named;
    fd_ = fd;
    ch_ = ch;
    dev_ = static_cast<std::uint64_t>(sb.st_dev);
    ino_ = static_cast<std::uint64_t>(sb.st_ino);
    // The file is the run's to remove (discard) from the moment it is
    // made: a lock, an entry or a channel that cannot be had (a lock the
    // file system refuses, no descriptor, no memory) leaves nothing behind.
    bool ok = false;
    try {
      ok = holdpending(target);
    } catch (const std::bad_alloc&) {
      discard();
      throw;
    }
    if (ok) return true;
    const int err = errno;
    discard();
    errno = err;
    return false;
  }
  errno = EEXIST;
  return false;
}

bool PendingFile::holdpending(const std::string& target) {
  // The run holds the file from now on, as lockrun holds a name: the entry
  // carries the lock, and once the file has taken its place it is held
  // under its final name with it. A file the run cannot hold (a lock the
  // file system refuses or that another process took) is not written: the
  // caller stops with the file's message and the cause (errno).
  if (const int err = lockfd(fd_, path_); err != 0) {
    // (A lock the file system refuses is told as such whatever its errno.)
    errno = lockrefused(err) ? ENOLCK : err;
    return false;
  }
  enter(path_, path_, fd_, dev_, ino_, Own::pending, target);
  inheld_ = true;
  const int out = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return out >= 0 && openfd(ch_, out, path_, Access::write);
}

void PendingFile::dropfd() {
  if (fd_ < 0) return;
  bool owned = !inheld_;
  if (Held* h = entryoffd(fd_, dev_, ino_)) {
    SignalHold hold;
    held.erase(held.begin() + (h - held.data()));
    owned = true;
  }
  // An entry given up already (releaseruns) closed it.
  if (owned) ::close(fd_);
  fd_ = -1;
  inheld_ = false;
}

void PendingFile::discard() {
  if (path_.empty()) return;
  if (chholds(ch_, dev_, ino_)) {
    setfailaction(ch_, nullptr);
    closech(ch_);
  }
  if (named_) removeown(path_, dev_, ino_, false);
  dropfd();
  path_.clear();
  named_ = false;
}

bool PendingFile::sync() {
  return !path_.empty() && fsstep(FsStep::flush, path_) == 0 && ::fsync(fd_) == 0;
}

bool PendingFile::openread(int ch) {
  if (path_.empty()) return false;
  // A descriptor of its own (its own position); without /proc, one that
  // shares the position of the file's own, which is written no more.
  int fd = ::open(procname(fd_).text, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  return openfd(ch, fd, path_, Access::read);
}

bool PendingFile::keep(const std::string& finalpath) {
  if (path_.empty()) return false;
  settlewrites();
  if (isopen(ch_) && chname(ch_) == path_) {
    setfailaction(ch_, nullptr);
    // The failure's errno is the first one's: a close after a failed flush
    // says nothing new.
    const bool ok = syncch(ch_);
    const int err = errno;
    const bool closed = closech(ch_);
    if (!ok) errno = err;
    if (!ok || !closed) return false;
  } else if (!sync()) {
    return false;
  }
  return takeplace(finalpath);
}

bool PendingFile::givename(const std::string& dest) {
  for (int tries = 0; tries < 1000; ++tries) {
    const int err = linkopen(fd_, path_);
    if (err == 0) {
      named_ = true;
      return true;
    }
    // The name was taken since the file was made: the next free one (its
    // entry follows it, while the signals wait).
    if (err != EEXIST) return false;
    int k = 0;
    std::string next = freetempname(dest, k);
    if (next.empty()) return false;
    std::string name = next, path = next;
    SignalHold hold;
    if (Held* h = entryoffd(fd_, dev_, ino_)) {
      h->name.swap(name);
      h->path.swap(path);
    }
    path_ = std::move(next);
  }
  return false;
}

bool PendingFile::takeplace(const std::string& finalpath) {
  if (path_.empty()) return false;
  // The file takes the place of the file the name reaches (a link stays).
  const std::string dest = heldpath(finalpath);
  FileStat old = statpath(dest);
  if (old.kind == Kind::regular) ::fchmod(fd_, static_cast<mode_t>(old.mode & 07777));
  // A file without a name gets its temporary name only now, for the rename
  // (a kill between the two can leave that name; a signal finds the name
  // its entry's and removes it).
  if (!named_ && !givename(dest)) return false;
  // The rename and the disarming of the entry are one step for the
  // handler: a signal between them would name a file that was replaced as
  // not replaced. It waits until both are done.
  SignalHold hold;
  if (!renamefile(path_, dest)) return false;
  // The file's own entry keeps its lock from now on, as a file found.
  if (Held* h = entryoffd(fd_, dev_, ino_)) {
    disarm(*h);
    h->own = Own::found;
  }
  path_.clear();
  named_ = false;
  fd_ = -1;
  inheld_ = false;
  // The name holds this file now: its entries say so (the file the run made
  // to hold it, if any, is gone).
  for (Held& h : held) {
    if (h.path != dest) continue;
    disarm(h);
    h.dev = dev_;
    h.ino = ino_;
    h.own = Own::found;
  }
  return true;
}

void guardsignals() {
  ::signal(SIGXFSZ, SIG_IGN);
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onsignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : stopsignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : stopsignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace kez
