// The expression printer. One walk over the tokens of an expression writes
// either its names form or its values form; the printer runs the walks the
// mode asks for, joins them with " = ", adds the result, and counts every
// character it writes (or would write on a negative channel).
#include "common/exprwrite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/dstree.h"
#include "common/exprcode.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runend.h"

namespace kez {

namespace {

// The printed text of an operator code; nullptr for a code the printer does
// not know. Only the logical words carry blanks, and LN( comes back as log(.
const char* optext(std::int64_t code) {
  switch (code) {
    case opparen: return "(";
    case opexp: return "exp(";
    case oplog: return "log(";
    case opabs: return "abs(";
    case opsqrt: return "sqrt(";
    case opdummy: return "dummy(";
    case opspline: return "spline(";
    case opmin: return "min(";
    case opmax: return "max(";
    case opint: return "int(";
    case opclose: return ")";
    case oppow: return "^";
    case opmul: return "*";
    case opdiv: return "/";
    case opadd: return "+";
    case opsub: return "-";
    case opeq: return "==";
    case oplt: return "<";
    case ople: return "<=";
    case opgt: return ">";
    case opge: return ">=";
    case opne: return "!=";
    case opand: return " and ";
    case opor: return " or ";
    case opnot: return " not ";
    default: return nullptr;
  }
}

enum class Form { names, values };

class Printer {
 public:
  Printer(int ch, std::int64_t exprlen, int nlev, int s, const int* nodetab, const int* b,
          const int* lvloff, int nvars, const int* varcount, const int* varfirst,
          Table<const float> exprcode, Table<const float> valvec, const std::string* names,
          int dsno)
      : ch_(ch),
        exprlen_(exprlen),
        nlev_(nlev),
        s_(s),
        nodetab_(nodetab),
        b_(b),
        lvloff_(lvloff),
        nvars_(nvars),
        varcount_(varcount),
        varfirst_(varfirst),
        exprcode_(exprcode),
        valvec_(valvec),
        names_(names),
        dsno_(dsno) {}

  std::int64_t count = 0;
  // Writing off: the walk only finds the end of the expression.
  bool quiet = false;

  // Word i of exprcode; a word outside the expressions in use is a fault.
  float word(std::int64_t i) const {
    if (i < 1 || i > exprlen_ || i > exprcode_.size()) bugstop({1, 1});
    return exprcode_(i);
  }

  void text(std::string_view t) {
    if (quiet) return;
    if (ch_ >= 0) writetext(ch_, t, false);
    count += static_cast<std::int64_t>(t.size());
  }

  // A whole value within the 32-bit range as an integer, any other through
  // the number writer in a compact field of 8, counted as its 8 columns
  // whatever the writer prints (the report lays out by that width).
  void number(float v) {
    if (quiet) return;
    const double d = v;
    if (std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX) {
      const auto i = static_cast<std::int64_t>(d);
      if (ch_ >= 0) writeint(ch_, i, 0, false);
      count += ndigits(i);
    } else {
      if (ch_ >= 0) writereal(ch_, d, 0, -8, 0, false);
      count += 8;
    }
  }

  // Walks the expression from word k in one form and returns the index of
  // the separator or end tag that closes it.
  std::int64_t walk(Form form, std::int64_t k) {
    int depth = 0, splargs = 0, spldepth = 0;
    std::int64_t i = k;
    for (;;) {
      const float w = word(i);
      if (isexprend(w)) return i;
      if (istag(w, tagvar)) {
        variable(form, word(i + 1));
        i += 2;
      } else if (istag(w, tagop)) {
        const float c = word(i + 1);
        const std::int64_t code =
            std::trunc(c) == c && std::abs(c) < 1000.0f ? static_cast<std::int64_t>(c) : -1;
        const char* t = optext(code);
        if (t == nullptr) bugstop({1, 1});
        if (isopener(static_cast<std::int32_t>(code))) ++depth;
        if (code == opclose) {
          --depth;
          if (depth < spldepth) splargs = 0;
        }
        text(t);
        if (code == opspline) {
          spldepth = depth;
          splargs = 1;
        }
        i += 2;
      } else if (istag(w, tagarg)) {
        // Spline nodes are separated by blanks, the first from the variable
        // and every other argument by a comma.
        if (depth == spldepth && splargs > 1) {
          text(" ");
        } else {
          text(", ");
          if (depth == spldepth && splargs > 0) ++splargs;
        }
        i += 1;
      } else {
        number(w);
        i += 1;
      }
    }
  }

