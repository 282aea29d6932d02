// DEFINE PARAMETER, VECTOR and MATRIX: the one reader of the three kinds,
// which names a block of model parameters, sets their domain codes and, for a
// vector, can start it at Gauss-Hermite points or at the cut points of
// Gauss-Hermite weights; and the size code that tells the kinds apart.
#include "estimate/ctl/defparm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/filehelp.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defmsgs.h"
#include "estimate/ctl/defframe.h"
#include "numeric/gausshermite.h"
#include "numeric/normal.h"

namespace kez {

namespace {

constexpr std::int64_t i32max = std::numeric_limits<std::int32_t>::max();

// Domain codes of the parameters (`parmrange`).
constexpr std::int32_t rangefree = 0;
constexpr std::int32_t rangepos = 1;      // (0, +Inf)
constexpr std::int32_t rangecorr = 2;     // (-1, 1)
constexpr std::int32_t rangeunit = 3;     // (0, 1)
constexpr std::int32_t rangeincr1 = 41;   // first element of an increasing vector
constexpr std::int32_t rangeincr = 4;     // later element: above the one before

// Generated starting values of a vector.
enum class Init { none, weights, points };

// The longest Gauss-Hermite rule whose half the generated values are taken
// from has 20 points: 19 cut points from weights, 20 points.
constexpr std::int64_t maxhalf = 10;

class ParmReader {
 public:
  ParmReader(Pass2& p, int kind) : p_(p), c_(p.c), t_(p.t), kind_(kind) {}
  void read();

 private:
  [[noreturn]] void syntaxerr();
  [[noreturn]] void rangeerr();
  // The next integer of a size; n below `least` or a bad number is a syntax
  // error.
  std::int64_t size(std::int64_t least) {
    std::int32_t v = 0;
    int err = 0;
    rdinttok(c_, v, err);
    if (err != 0 || v < least) syntaxerr();
    return v;
  }
  void name();
  void range();
  void dimension();
  void initial();
  void generate(std::int64_t first, std::int64_t n);

