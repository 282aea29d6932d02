// DEFINE NORMAL DISTRIBUTION: a residual of one or more dimensions with its
// standard deviations and correlations, optionally tied by RESTRICTIONS or
// searched through a Cholesky factor; and what every distribution's
// statement shares: the NAME clauses of its dimensions with their reference
// numbers.
#pragma once

#include <cstdint>
#include <functional>

#include "common/ctlcursor.h"
#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/pass2.h"

namespace kez {

// Reads the statement from the column after "NORMal DISTribution;" up to
// its last ';': "DIM=" d first, then NAME (d times), NUMber of INTegration
// POINTS, RESTRICTIONS and SEARCH=CHOLESKY clauses in any order. The
// distribution takes the next block of parameters. Every error ends the run.
void defnormal(Pass2& p);

// Sets the d x d covariance pattern (column by column) to the unrestricted
// one: element (j, i), j >= i, holds m i + j; then the first word is 0, the
// mark of a pattern without restrictions.
void defpattern(Table<std::int32_t> pattern, std::int64_t n, std::int64_t m);

// Reads one element of a restriction: "Sigma(" n ")" gives i = j = n,
// "Rho(" a b ")" gives i = min(a, b), j = max(a, b) (a and b different, both
// at most d). Indices below 1 and anything else set err.
void rdsigmarho(std::int64_t& i, std::int64_t& j, std::int64_t d, CtlLine& c, int& err);

// Reads the restriction chains of one RESTRICTIONS clause up to its ';' into
// the distribution's pattern (made by defpattern), lowering npar by one for
// every element tied. Every element of a chain is tied to the chain's first
// element, which must be free and may not be tied itself later; an element
// is tied at most once. Every error ends the run with the restriction
// message.
void rdrestrict(std::int64_t d, Table<std::int32_t> pattern, std::int64_t& npar, CtlLine& c,
                InfoLevels lv);

// Writes the domain codes of a normal distribution's parameters into codes
// (one per parameter, in parameter order): with the Cholesky search 5 for
// the d standard deviations and 0 for the correlations; otherwise 1 for each
// free standard deviation, then 2 for each free correlation. pattern is the
// distribution's covariance pattern, or empty without one. Returns the
// number of codes written.
std::int64_t freeelems(std::int64_t d, Table<std::int32_t> codes, bool cholesky,
                       Table<const std::int32_t> pattern);

// ---- The dimensions of a distribution --------------------------------------

// The dimensions of all distributions are numbered on in definition order;
// each has a name (dimname) and a reference sublist (distref).
struct DimNames {
  std::int64_t named = 0;  // index of the last dimension named so far
  std::int64_t last = 0;   // index of the distribution's last dimension
  std::int64_t ref = 0;    // next free word of distref
};

// The dimensions of distribution k of dimension d: the first follows those
// of distributions 1 to k - 1; distribution k's reference part begins after
// the (k - 1)-th -1 of distref. Dimensions that the first pass did not count
// are an internal fault.
DimNames dimnames(Pass2& p, std::int64_t k, std::int64_t d);

// Reads the rest of a NAME clause after "NAME =": an empty name ("(noname)")
// or a name (its first 12 characters, new among all dimensions so far), the
// ';', and a REFerence clause when one follows directly; an empty name needs
// one. A NAME clause beyond the distribution's dimensions, or any other
// fault, calls syntax; a name given before calls duplicate. Both end the run.
void rddimname(Pass2& p, DimNames& dn, const std::function<void()>& syntax,
               const std::function<void()>& duplicate);

// Ends the distribution's reference part: the 0 after its last sublist
// becomes -1.
void enddimnames(Pass2& p, const DimNames& dn);

}  // namespace kez
