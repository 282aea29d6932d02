// File helpers shared by all programs: the question before an existing file
// is replaced, the backup copy, the free-channel search, existence and
// open-channel queries and the "not found" message. The date text is
// fdatestr in common/clock.h.
#pragma once

#include <string>
#include <string_view>

namespace kez {

// Asks on the screen whether the existing file may be replaced. Returns only
// on a yes; a no, the end of keyboard input, or ten answers that are neither
// yes nor no end the run with status 1. At the end of keyboard input the
// open question line is ended and "ERROR: no answer (end of input); nothing
// was replaced." follows it; when the keyboard cannot be read, or after the
// tenth answer that is neither, "ERROR: no answer; nothing was replaced.".
// Only the first characters of an answer line are read at once, however
// long it is.
void askoverwr(std::string_view name);

// Writes the prompt (its line left open) and reads answers until one starts
// with y or n (either case): true for yes, false for no. The end of keyboard
// input, a keyboard that cannot be read and the tenth answer that is neither
// end the run with status 1 and the messages askoverwr gives. A signal while
// the prompt waits says so on a line of its own.
bool askyesno(std::string_view prompt);

// When the file exists, copies it byte by byte to its backup ('run.out' to
// 'run.bak', 'results' to 'results.bak'), creating or replacing the backup.
// A file is never copied onto itself, and only a regular file is copied;
// an empty file the run made only to hold its name is not backed up, nor
// is an empty file (0 bytes) where a backup of that name exists: the backup
// stays as it was. A backup name that is a symbolic link stays a link: the
// copy replaces the file it points to. The backup's name is the one the
// run held with the file (a caller that holds neither has both held here;
// a file held without its backup is not backed up behind the run's plan:
// the backup cannot be made); when the file or its backup name no longer
// names the file held under that name, the run ends with keepsheld's
// message, and a backup name that is another name of the file with
// refuseselfbackup's. An old backup is replaced only by a complete
// copy, and only when it is a regular file its owner may write. A backup
// that cannot be made (no room, a folder or a protected file in its place,
// a folder that cannot be written) ends the run with "ERROR: unable to make
// the backup '<name>'." on the output file when it is open and on the
// screen, before the caller touches the original; a line after it says why
// where the failure tells (the disk is full, the limit on the size of
// files, too many open files, a temporary name too long).
void bakcopy(std::string_view name);

// As bakcopy, for a run that is stopping already: nothing ends the run; a
// backup that cannot be made, or a name changed while the run waited, puts
// its line on the screen and gives false (the caller then leaves the file
// as it was).
bool trybakcopy(std::string_view name);

// Writes bakcopy's "ERROR: unable to make the backup '<bak>'." to the output
// file when it is open and to the screen, with the line cause after it when
// that is not empty (what could not be done: the disk is full, too many open
// files), and ends the run.
[[noreturn]] void nobackup(const std::string& bak, const std::string& cause = "");

// Ends the run with bakcopy's "ERROR: unable to make the backup '<name>'."
// when the file would be backed up and its backup cannot be made: the
// backup's name holds a folder or a file its owner keeps from being
// written, or its folder takes no new file. Called with the run's other
// checks, before anything is written.
void refusebackup(std::string_view name);

// The backup name of a file name (without trailing blanks).
std::string bakname(std::string_view name);

// True when a file the run replaces is backed up before it is: its backup
// name is another name than its own (a file named 'x.bak' has none) and it
// holds a regular file that the run did not make to hold the name. The one
// rule of every program; after the name is held it is decided from what
// the run holds.
bool backsup(std::string_view name);

// A backup that is another name of the file itself (a hard link, or a
// symbolic link either way) would be lost with it: when the file is backed
// up (backsup) and its backup name names the same file, writes "ERROR:
// '<bak>' is another name of '<name>'; the old file would be lost without a
// backup." to the output file when it is open and to the screen, and ends
// the run. bakcopy refuses such a backup the same way.
void refuseselfbackup(std::string_view name);

// Two different files one run would replace may not share a backup (the
// second copy would destroy the first): when both exist, each backs up to
// another name than its own and the two backup names are one file, writes
// "ERROR: '<a>' and '<b>' would both be backed up to '<c>'; choose another
// name for one of them." to the output file when it is open and to the
// screen, and ends the run. Nothing happens when a name is empty.
void refusesharedbackup(const std::string& a, const std::string& b);

// The first channel, counting up from a run-wide counter that starts at 20
// and never goes down, that is not connected to a file.
int freeunit();

// 1 when a file of that name exists, else 0 (also when the query fails).
int fexists(std::string_view name);

// 1 when the channel is connected to a file, else 0.
int isunitopen(int ch);

// Writes "ERROR: '<name>' not found." as one line.
void msgnotfound(int ch, std::string_view name);

// Writes one byte to a channel opened for byte output; 0 on success.
int putch(int ch, char c);

// Whether the file on the channel is read-only: always 0 (a file that cannot
// be written shows up when writing fails).
int isreadonly(int ch);

// The name without its trailing blanks.
std::string trimname(std::string_view name);

}  // namespace kez
