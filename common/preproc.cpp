// The control-file pre-processor. The control file is read byte by byte from
// an input stack whose top is the input now read: the control file at the
// bottom and up to three macro bodies above it. Comments (which nest) are
// dropped, blanks outside strings collapse, empty lines and repeated ';'
// vanish, and each '%' starts a macro definition or reference. Macro bodies
// live in anonymous scratch files and are read again like any other input
// when referenced. All messages go to the screen only: the info levels are
// not known yet. The cleaned text goes to an anonymous scratch file; a named
// macro expansion file is a copy of it, written beside its name, which it
// takes only when its caller keeps it: at the end of the cleaning, or at
// one of the pre-processor's own errors with the text written up to it
// (the user reads it to find the fault), but never after a failed write or
// a signal: the old file then stays whole.
#include "common/preproc.h"

#include <cerrno>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/fatal.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/runplan.h"

namespace kez {

namespace {

constexpr int stacksize = 5;   // the last slot always stays 0
constexpr int maxmacros = 20;  // macro definitions
constexpr int namelen = 12;    // macro names
constexpr int linemax = 80;    // characters of a cleaned line

struct Macro {
  std::string name;  // 12 characters, blank-padded, as written
  int ch;            // anonymous scratch file holding the body
};

struct PreState {
  std::string ctlname;  // the control file's name, without trailing blanks
  int outch = 0;        // where the cleaned text is written
  bool writefailed = false;  // a write of the run failed: no text is kept
  int ctlch = 0;
  std::int32_t stack[stacksize] = {0, 0, 0, 0, 0};
  std::vector<Macro> macros;
  int lineno = 1;  // line ends read from the control file itself, plus 1
  int depth = 0;   // comment depth
  char quote = 0;  // the quote that opened the string now open, or 0
  char prev = 0;   // last non-blank character kept (see the main loop)
  int before = -1, cur = -1;  // the last two bytes read
  std::string line;           // the output line being built
  std::string lastline;       // the last line written to the output
  bool written = false;
};

// The next byte of the input on top of the stack (-1 end, -2 read error).
// The control file is read as text (every line end comes as an LF, a leading
// byte-order mark is passed over); its line ends are counted.
int getb(PreState& st) {
  int b = st.stack[0] == st.ctlch ? gettextbyte(st.ctlch) : getbyte(st.stack[0]);
  if (b >= 0) {
    if (st.stack[0] == st.ctlch && b == '\n') ++st.lineno;
    st.before = st.cur;
    st.cur = b;
  }
  return b;
}

// The echo that precedes a macro error: the last line already written.
void echolast(const PreState& st) {
  if (st.written) showcaret(chscreen, st.lastline, 0);
}

// The lines, then cause when it is not empty (a failure of the machine:
// writefault), on the screen; the run ends.
[[noreturn]] void fatal(std::initializer_list<std::string_view> lines, const std::string& cause = "") {
  for (auto l : lines) writeline(chscreen, l);
  if (!cause.empty()) writeline(chscreen, cause);
  endrun(1);
}

// The write error, after the echo of the last line written (none when
// echo is false), then the line that names the cause (a full disk, too
// many open files) when there is one.
[[noreturn]] void writefail(bool echo, std::string_view last, const std::string& cause) {
  if (echo) showcaret(chscreen, last, 0);
  fatal({"", "ERROR encountered while attempting to write a scratch file.",
         "Do you have write permission in the current directory?"},
        cause);
}

// The write error of the cleaning itself; err is the failure's errno.
[[noreturn]] void writeerror(PreState& st, int err) {
  st.writefailed = true;
  writefail(st.written, st.lastline, writefault(err));
}

[[noreturn]] void eoferror(const PreState& st) {
  echolast(st);
  fatal({"", "ERROR or END-OF-FILE encountered while reading a macro definition in",
         "'" + st.ctlname + "'.  Did you forget to end the definition (%mend;) ?"});
}

[[noreturn]] void toolong(const PreState& st, const std::string& name) {
  echolast(st);
  fatal({"", "ERROR: macro name '%" + name + "...' exceeds 12 characters."});
}

void writeout(PreState& st) {
  errno = 0;
  if (!writeline(st.outch, st.line)) writeerror(st, errno);
  st.lastline = st.line;
  st.written = true;
  st.line.clear();
}

bool startsci(const std::string& s, std::string_view head) {
  return s.size() >= head.size() && streqci(std::string_view(s).substr(0, head.size()), head);
}

int findmacro(const PreState& st, const std::string& name) {
  for (std::size_t i = 0; i < st.macros.size(); ++i)
    if (st.macros[i].name == name) return static_cast<int>(i) + 1;
  return 0;
}

// A macro definition, after "%macro": the name up to ';', then the body up
// to "%mend" and the ';' after it.
void definemacro(PreState& st) {
  // Definition name: blanks and line ends are skipped anywhere in it.
  std::string name(namelen, ' ');
  int k = 0;
  for (;;) {
    int b = getb(st);
    if (b < 0) eoferror(st);
    if (b == ' ' || b == '\n') continue;
    if (b == ';') break;
    if (++k > namelen) toolong(st, name);
    name[static_cast<std::size_t>(k - 1)] = static_cast<char>(b);
  }
  int ch = 0;
  if (int idx = findmacro(st, name); idx > 0) {
    // A new body replaces the old one.
    ch = st.macros[static_cast<std::size_t>(idx - 1)].ch;
    if (!openanon(ch)) writeerror(st, errno);
  } else if (startsci(name, "macro") || startsci(name, "mend")) {
    // Reading goes on after the ';': the intended body becomes ordinary text.
    writeline(chscreen, "");
    writeline(chscreen, "ERROR: illegal macro name, '" + name.substr(0, static_cast<std::size_t>(k)) +
                            "'.");
    return;
  } else {
    if (static_cast<int>(st.macros.size()) >= maxmacros) {
      echolast(st);
      msg1int(chscreen, 72, true, "ERROR: the maximum number of macro definitions (", maxmacros,
              ") is exceeded.  If possible, please re-use names of macros that are no longer "
              "used.");
      endrun(1);
    }
    ch = freeunit();
    if (!openanon(ch)) writeerror(st, errno);
    st.macros.push_back({name, ch});
  }
  // Body: copied verbatim through a five-byte window until the window holds
  // "%mend" (letters in any case), which is not copied.
  std::string win;
  auto put = [&](std::string_view s) {
    for (char c : s) {
      errno = 0;
      if (putch(ch, c) != 0) writeerror(st, errno);
    }
  };
  for (;;) {
    int b = getb(st);
    if (b < 0) eoferror(st);
    win.push_back(static_cast<char>(b));
    if (win.size() < 5) continue;
    if (win[0] == '%' && streqci(std::string_view(win).substr(1), "mend")) {
      // Blanks, TABs and line ends may stand before the closing ';'. Any
      // other byte continues the body: "%mend" is kept in it, the skipped
      // bytes and that byte are dropped.
      int c;
      do {
        c = getb(st);
        if (c < 0) eoferror(st);
      } while (c == ' ' || c == '\t' || c == '\n');
      if (c == ';') break;
      put(win);
      win.clear();
      continue;
    }
    put(std::string_view(win).substr(0, 1));
    win.erase(0, 1);
  }
  errno = 0;
  if (!flushch(ch)) writeerror(st, errno);
  rewindch(ch);
}

// Handles one '%': a definition when the name begins with "macro", otherwise
// a reference, which ends as soon as the characters read form a defined name.
void macroexp(PreState& st) {
  std::string name(namelen, ' ');
  int k = 0;
  for (;;) {
    int b = getb(st);
    if (b < 0) eoferror(st);
    if (++k > namelen) toolong(st, name);
    name[static_cast<std::size_t>(k - 1)] = static_cast<char>(b);
    if (streqci(std::string_view(name).substr(0, 5), "macro")) {
      definemacro(st);
      return;
    }
    if (int idx = findmacro(st, name); idx > 0) {
      int ch = st.macros[static_cast<std::size_t>(idx - 1)].ch;
      rewindch(ch);
      int full = 0;
      ipushfront(ch, st.stack, stacksize, full);
      if (full) {
        echolast(st);
        msg1int(chscreen, 72, true, "ERROR: the maximum number of macro reference layers (",
                stacksize - 1, ") is exceeded.");
        endrun(1);
      }
      return;
    }
    if (b == ' ' || b == '\n' || b == ';') {
      echolast(st);
      if (k == 1) fatal({"", "ERROR: macro name expected after % sign."});
      std::string ref = name.substr(0, static_cast<std::size_t>(k - 1));
      writeline(chscreen, "");
      writeline(chscreen, "ERROR: macro reference '%" + ref + "' could not be resolved.");
      if (startsci(ref, "mend"))
        writeline(chscreen, "(Did you attempt to define a macro within another macro definition?)");
      endrun(1);
    }
  }
}

}  // namespace

void macopenerror(std::string_view name, const std::string& why) {
  writeline(chscreen, "");
  int col = 1;
  wraptext(chscreen, col, 72, false, true,
           "ERROR opening macro pre-process file '" + std::string(name) +
               "'.  You probably do not have write permission.  Use command line option "
               "\"-m /path/filename\" to specify a filename in a directory in which you do "
               "have write permission.");
  if (!why.empty()) writeline(chscreen, why);
  endrun(1);
}

namespace {

// Why the macro expansion file's temporary file could not be made (errno
// err): the machine's failure (a full disk, too many open files), or what
// the folder lacks when the file itself may be written; empty when the
// open-failure message says enough.
std::string macfault(const std::string& macname, int err) {
  if (std::string cause = writefault(err); !cause.empty()) return cause;
  return pathexists(macname) ? tempfault(macname, err) : std::string();
}

// Opens the output channel on an anonymous scratch file; a failure ends
// the run.
void openscratch(PreState& st) {
  if (!openanon(st.outch))
    fatal({"", "ERROR opening a scratch data set to pre-process macros in the current",
           "working directory.  You probably do not have write permission.  Specify",
           "command line option \"-m /path/filename\" to write the scratch file",
           "somewhere else.  (You will need to remove the scratch file manually.)"},
          writefault(errno));
}

// The main loop: the control file and the macro bodies it references,
// cleaned onto st.outch up to the end of the control file.
void cleanall(PreState& st);

// Cleans the control file onto outch. atstart is called with the control
// file's channel once it is open, before anything is written; atownerror
// (when set) at one of the pre-processor's own errors, after its message,
// with the text written up to the error rewound on outch.
void runclean(std::string_view ctlnamein, int outch, const std::function<void(int)>& atstart,
              const std::function<void()>& atownerror) {
  PreState st;
  st.ctlname = trimname(ctlnamein);
  st.outch = outch;

  // Start.
  refuselongname(st.ctlname);
  if (!fexists(st.ctlname)) {
    msgnotfound(chscreen, st.ctlname);
    endrun(1);
  }
  if (isunitopen(outch)) bugstop({0, 1});
  st.ctlch = freeunit();
  if (!openfile(st.ctlch, st.ctlname, Access::read)) {
    const std::string cause = resourceline(errno);
    int col = 1;
    wraptext(chscreen, col, 72, false, true,
             "ERROR trying to read '" + st.ctlname +
                 "'; is the file currently being accessed by another process?");
    if (!cause.empty()) writeline(chscreen, cause);
    endrun(1);
  }
  if (atstart) atstart(st.ctlch);
  openscratch(st);
  st.stack[0] = st.ctlch;
  // A stop with one of the pre-processor's own messages hands on what was
  // written up to it; a failed write leaves nothing to hand on.
  try {
    cleanall(st);
  } catch (const RunEnd&) {
    if (!st.writefailed && atownerror && rewindch(outch)) atownerror();
    throw;
  }
  errno = 0;
  if (!flushch(st.outch)) writeerror(st, errno);
  rewindch(outch);
  closech(st.ctlch);
  for (const auto& m : st.macros) closech(m.ch);
}

}  // namespace

void ishiftleft(std::int32_t* list, int n) {
  if (n <= 0) return;
  for (int i = 1; i < n; ++i) list[i - 1] = list[i];
  list[n - 1] = 0;
}

void ipushfront(std::int32_t value, std::int32_t* list, int n, int& full) {
  if (n < 2 || list[n - 2] != 0) {
    full = 1;
    return;
  }
  for (int i = n - 2; i >= 1; --i) list[i] = list[i - 1];
  list[0] = value;
  full = 0;
}

void ctlclean(std::string_view ctlname, std::string_view macnamein, int outch) {
  const std::string macname = trimname(macnamein);
  MacroFile mac;
  // The expansion so far, at the end or at one of the pre-processor's own
  // errors, takes the expansion file's name.
  auto keepmac = [&] {
    if (!mac.pending()) return;
    mac.write(outch);
    mac.keep();
  };
  runclean(
      ctlname, outch,
      [&](int ctlch) {
        if (macname.empty()) return;
        // The expansion file is created or replaced: never over the control
        // file.
        refuselongname(macname);
        refuseinput(macname, ctlch);
        mac.open(macname);
      },
      keepmac);
  keepmac();
}

void ctlclean(std::string_view ctlname, int outch, const std::function<void()>& atownerror) {
  runclean(ctlname, outch, nullptr, atownerror);
}

void MacroFile::open(const std::string& name) {
  refuselongname(name);
  // Only a regular file is written: a device, a FIFO or a folder is refused
  // before it is opened.
  if (notregular(name)) macopenerror(name);
  ch_ = freeunit();
  if (!file_.create(ch_, name)) macopenerror(name, macfault(name, errno));
  name_ = name;
}

void MacroFile::write(int from) {
  if (!rewindch(from)) failed(0);
  std::string rec;
  for (;;) {
    const Rd r = readline(from, rec);
    if (r == Rd::eof) break;
    errno = 0;
    if (r != Rd::ok || !writeline(ch_, rec)) failed(r == Rd::ok ? errno : 0);
    lastline_ = rec;
    written_ = true;
  }
  rewindch(from);
}

void MacroFile::keep() {
  errno = 0;
  if (!file_.keep(name_)) failed(errno);
}

void keeppartialmacro(const std::string& mac, std::vector<std::string> inputs) {
  RunPlan plan;
  plan.add(mac, false, true, [&] { macopenerror(mac); });
  plan.inputs(std::move(inputs));
  plan.judge();
  plan.hold();
  MacroFile file;
  file.open(mac);
  file.write(chctl);
  keepsheld(mac);
  file.keep();
}

void MacroFile::failed(int err) {
  // The cause first: what follows may change errno.
  const std::string cause = writefault(err);
  file_.discard();
  writefail(written_, lastline_, cause);
}

namespace {

void cleanall(PreState& st) {

  // Main loop, one byte at a time from the input on top of the stack.
  for (;;) {
    int b = getb(st);
    // 1. End of an input: go on with the one below it, or finish.
    if (b == -1) {
      ishiftleft(st.stack, stacksize);
      if (st.stack[0] != 0) continue;
      if (!st.line.empty()) writeout(st);
      if (st.depth > 0)
        fatal({"", "ERROR: comment in '" + st.ctlname + "' was not closed."});
      if (st.quote != 0)
        fatal({"", "ERROR: string in '" + st.ctlname + "' was not closed."});
      return;
    }
    // 2. A read error.
    if (b == -2)
      fatal({"ERROR encountered while reading '" + st.ctlname + "' to strip out comments and",
             "expand macros.  Is the file read-protected?",
             "Nested macros are known to trigger this error on Linux distributions.",
             "Please avoid nested macros under Linux."});
    char c = static_cast<char>(b);
    // 3. (Line ends of the control file are counted as they are read.)
    // 4. A comment opens on '*' right after a '/' outside strings.
    if (st.quote == 0 && c == '*' && st.prev == '/' && st.before == '/') {
      ++st.depth;
      st.prev = ' ';
      if (st.depth == 1 && !st.line.empty()) st.line.pop_back();  // the '/'
      continue;
    }
    // 5. A comment closes on '/' right after '*'.
    if (st.depth > 0 && st.prev == '*' && c == '/') {
      --st.depth;
      st.prev = ' ';
      continue;
    }
    // 6. Inside a comment everything is dropped, line ends too.
    if (st.depth > 0) {
      st.prev = c;
      continue;
    }
    // 7. Line end: the output line is written; empty lines vanish.
    if (c == '\n') {
      if (st.line.empty()) continue;
      if (st.quote != 0) {
        msg1int(chscreen, 72, true, "ERROR in '" + st.ctlname + "': string spans multiple lines around line ",
                st.lineno - 1, ".");
        endrun(1);
      }
      writeout(st);
      continue;
    }
    // 8. A macro definition or reference, inside strings too.
    if (c == '%') {
      macroexp(st);
      continue;
    }
    // 9. Carriage returns are dropped; 10. TABs become blanks.
    if (c == '\r') continue;
    if (c == '\t') c = ' ';
    // 11. Outside strings blanks collapse and repeated ';' vanish; a quote
    // opens a string that only the same quote closes.
    if (st.quote == 0) {
      if (c == ' ' && (st.line.empty() || st.line.back() == ' ')) continue;
      if (c == ';' && st.prev == ';') continue;
      if (c == '\'' || c == '"') st.quote = c;
    } else if (c == st.quote) {
      st.quote = 0;
    }
    // 12.
    if (c != ' ') st.prev = c;
    // 13. Append, at most 80 characters a line.
    if (static_cast<int>(st.line.size()) >= linemax) {
      msg1int(chscreen, 72, true, "ERROR:  line ", st.lineno,
              " in '" + st.ctlname + "' exceeds 80 columns (after expanding macros, if any).");
      fatal({"Nested macros are known to trigger this error on Linux distributions.",
             "Please avoid nested macros under Linux."});
    }
    st.line.push_back(c);
  }
}

}  // namespace

}  // namespace kez
