// DEFINE FINITE MIXTURE DISTRIBUTION; [DIM = 1;] [FORM = ASYMMETRIC;]
// POINTS = vector; WEIGHTS = vector; NAME = [name]; [REF = n ...;]
#include "estimate/ctl/defmixture.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defmsgs.h"
#include "estimate/ctl/defframe.h"
#include "estimate/ctl/defnormal.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/ctl/restrict.h"

namespace kez {

namespace {

class MixtureReader {
 public:
  explicit MixtureReader(Pass2& p) : p_(p), c_(p.c) {}
  void read();

 private:
  [[noreturn]] void syntaxerr() {
    p_.fail([](int ch) { mixturesyntax(ch); });
  }
  [[noreturn]] void duperr() {
    p_.fail([](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR in FINITE MIXTURE DISTRIBUTION definition.");
      writeline(ch, "You assigned duplicate residual names.");
    });
  }
  std::int64_t vector(std::string_view what);

  Pass2& p_;
  CtlLine& c_;
};

void MixtureReader::read() {
  SpecTabs& t = p_.t;
  const int fl = p_.fl(), sl = p_.sl();
  // 1. The distribution's number; it owns no parameters.
  const std::int64_t k = nextdef(p_.n.dists, p_.sz.ndist, {fl, sl});
  t.distdim(k) = 1;
  t.distcode(k) = distmixture;
  t.distrestr(k) = 0;
  t.distpar1(k) = 0;
  t.distnpar(k) = 0;
  DimNames dn = dimnames(p_, k, 1);
  // 2. The clauses, in any order; each vector once.
  const auto syntax = [this] { syntaxerr(); };
  const auto dup = [this] { duperr(); };
  std::int64_t vp = 0, vw = 0;
  for (;;) {
    if (kwmatch(c_, "DIMension=")) {
      std::int32_t d = 0;
      int err = 0;
      rdinttok(c_, d, err);
      if (err != 0 || d != 1 || !kwmatch(c_, ";")) syntaxerr();
    } else if (kwmatch(c_, "NAME =")) {
      rddimname(p_, dn, syntax, dup);
    } else if (kwmatch(c_, "POINTS=")) {
      if (vp != 0) syntaxerr();
      vp = vector("support points");
    } else if (kwmatch(c_, "WEIGHTS=")) {
      if (vw != 0) syntaxerr();
      vw = vector("weights");
    } else if (kwmatch(c_, "FORM=")) {
      if (!kwmatch(c_, "ASYMmetric;")) {
        p_.fail([](int ch) {
          writeline(ch, "ERROR:  only asymmetric finite mixtures are currently supported.");
        });
      }
    } else {
      break;
    }
  }
  // 3. The one dimension named; 4. both vectors given.
  if (dn.named != dn.last) syntaxerr();
  enddimnames(p_, dn);
  if (vp == 0 || vw == 0) syntaxerr();
  // 5. One weight fewer than points: they add up to one.
  const std::int64_t np = t.pvmdim(vp), nw = t.pvmdim(vw);
  if (np != nw + 1) {
    p_.fail([np, nw](int ch) {
      msg4int(ch, 72, true,
              "ERROR in the definition of a finite mixture distribution.  The vectors with "
              "mixture points and weights have dimensions ",
              np, " and ", nw,
              ", respectively.  However, since weights are restricted to add up to one, there "
              "may only be ",
              np, "-1=", np - 1, " weights.");
    });
  }
  // The codes name both vectors; a model too large for them to do so is
  // refused rather than given codes that name other definitions.
  std::int32_t code = 0, par1 = 0;
  if (!encmixture({vp, vw}, code) || !encmixpar1({t.pvmpar1(vp), t.pvmpar1(vw)}, par1))
    syntaxerr();
  t.distcode(k) = code;
  t.distpar1(k) = par1;
  t.intpoints(dn.last) = static_cast<std::int32_t>(np);
}

// The rest of a POINTS= or WEIGHTS= clause: a vector defined before, whose
// elements increase (a single weight need not). Returns its definition
// number.
std::int64_t MixtureReader::vector(std::string_view what) {
  const SpecTabs& t = p_.t;
  int first = 0, last = -1, eot = 0;
  nexttok(c_, first, last, eot);
  if (eot != 0) syntaxerr();
  const std::string tok = c_.text(first, last);
  if (!kwmatch(c_, ";")) syntaxerr();
  // Among the PARAMETER, VECTOR and MATRIX definitions read so far; a
  // matrix is not a vector.
  const std::int64_t v = findname12tab(tok, t.pvmname, p_.n.pardefs);
  if (v == 0 || t.pvmdim(v) < 1 || t.pvmdim(v) > p_.sz.nstartval) {
    p_.fail([&tok](int ch) { writeline(ch, "ERROR:  vector '" + tok + "' not defined."); });
  }
  const std::int64_t par1 = t.pvmpar1(v);
  if (par1 < 1 || par1 > t.parmrange.size()) bugstop(p_.lv());
  const bool points = what == "support points";
  if (t.parmrange(par1) != domincr1 && (points || t.pvmdim(v) > 1)) {
    p_.fail([&tok, what](int ch) {
      writeline(ch, "ERROR:  the vector used for " + std::string(what) + " in a finite mixture");
      writeline(ch, "distribution (" + tok + ") must be strictly increasing.");
      writeline(ch, "Specify option \"INCREASING;\" in the vector definition.");
    });
  }
  return v;
}

}  // namespace

void defmixture(Pass2& p) { MixtureReader(p).read(); }

}  // namespace kez
