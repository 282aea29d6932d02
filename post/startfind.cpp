// The STARTING VALUES statement of a control file, found the way the
// estimation program finds it. The control file is read byte by byte with
// the pre-processor's rules (nested comments, strings, macro definitions up
// to "%mend;", references that expand a body in place, at most four inputs
// open), keeping each character the cleaned text would hold together with
// its place in the control file; the statements of that text are then
// searched for the keyword.
#include "post/startfind.h"

#include <algorithm>
#include <string_view>

#include "common/ctlcursor.h"

namespace kez {

namespace {

constexpr std::size_t inbody = std::string::npos;  // a character from a macro body
constexpr std::size_t namelen = 12;                // macro names
constexpr std::size_t maxmacros = 20;              // macro definitions
constexpr std::size_t maxinputs = 4;               // the control file and three bodies

// A character of the cleaned text: where it came from (a byte offset in the
// control file, or inbody) and whether it lies inside a string.
struct Kept {
  char c;
  bool instring;
  std::size_t at;
};

struct Macro {
  std::string name;  // 12 characters, blank-padded, as written
  std::string body;
};

// One input being read: the control file (macro 0) or a macro body.
struct Input {
  std::size_t macro;  // 0 for the control file, else 1 + the macro's index
  std::size_t pos = 0;
};

bool startsci(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && streqci(s.substr(0, head.size()), head);
}

class Cleaner {
 public:
  explicit Cleaner(std::string text) : ctl_(std::move(text)) { stack_.push_back({0}); }

  // Runs the pre-processor's main loop to the end of the control file, or
  // to the first fault that would stop it; returns what was kept until then.
  std::vector<Kept> run() {
    while (step()) {
    }
    return std::move(out_);
  }

 private:
  std::string ctl_;
  std::vector<Macro> macros_;
  std::vector<Input> stack_;  // back() is the input being read
  std::vector<Kept> out_;
  std::size_t linelen_ = 0;  // characters of the cleaned line being built
  int depth_ = 0;            // comment depth
  char quote_ = 0;           // the quote of the string now open, or 0
  char prev_ = 0;            // as the pre-processor keeps it
  int before_ = -1, cur_ = -1;  // the last two bytes read
  std::size_t lastat_ = inbody;  // where the last byte read came from

  // The next byte of the input being read; -1 at its end.
  int getb() {
    Input& in = stack_.back();
    const std::string& text = in.macro == 0 ? ctl_ : macros_[in.macro - 1].body;
    if (in.pos >= text.size()) return -1;
    lastat_ = in.macro == 0 ? in.pos : inbody;
    const int b = static_cast<unsigned char>(text[in.pos++]);
    before_ = cur_;
    cur_ = b;
    return b;
  }

  void keep(char c, bool instring) {
    out_.push_back({c, instring, lastat_});
    ++linelen_;
  }

  std::size_t findmacro(const std::string& name) const {
    for (std::size_t i = 0; i < macros_.size(); ++i)
      if (macros_[i].name == name) return i + 1;
    return 0;
  }

  // One byte of the main loop; false at the end of the control file or at
  // a fault.
  bool step() {
    const int b = getb();
    if (b == -1) {
      stack_.pop_back();
      return !stack_.empty();
    }
    char c = static_cast<char>(b);
    if (quote_ == 0 && c == '*' && prev_ == '/' && before_ == '/') {
      ++depth_;
      prev_ = ' ';
      if (depth_ == 1 && linelen_ > 0) {  // the '/' that opened it
        out_.pop_back();
        --linelen_;
      }
      return true;
    }
    if (depth_ > 0 && prev_ == '*' && c == '/') {
      --depth_;
      prev_ = ' ';
      return true;
    }
    if (depth_ > 0) {
      prev_ = c;
      return true;
    }
    if (c == '\n') {
      if (linelen_ == 0) return true;
      if (quote_ != 0) return false;  // a string across a line end
      out_.push_back({'\n', false, lastat_});
      linelen_ = 0;
      return true;
    }
    if (c == '%') return macroexp();
    if (c == '\r') return true;
    if (c == '\t') c = ' ';
    bool instring = quote_ != 0;
    if (quote_ == 0) {
      if (c == ' ' && (linelen_ == 0 || out_.back().c == ' ')) return true;
      if (c == ';' && prev_ == ';') return true;
      if (c == '\'' || c == '"') {
        quote_ = c;
        instring = true;
      }
    } else if (c == quote_) {
      quote_ = 0;
    }
    if (c != ' ') prev_ = c;
    keep(c, instring);
    return true;
  }

