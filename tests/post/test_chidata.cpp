// The data the likelihood-ratio test compares, and the readers on files that
// are no reports: chicmp opens each data set once and compares bytes only
// of two data sets, each to its size at opening (a file of /proc, a device,
// a folder, a sparse file of zeros and links that move meanwhile are judged
// by name, and every run ends); a data set it cannot read stops it; a report
// reached through a link takes the data set beside its target; and resgrid,
// update and chicmp give up a report line at its 513th column.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/channels.h"
#include "post/outread.h"
#include "tests/childrun.h"
#include "tests/prep/dsimage.h"
#include "tests/tempdir.h"

namespace chidata {

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;

// ---- in process: the line a reader gives up ---------------------------------------

struct GaveUp {};

// A report line of 512 columns is read whole; one of 513 is a read error,
// found at its 513th byte: what follows it is still unread.
TEST(ReportLines, LongerThan512ColumnsIsAReadErrorAtItsEnd) {
  using kez::OutReader;
  constexpr int ch = 41;
  for (std::size_t len : {std::size_t{511}, std::size_t{512}, std::size_t{513}, std::size_t{5000}}) {
    SCOPED_TRACE(len);
    const std::string line(len, '\0');
    const std::string rest = "\nLog Likelihood:  -120.5000\n";
    kez::attachinput(ch, line + rest);
    OutReader r(ch, [] { throw GaveUp{}; });
    bool gaveup = false;
    try {
      r.next();
    } catch (const GaveUp&) {
      gaveup = true;
    }
    if (len <= 512) {
      EXPECT_FALSE(gaveup);
      r.next();
      EXPECT_TRUE(r.at(1, "Log Likelihood:"));
    } else {
      EXPECT_TRUE(gaveup);
      std::string left(rest.size() + len, ' ');
      std::size_t got = 0;
      ASSERT_EQ(kez::readbytes(ch, left.data(), left.size(), got), kez::Rd::ok);
      left.resize(got);
      EXPECT_EQ(left, line.substr(513) + rest);
    }
    kez::closech(ch);
  }
}

// ---- built programs, each run under a time limit -------------------------------------

constexpr auto limit = std::chrono::seconds(15);

struct Ended {
  int status = 0;  // -1: killed after the limit
  std::string screen;
};

// Waits for the child; one still running after the limit is killed.
int waitbounded(pid_t pid) { return kez::testutil::waitlimited(pid, limit); }

Ended runbounded(const std::string& exe, const fs::path& dir, const std::vector<std::string>& args) {
  put((dir / "keys").string(), "");
  Ended e;
  e.status = waitbounded(
      kez::testutil::startchild(exe, dir, args, dir / "keys", dir / "screen"));
  e.screen = slurp((dir / "screen").string());
  return e;
}

#if defined(RESGRID_EXE) && defined(UPDATE_EXE) && defined(CHICMP_EXE)

std::string fixture(const std::string& name) {
  return slurp((fs::path(KEZ_FIXTURES) / "post" / name).string());
}

// A fixture report naming another data set.
std::string report(const std::string& from, const std::string& dsn) {
  std::string r = fixture(from);
  const std::string key = "Input data file:   ";
  const std::size_t at = r.find(key) + key.size();
  r.replace(at, r.find('\n', at) - at, dsn);
  return r;
}

// The full run (7 parameters estimated) and the nested one (5): both name
// their data set as the report says.
void full(const fs::path& p, const std::string& dsn) { put(p.string(), report("two.out", dsn)); }
void nested(const fs::path& p, const std::string& dsn) { put(p.string(), report("m1.out", dsn)); }

// What chicmp writes for "full nested" when it tests.
const std::string tested =
    "Number of parameters 7; log-likelihood -118.00\n"
    "Number of parameters 5; log-likelihood -120.50\n"
    "With 2 degrees of freedom, P(chi2 > 2* 2.5) = .08208 \n";

std::string refused(const std::string& a, const std::string& b) {
  return "ERROR: '" + a + "' and '" + b + "' do not use the same observations.\n";
}

std::string unread(const std::string& name) {
  return "ERROR or END-OF-FILE encountered while reading '" + name + "'.\n";
}

// A small data set as kezprep writes it: families with their children and
// visits; `income` is one of its values, so that two data sets of one size
// can hold other observations.
std::string dataset(float income) {
  using dsimage::Bytes;
  std::vector<std::string> r;
  r.push_back(Bytes().i32s({101, 2, 4, 16}).b);
  r.push_back(Bytes()
                  .i32s({0, 0})
                  .i32s({1, 2, 2, 1, 2, 3, 0, 0})
                  .i32s({4, 7, 11, 14})
                  .f32s({101, 1, 1, income, 1, 4, 0, 3, 16.5f, 9, 18, 2, 7, 1, 5, 22})
                  .b);
  r.push_back(Bytes().text("Mon Dec 14 09:05:07 2026").b);
  r.push_back(Bytes().i32(2095).b);
  r.push_back(Bytes().i32s({1, 1, 9, 3, 16, 4}).b);
  r.push_back(Bytes().i32s({2, 3, 0, 3}).b);
  r.push_back(Bytes().i32(0).b);
  r.push_back(Bytes().i32(3).b);
  r.push_back(Bytes().i32s({4, 3, 2, 1, 5, 8}).b);
  Bytes t8;
  t8.text("_id     _one    region  income  _branch2age     girl    month   weight  ");
  for (int v = 0; v < 9; ++v) t8.f32(0);
  for (int v = 0; v < 36; ++v) t8.f64(1.5);
  r.push_back(t8.b);
  std::string img;
  for (const std::string& p : r) img += dsimage::frame(Bytes().text(p));
  return img;
}

TEST(ReportLines, TheFixtureDataSetsAreDataSets) {
  dsimage::readback(dataset(35000));
  EXPECT_EQ(dataset(35000).size(), dataset(36000).size());
}

void link(const std::string& target, const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::create_symlink(target, at);
}

// A file of zeros without a line end or a data set in it, taking no room.
void sparse(const fs::path& p) {
  put(p.string(), "");
  fs::resize_file(p, std::uintmax_t{64} << 30);
}

struct DataCase {
  const char* name;
  std::function<void(const fs::path&)> make;  // in the run's folder
  std::vector<std::string> args;
  int status;
  std::string screen;
  const char* needs = "";  // a file the case cannot do without
};

std::ostream& operator<<(std::ostream& os, const DataCase& c) { return os << c.name; }

const std::string A = dataset(35000), B = dataset(36000);

const DataCase datacases[] = {
    // Names that reach no data set are compared by name, whatever they
    // reach and however long reading it would take.
    {"pagemap_links",
     [](const fs::path& d) {
       link("/proc/self/pagemap", d / "a/d.dat");
       link("/proc/thread-self/pagemap", d / "b/d.dat");
       full(d / "a/full.out", "d.dat");
       nested(d / "b/nest.out", "d.dat");
     },
     {"a/full", "b/nest"}, 0, tested, "/proc/thread-self/pagemap"},
    {"pagemap_named",
     [](const fs::path& d) {
       full(d / "full.out", "/proc/self/pagemap");
       nested(d / "nest.out", "/proc/thread-self/pagemap");
     },
     {"full", "nest"}, 1, refused("full.out", "nest.out"), "/proc/thread-self/pagemap"},
    {"sparse_zeros",
     [](const fs::path& d) {
       sparse(d / "a/d.dat");
       sparse(d / "b/d.dat");
       full(d / "a/full.out", "d.dat");
       nested(d / "b/nest.out", "d.dat");
     },
     {"a/full", "b/nest"}, 0, tested},
    {"dev_zero",
     [](const fs::path& d) {
       link("/dev/zero", d / "a/d.dat");
       link("/dev/zero", d / "b/d.dat");
       full(d / "a/full.out", "d.dat");
       nested(d / "b/nest.out", "d.dat");
     },
     {"a/full", "b/nest"}, 0, tested, "/dev/zero"},
    {"folders",
     [](const fs::path& d) {
       fs::create_directories(d / "a/d.dat");
       fs::create_directories(d / "b/d.dat");
       full(d / "a/full.out", "d.dat");
       nested(d / "b/nest.out", "d.dat");
     },
     {"a/full", "b/nest"}, 0, tested},
    // Two files of one size that are not data sets: their names.
    {"not_datasets",
     [](const fs::path& d) {
       put((d / "a/d.dat").string(), "1 2 3\n");
       put((d / "b/d.dat").string(), "4 5 6\n");
       full(d / "a/full.out", "d.dat");
       nested(d / "b/nest.out", "d.dat");
     },
     {"a/full", "b/nest"}, 0, tested},
    // Data sets: their bytes.
    {"datasets_same",
     [](const fs::path& d) {
       put((d / "a/d.dat").string(), A);
       put((d / "b/d.dat").string(), A);
       full(d / "a/full.out", "d.dat");
       nested(d / "b/nest.out", "d.dat");
     },
     {"a/full", "b/nest"}, 0, tested},
    {"datasets_other",
     [](const fs::path& d) {
       put((d / "a/d.dat").string(), A);
       put((d / "b/d.dat").string(), B);
       full(d / "a/full.out", "d.dat");
       nested(d / "b/nest.out", "d.dat");
     },
     {"a/full", "b/nest"}, 1, refused("a/full.out", "b/nest.out")},
    // A report reached through a link takes the data set beside the file
    // the link reaches.
    {"report_link",
     [](const fs::path& d) {
       put((d / "x/d.dat").string(), A);
       put((d / "y/d.dat").string(), B);
       full(d / "x/full.out", "d.dat");
       nested(d / "y/nest.out", "d.dat");
       link("../y/nest.out", d / "x/nest.out");
     },
     {"x/full", "x/nest"}, 1, refused("x/full.out", "x/nest.out")},
    {"report_link_chain",
     [](const fs::path& d) {
       put((d / "x/d.dat").string(), A);
       put((d / "y/d.dat").string(), B);
       put((d / "z/d.dat").string(), A);
       full(d / "x/full.out", "d.dat");
       nested(d / "y/nest.out", "d.dat");
       link("../y/nest.out", d / "z/nest.out");
       link("../z/nest.out", d / "x/nest.out");
     },
     {"x/full", "x/nest"}, 1, refused("x/full.out", "x/nest.out")},
    {"report_link_first",
     [](const fs::path& d) {
       put((d / "x/d.dat").string(), B);
       put((d / "y/d.dat").string(), A);
       full(d / "y/full.out", "d.dat");
       nested(d / "x/nest.out", "d.dat");
       link("../y/full.out", d / "x/full.out");
     },
     {"x/full", "x/nest"}, 1, refused("x/full.out", "x/nest.out")},
    {"report_link_same_data",
     [](const fs::path& d) {
       put((d / "x/d.dat").string(), A);
       put((d / "y/d.dat").string(), A);
       full(d / "x/full.out", "d.dat");
       nested(d / "y/nest.out", "d.dat");
       link("../y/nest.out", d / "x/nest.out");
     },
     {"x/full", "x/nest"}, 0, tested},
    {"report_named_directly",
     [](const fs::path& d) {
       put((d / "x/d.dat").string(), A);
       put((d / "y/d.dat").string(), B);
       full(d / "x/full.out", "d.dat");
       nested(d / "y/nest.out", "d.dat");
     },
     {"x/full", "y/nest"}, 1, refused("x/full.out", "y/nest.out")},
};

class ChiData : public ::testing::TestWithParam<DataCase> {};

TEST_P(ChiData, EndsWithTheComparisonOfTheData) {
  const DataCase& c = GetParam();
  if (*c.needs != '\0' && !fs::exists(c.needs))
    GTEST_SKIP() << c.needs << " does not exist here";
  kez::testutil::TempDir t("kez_chidata");
  c.make(t.dir);
  const Ended e = runbounded(CHICMP_EXE, t.dir, c.args);
  ASSERT_NE(e.status, -1) << "chicmp did not end";
  EXPECT_EQ(e.status, c.status);
  EXPECT_EQ(e.screen, c.screen);
}

INSTANTIATE_TEST_SUITE_P(Names, ChiData, ::testing::ValuesIn(datacases),
                         [](const auto& info) { return std::string(info.param.name); });

// Links that move between an empty file and /dev/zero while chicmp runs: it
// judges each by the file it opened, and every run ends with the names
// compared.
TEST(ChiDataLinks, MovingBetweenAFileAndADeviceEveryRunEnds) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "/dev/zero does not exist here";
  kez::testutil::TempDir t("kez_chimoving");
  for (const char* d : {"a", "b"}) {
    put((t.dir / d / "empty").string(), "");
    fs::create_symlink("empty", t.dir / d / "d.dat");
  }
  full(t.dir / "a/full.out", "d.dat");
  nested(t.dir / "b/nest.out", "d.dat");
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    for (bool zero = true; !stop; zero = !zero) {
      for (const char* d : {"a", "b"}) {
        const fs::path tmp = t.dir / d / "next", at = t.dir / d / "d.dat";
        ::symlink(zero ? "/dev/zero" : "empty", tmp.c_str());
        std::rename(tmp.c_str(), at.c_str());
      }
    }
  });
  int ended = 0;
  for (; ended < 100; ++ended) {
    const Ended e = runbounded(CHICMP_EXE, t.dir, {"a/full", "b/nest"});
    if (e.status == -1) break;
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.screen, tested);
  }
  stop = true;
  mover.join();
  EXPECT_EQ(ended, 100) << "a run did not end";
}

