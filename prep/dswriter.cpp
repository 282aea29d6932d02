// kezprep's writer of the binary data set on channel 13: the format is the
// data-set module's; what is kezprep's own are the two write-failure messages,
// one for the observations and one for the trailer, each with its cause.
#include "prep/dswriter.h"

#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/filesafe.h"
#include "common/runend.h"
#include "prep/prepout.h"

namespace kez {

namespace {

// kezprep has no info levels: its messages go to the summary file (when it
// is open) and then to the screen.
constexpr int allch = 1;

// A failed write of the data set: an empty line, the message's lines and
// the line that names the cause where the failure says it (a full disk,
// the limit on the size of files, the machine's own failure), then the run
// ends.
[[noreturn]] void dsfail(std::initializer_list<std::string_view> lines) {
  // The cause first: what follows may change errno.
  const std::string cause = writefault(errno);
  outputfailed();
  msgroute({allch, allch}, [&](int ch) {
    writeline(ch, "");
    for (std::string_view l : lines) writeline(ch, l);
    if (!cause.empty()) writeline(ch, cause);
  });
  endrun(1);
}

// A write failure of an observation's records.
[[noreturn]] void obsfail() {
  dsfail({"ERROR encountered while writing the output data set.  Is there",
          "sufficient space on the disk?  Does the data set already exist",
          "and is it owned by someone else?"});
}

// A write failure of the trailer. The data set is incomplete, so the run
// ends here like any other failure to write it.
[[noreturn]] void trailerfail() {
  dsfail({"ERROR encountered while writing the output data set.",
          "Is there sufficient space on the disk?"});
}

}  // namespace

// errno is cleared before each step: a failure that no system call reports
// (a record too long for its length field) names no cause.
void wrobs(std::int32_t id, int nlev, const ObsView& obs, Table<const std::int32_t> structno) {
  errno = 0;
  if (!dswrobs(chscratch, id, nlev, obs, structno)) obsfail();
}

void wrdsinfo(const StructTabs& st, const DsInfo& info) {
  // The observations still in the output buffer are theirs to fail.
  errno = 0;
  if (!flushch(chscratch)) obsfail();
  errno = 0;
  if (!dswrtrailer(chscratch, st, info)) trailerfail();
  // The bytes still buffered must reach the file before it counts as written.
  errno = 0;
  if (!flushch(chscratch)) trailerfail();
  errno = 0;
  if (!closech(chscratch)) trailerfail();
}

}  // namespace kez
