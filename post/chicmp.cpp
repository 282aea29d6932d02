// chicmp: reads the number of parameters estimated in the last round reached
// and the log-likelihood of two runs, and reports the chi-square upper-tail
// probability of twice their difference with as many degrees of freedom as
// the counts differ.
#include "post/chicmp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

// The file a report's data set name leads to: the name taken from the
// report's own folder (an absolute name as it stands); "" when it leads to
// no regular file.
std::string datafile(const ChiRun& r) {
  if (r.dataset.empty()) return "";
  const std::string path = r.dataset[0] == '/' ? r.dataset : folderpart(r.name) + "/" + r.dataset;
  return readable(path) ? path : "";
}

// Reads up to n bytes of the channel into p, as many as there are before
// the end of the file; -1 on a read error.
std::int64_t fill(int ch, char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    std::size_t k = 0;
    const Rd r = readbytes(ch, p + got, n - got, k);
    if (r == Rd::error) return -1;
    if (r == Rd::eof) break;
    got += k;
  }
  return static_cast<std::int64_t>(got);
}

// Whether two files hold the same bytes: 1 or 0; -1 when either cannot be
// read.
int samebytes(const std::string& a, const std::string& b) {
  const int cha = freeunit();
  if (!openfile(cha, a, Access::read)) return -1;
  const int chb = freeunit();
  if (!openfile(chb, b, Access::read)) {
    closech(cha);
    return -1;
  }
  constexpr std::size_t chunk = 1 << 16;
  std::vector<char> ba(chunk), bb(chunk);
  int same = 1;
  for (;;) {
    const std::int64_t na = fill(cha, ba.data(), chunk), nb = fill(chb, bb.data(), chunk);
    if (na < 0 || nb < 0) {
      same = -1;
      break;
    }
    if (na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) {
      same = 0;
      break;
    }
    if (na < static_cast<std::int64_t>(chunk)) break;
  }
  closech(cha);
  closech(chb);
  return same;
}

// Whether the two runs were fitted to the same data: where both reports'
// data set names lead to files, the same file or two files of the same
// bytes; otherwise (a name that leads to no file, or a file that cannot be
// read) the same name.
bool samedata(const ChiRun& a, const ChiRun& b) {
  const std::string fa = datafile(a), fb = datafile(b);
  if (!fa.empty() && !fb.empty()) {
    const FileStat sa = statpath(fa), sb = statpath(fb);
    if (sa.dev == sb.dev && sa.ino == sb.ino) return true;
    if (sa.size != sb.size) return false;
    if (const int same = samebytes(fa, fb); same >= 0) return same == 1;
  }
  return a.dataset == b.dataset;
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
  if (a.obsused != b.obsused || !samedata(a, b)) {
    say("ERROR: '" + a.name + "' and '" + b.name + "' do not use the same observations.");
    endrun(1);
  }
  lrreport(a, b);
  return 0;
}

}  // namespace kez