// A data set that the run may not read (its file, or the folder it is in)
// stops chicmp with the read error naming it, unless both reports name that
// very file. Run as another user, for whom the file is out of reach.
TEST(ChiDataUnreadable, StopsUnlessBothNameThatFile) {
  kez::testutil::OtherUser u({CHICMP_EXE});
  if (!u.why().empty()) GTEST_SKIP() << u.why();
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> make;
    int status;
    std::string screen;
  };
  const Row rows[] = {
      {"file",
       [](const fs::path& d) {
         put((d / "a/d.dat").string(), A);
         put((d / "b/d.dat").string(), B);
         fs::permissions(d / "b/d.dat", fs::perms::owner_read | fs::perms::owner_write);
         full(d / "a/full.out", "d.dat");
         nested(d / "b/nest.out", "d.dat");
       },
       1, unread("b/d.dat")},
      {"first_file",
       [](const fs::path& d) {
         put((d / "a/d.dat").string(), A);
         put((d / "b/d.dat").string(), A);
         fs::permissions(d / "a/d.dat", fs::perms::owner_read | fs::perms::owner_write);
         full(d / "a/full.out", "d.dat");
         nested(d / "b/nest.out", "d.dat");
       },
       1, unread("a/d.dat")},
      {"folder",
       [](const fs::path& d) {
         put((d / "a/s/d.dat").string(), A);
         put((d / "b/s/d.dat").string(), B);
         fs::permissions(d / "b/s", fs::perms::owner_all);
         full(d / "a/full.out", "s/d.dat");
         nested(d / "b/nest.out", "s/d.dat");
       },
       1, unread("b/s/d.dat")},
      {"one_file",
       [](const fs::path& d) {
         put((d / "a/d.dat").string(), A);
         fs::permissions(d / "a/d.dat", fs::perms::owner_read | fs::perms::owner_write);
         full(d / "a/full.out", "d.dat");
         nested(d / "b/nest.out", "../a/d.dat");
       },
       0, tested},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path dir = u.dir() / r.name;
    fs::create_directories(dir);
    r.make(dir);
    put((dir / "keys").string(), "");
    const int status = waitbounded(u.start(CHICMP_EXE, dir, {"a/full", "b/nest"}, dir / "keys",
                                           dir / "screen"));
    EXPECT_NE(status, -1) << "chicmp did not end";
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(slurp((dir / "screen").string()), r.screen);
  }
}

