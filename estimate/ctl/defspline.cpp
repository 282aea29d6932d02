// DEFINE SPLINE [name]; NODES = x ...; [REF = n ...;] [INTERCEPT[=YES|NO];]
// [EFFECT = FULL|RIGHT;]
#include "estimate/ctl/defspline.h"

#include <algorithm>
#include <string>

#include "common/channels.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defframe.h"
#include "estimate/ctl/limits.h"

namespace kez {

namespace {

// The reader carries one statement's state between read, name and nodes. read sets k_ first,
// because name and nodes store into the slots of spline k_.
class SplineReader {
 public:
  explicit SplineReader(Pass2& p) : p_(p), c_(p.c) {}
  void read();

 private:
  [[noreturn]] void syntaxerr() {
    p_.fail([](int ch) {
      const std::string indent(29, ' ');
      writeline(ch, "ERROR encountered while trying to read in a spline definition.");
      writeline(ch, "The correct syntax is:");
      writeline(ch, "      DEFINE SPLINE [name];  NODES = [x...x];");
      writeline(ch, indent + "[REF = [n...n];]");
      writeline(ch, indent + "[INTERCEPT = yes|no;]");
      writeline(ch, indent + "[EFFECT = full|right;]");
      writeline(ch, "Note that you must name or assign reference numbers to a");
      writeline(ch, "spline definition.  You must also specify \"NODES=\", though there");
      writeline(ch, "may be zero nodes.  The default is no intercept, full effect.");
    });
  }
  void name();
  void nodes();

