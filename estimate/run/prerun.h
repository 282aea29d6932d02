// The head of the output file, written once after the data pass: the title
// and version boxes with the run's files and convergence rule, the data
// structures with the observation and outcome counts, the weighting
// sentence, the echo of the statements, the parameter counts and the
// starting values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/settings.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/data/datasummary.h"

namespace kez {

// The run's files and dates for the header.
struct RunHead {
  int versioncode = 2095;
  std::string ctlname;     // the control file
  std::string dsname;      // the data set
  std::string startdate;   // 24 characters
  std::string createdate;  // the data set's, 24 characters
  int creatorver = 209;    // kezprep's version code in hundredths
  int nlev = 1;            // levels of the data
  std::vector<std::string> lev1names;  // names of the level-1 variables
};

// The head of the report, and what it needs of the statement tables:
// n parameters, ngrid GRID entries, the largest distribution dimension.
// Reserves one 4-byte cell of the work space, borrows the names matrix of
// the echo after it (wsfull when it does not fit) and writes the head. The
// statement tables are only read: nothing the likelihood reads changes. The
// echo may turn the summary's statistics records into means in place.
void prerunrep(WorkSpace& ws, const RunSettings& set, const RunHead& head, DataSummary& d,
               const SpecTabs& t, std::int32_t n, std::int64_t ngrid, std::int64_t maxdim);

// The head itself, with the names matrix of the echo (maxdim x maxdim names
// of 8 characters).
void prerunwrite(const RunSettings& set, const RunHead& head, DataSummary& d,
                 const SpecTabs& t, std::int32_t n, std::int64_t ngrid, std::int64_t maxdim,
                 Table<char> namesmat);

// The title box, the version box, the files and the convergence rule.
void outheader(int versioncode, int creatorver, InfoLevels lv,
               const std::array<double, 4>& thr, const std::string& ctlname,
               const std::string& dsname, const std::string& title, const std::string& startdate,
               const std::string& createdate);

// The version box; a version code other than the program's is a fault.
void writebanner(int ch, int versioncode, InfoLevels lv);

// The frequency table of data structures (with debugflag, several levels and
// numbered structures) and the sentence with the observation and outcome
// counts. anyden: some model has denominator outcomes.
void obscount(const DataSummary& d, bool anyden, int nlev, int ch, int debugflag, InfoLevels lv);

// The factor of the case weights: 1, or with a normalised weight variable
// (weightvar < 0) the observations used divided by the sum of weights.
float wtscale(const DataSummary& d, std::int32_t weightvar);

// For each destination: obscount, then the weighting sentence. weightvar: 0
// none, k a level-1 variable, -k the same normalised. Weights of the
// observations used that sum to 0 stop the run there, naming the variable.
void wtreport(const DataSummary& d, bool anyden, int nlev, std::int32_t weightvar,
              const std::vector<std::string>& lev1names, int debugflag, InfoLevels lv);

// The parameter counts and the starting values. gridreal: g minima, then g
// maxima; gridint: g parameter numbers, then g numbers of points.
void writestart(std::int64_t g, std::int32_t n, Table<const std::int32_t> tfmask,
                Table<const char> parname, Table<const double> gridreal,
                Table<const double> parval, Table<const std::int32_t> gridint,
                Table<const std::int32_t> parmrange, InfoLevels lv);

}  // namespace kez
