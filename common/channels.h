// Channel layer: the only code of the suite that touches files, the terminal
// and standard streams. Programs reach every file through a channel number;
// the kind of access (text lines, framed binary records, bytes) is chosen by
// the calls made on the channel, not by the number.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kez {

// Fixed channel numbers shared by the programs.
inline constexpr int chctl = 4;       // cleaned control text
inline constexpr int chkeyboard = 5;  // keyboard (standard input)
inline constexpr int chscreen = 6;    // screen (standard output)
inline constexpr int chout = 8;       // output report or summary file
inline constexpr int chdataset = 12;  // binary data set being read
inline constexpr int chscratch = 13;  // scratch data set, or the data set kezprep writes

// Outcome of a read.
enum class Rd { ok, eof, error };

// How a named file is opened.
enum class Access {
  read,       // existing file, reading only
  write,      // created or emptied, writing only
  readwrite,  // created or emptied, written then read back
  update,     // existing file kept, read and written
  create      // a new file, writing only; fails when the name is taken
};

// What a name stands for on disk (symbolic links are followed).
enum class Kind { missing, regular, directory, other };

// What stat tells of a name: its kind, its identity (device and inode), its
// permission bits and its size in bytes. A name with a NUL byte names
// nothing.
struct FileStat {
  Kind kind = Kind::missing;
  std::uint64_t dev = 0, ino = 0;
  unsigned mode = 0;  // permission bits
  std::uint64_t size = 0;
};

// ---- opening and closing -------------------------------------------------

// Opens a named file on the channel (closing what was open there first).
// Returns false when the file cannot be opened; the channel is then closed.
// A FIFO or a socket is an open failure: opening never waits for the other
// end of a FIFO. A file opened for writing is emptied only once it is known
// to be a regular file.
bool openfile(int ch, const std::string& path, Access access);
// Opens an anonymous scratch file on the channel: it can be written, rewound
// and read, and leaves nothing behind when closed or when the process ends.
bool openanon(int ch);
// The same, with the file made in the folder dir, so that it takes the
// folder's space and permissions but is never seen there: without a name
// where the file system allows it (opennameless), else under a new name of
// its own (never one that exists) removed from the folder at once.
bool openanon(int ch, const std::string& dir);
// Opens the channel on a descriptor the caller made (a file without a name
// yet, or another descriptor of a file open elsewhere); the channel owns it
// from then on, and it is closed also when this fails. `name` is the name
// the file has or will get: chname gives it, the test seam and the write
// faults see the file under it. Access is read, write (the file is not
// emptied), readwrite or update.
bool openfd(int ch, int fd, const std::string& name, Access access);
// The folder of a path, as a name to open: "." for a bare name, "/" for a
// name in the root.
std::string folderpart(const std::string& path);
// Makes a file without a name in the folder of `path` (O_TMPFILE), open for
// reading and writing, which a link can give a name later (see linkopen in
// common/filesafe.cpp); the test seam sees its making as the creation of
// path, the name it may get. Returns the descriptor, or -1 with errno set;
// `unsupported` tells the caller that the file system (or the system) makes
// no such file, so that it makes a named file instead.
int opennameless(const std::string& path, bool& unsupported);
// Flushes and closes the channel; nothing happens when it is not open. When
// a write, flush or the close of the channel failed and a failure action is
// set on it, the action runs once the channel is closed. False when the
// close or an earlier write failed.
bool closech(int ch);
// Flushes and closes every channel (standard streams are flushed, not
// closed). Failures are not acted on: for clearing up.
void closeall();
// Flushes and closes every channel, then runs the failure action of the
// first channel whose writes or close failed: the end of a run.
void endchannels();
// Sets the action that a failed write to the channel calls for (the channel
// keeps the failure until it is closed). The action runs when the channel is
// closed or its writes are settled, with errno as the channel's first
// failure left it (a write that failed before its flush showed it); it
// should end the run.
void setfailaction(int ch, std::function<void()> action);
// Flushes every channel that has a failure action and runs the action of the
// first one whose writes failed: called before a finished file takes the
// place of another, so that no output of the run has failed unnoticed.
void settlewrites();
// Flushes the channel's pending output and the file's data to the disk;
// false when either fails.
bool syncch(int ch);
// True when the channel is connected to a file or stream.
bool isopen(int ch);
// The name the channel was opened with ("" for anonymous files and streams).
std::string chname(int ch);
// Flushes pending output of the channel; false when the flush or an earlier
// write failed, after the channel's failure action (which normally ends the
// run). A failure stays with the channel until it is closed: no flush or
// seek clears it.
bool flushch(int ch);
// True when a file (or other directory entry) of that name exists.
bool pathexists(const std::string& path);
// Stat of a name (following symbolic links); kind missing when it fails.
FileStat statpath(const std::string& path);
// Stat of the file open on a channel; kind missing when it is not a file.
FileStat statch(int ch);
// True when the process may write the file and its owner has not taken
// the write permission away from it.
bool maywrite(const std::string& path);
// Gives a file the permission bits; false on failure.
bool setmode(const std::string& path, unsigned mode);
// Flushes a closed file's data to the disk; false on failure.
bool syncpath(const std::string& path);
// True when the path names the same file (same device and inode) as the file
// open on the channel; false when either is not a file on disk.
bool samefile(int ch, const std::string& path);
// Gives a file a new name, replacing a file of that name; false on failure.
bool renamefile(const std::string& from, const std::string& to);

