// The report of a failed indirect reference: both sentences with the
// observation's context, the expression line with names, values and the
// value, the channels chosen by the info levels, and the end of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/channels.h"
#include "common/exprcode.h"
#include "common/runend.h"
#include "estimate/ctl/refvarerr.h"

namespace kez {
namespace {

const float refvarcode = exprcode1(), refopcode = exprcode2(), refendcode = exprcode5();

struct RefErrOut {
  int status = 0;
  std::string file, screen;
};

// A one-level structure of ID and REF1 (code 5); the record holds 1043 and 7.
// The list before the expression is the constant 7.
RefErrOut onelevelerr(int kind, int filelvl, int scrlvl, const char* w1, const char* w2) {
  RefErrOut o;
  const std::vector<std::string> names = {"ID      ", "REF1    "};
  const int count[] = {2}, first[] = {1}, b[] = {1}, nodetab[] = {1, 0};
  const std::vector<float> words = {7, refendcode, refvarcode, 5, refendcode};
  const std::vector<float> vals = {1043, 7};
  o.status = runprogram([&] {
    attachoutput(chout, &o.file);
    attachoutput(chscreen, &o.screen);
    refvarerr({kind, w1, w2},
              {0, 1043, 12, 1, b, 1, 1, nodetab, nullptr, 2, count, first,
               Table<const float>(vals.data(), 2), names.data()},
              {Table<const float>(words.data(), 5), 5, 3, 7.0f}, {filelvl, scrlvl});
    return 0;
  });
  resetstdchannels();
  return o;
}

TEST(RefVarErr, NoDefinedReferenceNumber) {
  RefErrOut o = onelevelerr(1, 5, 3, "parameter", "parameter");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.file,
            "ERROR: the reference value of an indirectly referenced parameter cannot\n"
            "be matched to any defined parameter.  The reference variable is (obs=12,\n"
            "ID=1043):\n"
            "REF1 = 7\n");
  EXPECT_EQ(o.screen, o.file);
  // The object words of a residual, blank-padded as a caller may hold them.
  o = onelevelerr(1, 1, 0, "residual                        ", "distribution dimension   ");
  EXPECT_EQ(o.file,
            "ERROR: the reference value of an indirectly referenced residual cannot\n"
            "be matched to any defined distribution dimension.  The reference\n"
            "variable is (obs=12, ID=1043):\n"
            "REF1 = 7\n");
  EXPECT_TRUE(o.screen.empty());
}

TEST(RefVarErr, NotAnInteger) {
  // A two-level structure: level 1 ID and R0, level 2 _branch2 and R1
  // (code 12); branch 2 of the record holds R1 = 5, and R1/2 gives 2.5.
  RefErrOut o;
  const std::vector<std::string> names = {"ID      ", "R0      ", "_branch2", "R1      "};
  const int count[] = {2, 2}, first[] = {1, 3}, b[] = {1, 2}, nodetab[] = {1, 2, 2, 0};
  const int row[] = {4};
  const std::vector<float> words = {refvarcode, 12, refopcode, 42, 2, refendcode};
  const std::vector<float> vals = {1043, 0, 0, 3, 0, 5};
  o.status = runprogram([&] {
    attachoutput(chout, &o.file);
    attachoutput(chscreen, &o.screen);
    refvarerr({2, "threshold", "parameter or vector"},
              {2, 1043, 12, 2, b, 2, 2, nodetab, row, 4, count, first,
               Table<const float>(vals.data(), 6), names.data()},
              {Table<const float>(words.data(), 6), 6, 1, 2.5f}, {0, 3});
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.file.empty());
  EXPECT_EQ(o.screen,
            "ERROR: the reference value of an indirectly referenced threshold is not\n"
            "an integer (data structure=2, obs=12, ID=1043, branch=1-2): \n"
            "R1/2 = 5/2 = 2.5\n");
}

TEST(RefVarErr, SilentAndFaultyCalls) {
  // Both levels 0: nothing is written, and the run still ends.
  RefErrOut o = onelevelerr(1, 0, 0, "parameter", "parameter");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.file.empty() && o.screen.empty());
  // Only kinds 1 and 2 exist.
  o = onelevelerr(3, 5, 3, "parameter", "parameter");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.screen,
            "\nERROR:  the program detected an internal bug.\n"
            "Please report this problem to technical support.\n");
  EXPECT_EQ(o.file, o.screen);
}

}  // namespace
}  // namespace kez
