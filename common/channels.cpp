// Channel layer: the registry of open channels and their backends. A channel
// is a byte stream (a stdio file, a standard stream or a string in tests) with
// a record history that lets text channels step back over lines.
#include "common/channels.h"

#include "common/sighold.h"
#include "common/fsstep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace kez {

namespace {

// A seekable byte stream.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual int getc() = 0;  // -1 end, -2 error
  virtual std::size_t read(void* p, std::size_t n) = 0;
  virtual bool write(const void* p, std::size_t n) = 0;
  virtual bool seek(std::int64_t pos) = 0;
  virtual bool seekend() = 0;
  virtual std::int64_t tell() = 0;
  virtual bool readerror() = 0;
  virtual bool flush() = 0;
  // Flushes and closes (a standard stream is only flushed); false when
  // either fails. Called at most once.
  virtual bool close() { return flush(); }
  // The descriptor of the open file; -1 when the stream is not a file.
  virtual int fd() { return -1; }
  // Reads past the rest of a line, at most max bytes: 1 when an LF or the end
  // of the file was reached, 2 when a CR was (an LF may still follow it), 0
  // when max bytes did not reach either, -2 on a read error.
  virtual int skipline(std::size_t max) {
    for (std::size_t i = 0; i < max; ++i) {
      const int b = getc();
      if (b == -2) return -2;
      if (b == -1 || b == '\n') return 1;
      if (b == '\r') return 2;
    }
    return 0;
  }
};

// A stdio file. Owned files are closed with the channel; standard streams are
// only flushed.
class FileBackend final : public Backend {
 public:
  FileBackend(std::FILE* f, bool owned, bool buffered, std::string name = {})
      : f_(f), owned_(owned), name_(std::move(name)) {
    // Without memory for the large buffer the stream keeps its own: the
    // constructor never fails once it owns the stream.
    if (buffered) {
      buf_.reset(new (std::nothrow) char[bufsize]);
      if (buf_) std::setvbuf(f_, buf_.get(), _IOFBF, bufsize);
    }
  }
  ~FileBackend() override { close(); }
  bool close() override {
    if (closed_) return true;
    closed_ = true;
    if (owned_) {
      // A close that has buffered bytes to write is a flush step of its own.
      const bool stepok = !wrote_ || fsstep(FsStep::flush, name_) == 0;
      return std::fclose(f_) == 0 && stepok;
    }
    return std::fflush(f_) == 0;
  }
  int getc() override {
    prepread();
    int c = std::getc(f_);
    if (c == EOF) return std::ferror(f_) ? -2 : -1;
    return c;
  }
  std::size_t read(void* p, std::size_t n) override {
    prepread();
    return std::fread(p, 1, n, f_);
  }
  int skipline(std::size_t max) override {
    prepread();
    flockfile(f_);
    int r = 0;
    for (std::size_t i = 0; i < max; ++i) {
      const int c = getc_unlocked(f_);
      if (c == EOF) {
        r = std::ferror(f_) ? -2 : 1;
        break;
      }
      if (c == '\n' || c == '\r') {
        r = c == '\n' ? 1 : 2;
        break;
      }
    }
    funlockfile(f_);
    return r;
  }
  bool write(const void* p, std::size_t n) override {
    if (lastread_) {
      std::fseek(f_, 0, SEEK_CUR);
      lastread_ = false;
    }
    lastwrite_ = wrote_ = true;
    if (n != 0 && owned_ && fsstep(FsStep::write, name_) != 0) return false;
    return n == 0 || std::fwrite(p, 1, n, f_) == n;
  }
  bool seek(std::int64_t pos) override {
    lastread_ = lastwrite_ = false;
    std::clearerr(f_);
    return fseeko(f_, static_cast<off_t>(pos), SEEK_SET) == 0;
  }
  bool seekend() override {
    lastread_ = lastwrite_ = false;
    std::clearerr(f_);
    return fseeko(f_, 0, SEEK_END) == 0;
  }
  std::int64_t tell() override { return static_cast<std::int64_t>(ftello(f_)); }
  bool readerror() override { return std::ferror(f_) != 0; }
  // A stream that was only read has nothing to flush.
  bool flush() override {
    if (!wrote_) return true;
    if (owned_ && fsstep(FsStep::flush, name_) != 0) return false;
    return std::fflush(f_) == 0;
  }
  int fd() override { return fileno(f_); }

