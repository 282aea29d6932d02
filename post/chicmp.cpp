// chicmp: reads the number of parameters estimated in the last round reached
// and the log-likelihood of two runs, and reports the chi-square upper-tail
// probability of twice their difference with as many degrees of freedom as
// the counts differ.
#include "post/chicmp.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/channels.h"
#include "common/dataset.h"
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

// The name a report's data set name reaches: taken from the folder of the
// report itself (the file its name reaches, links followed), an absolute
// name as it stands; "" for a report without one.
std::string datapath(const ChiRun& r) {
  if (r.dataset.empty() || r.dataset[0] == '/') return r.dataset;
  const std::string folder = folderpart(linkend(r.name));
  return folder == "." ? r.dataset : folder + "/" + r.dataset;
}

// What a data set name reaches, judged by the file opened under it, so that
// a name that changes meanwhile (a link moved) is judged by what is read.
enum class Reach {
  other,      // no file, or one that is not a data set: compared by name
  dataset,    // a data set, open on its channel from its start
  unreadable  // a file that could not be opened or read
};

struct DataFile {
  Reach reach = Reach::other;
  std::string path;
  int ch = 0;
  FileStat st;  // the file opened, else what the name reaches now
  int err = 0;  // why an unreadable file could not be opened
};

// True when the failure of an open says that the name reaches no file.
bool nofile(int err) {
  return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG;
}

// True when the regular file open on the channel reads as a data set: the
// header at its end as kezprep writes it. It is left at its start.
bool isdataset(int ch, std::uint64_t size) {
  // A file of size 0 holds no header (the files of /proc say 0 whatever
  // they hold).
  if (size == 0) return false;
  DsHead h;
  const bool ok = rddshead(ch, h) != DsStatus::bad;
  return rewindch(ch) && ok;
}

// An open that failed: a regular file, or a name the run may not look into,
// cannot be read; a name that reaches no file, or by now a file of another
// kind, is compared by name.
void openfailed(DataFile& d, int err) {
  d.st = statpath(d.path);
  if (d.st.kind == Kind::regular || (d.st.kind == Kind::missing && !nofile(err))) {
    d.reach = Reach::unreadable;
    d.err = err;
  }
}

// Opens what the data set name reaches, once, and judges it.
DataFile opendata(const std::string& path) {
  DataFile d;
  d.path = path;
  if (path.empty() || path.find('\0') != std::string::npos) return d;
  // A folder or a device is never opened (opening some devices does
  // something); what is opened is judged again by its descriptor.
  d.st = statpath(path);
  if (d.st.kind == Kind::directory || d.st.kind == Kind::other) return d;
  d.ch = freeunit();
  errno = 0;
  if (!openfile(d.ch, path, Access::read)) {
    openfailed(d, errno);
    return d;
  }
  d.st = statch(d.ch);
  if (d.st.kind == Kind::regular && isdataset(d.ch, d.st.size))
    d.reach = Reach::dataset;
  else
    closech(d.ch);
  return d;
}

// A data set that cannot be read: the read error naming it, with the line
// that says so where the machine itself failed (too many open files).
[[noreturn]] void dataerror(const DataFile& d, int err) {
  say("ERROR or END-OF-FILE encountered while reading '" + d.path + "'.");
  if (const std::string cause = resourceline(err); !cause.empty()) say(cause);
  endrun(1);
}

// Reads the next n bytes of the data set into p; a read error, or an end
// before them (a file cut since it was opened), stops the run.
void fill(const DataFile& d, char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    std::size_t k = 0;
    errno = 0;
    if (readbytes(d.ch, p + got, n - got, k) != Rd::ok) dataerror(d, errno);
    got += k;
  }
}

// Whether two data sets hold the same bytes: each is read block by block up
// to the size it had when opened (a file that grows is not followed), and
// no further than the first block that differs.
bool samebytes(const DataFile& a, const DataFile& b) {
  if (a.st.size != b.st.size) return false;
  constexpr std::size_t chunk = 1 << 16;
  std::vector<char> ba(chunk), bb(chunk);
  for (std::uint64_t left = a.st.size; left > 0;) {
    const std::size_t n = left < chunk ? static_cast<std::size_t>(left) : chunk;
    fill(a, ba.data(), n);
    fill(b, bb.data(), n);
    if (!std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(n), bb.begin()))
      return false;
    left -= n;
  }
  return true;
}

bool onefile(const DataFile& a, const DataFile& b) {
  return a.st.kind == Kind::regular && b.st.kind == Kind::regular && a.st.dev == b.st.dev &&
         a.st.ino == b.st.ino;
}

// Whether the two runs were fitted to the same data: one file reached by
// both names (read or not), or two data sets of the same bytes; a data set
// that cannot be read stops the run, since the data could not be compared;
// where either name reaches no data set, the same name.
bool samedata(const ChiRun& a, const ChiRun& b) {
  const DataFile da = opendata(datapath(a)), db = opendata(datapath(b));
  const bool one = onefile(da, db);
  for (const DataFile* d : {&da, &db})
    if (!one && d->reach == Reach::unreadable) dataerror(*d, d->err);
  bool same = one || a.dataset == b.dataset;
  if (!one && da.reach == Reach::dataset && db.reach == Reach::dataset) same = samebytes(da, db);
  for (const DataFile* d : {&da, &db})
    if (d->reach == Reach::dataset) closech(d->ch);
  return same;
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
