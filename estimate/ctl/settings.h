// The run settings, the limits and the counts of the first pass: values the
// main sequence of the estimation program holds for the whole run and hands
// down by reference to the control-file readers, the data pass and the
// estimation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kez {

// The words of the option record `outopts`, by what each one holds: the two
// info levels, then eight yes/no switches (1 on).
enum class OutOpt : std::size_t {
  fileinfolvl,  // FILE INFO LEVEL
  scrinfolvl,   // SCREEN INFO LEVEL
  gradcheck,    // GRADIENTCHECK
  hessian,      // HESSIAN matrix
  varcov,       // VARIANCE-COVARIANCE MATRIX
  corrmat,      // CORRELATION MATRIX
  tableformat,  // TABLE FORMAT
  startformat,  // STARTING VALUE FORMAT
  huber,        // HUBER
  numse,        // NUMERICAL STANDARD ERRORS
};
using OutOpts = std::array<std::int32_t, 10>;

inline std::int32_t& outopt(OutOpts& o, OutOpt k) { return o[static_cast<std::size_t>(k)]; }
inline std::int32_t outopt(const OutOpts& o, OutOpt k) { return o[static_cast<std::size_t>(k)]; }
// Whether the switch k is on.
inline bool outon(const OutOpts& o, OutOpt k) { return outopt(o, k) == 1; }

// The four convergence criteria, in the order of their thresholds.
enum class Crit : std::size_t {
  wgn,  // weighted gradient norm
  rfi,  // relative function improvement
  gn,   // gradient norm
  rpc,  // relative parameter change
};
// One value per criterion: the thresholds of the settings, or the values
// the optimiser finds at an iterate.
using CritValues = std::array<double, 4>;

inline double& crit(CritValues& v, Crit k) { return v[static_cast<std::size_t>(k)]; }
inline double crit(const CritValues& v, Crit k) { return v[static_cast<std::size_t>(k)]; }

// The eight words of the criteria as the report reads them: the thresholds,
// then the values at the last iterate.
using CritWords = std::array<double, 8>;

inline double critthreshold(const CritWords& w, Crit k) { return w[static_cast<std::size_t>(k)]; }
inline double critvalue(const CritWords& w, Crit k) { return w[4 + static_cast<std::size_t>(k)]; }
inline CritWords critwords(const CritValues& thresholds, const CritValues& values) {
  CritWords w{};
  for (std::size_t k = 0; k < 4; ++k) {
    w[k] = thresholds[k];
    w[4 + k] = values[k];
  }
  return w;
}

// The words of `steprange`.
enum class StepWord : std::size_t {
  lowexp,    // lowest exponent of 2 of the steps tried
  highexp,   // highest exponent of 2 of the steps tried
  savestep,  // SAVE STEP: the search starts from the last accepted step
};
using StepRange = std::array<std::int32_t, 3>;

inline std::int32_t& stepword(StepRange& r, StepWord k) { return r[static_cast<std::size_t>(k)]; }
inline std::int32_t stepword(const StepRange& r, StepWord k) {
  return r[static_cast<std::size_t>(k)];
}

// Settings that the OPTION statements change. Word k of a record is element
// k - 1 of its array; the accessors below name the words. They are read-only
// once the control file has been read.
struct RunSettings {
  // Thresholds of WGN, RFI, GN and RPC (-1.0: not used). The values of the
  // criteria at an iterate are the optimiser's own.
  CritValues convcrit{};
  // Lowest and highest exponent of 2 of the steps tried; SAVE STEP flag.
  StepRange steprange{};
  int fileinfolvl = 5;  // FILE INFO LEVEL
  int scrinfolvl = 3;   // SCREEN INFO LEVEL
  int optversion = 2;   // syntax version, 1 or 2
  // FILE INFO LEVEL, SCREEN INFO LEVEL, GRADIENTCHECK, HESSIAN, VARIANCE-
  // COVARIANCE MATRIX, CORRELATION MATRIX, TABLE FORMAT, STARTING VALUE
  // FORMAT, HUBER, NUMERICAL STANDARD ERRORS.
  OutOpts outopts{};
  std::int32_t obslimit = 0;      // observations to read; 0 all
  std::int32_t useid = 0;         // ID n, -n for IDs up to n; 0 all
  std::int32_t useobs = 0;        // observation n, -n for 1 to n; 0 all
  std::int32_t proficiency = 1;   // 1 NOVICE, 2 MEDIUM, 3 EXPERT, 4 GURU
  std::int32_t sparsity = 1;
  std::int32_t numsearch = 0;
  std::int32_t maxiter = 40;
  std::int32_t weightvar = 0;     // level-1 variable index; negative normalised
  std::int32_t check99999 = 1;
  std::int32_t ensurepdflag = 1;
  int debugflag = 0;              // 1 when an info level is 5 or more
  std::string runtitle = std::string(80, ' ');
  std::string scratchfile = std::string(128, ' ');  // blank: anonymous
  std::string gridfile = std::string(128, ' ');     // blank: none
  // The control file as named on the command line, for the messages about
  // the file as a whole.
  std::string ctlname;

  std::int32_t& outopt(OutOpt k) { return kez::outopt(outopts, k); }
  std::int32_t outopt(OutOpt k) const { return kez::outopt(outopts, k); }
  bool outon(OutOpt k) const { return kez::outon(outopts, k); }
  double& threshold(Crit k) { return crit(convcrit, k); }
  double threshold(Crit k) const { return crit(convcrit, k); }
  std::int32_t& step(StepWord k) { return stepword(steprange, k); }
  std::int32_t step(StepWord k) const { return stepword(steprange, k); }
};

// Limits that size tables not sized by the statements themselves, raised by
// OPTION MAXIMUM statements.
struct Limits {
  std::int32_t maxmeno = 0;      // words of the model-equation code
  std::int32_t maxnmapmoel = 0;  // mapped element list of one case
  std::int32_t maxds = 0;        // derivatives of a baseline survivor function
  std::int32_t vdimmax = 0;      // scratch data space of one observation
  std::int32_t maxfreqcat = 0;   // frequency categories of the data summary
  std::int32_t maxdraws = 0;     // distinct residual draws of a case
  std::int32_t maxstatvar = 0;   // variables of the summary statistics
  std::int32_t maxnode = 0;      // nodes of the duration splines of a spell
  std::int32_t maxref = 0;       // entries of one reference-number list
  std::int32_t maxxnode = 0;     // words of compiled expressions and constants
  std::int32_t maxmspl = 0;      // duration splines of one hazard model
};

// The counts of the first pass, from which the second pass sizes the
// statement tables. Kept in 64 bits: they come from the user's numbers.
struct SpecSize {
  std::int64_t nmodel = 0;     // MODEL statements
  std::int64_t ndist = 0;      // distributions
  std::int64_t nregset = 0;    // regressor sets
  std::int64_t nparname = 0;   // PARAMETER, VECTOR and MATRIX definitions
  std::int64_t nspline = 0;    // splines
  std::int64_t nstartval = 0;  // STARTING VALUES entries
  std::int64_t nparext = 0;    // nstartval plus the elements of every matrix
  std::int64_t ngrid = 0;      // entries with GRID(min,max,num)
  std::int64_t maxdim = 0;     // largest dimension of a distribution
  std::int64_t sumdim = 0;     // sum of the dimensions d
  std::int64_t sumdim2 = 0;    // sum of d^2
  std::int64_t sumdim4 = 0;    // sum of d^4 (held at the largest 64-bit value)
};

}  // namespace kez
