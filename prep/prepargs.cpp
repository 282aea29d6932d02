// The command line of kezprep: the options, the search for the control file,
// the pre-processor and the opening of the output files; the banner, usage
// and build-information texts and the syntax summary of the control file.
#include "prep/prepargs.h"

#include "common/buildinfo.h"
#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/preproc.h"
#include "common/runend.h"
#include "prep/prepout.h"

namespace kez {

namespace {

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
  std::string date = builddate();
  writeline(chscreen, "Kezprep version" + versiontext(code));
  writeline(chscreen, "Compile date:  " + (date == nobuilddate ? std::string("Unknown") : date));
  writeline(chscreen, "Compiler:  " + compilertext());
}

}  // namespace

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
      // A name longer than its field is refused as such: no file of that
      // name can be read.
      const std::string shown = a.ends_with(".kzp") ? a : withext;
      refuselongname(a);
      refuselongname(shown);
      msgnotfound(chscreen, shown);
      endrun(1);
    }
    havectl = true;
  }
  st.ctlname = ctl;
  if (!st.macname.empty()) checkmacname(st.macname);
  // The control text is cleaned to a scratch file: the macro expansion file
  // is written from it only once it is known to be none of the files the
  // control text names or the run writes (prepout). At one of the
  // pre-processor's own errors it keeps the text cleaned up to the error.
  ctlclean(ctl, chctl, [&] {
    if (!st.macname.empty()) keeppartial(st);
  });
  prepout(st);
}

}  // namespace kez