 private:
  void prepread() {
    if (lastwrite_) {
      std::fflush(f_);
      lastwrite_ = false;
    }
    lastread_ = true;
  }
  static constexpr std::size_t bufsize = 1 << 20;
  std::FILE* f_;
  bool owned_;
  std::string name_;  // the file's name, for the test seam ("" when anonymous)
  bool closed_ = false;
  bool lastread_ = false, lastwrite_ = false;
  bool wrote_ = false;  // written since it was opened
  std::unique_ptr<char[]> buf_;
};

// A file that takes a given number of bytes and then fails, as a full disk
// does: the bytes beyond are lost, and the failure shows at the write that
// crosses the limit, at every flush and seek after it, or only at the close.
class FaultBackend final : public Backend {
 public:
  FaultBackend(std::unique_ptr<Backend> inner, std::int64_t after, FaultAt at)
      : in_(std::move(inner)), left_(after < 0 ? 0 : after), at_(at) {}
  int getc() override { return in_->getc(); }
  std::size_t read(void* p, std::size_t n) override { return in_->read(p, n); }
  bool write(const void* p, std::size_t n) override {
    if (static_cast<std::uint64_t>(left_) < n) {
      full_ = true;
      const auto k = static_cast<std::size_t>(left_);
      left_ = 0;
      bool ok = in_->write(p, k);
      return ok && at_ != FaultAt::write;
    }
    left_ -= static_cast<std::int64_t>(n);
    if (full_ && at_ == FaultAt::write) return false;
    return in_->write(p, n);
  }
  bool seek(std::int64_t pos) override { return in_->seek(pos); }
  bool seekend() override { return in_->seekend(); }
  std::int64_t tell() override { return in_->tell(); }
  bool readerror() override { return in_->readerror(); }
  bool flush() override { return in_->flush() && !(full_ && at_ != FaultAt::close); }
  bool close() override { return in_->close() && !full_; }
  int fd() override { return in_->fd(); }

 private:
  std::unique_ptr<Backend> in_;
  std::int64_t left_;  // bytes the file still takes
  FaultAt at_;
  bool full_ = false;  // bytes were lost
};

// The write faults armed by tests: file name (without its folder) to fault.
struct Fault {
  std::int64_t after;
  FaultAt at;
};

std::map<std::string, Fault>& faults() {
  static std::map<std::string, Fault> f;
  return f;
}

// The backend of a file opened under that name, with a fault when one is
// armed for it.
std::unique_ptr<Backend> withfault(std::unique_ptr<Backend> io, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string own = slash == std::string::npos ? path : path.substr(slash + 1);
  auto it = faults().find(own);
  if (it == faults().end()) return io;
  return std::make_unique<FaultBackend>(std::move(io), it->second.after, it->second.at);
}

// A string: either owned (input attached by a test) or the caller's sink.
class MemBackend final : public Backend {
 public:
  // A sink only ever grows at its end, so that several channels may share
  // one string and their lines interleave in the order written.
  explicit MemBackend(std::string* sink) : s_(sink), append_(true) {}
  explicit MemBackend(std::string text) : own_(std::move(text)), s_(&own_) {}
  int getc() override {
    if (pos_ >= s_->size()) return -1;
    return static_cast<unsigned char>((*s_)[pos_++]);
  }
  std::size_t read(void* p, std::size_t n) override {
    std::size_t k = pos_ < s_->size() ? std::min(n, s_->size() - pos_) : 0;
    if (k) std::memcpy(p, s_->data() + pos_, k);
    pos_ += k;
    return k;
  }
  bool write(const void* p, std::size_t n) override {
    if (append_) pos_ = s_->size();
    if (pos_ > s_->size()) s_->resize(pos_, '\0');
    s_->replace(pos_, std::min(n, s_->size() - pos_), static_cast<const char*>(p), n);
    pos_ += n;
    return true;
  }
  bool seek(std::int64_t pos) override {
    if (pos < 0) return false;
    pos_ = static_cast<std::size_t>(pos);
    return true;
  }
  bool seekend() override {
    pos_ = s_->size();
    return true;
  }
  std::int64_t tell() override { return static_cast<std::int64_t>(pos_); }
  bool readerror() override { return false; }
  bool flush() override { return true; }

