// The summary statistics of the echo: frequency tables and moments rows of
// the data pass's records, the per-model blocks (hazard brackets, ordered
// outcomes, Tobit outcome types, further variables) and their stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "estimate/ctl/modelframe.h"
#include "tests/estimate/test_echoworld.h"

namespace kez {
namespace {

using testutil::CtlRun;
using testutil::EchoWorld;

// One prtstats call on a record of n slots, captured.
CtlRun stats(const std::string& label, int width, std::vector<float> val,
             std::vector<std::int32_t> cnt, int mode) {
  // runctl captures what the lambda writes. val and cnt are taken by reference, so their buffers
  // live through the call. The slot count passed on is val.size(), and the count column is read at
  // the same slots, so callers give both vectors the same length.
  return testutil::runctl("", [&] {
    prtstats(chout, {label, width}, val.data(), cnt.data(), static_cast<std::int64_t>(val.size()),
             mode, {1, 1});
  });
}

// Frequency records hold (value, count) pairs in any slot order. The table sorts them by value,
// and each percent is a count over the total of the counted slots.
TEST(EchoStats, FrequencyTableInIncreasingOrder) {
  // Slots 4 and 5 are free (-99999 with count 0) and are skipped. The rows come out as 0, 1, 2
  // with counts 3, 2 and 5, so the total is 10 and 3/10 prints 30.00.
  const CtlRun r = stats("outcome", 8, {2, 0, 1, -99999, -99999}, {5, 3, 2, 0, 0}, 1);
  EXPECT_EQ(r.file,
            "\n"
            "       outcome |       Freq.    Percent\n"
            "   ------------+------------------------\n"
            "             0 |          3       30.00\n"
            "             1 |          2       20.00\n"
            "             2 |          5       50.00\n"
            "   ------------+------------------------\n"
            "         Total |         10      100.00\n");
  // A value that is not whole goes through the number writer; a variable's
  // name keeps its eight characters; a full record has no free slot.
  const CtlRun v = stats("X       ", 8, {0.5, 1, 2.25}, {1, 3, 2}, 3);
  // Mode 3 with an eight-character name: the total is 1+3+2 = 6, so 1/6 prints 16.67 and 2/6
  // prints 33.33. Every slot holds a value, so no free slot ends the record.
  EXPECT_EQ(v.file,
            "\n"
            "      X        |       Freq.    Percent\n"
            "   ------------+------------------------\n"
            "           0.5 |          1       16.67\n"
            "             1 |          3       50.00\n"
            "          2.25 |          2       33.33\n"
            "   ------------+------------------------\n"
            "         Total |          6      100.00\n");
  // The value -99999 counted is a category, not a free slot.
  const CtlRun m = stats("outcome", 8, {-99999, 1, -99999}, {2, 2, 0}, 1);
  // Only the first -99999 carries a count; the third, with count 0, is the free slot. The total is
  // 2+2 = 4, so each category prints 50.00. find is used because only these rows matter.
  EXPECT_NE(m.file.find("        -99999 |          2       50.00\n"), std::string::npos) << m.file;
  // The total counts only slots with a count, so the free -99999 adds nothing.
  EXPECT_NE(m.file.find("         Total |          4      100.00\n"), std::string::npos);
}

// The count column of a moments record whose values are val: the state and
// the running mean and sum of squared deviations that the sums give.
std::vector<std::int32_t> momcnt(const std::vector<float>& val) {
  // Slots after the first stay 0 unless momstore writes them.
  std::vector<std::int32_t> cnt(val.size(), 0);
  // -2 in the first count marks the record as moments, with val laid out as count, sum, sum of
  // squares, minimum and maximum.
  cnt[0] = -2;
  // The guard keeps a count of 0 or below, such as the never-fed -99999, from dividing; the mean
  // is then 0.
  const double n = val[0], mean = n > 0 ? val[1] / n : 0.0;
  // The second value is the sum of squared deviations, sumsq - mean*sum. For {4, 10, 30, 1, 4}:
  // mean 2.5, 30 - 25 = 5, variance 5/3, deviation 1.290994. Records under five slots get only the
  // -2 state.
  if (val.size() >= 5) momstore(cnt.data(), {mean, val[2] - mean * val[1]});
  return cnt;
}

TEST(EchoStats, MomentsRows) {
  struct Case {
    std::vector<float> val;
    const char* row;
  };
  // {4, 10.5, 30.25, ...} gives mean 10.5/4 = 2.625 and deviations 30.25 - 27.5625 = 2.6875; over
  // 3 and rooted, that is .9464847, printed without its leading zero. In {3, 100, 7, 2, 2} the
  // sums alone would give a mean near 33, but the equal minimum and maximum decide.
  const Case cases[] = {
      // count 1: no standard deviation
      {{1, 7.5, 56.25, 7.5, 7.5}, "   outcome  |      1         7.5           .         7.5         7.5\n"},
      {{4, 10, 30, 1, 4}, "   outcome  |      4         2.5    1.290994           1           4\n"},
      // minimum = maximum: the mean is the minimum and the deviation 0,
      // whatever the sums
      {{3, 100, 7, 2, 2}, "   outcome  |      3         2.0         0.0           2           2\n"},
      {{4, 10.5, 30.25, 0.25, 4.5},
       "   outcome  |      4       2.625    .9464847        0.25         4.5\n"},
      // a record that was never fed
      {{-99999, -99999, -99999, -99999, -99999}, "   outcome  |      0\n"},
  };
  // Mode 0 writes only the row, with no empty line or header, so each case compares the whole
  // output.
  for (const Case& c : cases) EXPECT_EQ(stats("outcome", 8, c.val, momcnt(c.val), 0).file, c.row);
  const std::vector<float> four{4, 10, 30, 1, 4};
  // Mode 1 adds an empty line and the header. The dash run before the plus is one longer than the
  // width: 9 for width 8.
  EXPECT_EQ(stats("outcome", 8, four, momcnt(four), 1).file,
            "\n"
            "            |      #        Mean     Std Dev         Min         Max\n"
            "   ---------+-------------------------------------------------------\n"
            "   outcome  |      4         2.5    1.290994           1           4\n");
  // Width 10 widens the label column by two, to 11 dashes, and the label is printed as given,
  // leading spaces included.
  EXPECT_EQ(stats("  / lower", 10, four, momcnt(four), 1).file,
            "\n"
            "              |      #        Mean     Std Dev         Min         Max\n"
            "   -----------+-------------------------------------------------------\n"
            "     / lower  |      4         2.5    1.290994           1           4\n");
  // Four slots or fewer: nothing at all, not even the label; one slot: no
  // table either.
  EXPECT_EQ(stats("outcome", 8, {4, 10, 30, 1}, {-2, 0, 0, 0}, 1).file, "");
  // A single-slot record is neither moments nor a table, so mode 1 still prints nothing.
  EXPECT_EQ(stats("outcome", 8, {2}, {5}, 1).file, "");
}

TEST(EchoStats, TobitOutcomeTypeTable) {
  // Mode 2 reads slots 1 to 3 as the counts of the three Tobit types and ignores the label. The
  // total 2+1+7 = 10 gives 20.00, 10.00 and 70.00.
  const CtlRun r = stats("", 8, {1, 2, 3}, {2, 1, 7}, 2);
  EXPECT_EQ(r.file,
            "\n"
            "   Tobit outcome type    |       Freq.    Percent\n"
            "   ----------------------+------------------------\n"
            "   outcome < lower limit |          2       20.00\n"
            "   outcome = lower limit |          1       10.00\n"
            "   uncensored outcome    |          7       70.00\n"
            "   ----------------------+------------------------\n"
            "                   Total |         10      100.00\n");
}

TEST(EchoStats, WidthAboveTenStops) {
  // The moments record is well formed, so only the width of 11 makes prtstats end the run.
  const CtlRun r = stats("outcome", 11, {4, 10, 30, 1, 4}, {-2, 0, 0, 0, 0}, 0);
  // Status 1 is what runctl reports for that stop.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.file.find("ERROR:  the program detected an internal bug."), std::string::npos);
}

// The first record of model m's statistics block.
std::int64_t statfirstslot(EchoWorld& w, std::int64_t m) {
  std::int64_t s = 0, n = 0;
  // statvarblock reads model m's pointer into the statistics list, bounded by maxstatvar. It
  // returns the block's first record in s and its length in n; only s is used.
  statvarblock(w.out.t.statvarptr(m), w.lim.maxstatvar, s, n);
  return s;
}

std::string block(const std::string& out) {
  // Returns the whole output when the heading is missing, so a failing comparison shows the entire
  // echo.
  const std::size_t a = out.find("   Summary statistics of the outcome and selected variables:");
  return a == std::string::npos ? out : out.substr(a);
}

// Four models are read together. Each block's records are filled by hand from the block's first
// record onward, then one echo at file level 5 is checked block by block.
TEST(EchoStats, ModelBlocks) {
  EchoWorld w(
      "DEFINE PARAMETER b;\nDEFINE VECTOR cuts; DIM = 2;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "HAZARD MODEL; CENSOR = Y; DURATION = T1 T2; MODEL = PAR b;\n"
      "ORDERED LOGIT MODEL; OUTCOMES = Y X; THRESHOLDS = cuts; MODEL = PAR b;\n"
      "TOBIT MODEL; OUTCOME = Y; LOWER LIMIT = 0;\n MODEL = PAR b + RES(DRAW=_IID, REF=e);\n"
      "CONTINUOUS MODEL; KEEP IF T2 > 1 AND G < 2; OUTCOME = Y;\n MODEL = PAR b * T1 +\n"
      " PAR b * X + RES(DRAW=_IID, REF=e);\n"
      "STARTING VALUES;\nb T 0 c1 T 0 c2 T 1 sd T 1;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  // Hazard: lower and upper durations and their difference of uncensored
  // spells, durations of censored ones.
  const std::int64_t h = statfirstslot(w, 1);
  // h to h+3 hold lower, upper, window and censored spell. h+1 gives mean 14/4 = 3.5 and
  // deviations 54 - 49 = 5, the same spread as h.
  w.moments(h, 4, 10, 30, 1, 4);
  w.moments(h + 1, 4, 14, 54, 2, 5);
  // Minimum and maximum are both 1, so the row prints 1.0 and 0.0 whatever the sums.
  w.moments(h + 2, 4, 4, 4, 1, 1);
  // Two censored spells: mean 4.5, deviations 41 - 40.5 = 0.5 over 1, giving .7071068.
  w.moments(h + 3, 2, 9, 41, 4, 5);
  // Ordered: both outcomes as moments, under one header.
  const std::int64_t o = statfirstslot(w, 2);
  // Both outcomes have deviations 30 - 20 = 10 and 55 - 45 = 10; over 4 and rooted, each gives
  // 1.581139.
  w.moments(o, 5, 10, 30, 0, 4);
  w.moments(o + 1, 5, 15, 55, 1, 5);
  // Tobit: the outcome types as the data pass counted them, the
  // uncensored outcomes' moments (whose count replaces that of type 3).
  const std::int64_t t = statfirstslot(w, 3);
  // Type 3 has count 0 here; the echo prints the moments count 6 in its place.
  w.freq(t, {{1, 2}, {2, 1}, {3, 0}});
  // Mean 12/6 = 2, deviations 30 - 24 = 6 over 5, so 1.095445.
  w.moments(t + 1, 6, 12, 30, 1, 3);
  // Continuous: the outcome's moments, then the further variables,
  // frequency tables first.
  const std::int64_t c = statfirstslot(w, 4);
  // Values 1, 2, 3: mean 2, deviations 14 - 12 = 2 over 2, root 1.
  w.moments(c, 3, 6, 14, 1, 3);
  // The further variables' records follow the outcome's in the order the reading pass set, so each
  // one is matched by name, not by position.
  for (std::int64_t k = c + 1; k <= c + 4; ++k) {
    // The statvarlist code picks a dsvarfirst entry by its quotient by 8 and an offset by its
    // remainder less 2. Names are padded to eight characters, so the comparisons below include the
    // blanks.
    const std::string nm = std::string(w.ds.names[static_cast<std::size_t>(
        w.ds.dsvarfirst(w.out.t.statvarlist(k) / 8) + w.out.t.statvarlist(k) % 8 - 2)]);
    // T2: mean 1.5 and deviations 5 - 4.5 = 0.5, giving .7071068. T1 below has mean 0.5 and 1 -
    // 0.5 = 0.5, the same deviation.
    if (nm == "T2      ") w.moments(k, 2, 3, 5, 1, 2);
    // G's pairs are given out of order; the table sorts them to 0 then 1, printing 1/4 = 25.00 and
    // 3/4 = 75.00.
    if (nm == "G       ") w.freq(k, {{1, 3}, {0, 1}});
    if (nm == "T1      ") w.moments(k, 2, 1, 1, 0, 1);
    if (nm == "X       ") w.freq(k, {{7, 2}});
  }
  // Level 5 turns on debugflag, and only then does the echo write these summary blocks.
  const std::string out = w.echo(5, 0).file;
  // The hazard block sits between the model's own echo and the next model's statement. Its column
  // header reads censor, and the four labels follow the records from h onward.
  EXPECT_NE(out.find("hazard model;\n   censor = Y;\n   duration = T1 T2;\n   timemarks = ;\n"
                     "   model = par b\n      ;\n"
                     "\n"
                     "   Summary statistics of the outcome and selected variables:\n"
                     "\n"
                     "   Hazard spell durations (for noncensored spells, lower and upper\n"
                     "   duration variables and their difference; for censored spells,\n"
                     "   spell duration):\n"
                     "\n"
                     "       censor |      #        Mean     Std Dev         Min         Max\n"
                     "   -----------+-------------------------------------------------------\n"
                     "     / lower  |      4         2.5    1.290994           1           4\n"
                     "   0 - upper  |      4         3.5    1.290994           2           5\n"
                     "     \\ window |      4         1.0         0.0           1           1\n"
                     "   1 - spell  |      2         4.5    .7071068           4           5\n"
                     "\n"
                     "ordered logit model;\n"),
            std::string::npos)
      << out;
  // In the ordered block the outcomes print as outcome1 and outcome2 under one header. The search
  // ends at the frequency table of Y that follows two empty lines.
  EXPECT_NE(out.find("   Summary statistics of the outcome and selected variables:\n"
                     "\n"
                     "            |      #        Mean     Std Dev         Min         Max\n"
                     "   ---------+-------------------------------------------------------\n"
                     "   outcome1 |      5         2.0    1.581139           0           4\n"
                     "   outcome2 |      5         3.0    1.581139           1           5\n"
                     "\n"
                     "\n"
                     "      Y        |       Freq.    Percent\n"),
            std::string::npos)
      << out;
  // The type table shows 2/9 = 22.22, 1/9 = 11.11 and 6/9 = 66.67. Its total of 9 counts the
  // moments count rather than the stored 0.
  EXPECT_NE(out.find("   Summary statistics of the outcome and selected variables:\n"
                     "\n"
                     "   Tobit outcome type    |       Freq.    Percent\n"
                     "   ----------------------+------------------------\n"
                     "   outcome < lower limit |          2       22.22\n"
                     "   outcome = lower limit |          1       11.11\n"
                     "   uncensored outcome    |          6       66.67\n"
                     "   ----------------------+------------------------\n"
                     "                   Total |          9      100.00\n"
                     "\n"
                     "   Uncensored outcomes:\n"
                     "\n"
                     "            |      #        Mean     Std Dev         Min         Max\n"
                     "   ---------+-------------------------------------------------------\n"
                     "   outcome  |      6         2.0    1.095445           1           3\n"),
            std::string::npos)
      << out;
  // The further variables: frequency tables first, each after an empty
  // line, then the moments rows under one header. The outcome's values 1,
  // 2 and 3 have the standard deviation 1 exactly.
  EXPECT_EQ(block(out.substr(out.find("continuous model;"))),
            "   Summary statistics of the outcome and selected variables:\n"
            "\n"
            "            |      #        Mean     Std Dev         Min         Max\n"
            "   ---------+-------------------------------------------------------\n"
            "   outcome  |      3         2.0         1.0           1           3\n"
            "\n"
            "\n"
            "      G        |       Freq.    Percent\n"
            "   ------------+------------------------\n"
            "             0 |          1       25.00\n"
            "             1 |          3       75.00\n"
            "   ------------+------------------------\n"
            "         Total |          4      100.00\n"
            "\n"
            "\n"
            "      X        |       Freq.    Percent\n"
            "   ------------+------------------------\n"
            "             7 |          2      100.00\n"
            "   ------------+------------------------\n"
            "         Total |          2      100.00\n"
            "\n"
            "            |      #        Mean     Std Dev         Min         Max\n"
            "   ---------+-------------------------------------------------------\n"
            "   T2       |      2         1.5    .7071068           1           2\n"
            "   T1       |      2         0.5    .7071068           0           1\n");
  // The records themselves are left as they were.
  EXPECT_EQ(w.cnt(t, 3), 0);
}

// The Tobit block without an uncensored outcome, or with the uncensored
// outcomes in a frequency record: the type table as it stands, and the
// uncensored part only when there are moments.
TEST(EchoStats, TobitBlockWithoutItsPair) {
  const std::string text =
      "DEFINE PARAMETER b;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "TOBIT MODEL; OUTCOME = Y; LOWER LIMIT = 0;\n"
      " MODEL = PAR b + RES(DRAW=_IID, REF=e);\n"
      "STARTING VALUES;\nb T 0 sd T 1;\n";
  // Only types 1 and 2 have counts, giving 2/3 = 66.67 and 1/3 = 33.33, with no uncensored row.
  const std::string types =
      "   Tobit outcome type    |       Freq.    Percent\n"
      "   ----------------------+------------------------\n"
      "   outcome < lower limit |          2       66.67\n"
      "   outcome = lower limit |          1       33.33\n"
      "   ----------------------+------------------------\n"
      "                   Total |          3      100.00\n";
  EchoWorld w(text);
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  // Model 1 is the Tobit model: its types sit at t and the uncensored moments at t+1.
  const std::int64_t t = statfirstslot(w, 1);
  w.freq(t, {{1, 2}, {2, 1}});
  w.cnt(t + 1, 1) = -1;  // moments never started: every outcome censored
  // A record marked -1 still brings the uncensored heading and header, with a count-only row of 0.
  EXPECT_EQ(block(w.echo(5, 0).file),
            "   Summary statistics of the outcome and selected variables:\n\n" + types +
                "\n"
                "   Uncensored outcomes:\n"
                "\n"
                "            |      #        Mean     Std Dev         Min         Max\n"
                "   ---------+-------------------------------------------------------\n"
                "   outcome  |      0\n");
  EchoWorld f(text);
  const std::int64_t u = statfirstslot(f, 1);
  f.freq(u, {{1, 2}, {2, 1}});
  // A frequency record in the uncensored slot is not moments, so no uncensored section follows.
  f.freq(u + 1, {{0.5, 4}});
  const std::string out = block(f.echo(5, 0).file);
  // 62 is the heading's 60 characters plus two newlines, so the block must open with the heading
  // and then the type table exactly as it stands.
  EXPECT_EQ(out.substr(0, 62 + types.size()),
            "   Summary statistics of the outcome and selected variables:\n\n" + types);
  EXPECT_EQ(out.find("Uncensored"), std::string::npos);
}

TEST(EchoStats, FurtherSlotWithoutVariableStops) {
  EchoWorld w("DEFINE PARAMETER b;\nPROBIT MODEL; OUTCOME = Y; MODEL = PAR b * X;\n"
              "STARTING VALUES;\nb T 0;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  // A code of 0 in the record after the outcome names no data set variable.
  w.out.t.statvarlist(statfirstslot(w, 1) + 1) = 0;
  // At level 5 the block is written, and the record without a variable ends the run.
  const CtlRun r = w.echo(5, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.file.find("ERROR:  the program detected an internal bug."), std::string::npos);
  // Without debugflag the block is not written, so nothing stops.
  EXPECT_EQ(w.echo(4, 0).status, 0);
}

// These notes come after the last model at level 4, where no summary block is written.
TEST(EchoStats, ClosingNotes) {
  // The summary-statistics list full at the last model.
  const std::string model =
      "DEFINE PARAMETER b;\nPROBIT MODEL; OUTCOME = Y; MODEL = PAR b * X;\n";
  const std::string full =
      "\nNOTE: not all summary statistics may have been printed.  Specify\n"
      "\"option maximum number of summary statistics\" sufficiently high.\n";
  // Twenty slots per record and two records: the probit's records fill the list, and the file ends
  // with the note.
  EchoWorld a(model + "STARTING VALUES;\nb T 0;\n", 20, 2);
  ASSERT_EQ(a.read.status, 0) << a.read.screen;
  const std::string out = a.echo(4, 0).file;
  EXPECT_EQ(out.substr(out.size() - full.size()), full);
  // A third record leaves room, so the note appears nowhere.
  EchoWorld b(model + "STARTING VALUES;\nb T 0;\n", 20, 3);
  EXPECT_EQ(b.echo(4, 0).file.find("NOTE: not all"), std::string::npos);
  // Denominator outcomes and integrated residuals.
  const std::string den =
      "\nIMPORTANT: in observations where the likelihood function contains\n"
      "outcomes in the denominator, heterogeneity is integrated out of\n"
      "the numerator and denominator separately!\n";
  // A denominator model with an integrated residual (INTRES, three points) closes the file with
  // the IMPORTANT note.
  EchoWorld c("DEFINE PARAMETER b;\n"
              "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
              " NUMBER OF INTEGRATION POINTS = 3;\n"
              "PROBIT MODEL; DENOMINATOR; OUTCOME = Y;\n MODEL = PAR b + INTRES(DRAW=_IID, REF=u);\n"
              "STARTING VALUES;\nb T 0 sd T 1;\n");
  ASSERT_EQ(c.read.status, 0) << c.read.screen;
  const std::string o = c.echo(4, 0).file;
  EXPECT_EQ(o.substr(o.size() - den.size()), den);
}

// Records filled value by value as the data pass fills them: the outcome of
// a multinomial model decides its omitted category, and a further variable
// with more distinct values than slots turns into moments.
TEST(EchoStats, RecordsFedByTheDataPass) {
  // Five slots per record, so a sixth distinct value no longer fits in a frequency record.
  EchoWorld w("DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
              "MULTINOMIAL LOGIT MODEL; OUTCOME = Y;\n"
              " MODEL 2 = PAR b0 * T1; MODEL 3 = PAR b1;\n"
              "STARTING VALUES;\nb0 T 0 b1 T 0;\n",
              5);
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  // The records are views over the world's own arrays, so what statadd writes is what the echo
  // later reads.
  StatRecs sr;
  sr.n = w.lim.maxfreqcat;
  sr.nrec = w.lim.maxstatvar;
  sr.val = Table<float>(w.freqval.data(), static_cast<std::int64_t>(w.freqval.size()));
  sr.cnt = Table<std::int32_t>(w.freqcnt.data(), static_cast<std::int64_t>(w.freqcnt.size()));
  // statsprep sets up the records of every model, modeltype.size() of them, before any value is
  // added.
  statsprep(sr, w.out.t, w.out.t.modeltype.size(), InfoLevels{1, 1});
  const std::int64_t s = statfirstslot(w, 1);
  // Y takes 2 twice, 3 three times and 4 once, a total of 6, which prints 33.33, 50.00 and 16.67.
  for (float y : {3.0f, 2.0f, 3.0f, 4.0f, 2.0f, 3.0f}) statadd(sr, s, y, InfoLevels{1, 1});
  // T1 has six distinct values, more than the five slots, so the record becomes moments: mean 3.5
  // and squared deviations 17.5 over 5, root 1.870829.
  for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) statadd(sr, s + 1, x, InfoLevels{1, 1});
  // wire points the echo data at the world's limits, names and arrays; echorecs then passes sr's
  // records to it.
  EchoData& e = w.wire();
  echorecs(e, sr);
  // These are the levels echo(5, 0) would set, needed here because echospec is called directly.
  w.set.fileinfolvl = 5;
  w.set.scrinfolvl = 0;
  w.set.debugflag = 1;
  const CtlRun r = testutil::runctl("", [&] {
    echospec(w.out.t, static_cast<std::int32_t>(w.sz.nstartval), 1, w.d, w.set,
             Table<char>(w.names.data(), static_cast<std::int64_t>(w.names.size())));
  });
  ASSERT_EQ(r.status, 0) << r.file;
  EXPECT_EQ(block(r.file),
            "   Summary statistics of the outcome and selected variables:\n"
            "\n"
            "       outcome |       Freq.    Percent\n"
            "   ------------+------------------------\n"
            "             2 |          2       33.33\n"
            "             3 |          3       50.00\n"
            "             4 |          1       16.67\n"
            "   ------------+------------------------\n"
            "         Total |          6      100.00\n"
            "\n"
            "            |      #        Mean     Std Dev         Min         Max\n"
            "   ---------+-------------------------------------------------------\n"
            "   T1       |      6         3.5    1.870829           1           6\n");
  // Outcome values 2, 3 and 4 were seen and MODEL 2 and MODEL 3 are given, so the echo names 4 as
  // the omitted category.
  EXPECT_NE(r.file.find("   /*  Omitted category = 4  */\n"), std::string::npos) << r.file;
}

TEST(EchoStats, MomentsOfAMeanLargeAgainstTheSpread) {
  // 16777217, 16777219 and 16777220 as the data hold them: 16777216,
  // 16777220, 16777220; the standard deviation sqrt(16 / 3), as kezprep's
  // summary shows it.
  EchoWorld w("DEFINE PARAMETER b0;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
              "CONTINUOUS MODEL; OUTCOME = T1;\n MODEL = PAR b0 + RES(DRAW=_IID, REF=e);\n"
              "STARTING VALUES;\nb0 T 0 sd T 1;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  StatRecs sr;
  sr.n = w.lim.maxfreqcat;
  sr.nrec = w.lim.maxstatvar;
  sr.val = Table<float>(w.freqval.data(), static_cast<std::int64_t>(w.freqval.size()));
  sr.cnt = Table<std::int32_t>(w.freqcnt.data(), static_cast<std::int64_t>(w.freqcnt.size()));
  statsprep(sr, w.out.t, w.out.t.modeltype.size(), InfoLevels{1, 1});
  const std::int64_t s = statfirstslot(w, 1);
  // Deviations from the mean 16777218.67 are -2.67, 1.33 and 1.33; their squares sum to 32/3,
  // which over 2 is 16/3.
  for (float y : {16777217.0f, 16777219.0f, 16777220.0f}) statadd(sr, s, y, InfoLevels{1, 1});
  EchoData& e = w.wire();
  echorecs(e, sr);
  // The fed record goes through the same echo as a hand-filled one.
  const std::string out = w.echo(5, 0).file;
  const std::size_t p = out.find("2.309401");
  ASSERT_NE(p, std::string::npos) << out;
  // b is the start of the line holding the deviation, and the substr takes that line without its
  // newline.
  const std::size_t b = out.rfind('\n', p) + 1;
  // The mean is too wide for its column, so it prints in exponent form as 1.68E+07, while the
  // minimum and maximum print whole.
  EXPECT_EQ(out.substr(b, out.find('\n', p) - b),
            "   outcome  |      3    1.68E+07    2.309401    16777216    16777220");
}

}  // namespace
}  // namespace kez