 private:
  void variable(Form form, float cw) {
    std::int64_t code = 0;
    if (!codeof(cw, code) || code == 0) bugstop({1, 1});
    if (code == uniformcode) {
      // No value of the record belongs to a draw: both forms show the call.
      text("uniform()");
      return;
    }
    std::int64_t lev = 0, index = 0, name = 0;
    if (code <= nvars_) {
      name = code;
    } else {
      splitcode(code, nvars_, lev, index);
      if (lev < 1 || lev > nlev_ || index < 1 || varfirst_ == nullptr) bugstop({1, 1});
      name = varfirst_[lev - 1] + index - 1;
    }
    if (name < 1 || name > nvars_) bugstop({1, 1});
    const std::string& nm = names_[name - 1];
    if (form == Form::names) {
      std::string_view t(nm);
      t = t.substr(0, std::min<std::size_t>(t.size(), 8));
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      text(t);
      return;
    }
    if (quiet) return;
    if (code <= nvars_) {
      // A plain code: its level is looked up by name, without an echo.
      CtlLine nocaret;
      nocaret.col = -1;
      int l = 0, x = 0;
      const int st =
          findvarlev(nlev_, nlev_, l, nm, names_, varfirst_, varcount_, x, nocaret, dsno_, {1, 1});
      if (st > 0) endrun(1);
      lev = l;
      index = x;
    }
    if (nodetab_ == nullptr || b_ == nullptr || varcount_ == nullptr ||
        (lev >= 2 && lvloff_ == nullptr))
      bugstop({1, 1});
    const int p = branchpos(static_cast<int>(lev), s_, nodetab_, b_, lvloff_, varcount_,
                            static_cast<int>(index));
    if (p < 1 || p > valvec_.size()) bugstop({1, 1});
    number(valvec_(p));
  }

  int ch_;
  std::int64_t exprlen_;
  int nlev_, s_;
  const int *nodetab_, *b_, *lvloff_;
  std::int64_t nvars_;
  const int *varcount_, *varfirst_;
  Table<const float> exprcode_, valvec_;
  const std::string* names_;
  int dsno_;
};

}  // namespace

void writeexpr(int mode, int ch, std::int64_t exprlen, int nlev, int s, int& pos,
               const int* nodetab, const int* b, const int* lvloff, bool lineend, int nvars,
               const int* varcount, const int* varfirst, int& count, float result,
               Table<const float> exprcode, Table<const float> valvec, const std::string* names,
               int dsno) {
  Printer pr(ch, exprlen, nlev, s, nodetab, b, lvloff, nvars, varcount, varfirst, exprcode, valvec,
             names, dsno);
  const std::int64_t k = std::abs(static_cast<std::int64_t>(pos));
  std::int64_t end = 0;  // the closing tag, once a walk has found it

  [&] {
    // 1. Names.
    if (mode / 100 % 10 == 1) end = pr.walk(Form::names, k);
    // 2. Values; nothing more for a lone number beside its name.
    if (mode / 10 % 10 == 1) {
      if (mode > 100 && isexprend(pr.word(k + 1))) return;
      if (mode > 100) pr.text(" = ");
      end = pr.walk(Form::values, k);
    }
    // 3. Result; not after a lone variable's value or a lone number.
    if (mode % 10 == 1) {
      if (mode > 10 && istag(pr.word(k), tagvar) && isexprend(pr.word(k + 2))) return;
      if (mode > 100 && isexprend(pr.word(k + 1))) return;
      if (mode > 10) pr.text(" = ");
      pr.number(result);
    }
  }();

  // 4. The line end, the count and the position of the next expression.
  if (ch >= 0 && lineend) writetext(ch, "", true);
  if (count >= 0) count = static_cast<int>(pr.count);
  if (pos > 0) {
    if (end == 0) {
      pr.quiet = true;
      end = pr.walk(Form::names, k);
    }
    pos = static_cast<int>(end + 1);
  }
}

}  // namespace kez