  Pass2& p_;
  CtlLine& c_;
  SpecTabs& t_;
  const int kind_;
  std::int64_t k_ = 0;  // the definition's number
  bool unnamed_ = false;
  std::string name_;
  std::int64_t n_ = 0;     // elements of a vector, columns of a matrix
  std::int64_t rows_ = 0;  // rows of a matrix
  std::int64_t refcount_ = 0;
  int increasing_ = 1;
  std::int32_t range_ = rangefree;
  Init init_ = Init::none;
  double sd_ = 0.0;
};

void ParmReader::syntaxerr() {
  switch (kind_) {
    case pvmparameter:
      p_.fail([](int ch) {
        writeline(ch, "ERROR encountered in a PARAMETER definition.  The syntax is:");
        writeline(ch, "");
        writeline(ch, "      DEFINE PARAMETER [name];  [REF = [n...n];]");
        writeline(ch, "         [RANGE = {(0,Inf) | (-1,1) | (0,1)};]");
      });
    case pvmvector:
      p_.fail([](int ch) {
        writeline(ch, "ERROR encountered in a VECTOR definition.  The syntax is:");
        writeline(ch, "");
        writeline(ch, "      DEFINE VECTOR [name];  [REF = [n...n];]");
        writeline(ch, "         DIM = n;");
        writeline(ch, "         [INCREASING = {yes|no};]");
        writeline(ch, "         [RANGE = {(0,Inf) | (-1,1) | (0,1)};]");
        writeline(ch, "         [INITIAL = {GHQ WEIGHTS | GHQ POINTS(STD=x)};]");
      });
    default:
      p_.fail([](int ch) { matrixsyntax(ch); });
  }
}

void ParmReader::rangeerr() {
  p_.fail([](int ch) {
    writeline(ch, "ERROR in PARAMETER or VECTOR definition.  The range restrictions");
    writeline(ch, "currently supported are:  RANGE = (0,Inf);");
    writeline(ch, "                          RANGE = (-1,1);");
    writeline(ch, "                          RANGE = (0,1);");
  });
}

// The name, or ';' alone for a definition known by its reference numbers
// only (not a matrix). A name is cut to 12 characters and holds no quote; it
// must be new among the definitions of the three kinds, and may not begin
// with INV, which model equations use for the elements of an inverse matrix.
void ParmReader::name() {
  int first = 0, last = -1, eot = 0;
  nexttok(c_, first, last, eot);
  if (eot != 0) syntaxerr();
  if (first == last && c_.at(first) == ';') {
    if (kind_ == pvmmatrix) syntaxerr();
    unnamed_ = true;
    name_ = std::string(unnamed12);
    return;
  }
  // A quote in a name would open a quoted text for the first pass, which
  // then skips to another ';' and counts other statements than this pass.
  const std::string token = c_.text(first, last);
  if (token.find_first_of("'\"") != std::string::npos) syntaxerr();
  name_ = name12(token);
  if (!kwmatch(c_, ";")) syntaxerr();
  if (dupname(name_, t_.pvmname, k_ - 1)) {
    p_.fail([](int ch) {
      writeline(ch, "ERROR: you assigned duplicate names to parameter, vector and/or");
      writeline(ch, "matrix definitions.");
    });
  }
  if (streqci(name_.substr(0, 3), "INV")) {
    const std::string shown = trimname(name_);
    p_.fail([&](int ch) {
      writeline(ch, "ERROR:  illegal name, '" + shown + "'.");
      writeline(ch, "Parameter, vector, and matrix names may not start with 'INV'");
      writeline(ch, "to prevent conflicts with references to inverse matrix elements.");
    });
  }
}

// After "RANGE=": one range per definition, none for a matrix.
void ParmReader::range() {
  if (kind_ == pvmmatrix || range_ != rangefree) syntaxerr();
  if (kwmatch(c_, ";")) {
    range_ = rangefree;
  } else if (kwmatch(c_, "(0,INF);")) {
    range_ = rangepos;
  } else if (kwmatch(c_, "(-1,1);")) {
    range_ = rangecorr;
  } else if (kwmatch(c_, "(0,1);")) {
    range_ = rangeunit;
  } else if (kwmatch(c_, "(0,+INF);")) {
    range_ = rangepos;
  } else {
    rangeerr();
  }
}

// After "DIMension=": n for a vector (a later clause replaces an earlier
// one), (rows, columns) for a matrix. The first pass sized the tables from a
// matrix's first DIMension clause, so a matrix takes only one.
void ParmReader::dimension() {
  if (kind_ == pvmparameter) syntaxerr();
  if (kind_ == pvmvector) {
    n_ = size(1);
  } else {
    if (n_ != 0) syntaxerr();
    if (!kwmatch(c_, "(")) syntaxerr();
    rows_ = size(1);
    n_ = size(1);
    if (!kwmatch(c_, ")")) syntaxerr();
  }
  if (!kwmatch(c_, ";")) syntaxerr();
}

// After "INITIAL=": none, the cut points of Gauss-Hermite weights, or the
// Gauss-Hermite points of a normal distribution with a given standard
// deviation (a positive number; one so large that the points are no longer
// numbers is refused too).
void ParmReader::initial() {
  if (kind_ != pvmvector) syntaxerr();
  if (kwmatch(c_, ";")) {
    init_ = Init::none;
  } else if (kwmatch(c_, "GHQ WEIGHTS;")) {
    init_ = Init::weights;
  } else if (kwmatch(c_, "GHQ POINTS(STD=")) {
    init_ = Init::points;
    int err = 0;
    rdrealtok(c_, sd_, err);
    if (err != 0 || !(sd_ > 0.0) || !std::isfinite(sd_)) syntaxerr();
    if (!kwmatch(c_, ");")) syntaxerr();
  } else {
    syntaxerr();
  }
}

// The generated starting values of the n elements first .. first + n - 1,
// in increasing order.
void ParmReader::generate(std::int64_t first, std::int64_t n) {
  const std::int64_t half = init_ == Init::weights ? n / 2 + 1 : (n + 1) / 2;
  if (half > maxhalf) {
    p_.fail([](int ch) {
      writeline(ch, "ERROR:  unable to automatically generate starting values for a vector.");
      writeline(ch, "Please specify starting values explicitly.");
    });
  }
  std::vector<double> x(static_cast<std::size_t>(n + 1)), w(x.size());
  std::vector<double> v(static_cast<std::size_t>(n + 1));  // v[i]: element i
  if (init_ == Init::weights) {
    // The n + 1 classes of the standard normal distribution whose
    // probabilities are the weights of the (n + 1)-point rule: the cut points
    // are the quantiles of the weights' running sums, symmetric about 0.
    ghnodes(2, static_cast<std::int32_t>(n + 1), x.data(), w.data());
    double s = 0.0;
    for (std::int64_t i = 1; i <= (n + 1) / 2; ++i) {
      s += w[static_cast<std::size_t>(i - 1)];
      if (2 * i == n + 1) {
        v[static_cast<std::size_t>(i)] = 0.0;
      } else {
        v[static_cast<std::size_t>(i)] = invphi(s);
        v[static_cast<std::size_t>(n + 1 - i)] = -v[static_cast<std::size_t>(i)];
      }
    }
  } else {
    // The n nodes of the rule for a normal distribution with standard
    // deviation sd, mirrored from the lower half; the middle node of an odd
    // rule is 0 (written as +0, whatever the sign of the zero node).
    ghnodes(2, static_cast<std::int32_t>(n), x.data(), w.data());
    for (std::int64_t i = 1; i <= (n + 1) / 2; ++i) {
      if (2 * i == n + 1) {
        v[static_cast<std::size_t>(i)] = 0.0;
      } else {
        v[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i - 1)] * sd_;
        v[static_cast<std::size_t>(n + 1 - i)] = -v[static_cast<std::size_t>(i)];
      }
    }
  }
  for (std::int64_t i = 1; i <= n; ++i)
    if (!std::isfinite(v[static_cast<std::size_t>(i)])) syntaxerr();
  for (std::int64_t i = 1; i <= n; ++i) t_.parval(first + i - 1) = v[static_cast<std::size_t>(i)];
}

void ParmReader::read() {
  const int fl = p_.fl(), sl = p_.sl();
  if (kind_ < pvmparameter || kind_ > pvmmatrix) bugstop({fl, sl});
  // 1. The definition's number, its first parameter and the place of its
  // reference numbers.
  k_ = nextdef(p_.n.pardefs, p_.sz.nparname, {fl, sl});
  const std::int64_t par1 = p_.n.parcount + 1;
  if (t_.pvmpar1.size() < k_ || t_.pvmdim.size() < k_ || t_.pvmname.size() < 12 * k_)
    bugstop({fl, sl});
  // Past the STARTING VALUES entries (where the count may pass 32 bits) the
  // first parameter is not stored.
  t_.pvmpar1(k_) = p_.startshort() ? 0 : static_cast<std::int32_t>(par1);
  const std::int64_t refpos = refstart(0, k_, p_.lim.maxref, t_.pvmref, {fl, sl});
  // 2. The name.
  name();
  // 3. and 4. The clauses, in any order, up to the first text that is none
  // of them.
  for (;;) {
    if (kwmatch(c_, "REFerence=")) {
      if (kind_ == pvmmatrix || refcount_ > 0) syntaxerr();
      // A clause after one without numbers starts the sublist again: one
      // sublist per definition.
      std::int64_t pos = refpos;
      rdreflist(p_.lim.maxref, pos, t_.pvmref, refcount_, c_, {fl, sl});
    } else if (kwmatch(c_, "RANGE=")) {
      range();
    } else if (kwmatch(c_, "DIMension=")) {
      dimension();
    } else if (kwmatch(c_, "INCREASING")) {
      if (kind_ != pvmvector) syntaxerr();
      increasing_ = rdyesno(c_, {fl, sl});
    } else if (kwmatch(c_, "INITIAL=")) {
      initial();
    } else {
      break;
    }
  }
  // 5. A name or reference numbers; a size; no bounded range on an
  // increasing vector.
  if (unnamed_ && refcount_ == 0) syntaxerr();
  if (kind_ != pvmparameter && n_ == 0) syntaxerr();
  if (kind_ == pvmvector && increasing_ == 1 &&
      (range_ == rangecorr || range_ == rangeunit)) {
    p_.fail([](int ch) {
      writeline(ch, "ERROR encountered in a VECTOR definition.  RANGE restrictions (-1,1)");
      writeline(ch, "and (0,1) may only be specified in combination with INCREASING=NO.");
    });
  }
  // The parameters must be among the STARTING VALUES entries, and the size
  // must have a code that reads back as itself.
  const std::int64_t rows = kind_ == pvmparameter ? 1 : kind_ == pvmvector ? n_ : rows_;
  const std::int64_t cols = kind_ == pvmmatrix ? n_ : 1;
  const std::int64_t parcount = p_.n.parcount;
  std::copy(name_.begin(), name_.end(), t_.pvmname.data() + 12 * (k_ - 1));
  if (!parroom(parcount, rows * cols, p_.sz.nstartval, {fl, sl})) {
    // Only counted: no size code, domain codes or values.
    t_.pvmpar1(k_) = 0;
    t_.pvmdim(k_) = 0;
    p_.n.parcount = parcount + rows * cols;
    return;
  }
  const std::optional<std::int32_t> code = pvmencode(kind_, rows, cols, p_.sz.nstartval);
  if (!code) syntaxerr();
  t_.pvmdim(k_) = *code;
  const std::int64_t m = pvmdecode(*code, p_.sz.nstartval).count();
  if (t_.parmrange.size() < parcount + m || t_.parval.size() < parcount + m) bugstop({fl, sl});
  // 6. The domain codes; the elements of a matrix keep code 0.
  if (kind_ != pvmmatrix) {
    for (std::int64_t i = 1; i <= m; ++i) t_.parmrange(parcount + i) = range_;
    if (increasing_ == 1 && m > 1) {
      t_.parmrange(parcount + 1) = rangeincr1;
      for (std::int64_t i = 2; i <= m; ++i) t_.parmrange(parcount + i) = rangeincr;
    }
  }
  // 7. Generated starting values.
  if (kind_ == pvmvector && init_ != Init::none) generate(parcount + 1, m);
  // 8. The parameters are taken.
  p_.n.parcount = parcount + m;
}

}  // namespace

