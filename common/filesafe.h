// File safety shared by every program: what a name may be (regular files
// only, no control characters), the refusal of an output that is one of the
// run's own inputs (decided by device and inode, never by opening a file),
// checked writes, files that replace others only when complete, and the
// removal of unfinished files when the run is interrupted by a signal.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/channels.h"
#include "common/sighold.h"

namespace kez {

// ---- names ---------------------------------------------------------------------

// What the name stands for on disk, following symbolic links.
Kind filekind(const std::string& path);

// True when the name exists and is not a regular file (a directory, a device,
// a FIFO or a socket): such a name is refused before anything is opened,
// backed up or written.
bool notregular(const std::string& path);

// True when a write can reach the name: it names a regular file, or nothing
// yet in a folder where a file can be made (folderwritable). A folder, a
// FIFO, a link to a folder and a dangling link into a missing folder are
// not.
bool writablename(const std::string& path);

// The position of the first control character (a NUL byte, another byte
// below a blank, or DEL) in a file name; npos when it has none.
std::size_t badnamechar(std::string_view name);

// Writes the line to the output file when it is open and to the screen, and
// ends the run: the common end of every refusal below. cause, when not
// empty, follows the line in both (a failure of the machine: resourceline).
[[noreturn]] void filestop(const std::string& msg, const std::string& cause = "");

// The longest file name the programs' name fields hold.
inline constexpr std::size_t namemax = 128;

// When the name is longer than namemax, writes "ERROR: the name '<name>' is
// longer than 128 characters." to the output file when it is open and to the
// screen, and ends the run.
void refuselongname(const std::string& name);

// The name a write to `name` reaches: when it is a symbolic link, the file
// the chain of links points to (each target taken relative to its link's
// folder), also when that file does not exist yet; else the name itself.
std::string linkend(const std::string& name);

// ---- identity --------------------------------------------------------------------

// True when the two names are one file: the same name, two names of an
// existing file (same device and inode), or two names of a file not yet made
// whose folders are one folder and whose last components are the same
// ("x.txt" and "./x.txt"). A symbolic link stands for the file it points
// to, made or not.
bool samepath(const std::string& a, const std::string& b);

// Writes "ERROR: '<name>' is also an input of this run." to the output file
// when it is open and to the screen, and ends the run.
[[noreturn]] void alsoinput(const std::string& name);

// Ends the run through alsoinput when the output is one of the files named.
void refuseinput(const std::string& out, const std::vector<std::string>& files);

// Ends the run through alsoinput when the output is the file open on the
// channel.
void refuseinput(const std::string& out, int ch);

// Writes "ERROR: '<name>' exists and is not <what>; it was not replaced." to
// the output file when it is open and to the screen, and ends the run: for a
// name the run would write that holds a file of another kind than its own
// (what is "a scratch data set", "a data set").
[[noreturn]] void notreplaced(const std::string& name, std::string_view what);

// Writes "ERROR: '<name>' is read-only; it was not replaced." to the output
// file when it is open and to the screen, and ends the run, when the file
// exists and may not be written: its owner's write permission is taken away
// (also when the run has the rights to write it anyway) or the run lacks it.
void refusereadonly(const std::string& name);

// ---- one run per file ------------------------------------------------------------

// Takes an exclusive advisory lock (flock) on the named file, which the
// process then holds until it exits; the kernel releases it however the
// process ends. A missing file is created empty first when create is set
// (created tells the caller so), and appears under its name already held:
// made without a name where the file system allows it (O_TMPFILE in the
// target's folder), else under a temporary name beside it (name + ".hold"),
// locked, and then moved onto the name in one step (linked, then its
// temporary name removed, where the file system has no rename that keeps
// an existing name), which fails where the name was taken
// meanwhile; the file found there is then the one locked (another run's
// finished file is this run's to ask about and back up, one it holds stops
// this run as below). Only a regular file is locked: a missing name
// without create, the terminal or a pipe is left alone. A file the run
// holds already under another name is held under this one with the lock it
// has (two locks of one process on one file would refuse each other). When
// another process holds the lock, writes "ERROR: '<name>' is being written
// by another run." to the screen (and the output file when open) and ends
// the run.
// Returns "" when the name is held (or there is nothing to hold), else the
// line that says why it could not be (a name the file system refuses as too
// long, a lock it refuses): the caller stops with the file's open-failure
// message and that line, and never writes a name it does not hold.
// A name that is a symbolic link is resolved here, once (see heldpath): a
// link to a file not yet made makes that file, never a file in the link's
// place.
// lockrun keeps the one record of the files a run made to hold a name:
// each is recorded when made (the file made, by device and inode), and is
// removed when the run stops (a signal, or dropunwritten) only while the
// name still names that file and it is still empty; a file another run or
// the user put under the name, and every link, stays. The signals wait from
// before the file is made until it is recorded, so neither it nor its
// temporary name is left behind (a kill that cannot be caught, SIGKILL, can
// leave the temporary name only where the file system makes no unnamed
// file).
std::string lockrun(const std::string& name, bool create, bool* created = nullptr);

// The file a write to the held name reaches: the end of its chain of
// symbolic links as lockrun found it when the name was held (linkend of the
// name when it is not held). A file is written, replaced and removed there,
// so that the link stays.
std::string heldpath(const std::string& name);

// Ends the run with "ERROR: '<name>' was changed while the run waited;
// nothing was written." (output file when open, and screen) when the name
// was held by lockrun and no longer names the file held under that name
// (its own entry, never another file the run holds): it was removed or
// replaced since (while a question waited). Called after a question and
// before a held name is opened or renamed onto for writing. A file that
// took the name's place through PendingFile is the one held from then on.
void keepsheld(const std::string& name);
// Opens the held name on the channel to be written (write: emptied;
// readwrite: emptied, and read back later), reaching the file held under
// it: the file is opened without being emptied and compared with the file
// held (device and inode), and emptied only when it is that file. A name
// that no longer names the file held (removed, or another file put under
// it since it was held) ends the run with keepsheld's message, before a
// byte of either file is cut. False when the file cannot be opened (errno
// says why). A name the run does not hold is opened as openfile opens it.
bool openheld(int ch, const std::string& name, Access access);
// keepsheld's message line, for a caller that reports it without ending the
// run.
std::string changedline(const std::string& name);
// False when keepsheld would end the run.
bool stillheld(const std::string& name);

// True when lockrun has held the name in this run (whatever it names now).
bool isheld(const std::string& name);

// Removes every file lockrun made to hold a name that is still that empty
// file: a run that stops leaves no empty file for the next run to back up.
void dropunwritten();

// Gives up every lock lockrun took (for tests that run a program's body
// twice in one process).
void releaseruns();

// True when the named file is one that lockrun made empty in this run to
// hold its name: it holds nothing of the user's and needs no backup.
bool lockmade(const std::string& name);

// Test seam: lockrun calls the hook (when set; nullptr takes it away) with
// the name of each file it has just made to hold a name (under that name
// and locked), before it records it. The signals wait there: a test raises one, or puts another file under
// the name, at that point of the run.
void setmadehook(void (*hook)(const std::string& path));

// Test seam: every lock the run takes (of a held name, a placeholder or a
// temporary file) asks the hook first (when set; nullptr takes it away)
// with the name of the file it locks; an errno value from it fails the
// lock as flock would have (ENOLCK, EWOULDBLOCK), 0 lets it go on.
void setlockhook(int (*hook)(const std::string& path));

// ---- what could not be written -------------------------------------------------

// The line that follows a file's own message when the temporary file beside
// it (the file target reaches; a link's target) could not be made, held or
// written, err being the failure's errno: the machine's own failure
// (resourceline: too many open files, no memory), "The name '<target>.tmp'
// would pass the file system's limit on the length of a name.", "The file
// system does not lock '<target>.tmp'." (ENOLCK), "The folder '<folder>'
// may not be written.", "The folder '<folder>' does not exist.", "The disk
// is full.", "The file would pass the limit on the size of files." or "The
// temporary file for '<target>' could not be made.". Empty when the file
// itself may not be written (its own message says so already).
std::string tempfault(const std::string& target, int err);

// The line that follows a file's own message when a write to it failed, err
// being the failure's errno, where the failure says it by itself: the
// machine's own failure (resourceline), "The disk is full." or "The file
// would pass the limit on the size of files."; empty for any other.
std::string writefault(int err);

// True when a file can be made in the folder where the temporary file or
// the backup copy for name is made (the folder of the file name reaches).
bool folderwritable(const std::string& name);

// ---- standard descriptors -----------------------------------------------------

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later takes the place of the keyboard, the
// screen or the error stream. Called first thing by every program.
void keepstdfds();

// ---- checked writes --------------------------------------------------------------

// Has every failed write, flush or close of the channel end the run with an
// empty line and "ERROR writing '<name>'." on the screen (and on the output
// file when that is another channel and open), once the failure shows.
void checkwrites(int ch, const std::string& name);

// ---- files that replace others ------------------------------------------------

// A temporary file written beside its final one, so that it takes the place
// of an existing file only when complete. Where the file system allows it
// the file has no name until then (O_TMPFILE in the folder of the file it
// replaces): it gets its temporary name (a link) only when it takes its
// place, just before the rename, so that a run killed before (SIGKILL, a
// power loss) leaves nothing; elsewhere it is made under that name at once.
// The run holds it (an exclusive lock) from the moment it is made, and it
// is the file held under its final name once renamed. An unfinished file is
// removed when the run ends in any way before it took its place, also by
// one of the signals that guardsignals catches, and only while its name
// still names the file created (device and inode). Files made only to hold
// a name are lockrun's.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { discard(); }