// ---- test seams ------------------------------------------------------------

// Attaches an output channel to a string: everything written to the channel
// is appended to *sink until the channel is closed. Several channels may
// share one sink; their writes interleave in the order made.
void attachoutput(int ch, std::string* sink);
// Attaches an input channel to a fixed text, read as if it were a file.
void attachinput(int ch, std::string text);
// Puts channels 5 and 6 back on standard input and output.
void resetstdchannels();

// Where an injected write fault shows: at the write that crosses the limit
// (and every write after it), at the next flush, seek or close (as when a
// buffer meets a full disk), or only at the close.
enum class FaultAt { write, flush, close };
// Every file opened from now on whose own name (without its folder; "" for
// an anonymous file) is `name` takes `after` bytes and loses the rest, the
// loss showing as `at` says: a full disk without filling one. The fault
// stays armed until clearwritefaults.
void injectwritefault(const std::string& name, std::int64_t after, FaultAt at);
void clearwritefaults();

// ---- text records ----------------------------------------------------------

// Writes text; with lineend the line is ended, otherwise it stays open so
// that the next write continues it. The screen is flushed at every line end. An empty text with lineend ends an open
// line (or writes an empty line when none is open). Writing to a channel that
// is not open does nothing. Returns false on a write failure.
bool writetext(int ch, std::string_view text, bool lineend = true);
inline bool writeline(int ch, std::string_view text) { return writetext(ch, text, true); }

// Text is read in lines: a line ends at an LF, a CR LF pair or a lone CR, and
// the last line of a file need not end at all. A UTF-8 byte-order mark at the
// very start of a file (also after a rewind) is not part of its first line.

// Reads one record (one line, without its line end) into rec.
Rd readline(int ch, std::string& rec);
// Reads one record and keeps at most its first maxlen characters in rec:
// the rest of a longer record is read past but not kept, so that memory
// stays bounded whatever the input and one line stays one record. A record
// that runs on for 64 MiB past maxlen without ending is a read error.
Rd readline(int ch, std::string& rec, std::size_t maxlen);
// Reads one record into a blank-padded buffer of `width` characters: a
// longer record is cut at the width, a shorter one padded with blanks.
Rd readrec(int ch, std::string& buf, int width);
// Steps back n records read on this channel since its last rewind. Returns
// the number actually stepped back (fewer when the start is reached).
int backrec(int ch, int n = 1);
// Positions the channel at its start (text, records and bytes alike), its
// pending output written first. False when that or an earlier write failed,
// after the channel's failure action (as flushch).
bool rewindch(int ch);
// Reads up to n bytes of a text or byte channel into p, for readers that keep
// a large buffer of their own; got is the number read. Rd::ok when got > 0,
// Rd::eof at the end of the file, Rd::error on a read error. Records read
// this way are not remembered for backrec.
Rd readbytes(int ch, char* p, std::size_t n, std::size_t& got);

// ---- framed binary records -----------------------------------------------
// A record is a 4-byte little-endian length, the payload, and the length again.

bool recwrite(int ch, const void* data, std::size_t n);
// Reads the next record into buf (resized to the payload). A record whose
// framing does not agree, or that runs past the end of the file, is an error.
Rd recread(int ch, std::vector<unsigned char>& buf);
// Steps back over the record before the current position; false at the start
// or when the framing there does not agree.
bool recback(int ch);
// Positions the channel at its end (after the last record).
bool recseekend(int ch);

// ---- bytes -------------------------------------------------------------------

// The next byte, 0..255; -1 at the end of the file; -2 on a read error.
int getbyte(int ch);
// The next byte of a text read byte by byte: each line end (LF, CR LF or a
// lone CR) comes as one LF, and a byte-order mark at the start of the file is
// passed over; -1 at the end of the file, -2 on a read error. A channel is
// read either this way or by lines, not both.
int gettextbyte(int ch);
// Writes one byte; false on failure.
bool putbyte(int ch, unsigned char b);

}  // namespace kez
