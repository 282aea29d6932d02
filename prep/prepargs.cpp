// The command line of kezprep: the options, the search for the control file,
// the pre-processor and the opening of the output files; the banner, usage
// and build-information texts and the syntax summary of the control file.
#include "prep/prepargs.h"

#include <array>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/numwriter.h"
#include "common/preproc.h"
#include "common/runend.h"
#include "prep/prepout.h"

namespace kez {

namespace {

// File names are fields of this many characters; a longer name cannot be
// held and is never cut to fit.
constexpr std::size_t namemax = 128;

// Placeholder of the build date when the compiler gives none.
constexpr std::string_view nodate = "abcdefghijklmnopqrstuvwx";

// The version of a version code (2095 gives " 2.09"): the code without its
// last digit, in hundredths, in 5 columns with 2 decimals.
std::string versiontext(int code) {
  float v = static_cast<float>(code / 10) / 100.0f;
  return realtext(v, 0, 5, 2);
}

void usage() {
  writeline(chscreen, "");
  writeline(chscreen, "Usage: kezprep [-h] [-r] [-o file.dat] [-m macrofile] file.kzp");
  writeline(chscreen, "");
  writeline(chscreen, "where -h shows this help information;");
  writeline(chscreen, "      -r replaces the output data file without warning;");
  writeline(chscreen, "      -o specifies the output data file (default is file.dat);");
  writeline(chscreen, "      -m specifies the macro expansion file; and");
  writeline(chscreen, "      file.kzp is the kezprep control file.");
}

void borndate(int code) {
  std::string date = prepbuilddate();
  writeline(chscreen, "Kezprep version" + versiontext(code));
  writeline(chscreen, "Compile date:  " + (date == nodate ? std::string("Unknown") : date));
  writeline(chscreen, "Compiler:  " + prepcompiler());
}

bool endswith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Day of the week, 0 for Sunday, of a date of the Gregorian calendar
// (Sakamoto's method).
int weekday(int y, int m, int d) {
  static constexpr int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

}  // namespace

std::string builddatetext(std::string_view date, std::string_view time) {
  static constexpr std::array<std::string_view, 12> months = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::array<std::string_view, 7> days = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
  // date: "Mmm dd yyyy" with the day blank-padded; time: "hh:mm:ss".
  if (date.size() != 11 || time.size() != 8) return std::string(nodate);
  int m = 0;
  for (int i = 0; i < 12; ++i)
    if (date.substr(0, 3) == months[static_cast<std::size_t>(i)]) m = i + 1;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  char d1 = date[4], d2 = date[5];
  bool ok = m != 0 && date[3] == ' ' && date[6] == ' ' && (d1 == ' ' || digit(d1)) &&
            digit(d2) && time[2] == ':' && time[5] == ':';
  for (int i : {7, 8, 9, 10}) ok = ok && digit(date[static_cast<std::size_t>(i)]);
  for (int i : {0, 1, 3, 4, 6, 7}) ok = ok && digit(time[static_cast<std::size_t>(i)]);
  if (!ok) return std::string(nodate);
  int d = (d1 == ' ' ? 0 : d1 - '0') * 10 + (d2 - '0');
  int y = 0;
  for (int i = 7; i <= 10; ++i) y = y * 10 + (date[static_cast<std::size_t>(i)] - '0');
  if (d < 1 || d > 31) return std::string(nodate);
  std::string r(days[static_cast<std::size_t>(weekday(y, m, d))]);
  r += ' ';
  r += date.substr(0, 6);
  r += ' ';
  r += time;
  r += ' ';
  r += date.substr(7, 4);
  return r;
}

std::string prepbuilddate() { return builddatetext(__DATE__, __TIME__); }

std::string prepcompiler() {
#if defined(__clang__)
  std::string c = "Clang " __clang_version__;
#elif defined(__GNUC__)
  std::string c = "GNU C++ " __VERSION__;
#else
  std::string c = "C++";
#endif
#if defined(__linux__)
  c += " on Linux";
#endif
#if defined(__x86_64__)
  c += " x86_64";
#elif defined(__aarch64__)
  c += " aarch64";
#elif defined(__i386__)
  c += " i386";
#endif
  return c;
}

void prepsyntax() {
  static constexpr std::string_view lines[] = {
      "",
      "The correct syntax is:",
      "",
      "[OPTION ...;]",
      "[ID FILE = filename;]",
      "ASCII DATA FILES = filename [filename ...];",
      "",
      "/* if there is only one level, one data structure */",
      "   VAR = varlist;",
      "",
      "/* if there is only one data structure */",
      "   LEVEL 1 VAR = varlist;",
      "   LEVEL 2 VAR = varlist;",
      "   LEVEL 3 VAR [(nb=n3)] = varlist;",
      "   LEVEL 4 VAR [(nb=n4)] = varlist;",
      "   et cetera...",
      "",
      "/* if there are multiple data structures */",
      "   LEVEL 1 VAR = varlist;",
      "   DATA STRUCTURE = n;",
      "      LEVEL 2 VAR = varlist;",
      "      LEVEL 3 VAR [(nb=n3)] = varlist;",
      "      LEVEL 4 VAR [(nb=n4)] = varlist;",
      "      et cetera...",
      "   DATA STRUCTURE = n;",
      "      et cetera...",
  };
  for (int ch : {chout, chscreen})
    for (std::string_view l : lines) writeline(ch, l);
}

void prepargs(PrepState& st, const std::vector<std::string>& args) {
  std::string ctl;
  bool havectl = false;
  if (args.empty()) {
    usage();
    endrun(1);
  }
  // Arguments are read from left to right; the first decisive one ends the
  // reading. "-o" and "-m" take the next argument whatever it is.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = trimname(args[i]);
    if (a == "-h" || a == "-?") {
      writeline(chscreen, "This is kezprep version" + versiontext(st.prepversion) + ".");
      usage();
      endrun(0);
    }
    if (a == "-borndate") {
      borndate(st.prepversion);
      endrun(0);
    }
    if (a == "-r") {
      st.replace = 0;
      continue;
    }
    if (a == "-o" || a == "-m") {
      if (i + 1 >= args.size()) {
        usage();
        endrun(1);
      }
      (a == "-o" ? st.outname : st.macname) = trimname(args[++i]);
      continue;
    }
    if (havectl || (!a.empty() && a[0] == '-')) {
      usage();
      endrun(1);
    }
    // The name with ".kzp" appended wins over the name as it stands.
    std::string withext = a + ".kzp";
    if (withext.size() <= namemax && fexists(withext)) {
      ctl = withext;
    } else if (a.size() <= namemax && fexists(a)) {
      ctl = a;
    } else {
      msgnotfound(chscreen, endswith(a, ".kzp") ? a : withext);
      endrun(1);
    }
    havectl = true;
  }
  st.ctlname = ctl;
  // The macro expansion file is written only once it is known not to be one
  // of the files the control text names or the run writes.
  if (!st.macname.empty()) {
    ctlclean(ctl, "", chctl);
    prepmacro(st);
  }
  ctlclean(ctl, st.macname, chctl);
  prepout(st);
}

}  // namespace kez
