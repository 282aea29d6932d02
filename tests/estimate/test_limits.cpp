// Limits: their defaults from the data set's dimensions, and the report of a
// limit that has been exceeded, with its echo of the control line.
#include <gtest/gtest.h>

#include <sstream>

#include "common/ctlcursor.h"
#include "estimate/ctl/limits.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

using testutil::runctl;

// The expected pairs follow twice maxr with a floor of 5000 (2500 and 0 both give 5000) and a
// ceiling of the largest 32-bit value, so 2000000000 does not overflow into a negative vdimmax.
TEST(Limits, Defaults) {
  struct {
    std::int64_t maxr;
    std::int32_t vdimmax;
  } const t[] = {{2600, 5200}, {1000, 5000}, {2500, 5000}, {0, 5000},
                 {2000000000, 2147483647}};
  for (const auto& k : t) {
    Limits l;
    // A non-zero value set before the call must come back as 0, which shows that limitdefaults
    // overwrites maxmspl rather than keeping what the caller left there.
    l.maxmspl = 7;
    limitdefaults(l, k.maxr);
    EXPECT_EQ(l.vdimmax, k.vdimmax) << k.maxr;
    EXPECT_EQ(l.maxmeno, 1000);
    EXPECT_EQ(l.maxnmapmoel, 5000);
    EXPECT_EQ(l.maxdraws, 100);
    EXPECT_EQ(l.maxds, 4000);
    EXPECT_EQ(l.maxfreqcat, 20);
    EXPECT_EQ(l.maxstatvar, 100);
    EXPECT_EQ(l.maxnode, 100);
    EXPECT_EQ(l.maxref, 300);
    EXPECT_EQ(l.maxxnode, 5000);
    EXPECT_EQ(l.maxmspl, 0);
  }
}

TEST(LimitErr, ReferenceNumbersAfterTheControlLine) {
  // The two calls to nextline advance past the DEFINE line, so the echo is the second control
  // line, REF = 1 2 3;.
  auto r = runctl("DEFINE PARAMETER b;\nREF = 1 2 3;\n", [] {
    CtlLine c(chctl);
    nextline(c);
    nextline(c);
    // The arguments are the key, the value needed (312, shown as n>=312) and the current limit
    // (300). In this file's cases a zero first entry of the pair leaves the file empty and a zero
    // second entry leaves the screen empty; here both are non-zero.
    limiterr("maxref", 312, 300, {5, 3});
  });
  EXPECT_EQ(r.status, 1);
  const std::string expect =
      "\n"
      "REF = 1 2 3;\n"
      "\n"
      "ERROR:  the maximum number of reference numbers (300) is exceeded. \n"
      "Remedy:  specify \"OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = n;\"\n"
      "(where n>=312) in the control file.\n";
  // The file and the screen receive identical text, echo included.
  EXPECT_EQ(r.file, expect);
  EXPECT_EQ(r.screen, expect);
}