 private:
  std::string own_;
  std::string* s_;
  bool append_ = false;
  std::size_t pos_ = 0;
};

struct Channel {
  std::unique_ptr<Backend> io;
  std::string name;
  // Start offsets of the text records read since the last rewind, so that a
  // text channel can step back over any number of them.
  std::vector<std::int64_t> recstarts;
  // A write, flush, seek or close failed; the failure action then runs once,
  // with errno as the first failure left it (err), for the line that names
  // the cause: a failed write may show only at a later flush.
  bool failed = false;
  int err = 0;
  std::function<void()> onfail;
  // Flushed at every line end (the screen, also when it is a pipe or a file).
  bool linewise = false;
  // Text reading: a line ends at LF, CR LF or a lone CR. The last line read
  // ended at a CR, so that an LF read next belongs to that line end.
  bool crpending = false;
  // Nothing has been read since the file was opened or rewound: a UTF-8
  // byte-order mark met first is passed over.
  bool bomcheck = true;
  // Bytes read ahead while looking for a byte-order mark that was not one;
  // they are the next bytes of the text (-1 for the end of the file).
  int held[2] = {0, 0};
  int nheld = 0;
};

std::map<int, Channel>& registry() {
  static std::map<int, Channel> r;
  return r;
}

// The channel, with the standard streams connected on first use.
Channel* find(int ch) {
  auto& r = registry();
  auto it = r.find(ch);
  if (it != r.end()) return &it->second;
  if (ch == chscreen || ch == chkeyboard) {
    Channel c;
    c.io = std::make_unique<FileBackend>(ch == chscreen ? stdout : stdin, false, false);
    c.linewise = ch == chscreen;
    return &r.emplace(ch, std::move(c)).first->second;
  }
  return nullptr;
}

// Closes the channel without acting on failures.
void dropch(int ch) { registry().erase(ch); }

void install(int ch, std::unique_ptr<Backend> io, std::string name) {
  dropch(ch);
  Channel c;
  c.io = std::move(io);
  c.name = std::move(name);
  registry()[ch] = std::move(c);
}

// The most bytes a record read with a length limit may run on past it.
constexpr std::size_t maxskip = std::size_t{64} << 20;

