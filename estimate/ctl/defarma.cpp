// DEFINE AR(p) | MA(q) | ARMA(p,q) | CAR(1) DISTRIBUTION; [DIM = 1;]
// [ARDOMAIN = ...;] [MADOMAIN = ...;] TIMEVAR [(WITHIN LEVEL n)] = name;
// [INCREASING = YES|NO;] NAME = [name]; [REF = n ...;]
#include "estimate/ctl/defarma.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defframe.h"
#include "estimate/ctl/defnormal.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/ctl/restrict.h"

namespace kez {

namespace {

// The largest level whose code still fits 32 bits.
constexpr std::int64_t maxarmalevel = 2147482;

class ArmaReader {
 public:
  ArmaReader(Pass2& p, int kind) : p_(p), c_(p.c), kind_(kind) {}
  void read();

 private:
  [[noreturn]] void syntaxerr() {
    if (kind_ > 9) {
      p_.fail([](int ch) {
        writeline(ch, "");
        writeline(ch,
                  "ERROR encountered in the definition of a Cumulative AR(1) distribution.");
        writeline(ch, "The syntax is:");
        writeline(ch, "   DEFINE CAR(1) DISTRIBUTION;  [DIM = 1;]");
        writeline(ch, "      [ARDOMAIN = {(-1,1) | (0,1)};]");
        writeline(ch, "      TIMEVAR [(WITHIN LEVEL n)] = varname; [INCREASING={yes|no};]");
        writeline(ch, "      NAME = [name]; [REF = ...;]");
      });
    }
    p_.fail([](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR encountered in the definition of an ARMA distribution.");
      writeline(ch, "The syntax is:");
      writeline(ch, "   DEFINE ARMA(p,q) DISTRIBUTION;  [DIM = 1;]");
      writeline(ch, "      [ARDOMAIN = {(-1,1) | (0,1)};]");
      writeline(ch, "      [MADOMAIN = {(-1,1) | (0,1)};]");
      writeline(ch, "      TIMEVAR [(WITHIN LEVEL n)] = varname; [INCREASING={yes|no};]");
      writeline(ch, "      NAME = [name]; [REF = ...;]");
    });
  }
  [[noreturn]] void carerr() {
    p_.fail([](int ch) { writeline(ch, "ERROR:  only the Cumulative AR(1) is supported."); });
  }
  [[noreturn]] void duperr() {
    p_.fail([](int ch) {
      writeline(ch, "ERROR in an ARMA/CAR(1) DISTRIBUTION definition.");
      writeline(ch, "You assigned duplicate residual names.");
    });
  }
  [[noreturn]] void levelerr() {
    const std::int64_t nlev = p_.ds.head.nlev;
    p_.fail([nlev](int ch) {
      writeline(ch, "ERROR encountered in the time variable specification of an ARMA");
      writeline(ch, "distribution definition.  The syntax is:");
      writeline(ch, "      TIMEVAR [(WITHIN LEVEL n)] = varname;");
      writeline(ch, "where n is the level across which there is no autocorrelation.");
      writeline(ch, "Residuals are only autocorrelated at levels lower than n.  The maximum");
      msg2int(ch, 72, true, "number of levels in your data is ", nlev, ", so 1<=n<=", nlev - 1,
              ".  The default is (WITHIN LEVEL 1).");
    });
  }
  int order();
  void timevar();
  // A domain clause: the first of the patterns that matches gives its code.
  std::int32_t domain(std::initializer_list<std::pair<const char*, std::int32_t>> choices);