// Every key: the sentence that the lines hold, each line at most 72 long;
// the echo only for the keys that show the control line, and only while the
// control text is open.
TEST(LimitErr, EveryKey) {
  // The echo flag marks the keys whose report repeats the control line; the others start with a
  // bare newline.
  struct {
    const char* key;
    bool echo;
    std::string sentence;
  } const t[] = {
      {"vdimmax", false,
       "ERROR:  the maximum scratch data space (10) is exceeded.  Remedy:  specify \"OPTION "
       "MAXIMUM SCRATCH DATA SPACE = n;\" (where n>=12) in the control file."},
      {"maxdraws", true,
       "ERROR:  the maximum number of residual draws (10) is exceeded.  Remedy: specify "
       "\"OPTION MAXIMUM NUMBER OF RESIDUAL DRAWS = n;\" (where n>=12) in the control file."},
      {"maxmeno", true,
       "ERROR:  the maximum model specification space (10) is exceeded.  Remedy:  specify "
       "\"OPTION MAXIMUM SPECIFICATION SPACE = n;\" (where n>=12) in the control file."},
      {"maxnmapmoel", false,
       "ERROR:  the maximum model space (10) is exceeded.  Remedy:  specify \"OPTION MAXIMUM "
       "MODEL SPACE = n;\" (where n>=12) in the control file."},
      {"maxref", true,
       "ERROR:  the maximum number of reference numbers (10) is exceeded.  Remedy:  specify "
       "\"OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = n;\" (where n>=12) in the control file."},
      {"maxxnode", true,
       "ERROR:  the maximum number of user-define constants (10) is exceeded.  Remedy:  "
       "specify \"OPTION MAXIMUM NUMBER OF USER-DEFINED CONSTANTS = n;\" (where n>=12) in the "
       "control file."},
      {"maxnode", false,
       "ERROR:  the maximum number of nodes in all combined duration splines of any one "
       "hazard spell (10) is exceeded.  Remedy:  specify \"MAXIMUM NUMBER OF HAZARD BASELINE "
       "NODES = n;\" (where n>=12) in the control file."},
      {"maxds", false,
       "ERROR:  the maximum space allocated to store derivatives of the baseline survivor "
       "function where respect to all spline slopes (10), has been exceeded.  Remedy:  "
       "specify \"OPTION MAXIMUM HAZARD BASELINE SPACE = n;\" (where n>=12) in the control "
       "file."},
      {"maxmspl", false,
       "ERROR: the maximum number of duration splines in any one hazard module (10) has been "
       "exceeded.  Remedy:  specify \"OPTION MAXIMUM NUMBER OF HAZARD MODEL SPLINES = n;\" "
       "(where n>=12) in the control file."},
  };
  for (const auto& k : t) {
    for (bool open : {true, false}) {
      auto r = runctl("MODEL line;\n", [&] {
        CtlLine c(chctl);
        nextline(c);
        // Once the control channel is closed, even the keys with echo print no control line.
        if (!open) closech(chctl);
        // Trailing blanks on the key must still select its message rather than the internal-bug
        // report.
        limiterr(std::string(k.key) + "    ", 12, 10, {0, 1});
      });
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.file, "");
      // The heading for the closed case and for keys without echo is a single newline.
      std::string head = k.echo && open ? "\nMODEL line;\n\n" : "\n";
      ASSERT_EQ(r.screen.substr(0, head.size()), head) << k.key;
      // The lines hold the sentence's words in order (the breaks take
      // blanks, and a number too long for its line starts the next one).
      std::istringstream in(r.screen.substr(head.size()));
      std::string line, got, want;
      while (std::getline(in, line)) {
        // Each wrapped line must be no longer than 72 characters.
        EXPECT_LE(line.size(), 72u) << k.key;
        // Dropping every blank makes the comparison depend only on the words and their order, not
        // on where the lines break.
        for (char ch : line)
          if (ch != ' ') got += ch;
      }
      for (char ch : k.sentence)
        if (ch != ' ') want += ch;
      EXPECT_EQ(got, want) << k.key;
    }
  }
}

TEST(LimitErr, UnknownKeyIsAnInternalFault) {
  // An uppercase spelling, a real limit with no message ("maxstatvar") and an empty key all count
  // as unknown.
  for (const char* key : {"MAXREF", "maxstatvar", ""}) {
    auto r = runctl("x;\n", [&] { limiterr(key, 1, 0, {0, 1}); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("ERROR:  the program detected an internal bug."), std::string::npos)
        << key;
  }
}

TEST(LimitErr, OutputFileOnly) {
  auto r = runctl("DEFINE SPLINE s;\n", [] {
    CtlLine c(chctl);
    nextline(c);
    limiterr("maxmeno", 1004, 1000, {5, 0});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "");
  // The 19 characters are the leading newline, the 16-character control line with its newline, and
  // the blank line that follows.
  EXPECT_EQ(r.file.substr(0, 19), "\nDEFINE SPLINE s;\n\n");
}

}  // namespace
}  // namespace kez
