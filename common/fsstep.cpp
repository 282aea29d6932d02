// The test seam over file-system steps: one hook, null in every run of the
// programs themselves.
#include "common/fsstep.h"

#include <cerrno>

namespace kez {

namespace {
FsStepHook stephook = nullptr;
}  // namespace

void setfsstephook(FsStepHook hook) { stephook = hook; }

int fsstep(FsStep step, const std::string& path) {
  if (stephook == nullptr) return 0;
  const int err = stephook(step, path);
  if (err != 0) errno = err;
  return err;
}

const char* fsstepname(FsStep step) {
  switch (step) {
    case FsStep::create: return "create";
    case FsStep::write: return "write";
    case FsStep::flush: return "flush";
    case FsStep::rename: return "rename";
    case FsStep::link: return "link";
    case FsStep::unlink: return "unlink";
    case FsStep::open: return "open";
  }
  return "?";
}

}  // namespace kez
