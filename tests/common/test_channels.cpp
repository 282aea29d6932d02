// Channel layer: text records with step-back and rewind, framed binary
// records, bytes, string-attached channels and the end of a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/runend.h"
#include "tests/tempdir.h"

namespace fs = std::filesystem;
using namespace kez;
using namespace kez::testutil;

TEST(Channels, TextOpenLinesAndEmptyRecord) {
  std::string out;
  attachoutput(8, &out);
  writetext(8, "abc", false);
  writetext(8, "def", false);
  writeline(8, "");  // ends the open line
  writeline(8, "");  // an empty line
  writeline(8, "x");
  EXPECT_EQ(out, "abcdef\n\nx\n");
  closech(8);
  // A closed channel swallows writes.
  EXPECT_TRUE(writetext(8, "lost"));
  EXPECT_EQ(out, "abcdef\n\nx\n");
}

TEST(Channels, SharedSinkKeepsWriteOrder) {
  std::string both;
  attachoutput(8, &both);
  attachoutput(6, &both);
  writeline(8, "file 1");
  writeline(6, "screen 1");
  writeline(8, "file 2");
  EXPECT_EQ(both, "file 1\nscreen 1\nfile 2\n");
  closech(8);
  resetstdchannels();
}

TEST(Channels, TextReadStepBackRewind) {
  TempDir t("kez_ch");
  std::string f = t.file("a.txt");
  ASSERT_TRUE(openfile(30, f, Access::write));
  writeline(30, "first");
  writeline(30, "second line that is long");
  writetext(30, "last without end", false);
  closech(30);

  ASSERT_TRUE(openfile(30, f, Access::read));
  std::string buf;
  ASSERT_EQ(readrec(30, buf, 10), Rd::ok);
  EXPECT_EQ(buf, "first     ");
  ASSERT_EQ(readrec(30, buf, 10), Rd::ok);
  EXPECT_EQ(buf, "second lin");
  ASSERT_EQ(readrec(30, buf, 80), Rd::ok);
  EXPECT_EQ(buf.substr(0, 17), "last without end ");
  EXPECT_EQ(readrec(30, buf, 80), Rd::eof);
  EXPECT_EQ(backrec(30, 2), 2);
  ASSERT_EQ(readline(30, buf), Rd::ok);
  EXPECT_EQ(buf, "second line that is long");
  EXPECT_EQ(backrec(30, 5), 2);  // only two records lie before
  ASSERT_EQ(readline(30, buf), Rd::ok);
  EXPECT_EQ(buf, "first");
  rewindch(30);
  ASSERT_EQ(readline(30, buf), Rd::ok);
  EXPECT_EQ(buf, "first");
  EXPECT_EQ(chname(30), f);
}

TEST(Channels, AnonymousScratchWriteRewindRead) {
  ASSERT_TRUE(openanon(4));
  writeline(4, "one");
  writeline(4, "two");
  rewindch(4);
  std::string buf;
  ASSERT_EQ(readline(4, buf), Rd::ok);
  EXPECT_EQ(buf, "one");
  ASSERT_EQ(readline(4, buf), Rd::ok);
  EXPECT_EQ(buf, "two");
  EXPECT_EQ(readline(4, buf), Rd::eof);
  EXPECT_EQ(chname(4), "");
  closech(4);
  EXPECT_FALSE(isopen(4));
}

