// The STARTING VALUES statement. Every entry is a name of at most 8
// characters, a string of T and F (one letter per estimation round, the same
// number in every entry) and a value: a number, GRID(min, max, points), or
// AUTOMATIC for the value a DEFINE statement set.
#include "estimate/ctl/startval.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/filehelp.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/specials.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/restrict.h"

namespace kez {

namespace {

// Rounds are bits of a 32-bit mask; a T/F string longer than this is refused.
constexpr int maxrounds = 31;

// True when every point of GRID(lo, hi, points) is a number. The search
// takes point k as lo + (k - 1) * (hi - lo) / (points - 1); the products grow
// with k, so the last point is the one that may overflow.
bool gridfinite(double lo, double hi, std::int32_t points) {
  const double last = lo + static_cast<double>(points - 1) * (hi - lo) / (points - 1);
  return std::isfinite(hi - lo) && std::isfinite(last);
}

// Why a parameter name cannot be used; "" when it can. Every name comes
// back from the report: resgrid, update and chicmp split a table row into
// words at blanks, TABs and ';', and the block update writes is read again
// by the pre-processor, where a quote opens a string and "/*" a comment.
// An empty name leaves a row without a name.
std::string namefault(const std::string& name) {
  if (name.empty()) return "is empty";
  for (char ch : name) {
    if (ch == ' ') return "may not hold a blank";
    if (ch == '\t') return "may not hold a TAB";
    if (ch == '\'' || ch == '"') return "may not hold a quote";
    if (ch == ';') return "may not hold ';'";
  }
  if (name.find("/*") != std::string::npos) return "may not hold '/*'";
  return "";
}

class StartReader {
 public:
  StartReader(CtlLine& c, std::int64_t ngrid, std::int64_t parcount, StartTabs t,
              int filelvl, int scrlvl)
      : c_(c), ngrid_(ngrid), parcount_(parcount), t_(t), fl_(filelvl), sl_(scrlvl) {}
  int read();

 private:
  template <class F>
  [[noreturn]] void stop(bool caret, F text) {
    ctlfail(c_, caret, {fl_, sl_}, text);
  }
  // The syntax message; `why`, when given, is a line of its own after it.
  [[noreturn]] void syntaxerr(const std::string& why = "") {
    stop(true, [&](int ch) {
      writeline(ch, "ERROR encountered while attempting to read a starting value.");
      writeline(ch, "The syntax is:");
      writeline(ch, "");
      writeline(ch, "   name  {T|F}  value");
      writeline(ch, "");
      writeline(ch, "where T is specified if the parameter is to be estimated and F if not.");
      writeline(ch, "Multiple T's and F's may be specified (without spaces) if multiple");
      writeline(ch, "rounds of estimation are desired. Names may contain up to eight characters.");
      writeline(ch, "Instead of a value, you may specify grid(min,max,num), which will");
      writeline(ch, "result in a grid search of num points from min to max,");
      writeline(ch, "followed by normal optimization.");
      if (!why.empty()) writeline(ch, why);
    });
  }
  [[noreturn]] void tferr(int first) {
    c_.col = first;
    stop(true, [&](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR: 'T' or 'F' expected.");
      writeline(ch, "");
      writeline(ch, "ERROR: the T/F string for the first starting value indicates that there");
      std::string n = std::to_string(rounds_);
      if (n.size() < 2) n.insert(0, 2 - n.size(), ' ');
      writeline(ch, "will be" + n + " estimation rounds.  All other starting values must then");
      writeline(ch, "provide T/F's for the same number of rounds.");
    });
  }
  double real() {
    double v = 0;
    int err = 0;
    rdrealtok(c_, v, err);
    if (err != 0) syntaxerr();
    return v;
  }
  void entry(std::int64_t k);

