// The direct road of the evaluation pass for plain logit and probit cases.
#include "estimate/lik/fastcase.h"

#include <cmath>

#include "common/specials.h"
#include "estimate/data/mapcode.h"
#include "estimate/data/scratch.h"
#include "estimate/lik/contrib.h"

namespace kez {

namespace {

// Whether case c can take the direct road; its outcomes appended to outs
// when it can (outs is left as it was when it cannot).
bool plaincase(const CaseView& c, const CompCase& comp, std::int64_t nparm,
               std::vector<FastOut>& outs) {
  const ScrHead& h = *c.h;
  if (h.nintres() != 0 || h.mnleqs() != 0) return false;
  for (int k = 1; k <= neqclass; ++k) {
    if (k != cllogit && k != clprobit && h.ncls(k) != 0) return false;
  }
  const std::int64_t nl = h.ncls(cllogit), np = h.ncls(clprobit);
  if (nl < 0 || np < 0 || nl + np < 1 || comp.neq != nl + np) return false;
  const Table<const std::int32_t>& dc = c.drawcode;
  if (dc.size() != nl + np) return false;
  for (std::int64_t j = 1; j <= dc.size(); ++j)
    if (dc(j) != 0) return false;
  // The storage groups as the class evaluators walk them: nothing before
  // the logit and probit lists, nothing after them.
  if (h.mapstart(1) != h.mapstart(2) || h.valstart(1) != h.valstart(2)) return false;
  if (h.mapstart(4) != h.mapstart(5) || h.valstart(4) != h.valstart(5)) return false;
  if (h.mapstart(5) != h.nmap() + 1 || h.valstart(5) != h.nvals() + 1) return false;
  const Table<const std::int32_t>& map = c.mapmoel;
  const Table<const float>& cv = c.casevals;
  const std::int64_t nmap = map.size(), ncv = cv.size();
  std::int64_t m = h.mapstart(2), v = h.valstart(2);
  const std::size_t base = outs.size();
  auto fail = [&] {
    outs.resize(base);
    return false;
  };
  for (std::int64_t u = 1; u <= nl + np; ++u) {
    FastOut o;
    o.probit = u > nl ? 1 : 0;
    const std::int64_t run = u > nl ? u - nl : u;
    if (v < 1 || v > ncv || cv(v) != static_cast<float>(run)) return fail();
    ++v;
    if (m < 1 || m > nmap) return fail();
    const MapEntry entry = mapentry(map, m);
    o.lower = -dinf();
    o.upper = dinf();
    if (entry.kind == MapKind::thresholds) {
      const std::int32_t lo = entry.lower(), hi = entry.upper();
      if (lo < 0 || lo > nparm || hi < 1 || hi > nparm + 1) return fail();
      o.lo = lo;
      o.hi = hi <= nparm ? hi : 0;
      m += entry.len;
    } else if (entry.kind == MapKind::bounds) {
      if (v + 1 > ncv) return fail();
      const float lo = cv(v), hi = cv(v + 1);
      if (lo != -realinf()) o.lower = lo;
      if (hi != realinf()) o.upper = hi;
      v += 2;
      m += entry.len;
    } else {
      return fail();
    }
    const CompEq& e = comp.eq[u - 1];
    if (e.nterms < 0 || e.m0 != m || e.c0 != v || e.n01 != o.probit) return fail();
    for (const CompTerm* t = comp.term + e.first; t != comp.term + e.first + e.nterms; ++t) {
      if (t->n == 0) return fail();
    }
    m += e.dm;
    v += e.dc;
    outs.push_back(o);
  }
  if (m != h.mapstart(3) || v != h.valstart(3)) return fail();
  return true;
}

}  // namespace

void FastRoad::build(const CaseStore& s, const EqProgram& prog, std::int64_t nparm,
                     const std::vector<std::uint8_t>& noloads,
                     const std::vector<std::uint8_t>& barred,
                     const std::vector<std::int32_t>& touch,
                     const std::vector<std::int64_t>& touchoff) {
  outs_.clear();
  cases_.clear();
  ncases_ = 0;
  nparm_ = nparm;
  if (s.size() < 1) return;
  const float* cv0 = s.at(1).casevals.data();
  const CompEq* eq0 = prog.at(1).eq;
  for (std::int64_t k = 1; k <= s.size(); ++k) {
    const auto x = static_cast<std::size_t>(k - 1);
    bool ok = noloads[x] != 0;
    for (std::int64_t a = touchoff[x]; ok && a < touchoff[x + 1]; ++a) {
      const std::int32_t slot = touch[static_cast<std::size_t>(a)];
      ok = slot >= 1 && slot <= nparm && barred[static_cast<std::size_t>(slot)] == 0;
    }
    const CaseView c = s.at(k);
    FastCase fc;
    fc.out = static_cast<std::int64_t>(outs_.size());
    if (!ok || !plaincase(c, prog.at(k), nparm, outs_)) continue;
    fc.k = k;
    fc.cv = c.casevals.data() - cv0;
    fc.eq = prog.at(k).eq - eq0;
    fc.nout = static_cast<std::int32_t>(static_cast<std::int64_t>(outs_.size()) - fc.out);
    fc.id = c.id;
    fc.role = c.h->role();
    fc.wt = c.weight;
    cases_.push_back(fc);
    ++ncases_;
  }
  outs_.shrink_to_fit();
  cases_.shrink_to_fit();
}

}  // namespace kez
