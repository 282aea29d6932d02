// Fatal messages: the info-level routing shared by every fatal path, the
// internal-error stop and the work-space allocator with its overflow stop.
#include "common/fatal.h"

#include "common/channels.h"
#include "common/editions.h"
#include "common/layout.h"
#include "common/msgwriter.h"
#include "common/runend.h"

namespace kez {

// The advice of wsfull names the next edition's size in megabytes.
static_assert(widekezworksize == 64000000 && maxkezworksize == 128000000,
              "the work-space advice of wsfull names the editions' sizes: change it with them");

void msgroute(InfoLevels lv, const std::function<void(int ch)>& group) {
  if (lv.filelvl > 0) group(chout);
  if (lv.scrlvl > 0) group(chscreen);
}

void errstop(InfoLevels lv, std::initializer_list<std::string_view> lines) {
  msgroute(lv, [&](int ch) {
    writeline(ch, "");
    for (std::string_view l : lines) writeline(ch, l);
  });
  endrun(1);
}

void bugstop(InfoLevels lv) {
  errstop(lv,
          {"ERROR:  the program detected an internal bug.",
           "Please report this problem to technical support."});
}

std::int64_t wscarve(int s, std::int64_t n, std::int64_t& used, std::int64_t size, InfoLevels lv) {
  if (s <= 0 || n < 0) bugstop(lv);
  SpaceCount u = used;
  const SpaceCount start = placepiece(wscarverule, s, n, u);
  // A piece whose end lies past the 64-bit range can never fit; stop before
  // the bytes in use could wrap.
  if (u.over()) wsfull(size, u.value(), 0, lv);
  used = u.value();
  if (used > size) wsfull(size, used, 0, lv);
  return start.value();
}

namespace {

// The advice to run the next larger edition, after a work-space overflow in
// edition e.
void largeradvice(Edition e, InfoLevels lv) {
  switch (e) {
    case Edition::kez:
      msgroute(lv, [](int ch) {
        writeline(ch, "");
        writeline(ch, "To allocate more (64MB) scratch space, run \"widekez\" instead of \"kez\"");
        writeline(ch, "(but only if your machine has more than about 96MB RAM).");
      });
      break;
    case Edition::widekez:
      msgroute(lv, [](int ch) {
        writeline(ch, "");
        writeline(ch, "To allocate even more (128MB) scratch space, run \"maxkez\" instead of");
        writeline(ch, "\"widekez\" (but only if your machine has more than about 160MB RAM).");
      });
      break;
    case Edition::maxkez:
      break;  // the largest edition: nothing larger to advise
  }
}

}  // namespace

void wsfull(std::int64_t size, std::int64_t /*needed*/, std::int64_t outcomes, InfoLevels lv) {
  msgroute(lv, [&](int ch) {
    msg1int(ch, 72, true, "ERROR:  the maximum dimension of scratch arrays (", size,
            " bytes) is exceeded.");
  });
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "This is highly unusual and should only occur in exceptionally large");
    writeline(ch, "problems.  Typically, kEZ runs out of memory due to a very high number");
    writeline(ch, "of outcomes (and thus equations) in any one observation, implying very");
    writeline(ch, "large residual covariance matrices.");
  });
  if (outcomes > 0) {
    msgroute(lv, [&](int ch) {
      msg1int(ch, 72, true, "In your model, there are as many as ", outcomes,
              " outcomes per observation.");
    });
  }
  Edition e{};
  if (editionof(size, e)) largeradvice(e, lv);
  endrun(1);
}

}  // namespace kez
