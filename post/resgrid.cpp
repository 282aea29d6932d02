// resgrid: options, the name list with its joined files, the alignment of
// rows by parameter name, and the table in its padded and comma-separated
// forms with significance asterisks and footnotes.
#include "post/resgrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/fixfmt.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "numeric/incbeta.h"
#include "post/postmsg.h"

namespace kez {

namespace {

constexpr int chinput = 4;
constexpr int maxdecimals = 10;
const double empty = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void stop(std::string_view msg, bool emptyline = false) {
  if (emptyline) say("");
  say(msg);
  endrun(1);
}

[[noreturn]] void usage(int status) {
  for (std::string_view l : {
           "",
           "Usage: resgrid [-c] [-s] [-{NS|ns|t|p}] [-n] name [name...[+]...name]",
           "",
           "where -c places commas between columns and eliminates spaces",
           "         (convenient for importing the table into spreadsheets",
           "         and wordprocessors);",
           "      -s uses strict criteria for significance asterisks:",
           "         *=5%, **=1%, ***=0.1% (the default is 10-5-1%);",
           "      -NS suppresses standard errors and significance asterisks",
           "      -ns suppresses standard errors",
           "      -t puts absolute t-statistics in parentheses",
           "      -p puts two-sided p-values in parentheses",
           "      -n (where n is a positive integer) leads to n digits after ",
           "         the decimal point (the default is -4);",
           "    name is the name of an Kez output file to be tabulated."})
    say(l);
  endrun(status);
}

bool isnum(double v) { return !std::isnan(v); }

// The two-sided p-value of a cell's t-statistic from Student's t with the
// degrees of freedom of the report the estimate came from; NaN when none can
// be formed (no standard error, a standard error of 0, no degrees of
// freedom).
double pvalue(double est, double se, std::int64_t dof) {
  if (!isnum(est) || !isnum(se) || se == 0 || dof <= 0) return empty;
  return ttwosided(est / se, static_cast<double>(dof));
}

// The significance mark of a cell: 0 none, 1 to 3 asterisks. Beside
// p-values the mark follows the p-value in parentheses (below .10, .05, .01;
// strict: .05, .01, .001), so that the two never disagree; otherwise the
// absolute t-statistic is compared with the normal distribution's cut-offs.
int mark(double est, double se, std::int64_t dof, const GridOpts& o) {
  if (!isnum(est) || !isnum(se) || se == 0 || !std::isfinite(est / se)) return 0;
  if (o.mode == 4) {
    const double p = pvalue(est, se, dof);
    if (std::isnan(p)) return 0;
    const double lim[2][3] = {{0.10, 0.05, 0.01}, {0.05, 0.01, 0.001}};
    const double* l = lim[o.strict ? 1 : 0];
    return p < l[2] ? 3 : p < l[1] ? 2 : p < l[0] ? 1 : 0;
  }
  const double t = std::fabs(est / se);
  const float lim[2][3] = {{1.645f, 1.96f, 2.576f}, {1.96f, 2.576f, 3.291f}};
  const float* l = lim[o.strict ? 1 : 0];
  if (t > static_cast<double>(l[2])) return 3;
  if (t > static_cast<double>(l[1])) return 2;
  if (t > static_cast<double>(l[0])) return 1;
  return 0;
}

// The column heading of a file: its name after the last "/" or "\", up to
// its first ".".
std::string basepart(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\");
  std::string b = slash == std::string::npos ? name : name.substr(slash + 1);
  return b.substr(0, b.find('.'));
}

std::string pad(std::string s, std::size_t w) {
  s.resize(w, ' ');
  return s;
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

// The text in parentheses under an estimate, without them: the standard
// error (mode 2), the absolute t-statistic (mode 3) or the two-sided p-value
// of the t-statistic with its report's degrees of freedom (mode 4), with n
// decimals in the minimal width. A p-value that rounds to 0 is "<" and the
// smallest value the decimals can show. Dashes where no value can be
// formed: a standard error the report could not give (in every mode), a
// standard error of 0 in modes 3 and 4, a t-statistic or p-value that is
// not finite, or a p-value without degrees of freedom.
std::string undertext(double est, double se, bool dash, std::int64_t dof, int mode, int n) {
  const std::string dashes(static_cast<std::size_t>(n + 2), '-');
  if (dash) return dashes;
  if (mode == 2) return mintext(se, n);
  if (se == 0 || !std::isfinite(se)) return dashes;
  const double tstat = std::fabs(est / se);
  if (!std::isfinite(tstat)) return dashes;
  if (mode == 3) return mintext(tstat, n);
  const double p = pvalue(est, se, dof);
  if (!std::isfinite(p)) return dashes;
  const std::string t = mintext(p, n);
  if (t != mintext(0.0, n)) return t;
  return "<" + mintext(std::pow(10.0, -n), n);
}

// Resolves the name at the start of text: the text itself, the text with
// ".out", or the same for the text cut before its first "+". Returns the
// file name and sets used to the characters taken.
std::string resolve(const std::string& text, std::size_t& used) {
  std::string t = text;
  for (;;) {
    if (t.size() <= namemax && readable(t)) break;
    if (t.size() + 4 <= namemax && readable(t + ".out")) {
      used = t.size();
      return t + ".out";
    }
    std::size_t plus = t.find('+');
    if (plus == std::string::npos) {
      const bool outname = t.ends_with("out") || t.ends_with("OUT");
      const std::string missing = outname ? t : t + ".out";
      refuselongname(missing);
      msgnotfound(chscreen, missing);
      endrun(1);
    }
    t.resize(plus);
  }
  used = t.size();
  return t;
}

// Reads one file into the column.
void readfile(const std::string& name, GridCol& col) {
  if (!openfile(chinput, name, Access::read))
    stop("ERROR or END-OF-FILE encountered while reading '" + name + "'.");
  auto readerror = [&] {
    stop("ERROR or END-OF-FILE encountered while reading '" + name + "'.");
  };
  OutReader r(chinput, readerror);
  r.impossible = [&](std::int64_t line, std::string_view what, std::string_view text) {
    impossiblevalue(name, line, what, text);
  };
  ResFile f;
  ResHooks hooks;
  hooks.ontitle = [&](const ResFile& rf) {
    if (!rf.state.converged) say("WARNING: '" + name + "' did not converge.");
    if (rf.title.empty()) stop("ERROR: '" + name + "' does not contain estimates.");
    if (rf.title == "==== Huber-corrected ====")
      col.kind = 1;
    else if (rf.title == "Based on numerical Hessian")
      col.kind = 2;
    else if (rf.title == "BHHH-based, non-corrected")
      col.kind = 3;
    else
      readerror();
  };
  hooks.maxrows = static_cast<std::size_t>(gridmaxpar) - col.rows.size();
  hooks.toomany = [] {
    stop("ERROR: maximum number of parameters (" + std::to_string(gridmaxpar) +
         ") is exceeded.");
  };
  rdresults(r, f, hooks);
  closech(chinput);
  if (col.rows.empty() && f.rows.empty()) readerror();
  col.rows.insert(col.rows.end(), f.rows.begin(), f.rows.end());
  col.rowfile.insert(col.rowfile.end(), f.rows.size(), col.files.size());
  col.files.push_back({name, f.obsused - f.lastcount});
  col.lnl += f.lnl;
}

// The degrees of freedom of a report as the footnotes name them; a count of
// 0 or below leaves none, and no p-value can be given from it.
std::string dofs(std::int64_t d) {
  if (d <= 0) return "no degrees of freedom (no p-values)";
  return std::to_string(d) + (d == 1 ? " degree of freedom" : " degrees of freedom");
}

// Whether every file of the columns has the degrees of freedom d (any count
// of 0 or below being none).
bool alldof(const std::vector<GridFile>& files, std::int64_t d) {
  return std::all_of(files.begin(), files.end(), [&](const GridFile& f) {
    return std::max<std::int64_t>(f.dof, 0) == std::max<std::int64_t>(d, 0);
  });
}

// The footnote of the p-values: Student's t with the degrees of freedom of
// the reports, named once when they all share them, else column by column,
// and report by report in a column whose joined reports differ. Where no
// report leaves a degree of freedom, no p-value can be given: the note says
// so.
void dofnote(const GridTable& t, const char* signif) {
  const std::int64_t first = t.cols.empty() ? 0 : t.cols[0].files.front().dof;
  const bool same = !t.cols.empty() && std::all_of(t.cols.begin(), t.cols.end(),
                                                   [&](const GridCol& c) {
                                                     return alldof(c.files, first);
                                                   });
  if (same && first <= 0) {
    say("NOTE:  No p-values can be given (Student's t has no degrees of freedom);");
    say(signif);
    return;
  }
  if (same) {
    say("NOTE:  Two-sided p-values in parentheses (Student's t, " + dofs(first) + ");");
    say(signif);
    return;
  }
  auto joineddiffer = [](const GridCol& c) { return !alldof(c.files, c.files.front().dof); };
  const bool within = std::any_of(t.cols.begin(), t.cols.end(), joineddiffer);
  say("NOTE:  Two-sided p-values in parentheses (Student's t);");
  say(signif);
  say("");
  say(within ? "NOTE:  The degrees of freedom of Student's t differ between reports:"
             : "NOTE:  The degrees of freedom of Student's t differ between columns:");
  for (std::size_t ci = 0; ci < t.cols.size(); ++ci) {
    const GridCol& c = t.cols[ci];
    const std::string head = "       Column" + inttext(static_cast<std::int64_t>(ci + 1), 2) +
                             " (" + trimname(c.heading) + "):";
    if (!joineddiffer(c)) {
      say(head + " " + dofs(c.files.front().dof));
      continue;
    }
    say(head);
    for (const GridFile& f : c.files) say("          " + f.name + ": " + dofs(f.dof));
  }
}

// The two lines of a row of the padded table.
struct GridRow {
  std::string est, under;
};

// Text that ends in column c (1-based) of the line; the blanks before it
// are written only with it.
void endat(std::string& line, int c, const std::string& text) {
  line += blanks(c - static_cast<int>(text.size()) - static_cast<int>(line.size())) + text;
}

// The last column of the line that is not a blank; 0 for none.
int lastfilled(const std::string& line) {
  const std::size_t p = line.find_last_not_of(' ');
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

// Row j of the padded table: the name and each column's estimate with its
// mark field, and (modes 2 to 4) under it the text in parentheses, its last
// character under the estimate's last decimal. An estimate's field of n + 6
// columns (from the second column on, with the extra columns that keep
// fewer than two decimals apart) starts after the name or the mark field of
// the column before, and a wider estimate runs on to the right; where an
// estimate would touch the text before it, or a text in parentheses under
// it would (the row's name takes no part of the line under it), the
// estimate moves right until a blank parts them. The columns after it in
// the row move with it.
GridRow gridrow(const GridTable& t, const GridOpts& o, std::size_t j) {
  const int n = o.n, markw = o.mode != 0 ? 4 : 0;
  const char* markfield[4] = {"    ", " *  ", " ** ", " ***"};
  GridRow r;
  r.est = pad(t.names[j], 8);
  int before = 8;  // the column before the estimate's field
  for (std::size_t ci = 0; ci < t.cols.size(); ++ci) {
    const GridCol& c = t.cols[ci];
    const int field = n + 6 + (ci > 0 ? std::max(2 - n, 0) : 0);
    int end = before + field;
    const double est = c.est[j], se = c.se[j];
    if (!isnum(est)) {
      before = end + markw;
      continue;
    }
    const std::string e = mintext(est, n);
    const int elen = static_cast<int>(e.size());
    const int efilled = lastfilled(r.est);
    end = std::max({end, before + elen, efilled + 1 + elen});
    std::string u;
    if (o.mode >= 2 && (isnum(se) || c.dash[j])) {
      u = "(" + undertext(est, se, c.dash[j] != 0, c.dof[j], o.mode, n) + ")";
      const int ufilled = lastfilled(r.under);
      end = std::max(end, (ufilled == 0 ? 0 : ufilled + 1) + static_cast<int>(u.size()) - 1);
    }
    endat(r.est, end, e);
    // A cell without a standard error (or with 0) writes no mark field.
    if (markw > 0 && isnum(se) && se != 0) r.est += markfield[mark(est, se, c.dof[j], o)];
    if (!u.empty()) endat(r.under, end + 1, u);
    before = end + markw;
  }
  return r;
}

}  // namespace

void gridname(const std::vector<std::string>& args, std::size_t first, GridTable& t) {
  std::size_t ai = first;
  std::string rest;
  for (;;) {
    bool join = false;
    // A "+", alone or at the start of what is left, joins the next name.
    for (;;) {
      if (rest.empty()) {
        if (ai >= args.size()) return;
        rest = trimname(args[ai++]);
        continue;
      }
      if (rest[0] != '+') break;
      join = true;
      rest.erase(0, 1);
    }
    if (t.cols.empty()) join = false;
    std::size_t used = 0;
    const std::string name = resolve(rest, used);
    rest.erase(0, used);
    if (!join && static_cast<int>(t.cols.size()) >= gridmaxcols)
      stop("Error: the maximum number of columns (" + std::to_string(gridmaxcols) +
           ") is exceeded.");
    const std::string part = basepart(name);
    if (!join) {
      t.cols.emplace_back();
      t.cols.back().heading = part.substr(0, 12);
    } else {
      std::string& h = t.cols.back().heading;
      std::string joined = h + "+" + part;
      h = joined.size() <= 12 ? joined : (h + "+...").substr(0, 12);
    }
    readfile(name, t.cols.back());
  }
}

void gridalign(GridTable& t) {
  t.names.clear();
  if (t.cols.empty()) return;
  bool dup = false;
  auto grow = [&] {
    for (auto& c : t.cols) {
      c.est.resize(t.names.size(), empty);
      c.se.resize(t.names.size(), empty);
      c.dash.resize(t.names.size(), 0);
      c.dof.resize(t.names.size(), 0);
    }
  };
  for (std::size_t ci = 0; ci < t.cols.size(); ++ci) {
    GridCol& c = t.cols[ci];
    for (std::size_t ri = 0; ri < c.rows.size(); ++ri) {
      const ResRow& row = c.rows[ri];
      std::size_t slot = t.names.size();
      bool skipped = false;
      if (ci > 0) {
        for (std::size_t j = 0; j < t.names.size(); ++j) {
          if (t.names[j] != row.name) continue;
          if (isnum(c.est[j])) {
            skipped = true;
            continue;
          }
          slot = j;
          break;
        }
      }
      if (skipped) dup = true;
      if (slot == t.names.size()) {
        if (static_cast<int>(t.names.size()) >= gridmaxpar)
          stop("ERROR: the maximum number of distinct parameters (" +
               std::to_string(gridmaxpar) + ") is exceeded.");
        t.names.push_back(row.name);
        grow();
      }
      c.est[slot] = row.est;
      if (row.free) c.se[slot] = row.se;
      c.dash[slot] = row.free && row.sedash;
      c.dof[slot] = c.files[c.rowfile[ri]].dof;
    }
  }
  if (dup) {
    say("WARNING: there are duplicate parameter names.  The program aligned them");
    say("in the order they appeared.  Please check that this is correct.");
  }
}

void gridprint(const GridTable& t, const GridOpts& o) {
  const int n = o.n, d2 = std::max(n, 2);
  const bool marks = o.mode != 0, second = o.mode >= 2;
  const char* markcomma[4] = {"", " *", " **", " ***"};
  int lw = 1;
  for (const auto& c : t.cols) lw = std::max(lw, intwidth(c.lnl, 2));
  if (!o.comma) {
    const int fw = marks ? d2 + 10 : d2 + 6;
    std::string line = blanks(9);
    for (const auto& c : t.cols) {
      std::string h = pad(c.heading, 12);
      line += fw > 12 ? blanks(fw - 12) + h : h.substr(0, static_cast<std::size_t>(fw));
    }
    say(line);
    say("");
    for (std::size_t j = 0; j < t.names.size(); ++j) {
      const GridRow r = gridrow(t, o, j);
      say(r.est);
      if (second) say(r.under);
    }
    say("");
    const int w = std::max(lw + 4, fw);
    line = marks ? "ln-L " : "ln-L    ";
    for (const auto& c : t.cols) line += growtext(c.lnl, w, 2);
    say(line);
  } else {
    std::string line;
    for (const auto& c : t.cols) line += "," + trimname(c.heading);
    say(line);
    const std::string commas(t.cols.size(), ',');
    say(commas);
    for (std::size_t j = 0; j < t.names.size(); ++j) {
      line = trimname(t.names[j]);
      for (const auto& c : t.cols) {
        line += ",";
        if (!isnum(c.est[j])) continue;
        line += mintext(c.est[j], n);
        if (marks) line += markcomma[mark(c.est[j], c.se[j], c.dof[j], o)];
      }
      say(line);
      if (!second) continue;
      line.clear();
      for (const auto& c : t.cols) {
        line += ",";
        const double est = c.est[j], se = c.se[j];
        const bool dash = c.dash[j] != 0;
        if (!isnum(est) || (!isnum(se) && !dash)) continue;
        line += "(" + undertext(est, se, dash, c.dof[j], o.mode, n) + ")";
      }
      say(line);
    }
    say(commas);
    line = "ln-L";
    for (const auto& c : t.cols) line += "," + mintext(c.lnl, 2);
    say(line);
  }
  if (!marks) return;
  // The standard errors behind p-values are named as such in the notes on
  // how they were computed.
  const std::string k = o.mode == 3 ? "t-statistics" : "standard errors";
  const char* signif = o.strict ? "       Significance: '*'=5%;  '**'=1%;  '***'=0.1%."
                                : "       Significance: '*'=10%;  '**'=5%;  '***'=1%.";
  say("");
  if (o.mode == 4) {
    dofnote(t, signif);
  } else {
    say(o.mode == 1 ? std::string("NOTE:  Standard errors suppressed;")
                    : "NOTE:  Asymptotic " + k + " in parentheses;");
    say(signif);
  }
  bool all[4] = {true, true, true, true};
  for (const auto& c : t.cols)
    for (int kind = 1; kind <= 3; ++kind)
      if (c.kind != kind) all[kind] = false;
  if (all[3]) return;
  say("");
  if (all[1]) {
    say("NOTE:  All " + k + " are Huber-corrected.");
  } else if (all[2]) {
    say("NOTE:  All " + k + " are based on numerical Hessians.");
  } else {
    say("NOTE:  The " + k + " are not all consistently computed:");
    for (std::size_t ci = 0; ci < t.cols.size(); ++ci) {
      const GridCol& c = t.cols[ci];
      const char* how = c.kind == 1   ? " is Huber-corrected"
                        : c.kind == 2 ? " is based on a numerical Hessian"
                                      : " is BHHH-based";
      say("       Column" + inttext(static_cast<std::int64_t>(ci + 1), 2) + " (" +
          trimname(c.heading) + ")" + how);
    }
  }
}

int gridmain(const std::vector<std::string>& args) {
  GridOpts o;
  bool modeset = false;
  std::size_t i = 0;
  guardtable();
  if (args.empty()) usage(1);
  for (; i < args.size(); ++i) {
    const std::string a = trimname(args[i]);
    if (a.empty() || a[0] != '-') break;
    if (a == "-c") {
      o.comma = true;
    } else if (a == "-s") {
      o.strict = true;
    } else if (a == "-NS" || a == "-ns" || a == "-t") {
      if (modeset) stop("ERROR: options -NS, -ns, -t, and -p may not be combined.", true);
      o.mode = a == "-NS" ? 0 : a == "-ns" ? 1 : 3;
      modeset = true;
    } else if (a == "-p") {
      if (modeset) stop("ERROR: options -NS, -ns, -t, and -p may not be combined.", true);
      o.mode = 4;
      modeset = true;
    } else if (a == "-h" || a == "-?") {
      usage(0);
    } else {
      std::int32_t v = 0;
      int err = 0;
      rdint(std::string_view(a).substr(1), v, err);
      if (err || v < 1 || v > maxdecimals || !isdig(a[1])) usage(1);
      o.n = v;
    }
  }
  if (i >= args.size()) usage(1);
  // An empty name names no file.
  for (std::size_t k = i; k < args.size(); ++k)
    if (trimname(args[k]).empty()) usage(1);
  // "+" signs alone join nothing and name no file.
  if (std::all_of(args.begin() + static_cast<std::ptrdiff_t>(i), args.end(),
                  [](const std::string& a) {
                    return trimname(a).find_first_not_of('+') == std::string::npos;
                  }))
    usage(1);
  GridTable t;
  gridname(args, i, t);
  gridalign(t);
  gridprint(t, o);
  return 0;
}

}  // namespace kez
