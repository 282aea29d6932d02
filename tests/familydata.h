// Test data: five families (region, income, a weight wt, z), their
// children (age, girl, binary y, x, a weight w, a, b, a censoring mark
// cens, a spell from start to stop, an ordered grade, a choice of three, a
// binary g, a count k) and the children's visits (month, weight), for the
// fuzz harness of kez and the runs that must end on them.
#pragma once

namespace kez::testutil {

// kezprep's variables of the three levels.
inline constexpr const char* familylevels =
    "LEVEL 1 VAR = region income wt z;\n"
    "LEVEL 2 VAR = age girl y x w a b cens start stop grade choice g k;\n"
    "LEVEL 3 VAR = month weight;\n";

// The raw records.
inline constexpr const char* familyraw =
    "1001 2  1 30000 1.0 0.5   4 1 1 0.3 1.0 0.2 -0.1 0 0 2.5 1 1 1 2   3 12 3 18\n"
    "1001 1  1 30000 1.0 0.5   6 0 0 -0.4 2.0 1.1 0.7 1 1 3.0 2 2 0 0   5 20\n"
    "1002 1  2 41000 0.5 -1.2  2 1 1 1.2 1.0 -0.3 0.4 0 0 1.5 3 3 1 3   7 11\n"
    "1003 2  1 25000 2.0 0.1   5 0 0 -1.0 1.0 0.6 -0.9 1 0.5 4.0 1 2 0 1   2 9 4 10\n"
    "1003 1  1 25000 2.0 0.1   8 1 1 0.8 0.5 -1.4 1.3 0 0 2.0 2 3 1 4   6 14\n"
    "1004 1  3 52000 1.5 -0.3  3 0 1 -0.2 1.5 0.9 0.2 1 0.2 1.0 3 1 0 1   1 8\n"
    "1005 1  2 33000 0.8 0.9   7 1 0 0.5 1.0 -0.7 -0.5 0 1 3.5 1 1 1 0   9 16\n";

}  // namespace kez::testutil
