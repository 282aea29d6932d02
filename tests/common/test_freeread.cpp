// Free-format number reader: separators, reads that continue over lines and
// skip the rest of their last line, stepping back to read a record again,
// and the words that are not numbers; the buffered reader of long files
// follows the same rules across the edges of its buffer.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/freeread.h"

using namespace kez;

namespace {
constexpr int chfree = 34;
}

TEST(Freeread, SeparatorsLinesAndRestSkipped) {
  attachinput(chfree, "1 2,3\t4 , 5 99 99\n\n  6\r\n7 1.5e2 -2D-1 8\n9\n");
  double v[5];
  ASSERT_EQ(freeread(chfree, v, 5), Rd::ok);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[4], 5);
  // The 99s are the rest of that line; the next read starts on a new line
  // and passes over the empty one.
  ASSERT_EQ(freeread(chfree, v, 4), Rd::ok);
  EXPECT_EQ(v[0], 6);
  EXPECT_EQ(v[1], 7);
  EXPECT_EQ(v[2], 150);
  EXPECT_EQ(v[3], -0.2);
  ASSERT_EQ(freeread(chfree, v, 1), Rd::ok);
  EXPECT_EQ(v[0], 9);
  EXPECT_EQ(freeread(chfree, v, 1), Rd::eof);
  closech(chfree);
}

TEST(Freeread, EndOfFileInsideARead) {
  attachinput(chfree, "1 2\n3");
  double v[4];
  EXPECT_EQ(freeread(chfree, v, 4), Rd::eof);
  closech(chfree);
}

TEST(Freeread, StepBackAndReadTheRecordAgain) {
  attachinput(chfree, "17 2 0.5\n18 1 0.25\n");
  {
    FreeRead rd(chfree);
    double id = 0;
    ASSERT_EQ(rd.real8(id), Rd::ok);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(rd.records(), 1);
  }
  EXPECT_EQ(backrec(chfree, 1), 1);
  FreeRead rd(chfree);
  double id = 0;
  std::int32_t n = 0;
  float x = 0;
  ASSERT_EQ(rd.real8(id), Rd::ok);
  ASSERT_EQ(rd.int32(n), Rd::ok);
  ASSERT_EQ(rd.real(x), Rd::ok);
  EXPECT_EQ(id, 17);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(x, 0.5f);
  closech(chfree);
}

TEST(Freeread, WordsThatAreNotNumbers) {
  struct Case {
    const char* text;
    int kind;  // 0 double, 1 real, 2 integer
    Rd result;
  } cases[] = {
      {".", 0, Rd::error},          {"1,,2", 0, Rd::error},    {", 1 2", 0, Rd::error},
      {"1,\n,2", 0, Rd::error},     {"abc", 0, Rd::error},     {"1.2.3", 0, Rd::error},
      {"1e", 0, Rd::error},         {"1e400", 0, Rd::error},   {"3.5e38", 1, Rd::error},
      {"2.0", 2, Rd::error},        {"4294967297", 2, Rd::error},
      {"1, 2", 0, Rd::ok},          {"1 ,2", 0, Rd::ok},       {"1,\n2", 0, Rd::ok},
      {"+.5 -3.", 0, Rd::ok},       {"3.4028235e38 1", 1, Rd::ok},
      {"-7 +8", 2, Rd::ok},
  };
  // Both readers, the buffered one with a buffer smaller than some texts.
  for (const auto& k : cases) {
    attachinput(chfree, k.text);
    FreeRead rd(chfree);
    Rd st = Rd::ok;
    for (int i = 0; i < 2 && st == Rd::ok; ++i) {
      double d;
      float f;
      std::int32_t n;
      st = k.kind == 0 ? rd.real8(d) : k.kind == 1 ? rd.real(f) : rd.int32(n);
    }
    EXPECT_EQ(st, k.result) << k.text;
    attachinput(chfree, k.text);
    FreeInput in(chfree, 8);
    in.start();
    st = Rd::ok;
    for (int i = 0; i < 2 && st == Rd::ok; ++i) {
      double d;
      float f;
      std::int32_t n;
      st = k.kind == 0 ? in.real8(d) : k.kind == 1 ? in.real(f) : in.int32(n);
    }
    EXPECT_EQ(st, k.result) << "buffered: " << k.text;
    closech(chfree);
  }
}

