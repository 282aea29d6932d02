// Fatal messages: the info-level routing shared by every fatal path, the
// internal-error stop and the work-space allocator with its overflow stop.
#include "common/fatal.h"

#include <limits>

#include "common/channels.h"
#include "common/msgwriter.h"
#include "common/runend.h"

namespace kez {

void msgroute(int filelvl, int scrlvl, const std::function<void(int ch)>& group) {
  if (filelvl > 0) group(chout);
  if (scrlvl > 0) group(chscreen);
}

void bugstop(int filelvl, int scrlvl) {
  msgroute(filelvl, scrlvl, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR:  the program detected an internal bug.");
    writeline(ch, "Please report this problem to technical support.");
  });
  endrun(1);
}

std::int64_t wscarve(int s, std::int64_t n, std::int64_t& used, std::int64_t size, int filelvl,
                     int scrlvl) {
  if (s <= 0 || n < 0) bugstop(filelvl, scrlvl);
  // The first whole element of size s after the bytes in use.
  std::int64_t start = used % s == 0 ? used / s + 1 : used / s + 2;
  // A count of more elements than the whole size holds can never fit; stop
  // before the byte count could overflow.
  if (n > size / s) wsfull(size, std::numeric_limits<std::int64_t>::max(), 0, filelvl, scrlvl);
  used = s * (start + n);
  if (used > size) wsfull(size, used, 0, filelvl, scrlvl);
  return start;
}

void wsfull(std::int64_t size, std::int64_t /*needed*/, std::int64_t outcomes, int filelvl,
            int scrlvl) {
  msgroute(filelvl, scrlvl, [&](int ch) {
    msg1int(ch, 72, true, "ERROR:  the maximum dimension of scratch arrays (", size,
            " bytes) is exceeded.");
  });
  msgroute(filelvl, scrlvl, [](int ch) {
    writeline(ch, "");
    writeline(ch, "This is highly unusual and should only occur in exceptionally large");
    writeline(ch, "problems.  Typically, kEZ runs out of memory due to a very high number");
    writeline(ch, "of outcomes (and thus equations) in any one observation, implying very");
    writeline(ch, "large residual covariance matrices.");
  });
  if (outcomes > 0) {
    msgroute(filelvl, scrlvl, [&](int ch) {
      msg1int(ch, 72, true, "In your model, there are as many as ", outcomes,
              " outcomes per observation.");
    });
  }
  if (size == 16000000) {
    msgroute(filelvl, scrlvl, [](int ch) {
      writeline(ch, "");
      writeline(ch, "To allocate more (64MB) scratch space, run \"widekez\" instead of \"kez\"");
      writeline(ch, "(but only if your machine has more than about 96MB RAM).");
    });
  } else if (size == 64000000) {
    msgroute(filelvl, scrlvl, [](int ch) {
      writeline(ch, "");
      writeline(ch, "To allocate even more (128MB) scratch space, run \"maxkez\" instead of");
      writeline(ch, "\"widekez\" (but only if your machine has more than about 160MB RAM).");
    });
  }
  endrun(1);
}

}  // namespace kez