void putle32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t getle32(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

bool badpath(const std::string& path) {
  return path.empty() || path.find('\0') != std::string::npos;
}

FileStat fromstat(const struct stat& st) {
  FileStat r;
  if (S_ISREG(st.st_mode))
    r.kind = Kind::regular;
  else if (S_ISDIR(st.st_mode))
    r.kind = Kind::directory;
  else
    r.kind = Kind::other;
  r.dev = static_cast<std::uint64_t>(st.st_dev);
  r.ino = static_cast<std::uint64_t>(st.st_ino);
  r.mode = static_cast<unsigned>(st.st_mode & 07777);
  r.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return r;
}

// A failure of the channel; the errno of the first one is kept.
void markfailed(Channel& c) {
  if (!c.failed) c.err = errno;
  c.failed = true;
}

// Takes the channel out of the registry, closes it and hands back its
// failure action when its writes or its close failed, with the errno the
// action is to run with (err).
std::function<void()> takeout(std::map<int, Channel>::iterator it, bool& ok, int& err) {
  Channel c = std::move(it->second);
  registry().erase(it);
  if (!c.io->close()) markfailed(c);
  ok = !c.failed;
  err = c.err;
  if (ok || !c.onfail) return nullptr;
  return std::move(c.onfail);
}

// Flushes what was written to the channel; false when this or an earlier
// write failed (the failure stays with the channel).
bool settle(Channel& c) {
  if (!c.io->flush()) markfailed(c);
  return !c.failed;
}

// Positions the channel, its pending output written first; a failed seek is
// a failure of the channel.
bool seekto(Channel& c, std::int64_t pos) {
  bool ok = settle(c);
  if (!c.io->seek(pos)) {
    markfailed(c);
    ok = false;
  }
  return ok;
}

// The next byte of a text channel: the bytes held back first.
int nextbyte(Channel& c) {
  if (c.nheld == 0) return c.io->getc();
  const int b = c.held[0];
  c.held[0] = c.held[1];
  --c.nheld;
  return b;
}

// The first byte of a line, or of a text read after a line end: an LF that
// completes the CR ending the line before, and a byte-order mark
// (EF BB BF) at the very start of the file, are passed over; skipped counts
// the bytes passed over. Bytes that only began like a byte-order mark stay
// text.
int firstbyte(Channel& c, int& skipped) {
  skipped = 0;
  int b = nextbyte(c);
  if (c.bomcheck) {
    c.bomcheck = false;
    if (b == 0xEF) {
      const int b2 = nextbyte(c);
      const int b3 = b2 == 0xBB ? nextbyte(c) : -1;
      if (b2 == 0xBB && b3 == 0xBF) {
        skipped = 3;
        b = nextbyte(c);
      } else if (b2 == 0xBB) {
        c.held[c.nheld++] = b2;
        c.held[c.nheld++] = b3;
      } else {
        c.held[c.nheld++] = b2;
      }
    }
  }
  if (c.crpending) {
    c.crpending = false;
    if (b == '\n') {
      ++skipped;
      b = nextbyte(c);
    }
  }
  return b;
}

// Forgets the text state that belongs to the position left by a seek.
void seektext(Channel& c, bool tostart) {
  c.crpending = false;
  c.nheld = 0;
  if (tostart) c.bomcheck = true;
}

// Runs the failure action of a channel whose writes failed (once).
void report(Channel& c) {
  if (!c.failed || !c.onfail) return;
  auto action = std::move(c.onfail);
  c.onfail = nullptr;
  errno = c.err;
  action();
}

// Puts the stream on the channel under the name ("" for an anonymous
// file); the stream is closed when the channel cannot be had (no memory).
void installfile(int ch, std::FILE* f, const std::string& name) {
  std::unique_ptr<Backend> io;
  try {
    io = std::make_unique<FileBackend>(f, true, true, name);
  } catch (const std::bad_alloc&) {
    std::fclose(f);  // the stream is nobody's yet
    throw;
  }
  install(ch, withfault(std::move(io), name), name);
}

}  // namespace

bool openfile(int ch, const std::string& path, Access access) {
  closech(ch);
  if (badpath(path)) return false;
  const char* mode = "rb";
  int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  bool empty = false;  // emptied once known to be a regular file
  switch (access) {
    case Access::read: mode = "rb"; flags |= O_RDONLY; break;
    case Access::write: mode = "wb"; flags |= O_WRONLY | O_CREAT; empty = true; break;
    case Access::readwrite: mode = "w+b"; flags |= O_RDWR | O_CREAT; empty = true; break;
    case Access::update: mode = "r+b"; flags |= O_RDWR; break;
    case Access::create: mode = "wb"; flags |= O_WRONLY | O_CREAT | O_EXCL; break;
  }
  // Non-blocking, so that a FIFO without a partner is found and refused
  // instead of waited on; the descriptor blocks again once it is accepted.
  if ((flags & O_CREAT) != 0 && fsstep(FsStep::create, path) != 0) return false;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return false;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  bool ok = known && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
  if (ok) {
    int fl = ::fcntl(fd, F_GETFL);
    ok = fl != -1 && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
  }
  if (ok && empty && S_ISREG(st.st_mode)) ok = ::ftruncate(fd, 0) == 0;
  // A new file made here goes again when the open fails after it was made
  // (no stream, no memory for the channel): nothing else knows of it yet.
  const bool made = (flags & O_EXCL) != 0;
  auto unmake = [&] {
    if (made && known)
      removeown(path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                false);
  };
  std::FILE* f = ok ? ::fdopen(fd, mode) : nullptr;
  if (!f) {
    const int err = errno;
    unmake();
    ::close(fd);
    errno = err;
    return false;
  }
  try {
    installfile(ch, f, path);
  } catch (const std::bad_alloc&) {
    unmake();
    throw;
  }
  return true;
}

