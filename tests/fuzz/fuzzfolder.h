// The pieces every fuzz harness of the suite shares: the private folder a
// harness runs the programs in, the folder it came from, and the search for
// the internal-bug line in what a run wrote.
#ifndef KEZ_TESTS_FUZZ_FUZZFOLDER_H
#define KEZ_TESTS_FUZZ_FUZZFOLDER_H

#include <filesystem>
#include <string>
#include <string_view>

namespace kezfuzz {

// True when the text holds the internal-bug line (as a line of its own when
// ownline is set).
bool hasbugline(const std::string& text, bool ownline);

// The private folder of this process, made on first use (named after tag)
// and removed at exit. The first call also keeps allocations below mmapmb
// megabytes on the heap and trims it only above trimmb, so that a run's
// work space is not faulted in anew on every run (this does nothing under
// AddressSanitizer's allocator).
const std::filesystem::path& privatefolder(const char* tag, int mmapmb, int trimmb);

// True when a name is relative and does not climb out of the folder it is
// taken in (no ".." part): the only names a harness lets the programs use.
bool staysinside(std::string_view path);

// The current folder when the private folder was made.
const std::filesystem::path& homedir();

}  // namespace kezfuzz

#endif