TEST(Channels, FramedRecordsRoundTripAndStepBack) {
  TempDir t("kez_ch");
  std::string f = t.file("r.bin");
  std::vector<unsigned char> big(100000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  ASSERT_TRUE(openfile(13, f, Access::readwrite));
  ASSERT_TRUE(recwrite(13, nullptr, 0));
  unsigned char one = 0xAB;
  ASSERT_TRUE(recwrite(13, &one, 1));
  ASSERT_TRUE(recwrite(13, big.data(), big.size()));
  rewindch(13);
  std::vector<unsigned char> buf;
  ASSERT_EQ(recread(13, buf), Rd::ok);
  EXPECT_TRUE(buf.empty());
  ASSERT_EQ(recread(13, buf), Rd::ok);
  ASSERT_EQ(buf.size(), 1u);
  EXPECT_EQ(buf[0], 0xAB);
  ASSERT_EQ(recread(13, buf), Rd::ok);
  EXPECT_EQ(buf, big);
  EXPECT_EQ(recread(13, buf), Rd::eof);
  // Step back over the last two records and read them again.
  ASSERT_TRUE(recback(13));
  ASSERT_TRUE(recback(13));
  ASSERT_EQ(recread(13, buf), Rd::ok);
  EXPECT_EQ(buf.size(), 1u);
  ASSERT_TRUE(recseekend(13));
  ASSERT_TRUE(recback(13));
  ASSERT_TRUE(recback(13));
  ASSERT_TRUE(recback(13));
  EXPECT_FALSE(recback(13));  // at the start
  ASSERT_EQ(recread(13, buf), Rd::ok);
  EXPECT_TRUE(buf.empty());
  closech(13);
  EXPECT_EQ(fs::file_size(f), 8u + 9u + 100008u);
}

TEST(Channels, FramedRecordsExactBytes) {
  TempDir t("kez_ch");
  std::string f = t.file("hand.bin");
  {
    // Length words are little-endian before and after the payload.
    std::ofstream o(f, std::ios::binary);
    const unsigned char bytes[] = {3, 0, 0, 0, 'a', 'b', 'c', 3, 0, 0, 0,
                                   2, 1, 0, 0};  // second record cut short
    o.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  ASSERT_TRUE(openfile(12, f, Access::read));
  std::vector<unsigned char> buf;
  ASSERT_EQ(recread(12, buf), Rd::ok);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "abc");
  EXPECT_EQ(recread(12, buf), Rd::error);  // 258 bytes announced, none there
  closech(12);

  ASSERT_TRUE(openfile(13, t.file("w.bin"), Access::write));
  ASSERT_TRUE(recwrite(13, "xy", 2));
  closech(13);
  EXPECT_EQ(slurp(t.file("w.bin")), std::string("\x02\0\0\0xy\x02\0\0\0", 10));
}

TEST(Channels, FramingMismatchIsAReadError) {
  std::string data("\x01\0\0\0z\x02\0\0\0", 9);
  attachinput(12, data);
  std::vector<unsigned char> buf;
  EXPECT_EQ(recread(12, buf), Rd::error);
  closech(12);
}

TEST(Channels, BytesAndKeyboardFromString) {
  attachinput(5, "Y\nrest");
  EXPECT_EQ(getbyte(5), 'Y');
  EXPECT_EQ(getbyte(5), '\n');
  std::string buf;
  EXPECT_EQ(readline(5, buf), Rd::ok);
  EXPECT_EQ(buf, "rest");
  EXPECT_EQ(getbyte(5), -1);
  EXPECT_EQ(readline(5, buf), Rd::eof);
  std::string out;
  attachoutput(21, &out);
  EXPECT_TRUE(putbyte(21, 'q'));
  EXPECT_EQ(out, "q");
  closech(21);
  resetstdchannels();
}

// ---- line ends and the byte-order mark -------------------------------------

// A text as stored, the lines it holds, and whether its last line has a line
// end of its own.
struct LineCase {
  std::string name;
  std::string text;
  std::vector<std::string> lines;
  bool ended;
};

const std::string bom = "\xEF\xBB\xBF";

std::vector<LineCase> linecases() {
  const std::vector<std::string> abc = {"a", "bb", "", "c 1,2"};
  std::vector<LineCase> cases = {
      {"lf", "a\nbb\n\nc 1,2\n", abc, true},
      {"crlf", "a\r\nbb\r\n\r\nc 1,2\r\n", abc, true},
      {"cr", "a\rbb\r\rc 1,2\r", abc, true},
      {"mixed", "a\r\nbb\r\rc 1,2\n", abc, true},
      {"lfcr", "a\n\rbb\r\r\nc 1,2", {"a", "", "bb", "", "c 1,2"}, false},
      {"crateof", "a\rbb\r\r\nc 1,2\r", abc, true},
      {"noend", "a\r\nbb\r\n\rc 1,2", abc, false},
      {"empty", "", {}, false},
      {"onecr", "\r", {""}, true},
      // Bytes that only begin like a byte-order mark, or one that does not
      // stand at the start, are text.
      {"halfbom", "\xEF\xBBx\r\xEF", {"\xEF\xBBx", "\xEF"}, false},
      {"bomcr", "\xEF\r", {"\xEF"}, true},
      {"lateb", "a\r" + bom + "b\n", {"a", bom + "b"}, true},
  };
  for (int i = 0; i < 7; ++i) {
    LineCase c = cases[static_cast<std::size_t>(i)];
    cases.push_back({"bom+" + c.name, bom + c.text, c.lines, c.ended});
  }
  cases.push_back({"bomonly", bom, {}, false});
  return cases;
}

// Reads every line of the channel; the last result is eof.
std::vector<std::string> readall(int ch) {
  std::vector<std::string> got;
  std::string rec;
  Rd st;
  while ((st = readline(ch, rec)) == Rd::ok) got.push_back(rec);
  EXPECT_EQ(st, Rd::eof);
  return got;
}

// Every case read from a file and from a string: the lines, the same lines
// after stepping back over all of them, over the last one, and after a
// rewind (the byte-order mark never shows); then byte by byte as text.
TEST(ChannelLineEnds, LinesStepBackRewindAndTextBytes) {
  TempDir t("kez_ch");
  for (const LineCase& c : linecases()) {
    for (bool onfile : {true, false}) {
      SCOPED_TRACE(c.name + (onfile ? " (file)" : " (string)"));
      auto open = [&] {
        if (onfile) {
          put(t.file("l.txt"), c.text);
          ASSERT_TRUE(openfile(30, t.file("l.txt"), Access::read));
        } else {
          attachinput(30, c.text);
        }
      };
      open();
      EXPECT_EQ(readall(30), c.lines);
      const int n = static_cast<int>(c.lines.size());
      EXPECT_EQ(backrec(30, n), n);
      EXPECT_EQ(readall(30), c.lines);
      if (n > 0) {
        EXPECT_EQ(backrec(30, 1), 1);
        std::string rec;
        ASSERT_EQ(readline(30, rec), Rd::ok);
        EXPECT_EQ(rec, c.lines.back());
      }
      ASSERT_TRUE(rewindch(30));
      EXPECT_EQ(readall(30), c.lines);

      // Byte by byte, every line end is one LF.
      open();
      std::string text;
      for (int b; (b = gettextbyte(30)) >= 0;) text.push_back(static_cast<char>(b));
      std::string want;
      for (std::size_t k = 0; k < c.lines.size(); ++k)
        want += c.lines[k] + (k + 1 < c.lines.size() || c.ended ? "\n" : "");
      EXPECT_EQ(text, want);
      EXPECT_EQ(gettextbyte(30), -1);
      ASSERT_TRUE(rewindch(30));
      EXPECT_EQ(gettextbyte(30), want.empty() ? -1 : static_cast<unsigned char>(want[0]));
      closech(30);
    }
  }
}

// A record cut at its maximum length still ends where its line ends: at a
// lone CR (the next record is the next line), or at a CR LF split across the
// cut.
TEST(ChannelLineEnds, LongLinesCutAtTheirLength) {
  TempDir t("kez_ch");
  const std::string text = bom + "abcdefgh\rij\r\nklmnopqrs\r\nt";
  put(t.file("long.txt"), text);
  for (bool onfile : {true, false}) {
    SCOPED_TRACE(onfile ? "file" : "string");
    if (onfile)
      ASSERT_TRUE(openfile(31, t.file("long.txt"), Access::read));
    else
      attachinput(31, text);
    std::string rec;
    const std::vector<std::string> want = {"abc", "ij", "klm", "t"};
    for (const auto& w : want) {
      ASSERT_EQ(readline(31, rec, 3), Rd::ok);
      EXPECT_EQ(rec, w);
    }
    EXPECT_EQ(readline(31, rec, 3), Rd::eof);
    EXPECT_EQ(backrec(31, 3), 3);
    ASSERT_EQ(readline(31, rec, 3), Rd::ok);
    EXPECT_EQ(rec, "ij");
    closech(31);
  }
  // A cut inside bytes that only began like a byte-order mark.
  attachinput(31, "\xEF\xBB\rnext");
  std::string rec;
  ASSERT_EQ(readline(31, rec, 1), Rd::ok);
  EXPECT_EQ(rec, "\xEF");
  ASSERT_EQ(readline(31, rec, 1), Rd::ok);
  EXPECT_EQ(rec, "n");
  closech(31);
}

// An answer ended by CR LF on the keyboard is one answer: the LF does not
// answer the next question, and a lone CR ends an answer without waiting.
TEST(ChannelLineEnds, KeyboardAnswers) {
  attachinput(chkeyboard, "y\r\nn\rmaybe\r\n");
  std::string rec;
  for (const char* w : {"y", "n", "maybe"}) {
    ASSERT_EQ(readline(chkeyboard, rec, 80), Rd::ok);
    EXPECT_EQ(rec, w);
  }
  EXPECT_EQ(readline(chkeyboard, rec, 80), Rd::eof);
  resetstdchannels();
}

TEST(RunEnd, StatusAndChannelsClosed) {
  std::string out;
  int st = runprogram([&] {
    attachoutput(8, &out);
    writeline(8, "before");
    endrun(1);
    return 0;  // not reached
  });
  EXPECT_EQ(st, 1);
  EXPECT_EQ(out, "before\n");
  EXPECT_FALSE(isopen(8));
  EXPECT_EQ(runprogram([] { return 0; }), 0);
}

// Memory that runs out ends the run with a message and status 1, its
// channels closed; the message reaches the report too when it is open.
TEST(RunEnd, MemoryExhausted) {
  std::string out, screen;
  attachoutput(chscreen, &screen);
  const int st = runprogram([&]() -> int {
    attachoutput(8, &out);
    writeline(8, "before");
    throw std::bad_alloc();
  });
  EXPECT_EQ(st, 1);
  EXPECT_EQ(out, "before\n\nERROR:  the memory of this machine is exhausted; the run cannot go on.\n");
  EXPECT_FALSE(isopen(8));
  EXPECT_EQ(screen, "\nERROR:  the memory of this machine is exhausted; the run cannot go on.\n");
  resetstdchannels();
}

TEST(Clock, ReplaceableAndDateText) {
  // 2026-12-14 09:05:07 UTC; the text depends on the local zone, so check
  // its shape and the fixed zone case through datetext.
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 4;
  t.tm_wday = 5;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(datetext(t), "Fri Dec  4 09:05:07 2026");
  setclock([] { return 1000.5; });
  EXPECT_EQ(wallseconds(), 1000.5);
  EXPECT_EQ(fdatestr().size(), 24u);
  setclock({});
  EXPECT_GT(wallseconds(), 1.7e9);
}