bool openanon(int ch) {
  closech(ch);
  if (fsstep(FsStep::create, "") != 0) return false;
  std::FILE* f = std::tmpfile();
  if (!f) return false;
  installfile(ch, f, "");
  return true;
}

std::string folderpart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// A file system without nameless files refuses them with one of these.
bool nonameless(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

int opennameless(const std::string& path, bool& unsupported) {
  unsupported = false;
#ifdef O_TMPFILE
  if (badpath(path)) {
    errno = ENOENT;
    return -1;
  }
  if (fsstep(FsStep::create, path) != 0) {
    unsupported = nonameless(errno);
    return -1;
  }
  const int fd = ::open(folderpart(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) unsupported = nonameless(errno);
  return fd;
#else
  (void)path;
  unsupported = true;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool openfd(int ch, int fd, const std::string& name, Access access) {
  closech(ch);
  const char* mode = access == Access::read        ? "rb"
                     : access == Access::readwrite ? "w+b"
                     : access == Access::update    ? "r+b"
                                                   : "wb";
  std::FILE* f = fd >= 0 ? ::fdopen(fd, mode) : nullptr;
  if (!f) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
    return false;
  }
  installfile(ch, f, name);
  return true;
}

bool openanon(int ch, const std::string& dir) {
  closech(ch);
  std::string name = (dir.empty() ? std::string(".") : dir) + "/kezscrXXXXXX";
  if (name.find('\0') != std::string::npos) return false;
  bool unsupported = false;
  int fd = opennameless(name, unsupported);
  if (fd < 0 && !unsupported) return false;
  if (fd < 0) {
    if (fsstep(FsStep::create, name) != 0) return false;
    // The name is seen in the folder only between these two steps: a
    // signal waits until it is gone again.
    SignalHold hold;
    fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    fsstep(FsStep::unlink, name);  // the name goes whatever the seam says
    ::unlink(name.c_str());
  }
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    ::close(fd);
    return false;
  }
  installfile(ch, f, "");
  return true;
}

bool closech(int ch) {
  auto& r = registry();
  auto it = r.find(ch);
  if (it == r.end()) return true;
  bool ok = true;
  int err = 0;
  if (auto action = takeout(it, ok, err)) {
    errno = err;
    action();
  }
  return ok;
}

void closeall() {
  registry().clear();  // the backends flush and close
  std::fflush(stdout);
}

void endchannels() {
  // The checked channels first, while the screen may still be a test's
  // string; the action of the first failure then runs (it normally ends the
  // run), and the other channels are closed after it.
  auto& r = registry();
  std::function<void()> first;
  int firsterr = 0;
  for (auto it = r.begin(); it != r.end();) {
    auto next = std::next(it);
    if (it->second.onfail) {
      bool ok = true;
      int err = 0;
      auto action = takeout(it, ok, err);
      if (action && !first) {
        first = std::move(action);
        firsterr = err;
      }
    }
    it = next;
  }
  if (first) {
    errno = firsterr;
    first();
  }
  closeall();
}

void setfailaction(int ch, std::function<void()> action) {
  Channel* c = find(ch);
  if (c) c->onfail = std::move(action);
}

void settlewrites() {
  std::function<void()> action;
  int err = 0;
  for (auto& [n, c] : registry()) {
    if (!c.onfail) continue;
    if (!settle(c)) {
      action = std::move(c.onfail);
      c.onfail = nullptr;
      err = c.err;
      break;
    }
  }
  if (action) {
    errno = err;
    action();
  }
}

bool syncch(int ch) {
  Channel* c = find(ch);
  if (!c) return false;
  if (!settle(*c)) {
    report(*c);
    return false;
  }
  int fd = c->io->fd();
  if (fd >= 0 && fsstep(FsStep::flush, c->name) != 0) return false;
  return fd < 0 || ::fsync(fd) == 0;
}

bool isopen(int ch) { return find(ch) != nullptr; }

std::string chname(int ch) {
  Channel* c = find(ch);
  return c ? c->name : std::string();
}

bool flushch(int ch) {
  Channel* c = find(ch);
  if (!c) return true;
  if (settle(*c)) return true;
  report(*c);
  return false;
}

bool pathexists(const std::string& path) {
  struct stat st;
  return !badpath(path) && ::stat(path.c_str(), &st) == 0;
}

FileStat statpath(const std::string& path) {
  struct stat st;
  if (badpath(path) || ::stat(path.c_str(), &st) != 0) return {};
  return fromstat(st);
}

FileStat statch(int ch) {
  Channel* c = find(ch);
  struct stat st;
  int fd = c ? c->io->fd() : -1;
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return fromstat(st);
}

bool maywrite(const std::string& path) {
  struct stat st;
  return !badpath(path) && ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0 &&
         ::access(path.c_str(), W_OK) == 0;
}

bool setmode(const std::string& path, unsigned mode) {
  return !badpath(path) && ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool syncpath(const std::string& path) {
  if (badpath(path)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsstep(FsStep::flush, path) == 0 &&
            ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool renamefile(const std::string& from, const std::string& to) {
  return !badpath(from) && !badpath(to) && fsstep(FsStep::rename, to) == 0 &&
         std::rename(from.c_str(), to.c_str()) == 0;
}

bool samefile(int ch, const std::string& path) {
  FileStat a = statch(ch), b = statpath(path);
  if (a.kind == Kind::missing || b.kind == Kind::missing) return false;
  return a.dev == b.dev && a.ino == b.ino;
}

void attachoutput(int ch, std::string* sink) {
  install(ch, std::make_unique<MemBackend>(sink), "");
}

void attachinput(int ch, std::string text) {
  install(ch, std::make_unique<MemBackend>(std::move(text)), "");
}

void injectwritefault(const std::string& name, std::int64_t after, FaultAt at) {
  faults()[name] = Fault{after, at};
}

void clearwritefaults() { faults().clear(); }

void resetstdchannels() {
  closech(chkeyboard);
  closech(chscreen);
}

bool writetext(int ch, std::string_view text, bool lineend) {
  Channel* c = find(ch);
  if (!c) return true;
  bool ok = c->io->write(text.data(), text.size());
  if (lineend) ok = c->io->write("\n", 1) && ok;
  if (lineend && c->linewise) ok = c->io->flush() && ok;
  if (!ok) markfailed(*c);
  return ok;
}

Rd readline(int ch, std::string& rec) {
  return readline(ch, rec, std::string::npos);
}

Rd readline(int ch, std::string& rec, std::size_t maxlen) {
  rec.clear();
  Channel* c = find(ch);
  if (!c) return Rd::error;
  if (ch == chkeyboard) flushch(chscreen);
  std::int64_t start = c->io->tell();
  int skipped = 0;
  int b = firstbyte(*c, skipped);
  // A record starts after what was passed over, so that stepping back to it
  // never shows the byte-order mark or the LF of a CR LF again.
  if (start >= 0) start += skipped;
  if (b == -1) return Rd::eof;
  if (b == -2) return Rd::error;
  while (b >= 0 && b != '\n' && b != '\r') {
    rec.push_back(static_cast<char>(b));
    // Bytes held back from a byte-order mark that was not one are taken
    // first; the record is cut to maxlen below.
    if (rec.size() >= maxlen && c->nheld == 0) {
      // Beyond maxlen the line is read on but not kept; a line that has not
      // ended after that many more bytes is no record (a stream of zeros).
      const int r = c->io->skipline(maxskip);
      if (r == 2) c->crpending = true;
      if (r >= 1) break;
      return Rd::error;
    }
    b = nextbyte(*c);
  }
  if (b == -2) return Rd::error;
  if (b == '\r') c->crpending = true;
  if (rec.size() > maxlen) rec.resize(maxlen);
  c->recstarts.push_back(start);
  return Rd::ok;
}

Rd readrec(int ch, std::string& buf, int width) {
  std::string rec;
  Rd st = readline(ch, rec);
  if (st != Rd::ok) {
    buf.assign(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
    return st;
  }
  if (width < 0) width = 0;
  if (rec.size() > static_cast<std::size_t>(width)) rec.resize(static_cast<std::size_t>(width));
  rec.resize(static_cast<std::size_t>(width), ' ');
  buf = std::move(rec);
  return Rd::ok;
}

int backrec(int ch, int n) {
  Channel* c = find(ch);
  if (!c || n <= 0) return 0;
  int done = 0;
  std::int64_t pos = -1;
  while (done < n && !c->recstarts.empty()) {
    pos = c->recstarts.back();
    c->recstarts.pop_back();
    ++done;
  }
  if (done > 0) {
    seektext(*c, false);
    if (!seekto(*c, pos)) report(*c);
  }
  return done;
}

bool rewindch(int ch) {
  Channel* c = find(ch);
  if (!c) return true;
  c->recstarts.clear();
  seektext(*c, true);
  if (seekto(*c, 0)) return true;
  report(*c);
  return false;
}

Rd readbytes(int ch, char* p, std::size_t n, std::size_t& got) {
  got = 0;
  Channel* c = find(ch);
  if (!c) return Rd::error;
  if (ch == chkeyboard) flushch(chscreen);
  got = c->io->read(p, n);
  if (got > 0) return Rd::ok;
  return c->io->readerror() ? Rd::error : Rd::eof;
}

bool recwrite(int ch, const void* data, std::size_t n) {
  Channel* c = find(ch);
  if (!c) return false;
  if (n > 0x7FFFFFFFu) return false;
  unsigned char len[4];
  putle32(len, static_cast<std::uint32_t>(n));
  bool ok = c->io->write(len, 4) && c->io->write(data, n) && c->io->write(len, 4);
  if (!ok) markfailed(*c);
  return ok;
}

Rd recread(int ch, std::vector<unsigned char>& buf) {
  Channel* c = find(ch);
  if (!c) return Rd::error;
  unsigned char len[4];
  std::size_t got = c->io->read(len, 4);
  if (got == 0) return c->io->readerror() ? Rd::error : Rd::eof;
  if (got != 4) return Rd::error;
  std::uint32_t n = getle32(len);
  if (n > 0x7FFFFFFFu) return Rd::error;
  // Grow in steps so that a corrupt length cannot ask for memory the file
  // does not hold.
  buf.clear();
  std::size_t want = n;
  while (buf.size() < want) {
    std::size_t step = std::min<std::size_t>(want - buf.size(), 1 << 20);
    std::size_t old = buf.size();
    buf.resize(old + step);
    if (c->io->read(buf.data() + old, step) != step) return Rd::error;
  }
  unsigned char tail[4];
  if (c->io->read(tail, 4) != 4 || getle32(tail) != n) return Rd::error;
  return Rd::ok;
}

bool recback(int ch) {
  Channel* c = find(ch);
  if (!c) return false;
  if (!settle(*c)) {
    report(*c);
    return false;
  }
  std::int64_t pos = c->io->tell();
  if (pos < 8) return false;
  unsigned char tail[4];
  if (!c->io->seek(pos - 4) || c->io->read(tail, 4) != 4) return false;
  std::int64_t start = pos - 8 - static_cast<std::int64_t>(getle32(tail));
  unsigned char head[4];
  if (start < 0 || !c->io->seek(start) || c->io->read(head, 4) != 4 ||
      getle32(head) != getle32(tail)) {
    c->io->seek(pos);
    return false;
  }
  return c->io->seek(start);
}

bool recseekend(int ch) {
  Channel* c = find(ch);
  if (!c) return false;
  bool ok = settle(*c);
  if (!c->io->seekend()) {
    markfailed(*c);
    ok = false;
  }
  if (!ok) report(*c);
  return ok;
}

int getbyte(int ch) {
  Channel* c = find(ch);
  if (!c) return -2;
  return c->io->getc();
}

int gettextbyte(int ch) {
  Channel* c = find(ch);
  if (!c) return -2;
  int skipped = 0;
  const int b = c->bomcheck || c->crpending ? firstbyte(*c, skipped) : nextbyte(*c);
  if (b == '\r') {
    c->crpending = true;
    return '\n';
  }
  return b;
}

bool putbyte(int ch, unsigned char b) {
  Channel* c = find(ch);
  if (!c) return false;
  bool ok = c->io->write(&b, 1);
  if (!ok) markfailed(*c);
  return ok;
}

}  // namespace kez
