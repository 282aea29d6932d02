// The compiler of the mapped equations: one walk over each case's lists, in
// the order of the class evaluators, that turns the plain equations into
// flat term lists and leaves the rest (products of several parameters,
// factors with residuals, anything unexpected) to the interpreter.
#include "estimate/lik/eqcomp.h"

#include <cstdlib>
#include <limits>

#include "estimate/data/mapcode.h"
#include "estimate/data/scratch.h"

namespace kez {

namespace {

// The compilation of one equation: a walk over its terms that turns each
// into a compiled term, or gives the equation up to the interpreter.
class EqCompiler {
 public:
  EqCompiler(const CaseView& c, std::int64_t m, std::int64_t v, std::int64_t nslots,
             Table<const std::int32_t> distdim, std::vector<CompTerm>& terms)
      : map_(c.mapmoel), ncv_(c.casevals.size()), nslots_(nslots), dim_(distdim), terms_(terms),
        base_(terms.size()), m_(m), v_(v) {
    e_.m0 = static_cast<std::int32_t>(m);
    e_.c0 = static_cast<std::int32_t>(v);
    e_.first = static_cast<std::uint32_t>(base_);
    ok_ = base_ < std::numeric_limits<std::uint32_t>::max() / 2;
  }

  CompEq run() {
    if (!walk()) {
      terms_.resize(base_);
      e_.dm = -1;
      return e_;
    }
    if (ok_) joinruns();
    e_.dm = static_cast<std::int32_t>(m_ - e_.m0);
    e_.dc = static_cast<std::int32_t>(v_ - e_.c0);
    if (ok_ &&
        terms_.size() - base_ <= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
      e_.nterms = static_cast<std::int16_t>(terms_.size() - base_);
    } else {
      terms_.resize(base_);
      e_.nterms = -1;
    }
    return e_;
  }

 private:
  // An item of the current term and the value position at it.
  struct Item {
    MapEntry e;
    std::int64_t val = 0;
  };

  // Reads the equation up to and past its end code; false when the list is
  // malformed there.
  bool walk() {
    for (;;) {
      const MapEntry e = mapentry(map_, m_);
      if (e.kind == MapKind::end || e.kind == MapKind::term) {
        close();
        m_ += e.len;
        if (e.kind == MapKind::end) return true;
        kind_ = e.termkind();
        if (kind_ != mapc::ordinary && kind_ != mapc::intresid && kind_ != mapc::resid) return false;
        if (e.blocks() < 0) return false;
        sign_ = e.sign();
        cnt_ = e.blocks() + (kind_ == mapc::ordinary ? 0 : 1);
        nitems_ = 0;
        continue;
      }
      if (kind_ == 0) return false;
      const MapKind k = e.kind;
      if (k != MapKind::par && k != MapKind::inner && k != MapKind::value && k != MapKind::resid &&
          k != MapKind::stdnormal)
        return false;
      const std::int64_t nv = e.values();
      if (nv < 0 || v_ + nv - 1 > ncv_) return false;
      if (nitems_ < 3) items_[nitems_] = {e, v_};
      ++nitems_;
      m_ += e.len;
      v_ += nv;
    }
  }

  bool slotok(std::int64_t p, std::int64_t n) const { return p >= 1 && n >= 1 && p + n - 1 <= nslots_; }

  // The place of a value relative to the equation's first (1-based).
  std::uint16_t rel(std::int64_t at) {
    const std::int64_t r = at - e_.c0 + 1;
    if (r < 1 || r > compval) ok_ = false;
    return static_cast<std::uint16_t>(r);
  }

  // The term just read becomes a compiled term.
  void close() {
    if (kind_ == 0 || !ok_) return;
    if (nitems_ > 2) {
      ok_ = false;
      return;
    }
    if (kind_ == mapc::ordinary) {
      closeordinary();
    } else {
      closeresid();
    }
  }

