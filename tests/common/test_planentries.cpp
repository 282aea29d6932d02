// The plan's entries: each name is checked against the file held under it,
// never against another file the run holds; whether a name holds a file of
// the user's, and whether it is backed up, is decided from what is held; a
// backup that is another name of its file is refused, as is one found only
// at the hold whose backup is another file of the run; a name that cannot
// be held stops the run with the file's own message and the cause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/fsstep.h"
#include "common/runend.h"
#include "common/runplan.h"
#include "tests/tempdir.h"

namespace kez::planentries {
namespace {

namespace fs = std::filesystem;
using testutil::foldernames;
using testutil::folderstate;
using testutil::put;
using testutil::slurp;
using testutil::TempDir;

// A run of body in this process: its status and screen; its held names are
// given up after it.
struct Ran {
  int status;
  std::string screen;
};

Ran run(const std::function<void()>& body) {
  Ran r{0, ""};
  r.status = runprogram([&] {
    attachoutput(chscreen, &r.screen);
    body();
    return 0;
  });
  resetstdchannels();
  setfsstephook(nullptr);
  releaseruns();
  return r;
}

// The file's own open-failure message, as a program's refusal gives it.
void openfailure(const std::string& name) { filestop("ERROR opening \"" + name + "\"."); }

// What the seam does at each step: 0 to let it go on, or the errno the
// step then fails with; it may act first (make a file, kill the process).
std::function<int(FsStep, const std::string&)> seamdoes;

int seam(FsStep step, const std::string& path) { return seamdoes ? seamdoes(step, path) : 0; }

void setseam(std::function<int(FsStep, const std::string&)> does) {
  seamdoes = std::move(does);
  setfsstephook(seam);
}

// At the first step of that kind whose name ends as given, act.
void actonce(FsStep at, const std::string& tail, std::function<void()> act) {
  setseam([at, tail, act = std::move(act), done = false](FsStep step,
                                                         const std::string& path) mutable {
    if (step == at && path.ends_with(tail) && !done) {
      done = true;
      act();
    }
    return 0;
  });
}

const std::string selfline(const std::string& bak, const std::string& name) {
  return "ERROR: '" + bak + "' is another name of '" + name +
         "'; the old file would be lost without a backup.\n";
}

}  // namespace

// A backup name that is another name of the file (a hard link, a symbolic
// link either way) would make the file its own backup and lose it: refused
// before anything is held or written. A name whose backup name is itself
// (x.bak) and a backup that is a file of its own go on as before.
TEST(PlanEntries, ABackupThatIsAnotherNameOfItsFileIsRefused) {
  TempDir t("kez_plan");
  const std::string out = t.file("r.out"), bak = t.file("r.bak");
  struct Row {
    const char* what;
    std::function<void()> make;
    std::string name;  // the file the plan writes
    bool refused;
  } rows[] = {
      {"r.bak a hard link of r.out",
       [&] {
         put(out, "the old report\n");
         fs::create_hard_link(out, bak);
       },
       out, true},
      {"r.bak a symbolic link to r.out",
       [&] {
         put(out, "the old report\n");
         fs::create_symlink("r.out", bak);
       },
       out, true},
      {"r.out a symbolic link to r.bak",
       [&] {
         put(bak, "the old report\n");
         fs::create_symlink("r.bak", out);
       },
       out, true},
      {"r.bak a link to r.out through another folder's link",
       [&] {
         put(out, "the old report\n");
         fs::create_directory_symlink(t.dir, t.file("here"));
         fs::create_symlink("here/r.out", bak);
       },
       out, true},
      {"r.bak a file of its own",
       [&] {
         put(out, "the old report\n");
         put(bak, "the old backup\n");
       },
       out, false},
      {"x.bak, its own backup name", [&] { put(t.file("x.bak"), "the old report\n"); },
       t.file("x.bak"), false},
  };
  for (const Row& r : rows) {
    for (const auto& e : fs::directory_iterator(t.dir)) fs::remove_all(e.path());
    r.make();
    const auto before = folderstate(t.dir, true);
    const Ran ran = run([&] {
      RunPlan plan;
      plan.add(r.name, true, true, [&] { openfailure(r.name); });
      plan.judge();
      plan.hold();
    });
    EXPECT_EQ(ran.status, r.refused ? 1 : 0) << r.what;
    EXPECT_EQ(ran.screen, r.refused ? selfline(bakname(r.name), r.name) : "") << r.what;
    const auto after = folderstate(t.dir, true);
    EXPECT_EQ(after, before) << r.what << ": " << foldernames(after);
  }
}

// Of two runs started together on one new name, the one that holds it
// second finds the other's finished file: a file of the user's, to be asked
// about and backed up (never a new one of its own, written over without a
// word). Its backup is judged then: one that is another name of the file is
// refused as above.
TEST(PlanEntries, AFileFinishedBeforeTheHoldIsTheUsers) {
  TempDir t("kez_plan");
  const std::string out = t.file("r.out"), bak = t.file("r.bak");
  const std::string other = "the other run's report\n";
  struct Row {
    const char* what;
    std::function<void()> atlink;  // what the other run does before this one's link
    int status;
    std::string screen;
    bool existed;
    std::string backup;  // the backup planned, and what it holds after bakcopy
  } rows[] = {
      {"the other run finishes the report first", [&] { put(out, other); }, 0, "", true, bak},
      {"... and its backup name is another name of it",
       [&] {
         put(out, other);
         fs::create_hard_link(out, bak);
       },
       1, selfline(bak, out), false, ""},
      {"no other run: the name is this run's own", nullptr, 0, "", false, ""},
  };
  for (const Row& r : rows) {
    fs::remove(out);
    fs::remove(bak);
    bool existed = false;
    std::string backup;
    const Ran ran = run([&] {
      RunPlan plan;
      plan.add(out, true, true, [&] { openfailure(out); });
      plan.judge();
      if (r.atlink) actonce(FsStep::link, "r.out", r.atlink);
      plan.hold();
      existed = plan.existed(out);
      backup = plan.backupof(out);
      bakcopy(out);
    });
    EXPECT_EQ(ran.status, r.status) << r.what;
    EXPECT_EQ(ran.screen, r.screen) << r.what;
    EXPECT_EQ(existed, r.existed) << r.what;
    EXPECT_EQ(backup, r.backup) << r.what;
    EXPECT_EQ(slurp(out), r.atlink ? other : "") << r.what;
    EXPECT_EQ(fs::exists(bak), static_cast<bool>(r.atlink)) << r.what;
    if (!r.backup.empty()) {
      EXPECT_EQ(slurp(bak), other) << r.what;  // the backup bakcopy made
    }
  }
}

// After a question each name is compared with the file held under it: a
// name replaced by a link to another file the run holds (its macro
// expansion file) has changed, as one replaced by any other file has.
TEST(PlanEntries, EachNameIsComparedWithItsOwnEntry) {
  TempDir t("kez_plan");
  const std::string out = t.file("r.out"), mac = t.file("r.mac");
  const std::string changed =
      "ERROR: '" + out + "' was changed while the run waited; nothing was written.\n";
  struct Row {
    const char* what;
    std::function<void()> change;
    bool stays;
  } rows[] = {
      {"unchanged", [] {}, true},
      {"a link to the run's other file",
       [&] {
         fs::remove(out);
         fs::create_symlink("r.mac", out);
       },
       false},
      {"a hard link of the run's other file",
       [&] {
         fs::remove(out);
         fs::create_hard_link(mac, out);
       },
       false},
      {"another file", [&] {
         fs::remove(out);
         put(out, "someone's report\n");
       },
       false},
  };
  for (const Row& r : rows) {
    fs::remove(out);
    put(out, "the old report\n");
    put(mac, "the expansion\n");
    bool still = false;
    const Ran ran = run([&] {
      lockrun(out, true);
      lockrun(mac, true);
      r.change();
      still = stillheld(out);
      keepsheld(out);
    });
    EXPECT_EQ(still, r.stays) << r.what;
    EXPECT_EQ(ran.status, r.stays ? 0 : 1) << r.what;
    EXPECT_EQ(ran.screen, r.stays ? "" : changed) << r.what;
    EXPECT_EQ(slurp(mac), "the expansion\n") << r.what;
  }
}

// A name that cannot be held is never written: where the placeholder's
// temporary name would pass the file system's limit on a name's length
// (a link to a name of 251 characters, on a file system without unnamed
// files), the run stops with the file's open-failure message and the cause,
// and leaves the folder as it was. Where unnamed files are made, the same
// name is held: no temporary name is needed.
TEST(PlanEntries, ANameThatCannotBeHeldStopsTheRun) {
  TempDir t("kez_plan");
  const std::string target = std::string(251, 'r');
  const std::string out = t.file("r.out");
  for (const bool unnamed : {true, false}) {
    for (const auto& e : fs::directory_iterator(t.dir)) fs::remove_all(e.path());
    fs::create_symlink(target, out);
    const auto before = folderstate(t.dir, false);
    const Ran ran = run([&] {
      // Without unnamed files: the step that makes one fails as such a file
      // system fails it.
      if (!unnamed)
        setseam([&](FsStep step, const std::string& path) {
          return step == FsStep::create && path.ends_with(target) ? EOPNOTSUPP : 0;
        });
      RunPlan plan;
      plan.add(out, true, true, [&] { openfailure(out); });
      plan.judge();
      plan.hold();
    });
    if (unnamed) {
      EXPECT_EQ(ran.status, 0) << ran.screen;
      EXPECT_EQ(ran.screen, "");
      EXPECT_TRUE(fs::is_symlink(out));
      // Made to hold the name, through the link; a run that ends well
      // leaves it.
      EXPECT_EQ(folderstate(t.dir, false).size(), 2u);
      EXPECT_TRUE(fs::is_regular_file(t.file(target)));
    } else {
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(ran.screen, "ERROR opening \"" + out + "\".\nThe name '" + t.file(target) +
                                ".hold' would pass the file system's limit on the length of a "
                                "name.\n");
      const auto after = folderstate(t.dir, false);
      EXPECT_EQ(after, before) << foldernames(after);
    }
  }
}

}  // namespace kez::planentries

