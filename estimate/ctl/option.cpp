// The OPTION statement. The keywords are tried in a fixed order, the first
// that matches taken (the matcher is greedy, so a longer keyword that shares
// its start with a shorter one comes first); each reads its value, checks it
// and stores it; the statement ends with ';'.
#include "estimate/ctl/option.h"

#include <array>
#include <limits>
#include <string_view>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"

namespace kez {

namespace {

// The yes/no switch of outopts that keyword rows 14 to 19 set.
OutOpt switchofrow(int row) {
  constexpr OutOpt sw[] = {OutOpt::hessian,     OutOpt::varcov,      OutOpt::corrmat,
                           OutOpt::tableformat, OutOpt::startformat, OutOpt::huber};
  return sw[row - 14];
}

constexpr std::string_view syntaxhelp[] = {
    "   option title = 'string';",
    "   option converge = {wgn | rfi | gn | rpc} < x [or ...];",
    "   option scratchfile = 'filename';",
    "   option gridfile = 'filename';",
    "   option [normalized] weight = varname;",
    "   option step range = n [to n];",
    "   option save step;",
    "   option file info level = n;",
    "   option screen info level = n;",
    "   option iterations = n;",
    "   option observations = n;",
    "   option Hessian matrix;",
    "   option variance-covariance matrix;",
    "   option correlation matrix;",
    "   option table format;",
    "   option starting value format;",
    "   option huber;",
    "   option numerical search;",
    "   option numerical standard errors;",
    "   option ensure positive definite = {yes|no};",
    "   option check99999 = {yes|no};",
    "   option maximum specification space = n;",
    "   option maximum model space = n;",
    "   option maximum hazard baseline space = n;",
    "   option maximum scratch data space = n;",
    "   option maximum number of frequency categories = n;",
    "   option maximum number of residual draws = n;",
    "   option maximum number of frequency tables = n;",
    "   option maximum number of hazard baseline nodes = n;",
    "   option maximum number of reference numbers = n;",
    "   option maximum number of regressors = n;",
    "   option maximum number of user-defined constants = n;",
    "   option maximum number of hazard model splines = n;",
};

// The keywords in the order they are tried; row k of the statement's table
// is element k - 1.
constexpr std::string_view keywords[] = {
    "TITLE =",                       // 1
    "VERSION =",                     // 2
    "CONVERGE",                      // 3
    "SCRATCHFILE =",                 // 4
    "GRIDFILE =",                    // 5
    "NORMalized WEIGHT =",           // 6
    "WEIGHT =",                      // 7
    "STEP RANGE =",                  // 8
    "SAVE STEP",                     // 9
    "FILE INFO LEVEL =",             // 10
    "SCREEN INFO LEVEL =",           // 11
    "ITERations =",                  // 12
    "OBServations =",                // 13
    "HESSIAN matrix",                // 14
    "VARiance-COVariance MATrix",    // 15
    "CORRelation MATrix",            // 16
    "TABLE FORMAT",                  // 17
    "STARTING VALUE FORMAT",         // 18
    "HUBER",                         // 19
    "NUMerical SEARCH",              // 20
    "NUMerical STanDard ERRors",     // 21
    "CHECK99999",                    // 22
    "ENSure POSitive DEFinite",      // 23
    "IEEE warnings",                 // 24
    "SPARSITY",                      // 25
    "MAXimum SPECification SPACE =", // 26
    "MAXimum MODEL SPACE =",         // 27
    "MAXimum HAZard BASEline SPACE =",  // 28
    "MAXimum SCRatch DATA SPACE =",  // 29
    "MAXimum NUMber of",             // 30
};

// Rows 31 to 37, after "MAXimum NUMber of".
constexpr std::string_view maxnumkw[] = {
    "FREQuency CATegories =",    // 31
    "RESidual DRAWs =",          // 32
    "SUMmary STATistics =",      // 33
    "HAZard BASEline NODES =",   // 34
    "REFerence NUMbers =",       // 35
    "USER-DEFined CONSTants =",  // 36
    "HAZard MODEL SPLines =",    // 37
};

// Rows 38 to 42.
constexpr std::string_view laterkw[] = {
    "USEID",          // 38
    "USEOBS",         // 39
    "GRADientCHECK",  // 40
    "PROFiciency =",  // 41
    "SCRATCHDSN =",   // 42
};

class OptionReader {
 public:
  OptionReader(CtlLine& c, RunSettings& set, Limits& lim, const OptionData& ds)
      : c_(c), s_(set), lim_(lim), ds_(ds) {}