  // A parameter, an inner product, or a parameter times one stored value.
  void closeordinary() {
    const Item& a = items_[0];
    const Item& b = items_[1];
    CompTerm t;
    if (cnt_ == 1 && nitems_ == 1 && a.e.kind == MapKind::par && slotok(a.e.param(), 1)) {
      t.slot = a.e.param();
      t.n = static_cast<std::int16_t>(sign_);
    } else if (cnt_ == 1 && nitems_ == 1 && a.e.kind == MapKind::inner &&
               slotok(a.e.first(), a.e.nvals()) &&
               a.e.nvals() <= std::numeric_limits<std::int16_t>::max()) {
      t.slot = a.e.first();
      t.n = static_cast<std::int16_t>(sign_ * a.e.nvals());
      t.val = rel(a.val);
    } else if (cnt_ == 2 && nitems_ == 2 && (a.e.kind == MapKind::par || b.e.kind == MapKind::par) &&
               (a.e.kind == MapKind::value || b.e.kind == MapKind::value)) {
      const Item& p = a.e.kind == MapKind::par ? a : b;
      const Item& x = a.e.kind == MapKind::value ? a : b;
      if (!slotok(p.e.param(), 1)) {
        ok_ = false;
        return;
      }
      t.slot = p.e.param();
      t.n = static_cast<std::int16_t>(sign_);
      t.val = rel(x.val);
    } else {
      ok_ = false;
      return;
    }
    terms_.push_back(t);
  }

  // A residual alone in its term.
  void closeresid() {
    const MapEntry& r = items_[0].e;
    if (cnt_ != 1 || nitems_ != 1 || (r.kind != MapKind::resid && r.kind != MapKind::stdnormal)) {
      ok_ = false;
      return;
    }
    if (r.kind == MapKind::stdnormal) {
      e_.n01 = 1;
      return;
    }
    // Its element of the distribution's draws.
    const std::int32_t d = r.dist();
    const std::int32_t k = r.dim();
    const std::int32_t draw = r.draw();
    if (d < 1 || d > dim_.size() || d > (compval >> 1) || k < 1 || k > dim_(d) || draw < 1) {
      ok_ = false;
      return;
    }
    const std::int64_t el = (static_cast<std::int64_t>(draw) - 1) * dim_(d) + k;
    if (el > std::numeric_limits<std::int32_t>::max()) {
      ok_ = false;
      return;
    }
    CompTerm t;
    t.slot = static_cast<std::int32_t>(el);
    t.n = 0;
    t.val = static_cast<std::uint16_t>(2 * d + (sign_ < 0 ? 1 : 0));
    terms_.push_back(t);
  }

  // Terms parameter x value whose parameters and values follow on from the
  // previous term's, with its sign, join it as a run.
  void joinruns() {
    // An equation without terms (an empty right-hand side) has nothing to join.
    if (terms_.size() == base_) return;
    std::size_t last = base_;
    for (std::size_t i = base_ + 1; i < terms_.size(); ++i) {
      CompTerm& a = terms_[last];
      const CompTerm& b = terms_[i];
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
      terms_[++last] = b;
    }
    terms_.resize(last + 1 > base_ ? last + 1 : base_);
  }