namespace kez::planentries {
namespace {

// A file another run finishes between this run's start and its hold is
// judged as one that was there at the start: where its backup name is
// another file of the plan (the grid file named as the report's backup, or
// the report named as the grid file's) or one of the run's inputs, the run
// stops with the refusal such a file gets at the start, before anything is
// written; the other run's file and the folder stay as they were.
TEST(PlanEntries, AFileFoundAtTheHoldHasItsBackupJudgedAgainstEveryFileOfTheRun) {
  TempDir t("kez_plan");
  const std::string other = "the other run's file\n";
  struct Row {
    const char* what;
    std::vector<std::string> names;  // the plan's files, in order, each with a backup
    std::vector<std::string> inputs;
    std::string late;                // the name the other run finishes
    std::string refused;             // the backup refused ("" the run goes on)
  } rows[] = {
      {"the report's backup is the grid file", {"r.out", "r.bak"}, {}, "r.out", "r.bak"},
      {"the grid file's backup is the report", {"g.bak", "g.txt"}, {}, "g.txt", "g.bak"},
      {"the report's backup is an input", {"r.out"}, {"r.bak"}, "r.out", "r.bak"},
      {"the report's backup is no other file", {"r.out", "g.txt"}, {}, "r.out", ""},
  };
  for (const Row& r : rows) {
    for (const auto& e : fs::directory_iterator(t.dir)) fs::remove_all(e.path());
    for (const std::string& in : r.inputs) put(t.file(in), "an input\n");
    std::set<std::string> before;
    std::string backup;
    const Ran ran = run([&] {
      RunPlan plan;
      for (const std::string& n : r.names)
        plan.add(t.file(n), true, true, [&, n] { openfailure(t.file(n)); });
      std::vector<std::string> inputs;
      for (const std::string& in : r.inputs) inputs.push_back(t.file(in));
      plan.inputs(inputs);
      plan.judge();
      actonce(FsStep::link, "/" + r.late, [&] {
        put(t.file(r.late), other);
        for (const auto& e : fs::directory_iterator(t.dir))
          before.insert(e.path().filename().string());
      });
      plan.hold();
      backup = plan.backupof(t.file(r.late));
    });
    if (r.refused.empty()) {
      EXPECT_EQ(ran.status, 0) << r.what << ": " << ran.screen;
      EXPECT_EQ(backup, t.file(bakname(r.late))) << r.what;
      continue;
    }
    EXPECT_EQ(ran.status, 1) << r.what;
    EXPECT_EQ(ran.screen, "ERROR: '" + t.file(r.refused) + "' is also an input of this run.\n")
        << r.what;
    EXPECT_EQ(slurp(t.file(r.late)), other) << r.what;
    // Nothing of this run's is left: what it made to hold a name went at its
    // stop, and no backup was made.
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(t.dir)) after.insert(e.path().filename().string());
    std::set<std::string> kept = before;
    for (const std::string& n : r.names)
      if (n != r.late && !std::count(r.inputs.begin(), r.inputs.end(), n)) kept.erase(n);
    EXPECT_EQ(after, kept) << r.what;
    for (const std::string& in : r.inputs) EXPECT_EQ(slurp(t.file(in)), "an input\n") << r.what;
  }
}

}  // namespace
}  // namespace kez::planentries

