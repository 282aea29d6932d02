// Statements and options of the kezprep control file. The pre-scan counts the
// data structures, levels and names and reads the options; the full reading
// stores the names with their deviation codes, the lists' counts, NB numbers
// and structure numbers, opens the input files and settles the first-variable
// indices and the flags that follow from the lists. Messages go to the
// summary file (once open) and the screen.
#include "prep/prepctl.h"
#include "prep/prepmsg.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "prep/prepargs.h"
#include "prep/prepout.h"
#include "prep/prepspace.h"

namespace kez {

namespace {

// The line with a caret under the column, then the message lines; stop.
[[noreturn]] void caretstop(const CtlLine& c, int col,
                            std::initializer_list<std::string_view> lines) {
  both([&](int ch) {
    showcaret(ch, c.buf, col);
    for (auto l : lines) writeline(ch, l);
  });
  endrun(1);
}

// The same followed by the syntax summary.
[[noreturn]] void caretsyntax(const CtlLine& c, int col,
                              std::initializer_list<std::string_view> lines) {
  both([&](int ch) {
    showcaret(ch, c.buf, col);
    for (auto l : lines) writeline(ch, l);
  });
  prepsyntax();
  endrun(1);
}

// Reads a positive integer; anything else stops with the caret at the number.
int rdposint(CtlLine& c) {
  restblank(c);
  int col = c.col;
  std::int32_t v = 0;
  int err = 0;
  rdinttok(c, v, err);
  if (err != 0 || v < 1) caretstop(c, col, {"ERROR: positive integer expected."});
  return v;
}

[[noreturn]] void levelspec() {
  both([](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR encountered in the level specification(s) of your data.");
  });
  prepsyntax();
  endrun(1);
}

[[noreturn]] void scansyntax(const CtlLine& c) {
  caretsyntax(c, c.col, {"Syntax error in the control file."});
}

[[noreturn]] void optionerror(const CtlLine& c) {
  both([&](int ch) {
    for (std::string_view l : {"", "ERROR encountered in OPTION statement.  The correct syntax is",
                               "      option output data file = filename.dat [(replace)];",
                               "      option deviations;", "      option observations=n;",
                               "      option irrelevance check [={yes|no|n}] ;",
                               "      option crossmeans=no;",
                               "      option maximum number of level 2 branches=n;",
                               "      option maximum data space=n;",
                               "      option maximum branch space=n;", "", "Last line read:", ""})
      writeline(ch, l);
    writeline(ch, c.buf);
  });
  endrun(1);
}

[[noreturn]] void devsyntax(const CtlLine& c) {
  caretstop(c, c.col,
            {"", "ERROR encountered while reading a variable list.  The syntax for",
             "transforming variables into deviations is:", "",
             "   varname(a)   variable remains in absolute value, even if",
             "                option \"deviations=yes;\" is turned on;",
             "   varname(d)   variable is converted into deviations from its mean;",
             "   varname(d=x) variable is converted into deviations from x, where",
             "                x is a real number."});
}

// A deviation suffix after a name: "(A)", "(D)" or "(D=x)". Returns 0 when
// none follows, else 1 with the code.
int rdsuffix(CtlLine& c, float& code) {
  if (!kwmatch(c, "(")) return 0;
  if (kwmatch(c, "A)")) {
    code = 0.0f;
  } else if (kwmatch(c, "D)")) {
    code = devmean();
  } else if (kwmatch(c, "D=")) {
    float x = 0;
    int err = 0;
    numtoken(c, x, err);
    if (err != 0 || !kwmatch(c, ")")) devsyntax(c);
    code = x;
  } else {
    devsyntax(c);
  }
  return 1;
}

// The maximum of a space option: a positive integer and ';'.
int rdmaximum(CtlLine& c) {
  int v = rdposint(c);
  if (!kwmatch(c, ";")) optionerror(c);
  return v;
}

constexpr std::string_view reserved[] = {"EXP", "LOG", "LN",    "ABS",   "MIN",
                                         "MAX", "IN",  "SQRT", "DUMMY", "UNIFORM"};

// Errors of the full reading.
[[noreturn]] void unexpected(const CtlLine& c) {
  caretsyntax(c, c.col, {"ERROR:  unexpected statement in control file."});
}

[[noreturn]] void increasing(const CtlLine& c) {
  caretstop(c, c.col,
            {"ERROR:  variable lists must be specified in increasing order of levels."});
}

[[noreturn]] void level2records(const CtlLine& c) {
  caretstop(c, c.col,
            {"ERROR:  ascii records must always be written at level 2, i.e., your",
             "data management package must write out a record for every level 2",
             "branch.  This implies that every record includes one \"set\" of level 1",
             "variables and one \"set\" of level 2 variables (plus multiple sets of",
             "lower level variables, corresponding the number of lower level",
             "subbranches.)  There is thus no room for a specification of the number ",
             "of subbranches at level 1 or 2.  For details see the manual."});
}

[[noreturn]] void expectednb(const CtlLine& c) {
  caretstop(c, c.col,
            {"", "ERROR: expected (NB=..) here.  Note that you need to specify the",
             "number of subbranches for all variable lists at level>=3.", ""});
}

[[noreturn]] void rectangular(CtlLine& c) {
  c.col = std::max(1, c.col - 4);
  caretstop(c, c.col,
            {"", "ERROR: your (NB=..) statement indicates that the raw data are",
             "rectangular.  In that case, you must specify the number of",
             "subbranches for all variables lists at level>=3, not just here.", ""});
}

}  // namespace

void prepscan(PrepState& st) {
  st.obslimit = -1;
  st.deviations = 0;
  st.irrcheck = 1;
  st.irrvalue = -99;
  st.crossmeans = 1;
  st.maxl2 = 0;
  st.maxdata = 0;
  st.maxbranch = 0;
  st.nds = 0;
  st.nlev = 0;
  st.nvars = 2;  // _id and _one
  st.nv1 = 0;
  int mark = 0;  // level of the previous list; 1 after a data-structure statement

  CtlLine c(chctl);
  if (!nextline(c)) {
    writeline(chscreen, "");
    writeline(chscreen, "ERROR or END-OF-FILE encountered while reading the control file.");
    writeline(chscreen, "It is probably empty.");
    prepsyntax();
    endrun(1);
  }
  for (;;) {
    int eot = 0;
    if (kwmatch(c, "DATA STRUCTURE")) {
      st.nds += 1;
      skipto(c, ';', eot);
      if (eot) break;
      mark = 1;
    } else if (kwmatch(c, "VARiables=")) {
      if (st.nlev > 0 || st.nds > 0) levelspec();
      st.nlev = -1;
      st.nds = 1;
      prepvname(st.nvars, c);
      st.nv1 = st.nvars - 2;
    } else if (kwmatch(c, "LEVEL")) {
      if (st.nlev == -1) levelspec();
      int n = rdposint(c);
      st.nlev = std::max(st.nlev, n);
      if (!kwmatch(c, "VARiables")) scansyntax(c);
      if (kwmatch(c, "(NB=")) {
        std::int32_t nb = 0;
        int err = 0;
        rdinttok(c, nb, err);
        if (err != 0 || !kwmatch(c, ")")) scansyntax(c);
      }
      if (!kwmatch(c, "=")) scansyntax(c);
      prepvname(st.nvars, c);
      // Room for _branch2 in front of each structure's first deeper list.
      if (n > 1 && mark < 2) st.nvars += 1;
      mark = n;
      if (n == 1) st.nv1 = st.nvars - 2;
    } else if (kwmatch(c, "OPTIONs")) {
      prepopt(st, c);
    } else {
      skipto(c, ';', eot);
      if (eot) break;
    }
  }
  if (st.nlev == 0) levelspec();
  if (st.nlev == -1) st.nlev = 1;
  st.nds = std::max(st.nds, 1);
}

void prepopt(PrepState& st, CtlLine& c) {
  if (kwmatch(c, "DEViations")) {
    st.deviations = rdyesno(c, {-1, 1});
  } else if (kwmatch(c, "OBServations=")) {
    if (kwmatch(c, "ALL")) {
      if (!kwmatch(c, ";")) optionerror(c);
      return;
    }
    std::int32_t n = 0;
    int err = 0;
    rdinttok(c, n, err);
    if (err != 0 || n < 0 || !kwmatch(c, ";")) optionerror(c);
    st.obslimit = n;
  } else if (kwmatch(c, "IRRELEVANCE")) {
    kwmatch(c, "_");
    if (!kwmatch(c, "CHECK")) optionerror(c);
    if (kwmatch(c, ";")) {
      st.irrcheck = 1;
      st.irrvalue = -99;
    } else if (kwmatch(c, "=YES")) {
      if (!kwmatch(c, ";")) optionerror(c);
      st.irrcheck = 1;
      st.irrvalue = -99;
    } else if (kwmatch(c, "=NO")) {
      if (!kwmatch(c, ";")) optionerror(c);
      st.irrcheck = 0;
    } else if (kwmatch(c, "=")) {
      std::int32_t v = 0;
      int err = 0;
      rdinttok(c, v, err);
      if (err != 0 || !kwmatch(c, ";")) optionerror(c);
      st.irrcheck = 1;
      st.irrvalue = v;
    } else {
      optionerror(c);
    }
  } else if (kwmatch(c, "CROSSMEANS")) {
    st.crossmeans = rdyesno(c, {-1, 1});
  } else if (kwmatch(c, "MAXimum NUMber of LEVEL 2 BRANCHES =")) {
    st.maxl2 = rdmaximum(c);
  } else if (kwmatch(c, "MAXimum DATA SPACE =")) {
    st.maxdata = rdmaximum(c);
  } else if (kwmatch(c, "MAXimum BRANCH SPACE =")) {
    st.maxbranch = rdmaximum(c);
  } else if (kwmatch(c, "OUTPUT DATA FILE =")) {
    // Read before the pre-scan, with the output files.
    int eot = 0;
    skipto(c, ';', eot);
  } else if (kwmatch(c, "BEEP")) {
    rdyesno(c, {-1, 1});
  } else {
    optionerror(c);
  }
}

void prepvname(int& count, CtlLine& c) {
  while (!kwmatch(c, ";")) {
    int first = 0, last = -1;
    rdnametok(c, first, last);
    if (last < first) caretstop(c, c.col, {"ERROR encountered while reading a variable list."});
    std::string tok = c.text(first, last);
    if (tok.size() > 8 || tok[0] == '_') {
      both([&](int ch) {
        showcaret(ch, c.buf, first);
        int col = 1;
        wraptext(ch, col, 72, false, true,
                 "ERROR:  illegal variable name, '" + tok +
                     "'.  Variable names must start with a letter (a-z, A-Z), may contain "
                     "only letters, numbers, and underscores, and may not be more than eight "
                     "characters in length.");
      });
      endrun(1);
    }
    std::string up = upcase(tok);
    if (std::find(std::begin(reserved), std::end(reserved), up) != std::end(reserved))
      caretstop(c, first,
                {"", "ERROR: " + up + " is a reserved name (upper- and lowercase)."});
    count += 1;
    if (count == 3 && up == "ID") {
      both([&](int ch) {
        writeline(ch, "");
        writeline(ch, "WARNING: your very first variable is '" + tok +
                          "'.  Note that the observation");
        writeline(ch, "         ID is assumed to be on every record in the first position;");
        writeline(ch, "         it should not be listed among the data variables, unless it");
        writeline(ch, "         really appears twice in the data.");
        writeline(ch, "");
      });
    }
    float code = 0;
    rdsuffix(c, code);
  }
}

void prepvarlst(PrepState& st, int& namecount, int& listcount, CtlLine& c) {
  listcount = 0;
  while (!kwmatch(c, ";")) {
    int first = 0, last = -1;
    rdnametok(c, first, last);
    if (last < first) bugstop({1, 1});  // the pre-scan checked every name
    listcount += 1;
    namecount += 1;
    if (namecount > st.nvars) bugstop({1, 1});
    setprepname(st, namecount, c.text(first, last));
    float code = 0;
    // A name without suffix keeps the code it was given at the start.
    if (rdsuffix(c, code)) st.sp.devcode(namecount) = code;
  }
}

void prepctl(PrepState& st) {
  PrepSpace& sp = st.sp;
  int namecount = 2;
  if (st.nlev == 1)
    for (int s = 1; s <= st.nds; ++s) sp.depth(s) = 1;
  int prev = 0;  // level of the previous list; 1 after a data-structure statement
  int cur = 0;   // current data structure
  bool haslist = false;  // the current declared structure has a list
  st.nascii = 0;

  rewindch(chctl);
  CtlLine c(chctl);
  if (!nextline(c)) bugstop({1, 1});

  // Statements that precede the lists, in any number and order.
  for (;;) {
    if (kwmatch(c, "ID FILE=")) {
      openidfile(st, c);
    } else if (kwmatch(c, "ASCII DATA FILEs=")) {
      openascii(st, c);
    } else if (kwmatch(c, "OUTPUT DATA FILE=") || kwmatch(c, "OPTIONs")) {
      int eot = 0;
      skipto(c, ';', eot);
      if (eot) bugstop({1, 1});
    } else {
      break;
    }
  }
  // The lists need data to describe.
  if (st.nascii == 0) caretsyntax(c, c.col, {"Syntax error in the control file."});

  // The lists.
  for (;;) {
    if (kwmatch(c, "LEVEL")) {
      int n = rdposint(c);
      if (n <= prev) {
        c.col = std::max(1, c.col - 1);
        increasing(c);
      }
      if (n > 1 && cur == 0) cur = 1;
      if (!kwmatch(c, "VARiables")) bugstop({1, 1});
      if (!kwmatch(c, "(NB=")) {
        if (n > 2) {
          if (sp.rectflag(cur) == 1) expectednb(c);
          sp.rectflag(cur) = -1;
        }
      } else {
        if (n < 3) level2records(c);
        if (sp.rectflag(cur) == -1) rectangular(c);
        for (int l = 3; l <= n - 1; ++l) {
          if (sp.nbnum(lvix(st, l, cur)) == 0) {
            if (sp.rectflag(cur) == 1) expectednb(c);
            rectangular(c);
          }
        }
        sp.rectflag(cur) = 1;
        sp.nbnum(lvix(st, n, cur)) = rdposint(c);
        if (!kwmatch(c, ")")) bugstop({1, 1});
      }
      if (!kwmatch(c, "=")) bugstop({1, 1});
      int count = 0;
      if (n == 1) {
        prepvarlst(st, namecount, count, c);
        st.nv1 = count;
      } else {
        if (prev < 2) {
          namecount += 1;
          if (namecount > st.nvars) bugstop({1, 1});
          setprepname(st, namecount, "_branch2");
          // The branch number is kept as it is, also under the deviations
          // option: readers check it against the branch's place.
          sp.devcode(namecount) = 0.0f;
        }
        prepvarlst(st, namecount, count, c);
        sp.levcount(lvix(st, n, cur)) = count;
        sp.depth(cur) = n;
        haslist = true;
      }
      prev = n;
    } else if (kwmatch(c, "DATA STRUCTURE =")) {
      // Lists before the first data-structure statement belong to no
      // declared structure.
      if (cur == 1 && sp.dsnum(1) == 0) unexpected(c);
      // A declared structure needs a list of its own.
      if (cur >= 1 && !haslist) caretsyntax(c, c.col, {"Syntax error in the control file."});
      cur += 1;
      if (cur > st.nds) bugstop({1, 1});
      int number = rdposint(c);
      for (int s = 1; s < cur; ++s) {
        if (sp.dsnum(s) == number) {
          both([&](int ch) {
            msg1int(ch, 72, true, "ERROR:  data structure ", number, " appears at least twice.");
          });
          endrun(1);
        }
      }
      sp.dsnum(cur) = number;
      if (!kwmatch(c, ";")) unexpected(c);
      haslist = false;
      prev = 1;
    } else if (kwmatch(c, "VARiables=")) {
      if (prev > 0) unexpected(c);
      cur = 1;
      sp.depth(1) = 1;
      int count = 0;
      prepvarlst(st, namecount, count, c);
      sp.levcount(lvix(st, 1, 1)) = count;
      if (restblank(c) == 0) unexpected(c);
      break;
    } else {
      if (restblank(c) == 1) break;
      unexpected(c);
    }
  }
  // The last declared structure needs a list too.
  if (cur >= 1 && sp.dsnum(cur) != 0 && !haslist)
    caretsyntax(c, 0, {"Syntax error in the control file."});
  closech(chctl);

  // First-variable indices and level counts: the level-1 block of every
  // structure starts at _id; deeper blocks follow each other in the name
  // table, _branch2 in front of level 2.
  std::int64_t running = st.nv1 + 3;
  for (int s = 1; s <= st.nds; ++s) {
    sp.levcount(lvix(st, 1, s)) = st.nv1;
    sp.firstvar(lvix(st, 1, s)) = 1;
    for (int l = 2; l <= st.nlev; ++l) {
      sp.firstvar(lvix(st, l, s)) = static_cast<std::int32_t>(running);
      if (l <= sp.depth(s)) running += sp.levcount(lvix(st, l, s)) + (l == 2 ? 1 : 0);
    }
  }
  if (namecount != st.nvars) bugstop({1, 1});

  prepdupnam(st, namecount);

  bool anyrect = false;
  for (int s = 1; s <= st.nds; ++s) anyrect = anyrect || sp.rectflag(s) == 1;
  if (!anyrect) st.irrcheck = 0;
  st.deviations = 0;
  for (int v = 1; v <= st.nvars; ++v)
    if (sp.devcode(v) != 0.0f) st.deviations = 1;
  // A repeated name is linked to its first entry, and the first to itself.
  for (int j = st.nv1 + 3; j <= st.nvars; ++j) {
    for (int k = 1; k < j; ++k) {
      if (prepname(st, k) == prepname(st, j)) {
        sp.samename(j) = k;
        sp.samename(k) = k;
        break;
      }
    }
  }
  if (st.nds == 1) st.crossmeans = 0;
}

void prepdupnam(PrepState& st, int namecount) {
  const PrepSpace& sp = st.sp;
  auto dupstop = [&](int i, int dsno) {
    std::string name(prepname(st, i));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    both([&](int ch) {
      if (dsno == 0) {
        writeline(ch, "");
        writeline(ch, "ERROR:  duplicate name '" + name + "'.");
      } else {
        msg1int(ch, 72, true, "ERROR:  duplicate name '" + name + "' in data structure ",
                dsno, ".");
      }
    });
    endrun(1);
  };
  // The built-ins and the level-1 names occur once in the whole table.
  for (int i = 1; i <= std::min(st.nv1 + 2, namecount - 1); ++i)
    for (int j = i + 1; j <= namecount; ++j)
      if (prepname(st, i) == prepname(st, j)) dupstop(i, 0);
  // The names of one structure's deeper levels occur once in that structure.
  if (st.nlev > 1) {
    for (int s = 1; s <= st.nds; ++s) {
      int d = sp.depth(s);
      if (d <= 1) continue;
      int first = sp.firstvar(lvix(st, 2, s));
      int last = sp.firstvar(lvix(st, d, s)) + sp.levcount(lvix(st, d, s)) - 1 + (d == 2 ? 1 : 0);
      for (int i = first; i <= last; ++i)
        for (int j = i + 1; j <= last; ++j)
          if (prepname(st, i) == prepname(st, j)) dupstop(i, sp.dsnum(s));
    }
  }
}

}  // namespace kez