  // After a '%': a definition when the name begins with "macro", else a
  // reference, which ends as soon as the characters read form a defined name.
  bool macroexp() {
    std::string name(namelen, ' ');
    for (std::size_t k = 1;; ++k) {
      const int b = getb();
      if (b < 0 || k > namelen) return false;
      name[k - 1] = static_cast<char>(b);
      if (streqci(std::string_view(name).substr(0, 5), "macro")) return define();
      if (const std::size_t idx = findmacro(name); idx > 0) {
        if (stack_.size() >= maxinputs) return false;
        stack_.push_back({idx});
        return true;
      }
      if (b == ' ' || b == '\n' || b == ';') return false;  // unresolved
    }
  }

  // A definition after "%macro": the name up to ';' (blanks and line ends
  // skipped), then the body up to "%mend" and the ';' after it. Nothing of
  // it is kept.
  bool define() {
    std::string name(namelen, ' ');
    std::size_t k = 0;
    for (;;) {
      const int b = getb();
      if (b < 0) return false;
      if (b == ' ' || b == '\n') continue;
      if (b == ';') break;
      if (++k > namelen) return false;
      name[k - 1] = static_cast<char>(b);
    }
    std::size_t idx = findmacro(name);
    if (idx == 0) {
      // An illegal name: what was meant as the body is read as ordinary text.
      if (startsci(name, "macro") || startsci(name, "mend")) return true;
      if (macros_.size() >= maxmacros) return false;
      macros_.push_back({name, ""});
      idx = macros_.size();
    }
    std::string body, win;
    for (;;) {
      const int b = getb();
      if (b < 0) return false;
      win.push_back(static_cast<char>(b));
      if (win.size() < 5) continue;
      if (win[0] == '%' && streqci(std::string_view(win).substr(1), "mend")) {
        int c;
        do {
          c = getb();
          if (c < 0) return false;
        } while (c == ' ' || c == '\t' || c == '\n');
        if (c == ';') break;
        body += win;  // "%mend" not followed by ';' stays in the body
        win.clear();
        continue;
      }
      body.push_back(win[0]);
      win.erase(0, 1);
    }
    macros_[idx - 1].body = std::move(body);
    return true;
  }
};

bool isgap(char c) { return c == ' ' || c == '\n'; }

// The keyword "STARTING VALUES;" from position i of the cleaned text, every
// character of it from the control file itself: its letters in either case,
// blanks and line ends free between them. Returns the position of its ';',
// or npos.
std::size_t matchkeyword(const std::vector<Kept>& t, std::size_t i) {
  static constexpr std::string_view word = "STARTINGVALUES;";
  std::size_t k = 0;
  for (; i < t.size(); ++i) {
    if (isgap(t[i].c)) continue;
    if (t[i].at == inbody) return std::string::npos;
    const char c = t[i].c >= 'a' && t[i].c <= 'z' ? static_cast<char>(t[i].c - 'a' + 'A') : t[i].c;
    if (c != word[k]) return std::string::npos;
    if (++k == word.size()) return i;
  }
  return std::string::npos;
}

}  // namespace

StartPlace findstart(const std::vector<std::string>& lines) {
  std::string text;
  std::vector<std::size_t> linestart;
  for (const std::string& l : lines) {
    linestart.push_back(text.size());
    text += l;
    text += '\n';
  }
  const std::vector<Kept> t = Cleaner(std::move(text)).run();
  StartPlace p;
  bool atstart = true;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (isgap(t[i].c)) continue;
    if (atstart) {
      atstart = false;
      if (const std::size_t semi = matchkeyword(t, i); semi != std::string::npos) {
        p.found = true;
        const std::size_t at = t[semi].at;
        p.line = static_cast<std::size_t>(
            std::upper_bound(linestart.begin(), linestart.end(), at) - linestart.begin() - 1);
        p.after = at - linestart[p.line] + 1;
        // The first item of the block as the estimation program reads a
        // name: a quoted text without its quotes, else up to a blank, a
        // line end or ';'.
        std::size_t j = semi + 1;
        while (j < t.size() && isgap(t[j].c)) ++j;
        std::size_t e = j;
        if (j < t.size() && (t[j].c == '\'' || t[j].c == '"')) {
          const char q = t[j].c;
          e = ++j;
          while (e < t.size() && t[e].c != q && t[e].c != '\n') ++e;
        } else {
          while (e < t.size() && !isgap(t[e].c) && t[e].c != ';') ++e;
        }
        if (j < t.size()) {
          for (std::size_t m = j; m < std::max(e, j + 1) && p.first.size() < 8; ++m)
            p.first.push_back(t[m].c);
          p.first.resize(8, ' ');
        }
        return p;
      }
    }
    if (t[i].c == ';' && !t[i].instring) atstart = true;
  }
  return p;
}

}  // namespace kez
