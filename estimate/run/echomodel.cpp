// The MODEL statements of the statement echo, written back in control-
// file syntax from `meqcode`: the header (type, data structure, KEEP IF or
// DROP IF, numerator and denominator), the clauses of each model type, the
// right-hand sides term by term and factor by factor, and the omitted
// category of multinomial models, found from the outcome's frequency
// record. Every word is checked against its table; a word that the MODEL
// readers never write means inconsistent tables and stops the run.
#include "estimate/run/echomodel.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/channels.h"
#include "common/exprcode.h"
#include "common/exprwrite.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modeltype.h"

namespace kez {

namespace {

// The model-equation word at position p.
std::int32_t word(const EchoCtx& c, std::int64_t p) {
  // Positions in the model-equation code count from 1, and a position outside the table stops the
  // run through the internal-error stop with both info levels.
  if (p < 1 || p > c.t.meqcode.size()) bugstop({c.fl, c.sl});
  return c.t.meqcode(p);
}

// Writes s and leaves the line open, so that several pieces and a later writeline make up one
// output line.
void put(int ch, const std::string& s) { writetext(ch, s, false); }

// E(word): the expression whose start the word holds.
void expr(int ch, const EchoCtx& c, std::int64_t m, std::int32_t w) {
  // The word is copied into a local only because echoexpr takes the start by reference; without
  // advance it is not moved anyway.
  std::int64_t start = w;
  echoexpr(ch, c, m, start, false);
}

// One clause of a model statement on its own line: the label, the
// expression whose start the word holds, and ";".
void exprline(int ch, const EchoCtx& c, std::int64_t m, const std::string& label,
              std::int32_t w) {
  put(ch, label);
  expr(ch, c, m, w);
  writeline(ch, ";");
}

// The data structure whose names a model's expressions use.
std::int64_t dsof(const EchoCtx& c, std::int64_t m) {
  // m = 0 is used for expressions that belong to no model, such as those of regressor sets, and
  // these take the first data structure; an index below 1 also falls back to the first structure.
  if (m < 1) return 1;
  const std::int64_t idx = c.t.modeldsidx(m);
  return idx < 1 ? 1 : idx;
}

// Only trailing blanks are removed, so leading blanks stay, and a name of all blanks becomes the
// empty string.
std::string trim8(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The name of a data variable of model m by its code.
std::string tabname8(const EchoCtx& c, std::int64_t m, std::int64_t code) {
  return trim8(varname8(c, dsof(c, m), code));
}

// "   model = ", the right-hand side, a line end and the closing line.
void modelclause(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  // The right-hand side starts at p, and prtequation leaves p just past its end word, which is
  // where the next model statement's words begin.
  put(ch, "   model = ");
  prtequation(ch, c, m, p);
  writeline(ch, "");
  writeline(ch, "      ;");
}

// The threshold value of kinds 1 (a definition) and 3 (REFVAR).
void thrvalue(int ch, const EchoCtx& c, std::int64_t m, std::int32_t kind, std::int32_t value) {
  // Kind 2 is valid for parameters (prtparm) but not for thresholds, so here it stops the run like
  // any unknown kind.
  if (kind == 1) {
    writeline(ch, tabname(c.t.pvmname, 12, value, c) + ";");
  } else if (kind == 3) {
    put(ch, "(refvar=");
    expr(ch, c, m, value);
    writeline(ch, ");");
  } else {
    bugstop({c.fl, c.sl});
  }
}

// The name of matrix definition o and the row and column of its element e
// (column by column).
std::string element(const EchoCtx& c, std::int64_t o, std::int64_t e) {
  // A matrix definition's |pvmdim| holds rows * N + columns, the same encoding that echoparm
  // decodes, so rows = |dim| / N; with N = 0 the row count is 0 and the run stops.
  const std::int64_t N = c.n;
  const std::int64_t r = N > 0 ? std::abs(static_cast<std::int64_t>(c.t.pvmdim(o))) / N : 0;
  if (r < 1 || e < 1) bugstop({c.fl, c.sl});
  // Element e counts column by column from 1. For example, with 3 rows, e = 5 gives row (4 % 3) +
  // 1 = 2 and column 4 / 3 + 1 = 2.
  return tabname(c.t.pvmname, 12, o, c) + "(" + std::to_string((e - 1) % r + 1) + "," +
         std::to_string((e - 1) / r + 1) + ")";
}

}  // namespace

std::string tabname(Table<const char> tab, int width, std::int64_t k, const EchoCtx& c) {
  // Name k occupies bytes (k - 1) * width through k * width - 1, so the table must hold at least k
  // * width bytes; for example, width 12 and k = 2 give bytes 12 to 23.
  if (k < 1 || k * width > tab.size()) bugstop({c.fl, c.sl});
  std::string s(tab.data() + (k - 1) * width, static_cast<std::size_t>(width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int echoexpr(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& start, bool advance) {
  const Table<const float> code = c.t.exprcode;
  // A start outside the expression code, or no name table, is an inconsistency of the tables and
  // stops the run.
  if (start < 1 || start > code.size() || c.d.names == nullptr) bugstop({c.fl, c.sl});
  // dsvarfirst and dsvarcount hold nlev entries for each data structure, one after the other, and
  // col is the offset of this model's block; the block must lie inside both tables.
  const std::int64_t col = (dsof(c, m) - 1) * c.d.nlev;
  if (c.d.nlev < 1 || col + c.d.nlev > c.d.dsvarfirst.size() ||
      col + c.d.nlev > c.d.dsvarcount.size())
    bugstop({c.fl, c.sl});
  // writeexpr receives the position negated when the caller's start must stay where it is, and
  // only with advance is the position it leaves copied back into start.
  int pos = static_cast<int>(advance ? start : -start);
  int count = 0;
  // count receives the characters that writeexpr reports, and this count becomes the return value
  // that echoregset uses to wrap its lines.
  writeexpr(100, ch, code.size(), c.d.nlev, 0, pos, nullptr, nullptr, nullptr, false, c.d.nvars,
            c.d.dsvarcount.data() + col, c.d.dsvarfirst.data() + col, count, 0.0f, code,
            Table<const float>(), c.d.names->data(), 0);
  if (advance) start = pos;
  return count;
}

// ---- building blocks ---------------------------------------------------------

void prtparm(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  const SpecTabs& t = c.t;
  // A parameter factor takes three words: the factor code at p, a kind at p + 1 and a value at p +
  // 2.
  const std::int32_t kind = word(c, p + 1), value = word(c, p + 2);
  const std::int64_t N = c.n, ndef = t.pvmdim.size();
  if (kind == 1) {
    put(ch, "par " + tabname(t.pvmname, 12, value, c));
  } else if (kind == 2) {
    const std::int64_t k = value;
    if (k < 1) bugstop({c.fl, c.sl});
    // Parameter numbers up to N name plain parameters. Higher numbers name elements of matrix
    // inverses, which are numbered after the N parameters.
    if (k <= N) {
      // An element of a matrix: the last definition that starts at or
      // before it.
      std::int64_t o = 0;
      // This search relies on the definitions' first parameters, pvmpar1, rising in definition
      // order.
      for (std::int64_t j = 1; j <= ndef; ++j)
        if (t.pvmpar1(j) <= k) o = j;
      // Only a matrix (|dim| > N) may be named by a parameter number here; a number that falls in
      // a scalar or a vector stops the run.
      if (o == 0 || std::abs(static_cast<std::int64_t>(t.pvmdim(o))) <= N) bugstop({c.fl, c.sl});
      // For example, if the matrix starts at parameter 10, then k = 14 is its element 14 - 10 + 1
      // = 5.
      put(ch, "par " + element(c, o, k - t.pvmpar1(o) + 1));
    } else {
      // An element of a matrix's inverse: they follow the parameters, every
      // matrix in definition order.
      std::int64_t base = N + 1, o = 0;
      // Each matrix adds rows * columns inverse elements, and base is the first number of the
      // current matrix's block. For example, with N = 20 and a first matrix of dim 43 (2 x 3), its
      // block is 21 to 26, so k = 23 is element 3, written as inv(name(1,2)).
      for (std::int64_t j = 1; j <= ndef && o == 0; ++j) {
        const std::int64_t s = std::abs(static_cast<std::int64_t>(t.pvmdim(j)));
        if (s <= N) continue;
        const std::int64_t size = (s / N) * (s % N);
        // Once o is found the loop condition ends the walk, so base stays at the start of that
        // matrix's block.
        if (k < base + size) o = j;
        else base += size;
      }
      if (o == 0) bugstop({c.fl, c.sl});
      put(ch, "par inv(" + element(c, o, k - base + 1) + ")");
    }
  } else if (kind == 3) {
    put(ch, "par(refvar=");
    expr(ch, c, m, value);
    put(ch, ")");
  } else {
    bugstop({c.fl, c.sl});
  }
  p += 3;
}

void prtregset(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  // A regressor-set factor also takes three words: kind 1 with a set number, or kind 2 with the
  // start of a reference-variable expression.
  const std::int32_t kind = word(c, p + 1), value = word(c, p + 2);
  if (kind == 1) {
    put(ch, "regset " + tabname(c.t.regsetname, 12, value, c));
  } else if (kind == 2) {
    put(ch, "regset(refvar=");
    expr(ch, c, m, value);
    put(ch, ")");
  } else {
    bugstop({c.fl, c.sl});
  }
  p += 3;
}

void prtresid(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  // The code at p chooses intres or res, and draw at p + 1 chooses the layout of the words that
  // follow.
  const std::int32_t code = word(c, p), draw = word(c, p + 1);
  put(ch, code == meq::fintres ? "intres(draw=" : "res(draw=");
  // A standard-normal draw is complete in two words and has a fixed reference.
  if (draw == meq::stdnormal) {
    put(ch, "_iid, ref=N(0,1))");
    p += 2;
    return;
  }
  // For draw 3 this word is still read, but nothing from it is written.
  const std::int32_t dv = word(c, p + 2);
  if (draw == 1) {
    expr(ch, c, m, dv);
    put(ch, ", ");
  } else if (draw == 2) {
    put(ch, "_level" + std::to_string(dv) + ", ");
  } else if (draw == 3) {
    put(ch, "_iid, ");
  } else {
    bugstop({c.fl, c.sl});
  }
  const std::int32_t ref = word(c, p + 3);
  if (ref == 1) {
    // A ref = 1 factor takes six words. The dimension names lie in dimname distribution after
    // distribution, so name number = the sum of distdim over earlier distributions + dim; for
    // example, with distdim 2 and 3, distribution 2 dimension 1 is name 3.
    const std::int64_t dist = word(c, p + 4), dim = word(c, p + 5);
    const SpecTabs& t = c.t;
    if (dist < 1 || dist > t.distdim.size() || dim < 1 || dim > t.distdim(dist))
      bugstop({c.fl, c.sl});
    std::int64_t before = 0;
    for (std::int64_t i = 1; i < dist; ++i) before += t.distdim(i);
    put(ch, "ref=" + tabname(t.dimname, 12, before + dim, c) + ")");
    p += 6;
  } else if (ref == 2) {
    // A ref = 2 factor takes five words, and the reference-variable expression starts at the word
    // p + 4.
    put(ch, "refvar=");
    expr(ch, c, m, word(c, p + 4));
    put(ch, ")");
    p += 5;
  } else {
    bugstop({c.fl, c.sl});
  }
}

void prtspline(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  // A spline factor takes four words: the code, the start of the origin (or variable) expression,
  // a kind (1 named spline, 2 reference variable), and the value for that kind.
  const std::int32_t code = word(c, p), origin = word(c, p + 1), kind = word(c, p + 2),
                     value = word(c, p + 3);
  put(ch, code == meq::fdurspl ? "durspline(origin=" : "regspline(var=");
  expr(ch, c, m, origin);
  if (kind == 1) {
    put(ch, ", ref=" + tabname(c.t.splname, 12, value, c) + ")");
  } else if (kind == 2) {
    put(ch, ", refvar=");
    expr(ch, c, m, value);
    put(ch, ")");
  } else {
    bugstop({c.fl, c.sl});
  }
  p += 4;
}

void prtequation(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  bool firstterm = true;
  for (;;) {
    // A term is a head word followed by a signed factor count. The sign of the count is the sign
    // of the term, and its absolute value is the number of factors that follow.
    const std::int32_t head = word(c, p);
    if (head == meq::endcode) {
      ++p;
      return;
    }
    // Kind 0 is the one term, without factors, of an empty right-hand side.
    if (head != meq::ordinary && head != meq::intresid && head != meq::durspline &&
        head != meq::resid && !(head == 0 && word(c, p + 1) == 0))
      bugstop({c.fl, c.sl});
    const std::int32_t count = word(c, p + 1);
    p += 2;
    // The first term writes only a minus sign. A later term with count 0 writes no sign and no
    // line break.
    if (firstterm) {
      if (count < 0) put(ch, " -");
    } else if (count != 0) {
      // Each later term with factors starts a new line: its sign closes the previous line, and the
      // new line is indented six blanks.
      writeline(ch, count > 0 ? " +" : " -");
      put(ch, "      ");
    }
    firstterm = false;
    // A count of 0 writes no factors, so an empty right-hand side prints nothing between its label
    // and its end.
    const std::int64_t nf = std::abs(static_cast<std::int64_t>(count));
    for (std::int64_t f = 1; f <= nf; ++f) {
      if (f > 1) put(ch, " * ");
      // Each factor printer moves p past its own words, so the next iteration reads the following
      // factor's code.
      switch (word(c, p)) {
        case meq::fpar:
          prtparm(ch, c, m, p);
          break;
        case meq::fregset:
          prtregset(ch, c, m, p);
          break;
        case meq::fintres:
        case meq::fres:
          prtresid(ch, c, m, p);
          break;
        case meq::fdurspl:
        case meq::fregspl:
          prtspline(ch, c, m, p);
          break;
        case meq::fvar:
          // A data-variable factor takes two words: the code and the variable's code.
          put(ch, tabname8(c, m, word(c, p + 1)));
          p += 2;
          break;
        default:
          bugstop({c.fl, c.sl});
      }
    }
  }
}

// ---- type printers -------------------------------------------------------------

void echohazard(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  // The hazard header takes three words: the censor expression start, the duration start (0 when
  // there is none) and the time-marks number (0 or less when there is none).
  const std::int32_t censor = word(c, p), dur = word(c, p + 1), marks = word(c, p + 2);
  exprline(ch, c, m, "   censor = ", censor);
  if (dur != 0) {
    put(ch, "   duration = ");
    // The duration holds two expressions stored back to back, so a single running position is
    // advanced through both.
    std::int64_t s = dur;
    echoexpr(ch, c, m, s, true);
    put(ch, " ");
    echoexpr(ch, c, m, s, true);
    writeline(ch, ";");
  } else {
    writeline(ch, "   duration = ;");
  }
  if (marks > 0) {
    const SpecTabs& t = c.t;
    const std::int64_t lev = static_cast<std::int64_t>(t.eqlevel(m)) + 1;
    // The time-marks variable is looked up at the equation's level plus one, through varcode.
    const std::int64_t code = varcode(lev, marks, c.d.nvars);
    writeline(ch, "   timemarks = " + trim8(varname8(c, dsof(c, m), code)) + ";");
  } else {
    writeline(ch, "   timemarks = ;");
  }
  p += 3;
  modelclause(ch, c, m, p);
}

void echologit(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  // The first word chooses the header layout. -61 (outcomes and thresholds) and -63 (outcome and
  // threshold) take four words; -62 (four threshold-variable expressions in a row) and -64
  // (outcome only) take two.
  const std::int32_t thr = word(c, p);
  if (thr == -61) {
    put(ch, "   outcomes = ");
    std::int64_t s = word(c, p + 1);
    echoexpr(ch, c, m, s, true);
    put(ch, " ");
    echoexpr(ch, c, m, s, true);
    writeline(ch, ";");
    put(ch, "   thresholds = ");
    thrvalue(ch, c, m, word(c, p + 2), word(c, p + 3));
    p += 4;
  } else if (thr == -62) {
    put(ch, "   threshold vars = ");
    std::int64_t s = word(c, p + 1);
    echoexpr(ch, c, m, s, true);
    put(ch, " (-Inf=");
    echoexpr(ch, c, m, s, true);
    put(ch, ") ");
    echoexpr(ch, c, m, s, true);
    put(ch, " (Inf=");
    echoexpr(ch, c, m, s, true);
    writeline(ch, ");");
    p += 2;
  } else if (thr == -63) {
    exprline(ch, c, m, "   outcome = ", word(c, p + 1));
    put(ch, "   threshold = ");
    thrvalue(ch, c, m, word(c, p + 2), word(c, p + 3));
    p += 4;
  } else if (thr == -64) {
    exprline(ch, c, m, "   outcome = ", word(c, p + 1));
    p += 2;
  }
  // With any other first word no header is written and p is not moved, so the right-hand side is
  // read from that word.
  modelclause(ch, c, m, p);
}

void echotobit(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  exprline(ch, c, m, "   outcome = ", word(c, p));
  ++p;
  // The lower limit is marked by 1 and the upper by 2, each taking two words. The upper limit is
  // looked for only after the lower one, so the order is fixed.
  if (word(c, p) == 1) {
    exprline(ch, c, m, "   lower limit = ", word(c, p + 1));
    p += 2;
  }
  if (word(c, p) == 2) {
    exprline(ch, c, m, "   upper limit = ", word(c, p + 1));
    p += 2;
  }
  modelclause(ch, c, m, p);
}

void echocont(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p) {
  exprline(ch, c, m, "   outcome = ", word(c, p));
  ++p;
  modelclause(ch, c, m, p);
}

void echocount(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p, int optversion) {
  // After the outcome word, the layout depends on the type. Binomial has an exposure (two words in
  // all). Negbin has an exposure or endcode, a dispersion kind, then the dispersion right-hand
  // side. Poisson has an exposure or endcode (two words). The negbin1 types need the word 3 at p +
  // 2.
  const ModelType type = modeltypeof(c.t.modeltype(m));
  exprline(ch, c, m, "   outcome = ", word(c, p));
  if (isbinomial(type)) {
    exprline(ch, c, m, "   exposure = ", word(c, p + 1));
    p += 2;
  } else if (type == ModelType::negbin) {
    put(ch, "   exposure = ");
    // An exposure word equal to endcode means that there is no exposure, and the clause is left
    // empty.
    if (word(c, p + 1) != meq::endcode) expr(ch, c, m, word(c, p + 1));
    writeline(ch, ";");
    const std::int32_t kind = word(c, p + 2);
    if (kind == 1)
      put(ch, "   dispersion = ");
    else if (kind == 2)
      put(ch, "   dispersion = exp(");
    else
      bugstop({c.fl, c.sl});
    p += 3;
    prtequation(ch, c, m, p);
    writeline(ch, kind == 1 ? ";" : ");");
  } else if (type == ModelType::poisson) {
    put(ch, "   exposure = ");
    if (word(c, p + 1) != meq::endcode) expr(ch, c, m, word(c, p + 1));
    writeline(ch, ";");
    p += 2;
  } else if (isnegbin1(type)) {
    // The negbin1 types are accepted only with optversion 1, and then the word at p + 1 is not
    // written.
    if (word(c, p + 2) != 3 || optversion != 1) bugstop({c.fl, c.sl});
    put(ch, "   scale = exp(");
    p += 3;
    prtequation(ch, c, m, p);
    writeline(ch, ");");
  } else {
    bugstop({c.fl, c.sl});
  }
  // Every count type ends with its probability (or incidence) right-hand side, and the label
  // follows the type and its link.
  if (type == ModelType::negbin || type == ModelType::poisson)
    put(ch, "   incidence = exp(");
  else if (problink(type) == ProbLink::logistic)
    put(ch, "   prob = logistic(");
  else if (problink(type) == ProbLink::normprob)
    put(ch, "   prob = normprob(");
  else
    put(ch, "   prob = linear(");
  prtequation(ch, c, m, p);
  writeline(ch, ");");
  if (isnegbin1(type)) {
    writeline(ch, "");
    writeline(ch, "NOTE: syntax and algorithms of Kez Version 1 apply, so that larger");
    writeline(ch, "probabilities increase the likelihood of lower outcomes, and vice");
    writeline(ch, "versa.  See the manual for details.");
  }
}

MnlOmit mnlomitted(const EchoCtx& c, std::int64_t m) {
  const SpecTabs& t = c.t;
  // The word at meqstart(m) is the KEEP IF / DROP IF word, so start is the count F of model
  // equations. The outcome follows it, then the F category values at start + 2 through start + 1 +
  // F.
  const std::int64_t start = static_cast<std::int64_t>(t.meqstart(m)) + 1;
  const std::int64_t F = word(c, start);
  const std::int64_t cap = c.d.maxstatvar;
  std::int64_t s = 0, n = 0;
  // The model's statistics block gives a start s and a length n, and a block of length 0 leaves
  // the category unknown.
  statvarblock(t.statvarptr(m), cap, s, n);
  MnlOmit r;
  if (n == 0) {
    r.status = 1;
    return r;
  }
  // When fewer frequency categories fit than there are model equations, the tabulation cannot show
  // all the categories.
  if (c.d.maxfreqcat < F) {
    r.status = 2;
    return r;
  }
  const FreqSlot f = freqslot(c, s);
  // A negative first count is reported as status 2, the same as too little space.
  if (f.cnt[0] < 0) {
    r.status = 2;
    return r;
  }
  const std::int64_t k = freqcats(f.val, f.cnt, c.d.maxfreqcat);
  // With k no greater than F, status 3 is given from the counts alone, without comparing the
  // values.
  if (k <= F) {
    r.status = 3;
    return r;
  }
  r.status = k == F + 1 ? 4 : 5;
  for (std::int64_t i = 0; i < k; ++i) {
    const float v = f.val[i];
    // Values of magnitude 9e18 or more are clamped to the int64 limits instead of converted. A NaN
    // fails the comparison and becomes INT64_MAX.
    const std::int64_t iv =
        std::fabs(v) < 9.0e18f ? static_cast<std::int64_t>(v) : (v < 0 ? INT64_MIN : INT64_MAX);
    bool used = false;
    for (std::int64_t j = 1; j <= F; ++j)
      if (word(c, start + 1 + j) == iv) used = true;
    // For example, with equations for 1 and 2 and data values 0, 1, 2 and 3, k = 4 > F + 1 gives
    // status 5 and values {0, 3}, in the table's order.
    if (!used) r.values.push_back(iv);
  }
  return r;
}

bool mnperror(const EchoCtx& c, std::int64_t m, int proficiency) {
  // Only a multinomial probit model below proficiency 4 counts; echospec uses this to stop the run
  // after the echo.
  return modeltypeof(c.t.modeltype(m)) == ModelType::mnprobit && proficiency < 4 &&
         mnlomitted(c, m).status == 3;
}

void echomnl(int ch, const EchoCtx& c, std::int64_t m, std::int64_t& p, int proficiency) {
  const ModelType type = modeltypeof(c.t.modeltype(m));
  const std::int64_t F = word(c, p);
  if (F < 1) bugstop({c.fl, c.sl});
  exprline(ch, c, m, "   outcome = ", word(c, p + 1));
  const std::int64_t cats = p + 2;
  // A multinomial probit model has F more words after the categories, which are skipped without
  // being written, so p lands on the first right-hand side.
  p += 2 + F + (type == ModelType::mnprobit ? F : 0);
  for (std::int64_t j = 1; j <= F; ++j) {
    // Each equation is labelled with its category value and consumes one right-hand side, in the
    // order of the categories.
    msg1int(ch, 0, false, "   model ", word(c, cats + j - 1), " = ");
    prtequation(ch, c, m, p);
    writeline(ch, ";");
  }
  const MnlOmit o = mnlomitted(c, m);
  switch (o.status) {
    case 1:
    case 2:
      writeline(ch, "   /*  Omitted category:  unknown  */");
      break;
    case 3:
      writeline(ch, "   /*  Omitted category:  none  */");
      break;
    default: {
      std::string s = o.status == 4 ? "   /*  Omitted category =" : "   /*  Omitted categories =";
      for (std::int64_t v : o.values) s += " " + std::to_string(v);
      writeline(ch, s + "  */");
    }
  }
  if (o.status == 1) {
    writeline(ch, "");
    msg1int(ch, 72, true,
            "NOTE:  the omitted category is unknown because too few variables are being "
            "tabulated.  Specify \"option maximum number of summary statistics\" sufficiently "
            "high.  (Its current value is ",
            c.d.maxstatvar, ".)");
  } else if (o.status == 2) {
    writeline(ch, "");
    msg1int(ch, 72, true,
            "NOTE:  the omitted category is unknown because too little space is allocated for "
            "tabulations.  Specify \"option maximum number of frequency categories\" "
            "sufficiently high.  (Its current value is ",
            c.d.maxfreqcat, ".)");
  } else if (o.status == 3 && (type == ModelType::mnlogit || proficiency >= 4)) {
    writeline(ch, "");
    writeline(ch, "WARNING:  there are model specifications for all outcomes in the data,");
    writeline(ch, "i.e., there is no omitted category.  Your model is not identified.");
    writeline(ch, "Omit at least one model equation.");
  }
}

// ---- the statement -----------------------------------------------------------------

void echomodel(int ch, const EchoCtx& c, std::int64_t m, int proficiency, int optversion) {
  const SpecTabs& t = c.t;
  const ModelType type = modeltypeof(t.modeltype(m));
  const char* line = nullptr;
  switch (type) {
    case ModelType::hazard: line = "hazard model;"; break;
    case ModelType::logit: line = "logit model;"; break;
    case ModelType::orderedlogit: line = "ordered logit model;"; break;
    case ModelType::probit: line = "probit model;"; break;
    case ModelType::orderedprobit: line = "ordered probit model;"; break;
    case ModelType::tobit: line = "tobit model;"; break;
    case ModelType::continuous: line = "continuous model;"; break;
    case ModelType::poisson: line = "Poisson model;"; break;
    case ModelType::mnlogit: line = "multinomial logit model;"; break;
    case ModelType::mnprobit: line = "multinomial probit model;"; break;
    // The binomial and negative-binomial variants have no case of their own and are recognised by
    // their family predicates; any other type stops the run.
    default:
      if (isbinomial(type)) line = "binomial model;";
      else if (isnegbinany(type)) line = "negative binomial model;";
      else bugstop({c.fl, c.sl});
  }
  writeline(ch, "");
  writeline(ch, line);
  // A data-structure number of 0 writes no data structure clause.
  if (t.modeldsnum(m) != 0) msg1int(ch, 72, true, "   data structure = ", t.modeldsnum(m), ";");
  std::int64_t p = t.meqstart(m);
  const std::int32_t w = word(c, p);
  // The first model word is 0 when there is no condition. Otherwise its absolute value is the
  // start of the condition's expression, and its sign chooses DROP IF (negative) or KEEP IF
  // (positive).
  if (w != 0) {
    put(ch, w < 0 ? "   drop if " : "   keep if ");
    expr(ch, c, m, w < 0 ? -w : w);
    writeline(ch, ";");
  }
  // numden 1 writes only the denominator line and 2 writes both; any other value writes neither.
  if (t.numden(m) == 1) writeline(ch, "   denominator;");
  else if (t.numden(m) == 2) writeline(ch, "   numerator;  denominator;");
  // p moves past the condition word to the first word of the type's header, which is what each
  // type printer expects.
  ++p;
  if (type == ModelType::hazard) echohazard(ch, c, m, p);
  else if (type == ModelType::tobit) echotobit(ch, c, m, p);
  else if (islogitfamily(type)) echologit(ch, c, m, p);
  else if (ismultinomial(type)) echomnl(ch, c, m, p, proficiency);
  else if (type == ModelType::continuous) echocont(ch, c, m, p);
  else echocount(ch, c, m, p, optversion);
}

}  // namespace kez