  Pass2& p_;
  CtlLine& c_;
  std::int64_t k_ = 0;
  std::string name_;
  bool nodesread_ = false;
  // An empty REF list leaves this at zero, so a later REF clause is then still taken.
  std::int64_t refcount_ = 0;
  // The number of nodes; with the intercept flag it sets how many parameters the spline takes.
  std::int64_t c_nodes_ = 0;
};

void SplineReader::read() {
  SpecTabs& t = p_.t;
  // 1. The spline's number.
  k_ = nextdef(p_.n.splines, p_.sz.nspline, p_.lv());
  // The defaults are no intercept and full effect.
  int intercept = 0, effect = 0;
  // 2. The name.
  name();
  // 3. The clauses.
  for (;;) {
    if (kwmatch(c_, "REFerence=")) {
      if (refcount_ > 0) syntaxerr();
      std::int64_t pos = refstart(0, k_, p_.lim.maxref, t.splref, p_.lv());
      rdreflist(p_.lim.maxref, pos, t.splref, refcount_, c_, p_.lv());
    } else if (kwmatch(c_, "NODEs=")) {
      if (nodesread_) syntaxerr();
      nodes();
    } else if (kwmatch(c_, "INTERCEPT")) {
      intercept = rdyesno(c_, p_.lv());
    } else if (kwmatch(c_, "EFFECT=")) {
      // The keyword includes its ';', so the value ends the clause.
      if (kwmatch(c_, "FULL;"))
        effect = 0;
      else if (kwmatch(c_, "RIGHT;"))
        effect = 1;
      else
        syntaxerr();
    } else {
      break;
    }
  }
  // 3.5. The end of the statement: something to reach it by, and its nodes.
  if ((name_ == unnamed12 && refcount_ == 0) || !nodesread_) syntaxerr();
  // The spline takes one parameter per node plus g: 1 without an intercept, 2 with one. For
  // example, 3 nodes with an intercept take 5 parameters.
  const std::int64_t g = intercept == 1 ? 2 : 1;
  // Past the STARTING VALUES entries the first parameter is not stored.
  const bool room = parroom(p_.n.parcount, c_nodes_ + g, p_.sz.nstartval, p_.lv());
  // The count advances even when there is no room, so later blocks keep their numbers.
  t.splpar1(k_) = room ? static_cast<std::int32_t>(p_.n.parcount + 1) : 0;
  p_.n.parcount += c_nodes_ + g;
  // The type tells the four cases apart: 1 is full without an intercept, 2 full with one, 3 right
  // without, and 4 right with.
  t.spltype(k_) = static_cast<std::int32_t>(g + 2 * effect);
  // A hazard model read before may choose this spline through a REFVAR.
  if (p_.n.durrefvar && refcount_ > 0 && !strictnodes(p_, k_)) nodeorder(p_);
  // Only the first node is tested: nodes() refuses falling nodes, so a non-negative first node
  // makes all of them non-negative. The guard c_nodes_ > 0 is needed because with no nodes
  // splnode1 points past the list.
  if (effect == 1 && c_nodes_ > 0 && t.exprcode(t.splnode1(k_)) < 0) {
    p_.fail([](int ch) {
      writeline(ch, "ERROR: negative nodes do not make sense for a spline that operates only");
      writeline(ch, "after its starting moment, i.e., negative nodes may not be specified");
      writeline(ch, "in combination with \"EFFECT=right;\" in the definition of a spline.");
    });
  }
}

}  // namespace

// With zero or one node the loop does not run and the answer is true. A tie or a fall between any
// neighbours gives false.
bool strictnodes(const Pass2& p, std::int64_t k) {
  const std::int64_t first = p.t.splnode1(k), n = p.t.splnnode(k);
  for (std::int64_t i = first + 1; i < first + n; ++i)
    if (!(p.t.exprcode(i) > p.t.exprcode(i - 1))) return false;
  return true;
}

bool hasrefs(const Pass2& p, std::int64_t k) {
  // A spline has reference numbers when the first entry of its sublist in splref is not zero.
  return p.t.splref(refstart(0, k, p.lim.maxref, p.t.splref, p.lv())) != 0;
}

void nodeorder(const Pass2& p) {
  p.fail([](int ch) {
    writeline(ch, "ERROR: the nodes in a spline definition are not in increasing order.");
  });
}

namespace {

void SplineReader::name() {
  int first = 0, last = -1, eot = 0;
  nexttok(c_, first, last, eot);
  if (eot != 0) syntaxerr();
  const std::string tok = c_.text(first, last);
  // The length is tested before the ';' check, so a bare ';' never trips it. Unlike regressor set
  // names, which are cut, a longer name is refused.
  if (tok.size() > 12) {
    p_.fail([&](int ch) {
      writeline(ch, "ERROR: names of spline definitions may only be up to 12 characters.");
      writeline(ch, "The following name is too long: '" + tok + "'.");
    });
  }
  if (tok == ";") {
    name_ = std::string(unnamed12);
  } else {
    name_ = name12(tok);
    if (!kwmatch(c_, ";")) syntaxerr();
    if (dupname(name_, p_.t.splname, k_ - 1)) {
      p_.fail([](int ch) {
        writeline(ch, "ERROR: you assigned duplicate names to spline definitions.");
      });
    }
  }
  std::copy(name_.begin(), name_.end(), p_.t.splname.data() + 12 * (k_ - 1));
}

// The nodes, stored in exprcode after the words in use; they may not fall.
void SplineReader::nodes() {
  SpecTabs& t = p_.t;
  const std::int64_t used = p_.n.exprlen;
  // The room is the smaller of the table size and maxxnode, less the words in use. With no room, a
  // null buffer of capacity 0 is passed.
  const std::int64_t room = std::min<std::int64_t>(t.exprcode.size(), p_.lim.maxxnode) - used;
  int count = 0, err = 0;
  rdreallist(c_, room > 0 ? t.exprcode.data() + used : nullptr,
             static_cast<int>(std::max<std::int64_t>(room, 0)), count, err);
  if (err != 0) {
    // When the count passes maxxnode, limiterr is called before the syntax message.
    if (count + used > p_.lim.maxxnode)
      limiterr("maxxnode", count + used, p_.lim.maxxnode, p_.lv());
    syntaxerr();
  }
  // Equal neighbours are taken (a piece of length zero); a HAZARD MODEL
  // refuses them in its duration splines.
  for (std::int64_t i = used + 2; i <= used + count; ++i)
    if (t.exprcode(i) < t.exprcode(i - 1)) nodeorder(p_);
  t.splnnode(k_) = count;
  // This is set even for zero nodes, when it names the word just past the list.
  t.splnode1(k_) = static_cast<std::int32_t>(used + 1);
  // Later definitions append after the nodes.
  p_.n.exprlen = used + count;
  c_nodes_ = count;
  nodesread_ = true;
}

}  // namespace

// Each statement gets a fresh reader, so no state from an earlier spline carries over.
void defspline(Pass2& p) { SplineReader(p).read(); }

}  // namespace kez
