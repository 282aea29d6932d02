// Test seam over the steps that change what the file system holds: every
// file created, every held file opened to be written, every write and flush
// that reaches a file, every rename, link and unlink the programs make goes
// through fsstep first. Null unless
// a test sets it; a test then fails the Nth step with an error of its
// choice, or raises a signal there, and so tries every step of a run.
#pragma once

#include <string>

namespace kez {

// The kinds of step, in the words of the system calls they stand for.
enum class FsStep { create, write, flush, rename, link, unlink, open };

// The hook gets each step with the name it concerns ("" where the step has
// none, a write to an open file) and returns 0 to let it go on, or an errno
// value (ENOSPC, EACCES) that the step then fails with, as the system call
// would have. A hook may raise a signal before it returns.
using FsStepHook = int (*)(FsStep step, const std::string& path);

// Sets the hook (nullptr takes it away).
void setfsstephook(FsStepHook hook);

// Called by the file layer before each step: 0 when the step may go on;
// otherwise errno is set to the hook's value, which is returned.
int fsstep(FsStep step, const std::string& path);

// The step's name ("create", "write", ...), for a test's messages.
const char* fsstepname(FsStep step);

}  // namespace kez