// Out of descriptors for the second data set: the read error naming it,
// and the line that says why.
TEST(ChiDataUnreadable, TooFewOpenFiles) {
  if (kez::testutil::sanitized) GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own";
  kez::testutil::TempDir t("kez_chifds");
  put((t.dir / "a/d.dat").string(), A);
  put((t.dir / "b/d.dat").string(), B);
  full(t.dir / "a/full.out", "d.dat");
  nested(t.dir / "b/nest.out", "d.dat");
  put(t.file("keys"), "");
  // The standard descriptors, and one for a report or a data set.
  const int status = waitbounded(kez::testutil::startlimited(
      CHICMP_EXE, t.dir, {"a/full", "b/nest"}, t.dir / "keys", t.dir / "screen", RLIMIT_NOFILE, 4));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(slurp(t.file("screen")), unread("b/d.dat") + "The run has too many open files.\n");
}

// Every reader of reports on a "report" that is one line of zeros running
// on for 64 GiB: its read error, having read the first 513 bytes.
TEST(ReportLines, EveryReaderEndsOnALineWithoutEnd) {
  struct Row {
    const char* exe;
    std::vector<std::string> args;
    std::string screen;
  };
  const Row rows[] = {
      {RESGRID_EXE, {"big"}, unread("big.out")},
      {CHICMP_EXE, {"big", "m1"}, unread("big.out")},
      {UPDATE_EXE,
       {"big"},
       "ERROR or END-OF-FILE encountered while reading 'big.out';\n"
       "      the control file was not updated.\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.exe);
    kez::testutil::TempDir t("kez_longline");
    sparse(t.dir / "big.out");
    put(t.file("m1.out"), fixture("m1.out"));
    put(t.file("big.kez"), fixture("model.kez"));
    const Ended e = runbounded(r.exe, t.dir, r.args);
    if (e.status == -1) {
      ADD_FAILURE() << "did not end";
      continue;
    }
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.screen, r.screen);
    EXPECT_EQ(slurp(t.file("big.kez")), fixture("model.kez"));
  }
}

#endif

}  // namespace chidata
