// Parameter domain checks. The first violation is reported and ends the
// check; the caller decides what follows (the starting values stop the run,
// an evaluation fails).
#include "estimate/ctl/restrict.h"

#include <cmath>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/filehelp.h"
#include "common/numwriter.h"

namespace kez {

namespace {

bool bit(std::int32_t mask, int r) {
  return ((static_cast<std::uint32_t>(mask) >> (r - 1)) & 1u) != 0;
}

// "ERROR:  parameter '<name>' is initialized at <value>;" and what the value
// must be.
void valueerr(const std::string& name, double x, const std::string& must, int filelvl, int scrlvl) {
  msgroute({filelvl, scrlvl}, [&](int ch) {
    writeline(ch, "");
    writetext(ch, "ERROR:  parameter '" + trimname(name) + "' is initialized at", false);
    writereal(ch, x, 1, -10, 0, false);
    writeline(ch, ";");
    writeline(ch, "        it must be " + must + ".");
  });
}

}  // namespace

int chkrestrict(Table<const std::int32_t> masks, Table<const std::int32_t> parmrange, int rounds,
                Table<const double> values, Table<const char> names, InfoLevels lv) {
  const std::int64_t n = values.size();
  if (masks.size() < n || parmrange.size() < n || names.size() < 8 * n) bugstop(lv);
  auto name = [&](std::int64_t k) { return std::string(names.data() + 8 * (k - 1), 8); };
  // 1. and 2. Parameter after parameter.
  std::int64_t k = 1;
  while (k <= n) {
    const std::int32_t q = parmrange(k);
    const double x = values(k);
    if (q == domfree || (q == dompos && x > 0) || (q == domcorr && std::abs(x) < 1) ||
        (q == domprob && std::abs(x - 0.5) < 0.5)) {
      k += 1;
      continue;
    }
    if (q == domincr1 || q == domincr) {
      // Estimated in a round: so must be every following element of the vector.
      for (int r = 1; r <= rounds; ++r) {
        if (!bit(masks(k), r)) continue;
        for (std::int64_t j = k + 1; j <= n && parmrange(j) == domincr; ++j) {
          if (!bit(masks(j), r)) {
            msgroute(lv, [&](int ch) {
              writeline(ch, "");
              writeline(ch, "ERROR:  parameter '" + trimname(name(k)) +
                                "' is part of a strictly increasing vector.");
              writeline(ch, "If it is estimated, all subsequent parameters of that same set must");
              writeline(ch, "also be estimated.");
            });
            return 1;
          }
        }
      }
      if (q == domincr) {
        if (k == 1) bugstop(lv);  // a vector starts with its first element
        if (!(x > values(k - 1))) {
          valueerr(name(k), x, "larger than " + trimname(name(k - 1)), lv.filelvl, lv.scrlvl);
          return 1;
        }
      }
      k += 1;
      continue;
    }
    if (q == domchol) {
      // The d standard deviations and the d(d-1)/2 correlations after them
      // are estimated together or fixed together.
      std::int64_t d = 0;
      while (k + d <= n && parmrange(k + d) == domchol) ++d;
      const std::int64_t last = k + d * (d + 1) / 2 - 1;
      if (last > n) bugstop(lv);  // the readers always write the whole block
      for (std::int64_t o = k + 1; o <= last; ++o) {
        if (masks(o) != masks(k)) {
          const std::string other = trimname(name(o));
          msgroute(lv, [&](int ch) {
            writeline(ch, "");
            writeline(ch, "ERROR:  all parameters related to a distribution which is estimated");
            writeline(ch, "using a Cholesky decomposition must either all be estimated or all");
            writeline(ch, "be fixed.  This is not the case for " + trimname(name(k)) + " and " +
                              other + ".");
          });
          return 1;
        }
      }
      for (std::int64_t o = k; o < k + d; ++o) {
        if (!(values(o) > 0)) {
          valueerr(name(o), values(o), "strictly positive", lv.filelvl, lv.scrlvl);
          return 1;
        }
      }
      for (std::int64_t o = k + d; o <= last; ++o) {
        if (!(std::abs(values(o)) < 1)) {
          valueerr(name(o), values(o), "between -1 and 1", lv.filelvl, lv.scrlvl);
          return 1;
        }
      }
      k = last + 1;
      continue;
    }
    // A value outside its domain.
    const char* must = q == dompos    ? "strictly positive"
                       : q == domcorr ? "between -1 and 1"
                       : q == domprob ? "between 0 and 1"
                                      : nullptr;
    if (must == nullptr) bugstop(lv);  // a code the readers never write
    valueerr(name(k), x, must, lv.filelvl, lv.scrlvl);
    return 1;
  }
  // 3. Every parameter passes.
  return 0;
}

}  // namespace kez