namespace kez::planentries {
namespace {

// At the first lock of a name that ends as given, act (the lock stands for
// the moment a loaded machine lets another process in).
std::function<void()> atlockdoes;
std::string atlocktail;

int lockseam(const std::string& path) {
  if (atlockdoes && path.ends_with(atlocktail)) {
    auto act = std::move(atlockdoes);
    atlockdoes = nullptr;
    act();
  }
  return 0;
}

void actatlock(const std::string& tail, std::function<void()> act) {
  atlocktail = tail;
  atlockdoes = std::move(act);
  setlockhook(lockseam);
}

// What a folder holds, entry by entry: a regular file's bytes, a link's
// target, or the kind of anything else (a FIFO is never opened).
std::map<std::string, std::string> kinds(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    const fs::file_status st = e.symlink_status();
    const std::string n = e.path().filename().string();
    if (fs::is_symlink(st)) m[n] = "-> " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(st)) m[n] = slurp(e.path().string());
    else m[n] = fs::is_directory(st) ? "(folder)" : "(other)";
  }
  return m;
}

// What a name of the plan or a backup name reaches is judged once it is
// held, whatever it reached at the start: a name that became a link (or a
// hard link) to an input or to another file of the plan, or that holds no
// regular file now, stops the run before anything is written, with the
// refusal such a name gets at the start; so does a file that appeared
// before the judgement whose backup is another file of the plan. The plan:
// the report r.out with its backup, then m.txt (a file without a backup,
// as the macro expansion file); the inputs ctl.kez and d.dat.
TEST(PlanEntries, WhatANameReachesOnceHeldIsJudged) {
  TempDir t("kez_plan");
  const std::string out = t.file("r.out"), bak = t.file("r.bak"), mac = t.file("m.txt");
  const std::string ctl = t.file("ctl.kez"), ds = t.file("d.dat");
  auto input = [&](const std::string& n) { return "ERROR: '" + n + "' is also an input of this run.\n"; };
  struct Row {
    const char* what;
    bool report;                 // r.out there at the start (with r.bak)
    std::string atlock;          // the lock the change comes at ("" before the judgement)
    std::function<void()> change;
    std::string second;          // the second name of the plan ("" m.txt)
    std::string screen;          // "" the run goes on
  };
  const Row rows[] = {
      {"m.txt a link to the control file at the first lock", true, "r.out",
       [&] { fs::create_symlink("ctl.kez", mac); }, "", input(mac)},
      {"m.txt a hard link of the data set at the first lock", true, "r.out",
       [&] { fs::create_hard_link(ds, mac); }, "", input(mac)},
      {"m.txt a link to the report at the first lock", true, "r.out",
       [&] { fs::create_symlink("r.out", mac); }, "", input(mac)},
      {"r.bak a link to the control file at the first lock", true, "r.out",
       [&] {
         fs::remove(bak);
         fs::create_symlink("ctl.kez", bak);
       },
       "", input(bak)},
      {"r.bak a link to m.txt at the first lock", true, "r.out",
       [&] {
         fs::remove(bak);
         fs::create_symlink("m.txt", bak);
       },
       "", input(bak)},
      {"r.bak a hard link of the data set at m.txt's lock", true, "m.txt",
       [&] {
         fs::remove(bak);
         fs::create_hard_link(ds, bak);
       },
       "", "ERROR: '" + bak + "' was changed while the run waited; nothing was written.\n"},
      {"m.txt a FIFO at the first lock", true, "r.out",
       [&] { ::mkfifo(mac.c_str(), 0644); }, "", "ERROR opening \"" + mac + "\".\n"},
      {"m.txt a folder at the first lock", true, "r.out",
       [&] { fs::create_directory(mac); }, "", "ERROR opening \"" + mac + "\".\n"},
      {"r.out a folder at its own lock", false, "r.out",
       [&] {
         fs::remove(out);
         fs::create_directory(out);
       },
       "", "ERROR opening \"" + out + "\".\n"},
      {"r.out appears before the judgement, its backup the plan's other file", false, "",
       [&] { put(out, "another run's report\n"); }, "r.bak", input(bak)},
      {"r.out appears at the first lock, its backup the plan's other file", false, "r.out",
       [&] { put(out, "another run's report\n"); }, "r.bak", input(bak)},
      {"r.out there, r.bak a file of its own", true, "r.out", [] {}, "", ""},
  };
  for (const Row& r : rows) {
    for (const auto& e : fs::directory_iterator(t.dir)) fs::remove_all(e.path());
    put(ctl, "the control file\n");
    put(ds, "the data set\n");
    if (r.report) {
      put(out, "the old report\n");
      put(bak, "the old backup\n");
    }
    const std::string second = r.second.empty() ? mac : t.file(r.second);
    std::map<std::string, std::string> changed;
    const Ran ran = run([&] {
      RunPlan plan;
      plan.add(out, true, true, [&] { openfailure(out); });
      plan.add(second, false, true, [&] { openfailure(second); });
      plan.inputs({ctl, ds});
      auto change = [&] {
        r.change();
        changed = kinds(t.dir);
      };
      if (r.atlock.empty()) change();
      plan.judge();
      if (!r.atlock.empty()) actatlock("/" + r.atlock, change);
      plan.hold();
    });
    setlockhook(nullptr);
    EXPECT_EQ(ran.status, r.screen.empty() ? 0 : 1) << r.what;
    EXPECT_EQ(ran.screen, r.screen) << r.what;
    if (r.screen.empty()) continue;
    // Nothing was written: the folder is as the change left it, the inputs
    // whole, and what the run made to hold a name gone again.
    EXPECT_EQ(kinds(t.dir), changed) << r.what;
  }
}

}  // namespace
}  // namespace kez::planentries
