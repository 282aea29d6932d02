// The frame of the DEFINE statements: definition and parameter numbering,
// names, and the reference-number lists.
#include "estimate/ctl/defframe.h"

#include <algorithm>
#include <limits>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/limits.h"

namespace kez {

std::string name12(std::string_view text) {
  std::string s(text.substr(0, 12));
  s.resize(12, ' ');
  return s;
}

std::int64_t nextdef(std::int64_t& count, std::int64_t total, InfoLevels lv) {
  if (count >= total) bugstop(lv);
  return ++count;
}

namespace {

// Whether m more parameters after parcount fit among nstartval entries.
bool fits(std::int64_t parcount, std::int64_t m, std::int64_t nstartval) {
  return m >= 0 && parcount <= nstartval && m <= nstartval - parcount;
}

}  // namespace

bool parroom(std::int64_t parcount, std::int64_t m, std::int64_t nstartval, InfoLevels lv) {
  if (fits(parcount, m, nstartval)) return true;
  // Only a negative m (a fault of the caller) or a sum past 64 bits fails
  // to count.
  if (m < 0 || parcount < 0 || m > std::numeric_limits<std::int64_t>::max() - parcount)
    bugstop(lv);
  return false;
}

void normalroom(std::int64_t parcount, std::int64_t m, std::int64_t nstartval, InfoLevels lv,
                const std::function<void(int ch)>& hint) {
  if (fits(parcount, m, nstartval)) return;
  msgroute(lv, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR:  you provided too few starting values.");
  });
  if (hint) msgroute(lv, hint);
  endrun(1);
}

void rdreflist(std::int64_t maxref, std::int64_t& pos, Table<std::int32_t> list,
               std::int64_t& count, CtlLine& c, InfoLevels lv) {
  if (list.size() < maxref || pos < 1) bugstop(lv);
  const std::int64_t p = pos;
  // 1. The numbers, at most the room that leaves one free word after the 0.
  const std::int64_t room = maxref - p - 1;
  const int n = static_cast<int>(std::clamp<std::int64_t>(room, 0, std::numeric_limits<int>::max()));
  int c32 = 0, err = 0;
  rdintlist(c, n > 0 ? list.data() + (p - 1) : nullptr, n, c32, err);
  const std::int64_t cnt = c32;
  // 2. Too many, or not a list of numbers closed by ';'. A list that starts
  // beyond the room has no place even for its 0.
  if ((err != 0 && cnt > room) || p + cnt > maxref)
    limiterr("maxref", p + cnt + 1, maxref, lv);
  if (err != 0) {
    ctlfail(c, true, lv, [](int ch) {
      writeline(ch, "ERROR in reference numbers.  Did you forget a semicolon?");
    });
  }
  // 3. Positive, and new to the whole list.
  for (std::int64_t i = p; i < p + cnt; ++i) {
    const std::int32_t v = list(i);
    if (v < 1) {
      ctlfail(c, true, lv, [](int ch) {
        writeline(ch, "ERROR: reference numbers must be strictly positive.");
        writeline(ch, "(NOTE: you need not assign reference numbers to any definition.");
        writeline(ch, "A name is enough.)");
      });
    }
    for (std::int64_t j = 1; j < i; ++j) {
      if (list(j) == v) {
        ctlfail(c, true, lv, [](int ch) {
          writeline(ch, "ERROR: you assigned duplicate reference numbers to building blocks");
          writeline(ch, "of the same type.");
        });
      }
    }
  }
  // 4. The end of the sublist.
  list(p + cnt) = 0;
  count = cnt;
  pos = p + cnt + 1;
}

std::int64_t refstart(std::int32_t sep, std::int64_t k, std::int64_t n,
                      Table<const std::int32_t> list, InfoLevels lv) {
  // The sublist must start inside the list, where its 0 can stand: more
  // definitions than the list has words is the limit report of the list.
  const std::int64_t words = std::min(n, list.size());
  std::int64_t start = 1;
  if (k > 1) {
    std::int64_t seen = 0;
    start = 0;
    for (std::int64_t j = 1; j <= words && start == 0; ++j)
      if (list(j) == sep && ++seen == k - 1) start = j + 1;
    // Each definition still to come before this one needs a word at least.
    if (start == 0) start = words + (k - 1 - seen) + 1;
  }
  if (start > words) limiterr("maxref", start, n, lv);
  return start;
}

std::int64_t findname12tab(std::string_view name, Table<const char> table, std::int64_t n) {
  const std::string key = name12(name);
  n = std::min(n, table.size() / 12);
  for (std::int64_t k = 1; k <= n; ++k)
    if (std::string_view(table.data() + 12 * (k - 1), 12) == key) return k;
  return 0;
}

bool dupname(std::string_view name, Table<const char> table, std::int64_t n) {
  return findname12tab(name, table, n) != 0;
}

}  // namespace kez
