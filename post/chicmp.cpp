// chicmp: reads the number of parameters estimated in the last round reached
// and the log-likelihood of two runs, and reports the chi-square upper-tail
// probability of twice their difference with as many degrees of freedom as
// the counts differ.
#include "post/chicmp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/fixfmt.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "numeric/chisq.h"
#include "post/outread.h"
#include "post/postmsg.h"

namespace kez {

namespace {

constexpr int chinput = 4;
constexpr int maxcounts = 31;  // one count per round

[[noreturn]] void readerror(const std::string& name) {
  say("ERROR or END-OF-FILE encountered while reading '" + name + "'.");
  endrun(1);
}

ChiRun readrun(const std::string& arg) {
  ChiRun run;
  run.name = chiname(arg);
  OutReader r(chinput, [&] { readerror(run.name); });
  r.impossible = [&](std::int64_t line, std::string_view what, std::string_view text) {
    impossiblevalue(run.name, line, what, text);
  };
  LnlFile f;
  rdlnl(r, f, maxcounts);
  closech(chinput);
  if (!f.state.converged) say("WARNING: '" + run.name + "' did not converge.");
  const std::size_t rounds = f.state.rounds == 0 ? 1 : static_cast<std::size_t>(f.state.rounds);
  if (rounds > f.counts.size()) readerror(run.name);
  run.npar = f.counts[rounds - 1];
  run.lnl = f.lnl;
  run.dataset = f.dataset;
  run.obsused = f.obsused;
  return run;
}

}  // namespace

std::string chiname(const std::string& arg) {
  const std::string a = trimname(arg);
  std::string name;
  if (a.size() + 4 <= namemax && readable(a + ".out"))
    name = a + ".out";
  else if (a.size() <= namemax && readable(a))
    name = a;
  if (name.empty()) {
    const bool outname = a.ends_with("out") || a.ends_with("OUT");
    const std::string missing = outname ? a : a + ".out";
    refuselongname(missing);
    msgnotfound(chscreen, missing);
    endrun(1);
  }
  if (!openfile(chinput, name, Access::read)) readerror(name);
  return name;
}

void lrreport(const ChiRun& a, const ChiRun& b) {
  const int w = std::max(ndigits(a.npar), ndigits(b.npar));
  const int k = std::max(intwidth(a.lnl, 2), intwidth(b.lnl, 2)) + 3;
  for (const ChiRun* r : {&a, &b})
    say("Number of parameters " + inttext(r->npar, w) + "; log-likelihood " +
        growtext(r->lnl, k, 2));
  if (a.npar == b.npar) {
    say("");
    say("ERROR: number of parameters is equal; no test possible.");
    endrun(1);
  }
  const ChiRun& small = a.npar < b.npar ? a : b;
  const ChiRun& large = a.npar < b.npar ? b : a;
  if (small.lnl > large.lnl) {
    say("");
    say("ERROR: the model with fewer parameters has a better likelihood;");
    say("the specifications cannot have been nested.");
    endrun(1);
  }
  const std::int64_t df = std::llabs(static_cast<std::int64_t>(a.npar) - b.npar);
  const double d = std::fabs(a.lnl - b.lnl);
  const double p = chisqp(2 * d, static_cast<std::int32_t>(std::min<std::int64_t>(df, INT32_MAX)));
  std::string line = "With " + inttext(df, ndigits(df)) + " degrees of freedom" +
                     ", P(chi2 > 2*" + realtext(d, 0, numwidth(d) + 3, 0) + ")";
  if (p < 1e-6)
    line += " < 0.000001";
  else
    line += " = " + realtext(p, 0, numwidth(1 / p) + 4, 0) + " ";
  say(line);
}

int chimain(const std::vector<std::string>& args) {
  guardtable();
  // Exactly two names, neither of them empty.
  if (args.size() != 2 || trimname(args[0]).empty() || trimname(args[1]).empty()) {
    say("Usage: chicmp name name");
    endrun(1);
  }
  const ChiRun a = readrun(args[0]);
  const ChiRun b = readrun(args[1]);
  // A likelihood-ratio test compares fits to the same observations.
  if (a.dataset != b.dataset || a.obsused != b.obsused) {
    say("ERROR: '" + a.name + "' and '" + b.name + "' do not use the same observations.");
    endrun(1);
  }
  lrreport(a, b);
  return 0;
}

}  // namespace kez
