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
               std::vector<FastOut>& outs, std::vector<std::int32_t>& runs) {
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
  const std::size_t base = outs.size(), runbase = runs.size();
  auto fail = [&] {
    outs.resize(base);
    runs.resize(runbase);
    return false;
  };
  for (std::int64_t u = 1; u <= nl + np; ++u) {
    FastOut o;
    o.probit = u > nl ? 1 : 0;
    const std::int64_t run = u > nl ? u - nl : u;
    if (v < 1 || v > ncv || cv(v) != static_cast<float>(run)) return fail();
    runs.push_back(static_cast<std::int32_t>(v));
    runs.push_back(static_cast<std::int32_t>(run));
    ++v;
    if (m < 1 || m > nmap) return fail();
    const MapEntry entry = mapentry(map, m);
    if (entry.kind == MapKind::thresholds) {
      const std::int32_t lo = entry.lower(), hi = entry.upper();
      if (lo < 0 || lo > nparm || hi < 1 || hi > nparm + 1) return fail();
      o.lo = lo;
      o.hi = hi <= nparm ? hi : 0;
      m += entry.len;
    } else if (entry.kind == MapKind::bounds) {
      if (v + 1 > ncv) return fail();
      o.bound = static_cast<std::int32_t>(v);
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

bool FastRoad::runsmatch(const Shape& sh, const float* cv) const {
  const std::int32_t* r = runs_.data() + sh.run;
  for (std::int32_t u = 0; u < sh.nout; ++u, r += 2) {
    if (cv[r[0] - 1] != static_cast<float>(r[1])) return false;
  }
  return true;
}

void FastRoad::build(const CaseStore& s, const EqProgram& prog, std::int64_t nparm,
                     const std::vector<std::uint8_t>& noloads,
                     const std::vector<std::uint8_t>& barred,
                     const std::vector<std::int32_t>& touch,
                     const std::vector<std::int64_t>& touchoff) {
  outs_.clear();
  shapes_.assign(static_cast<std::size_t>(s.nshapes()), Shape());
  direct_.assign(static_cast<std::size_t>(s.size()), 0);
  runs_.clear();
  ncases_ = 0;
  nparm_ = nparm;
  // The shapes are numbered as their first cases come: the first case of a
  // shape decides the road of the shape.
  std::uint32_t seen = 0;
  for (std::int64_t k = 1; k <= s.size(); ++k) {
    const std::uint32_t x = s.shape(k);
    Shape& sh = shapes_[x];
    const CompCase comp = prog.at(k);
    if (x == seen) {
      ++seen;
      bool ok = noloads[x] != 0;
      for (std::int64_t a = touchoff[x]; ok && a < touchoff[x + 1]; ++a) {
        const std::int32_t slot = touch[static_cast<std::size_t>(a)];
        ok = slot >= 1 && slot <= nparm && barred[static_cast<std::size_t>(slot)] == 0;
      }
      const CaseView c = s.at(k);
      sh.out = static_cast<std::uint32_t>(outs_.size());
      sh.run = static_cast<std::uint32_t>(runs_.size());
      sh.role = c.h->role();
      sh.eq = comp.eq;
      if (ok && plaincase(c, comp, nparm, outs_, runs_))
        sh.nout = static_cast<std::int32_t>(outs_.size() - sh.out);
    }
    // The other cases of the shape: the same compiled equations, and their
    // own running numbers where they belong.
    if (sh.nout < 0 || comp.eq != sh.eq || !runsmatch(sh, s.rec(k).vals)) continue;
    direct_[static_cast<std::size_t>(k - 1)] = 1;
    ++ncases_;
  }
  outs_.shrink_to_fit();
  runs_.clear();
  runs_.shrink_to_fit();
}

}  // namespace kez
