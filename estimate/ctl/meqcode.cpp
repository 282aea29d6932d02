// Writing and walking the model-equation code.
#include "estimate/ctl/meqcode.h"

#include "common/fatal.h"
#include "estimate/ctl/limits.h"

namespace kez {

namespace {

// The last index a write may reach: the limit, and never past the table.
void meqroom(Pass2& p, std::int64_t last) {
  if (last > p.lim.maxmeno) limiterr("maxmeno", last, p.lim.maxmeno, p.lv());
  if (last > p.t.meqcode.size()) bugstop(p.lv());
}

}  // namespace

void meqput(Pass2& p, std::initializer_list<std::int32_t> words) {
  const std::int64_t last = p.n.meqlen + static_cast<std::int64_t>(words.size());
  meqroom(p, last);
  for (std::int32_t w : words) p.t.meqcode(++p.n.meqlen) = w;
}

void meqset(Pass2& p, std::int64_t i, std::int32_t value) {
  meqroom(p, i);
  if (i < 1) bugstop(p.lv());
  p.t.meqcode(i) = value;
}

std::int64_t meqitemlen(Table<const std::int32_t> code, std::int64_t pos, InfoLevels lv) {
  const std::int64_t n = code.size();
  auto word = [&](std::int64_t i) {
    if (i < 1 || i > n) bugstop(lv);
    return code(i);
  };
  std::int64_t len = 0;
  switch (word(pos)) {
    case meq::fpar:
    case meq::fregset:
      len = 3;
      break;
    case meq::fregspl:
    case meq::fdurspl:
      len = 4;
      break;
    case meq::fvar:
      len = 2;
      break;
    case meq::fres:
    case meq::fintres:
      // Code, draw kind and value, then the reference: 1, distribution and
      // dimension, or 2 and an expression. "7, 4" is the standard normal.
      if (word(pos) == meq::fres && word(pos + 1) == meq::stdnormal)
        len = 2;
      else
        len = word(pos + 3) == 1 ? 6 : 5;
      break;
    default:
      bugstop(lv);
  }
  if (pos + len - 1 > n) bugstop(lv);
  return len;
}

bool meqterm(Table<const std::int32_t> code, std::int64_t pos, MeqTerm& t, InfoLevels lv) {
  if (pos < 1 || pos > code.size()) bugstop(lv);
  if (code(pos) == meq::endcode) return false;
  if (pos + 1 > code.size()) bugstop(lv);
  t.kind = code(pos);
  const std::int32_t sc = code(pos + 1);
  t.sign = sc < 0 ? -1 : 1;
  t.count = sc < 0 ? -sc : sc;
  t.first = pos + 2;
  std::int64_t q = t.first;
  for (std::int32_t f = 0; f < t.count; ++f) q += meqitemlen(code, q, lv);
  t.next = q;
  return true;
}

}  // namespace kez
