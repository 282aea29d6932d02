// Message and sentence writers (placeholder until the wrapping writer lands).
#include "common/msgwriter.h"

#include "common/channels.h"

namespace kez {

void msg1int(int ch, int, bool lineend, std::string_view t1, std::int64_t i1,
             std::string_view t2) {
  writetext(ch, std::string(t1) + std::to_string(i1) + std::string(t2), lineend);
}

}  // namespace kez
