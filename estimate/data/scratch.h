// The scratch data set of prepared cases: the 26-word case header, the
// record of seven arrays that follows it, the packing of the class codes,
// the per-case work count, and the opening, writing and reading of the file
// on channel 13.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// The eight equation classes, in the order of the header's outcome counts.
// Index k - 1 of a per-class array is class k.
inline constexpr int neqclass = 8;
enum eqclass : int {
  clhazard = 1,
  cllogit = 2,    // logit, ordered logit
  clprobit = 3,   // probit, ordered probit, Tobit at a limit, multinomial-probit equations
  clcontin = 4,   // continuous, Tobit between the limits
  clbinom = 5,
  clnegbin = 6,
  clpoisson = 7,
  clmnl = 8       // one per multinomial-logit outcome
};

// What a case is to its observation.
enum caserole : int {
  rolesingle = 0,  // numerator case of an observation without denominator outcomes
  rolenumer = 1,   // numerator case followed by the observation's denominator case
  roledenom = -1,  // that denominator case
  roledenom2 = -2  // denominator case of an observation without numerator outcomes
};

// The case header, word k at w[k - 1].
struct ScrHead {
  std::array<std::int32_t, 26> w{};

  std::int32_t& id() { return w[0]; }
  std::int32_t id() const { return w[0]; }
  // Outcomes of class k (1 to 8).
  std::int32_t& ncls(int k) { return w[static_cast<std::size_t>(k)]; }
  std::int32_t ncls(int k) const { return w[static_cast<std::size_t>(k)]; }
  std::int32_t& mnleqs() { return w[9]; }  // multinomial-logit equations
  std::int32_t mnleqs() const { return w[9]; }
  std::int32_t& nintres() { return w[10]; }  // outcomes with an integrated residual
  std::int32_t nintres() const { return w[10]; }
  // 1-based start of storage group g (1 to 5) in casevals and in mapmoel.
  std::int32_t& valstart(int g) { return w[static_cast<std::size_t>(10 + g)]; }
  std::int32_t valstart(int g) const { return w[static_cast<std::size_t>(10 + g)]; }
  std::int32_t& nvals() { return w[16]; }
  std::int32_t nvals() const { return w[16]; }
  std::int32_t& work() { return w[17]; }
  std::int32_t work() const { return w[17]; }
  std::int32_t& mapstart(int g) { return w[static_cast<std::size_t>(17 + g)]; }
  std::int32_t mapstart(int g) const { return w[static_cast<std::size_t>(17 + g)]; }
  std::int32_t& nmap() { return w[23]; }
  std::int32_t nmap() const { return w[23]; }
  std::int32_t& role() { return w[24]; }
  std::int32_t role() const { return w[24]; }
  float weight() const { return std::bit_cast<float>(w[25]); }
  void setweight(float wt);
  // The number of outcomes T: the sum of the eight class counts.
  std::int64_t noutcomes() const {
    std::int64_t t = 0;
    for (int k = 1; k <= 8; ++k) t += w[static_cast<std::size_t>(k)];
    return t;
  }
};

// mode 1: packs the n x 8 matrix m (column k holding the codes -1..4 of
// class k, entry (k - 1) n + j) in place into its first n entries, eight
// base-6 digits per distribution with class 1 the most significant. mode 2
// unpacks n packed entries in place into the full matrix.
void pack6(int mode, int n, std::int32_t* m);

// What the per-case work count needs besides the header.
struct CaseShape {
  int ndist = 0;
  int depth = 1;                            // nesting depth, at least 1
  bool stdnormonly = true;                  // only the N(0,1) probit residual
  const std::int32_t* distdim = nullptr;    // ndist
  const std::int32_t* distcode = nullptr;   // ndist
  const std::int32_t* distdraws = nullptr;  // ndist
  const std::int32_t* distlevel = nullptr;  // 2 ndist: levels, then parents
  const std::int32_t* clscode = nullptr;    // ndist x 8 unpacked class codes
};

// The number of double words of evaluation work space the case needs. A
// class code other than -1, 0, 1 and 4 is an internal error.
std::int64_t casework(const ScrHead& h, const CaseShape& c, InfoLevels lv);

// Sets header word 18 to the case's work and raises the run's largest
// per-case work. A work count beyond 32 bits is refused like any work space
// that does not fit.
void casedims(ScrHead& h, const CaseShape& c, std::int64_t& maxwork, std::int64_t worksize,
              InfoLevels lv);

// True when the header is shaped as the writer writes one: counts and
// lengths not negative, group starts rising within their arrays, a known
// role and a finite weight not below 0.
bool isscrhead(const ScrHead& h);

// True when a scratch data set may be written under the name: nothing of
// that name exists, or an empty regular file, or one whose first record is a
// case header.
bool scrreplaceable(const std::string& name);

// Ends the run with its message when the named scratch file (blank: the
// anonymous one, never refused) may not be written: its name is too long,
// it is not a regular file or a new name where a file can be made (the
// open-failure message), it is one of the inputs, its owner may not write
// it, or it holds anything but a scratch data set.
void refusescratchfile(const std::string& name, const std::vector<std::string>& inputs);

// The named scratch file's open-failure message on the channels the levels
// choose, then the line cause when it is not empty (a failure of the
// machine: too many open files); the run ends with status 1.
[[noreturn]] void scratchopenerror(const std::string& name, InfoLevels lv,
                                   const std::string& cause = "");

// Opens channel 13 for the scratch data set: the file named, which the run
// judged and held at its command line (refusescratchfile), or, blank, an
// anonymous file that leaves nothing behind. A named file that no longer
// names the file held is not opened. Every failure ends the run after its
// message.
void opnscratch(const std::string& name, InfoLevels lv);

// The arrays of one case, in file order.
struct ScrArrays {
  Table<const std::int32_t> mapmoel;    // header word 24
  Table<const std::int32_t> distlevel;  // 2 ndist
  Table<const std::int32_t> drawcode;   // T
  Table<const std::int32_t> distdraws;  // ndist
  Table<const std::int32_t> intdimuse;  // integrated dimensions
  Table<const std::int32_t> clspacked;  // ndist packed class codes
  Table<const float> casevals;          // header word 17
};

// Writes one case: the header record, then the record of the seven arrays
// with their lengths taken from the header, ndist and the number of
// integrated dimensions. A write error ends the run after its message.
void wrscrcase(ScrHead& h, int ndist, int nintdim, const ScrArrays& a, InfoLevels lv);

// One case read back: the header and the words of its seven arrays.
struct ScrCase {
  ScrHead h;
  std::vector<std::int32_t> words;  // the integer arrays back to back
  std::vector<float> vals;          // casevals
  // Offsets of the integer arrays in words, in file order, and their end.
  std::array<std::size_t, 7> off{};
  // The record read last (kept so that reading case after case reuses it).
  std::vector<unsigned char> buf;
  Table<const std::int32_t> arr(int i) const;  // i = 1 .. 6 (not casevals)
};

// Reads the next case from channel ch: the header record, then the array
// record. A read error, the end of the file, or a record that does not have
// the length its header gives ends the run with the reader's message.
void rdscrcase(int ch, int ndist, int nintdim, ScrCase& c, InfoLevels lv);

}  // namespace kez
