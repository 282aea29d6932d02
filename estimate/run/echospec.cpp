// The echo of the statements: every DEFINE statement (parameters,
// vectors and matrices, regressor sets, splines, distributions) and every
// MODEL statement written back in control-file syntax from the tables, so
// that the user sees how the program understood the control file. It goes
// to the output file when FILE INFO LEVEL is above 3 and again to the screen
// when SCREEN INFO LEVEL is above 3.
#include "estimate/run/echospec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/exprcode.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "estimate/ctl/defregset.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modeltype.h"
#include "numeric/sumstats.h"

namespace kez {

namespace {

// Both info levels are compared with this value, so the echo is written at level 4 and above.
constexpr int echolevel = 3;  // the echo needs a level above this

void put(int ch, const std::string& s) { writetext(ch, s, false); }

// The 8-character parameter name k, whole or without trailing blanks.
std::string parname8(const EchoCtx& c, std::int64_t k) {
  // The whole eight bytes, blanks included, are returned so that names fill the fixed-width
  // columns of the names matrix; parname below is the trimmed form.
  if (k < 1 || 8 * k > c.t.parname.size()) bugstop({c.fl, c.sl});
  return std::string(c.t.parname.data() + 8 * (k - 1), 8);
}
std::string parname(const EchoCtx& c, std::int64_t k) { return tabname(c.t.parname, 8, k, c); }

// The reference sublist that starts at e in a list of maxref entries, ended
// by a word that is not positive; e moves past that word, which `end`
// receives. A sublist without its end stops the run.
std::vector<std::int32_t> sublist(const EchoCtx& c, Table<const std::int32_t> list,
                                  std::int64_t& e, std::int32_t& end) {
  // Positions count from 1, and the walk is bounded by both maxref and the table size. For
  // example, the list 4 7 0 5 -1 gives {4, 7} with end 0 and e = 4, then {5} with end -1 and e =
  // 6.
  const std::int64_t lim = std::min<std::int64_t>(c.d.maxref, list.size());
  std::vector<std::int32_t> r;
  for (; e <= lim; ++e) {
    if (list(e) <= 0) {
      end = list(e);
      ++e;
      return r;
    }
    r.push_back(list(e));
  }
  // Reaching the bound without an end word means inconsistent lists, and the internal-error stop
  // does not return.
  bugstop({c.fl, c.sl});
}

std::vector<std::int32_t> zerolist(const EchoCtx& c, Table<const std::int32_t> list,
                                   std::int64_t& e) {
  std::int32_t end = 0;
  std::vector<std::int32_t> r = sublist(c, list, e, end);
  // A list that ends with anything but 0 is out of place for a definition and stops the run.
  if (end != 0) bugstop({c.fl, c.sl});
  return r;
}

void rangeline(int ch, std::int32_t code) {
  // Codes other than 1 to 3 write no range line.
  if (code == 1) writeline(ch, "   range=(0,+Inf);");
  else if (code == 2) writeline(ch, "   range=(-1,1);");
  else if (code == 3) writeline(ch, "   range=(0,1);");
}

// A statistics record of five doubles, checked against its table.
const double* statrec(const EchoCtx& c, Table<const double> tab, std::int64_t k) {
  // Record k is doubles 5(k - 1) to 5k - 1, and the table must hold all five of them.
  if (k < 1 || 5 * k > tab.size()) bugstop({c.fl, c.sl});
  return tab.data() + 5 * (k - 1);
}

// The names matrix: entry (row r, column q) of maxdim x maxdim names.
struct NamesMat {
  Table<char> m;
  std::int64_t maxdim;
  std::int64_t offset(std::int64_t r, std::int64_t q) const {
    // Names are stored column by column with eight bytes each. For example, maxdim 4 and (r 2, q
    // 3) give offset 8 * (2 * 4 + 1) = 72.
    return 8 * ((q - 1) * maxdim + r - 1);
  }
  char* at(std::int64_t r, std::int64_t q) { return m.data() + offset(r, q); }
  const char* at(std::int64_t r, std::int64_t q) const { return m.data() + offset(r, q); }
  void set(std::int64_t r, std::int64_t q, const std::string& name) {
    // Exactly eight bytes are copied, so name must hold at least eight characters; the untrimmed
    // parname8 and get always supply eight.
    std::copy(name.begin(), name.begin() + 8, at(r, q));
  }
  std::string get(std::int64_t r, std::int64_t q) const { return std::string(at(r, q), 8); }
};

// The covariance names of one normal distribution of dimension d > 1 whose
// parameters start at k: the restriction lines and the note box, then the
// lower triangle of the names matrix.
void covnames(int ch, const EchoCtx& c, std::int64_t i, std::int64_t d, std::int64_t k,
              NamesMat& nm) {
  const SpecTabs& t = c.t;
  // The matrix must be able to hold d x d names, and the whole maxdim x maxdim block must fit in
  // the storage.
  if (d > nm.maxdim || 8 * nm.maxdim * nm.maxdim > nm.m.size()) bugstop({c.fl, c.sl});
  const std::int64_t rs = t.distrestr(i);
  if (rs < 0 || rs > t.restrmap.size()) bugstop({c.fl, c.sl});
  // A map whose first word is 0 holds no restriction.
  const bool restricted = rs != 0 && t.restrmap(rs) != 0;
  if (!restricted) {
    // Without restrictions, parameters k to k + d - 1 are the standard deviations. The
    // correlations follow column by column in the lower triangle; for d = 3 these are (2,1) = k +
    // 3, (3,1) = k + 4 and (3,2) = k + 5.
    for (std::int64_t j = 1; j <= d; ++j) nm.set(j, j, parname8(c, k + j - 1));
    std::int64_t next = k + d;
    for (std::int64_t a = 1; a < d; ++a)
      for (std::int64_t b = a + 1; b <= d; ++b) nm.set(b, a, parname8(c, next++));
    writeline(ch, "   /* NOTE: no restrictions are placed on standard deviations or    */");
    writeline(ch, "   /* correlation coefficients.  The following matrix shows names   */");
    writeline(ch, "   /* of standard deviations (on the diagonal) and correlation      */");
    writeline(ch, "   /* coefficients (off the diagonal) in the starting values.       */");
  } else {
    // Element (a, b), a <= b, is column a, row b of the d x d map, stored
    // column by column; it holds x (d + 1) + y of the free element (x, y).
    if (rs + d * d - 1 > t.restrmap.size()) bugstop({c.fl, c.sl});
    struct Free {
      std::int64_t x, y;
    };
    auto code = [&](std::int64_t a, std::int64_t b) -> Free {
      const std::int64_t v = t.restrmap(rs + (a - 1) * d + (b - 1));
      // For example, with d = 3, the value 6 decodes to x = 6 / 4 = 1 and y = 6 % 4 = 2. Decoded
      // elements must satisfy 1 <= x <= y <= d.
      const Free f{v / (d + 1), v % (d + 1)};
      if (f.x < 1 || f.y < f.x || f.y > d) bugstop({c.fl, c.sl});
      return f;
    };
    for (std::int64_t j = 1; j <= d; ++j) {
      const Free f = code(j, j);
      // A diagonal element whose free element has another y is tied to that standard deviation.
      if (f.y != j) msg2int(ch, 0, true, "   restriction sigma(", f.y, ")=sigma(", j, ");");
    }
    for (std::int64_t a = 1; a < d; ++a)
      for (std::int64_t b = a + 1; b <= d; ++b) {
        const Free f = code(a, b);
        if (f.x != a || f.y != b)
          msg4int(ch, 0, true, "   restriction rho(", f.y, ",", f.x, ")=rho(", b, ",", a, ");");
      }
    // Only free elements, those that point to themselves, take parameters, in the same order as
    // the unrestricted case: diagonal first, then the lower triangle column by column.
    std::int64_t next = k;
    for (std::int64_t j = 1; j <= d; ++j) {
      const Free f = code(j, j);
      if (f.x == j && f.y == j) nm.set(j, j, parname8(c, next++));
    }
    for (std::int64_t a = 1; a < d; ++a)
      for (std::int64_t b = a + 1; b <= d; ++b) {
        const Free f = code(a, b);
        if (f.x == a && f.y == b) nm.set(b, a, parname8(c, next++));
      }
    for (std::int64_t a = 1; a <= d; ++a)
      for (std::int64_t b = a; b <= d; ++b) {
        const Free f = code(a, b);
        // Every element then copies the name of its free element, stored at row y and column x, so
        // tied elements show the same name; free elements copy onto themselves.
        nm.set(b, a, nm.get(f.y, f.x));
      }
    writeline(ch, "   /* NOTE: restrictions are placed on standard deviations or       */");
    writeline(ch, "   /* or correlation coefficients.  The following matrix shows the  */");
    writeline(ch, "   /* names of standard deviations (on the diagonal) and            */");
    writeline(ch, "   /* correlation coefficients (off the diagonal) in the starting   */");
    writeline(ch, "   /* values.  Please check this matrix carefully:                  */");
  }
  const std::int64_t W = std::max<std::int64_t>(10 * d + 3, 63);
  for (std::int64_t j = 1; j <= d; ++j) {
    std::string row = "   /*  ";
    for (std::int64_t q = 1; q <= j; ++q) row += "  " + nm.get(j, q);
    row += std::string(static_cast<std::size_t>(W - 10 * j - 2), ' ') + "*/";
    writeline(ch, row);
  }
}

// The tables the echo walks agree in their counts; anything else is an
// internal fault, never a read past a table.
void tabcheck(const EchoCtx& c) {
  const SpecTabs& t = c.t;
  const std::int64_t nm = t.modeltype.size(), nd = t.distcode.size(), nr = t.regsetnvar.size(),
                     ns = t.spltype.size(), np = t.pvmdim.size();
  // The model, distribution, regressor-set, spline and definition tables must agree in length. The
  // name tables hold 12 characters per entry and the time variables 8 per distribution.
  const bool ok =
      t.meqstart.size() == nm && t.modeldsnum.size() == nm && t.modeldsidx.size() == nm &&
      t.numden.size() == nm && t.eqlevel.size() == nm && t.statvarptr.size() == nm &&
      t.distdim.size() == nd && t.distpar1.size() == nd && t.distrestr.size() == nd &&
      t.timevar.size() >= 8 * nd && t.regsetpos.size() == nr && t.regsetname.size() >= 12 * nr &&
      t.splpar1.size() == ns && t.splnode1.size() == ns && t.splnnode.size() == ns &&
      t.splname.size() >= 12 * ns && t.pvmpar1.size() == np && t.pvmname.size() >= 12 * np &&
      c.d.maxref >= 0 && c.d.maxstatvar >= 0;
  if (!ok) bugstop({c.fl, c.sl});
}

}  // namespace

void prtreflist(int ch, std::int64_t n, const std::int32_t* list) {
  // An empty list writes nothing, not even the ref= label.
  if (n <= 0) return;
  put(ch, "   ref=");
  msgintlist(ch, list, static_cast<int>(n), 0, false);
  writeline(ch, ";");
}

void echoparm(int ch, const EchoCtx& c) {
  const SpecTabs& t = c.t;
  const std::int64_t ndef = t.pvmdim.size(), N = c.n;
  if (ndef == 0) return;
  writeline(ch, "");
  writeline(ch, "The following parameters, vectors, and matrices have been defined:");
  std::int64_t e = 1;
  for (std::int64_t j = 1; j <= ndef; ++j) {
    const std::int64_t k = t.pvmpar1(j);
    // Every definition takes one list from pvmref, in definition order, even a matrix whose list
    // is not written, so that later definitions find their own lists.
    const std::vector<std::int32_t> r = zerolist(c, t.pvmref, e);
    const std::int64_t s = std::abs(static_cast<std::int64_t>(t.pvmdim(j)));
    const std::string name = tabname(t.pvmname, 12, j, c);
    const bool unnamed = name == "(unnamed)";
    writeline(ch, "");
    // |dim| 1 is a scalar, |dim| above N a matrix encoded as rows * N + columns, and anything
    // between them a vector of |dim| elements.
    if (s == 1) {
      writeline(ch, (unnamed ? std::string("define parameter;") : "define parameter " + name + ";") +
                        "  /* coefficient name: " + parname(c, k) + " */");
      prtreflist(ch, static_cast<std::int64_t>(r.size()), r.data());
      if (k < 1 || k > t.parmrange.size()) bugstop({c.fl, c.sl});
      rangeline(ch, t.parmrange(k));
    } else if (s > N) {
      // For example, with N = 20, dim 43 is a 2 x 3 matrix whose six coefficient names run from k
      // to k + 5.
      const std::int64_t rows = s / N, cols = s % N;
      writeline(ch, "define matrix " + name + ";  /* coefficient names: " + parname(c, k) + " - " +
                        parname(c, k + rows * cols - 1) + " */");
      msg2int(ch, 72, true, "   dim=(", rows, ",", cols, ");");
    } else {
      writeline(ch, (unnamed ? std::string("define vector;") : "define vector " + name + ";") +
                        "  /* coefficient names: " + parname(c, k) + " - " +
                        parname(c, k + s - 1) + " */");
      prtreflist(ch, static_cast<std::int64_t>(r.size()), r.data());
      msg1int(ch, 72, true, "   dim=", s, ";");
      if (k < 1 || k + 1 > t.parmrange.size()) bugstop({c.fl, c.sl});
      // For a vector, parmrange at its second parameter holds the increasing flag (4), and
      // parmrange at its first holds the range code.
      writeline(ch, t.parmrange(k + 1) == 4 ? "   increasing;" : "   increasing=no;");
      rangeline(ch, t.parmrange(k));
    }
  }
}

void echoregset(int ch, const EchoCtx& c, int debugflag) {
  const SpecTabs& t = c.t;
  const std::int64_t nset = t.regsetnvar.size();
  if (nset == 0) return;
  writeline(ch, "");
  writeline(ch, "The following regressor sets have been defined:");
  std::int64_t e = 1;
  for (std::int64_t i = 1; i <= nset; ++i) {
    const std::string name = tabname(t.regsetname, 12, i, c);
    writeline(ch, "");
    writeline(ch, name == "(unnamed)" ? std::string("define regressor set;")
                                      : "define regressor set " + name + ";");
    const std::vector<std::int32_t> r = zerolist(c, t.regsetref, e);
    if (!r.empty()) {
      put(ch, "   ref   =");
      msgintlist(ch, r.data(), static_cast<int>(r.size()), 1, false);
      writeline(ch, ";");
    }
    std::int64_t first = 0, start = 0;
    // regsetplace gives the set's first parameter and the position of its first expression in the
    // expression code.
    regsetplace(t.regsetpos(i), c.d.maxxnode, first, start);
    // The expressions, wrapped by their printed lengths.
    put(ch, "   var =");
    // w is the current column, and "   var =" fills eight of them.
    std::int64_t w = 8;
    for (;;) {
      std::int64_t at = start;
      // Each expression is first measured on channel -1 without moving the position, to decide
      // whether it still fits on the line.
      const std::int64_t L = echoexpr(-1, c, 0, at, false);
      // For example, at column 60 an expression of length 15 would reach 76 > 72, so it starts a
      // new line indented nine blanks, and w becomes 24.
      if (w + 1 + L > 72) {
        writeline(ch, "");
        put(ch, std::string(9, ' '));
        w = 9 + L;
      } else {
        put(ch, " ");
        w += 1 + L;
      }
      echoexpr(ch, c, 0, start, true);
      if (start < 2 || start - 1 > t.exprcode.size()) bugstop({c.fl, c.sl});
      // The list of expressions ends when the word just before the advanced position is the end
      // tag; a position below 2 would leave no such word.
      if (istag(t.exprcode(start - 1), tagend)) break;
    }
    writeline(ch, ";");
    if (debugflag != 0) {
      statshead(ch, true);
      // The statistics rows cover the set's parameters, from first to first + regsetnvar - 1.
      for (std::int64_t q = first; q < first + t.regsetnvar(i); ++q)
        statsrow(ch, "   " + parname8(c, q) + " |", statrec(c, c.d.statpar, q));
    }
  }
}

void echospline(int ch, const EchoCtx& c, int debugflag) {
  const SpecTabs& t = c.t;
  const std::int64_t nspl = t.spltype.size();
  if (nspl == 0) return;
  writeline(ch, "");
  writeline(ch, "The following splines have been defined:");
  std::int64_t e = 1;
  for (std::int64_t i = 1; i <= nspl; ++i) {
    // w runs through the spline's parameters, starting at the first.
    std::int64_t w = t.splpar1(i);
    const std::vector<std::int32_t> r = zerolist(c, t.splref, e);
    const std::string name = tabname(t.splname, 12, i, c);
    writeline(ch, "");
    if (name == "(unnamed)") {
      // An unnamed spline can only be used through its reference numbers, so one without a list
      // stops the run.
      if (r.empty()) bugstop({c.fl, c.sl});
      writeline(ch, "define spline;");
    } else {
      writeline(ch, "define spline " + name + ";");
    }
    prtreflist(ch, static_cast<std::int64_t>(r.size()), r.data());
    const std::int32_t type = t.spltype(i);
    // Types 2 and 4 have an intercept, which takes the first parameter, and types 3 and 4 write
    // effect=right.
    if (type == 2 || type == 4) {
      writeline(ch, "   intercept;     /* intercept coefficient: " + parname(c, w) + " */");
      ++w;
    }
    put(ch, "   nodes =");
    const std::int64_t nn = t.splnnode(i), n1 = t.splnode1(i);
    if (nn < 0 || (nn > 0 && (n1 < 1 || n1 + nn - 1 > t.exprcode.size()))) bugstop({c.fl, c.sl});
    for (std::int64_t j = 0; j < nn; ++j) {
      // Node values are stored in the expression code. Whole values below 9e18 in magnitude are
      // written as integers, and all others as reals.
      const double v = t.exprcode(n1 + j);
      if (std::fabs(v) < 9.0e18 && v == std::floor(v))
        writeint(ch, static_cast<std::int64_t>(v), 1, false);
      else
        writereal(ch, v, 1, -8, 0, false);
    }
    if (nn == 0)
      writeline(ch, ";  /* slope coefficient: " + parname(c, w) + " */");
    else
      writeline(ch, ";  /* slope coefficients: " + parname(c, w) + " - " + parname(c, w + nn) +
                        " */");
    if (type == 3 || type == 4) writeline(ch, "   effect=right;");
    if (debugflag != 0) {
      statshead(ch, false);
      statsrow(ch, "   origin   |", statrec(c, c.d.statspl, i));
    }
  }
}

void echodist(int ch, const EchoCtx& c, std::int64_t maxdim, Table<char> namesmat) {
  const SpecTabs& t = c.t;
  const std::int64_t ndist = t.distcode.size();
  if (ndist == 0) return;
  NamesMat nm{namesmat, maxdim};
  writeline(ch, "");
  writeline(ch, "The following distributions have been defined:");
  // e walks the reference lists of all distributions. o counts the dimensions of earlier
  // distributions and indexes intpoints and dimname.
  std::int64_t e = 1, o = 0;
  for (std::int64_t i = 1; i <= ndist; ++i) {
    const std::int64_t d = t.distdim(i), k = t.distpar1(i);
    const std::int32_t code = t.distcode(i);
    const std::int64_t tc = std::abs(static_cast<std::int64_t>(code));
    if (d < 1 || o + d > t.intpoints.size()) bugstop({c.fl, c.sl});
    const int kind = distkind(code);
    const ArmaCode ac = decarma(code);
    // 1.-2. The statement line.
    writeline(ch, "");
    if (tc == 1) {
      msg1int(ch, 72, true, "define normal distribution;  dim=", d, ";");
      // The integration points are written only when the first dimension has a positive count, and
      // then for every dimension.
      if (t.intpoints(o + 1) > 0) {
        put(ch, "   number of integration points =");
        for (std::int64_t m = 1; m <= d; ++m) writeint(ch, t.intpoints(o + m), 1, false);
        writeline(ch, ";");
      }
    } else if (kind == distarma) {
      if (ac.p >= 1 && ac.q >= 1)
        msg2int(ch, 72, true, "define ARMA(", ac.p, ",", ac.q, ") distribution;  dim=1;");
      else if (ac.p >= 1)
        msg1int(ch, 72, true, "define AR(", ac.p, ") distribution;  dim=1;");
      else if (ac.q >= 1)
        msg1int(ch, 72, true, "define MA(", ac.q, ") distribution;  dim=1;");
      else
        bugstop({c.fl, c.sl});
    } else if (kind == distcar) {
      // A CAR distribution must decode to p = 1 and q = 0, and anything else stops the run.
      if (ac.p != 1 || ac.q != 0) bugstop({c.fl, c.sl});
      writeline(ch, "define CAR(1) distribution;  dim=1;");
    } else if (kind == distmixture) {
      const MixCode mc = decmixture(static_cast<std::int32_t>(tc));
      writeline(ch, "define finite mixture distribution;  dim=1;");
      writeline(ch, "   form=asymmetric;");
      // The points and weights name definitions, and the first dimension's integration count is
      // shown as the number of support points.
      msg1int(ch, 72, true, "   points=" + tabname(t.pvmname, 12, mc.vp, c) + ";  /* ",
              t.intpoints(o + 1), " support points */");
      writeline(ch, "   weights=" + tabname(t.pvmname, 12, mc.vw, c) + ";");
    } else {
      bugstop({c.fl, c.sl});
    }
    // 3.-4. The dimensions with their names and reference numbers; the last
    // dimension's list ends the distribution's lists.
    for (std::int64_t m = 1; m <= d; ++m) {
      const std::string D = tabname(t.dimname, 12, o + m, c);
      std::int32_t end = 0;
      const std::vector<std::int32_t> r = sublist(c, t.distref, e, end);
      // Each dimension's list ends with 0 except the last, which ends with -1, and a list ending
      // otherwise stops the run.
      if (end != (m == d ? -1 : 0)) bugstop({c.fl, c.sl});
      // A dimension without reference numbers writes its name as it stands, even "(noname)", while
      // one with a list writes an empty name instead.
      if (r.empty()) {
        writeline(ch, "   name=" + D + ";");
        continue;
      }
      std::string line = D == "(noname)" ? std::string("   name=;") : "   name=" + D + ";";
      // "ref=" in column 20, or one blank after a name that reaches it.
      if (line.size() <= 19) line.resize(19, ' ');
      else line += " ";
      put(ch, line + "ref=");
      msgintlist(ch, r.data(), static_cast<int>(r.size()), 0, true);
    }
    // 5. The Cholesky search.
    if (kind != distmixture && k >= 1 && k <= t.parmrange.size() && t.parmrange(k) == 5)
      writeline(ch, "   search=cholesky;");
    // 6. The time variable and the coefficients of autocorrelated residuals.
    if ((kind == distarma || kind == distcar) && ac.p + ac.q > 0) {
      if (8 * i > t.timevar.size()) bugstop({c.fl, c.sl});
      // Each distribution has an eight-character time variable name, written without its trailing
      // blanks.
      std::string T(t.timevar.data() + 8 * (i - 1), 8);
      while (!T.empty() && T.back() == ' ') T.pop_back();
      msg1int(ch, 72, false, "   timevar (within level ", ac.level, ") = " + T + ";");
      // An increasing time variable only ends the line, and otherwise " increasing=no;" is
      // appended first.
      writeline(ch, timeincreasing(t, i) ? "" : " increasing=no;");
      // The parameters run from k: the p autoregressive coefficients, then the innovation's
      // standard deviation at k + p, then the q moving-average coefficients. For example,
      // ARMA(2,1) with k = 10 gives 10 to 11, 12 and 13.
      if (ac.p == 1)
        writeline(ch, "   /* autoregressive coefficient: " + parname(c, k) + " */");
      else if (ac.p > 1)
        writeline(ch, "   /* autoregressive coefficients: " + parname(c, k) + " - " +
                          parname(c, k + ac.p - 1) + " */");
      writeline(ch, "   /* coefficient for standard deviation of innovation: " +
                        parname(c, k + ac.p) + " */");
      if (ac.q == 1)
        writeline(ch, "   /* moving average coefficient: " + parname(c, k + ac.p + 1) + " */");
      else if (ac.q > 1)
        writeline(ch, "   /* moving average coefficients: " + parname(c, k + ac.p + 1) + " - " +
                          parname(c, k + ac.p + ac.q) + " */");
    }
    // 7. The names of a normal distribution's parameters.
    if (tc == 1) {
      if (d == 1)
        writeline(ch, "   /* coefficient for standard deviation: " + parname(c, k) + " */");
      else
        covnames(ch, c, i, d, k, nm);
    }
    // o moves past this distribution's dimensions, so that the next one reads its own integration
    // points and names.
    o += d;
  }
}

void echospec(const SpecTabs& t, std::int32_t n, std::int64_t maxdim, DataSummary& stats,
              const RunSettings& set, Table<char> namesmat) {
  const int fl = set.fileinfolvl, sl = set.scrinfolvl;
  const EchoData& d = stats.echo;
  const EchoCtx c{t, n, d, fl, sl};
  const std::int64_t nmodel = t.modeltype.size();
  // The tables are checked once, before any statistics are computed or anything is written.
  tabcheck(c);
  // 1. Means and standard deviations, once, before any output.
  if (set.debugflag != 0) {
    EchoData& e = stats.echo;
    // The counts are record counts of five doubles each. The statistics are computed once here, so
    // both destinations print the same values.
    sumstats(static_cast<std::int32_t>(e.statspl.size() / 5), e.statspl.data());
    sumstats(static_cast<std::int32_t>(e.statpar.size() / 5), e.statpar.data());
  }
  // Whether a multinomial probit model lacks an omitted category is decided
  // whatever the levels: such a run stops after the echo.
  bool mnperr = false;
  // The decision is made whatever the levels, so even without any echo such a run reaches the
  // error below and stops.
  for (std::int64_t m = 1; m <= nmodel; ++m)
    if (modeltypeof(t.modeltype(m)) == ModelType::mnprobit && mnperror(c, m, set.proficiency))
      mnperr = true;
  // 2.-8. The echo, to each destination whose level asks for it.
  auto echo = [&](int ch) {
    echoparm(ch, c);
    echoregset(ch, c, set.debugflag);
    echospline(ch, c, set.debugflag);
    echodist(ch, c, maxdim, namesmat);
    writeline(ch, "");
    writeline(ch, "");
    writeline(ch, "The following models have been specified:");
    for (std::int64_t m = 1; m <= nmodel; ++m) {
      echomodel(ch, c, m, set.proficiency, set.optversion);
      if (set.debugflag != 0) echostats(ch, c, m);
    }
    if (nmodel > 0) {
      const std::int64_t cap = d.maxstatvar;
      std::int64_t s = 0, len = 0;
      // Whether every statistic was printed is judged from the last model's block alone: a length
      // of 0, or a block that runs past the cap, writes the note.
      statvarblock(t.statvarptr(nmodel), cap, s, len);
      if (len == 0 || s + len > cap) {
        writeline(ch, "");
        writeline(ch, "NOTE: not all summary statistics may have been printed.  Specify");
        writeline(ch, "\"option maximum number of summary statistics\" sufficiently high.");
      }
    }
    bool anyden = false;
    for (std::int64_t m = 1; m <= nmodel; ++m)
      if (t.numden(m) != 0) anyden = true;
    std::int64_t points = 0;
    for (std::int64_t q = 1; q <= t.intpoints.size(); ++q) points += t.intpoints(q);
    // The note needs a model with a numerator or denominator and more than one integration point
    // in total over all dimensions.
    if (anyden && points > 1) {
      writeline(ch, "");
      writeline(ch, "IMPORTANT: in observations where the likelihood function contains");
      writeline(ch, "outcomes in the denominator, heterogeneity is integrated out of");
      writeline(ch, "the numerator and denominator separately!");
    }
  };
  // The echo is written in full to each destination whose level is above 3, to the file first and
  // then to the screen.
  if (fl > echolevel) echo(chout);
  if (sl > echolevel) echo(chscreen);
  // 9. The multinomial probit model that is not identified.
  if (mnperr) {
    // The error goes through msgroute with both levels, and endrun(1) then ends the run after the
    // echo.
    msgroute({fl, sl}, [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR: a multinomial probit model is specified with model equations");
      writeline(ch, "for all outcomes in the data, i.e., there is no omitted category.  Your");
      writeline(ch, "model is unidentified.  Omit at least one model equation.");
      writeline(ch, "(The multinomial probit algorith requires an omitted category;");
      writeline(ch, "the multinomial logit model would proceed with only a warning.)");
      writeline(ch, "");
      writeline(ch, "This message may be suppressed by extraordinarily experienced Kez users.");
      writeline(ch, "If you feel this applies to you, specify \"option proficiency=guru;\" in");
      writeline(ch, "the control file.");
    });
    endrun(1);
  }
}

}  // namespace kez