  // Creates the temporary file beside the file target reaches (heldpath:
  // a link's target, in the target's folder), to be named as that file +
  // ".tmp", or ".tmp1", ".tmp2", ... when that name is taken, and opens it
  // for writing on the channel (whose name is the temporary name). A
  // signal's message names target. False when it cannot be created or held
  // (errno says why: ENOLCK for a lock the file system refuses); nothing
  // is then left of it.
  bool create(int ch, const std::string& target);
  // The temporary name, which the file has or will get ("" when nothing is
  // held).
  const std::string& path() const { return path_; }
  // Closes the channel when it still holds the file and removes the file
  // (a file without a name needs no removal).
  void discard();
  // Flushes the file, its channel closed, to the disk; false on failure.
  bool sync();
  // Opens the file for reading on another channel, from its start.
  bool openread(int ch);
  // The file is complete: the run's checked outputs are settled first (a
  // failure among them ends the run, and the file is then discarded); the
  // file is flushed to the disk, given the permission bits of the file it
  // replaces and renamed onto the file finalpath reaches (heldpath; a link
  // stays). False when this fails; the file is then still held (and
  // discarded).
  bool keep(const std::string& finalpath);
  // The last step of keep, for a file its caller has flushed to the disk
  // and closed itself: it gets the permission bits of the file it replaces,
  // its temporary name (when it has none yet) and is renamed onto the file
  // finalpath reaches, whose held entries then hold it (keepsheld of the
  // name compares with it from now on). False when the link or the rename
  // fails; the file is then still held (and discarded).
  bool takeplace(const std::string& finalpath);