  void read();

 private:
  // ---- messages: the line with a caret at the column, then the text.
  [[noreturn]] void syntaxerr() {
    report([](int ch) {
      writeline(ch, "ERROR encountered in an OPTION statement.  The correct syntax is:");
      writeline(ch, "");
      for (std::string_view l : syntaxhelp) writeline(ch, l);
    });
  }
  [[noreturn]] void illegal() {
    report([](int ch) { writeline(ch, "ERROR:  illegal value."); });
  }
  template <class F>
  [[noreturn]] void report(F text) {
    ctlfail(c_, true, {s_.fileinfolvl, s_.scrinfolvl}, text);
  }

  // ---- value readers; a failure is a syntax error.
  std::int32_t integer() {
    std::int32_t v = 0;
    int err = 0;
    rdinttok(c_, v, err);
    if (err != 0) syntaxerr();
    return v;
  }
  double real() {
    double v = 0;
    int err = 0;
    rdrealtok(c_, v, err);
    if (err != 0) syntaxerr();
    return v;
  }
  // A text in quotes or a bare word, cut or blank-padded to `width`. A file
  // name with a control character in it is refused at that character: cut
  // there, it would name another file.
  std::string text(std::size_t width, bool filename) {
    int first = 0, last = -1;
    rdquoted(c_, first, last);
    if (first == 0) syntaxerr();
    std::string t = c_.text(first, last);
    // An empty text ('' or "") names nothing; neither does a blank name.
    if (t.empty() || (filename && t.find_first_not_of(' ') == std::string::npos)) syntaxerr();
    if (filename) {
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (static_cast<unsigned char>(t[i]) < 32 || t[i] == 127) {
          c_.col = first + static_cast<int>(i);
          syntaxerr();
        }
      }
    }
    t.resize(width, ' ');
    return t;
  }
  // ';' must close the statement.
  void close() {
    if (!kwmatch(c_, ";")) syntaxerr();
  }
  // A limit: a non-negative integer.
  void limit(std::int32_t& target) {
    if (kwmatch(c_, ";")) return;
    target = count(0);
    close();
  }
  // A count of at least `least`; a smaller one is an illegal value.
  std::int32_t count(std::int32_t least) {
    const std::int32_t v = integer();
    if (v < least) illegal();
    return v;
  }
  void setdebug() { s_.debugflag = (s_.fileinfolvl >= 5 || s_.scrinfolvl >= 5) ? 1 : 0; }
  int yesno() { return rdyesno(c_, {s_.fileinfolvl, s_.scrinfolvl}); }
  // The row number of the first keyword of the list that matches (the list's
  // first row is `row1`), or 0.
  template <std::size_t N>
  int firstmatch(const std::string_view (&list)[N], int row1) {
    for (std::size_t k = 0; k < N; ++k)
      if (kwmatch(c_, list[k])) return static_cast<int>(k) + row1;
    return 0;
  }

  void converge();
  void weight(int sign);
  void steprange();
  void observations();
  void usefilter(std::int32_t& target);
  void proficiency();

