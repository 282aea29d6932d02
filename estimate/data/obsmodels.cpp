// The class dispatcher of the data pass.
#include "estimate/data/obsmodels.h"

#include "common/fatal.h"
#include "common/vecutil.h"
#include "estimate/data/loadblock.h"
#include "estimate/data/prepbin.h"
#include "estimate/data/prepcont.h"
#include "estimate/data/prephaz.h"

namespace kez {

namespace {

void fill(Table<std::int32_t> t, std::int32_t v) {
  ifill(v, t.data(), static_cast<int>(t.size()));
}

// Both group starts of group g: the words in use plus one.
void groupstart(const PassCtx& c, ScrHead& h, int g) {
  h.valstart(g) = static_cast<std::int32_t>(c.cs.nvals + 1);
  h.mapstart(g) = static_cast<std::int32_t>(c.cs.nmap + 1);
}

}  // namespace

void obsmodels(PassCtx& c, ScrHead& h, const PrepRun& pr) {
  CaseResid& r = c.resid;
  const std::int64_t n = r.ndist;
  const PassOutcomes& o = c.out;

  // 1. Reset.
  fill(r.intdimuse, 0);
  fill(r.drawlist, 0);
  fill(r.distdraws, 0);
  const std::int64_t T = o.total;
  if (T * n > r.drawtab.size() || T > r.drawtab.size()) bugstop({c.run.filelvl, c.run.scrlvl});
  fill(r.drawtab.sub(1, T * n), 0);
  c.cs.nvals = 0;
  c.cs.nmap = 0;
  r.nintres = 0;
  c.obs.pos1.pos(1) = 1;
  fill(r.clscode, encodeload(LoadForm::unused));
  fill(r.clsuse, 0);
  fill(r.lastuser, 0);
  fill(r.loadmark, 0);
  for (int k = 1; k <= neqclass; ++k) h.ncls(k) = static_cast<std::int32_t>(o.cls[k - 1]);
  h.mnleqs() = static_cast<std::int32_t>(o.mnlsum);
  groupstart(c, h, 1);

  // 2. The builders in class order; each numbers its outcomes' rows of the
  // draw table on from the classes before it.
  std::int64_t row = 1;
  const std::int64_t H = o.cls[clhazard - 1], L = o.cls[cllogit - 1],
                     P = o.cls[clprobit - 1], Y = o.cls[clcontin - 1];
  if (H > 0) prephaz(c, pr.stats, H, row);
  row += H;
  groupstart(c, h, 2);
  if (L > 0) prepbin(c, pr, 1, L, row);
  row += L;
  if (P > 0) prepbin(c, pr, 0, P, row);
  row += P;
  if (o.mnp > 0) prepmnp(c, pr, P, o.mnpsum, row);
  row += o.mnpsum;
  h.ncls(clprobit) = static_cast<std::int32_t>(P + o.mnpsum);
  groupstart(c, h, 3);
  if (Y > 0) prepcont(c, pr.stats, Y, row);
  row += Y;
  groupstart(c, h, 4);
  for (int k : {clbinom, clnegbin, clpoisson}) {
    const std::int64_t m = o.cls[k - 1];
    if (m > 0) prepcount(c, pr.stats, k, m, row);
    row += m;
  }
  groupstart(c, h, 5);
  if (o.cls[clmnl - 1] > 0) prepmnl(c, pr, o.cls[clmnl - 1], row);

  // 3. The count of outcomes with an integrated residual.
  h.nintres() = static_cast<std::int32_t>(r.nintres < 0 ? -r.nintres : r.nintres);
  h.nvals() = static_cast<std::int32_t>(c.cs.nvals);
  h.nmap() = static_cast<std::int32_t>(c.cs.nmap);

  // 4. Identity loadings of the probit or continuous class need every
  // outcome of the class to use the distribution with a draw of its own;
  // otherwise the class selects.
  const std::int64_t Pall = h.ncls(clprobit);
  for (std::int64_t i = 1; i <= n; ++i) {
    for (auto [k, cnt] : {std::pair<int, std::int64_t>{clprobit, Pall}, {clcontin, Y}}) {
      const std::int64_t at = (k - 1) * n + i;
      if (r.clscode(at) == encodeload(LoadForm::identity) &&
          (r.clsuse(at) != cnt || r.distdraws(i) != cnt))
        r.clscode(at) = encodeload(LoadForm::selection);
    }
  }
}

}  // namespace kez