void defparm(Pass2& p, int pvmkind) { ParmReader(p, pvmkind).read(); }

std::optional<std::int32_t> pvmencode(int pvmkind, std::int64_t rows, std::int64_t cols,
                                      std::int64_t nstartval) {
  if (rows < 1 || cols < 1) return std::nullopt;
  switch (pvmkind) {
    case pvmparameter:
      if (rows != 1 || cols != 1) return std::nullopt;
      return 1;
    case pvmvector:
      // A vector's code is its length, which must not pass for a matrix.
      if (cols != 1 || rows > nstartval || rows > i32max) return std::nullopt;
      return static_cast<std::int32_t>(rows);
    case pvmmatrix:
      // Columns are the remainder by N, so fewer than N; then the code
      // exceeds N and decodes to rows and columns.
      if (cols >= nstartval || rows > (i32max - cols) / nstartval) return std::nullopt;
      return static_cast<std::int32_t>(-(rows * nstartval + cols));
    default:
      return std::nullopt;
  }
}

PvmSize pvmdecode(std::int32_t code, std::int64_t nstartval) {
  PvmSize s;
  const std::int64_t a = std::llabs(static_cast<std::int64_t>(code));
  if (nstartval >= 1 && a > nstartval) {
    s.matrix = true;
    s.inverse = code > 0;
    s.rows = a / nstartval;
    s.cols = a % nstartval;
  } else {
    s.rows = a;
    s.cols = 1;
  }
  return s;
}

}  // namespace kez