  CtlLine& c_;
  RunSettings& s_;
  Limits& lim_;
  const OptionData& ds_;
};

void OptionReader::read() {
  // 1. An empty statement.
  if (kwmatch(c_, ";")) return;
  // 2. The first keyword that matches.
  int row = firstmatch(keywords, 1);
  if (row == 30) {
    row = firstmatch(maxnumkw, 31);
    if (row == 0) syntaxerr();
  }
  if (row == 0) row = firstmatch(laterkw, 38);
  if (row == 0) syntaxerr();

  // 3. to 5. Each row reads, checks and stores its value; a keyword that
  // ends in "=" followed at once by ';' changes nothing.
  switch (row) {
    case 1:
      if (kwmatch(c_, ";")) return;
      s_.runtitle = text(80, false);
      close();
      return;
    case 2:
      if (kwmatch(c_, ";")) return;
      s_.optversion = integer();
      if (s_.optversion != 1 && s_.optversion != 2) illegal();
      close();
      return;
    case 3:
      converge();
      return;
    case 4:
    case 42:
      if (kwmatch(c_, ";")) return;
      s_.scratchfile = text(128, true);
      close();
      return;
    case 5:
      if (kwmatch(c_, ";")) return;
      s_.gridfile = text(128, true);
      close();
      return;
    case 6:
      weight(-1);
      return;
    case 7:
      weight(1);
      return;
    case 8:
      steprange();
      return;
    case 9:
      s_.step(StepWord::savestep) = yesno();
      return;
    case 10:
      if (kwmatch(c_, ";")) return;
      s_.outopt(OutOpt::fileinfolvl) = integer();
      s_.fileinfolvl = s_.outopt(OutOpt::fileinfolvl);
      setdebug();
      close();
      return;
    case 11:
      if (kwmatch(c_, ";")) return;
      s_.outopt(OutOpt::scrinfolvl) = integer();
      s_.scrinfolvl = s_.outopt(OutOpt::scrinfolvl);
      setdebug();
      close();
      return;
    case 12:
      if (kwmatch(c_, ";")) return;
      s_.maxiter = count(0);
      close();
      return;
    case 13:
      observations();
      return;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      s_.outopt(switchofrow(row)) = yesno();
      return;
    case 20:
      s_.numsearch = yesno();
      if (s_.numsearch == 1) s_.outopt(OutOpt::numse) = 1;
      return;
    case 21:
      s_.outopt(OutOpt::numse) = yesno();
      return;
    case 22:
      s_.check99999 = yesno() == 1 ? 1 : 0;
      return;
    case 23:
      s_.ensurepdflag = yesno();
      return;
    case 24:
      syntaxerr();
    case 25:
      s_.sparsity = yesno();
      return;
    case 26:
      limit(lim_.maxmeno);
      return;
    case 27:
      limit(lim_.maxnmapmoel);
      return;
    case 28:
      limit(lim_.maxds);
      return;
    case 29:
      limit(lim_.vdimmax);
      return;
    case 31:
      limit(lim_.maxfreqcat);
      return;
    case 32:
      limit(lim_.maxdraws);
      return;
    case 33:
      limit(lim_.maxstatvar);
      return;
    case 34:
      limit(lim_.maxnode);
      return;
    case 35:
      limit(lim_.maxref);
      return;
    case 36:
      limit(lim_.maxxnode);
      return;
    case 37:
      limit(lim_.maxmspl);
      return;
    case 38:
      usefilter(s_.useid);
      return;
    case 39:
      usefilter(s_.useobs);
      return;
    case 40:
      s_.outopt(OutOpt::gradcheck) = yesno();
      return;
    case 41:
      proficiency();
      return;
    default:
      ctlbug(c_, {s_.fileinfolvl, s_.scrinfolvl});
  }
}

// CONVERGE = criterion < x [OR criterion < x ...]; replaces every earlier
// CONVERGE statement, the default WGN < 0.1 included.
void OptionReader::converge() {
  if (!kwmatch(c_, "=")) syntaxerr();
  if (kwmatch(c_, ";")) return;
  s_.convcrit.fill(-1.0);
  // In the order of the criteria (Crit).
  constexpr std::array<std::string_view, 4> crit{{"WGN<", "RFI<", "GN<", "RPC<"}};
  for (;;) {
    std::size_t which = crit.size();
    for (std::size_t k = 0; k < crit.size() && which == crit.size(); ++k)
      if (kwmatch(c_, crit[k])) which = k;
    if (which == crit.size()) syntaxerr();
    kwmatch(c_, "=");  // "<=" means the same as "<"
    double& threshold = s_.threshold(static_cast<Crit>(which));
    if (threshold > 0) syntaxerr();
    threshold = real();
    if (!kwmatch(c_, "OR")) break;
  }
  close();
}

// [NORMALIZED] WEIGHT = name: a level-1 variable of the data set.
void OptionReader::weight(int sign) {
  if (kwmatch(c_, ";")) return;
  int first = 0, last = -1;
  rdnametok(c_, first, last);
  const int len = last - first + 1;
  if (first == 0 || len < 1 || len > 8) syntaxerr();
  const std::string name = c_.text(first, last);
  // Before the data set is read any name will do.
  const int idx = ds_.known() ? findname8(name, ds_.lev1names, ds_.nlev1) : 1;
  if (idx == 0) {
    c_.col = first;
    report([&](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR: variable '" + name + "' not found among level 1 variables.");
    });
  }
  s_.weightvar = sign * idx;
  close();
}

// STEP RANGE = a [TO b]: from -a to a, or from a to b; the range must hold 0.
void OptionReader::steprange() {
  if (kwmatch(c_, ";")) return;
  const std::int64_t a = integer();
  std::int64_t low = -a, high = a;
  if (kwmatch(c_, "TO")) {
    low = a;
    high = integer();
  }
  if (low > 0 || high < 0) syntaxerr();
  s_.step(StepWord::lowexp) = static_cast<std::int32_t>(low);
  s_.step(StepWord::highexp) = static_cast<std::int32_t>(high);
  close();
}

// OBSERVATIONS = n: no more than the data set holds (0 means all).
void OptionReader::observations() {
  if (kwmatch(c_, ";")) return;
  s_.obslimit = count(0);  // 0: all observations
  if (ds_.known() && s_.obslimit > ds_.nobs) {
    c_.col -= ndigits(s_.obslimit);
    if (c_.col < 0) c_.col = 0;
    report([&](int ch) {
      msg1int(ch, 72, true, "ERROR:  the data only contain ", ds_.nobs, " observations.");
    });
  }
  close();
}

// USEID and USEOBS: "= n" keeps n only, "<= n" everything up to n (stored -n).
void OptionReader::usefilter(std::int32_t& target) {
  if (kwmatch(c_, ";")) return;
  std::int64_t sign = 0;
  if (kwmatch(c_, "="))
    sign = 1;
  else if (kwmatch(c_, "<="))
    sign = -1;
  else
    syntaxerr();
  // IDs and observation numbers from 1 on: 0 or a negative number would
  // turn into "all" or into the other form.
  target = static_cast<std::int32_t>(sign * count(1));
  close();
}

void OptionReader::proficiency() {
  if (kwmatch(c_, ";")) return;
  constexpr std::array<std::string_view, 4> levels{{"NOVICE", "MEDIUM", "EXPERT", "GURU"}};
  std::int32_t p = 0;
  for (std::size_t k = 0; k < levels.size() && p == 0; ++k)
    if (kwmatch(c_, levels[k])) p = static_cast<std::int32_t>(k) + 1;
  if (p == 0) syntaxerr();
  s_.proficiency = p;
  close();
}

}  // namespace

void rdoption(CtlLine& c, RunSettings& set, Limits& lim, const OptionData& ds) {
  OptionReader(c, set, lim, ds).read();
}

}  // namespace kez