TEST(Freeread, CorrectlyRoundedValues) {
  attachinput(chfree, "1.23 0.1 3.4028235e38\n");
  FreeRead rd(chfree);
  double a = 0, b = 0;
  float c = 0;
  ASSERT_EQ(rd.real8(a), Rd::ok);
  ASSERT_EQ(rd.real8(b), Rd::ok);
  ASSERT_EQ(rd.real(c), Rd::ok);
  EXPECT_EQ(a, 1.23);
  EXPECT_EQ(b, 0.1);
  EXPECT_EQ(c, FLT_MAX);
  closech(chfree);
}

TEST(FreeInput, ReadsAcrossTheEdgesOfItsBuffer) {
  // Records of 1 to 40 numbers, some records running on over two lines, read
  // through buffers smaller than a line, about a line, and large.
  std::string text;
  std::vector<std::vector<double>> recs;
  for (int r = 1; r <= 40; ++r) {
    std::vector<double> v;
    for (int i = 0; i < r; ++i) {
      v.push_back(r * 1000 + i + 0.25);
      text += std::to_string(r * 1000 + i) + ".25";
      text += (r % 3 == 0 && i == r / 2) ? "\n" : (i % 2 ? " , " : " ");
    }
    text += "77 77\n";  // the rest of the record's last line
    recs.push_back(v);
  }
  text += "5";  // a last line without its line end
  for (std::size_t size : {16u, 200u, 1u << 16}) {
    attachinput(chfree, text);
    FreeInput in(chfree, size);
    for (const auto& v : recs) {
      in.start();
      for (double want : v) {
        double got = 0;
        ASSERT_EQ(in.real8(got), Rd::ok) << size;
        EXPECT_EQ(got, want);
      }
    }
    in.start();
    double last = 0;
    ASSERT_EQ(in.real8(last), Rd::ok);
    EXPECT_EQ(last, 5);
    in.start();
    EXPECT_EQ(in.real8(last), Rd::eof);
    closech(chfree);
  }
}

TEST(FreeInput, StepsBackOverTheLastRecord) {
  attachinput(chfree, "17 2 0.5\n18 1\n 0.25 9\n19\n");
  FreeInput in(chfree, 16);
  double id = 0;
  // Look at the leading number, step back, then read the record in full.
  in.start();
  ASSERT_EQ(in.real8(id), Rd::ok);
  in.backrec();
  in.backrec();  // a second step back goes no further
  std::int32_t n = 0;
  float x = 0;
  in.start();
  ASSERT_EQ(in.real8(id), Rd::ok);
  ASSERT_EQ(in.int32(n), Rd::ok);
  ASSERT_EQ(in.real(x), Rd::ok);
  EXPECT_EQ(id, 17);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(x, 0.5f);
  // A read over two lines steps back to the start of its last line.
  in.start();
  float v[3];
  ASSERT_EQ(in.reals(v, 3), Rd::ok);
  EXPECT_EQ(v[2], 0.25f);
  in.backrec();
  std::string line;
  ASSERT_EQ(in.line(line), Rd::ok);
  EXPECT_EQ(line, " 0.25 9");
  ASSERT_EQ(in.line(line), Rd::ok);
  EXPECT_EQ(line, "19");
  EXPECT_EQ(in.line(line), Rd::eof);
  // After the end the last record is still there to step back over.
  in.backrec();
  ASSERT_EQ(in.line(line), Rd::ok);
  EXPECT_EQ(line, "19");
  // Back to the start.
  in.rewind();
  in.start();
  ASSERT_EQ(in.real8(id), Rd::ok);
  EXPECT_EQ(id, 17);
  closech(chfree);
}

