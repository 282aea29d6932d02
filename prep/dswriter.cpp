// kezprep's writer of the binary data set on channel 13: the format is the
// data-set module's; what is kezprep's own are the two write-failure messages,
// one for the observations and one for the trailer.
#include "prep/dswriter.h"

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "prep/prepout.h"

namespace kez {

namespace {

// kezprep has no info levels: its messages go to the summary file (when it
// is open) and then to the screen.
constexpr int allch = 1;

// A write failure of an observation's records: the message, then the run ends.
[[noreturn]] void obsfail() {
  outputfailed();
  msgroute({allch, allch}, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR encountered while writing the output data set.  Is there");
    writeline(ch, "sufficient space on the disk?  Does the data set already exist");
    writeline(ch, "and is it owned by someone else?");
  });
  endrun(1);
}

// A write failure of the trailer. The data set is incomplete, so the run
// ends here like any other failure to write it.
[[noreturn]] void trailerfail() {
  outputfailed();
  msgroute({allch, allch}, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR encountered while writing the output data set.");
    writeline(ch, "Is there sufficient space on the disk?");
  });
  endrun(1);
}

}  // namespace

void wrobs(std::int32_t id, int nlev, const ObsView& obs, Table<const std::int32_t> structno) {
  if (!dswrobs(chscratch, id, nlev, obs, structno)) obsfail();
}

void wrdsinfo(const StructTabs& st, const DsInfo& info) {
  // The observations still in the output buffer are theirs to fail.
  if (!flushch(chscratch)) obsfail();
  if (!dswrtrailer(chscratch, st, info)) trailerfail();
  // The bytes still buffered must reach the file before it counts as written.
  if (!flushch(chscratch)) trailerfail();
  if (!closech(chscratch)) trailerfail();
}

}  // namespace kez