  Table<const std::int32_t> map_;
  std::int64_t ncv_;
  std::int64_t nslots_;
  Table<const std::int32_t> dim_;
  std::vector<CompTerm>& terms_;
  std::size_t base_;
  CompEq e_;
  bool ok_ = true;
  std::int64_t m_, v_;  // positions in the mapped list and the values
  // The current term: its kind, sign, building blocks and items.
  std::int32_t kind_ = 0;
  int sign_ = 1;
  std::int64_t cnt_ = 0;
  Item items_[3];
  int nitems_ = 0;
};

}  // namespace

CompEq compeq(const CaseView& c, std::int64_t m, std::int64_t v, std::int64_t nslots,
              Table<const std::int32_t> distdim, std::vector<CompTerm>& terms, InfoLevels /*lv*/) {
  return EqCompiler(c, m, v, nslots, distdim, terms).run();
}

bool EqProgram::compcase(const CaseView& c, std::int64_t nslots, std::int64_t narma,
                         Table<const std::int32_t> distdim, InfoLevels lv) {
  const ScrHead& h = *c.h;
  const std::int64_t ncv = c.casevals.size();
  bool ok = true;
  std::int64_t m = 1, v = 1;
  auto eq = [&]() {
    if (!ok) return;
    CompEq e = compeq(c, m, v, nslots, distdim, terms_, lv);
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
  // Logit and probit: a running number and the interval entry each, the
  // entry kept with the equation.
  from(2);
  for (std::int64_t u = 1; ok && u <= h.ncls(cllogit) + h.ncls(clprobit); ++u) {
    v += 1;
    const MapEntry en = mapentry(c.mapmoel, m);
    CompEq entry;
    if (en.kind == MapKind::thresholds) {
      entry.entry = CompEntry::thresholds;
      entry.lo = en.lower();
      entry.hi = en.upper();
    } else if (en.kind == MapKind::bounds) {
      entry.entry = CompEntry::bounds;
    } else {
      ok = false;
    }
    m += en.len;
    v += en.values();
    const std::size_t at = eqs_.size();
    eq();
    if (ok && eqs_.size() > at) {
      eqs_[at].entry = entry.entry;
      eqs_[at].lo = entry.lo;
      eqs_[at].hi = entry.hi;
    }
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
  return ok;
}

void EqProgram::build(const CaseStore& s, std::int64_t nslots, std::int64_t narma,
                      Table<const std::int32_t> distdim, InfoLevels lv) {
  terms_.clear();
  eqs_.clear();
  progs_.clear();
  progof_.assign(static_cast<std::size_t>(s.size()), 0);
  ncomp_ = ninterp_ = 0;
  // The program of each shape (UINT32_MAX: none yet).
  std::vector<std::uint32_t> ofshape(static_cast<std::size_t>(s.nshapes()), UINT32_MAX);
  for (std::int64_t k = 1; k <= s.size(); ++k) {
    const CaseView c = s.at(k);
    std::uint32_t& known = ofshape[s.shape(k)];
    // The equations depend on the case's shape alone, but for the counts of
    // the multinomial-logit models, which are among its values.
    if (known == UINT32_MAX || c.h->ncls(clmnl) > 0) {
      const std::size_t eq0 = eqs_.size();
      const std::size_t t0 = terms_.size();
      Prog p;
      p.eq = static_cast<std::uint32_t>(eq0);
      if (!compcase(c, nslots, narma, distdim, lv)) {
        // Something the walk did not expect: the interpreter takes the whole
        // case (and stops where the list is at fault).
        eqs_.resize(eq0);
        terms_.resize(t0);
      }
      p.neq = static_cast<std::int32_t>(eqs_.size() - eq0);
      for (std::size_t i = eq0; i < eqs_.size(); ++i)
        if (eqs_[i].nterms >= 0) ++p.ncomp;
      if (known != UINT32_MAX && samelast(progs_[known], eq0)) {
        eqs_.resize(eq0);
        terms_.resize(t0);
      } else {
        known = static_cast<std::uint32_t>(progs_.size());
        progs_.push_back(p);
      }
    }
    progof_[static_cast<std::size_t>(k - 1)] = known;
    const Prog& p = progs_[known];
    ncomp_ += p.ncomp;
    ninterp_ += p.neq - p.ncomp;
  }
  terms_.shrink_to_fit();
  eqs_.shrink_to_fit();
  progs_.shrink_to_fit();
}

bool EqProgram::samelast(const Prog& p, std::size_t eq0) const {
  if (static_cast<std::size_t>(p.neq) != eqs_.size() - eq0) return false;
  auto same = [](const CompTerm& x, const CompTerm& y) {
    return x.slot == y.slot && x.n == y.n && x.val == y.val;
  };
  for (std::int32_t i = 0; i < p.neq; ++i) {
    const CompEq& x = eqs_[p.eq + static_cast<std::uint32_t>(i)];
    const CompEq& y = eqs_[eq0 + static_cast<std::size_t>(i)];
    if (x.m0 != y.m0 || x.c0 != y.c0 || x.dm != y.dm || x.dc != y.dc || x.nterms != y.nterms ||
        x.n01 != y.n01 || x.entry != y.entry || x.lo != y.lo || x.hi != y.hi)
      return false;
    for (std::int32_t t = 0; t < x.nterms; ++t)
      if (!same(terms_[x.first + static_cast<std::uint32_t>(t)], terms_[y.first + static_cast<std::uint32_t>(t)]))
        return false;
  }
  return true;
}

std::int64_t EqProgram::bytes() const {
  return static_cast<std::int64_t>(terms_.capacity() * sizeof(CompTerm) +
                                   eqs_.capacity() * sizeof(CompEq) +
                                   progs_.capacity() * sizeof(Prog) +
                                   progof_.capacity() * sizeof(std::uint32_t));
}

}  // namespace kez