// Records joined by every kind of line end (and mixes of them), behind a
// byte-order mark or not, with or without an end on the last line, read
// through buffers whose edges fall everywhere, also between the CR and the
// LF of one line end: each record comes back whole, steps back and comes
// again, and a rewind starts at the first record without the mark.
TEST(FreeInput, LineEndsAndByteOrderMark) {
  std::vector<std::string> recs;
  for (int r = 1; r <= 300; ++r) {
    std::string rec;
    if (r % 13 != 0)
      for (int i = 0; i <= r % 9; ++i) rec += (i ? " " : "") + std::to_string(r) + "." + std::to_string(i);
    recs.push_back(rec);
  }
  const std::vector<std::vector<std::string>> styles = {
      {"\n"}, {"\r\n"}, {"\r"}, {"\r", "\r\n", "\n", "\r", "\n", "\r\n\r\n"}};
  for (std::size_t s = 0; s < styles.size(); ++s) {
    for (bool bom : {false, true}) {
      for (bool ended : {false, true}) {
        // In the last style, "\r\n\r\n" adds an empty record.
        std::string text = bom ? "\xEF\xBB\xBF" : "";
        std::vector<std::string> want;
        std::string before;  // the line end before this record
        for (std::size_t r = 0; r < recs.size(); ++r) {
          text += recs[r];
          want.push_back(recs[r]);
          std::string end = styles[s][r % styles[s].size()];
          // A lone CR, an empty line and an LF are one CR LF.
          if (before == "\r" && recs[r].empty() && end[0] == '\n') end = "\r";
          before = end;
          if (r + 1 < recs.size() || ended) text += end;
          if (end == "\r\n\r\n" && (r + 1 < recs.size() || ended)) want.push_back("");
        }
        for (std::size_t size : {16u, 17u, 31u, 1u << 16}) {
          SCOPED_TRACE("style " + std::to_string(s) + (bom ? " bom" : "") +
                       (ended ? " ended" : "") + " buffer " + std::to_string(size));
          attachinput(chfree, text);
          FreeInput in(chfree, size);
          std::string line;
          for (const auto& w : want) {
            ASSERT_EQ(in.line(line), Rd::ok);
            ASSERT_EQ(line, w);
            in.backrec();
            ASSERT_EQ(in.line(line), Rd::ok);
            ASSERT_EQ(line, w);
          }
          EXPECT_EQ(in.line(line), Rd::eof);
          in.rewind();
          ASSERT_EQ(in.line(line), Rd::ok);
          EXPECT_EQ(line, want.front());
          closech(chfree);
        }
      }
    }
  }
}

// Numbers read across lines ended by CRs, the rest of the last line skipped;
// a file of the byte-order mark alone holds no record.
TEST(FreeInput, NumbersAcrossCrLines) {
  attachinput(chfree, "\xEF\xBB\xBF" "1\r2 3\r\n\r4 99\r5\r");
  FreeInput in(chfree, 16);
  in.start();
  float v[4];
  ASSERT_EQ(in.reals(v, 4), Rd::ok);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[3], 4.0f);
  EXPECT_EQ(in.records(), 4);
  in.start();
  double x = 0;
  ASSERT_EQ(in.real8(x), Rd::ok);
  EXPECT_EQ(x, 5);
  in.start();
  EXPECT_EQ(in.real8(x), Rd::eof);
  in.rewind();
  in.start();
  ASSERT_EQ(in.real8(x), Rd::ok);
  EXPECT_EQ(x, 1);
  closech(chfree);

  for (const char* text : {"\xEF\xBB\xBF", "", "\r\n\r"}) {
    attachinput(chfree, text);
    FreeInput empty(chfree, 16);
    empty.start();
    EXPECT_EQ(empty.real8(x), Rd::eof) << text;
    closech(chfree);
  }
}