 private:
  // Locks the file just made, records it among the held files (armed: a
  // stop removes it) and opens the channel on it; false (errno) when the
  // lock is refused or a descriptor cannot be had.
  bool holdpending(const std::string& target);
  // Gives the file without a name its temporary name (another free one
  // when that was taken meanwhile); false when the link fails.
  bool givename(const std::string& dest);
  // Gives up the file's descriptor and its lock with its entry.
  void dropfd();

  std::string path_;
  int ch_ = 0;
  int fd_ = -1;         // a descriptor of the file, which carries its lock
  bool inheld_ = false; // an entry of the held files carries fd_
  bool named_ = false;  // the file has its temporary name on disk
  std::uint64_t dev_ = 0, ino_ = 0;  // the file created
};

// ---- signals ----------------------------------------------------------------------

// On SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGXCPU (a limit on the
// processor time reached) the screen gets "ERROR: stopped by
// a signal; '<name>' was not replaced." for each file that an unfinished one
// was to replace, or "ERROR: stopped by a signal." when none was being
// replaced, the unfinished files (and the empty files made only to hold a
// name), each while its name still names the file the run made, are
// removed and the process exits with status 1. On SIGPIPE (the screen is a pipe whose reader has quit) the
// message goes to the error stream. A signal that was ignored when the
// program started stays ignored. SIGXFSZ is ignored (at every call), so that a write beyond a
// file-size limit fails and is reported as a write failure. Installing the
// handler twice does nothing more.
void guardsignals();

// Tells the signal handler whether the screen holds an unended line (a
// question waiting for its answer), so that its message starts a new line.
void questionopen(bool open);

}  // namespace kez