  Pass2& p_;
  CtlLine& c_;
  int kind_;
  std::int64_t k_ = 0;
  ArmaCode code_;
  bool timed_ = false;
};

void ArmaReader::read() {
  SpecTabs& t = p_.t;
  const int fl = p_.fl(), sl = p_.sl();
  // 1. The distribution's number, its defaults and its first parameter.
  k_ = nextdef(p_.n.dists, p_.sz.ndist, {fl, sl});
  p_.n.narma += 1;
  t.distdim(k_) = 1;
  std::fill_n(t.timevar.data() + 8 * (k_ - 1), 8, '?');
  std::int32_t ardomain = domcorr, madomain = domfree;
  t.distrestr(k_) = 0;
  if (p_.n.parcount + 1 > std::numeric_limits<std::int32_t>::max()) bugstop({fl, sl});
  t.distpar1(k_) = static_cast<std::int32_t>(p_.n.parcount + 1);
  DimNames dn = dimnames(p_, k_, 1);
  code_.kind = kind_ > 9 ? distcar : distarma;
  // 2. The orders.
  switch (kind_) {
    case armaar:
    case armacumar:
      code_.p = order();
      break;
    case armama:
      code_.q = order();
      break;
    case armaarma:
      code_.p = order();
      if (!kwmatch(c_, ",")) syntaxerr();
      code_.q = order();
      break;
    default:
      carerr();
  }
  if (!kwmatch(c_, ") DISTribution;")) syntaxerr();
  // 3. At most nine of each.
  if (code_.p > maxarmaorder || code_.q > maxarmaorder) {
    p_.fail([](int ch) {
      writeline(ch, "ERROR:  the maximum autoregressive and moving average orders are both 9.");
    });
  }
  // 4. Of the cumulative forms only the AR(1).
  if (kind_ > 9 && !(code_.p == 1 && code_.q == 0)) carerr();
  const std::int64_t npar = code_.p + code_.q + 1;
  t.distnpar(k_) = static_cast<std::int32_t>(npar);
  // 5. The clauses, in any order.
  const auto syntax = [this] { syntaxerr(); };
  const auto dup = [this] { duperr(); };
  for (;;) {
    if (kwmatch(c_, "DIMension=")) {
      std::int32_t d = 0;
      int err = 0;
      rdinttok(c_, d, err);
      if (err != 0 || d != 1 || !kwmatch(c_, ";")) syntaxerr();
    } else if (kwmatch(c_, "TIMEVAR")) {
      timevar();
    } else if (kwmatch(c_, "ARDOMAIN =")) {
      if (ardomain != domcorr) syntaxerr();
      ardomain = domain({{"(-1,1);", domcorr}, {"(0,1);", domprob}});
    } else if (kwmatch(c_, "MADOMAIN =")) {
      if (madomain != domfree) syntaxerr();
      madomain = domain(
          {{"(-1,1);", domcorr}, {"(0,1);", domprob}, {"(0,Inf);", dompos}, {"(0,+Inf);", dompos}});
    } else if (kwmatch(c_, "NAME =")) {
      rddimname(p_, dn, syntax, dup);
    } else {
      break;
    }
  }
  // 6. The one dimension named; 7. a time variable given.
  if (dn.named != dn.last) syntaxerr();
  enddimnames(p_, dn);
  if (!timed_) syntaxerr();
  std::int32_t code = 0;
  if (!encarma(code_, code)) bugstop({fl, sl});
  t.distcode(k_) = code;
  if (k_ < 1 || k_ > static_cast<std::int64_t>(t.distnoincr.size())) bugstop({fl, sl});
  t.distnoincr[k_ - 1] = code_.increasing ? 0 : 1;
  // 8. The parameters' domains: the AR coefficients, the innovation's
  // standard deviation, the MA coefficients.
  if (!parroom(p_.n.parcount, npar, p_.sz.nstartval, {fl, sl})) {
    p_.n.parcount += npar;
    return;
  }
  Table<std::int32_t> codes = t.parmrange.sub(p_.n.parcount + 1, npar);
  for (int i = 1; i <= code_.p; ++i) codes(i) = ardomain;
  codes(code_.p + 1) = dompos;
  for (int i = 1; i <= code_.q; ++i) codes(code_.p + 1 + i) = madomain;
  p_.n.parcount += npar;
}

// An order: a whole number, not negative.
int ArmaReader::order() {
  std::int32_t v = 0;
  int err = 0;
  rdinttok(c_, v, err);
  if (err != 0 || v < 0) syntaxerr();
  return v;
}

// TIMEVAR [(WITHIN LEVEL n)] = name; [INCReasing [=YES|=NO];], once.
void ArmaReader::timevar() {
  if (timed_) syntaxerr();
  if (kwmatch(c_, "=")) {
    code_.level = 1;
  } else {
    if (!kwmatch(c_, "(") || !kwmatch(c_, "WITHIN") || !kwmatch(c_, "LEVEL")) syntaxerr();
    std::int32_t n = 0;
    int err = 0;
    rdinttok(c_, n, err);
    if (err != 0) syntaxerr();
    if (n < 1 || n > std::min<std::int64_t>(p_.ds.head.nlev - 1, maxarmalevel)) levelerr();
    if (!kwmatch(c_, ") =")) syntaxerr();
    code_.level = n;
  }
  int first = 0, last = -1, eot = 0;
  nexttok(c_, first, last, eot);
  if (eot != 0 || last - first + 1 > 8) syntaxerr();
  std::string name = c_.text(first, last);
  name.resize(8, ' ');
  std::copy(name.begin(), name.end(), p_.t.timevar.data() + 8 * (k_ - 1));
  if (!kwmatch(c_, ";")) syntaxerr();
  if (kwmatch(c_, "INCReasing")) code_.increasing = rdyesno(c_, p_.lv()) == 1;
  timed_ = true;
}

std::int32_t ArmaReader::domain(
    std::initializer_list<std::pair<const char*, std::int32_t>> choices) {
  for (const auto& [pattern, code] : choices)
    if (kwmatch(c_, pattern)) return code;
  syntaxerr();
}

}  // namespace

void defarma(Pass2& p, int armakind) { ArmaReader(p, armakind).read(); }

}  // namespace kez
