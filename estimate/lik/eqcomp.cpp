// The compiler of the mapped equations: one walk over each case's lists, in
// the order of the class evaluators, that turns the plain equations into
// flat term lists and leaves the rest (products of several parameters,
// factors with residuals, anything unexpected) to the interpreter.
#include "estimate/lik/eqcomp.h"

#include <cstdlib>
#include <limits>

#include "estimate/data/scratch.h"

namespace kez {

CompEq compeq(const CaseView& c, std::int64_t m, std::int64_t v, std::int64_t nslots,
              std::vector<CompTerm>& terms, int /*filelvl*/, int /*scrlvl*/) {
  const Table<const std::int32_t>& map = c.mapmoel;
  const std::int64_t nmap = map.size();
  const std::int64_t ncv = c.casevals.size();
  CompEq e;
  e.m0 = static_cast<std::int32_t>(m);
  e.c0 = static_cast<std::int32_t>(v);
  const std::size_t base = terms.size();
  e.first = static_cast<std::uint32_t>(base);
  bool ok = base < std::numeric_limits<std::uint32_t>::max() / 2;
  // The items of the current term: their kinds, positions and the value
  // position at each.
  struct Item {
    std::int32_t kind;
    std::int64_t pos;
    std::int64_t val;
  };
  Item items[3];
  int nitems = 0;
  int kind = 0, sign = 1, cnt = 0;
  auto slotok = [&](std::int64_t p, std::int64_t n) { return p >= 1 && n >= 1 && p + n - 1 <= nslots; };
  auto close = [&]() {
    if (kind == 0 || !ok) return;
    if (nitems > 2) {
      ok = false;
      return;
    }
    CompTerm t;
    // The first value's place relative to the equation's (1-based).
    auto rel = [&](std::int64_t at) {
      const std::int64_t r = at - e.c0 + 1;
      if (r < 1 || r > compval) ok = false;
      return static_cast<std::uint16_t>(r);
    };
    if (kind == -3) {
      const Item& a = items[0];
      if (cnt == 1 && nitems == 1 && a.kind == 2 && slotok(map(a.pos + 1), 1)) {
        t.slot = map(a.pos + 1);
        t.n = static_cast<std::int16_t>(sign);
      } else if (cnt == 1 && nitems == 1 && a.kind == 3 && slotok(map(a.pos + 1), map(a.pos + 2)) &&
                 map(a.pos + 2) <= std::numeric_limits<std::int16_t>::max()) {
        t.slot = map(a.pos + 1);
        t.n = static_cast<std::int16_t>(sign * map(a.pos + 2));
        t.val = rel(a.val);
      } else if (cnt == 2 && nitems == 2 && (a.kind == 2 || items[1].kind == 2) &&
                 (a.kind == 9 || items[1].kind == 9)) {
        const Item& p = a.kind == 2 ? a : items[1];
        const Item& x = a.kind == 9 ? a : items[1];
        if (!slotok(map(p.pos + 1), 1)) {
          ok = false;
          return;
        }
        t.slot = map(p.pos + 1);
        t.n = static_cast<std::int16_t>(sign);
        t.val = rel(x.val);
      } else {
        ok = false;
        return;
      }
      terms.push_back(t);
      return;
    }
    // A residual alone in its term.
    if (cnt != 1 || nitems != 1 || (items[0].kind != 4 && items[0].kind != 7)) {
      ok = false;
      return;
    }
    if (items[0].kind == 7 && map(items[0].pos + 1) == 9999) {
      e.n01 = 1;
      return;
    }
    t.slot = static_cast<std::int32_t>(items[0].pos);
    t.n = 0;
    t.val = sign < 0 ? 1 : 0;
    terms.push_back(t);
  };
  auto malformed = [&]() {
    terms.resize(base);
    e.dm = -1;
    return e;
  };
  for (;;) {
    if (m < 1 || m > nmap) return malformed();
    const std::int32_t wd = map(m);
    if (wd < 0) {
      close();
      if (wd == -99) {
        ++m;
        break;
      }
      if ((wd != -3 && wd != -4 && wd != -7) || m + 1 > nmap) return malformed();
      kind = wd;
      const std::int32_t w = map(m + 1);
      sign = w < 0 ? -1 : 1;
      cnt = std::abs(w);
      if (cnt - (kind == -3 ? 0 : 1) < 0) return malformed();
      nitems = 0;
      m += 2;
      continue;
    }
    if (kind == 0) return malformed();
    std::int64_t len = 0;
    std::int64_t nv = 0;
    switch (wd) {
      case 2: len = 2; break;
      case 3:
        len = 3;
        if (m + 2 > nmap) return malformed();
        nv = map(m + 2);
        break;
      case 9: len = 1; nv = 1; break;
      case 4: len = 4; break;
      case 7: len = m + 1 <= nmap && map(m + 1) == 9999 ? 2 : 4; break;
      default: return malformed();
    }
    if (m + len - 1 > nmap || nv < 0 || v + nv - 1 > ncv) return malformed();
    if (nitems < 3) items[nitems] = {wd, m, v};
    ++nitems;
    m += len;
    v += nv;
  }
  // Terms parameter x value whose parameters and values follow on from the
  // previous term's, with its sign, join it as a run.
  if (ok) {
    std::size_t last = base;
    for (std::size_t i = base + 1; i < terms.size(); ++i) {
      CompTerm& a = terms[last];
      const CompTerm& b = terms[i];
      const int na = a.n < 0 ? -a.n : a.n;
      const bool single = b.n == 1 || b.n == -1;
      const bool joinable = (a.val & comprun) != 0 || a.n == 1 || a.n == -1;
      if (single && b.val != 0 && a.n != 0 && a.val != 0 && joinable && (a.n < 0) == (b.n < 0) &&
          na < std::numeric_limits<std::int16_t>::max() && b.slot == a.slot + na &&
          (b.val & compval) == (a.val & compval) + na) {
        a.n = static_cast<std::int16_t>(a.n < 0 ? a.n - 1 : a.n + 1);
        a.val = static_cast<std::uint16_t>(a.val | comprun);
        continue;
      }
      terms[++last] = b;
    }
    terms.resize(last + 1 > base ? last + 1 : base);
  }
  e.dm = static_cast<std::int32_t>(m - e.m0);
  e.dc = static_cast<std::int32_t>(v - e.c0);
  if (ok && terms.size() - base <= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
    e.nterms = static_cast<std::int16_t>(terms.size() - base);
  } else {
    terms.resize(base);
    e.nterms = -1;
  }
  return e;
}

void EqProgram::build(const CaseStore& s, std::int64_t nslots, std::int64_t narma, int filelvl,
                      int scrlvl) {
  terms_.clear();
  eqs_.clear();
  eqoff_.assign(1, 0);
  ncomp_ = ninterp_ = 0;
  for (std::int64_t k = 1; k <= s.size(); ++k) {
    const CaseView c = s.at(k);
    const ScrHead& h = *c.h;
    const std::size_t eq0 = eqs_.size();
    const std::size_t t0 = terms_.size();
    const std::int64_t nmap = c.mapmoel.size();
    const std::int64_t ncv = c.casevals.size();
    bool ok = true;
    std::int64_t m = 1, v = 1;
    auto eq = [&]() {
      if (!ok) return;
      CompEq e = compeq(c, m, v, nslots, terms_, filelvl, scrlvl);
      if (e.dm < 0) {
        ok = false;
        return;
      }
      m += e.dm;
      v += e.dc;
      eqs_.push_back(e);
    };
    auto from = [&](int g) {
      m = h.mapstart(g);
      v = h.valstart(g);
    };
    // A word of the values at v (a count of the multinomial models).
    auto word = [&](std::int64_t at) -> std::int64_t {
      if (at < 1 || at > ncv) {
        ok = false;
        return 0;
      }
      return static_cast<std::int64_t>(c.casevals(at));
    };
    // Continuous: the autocorrelation values and the count word first.
    const std::int64_t ncont = h.ncls(clcontin);
    if (ncont > 0) {
      from(3);
      v += ncont * (2 * narma + 1) + 1;
      for (std::int64_t u = 1; u <= ncont; ++u) eq();
    }
    // Logit and probit: a running number and the interval entry each.
    from(2);
    for (std::int64_t u = 1; ok && u <= h.ncls(cllogit) + h.ncls(clprobit); ++u) {
      v += 1;
      if (m < 1 || m > nmap) {
        ok = false;
      } else if (c.mapmoel(m) == -61) {
        m += 3;
      } else if (c.mapmoel(m) == -62) {
        m += 1;
        v += 2;
      } else {
        ok = false;
      }
      eq();
    }
    // Binomial, negative binomial (dispersion and incidence), Poisson: each
    // class's fixed block, then a running number per outcome.
    from(4);
    const std::int64_t nb = h.ncls(clbinom), nn = h.ncls(clnegbin), np = h.ncls(clpoisson);
    if (nb > 0) v += 3 * nb;
    for (std::int64_t u = 1; u <= nb; ++u) {
      v += 1;
      eq();
    }
    if (nn > 0) v += 4 * nn;
    for (std::int64_t u = 1; u <= nn; ++u) {
      v += 1;
      eq();
      eq();
    }
    if (np > 0) v += 2 * np;
    for (std::int64_t u = 1; u <= np; ++u) {
      v += 1;
      eq();
    }
    // Multinomial logit: per model its running number and its equations.
    const std::int64_t nl = h.ncls(clmnl);
    if (nl > 0) {
      from(5);
      const std::int64_t b = v - 1;
      v += 2 * nl;
      for (std::int64_t j = 1; ok && j <= nl; ++j) {
        v += 1;
        const std::int64_t neq = word(b + 2 * (j - 1) + 1);
        for (std::int64_t i = 1; i <= neq; ++i) eq();
      }
    }
    if (!ok) {
      // Something the walk did not expect: the interpreter takes the whole
      // case (and stops where the list is at fault).
      eqs_.resize(eq0);
      terms_.resize(t0);
    }
    for (std::size_t i = eq0; i < eqs_.size(); ++i) {
      if (eqs_[i].nterms >= 0) {
        ++ncomp_;
      } else {
        ++ninterp_;
      }
    }
    eqoff_.push_back(static_cast<std::int64_t>(eqs_.size()));
  }
  terms_.shrink_to_fit();
  eqs_.shrink_to_fit();
  eqoff_.shrink_to_fit();
}

std::int64_t EqProgram::bytes() const {
  return static_cast<std::int64_t>(terms_.capacity() * sizeof(CompTerm) +
                                   eqs_.capacity() * sizeof(CompEq) +
                                   eqoff_.capacity() * sizeof(std::int64_t));
}

}  // namespace kez
