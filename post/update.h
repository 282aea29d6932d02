// update: copies the estimates of a finished run into the STARTING VALUES
// block of its control file, so that the next run starts where this one
// ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "post/outread.h"

namespace kez {

// One file argument resolved: the name used in messages (without a final
// ".kez"), the output file and the control file.
struct UpdFile {
  std::string file, outname, ctlname;
};

inline constexpr int maxpar = 500;

// Runs update on the command-line arguments (without the program name).
int updmain(const std::vector<std::string>& args);

// The usage text when there is no file; returns the index of the first file
// argument and sets the force flag.
std::size_t updargs(const std::vector<std::string>& args, bool& force);

// Resolves every file argument and checks that both its files exist, before
// any file is changed.
std::vector<UpdFile> updcheck(const std::vector<std::string>& args, std::size_t first);

// Refuses, before any file is changed, a control file named twice (by
// identity). (Two control files whose backups would share a name are
// refused with the other backups, when the files are held: holdfiles.)
void refuseshared(const std::vector<UpdFile>& files);

// Holds every control file and its backup name for the whole run (another
// run that writes one of them stops this one before anything is changed).
void holdfiles(const std::vector<UpdFile>& files);

// Opens the output file on channel 12 and the control file on channel 13.
void updopen(const UpdFile& f);

// Writes the new control file: its lines up to the one where the STARTING
// VALUES statement begins (outside comments, at the start of a statement),
// then the block of the estimates. A file its owner may not write is
// refused; otherwise the control file is backed up, and the new file
// replaces the old one (the target of a symbolic link) only when complete.
// A control file that is not updated keeps its old backup.
void wrstart(const UpdFile& f, const EstFile& est);

// The lines of the block: name, flag and estimate per parameter, then ";".
std::vector<std::string> startblock(const EstFile& est);

// Asks the question with " (Y/N) " on the screen; true for yes, false for
// no. The end of the keyboard input, a keyboard that cannot be read and ten
// answers that are neither end the run with their message (askyesno).
bool askyn(std::string_view question);

}  // namespace kez