  CtlLine& c_;
  std::int64_t ngrid_, parcount_;
  StartTabs t_;
  int fl_, sl_;
  int rounds_ = 0;
  std::int64_t g_ = 0;
  std::int64_t room_ = 0;  // entries the tables hold
};

int StartReader::read() {
  if (t_.griddbl.size() < 2 * ngrid_ || t_.gridint.size() < 4 * ngrid_) bugstop({fl_, sl_});
  // The tables hold at least the entries the first pass counted; when the
  // definitions own more parameters, the statement ends early (too few) or
  // at an entry it cannot read before the room runs out.
  room_ = std::min({t_.parval.size(), t_.parname.size() / 8, t_.tfmask.size(),
                    t_.parmrange.size()});
  // 1. and 2. The entries.
  for (std::int64_t k = 1; k <= parcount_; ++k) entry(k);
  // 3. The closing ';'; a further line means more entries than parameters.
  if (!kwmatch(c_, ";")) {
    if (!nextline(c_)) {
      stop(false, [](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR encountered while reading the starting values.  Did you forget");
        writeline(ch, "to close with a semicolon?");
      });
    }
    stop(false, [&](int ch) {
      msg1int(ch, 72, true, "ERROR: ", parcount_,
              " starting values were expected to be read; you specified too many.");
    });
  }
  // 4. The first pass counted the same GRID entries.
  if (g_ != ngrid_) bugstop({fl_, sl_});
  // 5. The values in their domains.
  if (chkrestrict(t_.tfmask.sub(1, parcount_), t_.parmrange.sub(1, parcount_), rounds_,
                  t_.parval.sub(1, parcount_), t_.parname.sub(1, 8 * parcount_), {fl_, sl_}) != 0)
    endrun(1);
  // 6. Something to estimate.
  bool any = false;
  for (std::int64_t k = 1; k <= parcount_; ++k) any = any || t_.tfmask(k) != 0;
  if (!any) {
    stop(false, [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR: all parameters are fixed, none is estimated.");
    });
  }
  return rounds_;
}

void StartReader::entry(std::int64_t k) {
  // 1. and 2. The name; a lone ';', or the end of the text (the cleaned
  // text drops a statement that holds nothing), ends the statement too early.
  int first = 0, last = -1;
  rdquoted(c_, first, last);
  const bool ended = first == 0 && restblank(c_);
  if (first == 0 && !ended) syntaxerr();
  const bool quoted = !ended && (c_.at(first - 1) == '\'' || c_.at(first - 1) == '"');
  if (ended || (!quoted && first == last && c_.at(first) == ';')) {
    stop(false, [&](int ch) {
      msg2int(ch, 72, true, "ERROR:  ", parcount_,
              " starting values were expected; you only specified ", k - 1, ".");
    });
  }
  const std::string nm = c_.text(first, last);
  if (nm.size() > 8) syntaxerr();
  if (const std::string why = namefault(nm); !why.empty())
    syntaxerr("The parameter name '" + nm + "' " + why + ".");

  // 3. The rounds in which the parameter is estimated.
  rdquoted(c_, first, last);
  if (first == 0) syntaxerr();
  const std::string tf = c_.text(first, last);
  const int len = static_cast<int>(tf.size());
  if (k == 1) rounds_ = len;
  if (len != rounds_ || len > maxrounds) tferr(first);
  std::int32_t mask = 0;
  for (int i = 0; i < len; ++i) {
    const char ch = tf[static_cast<std::size_t>(i)];
    if (ch == 'T' || ch == 't')
      mask |= static_cast<std::int32_t>(1u << i);
    else if (ch != 'F' && ch != 'f')
      tferr(first);
  }

  // 4. to 6. The value. An entry read whole is one the first pass counted,
  // so the tables hold it.
  double value = 0;
  if (kwmatch(c_, "GRID(")) {
    g_ += 1;
    if (g_ > ngrid_) bugstop({fl_, sl_});
    const double lo = real();
    const double hi = real();
    std::int32_t points = 0;
    int err = 0;
    rdinttok(c_, points, err);
    if (err != 0 || points < 2 || !kwmatch(c_, ")") || !(lo < hi) || !gridfinite(lo, hi, points))
      syntaxerr();
    t_.gridint(g_) = static_cast<std::int32_t>(k);
    t_.griddbl(g_) = lo;
    t_.griddbl(ngrid_ + g_) = hi;
    t_.gridint(ngrid_ + g_) = points;
    value = lo;
  } else if (kwmatch(c_, "AUTOmatic")) {
    if (k > room_ || isnavalue(t_.parval(k))) {
      const std::string n = trimname(nm);
      stop(false, [&](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  unable to automatically generate a starting value for '" + n + "'.");
        writeline(ch, "(If '" + n + "' relates to a vector for a finite mixture distribution,");
        writeline(ch, "specify \"INITIAL = ...\" in the vector definition.)");
      });
    }
    value = t_.parval(k);
  } else {
    value = real();
  }
  if (k > room_) bugstop({fl_, sl_});
  std::string padded = nm;
  padded.resize(8, ' ');
  std::copy(padded.begin(), padded.end(), t_.parname.data() + 8 * (k - 1));
  t_.tfmask(k) = mask;
  t_.parval(k) = value;
}

}  // namespace

int rdstartval(CtlLine& c, std::int64_t ngrid, std::int64_t parcount, StartTabs t,
               InfoLevels lv) {
  return StartReader(c, ngrid, parcount, t, lv.filelvl, lv.scrlvl).read();
}

}  // namespace kez
